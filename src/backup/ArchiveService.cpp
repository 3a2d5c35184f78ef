#include "backup/ArchiveService.h"

#include "backup/CompactService.h"
#include "backup/DatabaseCopier.h"
#include "platform/DateFileName.h"
#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "database/SData.h"
#include "database/SqlDialect.h"
#include "database/Station.h"
#include "station/UserInterfaceLock.h"
#include "platform/OffThread.h"
#include "platform/PrivateFiles.h"
#include "platform/ProgressDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

constexpr int kLogbookMaintenance = 2;
const QString kDateOrder = QStringLiteral("Date Order");
const QString kClubSchema = QStringLiteral("club");

// The fields of a table without its key (the archive numbers its rows), in their order; empty
// when the table or its catalogue cannot be read. `schema` names the table's schema on a server,
// empty for the connection's own database.
QStringList fieldsWithoutKey(const SqlDialect &dialect, const QSqlDatabase &db, const QString &schema,
                             const QString &table)
{
    QStringList out;
    try {
        const QList<SqlDialect::Column> columns = schema.isEmpty() ? dialect.columns(db, table)
                                                                   : dialect.columnsInSchema(db, schema, table);
        for (const SqlDialect::Column &c : columns)
            if (!c.primaryKey)
                out << c.name;
    } catch (const DatabaseError &) {
    }
    return out;
}

// The single field of the table's database index "Date Order" (named "<table>.Date Order" in
// the club database); empty when the table has no such index, it spans several fields, or the
// catalogue cannot be read.
QString dateOrderField(const SqlDialect &dialect, const QSqlDatabase &db, const QString &table)
{
    try {
        return dialect.indexField(db, table, {table + u'.' + kDateOrder, kDateOrder});
    } catch (const DatabaseError &) {
        return QString();
    }
}

QString lastError(const QSqlQuery &q)
{
    return q.lastError().text();
}

}  // namespace

ArchiveService::ArchiveService(SData &data, CompactService &compact, ProgressDisplay *progress)
    : m_data(data), m_compact(compact), m_progress(progress)
{
    if (!m_progress) {
        m_nullProgress = std::make_unique<NullProgressDisplay>();
        m_progress = m_nullProgress.get();
    }
}

ArchiveService::~ArchiveService()
{
    disconnectArchive();
}

QString ArchiveService::archiveFolder() const
{
    return m_data.AppPath() + QStringLiteral("/Archive");
}

QString ArchiveService::archiveFile(int year) const
{
    return archiveFolder() + QStringLiteral("/Courts-") + StrZero(year, 4) + QStringLiteral(".db");
}

QString ArchiveService::archiveSchema(int year)
{
    return QStringLiteral("archive_") + StrZero(year, 4);
}

bool ArchiveService::isPostgres() const
{
    return m_data.location().isPostgres();
}

QString ArchiveService::emptyFile() const
{
    return archiveFolder() + QStringLiteral("/Empty.db");
}

void ArchiveService::logbook(const QString &text) const
{
    m_data.station().AddLogbookEntry(text, kLogbookMaintenance);
}

// A failure of the archive: written to the logbook, and shown as an error where the run shows its
// messages (not in the nightly close: a message there would hold court control until a person
// answered it). The program goes on.
void ArchiveService::failure(const QString &text) const
{
    logbook(text);
    if (m_showMessages)
        m_data.station().dialogs().error(text);
}

void ArchiveService::processMessages() const
{
    if (m_data.station().waitMilliSec)
        m_data.station().waitMilliSec(0);
}

void ArchiveService::ArchiveData(bool showMessages)
{
    UserInterfaceLock lock(m_hooks.lockUserInterface, m_data.station());
    struct Messages {
        bool &shown;
        bool before;
        ~Messages() { shown = before; }
    } messages{m_showMessages, m_showMessages};
    m_showMessages = showMessages;
    logbook(QStringLiteral("Start: Archive database option"));
    // A night's slots free little of the file: it is compacted once that is worth it.
    if (ArchiveAllTables() && !m_data.station().routines().cancelRequested() && m_compact.CompactionWorthwhile())
        m_compact.CompactDatabase(m_data.courtsFile(), m_data.station().parameters.SaveCompactDatabase, showMessages);
    logbook(QStringLiteral("End: Archive database option"));
}

bool ArchiveService::ArchiveAllTables()
{
    Station &station = m_data.station();
    const int days = station.parameters.AvailableDaysOfData;
    if (days <= 0)
        return false;

    const int year = station.clock().now().toQDate().year();
    if (isPostgres()) {
        const QString schema = archiveSchema(year);
        if (!connectPostgresArchive(schema))
            return false;
        QSqlQuery q(m_data.ArchiveADOConnection());
        q.prepare(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = ?"));
        q.addBindValue(schema);
        const bool exists = q.exec() && q.next() && q.value(0).toInt() > 0;
        q.finish();
        if (!exists && !createArchiveSchema(schema)) {
            disconnectArchive();
            failure(QStringLiteral("Unable to create an Archive Database - ")
                    + m_data.location().describe(DatabaseLocation::Which::Courts).section(u' ', 0, 0)
                    + QStringLiteral(" (") + schema + u')');
            return false;
        }
        const int moved = ArchiveTable(m_data.BookFileTable(), days);
        disconnectArchive();
        return moved > 0;
    }

    const QString file = archiveFile(year);
    if (!QFileInfo::exists(file)) {
        PrivateFiles::makeFolder(archiveFolder());
        QString error;
        if (!CreateEmptyDatabase() || !DatabaseCopier::replace(emptyFile(), file, &error)) {
            failure(QStringLiteral("Unable to create an Archive Database - ") + file);
            return false;
        }
    }

    if (!connectArchive(file))
        return false;
    const int moved = ArchiveTable(m_data.BookFileTable(), days);
    disconnectArchive();
    return moved > 0;
}

bool ArchiveService::connectArchive(const QString &file)
{
    disconnectArchive();
    m_archiveConnectionName = QStringLiteral("archive-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase &db = m_data.ArchiveADOConnection();
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_archiveConnectionName);
    db.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000;QSQLITE_OPEN_URI"));
    QString error;
    if (!db.open()) {
        error = db.lastError().text();
    } else {
        // The engine reads the file only at the first statement: a file that is no database
        // fails here rather than in the middle of the move.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            error = lastError(q);
    }
    if (error.isEmpty())
        return true;
    return connectionFailed(error);
}

// The archive's connection could not be made: shown and logged; the program goes on.
bool ArchiveService::connectionFailed(const QString &error)
{
    disconnectArchive();
    failure(QStringLiteral("Archive Database Connection [") + m_data.AppPath()
            + QStringLiteral("] Failure - Unable to Connect to Database. ")
            + QStringLiteral("EXCEPTION: [Class DatabaseError] ") + error);
    return false;
}

// PostgreSQL: a connection of its own to the club's database (search path "courts") for the
// archive schema `schema`.
bool ArchiveService::connectPostgresArchive(const QString &schema)
{
    disconnectArchive();
    m_archiveConnectionName = QStringLiteral("archive-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase &db = m_data.ArchiveADOConnection();
    db = QSqlDatabase::addDatabase(m_data.location().driverName(), m_archiveConnectionName);
    QString error;
    try {
        m_data.location().openConnection(db, DatabaseLocation::Which::Courts);
    } catch (const DatabaseError &e) {
        error = SData::errorText(e);
    }
    if (error.isEmpty()) {
        // Its statements run on the window thread: a server that hangs meanwhile holds it no
        // longer than the data module's own connections (the deadline cuts the wait, and the
        // station's path for a lost connection takes over).
        m_data.watchConnection(db);
        m_archiveSchema = schema;
        return true;
    }
    return connectionFailed(error);
}

// PostgreSQL: the year's archive schema, with an empty table like each table of the club schema
// and the club's schema version, made in one transaction (nothing is left of a failed attempt).
bool ArchiveService::createArchiveSchema(const QString &schema)
{
    QSqlDatabase db = m_data.ArchiveADOConnection();
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    auto quoted = [&](const QString &identifier) { return dialect->quoteIdentifier(identifier); };
    m_progress->open(QStringLiteral("Create Skeleton Database for Archive"), QString());
    logbook(QStringLiteral("Start: Create empty database"));
    QStringList tables = dialect->tables(db);
    tables << QStringLiteral("SchemaVersion");
    m_progress->setMaximum(int(tables.size()));
    QString error;
    if (!db.transaction())
        error = db.lastError().text();
    QSqlQuery q(db);
    if (error.isEmpty() && !q.exec(QStringLiteral("CREATE SCHEMA ") + quoted(schema)))
        error = lastError(q);
    int done = 0;
    for (const QString &table : tables) {
        if (!error.isEmpty())
            break;
        m_progress->setText(QStringLiteral("Busy with Table: ") + table);
        m_progress->setPosition(++done);
        const QString target = quoted(schema) + u'.' + quoted(table);
        const QString source = quoted(DatabaseLocation::schemaName(DatabaseLocation::Which::Courts)) + u'.'
                               + quoted(table);
        if (!q.exec(QStringLiteral("CREATE TABLE ") + target + QStringLiteral(" (LIKE ") + source
                    + QStringLiteral(" INCLUDING ALL)")))
            error = lastError(q);
    }
    if (error.isEmpty()
        && !q.exec(QStringLiteral("INSERT INTO ") + quoted(schema) + QStringLiteral(".\"SchemaVersion\" SELECT * FROM ")
                   + quoted(DatabaseLocation::schemaName(DatabaseLocation::Which::Courts))
                   + QStringLiteral(".\"SchemaVersion\"")))
        error = lastError(q);
    q.finish();
    if (error.isEmpty() && !db.commit())
        error = db.lastError().text();
    if (!error.isEmpty()) {
        db.rollback();
        logbook(QStringLiteral("Create empty database - unable to make the archive schema ") + schema
                + QStringLiteral(": ") + error);
        m_progress->close();
        return false;
    }
    logbook(QStringLiteral("End: Create empty database"));
    m_progress->close();
    return true;
}

void ArchiveService::disconnectArchive()
{
    m_archiveSchema.clear();
    if (m_archiveConnectionName.isEmpty())
        return;
    QSqlDatabase &db = m_data.ArchiveADOConnection();
    m_data.forgetConnection(db);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_archiveConnectionName);
    m_archiveConnectionName.clear();
}

int ArchiveService::ArchiveTable(Dataset &table, int days)
{
    const QString name = table.tableName();
    m_progress->open(QStringLiteral("Data Archive"), QStringLiteral("Archiving Data - ") + name);

    // The table stays open while its rows move (the court loop may read it between two days);
    // it is read again at the end.
    table.disableControls();
    const QString oldIndex = table.indexName();
    auto restore = [&] {
        table.close();
        table.setFiltered(false);
        table.setIndexName(oldIndex);
        table.open();
        table.enableControls();
    };

    const DateTime cutOff(m_data.station().clock().now().dayNumber() - std::abs(days));
    QSqlDatabase club = m_data.ADOConnection();
    QSqlDatabase archive = m_data.ArchiveADOConnection();
    const bool postgres = isPostgres();
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(archive.isOpen() ? archive : club);
    const QString stored = postgres && archive.isOpen() ? dialect->storedTableName(archive, name) : name;
    const QString field = postgres ? (archive.isOpen() ? dateOrderField(*dialect, archive, stored) : QString())
                                   : dateOrderField(*dialect, club, name);
    if (field.isEmpty() || !archive.isOpen()) {
        restore();
        m_progress->close();
        return 0;
    }

    // The fields both tables have, without the auto-increment key (the archive numbers its rows).
    const QString clubSchema = DatabaseLocation::schemaName(DatabaseLocation::Which::Courts);
    const QStringList archiveFields = postgres ? fieldsWithoutKey(*dialect, archive, m_archiveSchema, stored)
                                               : fieldsWithoutKey(*dialect, archive, QString(), name);
    const QStringList clubFields = postgres ? fieldsWithoutKey(*dialect, archive, clubSchema, stored)
                                            : fieldsWithoutKey(*dialect, club, QString(), name);
    QStringList fields;
    for (const QString &field : clubFields)
        if (archiveFields.contains(field, Qt::CaseInsensitive))
            fields << field;

    auto quoted = [&](const QString &identifier) { return dialect->quoteIdentifier(identifier); };
    QStringList quotedFields;
    for (const QString &f : fields)
        quotedFields << quoted(f);
    const QString fieldList = quotedFields.join(QStringLiteral(", "));
    // SQLite: the club file is attached to the archive's connection; PostgreSQL: both are schemas
    // of the one database.
    const QString clubTable = postgres ? quoted(clubSchema) + u'.' + quoted(stored)
                                       : quoted(kClubSchema) + u'.' + quoted(name);
    const QString archiveTable = postgres ? quoted(m_archiveSchema) + u'.' + quoted(stored)
                                          : QStringLiteral("main.") + quoted(name);
    const QString before = QStringLiteral(" WHERE ") + quoted(field) + QStringLiteral(" < ?");

    QString error;
    int count = 0;  // rows before the cut-off
    int moved = 0;
    bool attached = false;
    bool begun = false;
    QSqlQuery q(archive);
    auto run = [&](const QString &sql, const QVariantList &binds = {}) {
        // Transaction statements are run as they are (PostgreSQL prepares no BEGIN or COMMIT).
        if (binds.isEmpty()) {
            if (!q.exec(sql)) {
                error = lastError(q);
                return false;
            }
            return true;
        }
        if (!q.prepare(sql)) {
            error = lastError(q);
            return false;
        }
        for (const QVariant &v : binds)
            q.addBindValue(v);
        if (!q.exec()) {
            error = lastError(q);
            return false;
        }
        return true;
    };
    // The number the first row of `sql` holds (none: no row, a null, or a failure in `error`).
    auto number = [&](const QString &sql, const QVariantList &binds) -> std::optional<double> {
        if (!run(sql, binds))
            return std::nullopt;
        std::optional<double> value;
        if (q.next() && !q.value(0).isNull())
            value = q.value(0).toDouble();
        q.finish();
        return value;
    };
    // The slots move a day at a time, oldest first, each day in a short write over both
    // databases; the court loop has its turn between two days.
    auto moveDay = [&](double dayEnd) {
        bool ok = true;
        if (postgres) {
            // The club's write lock, as every write transaction takes it.
            for (const QString &statement : dialect->beginWrite()) {
                ok = run(statement);
                begun = true;
                if (!ok)
                    return false;
            }
        } else {
            // Both files are locked for writing from here to the commit.
            if (!run(QStringLiteral("BEGIN IMMEDIATE")))
                return false;
            begun = true;
        }
        const std::optional<double> counted =
            number(QStringLiteral("SELECT count(*) FROM ") + clubTable + before, {dayEnd});
        if (!counted) {
            if (error.isEmpty())
                error = QStringLiteral("no row count");
            return false;
        }
        const int rows = int(*counted);
        if (!run(QStringLiteral("INSERT INTO ") + archiveTable + QStringLiteral(" (") + fieldList
                     + QStringLiteral(") SELECT ") + fieldList + QStringLiteral(" FROM ") + clubTable + before
                     + QStringLiteral(" ORDER BY ") + quoted(field),
                 {dayEnd}))
            return false;
        const int inserted = q.numRowsAffected();
        if (!run(QStringLiteral("DELETE FROM ") + clubTable + before, {dayEnd}))
            return false;
        const int deleted = q.numRowsAffected();
        if (inserted != rows || deleted != rows) {
            error = QStringLiteral("%1 rows selected, %2 copied, %3 removed").arg(rows).arg(inserted).arg(deleted);
            return false;
        }
        if (!run(QStringLiteral("COMMIT")))
            return false;
        begun = false;
        moved += rows;
        return true;
    };

    do {
        if (fields.isEmpty()) {
            error = QStringLiteral("the archive database has no table ") + name;
            break;
        }
        if (!postgres) {
            if (!run(QStringLiteral("ATTACH DATABASE ? AS ") + quoted(kClubSchema), {m_data.courtsFile()}))
                break;
            attached = true;
        }
        const std::optional<double> rows =
            number(QStringLiteral("SELECT count(*) FROM ") + clubTable + before, {cutOff.days()});
        if (!rows) {
            if (error.isEmpty())
                error = QStringLiteral("no row count");
            break;
        }
        count = int(*rows);
        if (count == 0)
            break;

        m_progress->setText(QStringLiteral("Archiving Data - ") + name + QStringLiteral(" [") + QString::number(count)
                            + u']');
        m_progress->setMaximum(count);
        for (;;) {
            const std::optional<double> oldest =
                number(QStringLiteral("SELECT MIN(") + quoted(field) + QStringLiteral(") FROM ") + clubTable + before,
                       {cutOff.days()});
            if (!oldest)
                break;  // nothing older than the cut-off is left (or the read failed: `error`)
            const double dayEnd = std::min(std::floor(*oldest) + 1.0, cutOff.days());
            if (!moveDay(dayEnd))
                break;
            m_progress->setPosition(std::min(moved, count));
            processMessages();
            // A day is a safe point: once the program is closing, the days after it wait for
            // the next run.
            if (m_data.station().routines().cancelRequested())
                break;
        }
    } while (false);

    const bool failed = !error.isEmpty();
    q.finish();
    if (begun) {
        QSqlQuery rollback(archive);
        rollback.exec(QStringLiteral("ROLLBACK"));
    }
    if (attached) {
        QSqlQuery detach(archive);
        detach.exec(QStringLiteral("DETACH DATABASE ") + quoted(kClubSchema));
    }

    restore();
    processMessages();
    // The days moved before a failure stay moved, each whole; a day that failed stays whole in
    // the club database.
    if (moved > 0)
        logbook(QStringLiteral("Archive Data: ") + name + QStringLiteral(" for date&time < ") + cutOff.toShortDate()
                + QStringLiteral(" [") + QString::number(moved) + QStringLiteral(" records archived]"));
    if (failed) {
        m_progress->close();
        failure(QStringLiteral("Archive Data: ") + name
                + QStringLiteral(" - unable to move the records to the archive database: ") + error);
        return moved;
    }
    m_progress->close();
    return moved;
}

bool ArchiveService::CreateEmptyDatabase()
{
    if (isPostgres()) {
        const QString schema = archiveSchema(m_data.station().clock().now().toQDate().year());
        if (!connectPostgresArchive(schema))
            return false;
        const bool made = createArchiveSchema(schema);
        disconnectArchive();
        return made;
    }
    PrivateFiles::makeFolder(archiveFolder());
    const QString empty = emptyFile();
    QFile::remove(empty);
    m_progress->open(QStringLiteral("Create Skeleton Database for Archive"), QString());
    logbook(QStringLiteral("Start: Create empty database"));
    // A copy of the club database taken while the stations go on, then emptied and compacted:
    // off the window thread, the skeleton is nobody else's.
    m_progress->setText(QStringLiteral("Copying: ") + m_data.courtsFile());
    QString error;
    bool copied = false;
    bool emptied = false;
    runOffThread([&] {
        copied = DatabaseCopier::onlineCopy(m_data.courtsFile(), empty, &error);
        emptied = copied && DatabaseCopier::emptyFile(empty, nullptr, &error);
    });
    if (!emptied) {
        logbook(copied ? QStringLiteral("Create empty database - unable to empty the copy: ") + error
                       : QStringLiteral("Create empty database - unable to copy ") + m_data.courtsFile()
                             + QStringLiteral(": ") + error);
        m_progress->close();
        QFile::remove(empty);
        return false;
    }
    m_compact.CompactDatabase(empty, false, false);
    logbook(QStringLiteral("End: Create empty database"));
    m_progress->close();
    return true;
}
