#include "database/SData.h"

#include "database/ChangeNotices.h"
#include "database/ConnectionRecovery.h"
#include "database/DatabaseError.h"
#include "database/DatasetEdits.h"
#include "database/DatasetEvents.h"
#include "database/EngineConnection.h"
#include "database/SchemaCatalogue.h"
#include "database/ServerAnswer.h"
#include "database/ServerDeadline.h"
#include "database/StatementCache.h"
#include "database/Station.h"
#include "platform/BusyIndicator.h"
#include "platform/LocalFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <libpq-fe.h>
#include <sys/socket.h>

namespace {

using C = SData::Component;

const QString kMasterRole = QStringLiteral("Master");
const QString kSlaveWRole = QStringLiteral("Slave W");
const QString kClosed = QStringLiteral("Closed");
const QString kShared = QStringLiteral("Shared");
const QString kOpen = QStringLiteral("Open");
const QString kExclusive = QStringLiteral("Exclusive");
const QString kClubNotWritable = QStringLiteral("The club database cannot be written - ");
const QString kStationNotWritable = QStringLiteral("The station database cannot be written - ");

// The tables of the club's record besides the register: the ledgers, the logs, the sessions and
// the removed members (upper case).
const QStringList kNeverDeleted = {QStringLiteral("DELETED"),     QStringLiteral("LIGHTSACCOUNT"),
                                   QStringLiteral("SUBSACCOUNT"), QStringLiteral("COURTUSAGE"),
                                   QStringLiteral("EVENTS"),      QStringLiteral("LOGBOOK"),
                                   QStringLiteral("INTERNETLOG")};

constexpr int kLogbookMaintenance = 2;   // logbook category of these lines
constexpr int kExclusiveWaitMs = 30000;  // the master gives up after 30 s
constexpr int kPollIntervalMs = 1000;
constexpr int kDeadSlavePolls = 10;  // polls with a frozen heartbeat before a slave counts as dead
constexpr int kDisconnectPauseMs = 2000;
constexpr int kLockRetryMs = 1000;            // between the start's attempts on a locked database
constexpr int kLogbookApplication = 0;        // logbook category of the connection's loss and return
constexpr int kFirstReopenRetryMs = 1000;     // a failed reopening after exclusive use is tried again,
constexpr int kLongestReopenRetryMs = 15000;  // the wait doubling up to this

// The master role's lock (PostgreSQL advisory lock keys; the first spells "TESS").
constexpr int kMasterLockClass = 1413829459;
constexpr int kMasterLockId = 1;

SData::ComponentInfo table(C id, const char *name, const char *tableName, int tag = 0, const char *index = "")
{
    SData::ComponentInfo i;
    i.id = id;
    i.name = QString::fromLatin1(name);
    i.tableName = QString::fromLatin1(tableName);
    i.tag = tag;
    i.indexName = QString::fromLatin1(index);
    return i;
}

SData::ComponentInfo query(C id, const char *name, const char *tableName)
{
    SData::ComponentInfo i = table(id, name, tableName);
    i.isQuery = true;
    return i;
}

SData::ComponentInfo pessimistic(SData::ComponentInfo i)
{
    i.pessimistic = true;
    return i;
}

std::vector<SData::ComponentInfo> buildCatalogue()
{
    std::vector<SData::ComponentInfo> c = {
        pessimistic(table(C::ClublistTable, "ClublistTable", "CLUBLIST", 18)),
        table(C::TempClubListTable, "TempClubListTable", "CLUBLIST", 0, "Member Number"),
        table(C::ReportADOTable, "ReportADOTable", "Clublist"),
        table(C::DeletedTable, "DeletedTable", "Deleted", 0, "Surname First"),
        table(C::CategoryTable, "CategoryTable", "Categories", 11),
        table(C::TempCategoryTable, "TempCategoryTable", "Categories"),
        table(C::LightsAccountTable, "LightsAccountTable", "LightsAccount", 24, "Id"),
        table(C::PlayerLightsAccountTable, "PlayerLightsAccountTable", "LightsAccount", 0, "Date Order"),
        table(C::SubsAccountTable, "SubsAccountTable", "SubsAccount", 20, "Date Order"),
        table(C::PayTypeTable, "PayTypeTable", "PayType", 0, "Id"),
        table(C::UsageTable, "UsageTable", "CourtUsage", 23, "Id"),
        table(C::PlayerUsageTable, "PlayerUsageTable", "CourtUsage", 0, "Date Order"),
        query(C::UsageQuery, "UsageQuery", "CourtUsage"),
        table(C::BookFileTable, "BookFileTable", "BOOKFILE", 19, "StartTime Order"),
        query(C::BookingQuery, "BookingQuery", "BOOKFILE"),
        table(C::BookTimeTable, "BookTimeTable", "BOOKTIME", 0, "DayOfWeek"),
        table(C::EventTable, "EventTable", "Events", 22, "Id"),
        table(C::PlayerEventTable, "PlayerEventTable", "Events", 0, "Date Order"),
        table(C::LogBookTable, "LogBookTable", "Logbook", 25, "Id"),
        table(C::CardErrTable, "CardErrTable", "CARDERR"),
        table(C::DownTimeTable, "DownTimeTable", "DownTime"),
        table(C::InternetLogTable, "InternetLogTable", "InternetLog", 23, "Date Order"),
        table(C::PlayerInternetLogTable, "PlayerInternetLogTable", "InternetLog", 0, "Date Order"),
        table(C::InternetTypeTable, "InternetTypeTable", "InternetType", 0, "Id"),
        table(C::SetupTable, "SetupTable", "Setup", 17),
        table(C::ShutdownTable, "ShutdownTable", "Shutdown", 17),
        table(C::CourtsTable, "CourtsTable", "COURTS", 12),
        table(C::PeriodsTable, "PeriodsTable", "PERIODS", 16),
        table(C::TimersTable, "TimersTable", "TIMERS"),
        table(C::InputsTable, "InputsTable", "INPUTS", 13),
        table(C::OutputsTable, "OutputsTable", "OUTPUTS", 15),
        table(C::KeyPadsTable, "KeyPadsTable", "KEYPADS", 14),
        table(C::RS232Table, "RS232Table", "RS232"),
        table(C::CardSetTable, "CardSetTable", "CARDSET", 10),
        table(C::OperatorTable, "OperatorTable", "OPERATOR", 21),
        table(C::OutputTypeTable, "OutputTypeTable", "Output Types"),
        table(C::InputTypeTable, "InputTypeTable", "Input Types"),
        table(C::KeyPadTypeTable, "KeyPadTypeTable", "Keypad Types"),
        table(C::TablesTable, "TablesTable", "Tables"),
        table(C::ReportTable, "ReportTable", "Reports", 1),
        table(C::ReportFieldTable, "ReportFieldTable", "Report Fields", 1),
        table(C::ReportCriteriaTable, "ReportCriteriaTable", "Report Criteria", 1),
        table(C::DatabaseFieldTable, "DatabaseFieldTable", "Database Fields"),
        table(C::EMailTable, "EMailTable", "EMails", 0, "Id"),
        table(C::GeneralEMailTable, "GeneralEMailTable", "GeneralEMails"),
        pessimistic(table(C::StatusTable, "StatusTable", "Status")),
    };
    c[std::size_t(C::ReportADOTable)].staticCopy = true;
    c[std::size_t(C::StatusTable)].connection = SData::Connection::Status;
    return c;
}

// The fields of a component, from the table's definition: the table's main component shows them
// all; the second cursors and the report copy carry the columns without labels; the queries the
// columns in the file's order.
QList<FieldDef> fieldsFor(const SData::ComponentInfo &info)
{
    const TableDef *def = SchemaCatalogue::table(info.tableName);
    if (!def)
        return {};
    QList<FieldDef> all(def->fields.begin(), def->fields.end());
    QList<FieldDef> columns;
    for (const FieldDef *f : def->columns())
        columns << *f;
    auto withoutLabels = [](QList<FieldDef> fields) {
        for (FieldDef &f : fields)
            f.label.clear();
        return fields;
    };

    switch (info.id) {
    case C::UsageQuery:
    case C::BookingQuery:
        return columns;
    case C::TempClubListTable:
    case C::TempCategoryTable:
    case C::ReportADOTable:
        return withoutLabels(columns);
    case C::PlayerUsageTable:
    case C::PlayerEventTable:
        return withoutLabels(all);
    case C::PlayerLightsAccountTable: {
        QList<FieldDef> fields = withoutLabels(all);
        for (FieldDef &f : fields)
            if (f.name.compare(QLatin1String("PayTypeDescription"), Qt::CaseInsensitive) == 0)
                f.size = 80;
        return fields;
    }
    case C::PlayerInternetLogTable: {
        // No calculated field, and the lookup text before "Process_Id".
        static const QStringList order = {QStringLiteral("Id"),           QStringLiteral("Date"),
                                          QStringLiteral("Mem_No"),       QStringLiteral("Court_Date"),
                                          QStringLiteral("Court"),        QStringLiteral("Activity"),
                                          QStringLiteral("Process_Date"), QStringLiteral("Amount"),
                                          QStringLiteral("Description"),  QStringLiteral("Activity Description"),
                                          QStringLiteral("Process_Id")};
        QList<FieldDef> fields;
        for (const QString &name : order)
            if (const FieldDef *f = def->field(name); f && f->role != FieldRole::Calculated)
                fields << *f;
        for (const FieldDef &f : all) {  // anything else the table has, after them
            bool listed = false;
            for (const FieldDef &g : fields)
                listed = listed || g.name.compare(f.name, Qt::CaseInsensitive) == 0;
            if (!listed && f.role != FieldRole::Calculated)
                fields << f;
        }
        return withoutLabels(fields);
    }
    default:
        return all;
    }
}

QList<IndexDef> indexesFor(const SData::ComponentInfo &info)
{
    const TableDef *def = SchemaCatalogue::table(info.tableName);
    if (!def)
        return {};
    return QList<IndexDef>(def->indexes.begin(), def->indexes.end());
}

bool sameHeartbeat(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.toDouble() == b.toDouble();
}

}  // namespace

const QString SData::kMemberNeverDeleted =
    QStringLiteral("A member is never deleted from the register: mark the member as deleted on the member form; "
                   "\"Archive Deleted Members\" later moves deleted members to the archive.");
const QString SData::kRecordNeverDeleted =
    QStringLiteral("The rows of table %1 are part of the club's records and are never deleted.");

const std::vector<SData::ComponentInfo> &SData::catalogue()
{
    static const std::vector<ComponentInfo> c = buildCatalogue();
    return c;
}

const SData::ComponentInfo &SData::info(Component c)
{
    return catalogue().at(std::size_t(c));
}

SData::SData(Station &station, BusyIndicator *busyForm) : SData(station, busyForm, Options()) {}

const QString SData::kConnectionLostText = QStringLiteral("The club database server cannot be reached - retrying");
const QString SData::kNotWritableText = QStringLiteral("The club database cannot be written - retrying");
const QString SData::kServerRefusesText =
    QStringLiteral("The club database server refuses this station: %1 - retrying");
const QString SData::kNoConnectionFreeText =
    QStringLiteral("The club database server has no connection free - retrying");

SData::SData(Station &station, BusyIndicator *busyForm, Options options)
    : m_station(station), m_busy(busyForm), m_options(std::move(options)),
      m_recovery(std::make_unique<ConnectionRecovery>(station.clock())),
      m_notices(std::make_unique<ChangeNotices>(station.clock()))
{
    m_notices->watch(&m_courts, &m_status);
    if (!m_busy) {
        m_nullBusy = std::make_unique<NullBusyIndicator>();
        m_busy = m_nullBusy.get();
    }
    // Connection names are unique per module, so a master and a slave can run in one process.
    const QString prefix = QStringLiteral("SData-%1-").arg(quintptr(this), 0, 16);
    m_courtsName = prefix + QStringLiteral("Courts");
    m_statusName = prefix + QStringLiteral("Status");
    // The connections get the driver of the data folder's engine now, so every cursor made on
    // them before the set-up is of the right engine. (A folder whose settings cannot be read is
    // reported by the set-up.)
    QString driver = QStringLiteral("QSQLITE");
    try {
        driver = DatabaseLocation::forFolder(
                     QDir::cleanPath(m_options.dataFolder.isEmpty() ? QDir::currentPath() : m_options.dataFolder))
                     .driverName();
    } catch (const DatabaseError &) {
    }
    m_courts = QSqlDatabase::addDatabase(driver, m_courtsName);
    m_status = QSqlDatabase::addDatabase(driver, m_statusName);

    m_components.reserve(std::size_t(kComponentCount));
    for (const ComponentInfo &ci : catalogue()) {
        QSqlDatabase db = ci.connection == Connection::Status ? m_status : m_courts;
        auto ds = std::make_unique<Dataset>(db, ci.tableName);
        ds->setObjectName(ci.name);
        ds->setFieldDefs(fieldsFor(ci));
        ds->setIndexDefs(indexesFor(ci));
        // The value ranges of the table's fields hold for every cursor that writes it.
        if (const TableDef *def = SchemaCatalogue::table(ci.tableName))
            for (const FieldRange &range : def->ranges)
                ds->setFieldRange(range.field, range.minValue, range.maxValue);
        if (!ci.indexName.isEmpty())
            ds->setIndexName(ci.indexName);
        ds->setTag(ci.tag);
        ds->setPessimisticLocking(ci.pessimistic);
        ds->setStaticCopy(ci.staticCopy);
        m_components.push_back(std::move(ds));
    }
    // No cursor erases a member or a row of a ledger or a log, whatever control asks.
    for (const ComponentInfo &ci : catalogue()) {
        const QString table = ci.tableName.toUpper();
        if (table == QLatin1String("CLUBLIST"))
            component(ci.id).setDeleteRefusal(kMemberNeverDeleted);
        else if (kNeverDeleted.contains(table))
            component(ci.id).setDeleteRefusal(kRecordNeverDeleted.arg(ci.tableName));
    }
    for (C c : {C::EventTable, C::LogBookTable, C::CardErrTable, C::UsageTable, C::LightsAccountTable,
                C::SubsAccountTable, C::InternetLogTable})
        component(c).onPostError = &SData::TablePostError;
    // A session row changed is told to the other stations (their court panels follow the
    // sessions; ChangeNotices).
    for (C c : {C::UsageTable, C::PlayerUsageTable, C::UsageQuery}) {
        const auto announce = [](Dataset &ds) {
            ChangeNotices::announce(ds.database(), ChangeNotices::Topic::Sessions);
        };
        ChainEvent(component(c).afterPost, announce);
        ChainEvent(component(c).afterDelete, announce);
    }
    // The two logs: a line is stored as it was written, and reading each back would cost as much
    // again as writing it.
    for (C c : {C::EventTable, C::LogBookTable})
        component(c).setInsertsStoredAsAssigned(true);

    m_station.setData(this);
}

SData::~SData()
{
    if (m_station.hasData() && &m_station.data() == this)
        m_station.setData(nullptr);
    m_recovery.reset();
    m_components.clear();
    closeConnection(m_courts);
    closeConnection(m_status);
    m_courts = QSqlDatabase();
    m_status = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_courtsName);
    QSqlDatabase::removeDatabase(m_statusName);
}

void SData::setBusyForm(BusyIndicator *busyForm)
{
    if (busyForm) {
        m_busy = busyForm;
    } else {
        if (!m_nullBusy)
            m_nullBusy = std::make_unique<NullBusyIndicator>();
        m_busy = m_nullBusy.get();
    }
}

QSqlDatabase SData::ADOConnection() const
{
    return m_courts;
}
QSqlDatabase SData::StatusConnection() const
{
    return m_status;
}
QString SData::courtsFile() const
{
    return m_location.isPostgres() ? m_location.describe(DatabaseLocation::Which::Courts)
                                   : m_appPath + QStringLiteral("/Courts.db");
}
QString SData::statusFile() const
{
    return m_location.isPostgres() ? m_location.describe(DatabaseLocation::Which::Status)
                                   : m_appPath + QStringLiteral("/Status.db");
}

Dataset *SData::componentByName(const QString &name) const
{
    for (const ComponentInfo &ci : catalogue())
        if (ci.name.compare(name, Qt::CaseInsensitive) == 0)
            return &component(ci.id);
    return nullptr;
}

Dataset *SData::componentByTag(int tag) const
{
    if (tag < 10)
        return nullptr;
    // InternetLogTable shares Tag 23 with UsageTable but never stamps; the stamp is UsageTable's.
    for (const ComponentInfo &ci : catalogue())
        if (ci.tag == tag && ci.id != C::InternetLogTable)
            return &component(ci.id);
    return nullptr;
}

void SData::processMessages()
{
    waitMs(0);
}

void SData::waitMs(int ms)
{
    if (m_station.waitMilliSec)
        m_station.waitMilliSec(ms);
}

void SData::logbook(const QString &text)
{
    m_station.AddLogbookEntry(text, kLogbookMaintenance);
}

// --- creation ---

void SData::FormCreate()
{
    // A second copy of the program (or one already ending) opens nothing and writes nothing.
    if (m_station.terminating)
        return;

    m_hooks.removeExceptionHandler();
    m_busy->show(QStringLiteral("Busy loading application ......."));
    processMessages();
    processMessages();

    // The default user: the terminal level, desktop locked, no time-out.
    m_station.CurrentUser.Level = 4;
    m_station.CurrentUser.Name = QStringLiteral("Logon");
    m_station.CurrentUser.WinLocked = true;
    m_station.CurrentUser.Timeout = 0;

    m_appPath = m_options.dataFolder.isEmpty() ? QDir::currentPath() : m_options.dataFolder;
    m_appPath = QDir::cleanPath(m_appPath);
    m_station.appPath = m_appPath;

    // A folder without a club is said so plainly, before anything is opened or made in it.
    const QDir folder(m_appPath);
    if (!folder.exists(DatabaseLocation::kCourtsFileName) && !folder.exists(DatabaseLocation::kSettingsFileName)) {
        refuseStart(NoClubText(m_appPath));
        return;
    }

    // Another program holding a database locked (a copy, a backup tool; on PostgreSQL another
    // station holding the write lock past the lock timeout) or a database server not reachable
    // yet (its PC still starting) is waited for, up to lockWaitMs; every other error ends the
    // start at once.
    const std::int64_t start = m_station.clock().monotonicMs();
    SetUpSteps done;
    for (;;) {
        try {
            setUp(done);
        } catch (const Abort &) {
            connectionError(QStringLiteral("Abort"), QStringLiteral("Operation aborted"));
        } catch (const NoClubInDatabase &e) {
            refuseStart(e.message());
        } catch (const MasterRefused &e) {
            // Said as it is: the station is set up as master while another one is.
            refuseStart(e.message());
        } catch (const DatabaseError &e) {
            if ((e.databaseLocked() || e.serverUnreachable())
                && m_station.clock().monotonicMs() - start < m_options.lockWaitMs && !m_station.terminating) {
                for (const ComponentInfo &ci : catalogue())
                    cancelQuietly(component(ci.id));
                m_busy->show(QStringLiteral("Waiting for the database - locked by another program ....."));
                waitMs(kLockRetryMs);
                continue;
            }
            connectionError(QStringLiteral("DatabaseError"), errorText(e));
        } catch (const std::exception &e) {
            connectionError(QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what()));
        }
        break;
    }
    m_busy->hide();

    m_hooks.installExceptionHandler();
}

// The steps of the set-up after the data folder is known. A step that has written is not
// repeated when the set-up is tried again after a lock.
void SData::setUp(SetUpSteps &done)
{
    DatabaseLocation location = DatabaseLocation::forFolder(m_appPath);
    location.setStationName(m_station.stationName);
    useLocation(location);
    // Before anything is written: a club database that holds no club (or one too damaged to tell)
    // is refused, never made into a new, empty club.
    checkDatabaseFile();
    try {
        openConnection(m_courts, DatabaseLocation::Which::Courts);
        checkHoldsClub();
    } catch (const DamagedDatabase &e) {
        throw NoClubInDatabase(NoClubInDatabaseText(courtsFile(), QStringLiteral("it is damaged (%1)").arg(e.message()),
                                                    m_location.isPostgres()));
    }
    openConnection(m_status, DatabaseLocation::Which::Status);
    // A file the station may only read (its permissions, a read-only folder) would run with no
    // heartbeat, no logbook and no sessions: the start says so instead.
    SqlDialect::forDatabase(m_courts)->checkWritable(m_courts, kClubNotWritable + courtsFile());
    SqlDialect::forDatabase(m_status)->checkWritable(m_status, kStationNotWritable + statusFile());
    bringSchemaUpToDate(m_courts, SchemaManager::Database::Courts);
    // The station database holds only the stations' rows, which they write again: an empty one
    // is made anew (a set-up tried again after a lock finds it made already).
    if (holdsNothing(m_status))
        m_statusMadeAnew = true;
    bringSchemaUpToDate(m_status, SchemaManager::Database::Status);

    m_sqliteOverShare = false;
    if (m_location.isPostgres()) {
        // On a server the master is the station named so, or else the station on the server's PC.
        const QString master = m_location.server().master;
        if (!master.isEmpty())
            m_isMaster = master == m_station.stationName.toUpper();
        else
            m_isMaster = m_options.isLocalFolder ? m_options.isLocalFolder(m_appPath) : m_location.serverIsLocal();
    } else {
        m_isMaster = m_options.isLocalFolder ? m_options.isLocalFolder(m_appPath) : isLocalFileSystem(m_appPath);
        m_sqliteOverShare = !m_isMaster;
    }
    m_station.isMaster = m_isMaster;
    if (m_location.isPostgres() && m_isMaster)
        takeMasterRole();

    if (!OpenDataConnections())
        return;
    m_connected = true;
    // Waits cut while the start looked for the server are no loss of a connection the station had.
    if (m_deadline)
        m_cutsNoted = m_deadline->cuts();
    if (!done.winLock) {
        done.winLock = true;
        m_hooks.applyWinLockLevel();
    }
    if (!m_isMaster)
        return;
    if (!done.downTime) {
        m_hooks.updateDownTime();
        done.downTime = true;
    }
    Dataset &shutdown = ShutdownTable();
    shutdown.first();
    if (shutdown.isEmpty())
        shutdown.append();
    else
        shutdown.edit();
    shutdown.fieldByName(QStringLiteral("Remote Shutdown")).setAsBool(false);
    shutdown.post();
}

// A club made or last opened by an older program gets the schema steps that program lacked before
// any table is opened (each step is one transaction that moves the version with it). Two stations
// starting at once: the one that comes second finds the steps done, or waits for the lock as for
// any other write. A database changed by a newer program is refused: this one would not know its
// tables.
void SData::bringSchemaUpToDate(QSqlDatabase &db, SchemaManager::Database which)
{
    const int latest = SchemaManager::latestVersion(which);
    const int current = SchemaManager::currentVersion(db);
    if (current < 0 || current == latest)
        return;  // a database without a version is judged by its tables as they open
    const QString what = which == SchemaManager::Database::Courts ? QStringLiteral("The club database")
                                                                  : QStringLiteral("The station database");
    if (current > latest)
        throw DatabaseError(QStringLiteral("%1 has schema version %2, made by a newer version of the program than "
                                           "this one (which knows version %3): start the newer program")
                                .arg(what)
                                .arg(current)
                                .arg(latest));
    QString error;
    if (SchemaManager::upgrade(db, which, &error) || SchemaManager::currentVersion(db) >= latest)
        return;
    throw DatabaseError(QStringLiteral("%1 could not be brought from schema version %2 to version %3")
                            .arg(what)
                            .arg(current)
                            .arg(latest),
                        error);
}

// A connection opened again (after an exclusive use, after a loss) meets the database as it is
// now: a file that can only be read (its folder or disk went read-only) is opened read-only for
// good, and a station that went on with it would write nothing, for ever. A database held locked
// by another program is not refused here: the lock passes.
void SData::checkStillWritable(QSqlDatabase &db, DatabaseLocation::Which which)
{
    const bool club = which == DatabaseLocation::Which::Courts;
    try {
        SqlDialect::forDatabase(db)->checkWritable(db, (club ? kClubNotWritable : kStationNotWritable)
                                                           + (club ? courtsFile() : statusFile()));
    } catch (const DatabaseError &e) {
        if (e.databaseLocked() || (m_location.isPostgres() && e.serverUnreachable()))
            throw;
        throw DatabaseNotWritable(e.message(), e.detail(), e.fault(), e.code());
    }
}

// The club database must hold a club: the register, Setup and its row (tessoran-setup writes
// them with the club). A failed read (a lock held elsewhere, a damaged file) is raised as it is.
void SData::checkHoldsClub()
{
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(m_courts);
    QStringList tables;
    for (const QString &name : dialect->tables(m_courts))
        if (!name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            tables << name.toUpper();
    QString why;
    if (tables.isEmpty()) {
        why = !m_location.isPostgres() && QFileInfo(courtsFile()).size() == 0
                  ? QStringLiteral("the file is empty (0 bytes)")
                  : QStringLiteral("it has no tables");
    } else {
        for (const QString &table : {QStringLiteral("CLUBLIST"), QStringLiteral("Setup")})
            if (why.isEmpty() && !tables.contains(table.toUpper()))
                why = QStringLiteral("it has no table %1").arg(table);
    }
    if (why.isEmpty()) {
        QSqlQuery q(m_courts);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM \"Setup\"")) || !q.next()) {
            if (dialect->damagedDatabase(q.lastError()))
                throw DamagedDatabase(q.lastError().text());
            throw DatabaseError(QStringLiteral("The club's settings (table Setup) cannot be read"), q);
        }
        if (q.value(0).toLongLong() == 0)
            why = QStringLiteral("its table Setup has no row");
    }
    if (!why.isEmpty())
        throw NoClubInDatabase(NoClubInDatabaseText(courtsFile(), why, m_location.isPostgres()));
}

// An SQLite club file that is there but is no database at all (a damaged file, or another file
// copied in its place) is refused before the engine is given it: every SQLite database begins
// with the same 16 bytes. (An empty file is judged by checkHoldsClub.)
void SData::checkDatabaseFile() const
{
    if (m_location.isPostgres())
        return;
    QFile file(courtsFile());
    if (!file.open(QIODevice::ReadOnly))
        return;  // the engine says why it cannot be opened
    static const QByteArray header("SQLite format 3\0", 16);
    const QByteArray start = file.read(header.size());
    if (start.isEmpty() || start == header)
        return;
    throw NoClubInDatabase(NoClubInDatabaseText(courtsFile(),
                                                QStringLiteral("it is not a database (a damaged file, or another file "
                                                               "in its place)"),
                                                false));
}

// A database without a schema version and without tables: an empty file, or a schema nothing
// was made in.
bool SData::holdsNothing(const QSqlDatabase &db)
{
    if (SchemaManager::currentVersion(db) != 0)
        return false;
    for (const QString &name : SqlDialect::forDatabase(db)->tables(db))
        if (!name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            return false;
    return true;
}

QString SData::NoClubInDatabaseText(const QString &file, const QString &why, bool postgres)
{
    const QString restore =
        postgres ? QStringLiteral("Restore the club's last backup (Club.dump of the newest backup folder, with "
                                  "pg_restore: docs/backups.md says how), then start the program again.")
                 : QStringLiteral("Restore the club's last backup: with every station closed, copy Courts.db from the "
                                  "newest backup folder (\"Data Backups\" in the data folder, or the remote backup "
                                  "share) over this file, then start the program again.");
    return QStringLiteral("The club database %1 holds no club: %2. A failed restore or copy leaves such a file. %3 "
                          "The program does not make a new club in its place: a new club is made with tessoran-setup, "
                          "in a folder of its own.")
        .arg(QDir::toNativeSeparators(file), why, restore);
}

QString SData::StatusMadeAnewText(const QString &file)
{
    return QStringLiteral("Station database was empty - made anew (it holds only the stations' own rows): %1")
        .arg(QDir::toNativeSeparators(file));
}

QString SData::NoClubText(const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    return QStringLiteral("There is no club in the folder %1 (it holds no %2 and no %3). The program takes the folder "
                          "it is started in as the club's data folder: start it in a club's folder, or make a club "
                          "first with tessoran-setup (\"tessoran-setup %1\" asks for the first operator; "
                          "\"tessoran-setup %1 --demo\" makes a demo club).")
        .arg(shown, DatabaseLocation::kCourtsFileName, DatabaseLocation::kSettingsFileName);
}

// A start that cannot go on, said as it is: the message goes to the system's log (the logbook
// cannot take it) and to the dialog, and the station ends with the connection error's code.
void SData::refuseStart(const QString &text)
{
    m_busy->hide();
    qCritical("%s", qPrintable(text));
    m_station.dialogs().error(text);
    m_station.terminating = true;
    if (m_station.exitCode == 0)
        m_station.exitCode = kConnectionErrorExitCode;
}

void SData::connectionError(const QString &errorClass, const QString &message)
{
    refuseStart(QStringLiteral("Database connection error - unable to connect to database [")
                + QStringLiteral("EXCEPTION: Class ") + errorClass + QStringLiteral(" Message: ") + message
                + QStringLiteral("]"));
}

// Connects one of the two databases where the data folder says they are.
void SData::openConnection(QSqlDatabase &db, DatabaseLocation::Which which)
{
    const bool wasOpen = db.isOpen();
    int &socket = which == DatabaseLocation::Which::Courts ? m_courtsSocket : m_statusSocket;
    if (!wasOpen && socket >= 0) {
        // A connection that broke is opened afresh; its old socket is no longer its own.
        m_deadline->forget(socket);
        socket = -1;
    }
    // This thread never waits for the server longer than the deadline: not while the connection
    // opens (libpq's tries, the start-up talk, its first statements), nor afterwards.
    if (m_location.isPostgres() && !m_deadline)
        m_deadline = std::make_unique<ServerDeadline>();
    {
        const ServerDeadline::Opening opening(wasOpen ? nullptr : m_deadline.get());
        m_location.openConnection(db, which, false, m_deadline ? m_deadline->deadlineMs() : 0);
    }
    if (wasOpen)
        return;
    if (!m_location.isPostgres())
        return;
    if (pg_conn *connection = postgresConnection(db.driver())) {
        socket = PQsocket(connection);
        m_deadline->watch(socket);
    }
    // On a server, statements stay prepared for as long as the connection lives (a statement
    // prepared afresh is three on the wire). (SQLite keeps no statement between routines: one
    // whose rows were not read to the end would hold the file's read lock.) The club connection
    // listens for the other stations' announcements.
    std::unique_ptr<StatementCache> &cache = which == DatabaseLocation::Which::Courts ? m_courtsCache : m_statusCache;
    cache = std::make_unique<StatementCache>(db);
    if (which == DatabaseLocation::Which::Courts)
        m_notices->listen(db);
}

void SData::watchConnection(const QSqlDatabase &db)
{
    pg_conn *connection = db.isOpen() ? postgresConnection(db.driver()) : nullptr;
    if (!connection)
        return;
    if (!m_deadline)
        m_deadline = std::make_unique<ServerDeadline>();
    forgetConnection(db);
    const int socket = PQsocket(connection);
    m_deadline->watch(socket);
    m_ownSockets[db.connectionName()] = socket;
}

void SData::forgetConnection(const QSqlDatabase &db)
{
    const auto it = m_ownSockets.find(db.connectionName());
    if (it == m_ownSockets.end())
        return;
    m_deadline->forget(it->second);
    m_ownSockets.erase(it);
}

// Closes every component of the club connection (a pending edit is given up) and the connection.
void SData::closeClubTables()
{
    for (const ComponentInfo &ci : catalogue()) {
        if (ci.connection != Connection::Club)
            continue;
        Dataset &ds = component(ci.id);
        try {
            cancelQuietly(ds);
            ds.close();
        } catch (...) {
            // Closed with the connection below.
        }
    }
    closeConnection(m_courts);
}

// Closes one of the two connections, its prepared statements and its listening first.
void SData::closeConnection(QSqlDatabase &db)
{
    if (&db == &m_courts) {
        m_notices->stop();
        m_courtsCache.reset();
    } else {
        m_statusCache.reset();
    }
    // Watched while its statements are let go (they are sent to the server), not while it closes.
    int &socket = &db == &m_courts ? m_courtsSocket : m_statusSocket;
    if (socket >= 0) {
        m_deadline->forget(socket);
        socket = -1;
    }
    db.close();
}

// Points both connections, and every table on them, at the engine of the data folder's
// databases. The connections are made for SQLite; a folder whose settings name a PostgreSQL
// server gets connections of that driver in their place, before anything is opened.
void SData::useLocation(const DatabaseLocation &location)
{
    m_location = location;
    if (m_courts.driverName() == location.driverName())
        return;
    closeConnection(m_courts);
    closeConnection(m_status);
    const QString suffix = u'-' + location.driverName();
    QSqlDatabase courts = QSqlDatabase::addDatabase(location.driverName(), m_courtsName + suffix);
    QSqlDatabase status = QSqlDatabase::addDatabase(location.driverName(), m_statusName + suffix);
    for (const ComponentInfo &ci : catalogue())
        component(ci.id).setDatabase(ci.connection == Connection::Status ? status : courts);
    const QString oldCourts = m_courtsName;
    const QString oldStatus = m_statusName;
    m_courts = courts;
    m_status = status;
    m_courtsName += suffix;
    m_statusName += suffix;
    QSqlDatabase::removeDatabase(oldCourts);
    QSqlDatabase::removeDatabase(oldStatus);
}

// --- opening ---

bool SData::OpenDataConnections()
{
    // Tables closed for an exclusive use that do not open again leave the station without its
    // club database (held closed, the reopening pending) rather than running its jobs on closed
    // tables; once every table is open, nothing holds it any more.
    struct Release {
        SData &data;
        bool opened = false;
        ~Release()
        {
            if (opened || !data.m_clubClosed) {
                data.m_station.connectionsHeldClosed = false;
                return;
            }
            data.m_station.connectionsHeldClosed = true;
            data.m_reopenPending = true;
            // The tables that did open are closed again: none reads through a connection that
            // may have gone, and the next attempt starts from the same place.
            data.closeClubTables();
        }
    } release{*this};
    m_busy->show(QStringLiteral("Opening data connections ...."));
    processMessages();

    openConnection(m_courts, DatabaseLocation::Which::Courts);
    // (The start has checked both files already, and says so plainly when it cannot write.)
    if (m_connected)
        checkStillWritable(m_courts, DatabaseLocation::Which::Courts);
    QStringList tableNames;
    {
        const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(m_courts);
        for (const QString &name : dialect->tables(m_courts))
            tableNames << name.toUpper();
    }

    for (const ComponentInfo &ci : catalogue()) {
        if (ci.isQuery)
            continue;
        Dataset &ds = component(ci.id);
        if (ci.connection == Connection::Club && !tableNames.contains(ci.tableName.toUpper())) {
            if (ci.tableName.left(8) == QLatin1String("Internet")) {
                ds.close();
                continue;
            }
            m_busy->hide();
            m_station.dialogs().error(QStringLiteral("Table not found in database [") + ci.tableName
                                      + QStringLiteral("] - update database structure and try again!"));
            m_station.exitProgram(1);
            return false;
        }

        m_busy->setText(QStringLiteral("Open table: ") + ci.name);
        processMessages();

        ds.close();
        ds.setReadOnly(ci.id != C::StatusTable && m_station.monitoringSuspended && ci.tag == 0);
        if (!ci.staticCopy)
            ds.setIndexFieldNames(QString());  // the named index stays
        ds.open();
    }

    // The day queries select the day the loop last set; before its first pass sets one, today's
    // (unselected they would hand every session and slot of the club to whatever shows them).
    const int today = m_station.clock().now().dayNumber();
    if (UsageQuery().baseFilter().isEmpty())
        SetUsageQueryDay(today);
    else
        UsageQuery().open();
    if (BookingQuery().baseFilter().isEmpty())
        SetBookingQueryDay(today);
    else
        BookingQuery().open();
    m_clubClosed = false;
    m_reopenPending = false;
    release.opened = true;

    if (!m_station.monitoringSuspended) {
        m_pendingStatusWord = m_isMaster ? kShared : kOpen;
        writePendingStatusWord();
    }

    m_busy->hide();
    m_hooks.sortMemberGrid();
    return true;
}

// Finds this station's row of the given role; the master's row is found by its role alone.
bool SData::locateStatusRow(const QString &role, bool ownName)
{
    Dataset &status = StatusTable();
    if (!status.isActive())
        return false;
    if (ownName)
        return status.locate({QStringLiteral("Computer Name"), QStringLiteral("Master")},
                             {m_station.stationName, role});
    return status.locate(QStringLiteral("Master"), role);
}

// Writes the status word that opening left to write. A write the Status table's rule gave up
// is kept and tried again at the next heartbeat, so a master never stays "Exclusive" because
// one write failed; the first failure and the late success are logged.
bool SData::writePendingStatusWord()
{
    if (m_pendingStatusWord.isEmpty())
        return true;
    const QString word = m_pendingStatusWord;
    QString error;
    try {
        setOwnStatusWord(word);
        m_pendingStatusWord.clear();
        if (m_statusWordFailing) {
            m_statusWordFailing = false;
            logbook(QStringLiteral("Station status set to ") + word + QStringLiteral(" after failed attempts"));
        }
        return true;
    } catch (const Abort &) {
        error = QStringLiteral("the write was given up");
    } catch (const DatabaseError &e) {
        error = e.detail().isEmpty() ? e.message() : e.message() + QLatin1Char(' ') + e.detail();
    }
    cancelQuietly(StatusTable());
    if (!m_statusWordFailing) {
        m_statusWordFailing = true;
        logbook(QStringLiteral("Unable to set the station status to ") + word + QStringLiteral(" - ") + error
                + QStringLiteral(" (retrying)"));
    }
    return false;
}

bool SData::reopenAfterExclusiveUse(const QString &failure)
{
    if (!failure.isEmpty())
        logbook(QStringLiteral("Exclusive use of database ended by an error - ") + failure);
    m_reopenWaitMs = kFirstReopenRetryMs;
    return openAfterExclusiveUse();
}

bool SData::retryReopen()
{
    if (!m_reopenPending)
        return !m_clubClosed;
    if (connectionLost() || m_station.clock().monotonicMs() < m_nextReopenMs)
        return false;
    return openAfterExclusiveUse();
}

// One attempt to open the club tables after an exclusive use. A failure keeps the station
// without its club database and sets the time of the next attempt; a lost connection is noted,
// and the reconnection comes first.
bool SData::openAfterExclusiveUse()
{
    m_reopenPending = true;
    m_station.connectionsHeldClosed = true;
    if (connectionLost())
        return false;
    QString error;
    try {
        if (OpenDataConnections()) {
            if (m_reopenFailing)
                logbook(QStringLiteral("Open data connections done after failed attempts"));
            m_reopenFailing = false;
            return true;
        }
        return false;  // a table is missing: the program ends
    } catch (const Abort &) {
        error = QStringLiteral("operation aborted");
    } catch (const std::exception &e) {
        if (noteFailure(e))
            return false;
        error = errorText(e);
    }
    if (!m_reopenFailing)
        logbook(QStringLiteral("Open data connections failed - ") + error + QStringLiteral(" (retrying)"));
    m_reopenFailing = true;
    m_nextReopenMs = m_station.clock().monotonicMs() + m_reopenWaitMs;
    m_reopenWaitMs = std::min(m_reopenWaitMs * 2, kLongestReopenRetryMs);
    return false;
}

QString SData::errorText(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DatabaseError *>(&e))
        return db->detail().isEmpty() ? db->message() : db->message() + QLatin1Char(' ') + db->detail();
    return QString::fromLocal8Bit(e.what());
}

void SData::setOwnStatusWord(const QString &word)
{
    const bool found = m_isMaster ? locateStatusRow(kMasterRole, false) : locateStatusRow(kSlaveWRole, true);
    if (!found)
        return;
    Dataset &status = StatusTable();
    status.edit();
    status.fieldByName(QStringLiteral("Status")).setAsString(word);
    status.post();
    ChangeNotices::announce(m_status, ChangeNotices::Topic::Stations);
}

// --- closing ---

// Whether another station has the club database open: a slave's row says "Open", or another
// station's master row is not "Closed". Without the station table it cannot be known: yes.
bool SData::otherStationsConnected()
{
    Dataset &status = StatusTable();
    if (!status.isActive())
        return true;
    try {
        status.requery();
        for (status.first(); !status.eof(); status.next()) {
            const QString role = status.fieldByName(QStringLiteral("Master")).asString();
            const QString word = status.fieldByName(QStringLiteral("Status")).asString();
            const bool own = status.fieldByName(QStringLiteral("Computer Name")).asString() == m_station.stationName;
            if (role == kSlaveWRole && word == kOpen && !own)
                return true;
            if (role == kMasterRole && word != kClosed && !(own && m_isMaster))
                return true;
        }
    } catch (const DatabaseError &) {
        return true;
    }
    return false;
}

bool SData::CloseDataConnections(bool closeAll)
{
    m_station.connectionsHeldClosed = true;
    m_clubClosed = true;
    m_reopenPending = false;
    // The pauses after disconnecting (and a routine's settle) give the other stations time to let
    // go of the files; with no other station connected there is nobody to wait for.
    m_othersConnectedAtClose = otherStationsConnected();
    logbook(QStringLiteral("Close data connections - start"));
    // A word still waiting from the last opening is overtaken by this closing.
    m_pendingStatusWord.clear();
    m_busy->show(QStringLiteral("Closing data connections ....."));
    processMessages();
    bool result = true;

    for (const ComponentInfo &ci : catalogue()) {
        if (ci.isQuery || (ci.id == C::StatusTable && !closeAll))
            continue;
        m_busy->setText(QStringLiteral("Close table: ") + ci.name);
        processMessages();
        Dataset &ds = component(ci.id);
        if (ds.state() == Dataset::State::Edit || ds.state() == Dataset::State::Insert) {
            try {
                ds.post();
            } catch (...) {
                // A pending edit that cannot be posted is given up with the connection.
            }
        }
    }
    logbook(QStringLiteral("Close data connections - posted all tables"));

    UsageQuery().close();
    BookingQuery().close();
    m_busy->setText(QStringLiteral("Shut down database connection ...."));
    processMessages();
    for (const ComponentInfo &ci : catalogue())
        if (ci.connection == Connection::Club)
            component(ci.id).close();
    closeConnection(m_courts);
    if (m_othersConnectedAtClose)
        waitMs(kDisconnectPauseMs);

    if (closeAll) {
        if (locateStatusRow(kSlaveWRole, true)) {
            Dataset &status = StatusTable();
            status.edit();
            status.fieldByName(QStringLiteral("Status")).setAsString(kClosed);
            status.post();
        }
        StatusTable().close();
        closeConnection(m_status);
        if (m_othersConnectedAtClose)
            waitMs(kDisconnectPauseMs);
    } else if (m_isMaster) {
        // A Status write given up during the wait ends it: the caller reopens and gives up.
        try {
            result = exclusiveUseHandshake();
        } catch (const Abort &) {
            cancelQuietly(StatusTable());
            logbook(
                QStringLiteral("Close data connections - exclusive use failed: a station status write was given up"));
            result = false;
        } catch (const std::exception &e) {
            cancelQuietly(StatusTable());
            // A station database gone meanwhile is a lost connection: said once, and looked for.
            if (!noteFailure(e))
                logbook(QStringLiteral("Close data connections - exclusive use failed: ") + errorText(e));
            result = false;
        }
    } else if (locateStatusRow(kSlaveWRole, true)) {
        Dataset &status = StatusTable();
        status.edit();
        status.fieldByName(QStringLiteral("Status")).setAsString(kClosed);
        status.post();
    }

    logbook(QStringLiteral("Close data connections - exit routine"));
    m_busy->hide();
    return result;
}

// The master claims the club database: it says "Exclusive" in its row and waits up to 30 s until
// every slave row says "Closed". A slave whose heartbeat has not moved since the wait began is
// dead and is closed by the master once it has been seen open at 10 polls. Each poll stops at the
// first slave still open, so the slaves behind it are not counted until it has closed.
bool SData::exclusiveUseHandshake()
{
    Dataset &status = StatusTable();
    const QString kStatus = QStringLiteral("Status");
    const QString kRole = QStringLiteral("Master");
    const QString kDate = QStringLiteral("Date");

    if (!status.isActive())
        return false;
    status.requery();
    if (locateStatusRow(kMasterRole, false)) {
        status.edit();
        status.fieldByName(kStatus).setAsString(kExclusive);
        status.post();
        ChangeNotices::announce(m_status, ChangeNotices::Topic::Stations);
    }

    struct Slave {
        QVariant heartbeat;  // "Date" when the wait began
        int polls = 0;
    };
    std::vector<Slave> slaves;
    for (status.first(); !status.eof(); status.next())
        if (status.fieldByName(kRole).asString() == kSlaveWRole)
            slaves.push_back({status.fieldByName(kDate).value(), 0});

    const std::int64_t start = m_station.clock().monotonicMs();
    m_busy->setText(QStringLiteral("Waiting to get exclusive use of database....."));
    processMessages();

    bool result = false;
    while (m_station.clock().monotonicMs() - start < kExclusiveWaitMs) {
        result = true;
        status.requery();
        std::size_t slave = 0;
        for (status.first(); !status.eof(); status.next()) {
            const QString role = status.fieldByName(kRole).asString();
            if (role == kSlaveWRole) {
                if (slave == slaves.size())  // a slave that appeared during the wait
                    slaves.push_back({status.fieldByName(kDate).value(), 0});
                Slave &s = slaves[slave++];
                if (status.fieldByName(kStatus).asString() == kClosed)
                    continue;
                ++s.polls;
                if (s.polls >= kDeadSlavePolls && sameHeartbeat(status.fieldByName(kDate).value(), s.heartbeat)) {
                    status.edit();
                    status.fieldByName(kStatus).setAsString(kClosed);
                    status.post();
                    continue;
                }
                result = false;
                break;
            }
            if (role == kMasterRole) {
                status.edit();
                status.fieldByName(kDate).setAsDateTime(m_station.clock().now());
                status.post();
            }
        }
        if (result) {
            logbook(QStringLiteral("Close data connections - master obtained exclusive use of database"));
            break;
        }
        waitMs(kPollIntervalMs);
    }
    return result;
}

// --- a lost connection ---

bool SData::connectionLost() const
{
    return m_recovery->lost();
}

QString SData::connectionLostReason() const
{
    return m_recovery->reason();
}

bool SData::lookingForDatabases() const
{
    return m_recovery->looking();
}

QString SData::connectionLostText() const
{
    if (!m_masterRefused.isEmpty())
        return m_masterRefused;
    if (!m_recovery->refusalCode().isEmpty())
        return ServerRefusesText(m_recovery->refusalCode(), m_recovery->refusal());
    return m_recovery->notWritable() ? kNotWritableText : kConnectionLostText;
}

QString SData::ServerRefusesText(const QString &sqlState, const QString &reason)
{
    if (sqlState == ServerAnswer::kTooManyConnections)
        return kNoConnectionFreeText;
    return kServerRefusesText.arg(reason.isEmpty() ? sqlState : reason);
}

// Whether the connections are gone: PostgreSQL says so of a connection whose server went away;
// a share that disappeared takes the files with it (a file that is there but refuses a write,
// full or damaged, is no lost connection).
bool SData::connectionGone() const
{
    if (m_location.isPostgres())
        return (!m_clubClosed && !m_courts.isOpen()) || !m_status.isOpen();
    for (const DatabaseLocation::Which which : {DatabaseLocation::Which::Courts, DatabaseLocation::Which::Status})
        if (!QFileInfo::exists(m_location.file(which)))
            return true;
    return false;
}

bool SData::noteFailure(const std::exception &error)
{
    if (connectionLost())
        return true;
    if (!m_connected || m_station.terminating)
        return false;
    const auto *dbError = dynamic_cast<const DatabaseError *>(&error);
    const bool serverGone = dbError && m_location.isPostgres() && dbError->serverUnreachable();
    if (!serverGone && !connectionGone()) {
        // A database that cannot be written is told at once and opened again once it can be.
        if (!dbError
            || !(dynamic_cast<const DatabaseNotWritable *>(dbError) != nullptr || connectionCannotWrite(*dbError)))
            return false;
        loseConnection(errorText(*dbError), true);
        return true;
    }
    QString reason = dbError ? errorText(*dbError) : QString::fromLocal8Bit(error.what());
    // A wait the deadline cut shows as a connection the server closed: it was this station.
    if (m_deadline && m_deadline->cuts() > m_cutsNoted) {
        m_cutsNoted = m_deadline->cuts();
        reason = notAnsweringText();
    }
    loseConnection(reason);
    return true;
}

// Whether the connection that refused a write can write no more (SqlDialect::connectionCannotWrite):
// the error does not say which of the two it came from, so both are asked.
bool SData::connectionCannotWrite(const DatabaseError &error) const
{
    for (const QSqlDatabase *db : {&m_courts, &m_status})
        if (db->isOpen() && SqlDialect::forDatabase(*db)->connectionCannotWrite(*db, error.code()))
            return true;
    return false;
}

void SData::loseConnection(const QString &reason, bool notWritable)
{
    m_station.connectionLost = true;
    m_recovery->lose(m_location, reason, notWritable);
    // What the connections would still send while they close (their statements let go, the
    // good-bye) would only wait for a server that is gone: a connection libpq still holds is
    // shut at once.
    for (const QSqlDatabase *db : {&m_courts, &m_status})
        if (pg_conn *connection = postgresConnection(db->driver()); connection && PQstatus(connection) == CONNECTION_OK)
            shutdown(PQsocket(connection), SHUT_RDWR);
    // Both connections go; the tables keep what they hold, and the rows being edited their
    // edits, until they read again after the reconnection.
    closeConnection(m_courts);
    closeConnection(m_status);
    // Waits in the logbook's queue until the database is back.
    m_station.AddLogbookEntry((notWritable ? kNotWritableText : kConnectionLostText) + QStringLiteral(" - ") + reason,
                              kLogbookApplication);
}

QString SData::notAnsweringText() const
{
    return QStringLiteral("the server has not answered for %1 seconds")
        .arg(QString::number(m_deadline->deadlineMs() / 1000.0));
}

// A server that answers again but refuses this station (its connection limit reached, starting,
// a role it does not know) is said once an outage, with its reason and code.
void SData::noteRefusal()
{
    const QString code = m_recovery->refusalCode();
    if (code.isEmpty() || m_refusalLogged)
        return;
    m_refusalLogged = true;
    QString said = m_recovery->refusal() + QStringLiteral(" [SQLSTATE %1]").arg(code);
    if (code == ServerAnswer::kTooManyConnections)
        said += QStringLiteral(", its connection limit (max_connections) is reached");
    m_station.AddLogbookEntry(kServerRefusesText.arg(said), kLogbookApplication);
}

bool SData::tryReconnect()
{
    if (!connectionLost())
        return false;
    const bool ready = m_recovery->ready();
    noteRefusal();
    if (!ready)
        return false;
    QString failure;
    QString refusalCode;
    QString refusal;
    bool notWritable = false;
    try {
        reconnect();
    } catch (const DatabaseNotWritable &e) {
        // (On PostgreSQL the look asks only whether the server answers.)
        failure = errorText(e);
        notWritable = true;
    } catch (const ConnectionRefused &e) {
        failure = errorText(e);
        refusalCode = e.code();
        refusal = e.message();
    } catch (const MasterRefused &e) {
        // Another master took the role meanwhile: said once, and on the status bar in place of
        // the lost server.
        failure = e.message();
        if (m_masterRefused != failure)
            m_station.AddLogbookEntry(failure, kLogbookApplication);
        m_masterRefused = failure;
    } catch (const Abort &) {
        failure = QStringLiteral("operation aborted");
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty()) {
        closeConnection(m_courts);
        closeConnection(m_status);
        // A wait the deadline cut while the connection opened: the server went silent again.
        if (m_deadline && m_deadline->cuts() > m_cutsNoted) {
            m_cutsNoted = m_deadline->cuts();
            failure = notAnsweringText();
        }
        m_recovery->retryLater(failure, refusalCode, refusal, notWritable);
        noteRefusal();
        return false;
    }
    const std::int64_t goneMs = m_recovery->lostForMs();
    const bool wasNotWritable = m_recovery->lostNotWritable();
    m_recovery->recovered();
    m_refusalLogged = false;
    // Club tables that wait to be opened after an exclusive use are tried at once.
    m_nextReopenMs = 0;
    m_reopenWaitMs = kFirstReopenRetryMs;
    m_masterRefused.clear();
    m_station.connectionLost = false;
    m_station.AddLogbookEntry((wasNotWritable ? QStringLiteral("The club database can be written again - reconnected "
                                                               "after %1 seconds")
                                              : QStringLiteral("The club database can be reached again - reconnected "
                                                               "after %1 seconds"))
                                  .arg(goneMs / 1000),
                              kLogbookApplication);
    return true;
}

void SData::reconnect()
{
    closeConnection(m_courts);
    closeConnection(m_status);
    {
        // Both connections, and the master's role, within one deadline of the window's.
        const ServerDeadline::Opening opening(m_deadline.get());
        // The club connection held closed for an exclusive use opens at the end of that use. Each
        // is opened only to a database it can write.
        if (!m_station.connectionsHeldClosed) {
            openConnection(m_courts, DatabaseLocation::Which::Courts);
            checkStillWritable(m_courts, DatabaseLocation::Which::Courts);
        }
        openConnection(m_status, DatabaseLocation::Which::Status);
        checkStillWritable(m_status, DatabaseLocation::Which::Status);
        if (m_location.isPostgres() && m_isMaster)
            takeMasterRole();
    }
    // What the station holds is read again; a row being edited keeps its edits and is posted as
    // it would have been (compare-and-set against the stored row).
    // (The club's tables, while its connection is held closed, are opened at the end of that use.)
    for (const ComponentInfo &ci : catalogue()) {
        Dataset &ds = component(ci.id);
        const bool connected = ci.connection == Connection::Status || !m_station.connectionsHeldClosed;
        if (connected && ds.isActive() && ds.state() == Dataset::State::Browse)
            ds.refreshTable();
    }
    if (!m_station.monitoringSuspended && !m_station.connectionsHeldClosed) {
        m_pendingStatusWord = m_isMaster ? kShared : kOpen;
        writePendingStatusWord();
    }
}

// --- the master role ---

void SData::takeMasterRole()
{
    QSqlQuery q(m_status);
    if (!q.exec(QStringLiteral("SELECT pg_try_advisory_lock(%1, %2)").arg(kMasterLockClass).arg(kMasterLockId))
        || !q.next())
        throw DatabaseError(QStringLiteral("The master role cannot be taken"), q);
    if (q.value(0).toBool())
        return;
    q.finish();
    // The holder's connection carries its station's name.
    QString holder;
    if (q.exec(QStringLiteral(
                   "SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                   "WHERE l.locktype = 'advisory' AND l.classid = %1 AND l.objid = %2 AND l.objsubid = 2 "
                   "AND l.granted AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())")
                   .arg(kMasterLockClass)
                   .arg(kMasterLockId))
        && q.next())
        holder = q.value(0).toString().section(u'-', 1);
    q.finish();
    if (holder.isEmpty())
        holder = QStringLiteral("another station");
    throw MasterRefused(
        QStringLiteral("Another station is running as master of this club (%1). This station (%2) is set "
                       "up as master too and cannot run while that one does: close the other master "
                       "first, or make this station a slave (Master= in Database.ini names the master "
                       "station).")
            .arg(holder, m_station.stationName));
}

bool SData::masterRoleHeld()
{
    QSqlQuery q(m_status);
    q.setForwardOnly(true);
    const QString sql =
        m_location.isPostgres()
            ? QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND classid = %1 "
                             "AND objid = %2 AND objsubid = 2 AND granted AND database = "
                             "(SELECT oid FROM pg_database WHERE datname = current_database())")
                  .arg(kMasterLockClass)
                  .arg(kMasterLockId)
            : QStringLiteral("SELECT count(*) FROM \"Status\" WHERE \"Master\" = 'Master'");
    if (!q.exec(sql) || !q.next())
        throw DatabaseError(QStringLiteral("The master role cannot be read"), q);
    return q.value(0).toInt() > 0;
}

// --- other handlers ---

void SData::FormClose()
{
    Dataset &tables = TablesTable();
    tables.setFiltered(false);
    tables.setFilterText(QString());
}

Dataset::PostErrorAction SData::TablePostError(Dataset &dataSet, const DatabaseError &)
{
    dataSet.cancel();
    return Dataset::PostErrorAction::Abort;
}

void SData::SetUsageQueryDay(int dayNumber)
{
    Dataset &q = UsageQuery();
    q.close();
    // Rows of earlier days that are still running stay in it: such a session keeps its court
    // and is ended and charged like any other. Two conditions, each read through its own index
    // ("Date Order", "Active"), so the query costs the same whatever the length of the history.
    const QString date = QStringLiteral("Date");
    q.setBaseFilter(FilterExpr::anyOf({FilterExpr::ge(date, dayNumber), FilterExpr::eq(QStringLiteral("Active"), 1)
                                                                            && FilterExpr::lt(date, dayNumber)}));
    q.setIndexFieldNames(QStringLiteral("Date"));
    q.open();
}

void SData::SetBookingQueryDay(int dayNumber)
{
    Dataset &q = BookingQuery();
    q.close();
    q.setBaseFilter(FilterExpr::ge(QStringLiteral("Date"), dayNumber)
                    && FilterExpr::lt(QStringLiteral("Date"), dayNumber + 1));
    q.setIndexFieldNames(QStringLiteral("StartTime1"));
    q.open();
}
