/*
 * Tests ClubFolderCreator, which makes a club folder with a courts database and a status database
 * at the newest schema and seeds them, and the tessoran-setup program built on it. A fixture makes
 * each club in a fresh temporary folder with a fixed operator and a ManualClock at kNow, so dated
 * values can be compared exactly. Reader opens each file read-only to inspect it, and snapshot
 * copies every file's bytes so that refused requests can be shown to change nothing. The program
 * tests run the built binary with arguments and stdin and check its exit codes, output and files.
 */
#include "database/ClubFolderCreator.h"
#include "database/PasswordHash.h"
#include "database/SchemaCatalogue.h"
#include "database/SchemaManager.h"
#include "platform/Clock.h"
#include "support/FileModes.h"
#include "support/HangBound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

// 2025-12-14 06:30 as the club counts days.
const DateTime kNow(46005.0 + 6.5 / 24.0);

// A read-only connection to one database file, removed when it goes out of scope.
class Reader {
public:
    // A unique name per reader lets several readers exist at once, such as the status and courts
    // readers in one test; read-only means the inspection itself cannot change the files.
    explicit Reader(const QString &path)
        : m_name(QStringLiteral("reader-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        EXPECT_TRUE(db.open()) << path.toStdString();
    }
    // The inner scope drops the last QSqlDatabase handle before removeDatabase, which Qt needs in
    // order to remove the connection while it is not in use.
    ~Reader()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Every row of the statement, each as a map of column name to value.
    std::vector<std::map<QString, QVariant>> rows(const QString &sql) const
    {
        std::vector<std::map<QString, QVariant>> out;
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) {
            std::map<QString, QVariant> row;
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                row[rec.fieldName(i)] = q.value(i);
            out.push_back(row);
        }
        return out;
    }
    // Gives a null QVariant when the statement returns no row.
    QVariant value(const QString &sql) const
    {
        const auto all = rows(sql);
        return all.empty() ? QVariant() : all.front().begin()->second;
    }
    std::vector<int> ints(const QString &sql) const
    {
        std::vector<int> out;
        for (const auto &row : rows(sql))
            out.push_back(row.begin()->second.toInt());
        return out;
    }

private:
    QString m_name;
};

// Both ends are included: range(1, 5) is {1, 2, 3, 4, 5}; from greater than to gives an empty
// vector.
std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Name and bytes of every file in a folder.
std::map<QString, QByteArray> snapshot(const QString &folder)
{
    std::map<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        out[name] = f.readAll();
    }
    return out;
}

class ClubFolderCreatorTest : public ::testing::Test {
protected:
    // Every path lies inside the test's own temporary directory, so tests cannot see each other's
    // clubs.
    QString folder(const QString &name = QStringLiteral("club")) const { return tmp.filePath(name); }
    QString courts(const QString &name = QStringLiteral("club")) const
    {
        return QDir(folder(name)).filePath(ClubFolderCreator::kCourtsFileName);
    }
    QString status(const QString &name = QStringLiteral("club")) const
    {
        return QDir(folder(name)).filePath(ClubFolderCreator::kStatusFileName);
    }

    // The name carries spaces on purpose: the operator test expects it stored trimmed as "Chief".
    ClubFolderCreator::Outcome make(bool demo, const QString &name = QStringLiteral("club"), QString *message = nullptr)
    {
        ClubFolderCreator::Request request;
        request.folder = folder(name);
        request.operatorName = QStringLiteral(" Chief ");
        request.operatorPassword = QStringLiteral("Court-Keeper 7");
        request.demo = demo;
        QString text;
        // A new creator is made for each call; only the clock is shared.
        const auto outcome = ClubFolderCreator(clock).create(request, &text);
        if (message)
            *message = text;
        return outcome;
    }

    QTemporaryDir tmp;
    ManualClock clock{kNow};
};

TEST_F(ClubFolderCreatorTest, MakesBothDatabasesAtTheNewestSchemaWithWorkingSetup)
{
    ASSERT_EQ(make(false), ClubFolderCreator::Outcome::Created);
    {
        Reader status(this->status());
        EXPECT_EQ(SchemaManager::currentVersion(status.db()),
                  SchemaManager::latestVersion(SchemaManager::Database::Status));
        EXPECT_EQ(status.value("SELECT COUNT(*) FROM Status").toInt(), 0);
    }
    Reader db(courts());
    EXPECT_EQ(SchemaManager::currentVersion(db.db()), SchemaManager::latestVersion(SchemaManager::Database::Courts));
    // The club folder and both database files must all fail openToOthers.
    for (const QString &path : {folder(QStringLiteral("club")), courts(), this->status()})
        EXPECT_FALSE(openToOthers(path)) << path.toStdString();

    const auto setup = db.rows("SELECT * FROM Setup");
    ASSERT_EQ(setup.size(), 1u);
    const auto &s = setup.front();
    EXPECT_EQ(s.at("Main Loop Period").toInt(), 100);
    EXPECT_EQ(s.at("NOOFCOURT").toInt(), 4);
    EXPECT_EQ(s.at("GAMETIME").toInt(), 40);
    EXPECT_EQ(s.at("CODELENGTH").toInt(), 4);
    EXPECT_GE(s.at("MAXPERIOD").toInt(), s.at("GAMETIME").toInt());
    EXPECT_GT(s.at("DEADTIME").toInt(), 0);
    EXPECT_GT(s.at("AHEADMIN").toInt(), 0);
    EXPECT_GT(s.at("OFFICEBOOK").toInt(), 0);
    for (int d = 1; d <= 7; ++d)
        EXPECT_GT(s.at(QStringLiteral("DAYSBOOK%1").arg(d)).toInt(), 0) << d;
    // Dated fields come from the clock: Saved Date Time is kNow itself and End of Day Date is
    // kNow's date without the 06:30.
    EXPECT_DOUBLE_EQ(s.at("Saved Date Time").toDouble(), kNow.days());
    EXPECT_DOUBLE_EQ(s.at("End of Day Date").toDouble(), kNow.date().days());
    EXPECT_EQ(s.at("PLAYERPORT").toInt() + 32000, kNow.dayNumber());
    EXPECT_EQ(s.at("Log Progress").toInt(), 0);
    EXPECT_EQ(s.at("KEYPAD").toInt(), 1);
    EXPECT_EQ(s.at("MANUAL").toInt(), 0);
    EXPECT_FALSE(s.at("CUSTOMER").toString().isEmpty());
    EXPECT_GT(s.at("Days of Backup").toInt(), 0);
    EXPECT_GT(s.at("Available Days of Data").toInt(), 0);
    DateTime backPath;
    // BACKPATH must be a time text that parseHHMM accepts.
    EXPECT_TRUE(DateTime::parseHHMM(s.at("BACKPATH").toString(), &backPath));

    const auto shutdown = db.rows("SELECT * FROM Shutdown");
    ASSERT_EQ(shutdown.size(), 1u);
    EXPECT_EQ(shutdown.front().at("Remote Shutdown").toInt(), 0);

    // Ten courts, Ids 1 to 10 in insertion order, each described as "Court" plus its Id.
    EXPECT_EQ(db.ints("SELECT Id FROM COURTS ORDER BY rowid"), range(1, 10));
    for (const auto &court : db.rows("SELECT * FROM COURTS")) {
        EXPECT_EQ(court.at("COURTDESC").toString(), QStringLiteral("Court %1").arg(court.at("Id").toInt()));
        EXPECT_GT(court.at("RATEPMIN1").toDouble(), 0.0);
        EXPECT_GE(court.at("No Of Opponents").toInt(), 1);
    }
    EXPECT_EQ(db.ints("SELECT Id FROM PERIODS ORDER BY rowid"), range(1, 5));
    std::set<QString> periodNames;
    for (const auto &period : db.rows("SELECT * FROM PERIODS"))
        periodNames.insert(period.at("DESCRIPT").toString());
    // Five names in the set means no two periods share one; QString() also equals an empty string,
    // so a count of 0 means none is empty either.
    EXPECT_EQ(periodNames.size(), 5u);
    EXPECT_EQ(periodNames.count(QString()), 0u);

    // Sunday first; every time text is one the time-switch loader reads.
    EXPECT_EQ(db.ints("SELECT Id FROM TIMERS ORDER BY rowid"), range(1, 7));
    for (const auto &timer : db.rows("SELECT * FROM TIMERS"))
        for (const auto &[column, value] : timer)
            if (column != QLatin1String("Id")) {
                DateTime t;
                EXPECT_TRUE(DateTime::parseHHMM(value.toString(), &t))
                    << column.toStdString() << " " << value.toString().toStdString();
            }

    // Only the operator; no members, categories or booking times without the demo.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM OPERATOR").toInt(), 1);
    // Without the demo only the one operator row is seeded; these tables stay empty.
    for (const char *table : {"CLUBLIST", "Categories", "BOOKTIME", "BOOKFILE", "LightsAccount"})
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt(), 0) << table;
}

TEST_F(ClubFolderCreatorTest, TablesRowsAreContiguousAndNamed)
{
    ASSERT_EQ(make(false), ClubFolderCreator::Outcome::Created);
    Reader db(courts());
    // The change-stamp rows must follow each other in the table's own order.
    EXPECT_EQ(db.ints("SELECT Id FROM Tables ORDER BY rowid"), concat({range(0, 6), range(10, 25)}));
    const std::map<int, QString> given = {
        {4, "Member Activity"}, {5, "System Activity"}, {6, "Internet Activity"}, {10, "CardSetTable"},
        {11, "CategoryTable"},  {12, "CourtsTable"},    {13, "InputsTable"},      {14, "KeypadsTable"},
        {15, "OutputsTable"},   {16, "PeriodsTable"},   {17, "SetupTable"},
    };
    for (const auto &row : db.rows("SELECT * FROM Tables")) {
        const int id = row.at("Id").toInt();
        EXPECT_FALSE(row.at("Description").toString().isEmpty()) << id;
        EXPECT_DOUBLE_EQ(row.at("Last Modified").toDouble(), kNow.days()) << id;
        // Only these Ids have a fixed description checked; every other row just needs a non-empty
        // one.
        if (given.count(id)) {
            EXPECT_EQ(row.at("Description").toString(), given.at(id)) << id;
        }
    }
}

TEST_F(ClubFolderCreatorTest, EveryPayTypeCodeHasItsTextAndLevyField)
{
    ASSERT_EQ(make(false), ClubFolderCreator::Outcome::Created);
    Reader db(courts());
    // 13 + 13 + 4 + 14 + 4 = 48 codes in ascending order, and no others.
    const std::vector<int> codes =
        concat({range(1, 13), range(21, 33), range(40, 43), range(100, 113), {115, 118, 120, 121}});
    EXPECT_EQ(db.ints("SELECT Code FROM PayType ORDER BY Code"), codes);

    std::map<int, std::pair<QString, QString>> rows;
    for (const auto &row : db.rows("SELECT * FROM PayType"))
        rows[row.at("Code").toInt()] = {row.at("Description").toString(), row.at("FieldName").toString()};
    for (const auto &[code, row] : rows)
        EXPECT_FALSE(row.first.isEmpty()) << code;

    const std::map<int, QString> fixedTexts = {
        {11, "Internet Booking Fee"},
        {12, "Internet Cancellation Fee"},
        {13, "Internet Lights Payment"},
        {31, "Reversal of Internet Booking Fee"},
        {32, "Reversal of Internet Cancellation Fee"},
        {33, "Reversal of Internet Lights Payment"},
        {40, "Monthly Account Balance"},
        {41, "Weekly Account Balance"},
        {42, "Daily Account Balance"},
        {43, "Manual Account Balance"},
        {121, "Internet Subs Payment"},
    };
    for (const auto &[code, text] : fixedTexts)
        EXPECT_EQ(rows[code].first, text) << code;

    // The levy codes carry their member field and the levy's name as the levy loader writes it.
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(rows[100 + n].second, QStringLiteral("PayMisc%1").arg(n));
        EXPECT_EQ(rows[106 + n].second, QStringLiteral("InvMisc%1").arg(n));
        EXPECT_EQ(rows[100 + n].first, QStringLiteral("Credit payment - Levy %1").arg(n));
        EXPECT_EQ(rows[106 + n].first, QStringLiteral("Debit invoice - Levy %1").arg(n));
    }
    // Every audited money field of a member has its pay type; nothing else names a field.
    std::set<QString> fields;
    for (const auto &[code, row] : rows)
        if (!row.second.isEmpty()) {
            // Field names are compared in upper case, so two codes naming the same field in
            // different case also fail.
            EXPECT_TRUE(fields.insert(row.second.toUpper()).second) << code;
        }
    // Twelve levy fields plus INTEREST and PAYOUT make the 14.
    EXPECT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields.count("INTEREST"), 1u);
    EXPECT_EQ(fields.count("PAYOUT"), 1u);

    std::map<int, QString> internet;
    for (const auto &row : db.rows("SELECT * FROM InternetType"))
        internet[row.at("Code").toInt()] = row.at("Description").toString();
    // Four codes with any text plus the three fixed rejection texts make 7.
    EXPECT_EQ(internet.size(), 7u);
    for (int code : {1, 101, 201, 301})
        EXPECT_FALSE(internet[code].isEmpty()) << code;
    EXPECT_EQ(internet[501], "Booking rejected - Booking date&time not found");
    EXPECT_EQ(internet[502], "Booking rejected - Invalid court number");
    EXPECT_EQ(internet[503], "Booking rejected - Booking date&time expired");
}

TEST_F(ClubFolderCreatorTest, HardwareTypeTablesCoverEveryCode)
{
    ASSERT_EQ(make(false), ClubFolderCreator::Outcome::Created);
    Reader db(courts());
    const struct {
        const char *table;
        std::vector<int> ids;
    } cases[] = {
        {"Output Types", concat({range(1, 10), range(20, 27), {29}})},
        {"Input Types", concat({range(1, 10), {20}})},
        {"Keypad Types", range(1, 4)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(db.ints(QStringLiteral("SELECT Id FROM \"%1\" ORDER BY Id").arg(c.table)), c.ids) << c.table;
        // COALESCE makes a null description count as empty, so this catches both.
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE "
                                          "COALESCE(Description, '') = ''")
                               .arg(c.table))
                      .toInt(),
                  0)
            << c.table;
    }
}

TEST_F(ClubFolderCreatorTest, OperatorPasswordIsStoredAsASaltedHash)
{
    ASSERT_EQ(make(false), ClubFolderCreator::Outcome::Created);
    Reader db(courts());
    const auto ops = db.rows("SELECT * FROM OPERATOR");
    ASSERT_EQ(ops.size(), 1u);
    const auto &op = ops.front();
    // The surrounding spaces of " Chief " were trimmed before storing.
    EXPECT_EQ(op.at("NAME").toString(), "Chief");
    EXPECT_EQ(op.at("LEVEL").toInt(), 0);

    const QString stored = op.at("PASSWORD").toString();
    // The hash is stored within kMaxStoredLength and holds no part of the plain text.
    EXPECT_TRUE(PasswordHash::isHash(stored));
    EXPECT_FALSE(stored.contains("Court-Keeper", Qt::CaseInsensitive));
    EXPECT_LE(stored.size(), PasswordHash::kMaxStoredLength);
    EXPECT_TRUE(PasswordHash::verify("Court-Keeper 7", stored));
    // Operator passwords are compared without regard to case.
    EXPECT_TRUE(PasswordHash::verify("court-keeper 7", stored));
    EXPECT_FALSE(PasswordHash::verify("Court-Keeper 8", stored));
    EXPECT_FALSE(PasswordHash::verify("", stored));
}

TEST(PasswordHashTest, SaltsDifferAndForeignTextNeverVerifies)
{
    // Two hashes of the same password with the same count differ, so each one gets its own salt.
    const QString a = PasswordHash::make("secret", 1000);
    const QString b = PasswordHash::make("secret", 1000);
    EXPECT_NE(a, b);
    EXPECT_TRUE(PasswordHash::verify("SECRET", a));
    EXPECT_TRUE(PasswordHash::verify("secret", b));

    // The stored form is '$'-separated: algorithm, count, salt, key. Section 3 is the key, and
    // sections 2 to 3 are the salt and the key together.
    const QString key = a.section('$', 3, 3);
    // Every variant must fail: plain text, empty, an empty salt, counts of 0, non-numeric or
    // 99999999, another algorithm name, a changed key ending, and an extra section.
    for (const QString &stored :
         {QString("secret"), QString("SECRET"), QString(), QString("pbkdf2-sha256$1000$$") + key,
          QString("pbkdf2-sha256$0$") + a.section('$', 2, 3), QString("pbkdf2-sha256$x$") + a.section('$', 2, 3),
          QString("pbkdf2-sha256$99999999$") + a.section('$', 2, 3),
          QString("pbkdf2-sha1$1000$") + a.section('$', 2, 3), a.left(a.size() - 4) + "AAA=", a + "$extra"}) {
        EXPECT_FALSE(PasswordHash::verify("secret", stored)) << stored.toStdString();
    }
}

TEST_F(ClubFolderCreatorTest, RefusesAFolderThatHoldsADatabaseAndChangesNothing)
{
    ASSERT_EQ(make(false), ClubFolderCreator::Outcome::Created);
    const auto before = snapshot(folder());
    QString message;
    // Even a demo request is refused on a folder that already holds a club, and not one byte in it
    // changes.
    EXPECT_EQ(make(true, "club", &message), ClubFolderCreator::Outcome::FolderHoldsDatabase);
    EXPECT_TRUE(message.contains("already holds a club database")) << message.toStdString();
    EXPECT_EQ(snapshot(folder()), before);

    // Any one of the files is enough; the stray file stays as it was and nothing is added.
    for (const QString &stray : {ClubFolderCreator::kCourtsFileName, ClubFolderCreator::kStatusFileName,
                                 ClubFolderCreator::kCourtsFileName + "-journal"}) {
        // remove works on a copy here, so the folder name loses its dots while stray keeps the
        // file name.
        const QString name = "stray-" + QString(stray).remove('.');
        ASSERT_TRUE(QDir(tmp.path()).mkpath(name));
        QFile f(QDir(folder(name)).filePath(stray));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database");
        f.close();
        const auto strayBefore = snapshot(folder(name));
        // Any one of the courts file, the status file or the courts journal is enough for a
        // refusal, even when it is not a database.
        EXPECT_EQ(make(false, name), ClubFolderCreator::Outcome::FolderHoldsDatabase) << stray.toStdString();
        EXPECT_EQ(snapshot(folder(name)), strayBefore) << stray.toStdString();
    }
}

TEST_F(ClubFolderCreatorTest, RefusesMissingOperatorDetailsBeforeMakingAnything)
{
    const struct {
        const char *name;
        const char *password;
    } cases[] = {{"", "pw"}, {"   ", "pw"}, {"ElevenChars", "pw"}, {"Chief", ""}};
    for (const auto &c : cases) {
        ClubFolderCreator::Request request;
        request.folder = folder();
        request.operatorName = c.name;
        request.operatorPassword = c.password;
        QString message;
        EXPECT_EQ(ClubFolderCreator(clock).create(request, &message), ClubFolderCreator::Outcome::InvalidRequest)
            << c.name << "/" << c.password;
        EXPECT_FALSE(message.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder()));
    }
}

// A folder below a plain file, or the plain file itself, cannot be made; afterwards the temporary
// directory holds only that file.
TEST_F(ClubFolderCreatorTest, AFolderThatCannotBeMadeLeavesNothingBehind)
{
    QFile blocker(tmp.filePath("afile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString message;
    EXPECT_EQ(make(false, "afile/club", &message), ClubFolderCreator::Outcome::Failed);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(make(false, "afile", &message), ClubFolderCreator::Outcome::Failed);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"afile"});
}

TEST_F(ClubFolderCreatorTest, DemoAddsALivingClub)
{
    ASSERT_EQ(make(true), ClubFolderCreator::Outcome::Created);
    Reader db(courts());
    EXPECT_FALSE(db.value("SELECT CUSTOMER FROM Setup").toString().isEmpty());
    // The demo renames the courts, so court 1 is no longer "Court 1".
    EXPECT_NE(db.value("SELECT COURTDESC FROM COURTS WHERE Id = 1").toString(), "Court 1");

    // Members: unique numbers and PINs of the configured length, each in an existing category,
    // and each credit backed by its ledger row.
    const int codeLength = db.value("SELECT CODELENGTH FROM Setup").toInt();
    const auto members = db.rows("SELECT * FROM CLUBLIST");
    ASSERT_GE(members.size(), 5u);
    std::set<qint64> numbers, pins;
    for (const auto &m : members) {
        // Numbers and PINs are read as doubles and truncated, so columns stored as REAL compare
        // the same as integers.
        const qint64 number = qint64(m.at("Mem_No").toDouble());
        EXPECT_GT(number, 0);
        EXPECT_TRUE(numbers.insert(number).second);
        const qint64 pin = qint64(m.at("S_Code").toDouble());
        EXPECT_TRUE(pins.insert(pin).second);
        // The PIN's decimal text must have exactly CODELENGTH digits, so a PIN with a leading zero
        // would fail here.
        EXPECT_EQ(QString::number(pin).size(), codeLength);
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM Categories WHERE TypeCode = '%1' "
                                          "AND SexCode = '%2'")
                               .arg(m.at("Type").toString(), m.at("Sex").toString()))
                      .toInt(),
                  1);
        EXPECT_EQ(m.at("Blocked").toInt(), 0);
        EXPECT_TRUE(m.at("DelDate").isNull());
        const double ledger = db.value(QStringLiteral("SELECT COALESCE(SUM(Amount), 0) FROM "
                                                      "LightsAccount WHERE Mem_No = %1")
                                           .arg(number))
                                  .toDouble();
        // Each member's credit must equal the sum of his LightsAccount rows, or 0 when he has
        // none.
        EXPECT_DOUBLE_EQ(ledger, m.at("S_Credit").toDouble()) << number;
        // Letters and labels greet the member by his first name; the surname follows there.
        EXPECT_EQ(m.at("MailName").toString(), m.at("First").toString());
        EXPECT_FALSE(m.at("Address1").toString().isEmpty());
    }
    // Members who joined over the years, not all on the day the club was made.
    EXPECT_GT(db.value("SELECT COUNT(DISTINCT EntryDate) FROM CLUBLIST").toInt(), 5);
    // No member joined on or after the club's creation day.
    EXPECT_EQ(db.value(
                    QStringLiteral("SELECT COUNT(*) FROM CLUBLIST WHERE EntryDate >= %1").arg(clock.now().dayNumber()))
                  .toInt(),
              0);

    // The office works from the first day: the subscription is raised on joining and yearly, the
    // joining fee on joining; balances are posted monthly; office payments print receipts; and a
    // booked slot left unused costs its penalty.
    EXPECT_EQ(db.value("SELECT MISCDESC1 FROM Setup").toString(), "Subscription");
    EXPECT_EQ(db.value("SELECT MISCDESC2 FROM Setup").toString(), "Joining Fee");
    // Flags checked as 1 must be set and those checked as 0 must be clear; ANNUAL2 0 means the
    // joining fee is not raised yearly.
    for (const auto &[flag, on] : std::vector<std::pair<QString, int>>{
             {"NEW1", 1}, {"NEW2", 1}, {"NEW3", 0}, {"ANNUAL1", 1}, {"ANNUAL2", 0}, {"PRORATA1", 0}})
        EXPECT_EQ(db.value("SELECT " + flag + " FROM Setup").toInt(), on) << flag.toStdString();
    EXPECT_GT(db.value("SELECT MIN(GenLevy2) FROM Categories").toDouble(), 0.0);
    EXPECT_EQ(db.value("SELECT \"End of Month Day\" FROM Setup").toInt(), 1);
    EXPECT_EQ(db.value("SELECT RECEIPTS FROM Setup").toInt(), 1);
    EXPECT_GT(db.value("SELECT MIN(PENALTY1) FROM COURTS").toDouble(), 0.0);

    // A weekly booking pattern: slots on every weekday, codes within the allowed range, and
    // each weekday's slots in ascending, non-overlapping order.
    EXPECT_EQ(db.ints("SELECT DISTINCT \"Day Of Week\" FROM BOOKTIME ORDER BY 1"), range(1, 7));
    // Court codes in the first and fourth booking columns lie between -1 and 5.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM BOOKTIME WHERE CourtCode1 < -1 OR CourtCode1 > 5 "
                       "OR CourtCode4 < -1 OR CourtCode4 > 5")
                  .toInt(),
              0);
    const int gameTime = db.value("SELECT GAMETIME FROM Setup").toInt();
    for (int day = 1; day <= 7; ++day) {
        const auto starts = db.rows(QStringLiteral("SELECT StartTime1 FROM BOOKTIME WHERE "
                                                   "\"Day Of Week\" = %1 ORDER BY rowid")
                                        .arg(day));
        ASSERT_FALSE(starts.empty());
        for (size_t i = 1; i < starts.size(); ++i) {
            // Start times are fractions of a day, so the difference times 1440 gives minutes: 0.25
            // (06:00) to 0.2777… (06:40) is 40, just meeting a GAMETIME of 40. The 1e-6 absorbs
            // rounding.
            const double gap = (starts[i].begin()->second.toDouble() - starts[i - 1].begin()->second.toDouble())
                               * 1440.0;
            EXPECT_GE(gap, gameTime - 1e-6) << day;
        }
    }
}

// Every seeded value fits the field as the dataset layer will hold it, so no row of a new club
// is refused the first time it is edited.
TEST_F(ClubFolderCreatorTest, SeededTextsFitTheirFieldsAndRanges)
{
    ASSERT_EQ(make(true), ClubFolderCreator::Outcome::Created);
    Reader db(courts());
    // Only the catalogue's courts tables are checked, with the demo data so that every seeded
    // table has rows.
    for (const TableDef &table : SchemaCatalogue::tables()) {
        if (table.database != SchemaManager::Database::Courts)
            continue;
        for (const auto &row : db.rows(QStringLiteral("SELECT * FROM \"%1\"").arg(table.name))) {
            for (const auto &[column, value] : row) {
                const FieldDef *field = table.field(column);
                // Every column the file holds must be known to the catalogue; otherwise the
                // dataset layer would have no field for it.
                ASSERT_NE(field, nullptr) << table.name.toStdString() << "." << column.toStdString();
                if (field->kind == FieldKind::Text && !value.isNull()) {
                    EXPECT_LE(value.toString().size(), field->textSize())
                        << table.name.toStdString() << "." << column.toStdString();
                }
                // A column with a catalogue range must have a seeded value inside it; null values
                // are passed over.
                if (const FieldRange *r = table.range(column); r && !value.isNull()) {
                    EXPECT_GE(value.toInt(), r->minValue) << column.toStdString();
                    EXPECT_LE(value.toInt(), r->maxValue) << column.toStdString();
                }
            }
        }
    }
}

// --- the tessoran-setup program ------------------------------------------------------------

struct RunResult {
    // Stays -1 when the process did not exit normally, so a crash never passes for exit code 0.
    int exitCode = -1;
    QString out;
    QString err;
};

// Stdin is written and then closed, so a program reading the password sees end of input rather
// than waiting.
RunResult runSetup(const QStringList &arguments, const QByteArray &input)
{
    QProcess p;
    p.start(QStringLiteral(TESSORAN_BUILD_DIR "/tessoran-setup"), arguments);
    EXPECT_TRUE(startedInTime(p));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(finishedInTime(p));
    RunResult r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST_F(ClubFolderCreatorTest, ProgramMakesTheFolderAndRefusesItTheSecondTime)
{
    // The password goes in through stdin with a trailing newline; the name and password must
    // arrive as given.
    const RunResult made = runSetup({folder(), "--operator", "Boss", "--password-stdin"}, "Squash!42\n");
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    {
        Reader db(courts());
        EXPECT_TRUE(PasswordHash::verify("Squash!42", db.value("SELECT PASSWORD FROM OPERATOR").toString()));
        EXPECT_EQ(db.value("SELECT NAME FROM OPERATOR").toString(), "Boss");
        // The report dictionary is filled when the club is made: its reports offer every field.
        EXPECT_GT(db.value("SELECT COUNT(*) FROM \"Database Fields\"").toInt(), 100);
        EXPECT_EQ(db.value("SELECT COUNT(DISTINCT \"Database\") FROM \"Database Fields\"").toInt(), 7);
    }
    EXPECT_FALSE(made.out.contains("Squash!42"));

    const auto before = snapshot(folder());
    const RunResult again = runSetup({folder(), "--operator", "Boss", "--password-stdin"}, "other\n");
    // Exit code 3 means the folder already holds a club database; the message goes to stderr and
    // the folder is unchanged.
    EXPECT_EQ(again.exitCode, 3);
    EXPECT_TRUE(again.err.contains("already holds a club database")) << again.err.toStdString();
    EXPECT_EQ(snapshot(folder()), before);
    // The folder is checked before anything is asked or read: the plain form and the demo form
    // are refused at once, without the operator's name or password.
    for (const QStringList &args : {QStringList{folder()}, QStringList{folder(), "--demo"}}) {
        const RunResult r = runSetup(args, "");
        EXPECT_EQ(r.exitCode, 3) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("already holds a club database")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("operator")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(snapshot(folder()), before);

    // Without a terminal to ask, a missing name or password is an error, and nothing is made.
    for (const QStringList &args : {QStringList{folder("x")}, QStringList{folder("x"), "--password-stdin"},
                                    QStringList{folder("x"), "--operator", "Boss"},
                                    QStringList{folder("x"), "--operator", "Boss", "--password-stdin"}}) {
        const RunResult r = runSetup(args, "");
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder("x")));
    }
}

TEST_F(ClubFolderCreatorTest, ProgramDemoPrintsTheGeneratedPasswordOnce)
{
    const RunResult r = runSetup({folder(), "--demo"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The generated password is the first non-space word after the colon on the line that mentions
    // the password, and the rest of the output must not repeat it.
    const QRegularExpressionMatch match = QRegularExpression("password[^:\\n]*: (\\S+)\\n").match(r.out);
    ASSERT_TRUE(match.hasMatch()) << r.out.toStdString();
    const QString password = match.captured(1);
    EXPECT_EQ(r.out.count(password), 1);

    Reader db(courts());
    // The demo makes an operator named Demo, whose stored hash verifies against the printed
    // password but does not contain it.
    EXPECT_EQ(db.value("SELECT NAME FROM OPERATOR").toString(), "Demo");
    const QString stored = db.value("SELECT PASSWORD FROM OPERATOR").toString();
    EXPECT_TRUE(PasswordHash::verify(password, stored));
    EXPECT_FALSE(stored.contains(password));
    EXPECT_GT(db.value("SELECT COUNT(*) FROM CLUBLIST").toInt(), 0);
}

}  // namespace
