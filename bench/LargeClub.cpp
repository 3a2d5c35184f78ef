/*
 * Builds and maintains the benchmark's large club. make() fills a new folder's SQLite Courts.db
 * row by row through prepared statements. makeOnServer() has a PostgreSQL server generate the same
 * spread with SQL. Both end with bookingSlots(). prepare() brings such a folder to the current
 * schema and planner figures, setToday() lays today's sessions over it before a measure, and
 * copy() duplicates its two database files. Every direct access goes through Raw, a connection
 * under a unique name that its destructor closes and removes, so several can exist at once beside
 * the station's own.
 */
#include "LargeClub.h"

#include "BenchMaster.h"

#include "database/PlannerStatistics.h"
#include "database/SchemaManager.h"
#include "database/SData.h"

#include "database/ClubFolderCreator.h"
#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>

namespace {

// The history spans 1,095 days; every generated table spreads its dates evenly over it, ending at
// today.
constexpr int kDays = 3 * 365;
constexpr int kCourts = 10;
// Slot rows reach this many days past today.
constexpr int kSlotDaysAhead = 14;

// Name parts that make() cycles through by member index.
const char *const kFirst[] = {"Anna", "Ben", "Carla", "David", "Eva", "Frank", "Grace", "Henry", "Iris", "Jack"};
const char *const kSurname[] = {"Adams", "Brown", "Clark", "Davis", "Evans", "Fisher", "Green", "Harris",
                                "Irwin", "Jones", "King",  "Lewis", "Moore", "Nash",   "Owen",  "Price"};

// A connection of its own to Courts.db or Status.db of a club folder: the file, or the club's
// schema on the PostgreSQL server its settings file names.
class Raw {
public:
    // The UUID name keeps this connection apart from every other connection Qt holds, including a
    // station's.
    explicit Raw(const QString &file) : m_name(QUuid::createUuid().toString())
    {
        const QFileInfo info(file);
        try {
            // The folder's settings decide the engine. A DatabaseError while reading them is
            // printed, and the file is then opened as SQLite.
            const DatabaseLocation location = DatabaseLocation::forFolder(info.absolutePath());
            if (location.isPostgres()) {
                QSqlDatabase db = QSqlDatabase::addDatabase(location.driverName(), m_name);
                // On PostgreSQL the file name only picks the schema: Courts for Courts.db, Status
                // for any other name.
                location.openConnection(db, info.fileName() == DatabaseLocation::kCourtsFileName
                                                ? DatabaseLocation::Which::Courts
                                                : DatabaseLocation::Which::Status);
                return;
            }
        } catch (const DatabaseError &e) {
            std::fprintf(stderr, "bench: %s: %s\n", qPrintable(file), qPrintable(e.message()));
        }
        // Reached for a SQLite folder and after a settings error. A failed open shows up later as
        // failing statements.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.open();
    }
    // Lets callers tell which engine the folder resolved to.
    bool postgres() const { return db().driverName() == QLatin1String("QPSQL"); }
    ~Raw()
    {
        // Removal by name means no QSqlDatabase copy taken from db() may outlive the Raw.
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }
    // With values, the SQL is prepared and the values are bound by position in their order;
    // without, it runs as given. A failure is only printed to stderr, and the caller carries on.
    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        if (!values.isEmpty())
            q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (values.isEmpty() ? !q.exec(sql) : !q.exec())
            std::fprintf(stderr, "bench: %s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    }

private:
    QString m_name;
};

// Midnight of today as a day number. The clock's days carry the time of day as a fraction, which
// floor drops, so noon of day D gives D.
double today()
{
    return std::floor(SystemClock().now().days());
}

// The booking slots of the days the club keeps and of the two weeks ahead: 30 half-hour slots a
// day from 07:00 on every court, one in three booked by a member (without automatic lights). The
// rows are made by the database (the same statement on either engine).
void bookingSlots(Raw &raw, int members, int keptDays)
{
    // No kept days makes no rows and leaves the Setup value as it was.
    if (keptDays <= 0)
        return;
    constexpr int kSlotsADay = 30;
    // Row n of the generated series becomes one slot row. Its day is the first day plus n / 30,
    // whole-number division since both operands are integers, so rows 0 to 29 fall on the first
    // day and 30 to 59 on the next.
    QStringList columns{QStringLiteral("\"Date\"")}, values{QStringLiteral("? + n / %1").arg(kSlotsADay)};
    for (int court = 1; court <= kCourts; ++court) {
        // Court c's slot n is booked when 7n + c is divisible by 3. For n = 0 that is courts 3, 6
        // and 9; over the slots, each court books one in three.
        const QString booked = QStringLiteral("(n * 7 + %1) % 3 = 0").arg(court);
        columns << QStringLiteral("\"StartTime%1\"").arg(court) << QStringLiteral("\"BookCode%1\"").arg(court)
                << QStringLiteral("\"PlayerNo_%1\"").arg(court) << QStringLiteral("\"PlayName_%1\"").arg(court)
                << QStringLiteral("\"AutoCode%1\"").arg(court);
        // Starts run from 07:00 in half-hour steps: n % 30 = 0 starts at 07:00 and 29 at 21:30. A
        // booked slot's member is 1000 + (10n + c) mod members, so n = 0 on court 3 gives 1003. An
        // unbooked slot gets player 0 and a NULL name, since the CASE has no ELSE.
        values << QStringLiteral("? + n / %1 + 7.0 / 24 + (n % %1) / 48.0").arg(kSlotsADay) << QStringLiteral("1")
               << QStringLiteral("CASE WHEN %1 THEN 1000 + (n * 10 + %2) % %3 ELSE 0 END")
                      .arg(booked)
                      .arg(court)
                      .arg(std::max(1, members))
               << QStringLiteral("CASE WHEN %1 THEN 'A Member' END").arg(booked) << QStringLiteral("0");
    }
    // The first slot day lies keptDays before today, so the rows run up to today plus 13.
    const int first = int(today()) - keptDays;
    QVariantList binds;
    // Eleven bindings, all the same first day: one for the Date column and one inside each court's
    // StartTime expression, in the order the placeholders appear.
    for (int i = 0; i < kCourts + 1; ++i)
        binds << first;
    // The recursive CTE yields n = 0 to (keptDays + 14) × 30 − 1. With the default 318 kept days
    // that is 9,960 rows in one INSERT … SELECT.
    raw.exec(QStringLiteral("WITH RECURSIVE numbers(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM numbers WHERE n < %1) "
                            "INSERT INTO \"BOOKFILE\" (%2) SELECT %3 FROM numbers")
                 .arg((keptDays + kSlotDaysAhead) * kSlotsADay - 1)
                 .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
             binds);
    // Records in Setup the number of past days of slots the club keeps, matching the rows just
    // made.
    raw.exec(QStringLiteral("UPDATE \"Setup\" SET \"Available Days of Data\" = ?"), {keptDays});
}

// Inserts `count` rows through one prepared statement, in one transaction.
template <typename Fill>
void bulk(Raw &raw, const QString &sql, int count, Fill fill)
{
    QSqlDatabase db = raw.db();
    // All rows share one transaction; without it each insert would be committed on its own.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(sql);
    for (int i = 0; i < count; ++i) {
        // fill binds the row's values in placeholder order; the one prepared statement serves
        // every row.
        fill(q, i);
        if (!q.exec()) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(q.lastError().text()));
            // The first failing row ends the loop; the rows before it are still committed below.
            break;
        }
    }
    db.commit();
}

}  // namespace

namespace LargeClub {

// Creates the club through the program's own folder creator, then fills Courts.db directly. The
// generator has a fixed seed, so two runs of one size give the same rows apart from their dates,
// which follow today.
bool make(const QString &folder, const ClubSize &size, QString *message)
{
    SystemClock clock;
    ClubFolderCreator creator(clock);
    ClubFolderCreator::Request request;
    request.folder = folder;
    request.operatorName = QStringLiteral("ADMIN");
    request.operatorPassword = QStringLiteral("bench-secret");
    // Anything but a newly created folder, an existing club included, ends here with the creator's
    // message.
    if (creator.create(request, message) != ClubFolderCreator::Outcome::Created)
        return false;
    Raw raw(folder + QStringLiteral("/Courts.db"));
    // Sets the club to kCourts courts, the range every generated row draws its court from.
    raw.exec(QStringLiteral("UPDATE \"Setup\" SET \"NOOFCOURT\" = ?"), {kCourts});
    QRandomGenerator random(19);
    const double day0 = today();

    // Members are numbered from 1000. Member 23, for example, becomes David Clark23 with number
    // 1023.
    bulk(raw, QStringLiteral("INSERT INTO CLUBLIST (\"Mem_No\", \"First\", \"Surname\") VALUES (?, ?, ?)"),
         size.members, [&](QSqlQuery &q, int i) {
             q.addBindValue(1000 + i);
             q.addBindValue(QString::fromLatin1(kFirst[i % 10]));
             q.addBindValue(QString::fromLatin1(kSurname[(i / 10) % 16]) + QString::number(i));
         });
    // The sessions of three years up to yesterday, on every court through the opening hours
    // (07:00 to 23:00); one in twenty cancelled.
    bulk(raw,
         QStringLiteral("INSERT INTO CourtUsage (\"Date\", \"End Date\", \"Mem_No\", \"Court\", \"Charge\", "
                        "\"Minutes\", \"Active\", \"Name\", \"Auto\", \"Visitor\", \"Split\", \"Period\", "
                        "\"Visitor2\", \"Visitor3\") VALUES (?, ?, ?, ?, ?, 40, ?, 'A Member', 0, 0, 0, ?, 0, 0)"),
         size.usage, [&](QSqlQuery &q, int i) {
             // Row i lies i × 1095 / usage days after the start of the history, so the rows spread
             // evenly and the last falls before today. max(1, …) keeps a zero count from dividing
             // by zero.
             const double day = day0 - kDays + double(i) * kDays / std::max(1, size.usage);
             // A start on whole minutes from 07:00 up to 22:59 (960 minutes), each session lasting
             // 40 minutes.
             const double start = std::floor(day) + 7.0 / 24 + random.bounded(16 * 60) / 1440.0;
             // One row in twenty, drawn at random, is cancelled: no charge and Active 9 in place
             // of 2.
             const bool cancelled = random.bounded(20) == 0;
             q.addBindValue(start);
             q.addBindValue(start + 40.0 / 1440);
             // Members are drawn from 1000 to 999 + members; max(1, …) keeps bounded() above zero
             // when there are no members.
             q.addBindValue(1000 + random.bounded(std::max(1, size.members)));
             q.addBindValue(1 + random.bounded(kCourts));
             q.addBindValue(cancelled ? 0.0 : 4.0);
             q.addBindValue(cancelled ? 9 : 2);
             q.addBindValue(1 + random.bounded(3));
         });
    // Logbook, ledger and event rows take the same even spread over the history as the sessions,
    // each by its own count.
    bulk(raw, QStringLiteral("INSERT INTO Logbook (\"Date\", \"Description\") VALUES (?, ?)"), size.logbook,
         [&](QSqlQuery &q, int i) {
             q.addBindValue(day0 - kDays + double(i) * kDays / std::max(1, size.logbook));
             q.addBindValue(QStringLiteral("[1][BENCH] Session - line %1").arg(i));
         });
    bulk(raw,
         QStringLiteral("INSERT INTO LightsAccount (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", "
                        "\"Type\", \"User\", \"Court\", \"Period\", \"Reversed\") "
                        "VALUES (?, ?, 'A Member', -4, 0, 1, 'System', ?, 1, 0)"),
         size.ledger, [&](QSqlQuery &q, int i) {
             q.addBindValue(day0 - kDays + double(i) * kDays / std::max(1, size.ledger));
             q.addBindValue(1000 + random.bounded(std::max(1, size.members)));
             q.addBindValue(1 + random.bounded(kCourts));
         });
    bulk(raw,
         QStringLiteral("INSERT INTO Events (\"Date\", \"Mem_No\", \"Name\", \"Description\") "
                        "VALUES (?, ?, 'AM', ?)"),
         size.events, [&](QSqlQuery &q, int i) {
             q.addBindValue(day0 - kDays + double(i) * kDays / std::max(1, size.events));
             q.addBindValue(1000 + random.bounded(std::max(1, size.members)));
             q.addBindValue(QStringLiteral("[BENCH] Logon - using reader"));
         });
    // Booking slots come last and draw nothing from the random generator.
    bookingSlots(raw, size.members, size.slotDays);
    return true;
}

// The database is dropped and made again through the server's maintenance database before the club
// is created in it. FORCE ends any sessions still open on it.
bool makeOnServer(const QString &folder, const PostgresServer &server, const ClubSize &size, QString *message)
{
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            admin.setHostName(server.host);
            admin.setPort(server.port);
            admin.setUserName(server.user);
            admin.setDatabaseName(QStringLiteral("postgres"));
            QSqlQuery q(admin);
            // message is this block's only failure signal, so it is expected empty on entry. The
            // text comes from the query when the connection opened, and from the connection
            // otherwise.
            if (!admin.open() || !q.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(server.name))
                || !q.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(server.name)))
                *message = admin.isOpen() ? q.lastError().text() : admin.lastError().text();
            // The query and the handle are released before the scope ends, so removeDatabase below
            // finds the connection no longer in use.
            q.finish();
            admin.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (!message->isEmpty())
            return false;
    }
    SystemClock clock;
    ClubFolderCreator creator(clock);
    // The new folder holds the settings file that points at server; operator and password are the
    // ones make() uses.
    ClubFolderCreator::Request request{folder, QStringLiteral("ADMIN"), QStringLiteral("bench-secret"), false, server};
    if (creator.create(request, message) != ClubFolderCreator::Outcome::Created)
        return false;
    // The rows are made by the server: the same spread as make() gives, from random numbers of
    // the server's own.
    Raw raw(folder + QStringLiteral("/Courts.db"));
    const double day0 = today();
    raw.exec(QStringLiteral("UPDATE \"Setup\" SET \"NOOFCOURT\" = ?"), {kCourts});
    // Fixes the seed of random() for this session, so the server's rows repeat from run to run.
    raw.exec(QStringLiteral("SELECT setseed(0.19)"));
    // One statement makes all members, numbered as in make() but named Anna with surnames Adams0,
    // Adams1, and so on.
    raw.exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"First\", \"Surname\") SELECT 1000 + i, 'Anna', "
                            "'Adams' || i FROM generate_series(0, ? - 1) AS i"),
             {size.members});
    // The shared row source: for i from 0 to count − 1, day d = today − 1095 + i × 1095 / count,
    // the spread make() uses. It has two placeholders, GREATEST(?, 1) and the series end, so each
    // statement binds its count twice. day0 is written with no decimals, since it is already
    // whole.
    const QString days =
        QStringLiteral(
            "(SELECT i, %1::float8 - %2 + i * %2.0 / GREATEST(?, 1) AS d FROM generate_series(0, ? - 1) AS i) AS s")
            .arg(day0, 0, 'f', 0)
            .arg(kDays);
    // The members bind comes first because its placeholder precedes the row source in the text.
    // Start and cancellation come from one inner row, so a cancelled session gets both charge 0
    // and Active 9.
    raw.exec(QStringLiteral(
                 "INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Mem_No\", \"Court\", \"Charge\", "
                 "\"Minutes\", \"Active\", \"Name\", \"Auto\", \"Visitor\", \"Split\", \"Period\", "
                 "\"Visitor2\", \"Visitor3\") SELECT t, t + 40.0 / 1440, 1000 + floor(random() * ?), "
                 "1 + floor(random() * %1), CASE WHEN c THEN 0 ELSE 4 END, 40, CASE WHEN c THEN 9 ELSE 2 END, "
                 "'A Member', 0, 0, 0, 1 + floor(random() * 3), 0, 0 FROM (SELECT floor(d) + 7.0 / 24 + "
                 "floor(random() * 960) / 1440 AS t, random() < 0.05 AS c FROM ")
                     .arg(kCourts)
                 + days + QStringLiteral(") AS u"),
             {std::max(1, size.members), size.usage, size.usage});
    raw.exec(QStringLiteral(
                 "INSERT INTO \"Logbook\" (\"Date\", \"Description\") SELECT d, '[1][BENCH] Session - line ' || i "
                 "FROM ")
                 + days,
             {size.logbook, size.logbook});
    raw.exec(QStringLiteral(
                 "INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", "
                 "\"Type\", \"User\", \"Court\", \"Period\", \"Reversed\") SELECT d, 1000 + floor(random() * ?), "
                 "'A Member', -4, 0, 1, 'System', 1 + floor(random() * %1), 1, 0 FROM ")
                     .arg(kCourts)
                 + days,
             {std::max(1, size.members), size.ledger, size.ledger});
    raw.exec(QStringLiteral("INSERT INTO \"Events\" (\"Date\", \"Mem_No\", \"Name\", \"Description\") SELECT d, "
                            "1000 + floor(random() * ?), 'AM', '[BENCH] Logon - using reader' FROM ")
                 + days,
             {std::max(1, size.members), size.events, size.events});
    bookingSlots(raw, size.members, size.slotDays);
    // Refreshes the server's planner figures after the bulk inserts.
    raw.exec(QStringLiteral("ANALYZE"));
    return true;
}

// Each step stops at its first failure with false.
bool prepare(const QString &folder)
{
    // A club an earlier run made gets the schema steps added since.
    for (const auto &[file, which] : {std::pair{QStringLiteral("/Courts.db"), SchemaManager::Database::Courts},
                                      std::pair{QStringLiteral("/Status.db"), SchemaManager::Database::Status}}) {
        // Raw resolves the folder's engine, so the upgrade runs on SQLite files and on the server
        // alike.
        Raw raw(folder + file);
        QSqlDatabase db = raw.db();
        QString error;
        if (!SchemaManager::upgrade(db, which, &error)) {
            std::fprintf(stderr, "bench: %s: %s\n", qPrintable(folder + file), qPrintable(error));
            return false;
        }
    }
    SystemClock clock;
    // Opening the club as a station runs everything the program does when it opens a folder.
    Master master(folder, clock);
    if (!master.ok)
        return false;
    const QSqlDatabase db = master.app.data().ADOConnection();
    QSqlQuery q(db);
    // SQLite keeps the planner figures in sqlite_stat1; when that table exists, nothing more is
    // done. Any failure of this query, such as on an engine without sqlite_master, leads on to
    // making the figures.
    if (q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")) && q.next())
        return true;
    // Releases the query before PlannerStatistics::Update uses the same connection.
    q.finish();
    try {
        PlannerStatistics::Update(db);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return false;
    }
    return true;
}

void setToday(const QString &folder, int running)
{
    Raw raw(folder + QStringLiteral("/Courts.db"));
    const double now = SystemClock().now().days();
    // Removes every session dated from today's midnight on.
    raw.exec(QStringLiteral("DELETE FROM \"CourtUsage\" WHERE \"Date\" >= ?"), {std::floor(now)});
    // Sets any earlier session still at Active 0, 1, 3 or 4 to 2, so only the rows inserted below
    // carry 0 or 1.
    raw.exec(QStringLiteral("UPDATE \"CourtUsage\" SET \"Active\" = 2 WHERE \"Active\" IN (0, 1, 3, 4)"));
    // With running = 3, courts 1 to 3 get a 60-minute session for member 1000, from ten minutes
    // ago to fifty minutes ahead. All ten courts get a 40-minute session for member 1001 starting
    // in two hours: 13 rows.
    for (int court = 1; court <= kCourts; ++court) {
        if (court <= running)
            raw.exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Mem_No\", \"Court\", "
                                    "\"Minutes\", \"Active\", \"Name\", \"Period\", \"Visitor\", \"Visitor2\", "
                                    "\"Visitor3\", \"Split\", \"Auto\") VALUES (?, ?, 1000, ?, 60, 1, 'A Member', 1, "
                                    "0, 0, 0, 0, 0)"),
                     {now - 10.0 / 1440, now + 50.0 / 1440, court});
        raw.exec(QStringLiteral(
                     "INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Mem_No\", \"Court\", \"Minutes\", "
                     "\"Active\", \"Name\", \"Period\", \"Visitor\", \"Visitor2\", \"Visitor3\", \"Split\", "
                     "\"Auto\") VALUES (?, ?, 1001, ?, 40, 0, 'A Member', 1, 0, 0, 0, 0, 0)"),
                 {now + 2.0 / 24, now + 2.0 / 24 + 40.0 / 1440, court});
    }
}

// QFile::copy never overwrites, so each target is removed first. The first failed copy returns
// false, possibly after Courts.db was already copied.
bool copy(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : {QStringLiteral("Courts.db"), QStringLiteral("Status.db")}) {
        QFile::remove(to + u'/' + name);
        if (!QFile::copy(from + u'/' + name, to + u'/' + name))
            return false;
    }
    return true;
}

}  // namespace LargeClub
