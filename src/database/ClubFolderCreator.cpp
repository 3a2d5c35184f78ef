/*
 * Creates a new club's data, either as two SQLite files in a folder or as two schemas in a
 * PostgreSQL database. Each is upgraded to the current schema, and the club database is filled
 * with its starting rows. create validates the request, checks the folder with checkFolder, makes
 * the folder private, then builds the courts database through seedCourtsDatabase and the status
 * database empty. Connection gives each step a connection of its own, while CreatedFiles and
 * dropPostgresClub remove what a failed run made.
 */
#include "database/ClubFolderCreator.h"

#include "database/ClubSeed.h"
#include "database/DatabaseError.h"
#include "database/DemoClub.h"
#include "database/Levies.h"
#include "database/PasswordHash.h"
#include "database/SqlDialect.h"
#include "database/SchemaManager.h"
#include "database/TariffPeriods.h"
#include "database/WriteTransaction.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/PrivateFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

const QString ClubFolderCreator::kCourtsFileName = QStringLiteral("Courts.db");
const QString ClubFolderCreator::kStatusFileName = QStringLiteral("Status.db");

namespace {

using namespace ClubSeed;

constexpr int kTimerRows = 7;

// The empty suffix stands for the database file itself; the others are the journal, write-ahead
// log and shared-memory files SQLite may keep beside it.
const QStringList kSideFileSuffixes = {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"),
                                       QStringLiteral("-shm")};

// A null value typed as double, so a date column starts as NULL rather than a day number.
QVariant nullDate()
{
    return QVariant(QMetaType::fromType<double>());
}

// A colour as the period grids keep it: red in the low byte, then green, then blue.
int colourValue(int red, int green, int blue)
{
    // For example, colourValue(198, 239, 206) = 198 + 239·256 + 206·65536 = 13,561,798.
    return red | (green << 8) | (blue << 16);
}

// One connection of its own to one of the club's databases, removed again when it goes out of
// scope.
class Connection {
public:
    Connection(const DatabaseLocation &location, SchemaManager::Database which)
        : m_location(location), m_which(which),
          m_name(QStringLiteral("tessoran-setup-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase::addDatabase(location.driverName(), m_name);
    }
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Looks the connection up without opening it; opening is left to open().
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

    bool open(QString *error)
    {
        QSqlDatabase db = database();
        try {
            m_location.openConnection(db, m_which, true);
        } catch (const DatabaseError &e) {
            *error = e.message() + (e.detail().isEmpty() ? QString() : QStringLiteral(" (") + e.detail() + u')');
            return false;
        }
        return true;
    }

    void close()
    {
        if (m_name.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        // Clearing the name makes a second close, such as the destructor's after an explicit one,
        // do nothing.
        m_name.clear();
    }

private:
    DatabaseLocation m_location;
    SchemaManager::Database m_which;
    QString m_name;
};

// Removes what a failed run made: the database files (with any journal SQLite left beside them)
// and the folder when this run made it and it is empty again.
class CreatedFiles {
public:
    explicit CreatedFiles(QString folder) : m_folder(std::move(folder)) {}
    ~CreatedFiles()
    {
        if (m_kept)
            return;
        // Each recorded file goes with its side files. rmdir removes the folder only when it is
        // empty, and only when this run made it.
        for (const QString &path : m_files)
            for (const QString &suffix : kSideFileSuffixes)
                QFile::remove(path + suffix);
        if (m_madeFolder)
            QDir().rmdir(m_folder);
    }
    CreatedFiles(const CreatedFiles &) = delete;
    CreatedFiles &operator=(const CreatedFiles &) = delete;

    void folderMade() { m_madeFolder = true; }
    void add(const QString &path) { m_files << path; }
    void keep() { m_kept = true; }

private:
    QString m_folder;
    QStringList m_files;
    bool m_madeFolder = false;
    bool m_kept = false;
};

// Opens a connection of its own and brings the schema up to date. When a seed is given, its rows
// are written in one transaction. Any failure returns false with the reason in *error, and every
// early return leaves the transaction uncommitted.
bool buildDatabase(const DatabaseLocation &location, SchemaManager::Database which,
                   const std::function<void(RowWriter &)> &seed, QString *error)
{
    Connection connection(location, which);
    if (!connection.open(error))
        return false;
    {
        QSqlDatabase db = connection.database();
        if (!SchemaManager::upgrade(db, which, error))
            return false;
        if (seed) {
            try {
                WriteTransaction write(db);
                QString seedError;
                {
                    // The writer's scope ends, with its error read first, before the key counters
                    // are reset on the same connection.
                    RowWriter writer(db);
                    seed(writer);
                    seedError = writer.error();
                }
                if (seedError.isEmpty()) {
                    // The rows were written with their own keys: the next new row gets a key above them.
                    QSqlQuery query(db);
                    for (const QString &statement : SqlDialect::forDatabase(db)->resetKeyCounters(db))
                        if (!query.exec(statement)) {
                            seedError = query.lastError().text();
                            break;
                        }
                }
                if (!seedError.isEmpty()) {
                    *error = seedError;
                    return false;  // rolled back
                }
                write.commit();
            } catch (const DatabaseError &e) {
                *error = e.detail().isEmpty() ? e.message() : e.detail();
                return false;
            }
        }
    }
    connection.close();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The rows of a new club.

struct SeedContext {
    // Shared by every seed function. now stamps the heartbeat and change stamps, and today gives
    // the calendar fields. demo adds DemoClub's changes, and passwordHash arrives already hashed.
    DateTime now;
    DateTime today;
    bool demo = false;
    QString operatorName;
    QString passwordHash;
};

// Sized by what they name: a levy or a period added to the counts needs its seed here.
constexpr std::array kLevyNames = {"Levy 1", "Levy 2", "Levy 3", "Levy 4", "Levy 5", "Levy 6"};
static_assert(kLevyNames.size() == kLevies, "every levy of a new club has a name");
constexpr std::array kPeriodNames = {"Off Peak", "Peak", "Weekend", "League", "Coaching"};
static_assert(kPeriodNames.size() == kTariffPeriods, "every tariff period of a new club has a name");
// Per-minute light rates by tariff period, in kPeriodNames order: Off Peak 0.10, Peak 0.15,
// Weekend 0.125, League and Coaching 0.10. Every court starts with these.
constexpr std::array kRatePerMinute = {0.10, 0.15, 0.125, 0.10, 0.10};
static_assert(kRatePerMinute.size() == kTariffPeriods, "every tariff period of a new club has a rate");
const QString kNewClubName = QStringLiteral("New Squash Club");

// Builds the single Setup row (Id 1) field by field with the defaults of a new club. Years and
// days come from c.today, so a club made in a given year gets that year's dates.
void seedSetup(RowWriter &w, const SeedContext &c)
{
    const QDate today = c.today.toQDate();
    const int year = today.year();
    Row row = {
        {"Id", 1},
        {"NOOFCOURT", kClubCourts},
        {"CANCELTIME", 2.0},
    };
    // One field per weekday, each set to 7.
    for (int d = 1; d <= 7; ++d)
        row.emplace_back(numbered("DAYSBOOK", d), 7);
    row.insert(row.end(), {
                              // Subscriptions run by calendar year; an outstanding balance is only warned about until
                              // the end of March.
                              {"B_DATE", DateTime::fromDate(QDate(year, 1, 1)).days()},
                              {"E_DATE", DateTime::fromDate(QDate(year, 3, 31)).days()},
                              {"PENALTIME", 0.25},
                              {"RECEIPTS", flag(false)},
                              {"OFFICEBOOK", 14},
                              {"AUTONUMBER", flag(true)},
                              {"KEYPAD", flag(true)},
                              {"MANUAL", flag(false)},
                              {"TEMPSAVE", flag(false)},
                              {"ENDMONTH", 0},
                              {"ADDRESS1", QString()},
                              {"ADDRESS2", QString()},
                              {"CODE", QString()},
                              {"TELNUMBER", QString()},
                              {"FAXNUMBER", QString()},
                              {"CUSTOMER", kNewClubName},
                              {"POBOX1", QString()},
                              {"POBOX2", QString()},
                              {"POCODE", QString()},
                              {"GAMETIME", 40},
                              {"MAXPERIOD", 120},
                              {"DEADTIME", 10},
                              {"AHEADMIN", 30},
                              {"FLASHTIME", 5.0},
                              {"CODELENGTH", 4},
                              {"BACKPATH", QStringLiteral("01:00")},
                              {"PARTNER", flag(false)},
                              {"SPLITCOSTS", flag(false)},
                              {"ACCESSTIME", 5.0},
                              {"AUTOPIN", flag(true)},
                              {"MULTI_SOT", flag(false)},
                              // The day of the last external-application run, as its day number minus 32000.
                              {"PLAYERPORT", c.today.dayNumber() - 32000},
                              {"PERCHECK", 2},
                              {"MONCHARGE", 0.0},
                              {"SCANPCODE", flag(true)},
                              {"REBOOTFLAG", flag(false)},
                              {"NIGHTLIGHT", 300.0},
                              {"LIGHTSENSE", 1},
                              {"KEYENTRY", flag(true)},
                          });
    // The n-th levy description takes the n-th name of kLevyNames, the same name the Pay Type
    // texts use.
    for (int n = 1; n <= kLevies; ++n)
        row.emplace_back(numbered("MISCDESC", n), QString::fromLatin1(kLevyNames[n - 1]));
    row.insert(row.end(), {{"REMARKS", QString()}, {"REMARKS1", QString()}, {"REMARKS2", QString()}});
    // Four flags for each levy, all off to start.
    for (const char *prefix : {"PRORATA", "NEW", "ANNUAL", "DISCOUNT"})
        for (int n = 1; n <= kLevies; ++n)
            row.emplace_back(numbered(prefix, n), flag(false));
    for (int n = 1; n <= 3; ++n)
        row.emplace_back(numbered("Discount Percentage ", n), 0.0);
    for (int n = 1; n <= 3; ++n)
        row.emplace_back(numbered("Discount Date ", n), nullDate());
    row.insert(row.end(), {
                              {"Minimum Subs Amount", 0.0},
                              {"End of Year Date", DateTime::fromDate(QDate(year, 12, 31)).days()},
                              {"Backup Data Path", QString()},
                              {"Backup Server Name", QString()},
                              {"Years of Deleted Data", 2},
                              {"Default Save Data Path", QString()},
                              {"Save Compact Database", flag(true)},
                              {"Available Days of Data", 90},
                              {"EMail Address", QString()},
                              {"Bank Name", QString()},
                              {"Bank Branch", QString()},
                              {"Bank Branch Code", QString()},
                              {"Bank Account Number", QString()},
                              {"Web Address", QString()},
                              {"POP Server", QString()},
                              {"SMTP Server", QString()},
                              {"Email User Name", QString()},
                              {"Email User Password", QString()},
                              {"Dial Up Network", QString()},
                              {"Max eMails per Batch", 50},
                              {"UserPin", flag(true)},
                              // The master's heartbeat: now, so its first start records no down time.
                              {"Saved Date Time", c.now.days()},
                              {"Player Information", QString()},
                              {"Player Information Color", 0},
                              // The day of the last end-of-day routine: today, so the first one closes today.
                              {"End of Day Date", c.today.days()},
                              {"End of Month Day", 0},
                              {"WinLock Active", flag(false)},
                              {"Front Application", flag(false)},
                              {"Margin Top", 10},
                              {"Margin Left", 5},
                              {"Column Space", 2.5},
                              {"Columns", 3},
                              {"Label Height", 37.0},
                              {"EMail Test Address", QString()},
                              {"EMail Footer", QString()},
                              {"CELLNUMBER", QString()},
                              {"Use Access Number", flag(false)},
                              {"Days of Backup", 30},
                          });
    // One field per tariff period, each set to 7.
    for (int p = 1; p <= kTariffPeriods; ++p)
        row.emplace_back(numbered("Bookings per Week ", p), 7);
    row.insert(row.end(), {
                              {"Main Loop Period", 100},
                              {"Max Address per Mail", 20},
                              {"Log Progress", flag(false)},
                              {"External Application", QString()},
                              {"Auto Share Costs", flag(false)},
                          });
    // DemoClub adjusts the finished row in place, after every default is set.
    if (c.demo)
        DemoClub::adjustSetup(row);
    w.insert(QStringLiteral("Setup"), row);
}

void seedShutdown(RowWriter &w)
{
    w.insert(QStringLiteral("Shutdown"), {{"Id", 1}, {"Remote Shutdown", flag(false)}});
}

void seedCourts(RowWriter &w, const SeedContext &c)
{
    // Writes kCourtRows court rows from Id 1. Each gets the kRatePerMinute rates, with every
    // booking, cancellation, penalty, minimum, visitor and internet charge at 0.
    for (int id = 1; id <= kCourtRows; ++id) {
        Row row = {{"Id", id}, {"COURTDESC", numbered("Court ", id)}};
        for (int p = 1; p <= kTariffPeriods; ++p)
            row.emplace_back(numbered("RATEPMIN", p), kRatePerMinute[p - 1]);
        for (const char *prefix : {"BOOKING", "CANCEL", "PENALTY", "MINCHARGE", "VISITOR"})
            for (int p = 1; p <= kTariffPeriods; ++p)
                row.emplace_back(numbered(prefix, p), 0.0);
        row.insert(row.end(), {
                                  // Court n's lights relay on output bit n of the station's board.
                                  {"Relay Output", id},
                                  {"Override Input", 0},
                                  {"Computer Name", QString()},
                                  {"Default Duration", 0},
                                  {"No Of Opponents", 1},
                              });
        for (const char *prefix : {"IBOOKING", "ICANCEL"})
            for (int p = 1; p <= kTariffPeriods; ++p)
                row.emplace_back(numbered(prefix, p), 0.0);
        if (c.demo)
            DemoClub::adjustCourt(row, id);
        w.insert(QStringLiteral("COURTS"), row);
    }
}

void seedPeriods(RowWriter &w)
{
    // One colour per period in kPeriodNames order, packed by colourValue.
    const std::array colours = {colourValue(198, 239, 206), colourValue(255, 204, 153), colourValue(189, 215, 238),
                                colourValue(255, 242, 153), colourValue(221, 204, 255)};
    static_assert(colours.size() == kTariffPeriods, "every tariff period of a new club has a colour");
    for (int id = 1; id <= kTariffPeriods; ++id)
        w.insert(QStringLiteral("PERIODS"),
                 {{"Id", id}, {"DESCRIPT", QString::fromLatin1(kPeriodNames[id - 1])}, {"Color", colours[id - 1]}});
}

void seedTimers(RowWriter &w)
{
    const QString midnight = QStringLiteral("00:00");
    // Each row uses the five-character "HH:MM" form that StringToTime reads. Time switches run
    // 00:00 to 00:00, access 06:00 to 22:00, night light 18:00 to 23:59, and the bell stays at
    // midnight.
    for (int id = 1; id <= kTimerRows; ++id) {  // 1 = Sunday
        Row row = {{"Id", id}};
        for (int n = 1; n <= 4; ++n) {
            row.emplace_back(QStringLiteral("TIME_%1_ON").arg(n), midnight);
            row.emplace_back(QStringLiteral("TIME_%1_OFF").arg(n), midnight);
        }
        row.insert(row.end(), {
                                  {"ACCESS_ON", QStringLiteral("06:00")},
                                  {"ACCESS_OFF", QStringLiteral("22:00")},
                                  {"BELL_ON", midnight},
                                  {"BELL_OFF", midnight},
                                  {"NIGHT_ON", QStringLiteral("18:00")},
                                  {"NIGHT_OFF", QStringLiteral("23:59")},
                              });
        w.insert(QStringLiteral("TIMERS"), row);
    }
}

void seedTables(RowWriter &w, const SeedContext &c)
{
    // Rows 0 to 6 name the report sources; rows 10 to 25 carry the change stamps and must follow
    // each other in ascending order.
    const std::vector<std::pair<int, const char *>> rows = {
        {0, "Members"},         {1, "Subs Account"},        {2, "Lights Account"},    {3, "Court Usage"},
        {4, "Member Activity"}, {5, "System Activity"},     {6, "Internet Activity"}, {10, "CardSetTable"},
        {11, "CategoryTable"},  {12, "CourtsTable"},        {13, "InputsTable"},      {14, "KeypadsTable"},
        {15, "OutputsTable"},   {16, "PeriodsTable"},       {17, "SetupTable"},       {18, "ClublistTable"},
        {19, "BookFileTable"},  {20, "SubsAccountTable"},   {21, "OperatorTable"},    {22, "EventTable"},
        {23, "UsageTable"},     {24, "LightsAccountTable"}, {25, "LogBookTable"},
    };
    // Every row is stamped with the creation time.
    for (const auto &[id, description] : rows)
        w.insert(QStringLiteral("Tables"),
                 {{"Id", id}, {"Description", QString::fromLatin1(description)}, {"Last Modified", c.now.days()}});
}

void seedPayTypes(RowWriter &w)
{
    // Kept in a map keyed by code, so rows are written in ascending code order with the computed
    // codes among the fixed ones. The loop below adds 21 to 33: code 21 reads "Reversal of Session
    // charge".
    std::map<int, QString> texts = {
        {1, "Session charge"},           {2, "Visitor charge"},           {3, "Opponent share of session"},
        {4, "Monitor penalty"},          {5, "Terminal payment"},         {6, "Minimum light charge"},
        {7, "Lights payment"},           {8, "Unused booking penalty"},   {9, "Booking fee"},
        {10, "Cancellation fee"},        {11, "Internet Booking Fee"},    {12, "Internet Cancellation Fee"},
        {13, "Internet Lights Payment"}, {40, "Monthly Account Balance"}, {41, "Weekly Account Balance"},
        {42, "Daily Account Balance"},   {43, "Manual Account Balance"},  {100, "Last year balance"},
        {113, "Interest/Discount"},      {115, "Year end balance"},       {118, "Credit last year balance"},
        {120, "Subscription payment"},   {121, "Internet Subs Payment"},
    };
    // A reversal is the reversed code + 20.
    for (int code = 1; code <= 13; ++code)
        texts[code + 20] = QStringLiteral("Reversal of ") + texts[code];
    // Only Interest, PayOut and the levy codes name a field; every other code gets an empty
    // FieldName.
    std::map<int, QString> fieldNames = {{113, "Interest"}, {118, "PayOut"}};
    // Levy n adds credit code 100 + n and debit code 106 + n. With six levies, that gives credits
    // 101 to 106 and debits 107 to 112, just below Interest/Discount at 113.
    for (int n = 1; n <= kLevies; ++n) {
        const QString levy = QString::fromLatin1(kLevyNames[n - 1]);
        texts[100 + n] = QStringLiteral("Credit payment - ") + levy;
        fieldNames[100 + n] = numbered("PayMisc", n);
        texts[106 + n] = QStringLiteral("Debit invoice - ") + levy;
        fieldNames[106 + n] = numbered("InvMisc", n);
    }
    for (const auto &[code, text] : texts) {
        const auto field = fieldNames.find(code);
        w.insert(QStringLiteral("PayType"), {{"Code", code},
                                             {"Description", text},
                                             {"FieldName", field == fieldNames.end() ? QString() : field->second}});
    }
}

void seedInternetTypes(RowWriter &w)
{
    const std::vector<std::pair<int, const char *>> rows = {
        {1, "Court booking"},
        {101, "Booking cancellation"},
        {201, "Lights account payment"},
        {301, "Subscription payment"},
        {501, "Booking rejected - Booking date&time not found"},
        {502, "Booking rejected - Invalid court number"},
        {503, "Booking rejected - Booking date&time expired"},
    };
    // Codes 1, 101, 201 and 301 name the accepted kinds, and 501 to 503 the rejection reasons.
    for (const auto &[code, text] : rows)
        w.insert(QStringLiteral("InternetType"), {{"Code", code}, {"Description", QString::fromLatin1(text)}});
}

void seedHardwareTypes(RowWriter &w)
{
    // Output ids: relays 1 to kCourtRows, Automatic Mode 20, Time Switch 1 to 4 at 21 to 24 (the
    // outputs TimerControl drives as AutomaticMode + n), doors A to C at 25 to 27, and Night Light
    // 29.
    const QString outputs = QStringLiteral("Output Types");
    for (int court = 1; court <= kCourtRows; ++court)
        w.insert(outputs, {{"Id", court}, {"Description", numbered("Relay Court ", court)}});
    w.insert(outputs, {{"Id", 20}, {"Description", QStringLiteral("Automatic Mode")}});
    for (int n = 1; n <= 4; ++n)
        w.insert(outputs, {{"Id", 20 + n}, {"Description", numbered("Time Switch ", n)}});
    for (int door = 0; door < 3; ++door)
        w.insert(outputs, {{"Id", 25 + door}, {"Description", QStringLiteral("Door ") + QChar(u'A' + door)}});
    w.insert(outputs, {{"Id", 29}, {"Description", QStringLiteral("Night Light")}});

    const QString inputs = QStringLiteral("Input Types");
    for (int court = 1; court <= kCourtRows; ++court)
        w.insert(inputs, {{"Id", court}, {"Description", numbered("Override Court ", court)}});
    w.insert(inputs, {{"Id", 20}, {"Description", QStringLiteral("Day/Night Sensor")}});

    const QString keypads = QStringLiteral("Keypad Types");
    w.insert(keypads, {{"Id", 1}, {"Description", QStringLiteral("Player Terminal")}});
    for (int door = 0; door < 3; ++door)
        w.insert(keypads, {{"Id", 2 + door}, {"Description", QStringLiteral("Door ") + QChar(u'A' + door)}});
}

void seedOperator(RowWriter &w, const SeedContext &c)
{
    // The first operator, at level 0 with the hashed password. No Id is given, so its key is left
    // to the database.
    w.insert(QStringLiteral("OPERATOR"), {{"PASSWORD", c.passwordHash},
                                          {"NAME", c.operatorName},
                                          {"LEVEL", 0},
                                          {"TIMEOUT", 90},
                                          {"WinLocked", flag(true)}});
}

void seedCourtsDatabase(RowWriter &w, const SeedContext &c)
{
    // Fills the courts database in a fixed order, demo rows last, all inside buildDatabase's one
    // transaction.
    seedSetup(w, c);
    seedShutdown(w);
    seedCourts(w, c);
    seedPeriods(w);
    seedTimers(w);
    seedTables(w, c);
    seedPayTypes(w);
    seedInternetTypes(w);
    seedHardwareTypes(w);
    seedOperator(w, c);
    if (c.demo)
        DemoClub::seedRows(w, c.now, c.operatorName);
}

// Removes a club's two schemas from its PostgreSQL database again (after a failed creation).
void dropPostgresClub(const DatabaseLocation &location)
{
    // A failure to connect or to drop is ignored, since this runs only while another error is
    // already being reported. CASCADE removes the schemas' tables with them.
    Connection connection(location, SchemaManager::Database::Courts);
    QString error;
    if (!connection.open(&error))
        return;
    QSqlQuery query(connection.database());
    query.exec(QStringLiteral("DROP SCHEMA IF EXISTS \"courts\", \"status\" CASCADE"));
}

// Makes the club's two schemas in the server's database, refusing a database that already holds
// a club; a failure removes what this run made.
ClubFolderCreator::Outcome createOnPostgres(const DatabaseLocation &location, const SeedContext &context,
                                            QString *error)
{
    using Outcome = ClubFolderCreator::Outcome;
    // The first word of the location's description names the database in the messages.
    const QString where = location.describe(SchemaManager::Database::Courts).section(u' ', 0, 0);
    {
        Connection connection(location, SchemaManager::Database::Courts);
        QString openError;
        if (!connection.open(&openError)) {
            *error = QStringLiteral("The database %1 cannot be reached: %2").arg(where, openError);
            return Outcome::Failed;
        }
        QSqlDatabase db = connection.database();
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname IN ('courts', 'status')"))
            || !query.next()) {
            *error = QStringLiteral("The database %1 cannot be read: %2").arg(where, query.lastError().text());
            return Outcome::Failed;
        }
        // Any count above 0 means at least one of the two schemas is already there, so nothing is
        // created.
        if (query.value(0).toInt() > 0) {
            *error = QStringLiteral("The database %1 already holds a club database; nothing was changed.").arg(where);
            return Outcome::FolderHoldsDatabase;
        }
        // The count's result is released before the same query object runs the creation.
        query.finish();
        // Both schemas in one transaction: another setup run at the same moment fails here.
        if (!query.exec(QStringLiteral("CREATE SCHEMA \"courts\"; CREATE SCHEMA \"status\""))) {
            *error = QStringLiteral("The club database %1 could not be made: %2").arg(where, query.lastError().text());
            return Outcome::Failed;
        }
    }
    QString stepError;
    // The courts schema is built and seeded, then the status schema is built empty. If either step
    // fails, both schemas are dropped, including one that was built without error.
    if (!buildDatabase(
            location, SchemaManager::Database::Courts, [&context](RowWriter &w) { seedCourtsDatabase(w, context); },
            &stepError)
        || !buildDatabase(location, SchemaManager::Database::Status, {}, &stepError)) {
        dropPostgresClub(location);
        *error = QStringLiteral("The club database %1 could not be made: %2").arg(where, stepError);
        return Outcome::Failed;
    }
    return Outcome::Created;
}

}  // namespace

ClubFolderCreator::ClubFolderCreator(const Clock &clock) : m_clock(clock) {}

ClubFolderCreator::Outcome ClubFolderCreator::checkFolder(const QString &givenFolder, QString *message)
{
    // Only inspects, touching nothing. The path is made absolute and cleaned, and a folder that
    // does not exist yet passes. Created here means nothing stands in the way; message, when
    // given, receives the reason for any refusal.
    const auto outcome = [message](Outcome result, const QString &text) {
        if (message)
            *message = text;
        return result;
    };
    if (givenFolder.trimmed().isEmpty())
        return outcome(Outcome::InvalidRequest, QStringLiteral("No club data folder was given."));
    const QString folder = QDir::cleanPath(QFileInfo(givenFolder).absoluteFilePath());
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir())
        return outcome(Outcome::Failed, QStringLiteral("%1 is not a folder.").arg(folder));

    // Refuse before anything is touched: a database, or a journal SQLite would roll into a new
    // file of the same name.
    const QDir dir(folder);
    if (folderInfo.exists()) {
        for (const QString &base : {kCourtsFileName, kStatusFileName}) {
            for (const QString &suffix : kSideFileSuffixes) {
                const QFileInfo file(dir.filePath(base + suffix));
                // isSymLink catches a link whose target is missing, which exists() reports as
                // absent.
                if (file.exists() || file.isSymLink())
                    return outcome(Outcome::FolderHoldsDatabase,
                                   QStringLiteral("The folder %1 already holds a club database "
                                                  "(%2); nothing was changed.")
                                       .arg(folder, base + suffix));
            }
        }
        const QFileInfo settings(dir.filePath(DatabaseLocation::kSettingsFileName));
        // A settings file alone is enough to refuse the folder.
        if (settings.exists() || settings.isSymLink())
            return outcome(Outcome::FolderHoldsDatabase,
                           QStringLiteral("The folder %1 already belongs to a club (%2); nothing was changed.")
                               .arg(folder, DatabaseLocation::kSettingsFileName));
    }
    return Outcome::Created;
}

ClubFolderCreator::Outcome ClubFolderCreator::create(const Request &request, QString *message) const
{
    // The request is validated before anything is touched, so an invalid one changes nothing on
    // disk. On success, message is cleared and Created returned; otherwise the failing outcome
    // comes back with its reason.
    const auto outcome = [message](Outcome result, const QString &text) {
        if (message)
            *message = text;
        return result;
    };

    const QString name = request.operatorName.trimmed();
    if (request.folder.trimmed().isEmpty())
        return outcome(Outcome::InvalidRequest, QStringLiteral("No club data folder was given."));
    if (name.isEmpty())
        return outcome(Outcome::InvalidRequest, QStringLiteral("The first operator needs a name."));
    // The limit applies to the trimmed name.
    if (name.size() > kMaxOperatorNameLength)
        return outcome(Outcome::InvalidRequest,
                       QStringLiteral("The operator name may have at most %1 characters.").arg(kMaxOperatorNameLength));
    if (request.operatorPassword.isEmpty())
        return outcome(Outcome::InvalidRequest, QStringLiteral("The first operator needs a password."));
    // A set postgres part chooses the server, and its Qt driver must be present; otherwise the
    // SQLite driver must be.
    const bool onPostgres = request.postgres.isSet();
    if (!onPostgres && !QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return outcome(Outcome::Failed, QStringLiteral("The SQLite driver of Qt is missing."));
    if (onPostgres && !QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return outcome(Outcome::Failed, QStringLiteral("The PostgreSQL driver of Qt is missing "
                                                       "(Debian package libqt6sql6-psql)."));

    const QString folder = QDir::cleanPath(QFileInfo(request.folder).absoluteFilePath());
    const QFileInfo folderInfo(folder);
    // checkFolder writes its own message, and its Created only means the folder may be used.
    if (const Outcome check = checkFolder(folder, message); check != Outcome::Created)
        return check;
    const QDir dir(folder);

    SeedContext context;
    context.now = m_clock.now();
    context.today = context.now.date();
    context.demo = request.demo;
    context.operatorName = name;
    context.passwordHash = PasswordHash::make(request.operatorPassword);

    // From here on, the destructor of created removes whatever this run made, unless keep() was
    // called on success.
    CreatedFiles created(folder);
    if (!folderInfo.exists()) {
        if (!QDir().mkpath(folder))
            return outcome(Outcome::Failed, QStringLiteral("The folder %1 could not be made.").arg(folder));
        // Only a folder this run made is removed again on failure.
        created.folderMade();
    }
    // The club's files hold PINs and the mail password: its folder is its user's only.
    PrivateFiles::restrict(folder);

    if (onPostgres) {
        // The settings file is written only after both schemas exist. If writing it fails, the
        // schemas are dropped again and the folder is removed if this run made it.
        const DatabaseLocation location = DatabaseLocation::postgres(folder, request.postgres);
        QString error;
        const Outcome made = createOnPostgres(location, context, &error);
        if (made != Outcome::Created)
            return outcome(made, error);
        if (!location.write(&error)) {
            dropPostgresClub(location);
            return outcome(Outcome::Failed, error);
        }
        created.keep();
        if (message)
            message->clear();
        return Outcome::Created;
    }

    const DatabaseLocation location = DatabaseLocation::forFolder(folder);
    const QString courtsPath = dir.filePath(kCourtsFileName);
    const QString statusPath = dir.filePath(kStatusFileName);
    // Both files are made here and only here, failing if another process made one meanwhile,
    // so this run never writes into a database it did not create.
    for (const QString &path : {courtsPath, statusPath}) {
        QFile file(path);
        // NewOnly fails on an existing file, and each new file is readable and writable by its
        // owner only.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // A file that exists now means another process made it first, which is reported as a
            // held folder rather than a plain failure.
            if (QFileInfo::exists(path))
                return outcome(Outcome::FolderHoldsDatabase,
                               QStringLiteral("The folder %1 already holds a club database "
                                              "(%2).")
                                   .arg(folder, QFileInfo(path).fileName()));
            return outcome(Outcome::Failed, QStringLiteral("%1 could not be made: %2").arg(path, file.errorString()));
        }
        // Each file is recorded as soon as it exists, so a failure on the status file still
        // removes the courts file.
        created.add(path);
    }

    QString error;
    if (!buildDatabase(
            location, SchemaManager::Database::Courts, [&context](RowWriter &w) { seedCourtsDatabase(w, context); },
            &error))
        return outcome(Outcome::Failed,
                       QStringLiteral("The club database %1 could not be made: %2").arg(courtsPath, error));
    // If the status database fails, the courts file already built is removed too, through created.
    if (!buildDatabase(location, SchemaManager::Database::Status, {}, &error))
        return outcome(Outcome::Failed,
                       QStringLiteral("The station database %1 could not be made: %2").arg(statusPath, error));

    created.keep();
    if (message)
        message->clear();
    return Outcome::Created;
}
