/*
 * Tests of SData, the data module that opens a club's databases when a station starts, closes them
 * again, and runs the master's exclusive-use handshake with slave stations through the Status
 * table. Each test builds a StationRig on a TestClub folder. A rig is a Station with scripted
 * dialogs, a recording busy indicator, a logbook sink and a wait hook. RawDb connections stand for
 * other stations and outside writers, and let a test read and change the files behind SData's
 * back. No wait is real: the rig's wait hook advances the shared ManualClock and then calls
 * betweenWaits, where a test acts as the other stations between polls. The tests run on SQLite
 * files, or on a PostgreSQL test server when testOnPostgres() holds, and branch where the two
 * engines differ.
 */
#include "database/ConnectionRecovery.h"
#include "database/Dataset.h"
#include "database/SchemaManager.h"
#include "database/SqlDialect.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/BusyIndicator.h"
#include "platform/Clock.h"
#include "platform/LocalFileSystem.h"
#include "station/StandingWarnings.h"
#include "support/FileModes.h"
#include "support/HangBound.h"
#include "support/HistoryGrowth.h"
#include "support/ScriptedDialogs.h"
#include "support/StatementTrace.h"
#include "support/TestClub.h"
#include "support/TestEngine.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QThread>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// A plain connection to one of the club files, standing for another station or an outside writer.
class RawDb : public RawConnection {
public:
    using RawConnection::RawConnection;

    // Every row of a table as text, in key order: a snapshot to compare.
    QStringList rows(const QString &table)
    {
        // Each row becomes the text of all its columns joined by '|'. Rows are sorted by their
        // first column, so two snapshots of the same content compare equal whatever order the
        // engine keeps them in.
        QStringList out;
        QSqlQuery q(db());
        // The table name is quoted into the statement, so it must be a real table name given by
        // the test, not data.
        q.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1").arg(table));
        while (q.next()) {
            QStringList cols;
            // The column count comes from the current record. A table of three columns gives lines
            // such as "1|abc|0".
            for (int i = 0; i < q.record().count(); ++i)
                cols << q.value(i).toString();
            out << cols.join(u'|');
        }
        return out;
    }
};

// Busy indicator that records every text given through show or setText, in order, and whether it
// is shown now. Tests read texts to see which steps a start or close went through, and visible to
// see that the indicator ended hidden.
class RecordingBusy final : public BusyIndicator {
public:
    void show(const QString &text) override
    {
        texts << text;
        visible = true;
    }
    void setText(const QString &text) override { texts << text; }
    void hide() override { visible = false; }
    QStringList texts;
    bool visible = false;
};

// One running station: its own Station, dialogs, logbook and data module on the shared folder.
// Its waits move the shared ManualClock and then let the test act as the other stations.
struct StationRig {
    // Builds one station on the folder. The local flag is the answer SData gets when it asks
    // whether its folder is local, which decides master or slave. lockWaitMs is how long a locked
    // or unreachable database is waited for before the start gives up. The lock tests pass 3000 so
    // the whole wait fits in a few manual-clock seconds.
    StationRig(ManualClock &clock, const QString &folder, bool local, const QString &name, int lockWaitMs = 30000)
        : station(clock, dialogs)
    {
        // The station name is the Computer Name that SData looks up and writes in the Status
        // table.
        station.stationName = name;
        // The exit hook does nothing, so a fatal start cannot end the test process. Tests that
        // check the exit code replace the hook.
        station.exitHook = [](int) {};
        // Every logbook line is kept with its category, so a test can compare the exact sequence a
        // close writes.
        station.logbookSink = [this](const QString &text, int category) { log.push_back({text, category}); };
        // Every wait SData makes goes through here. A wait of zero or less is dropped unrecorded.
        // Any other wait advances the clock first and is then recorded, so betweenWaits sees the
        // clock already at the end of the wait.
        station.waitMilliSec = [this, &clock](int ms) {
            if (ms <= 0)
                return;
            clock.advanceMs(ms);
            waits.push_back(ms);
            if (betweenWaits)
                betweenWaits(ms);
        };
        SData::Options options;
        options.dataFolder = folder;
        // Every folder is reported local or not by the same fixed answer; a rig never asks the
        // real file system.
        options.isLocalFolder = [local](const QString &) { return local; };
        options.lockWaitMs = lockWaitMs;
        // SData is built last, after the station and the busy indicator it is handed.
        data = std::make_unique<SData>(station, &busy, options);
    }
    // Only the texts of the logbook, without their categories, for comparing whole sequences.
    QStringList logTexts() const
    {
        QStringList out;
        for (const auto &[text, category] : log)
            out << text;
        return out;
    }
    // Counts only the 1000 ms waits, which are the pauses between the master's polls in the
    // handshake tests. The 2000 ms pauses after disconnecting are not counted. For example, waits
    // {2000, 1000, 1000} give 2.
    int pollWaits() const { return int(std::count(waits.begin(), waits.end(), 1000)); }

    // Declaration order matters here: dialogs and busy are built before station, which is given
    // dialogs, and data is destroyed first, while the station it refers to still exists.
    ScriptedDialogs dialogs;
    RecordingBusy busy;
    Station station;
    std::unique_ptr<SData> data;
    std::vector<std::pair<QString, int>> log;
    std::vector<int> waits;
    // Optional. When set, it runs after every recorded wait with that wait's length.
    std::function<void(int ms)> betweenWaits;
};

QString statusOf(Dataset &status, const QString &name, const QString &role)
{
    status.requery();
    if (!status.locate({QStringLiteral("Computer Name"), QStringLiteral("Master")}, {name, role}))
        return QStringLiteral("<none>");
    return status.fieldByName(QStringLiteral("Status")).asString();
}

// SHA-256 of a whole file, or an empty array when the file cannot be opened. A missing file
// therefore adds nothing to a concatenated fingerprint instead of failing the test.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Every test gets a freshly made club in its own folder, plus raw connections to its club and
// station databases, all tied to one manual clock.
class SDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A club that could not be made stops the test here, before any connection is opened on
        // it.
        ASSERT_TRUE(club.made());
        folder = club.path();
        // These two connections stay open for the whole test. Tests that must leave the files
        // alone reset them before they start.
        courts = std::make_unique<RawDb>(club.courtsFile());
        status = std::make_unique<RawDb>(club.statusFile());
    }

    // The club's databases as they stand: the files on SQLite; on PostgreSQL the rows a start
    // writes (the shutdown flag, the logbook, the station rows).
    QByteArray clubState()
    {
        // On SQLite the byte content of both files is compared, so any write at all shows.
        if (!testOnPostgres())
            return fileHash(club.courtsFile()) + fileHash(club.statusFile());
        // Fresh connections are opened for each snapshot, so this also works after the fixture's
        // own connections were reset.
        RawDb c(club.courtsFile());
        RawDb s(club.statusFile());
        return (c.rows(QStringLiteral("Shutdown")) + c.rows(QStringLiteral("Logbook"))
                + s.rows(QStringLiteral("Status")))
            .join(u'\n')
            .toUtf8();
    }

    // Inserts a station row as another station would have left it. The three digital columns are
    // set to 0. A null date stands for a station that has written no heartbeat yet.
    void addStatusRow(const QString &name, const QString &role, const QString &word, const QVariant &date)
    {
        status->exec(QStringLiteral(
                         "INSERT INTO \"Status\" (\"Computer Name\", \"Master\", \"Status\", \"Date\", "
                         "\"Digital Out 1\", \"Digital Out 2\", \"Digital In 0\") VALUES (?, ?, ?, ?, 0, 0, 0)"),
                     {name, role, word, date});
    }
    // Reads the stored word directly, bypassing SData's datasets and any caching of theirs.
    QString rawStatus(const QString &name, const QString &role)
    {
        return status
            ->value(QStringLiteral("SELECT \"Status\" FROM \"Status\" WHERE \"Computer Name\" = ? AND \"Master\" = ?"),
                    {name, role})
            .toString();
    }
    // Dates are day numbers with the time as a fraction, like the clock's days(). Moving a slave's
    // Date to clock.now().days() makes it look alive to the master's polls.
    void setHeartbeat(const QString &name, const QString &role, double date)
    {
        status->exec(QStringLiteral(
                         "UPDATE \"Status\" SET \"Date\" = ? WHERE \"Computer Name\" = ? AND \"Master\" = ?"),
                     {date, name, role});
    }
    // A rig whose folder counts as local is the master. The rig shares this fixture's clock and
    // club folder.
    std::unique_ptr<StationRig> station(bool master, const QString &name)
    {
        return std::make_unique<StationRig>(clock, folder, master, name);
    }

    // The clock starts at day 46000 plus half a day. The status rows the tests insert are dated
    // 46000.2 to 46000.4, so they lie earlier on the same day.
    ManualClock clock{DateTime(46000.5)};
    // Declared after the clock, so the club is made with the clock already built.
    TestClub club{clock};
    QString folder;
    std::unique_ptr<RawDb> courts;
    std::unique_ptr<RawDb> status;
};

// --- creation and opening ---

TEST_F(SDataTest, MasterCreationOpensEveryTableAndClearsTheRemoteShutdown)
{
    // The flag is raised and the master's row left "Exclusive", as after an exclusive use, so the
    // test can see that a master's start clears the one and writes "Shared" over the other.
    courts->exec(QStringLiteral("UPDATE \"Shutdown\" SET \"Remote Shutdown\" = 1"));
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Exclusive"), 46000.0);

    auto m = station(true, QStringLiteral("HOST1"));
    std::vector<QString> steps;
    // Each hook records its step, so the order in which FormCreate calls them can be compared
    // below.
    SData::Hooks &h = m->data->hooks();
    h.removeExceptionHandler = [&] { steps.push_back("remove handler"); };
    h.applyWinLockLevel = [&] { steps.push_back("win lock"); };
    h.updateDownTime = [&] { steps.push_back("down time"); };
    h.installExceptionHandler = [&] { steps.push_back("install handler"); };
    h.sortMemberGrid = [&] { steps.push_back("sort grid"); };

    m->data->FormCreate();

    // When this fails, the message shows the text of every dialog, so the cause of a start that
    // went wrong is seen at once.
    EXPECT_TRUE(m->dialogs.shown.empty()) << m->dialogs.texts().join('\n').toStdString();
    EXPECT_FALSE(m->station.terminating);
    EXPECT_TRUE(m->data->IsMaster());
    EXPECT_TRUE(m->station.isMaster);
    EXPECT_EQ(m->data->AppPath(), QDir::cleanPath(folder));
    // Every component of the catalogue, tables and queries alike, must be open and writable after
    // a master's start.
    for (const SData::ComponentInfo &ci : SData::catalogue()) {
        EXPECT_TRUE(m->data->component(ci.id).isActive()) << ci.name.toStdString();
        EXPECT_FALSE(m->data->component(ci.id).isReadOnly()) << ci.name.toStdString();
    }
    // The exception handler is removed first and installed again last, with the grid sort, the
    // lock level and the down time between them.
    EXPECT_EQ(steps, (std::vector<QString>{"remove handler", "sort grid", "win lock", "down time", "install handler"}));
    // After the start, the current user is level 4, named "Logon", locked and without timeout.
    EXPECT_EQ(m->station.CurrentUser.Level, 4);
    EXPECT_EQ(m->station.CurrentUser.Name, QStringLiteral("Logon"));
    EXPECT_TRUE(m->station.CurrentUser.WinLocked);
    EXPECT_EQ(m->station.CurrentUser.Timeout, 0);
    EXPECT_EQ(courts->value(QStringLiteral("SELECT \"Remote Shutdown\" FROM \"Shutdown\"")).toInt(), 0);
    EXPECT_EQ(rawStatus("HOST1", "Master"), QStringLiteral("Shared"));

    // The first busy text is the loading message. The table texts show that both the club tables
    // and the station's Status table were opened, and the indicator ends hidden.
    const QStringList busy = m->busy.texts;
    EXPECT_EQ(busy.value(0), QStringLiteral("Busy loading application ......."));
    EXPECT_TRUE(busy.contains(QStringLiteral("Opening data connections ....")));
    EXPECT_TRUE(busy.contains(QStringLiteral("Open table: ClublistTable")));
    EXPECT_TRUE(busy.contains(QStringLiteral("Open table: StatusTable")));
    EXPECT_FALSE(m->busy.visible);
}

TEST_F(SDataTest, ComponentsCarryTheirCatalogueSettings)
{
    auto m = station(true, QStringLiteral("HOST1"));
    SData &d = *m->data;
    // The catalogue is in component order, so each entry's id equals its position. component(id)
    // and catalogue()[id] describe the same table.
    EXPECT_EQ(SData::catalogue().size(), std::size_t(SData::kComponentCount));
    for (int i = 0; i < SData::kComponentCount; ++i)
        EXPECT_EQ(int(SData::catalogue()[std::size_t(i)].id), i);

    // Lookup by name returns the same object as the named accessor, and an unknown name gives
    // nullptr.
    EXPECT_EQ(d.componentByName(QStringLiteral("ClublistTable")), &d.ClublistTable());
    EXPECT_EQ(d.componentByName(QStringLiteral("StatusTable")), &d.StatusTable());
    EXPECT_EQ(d.componentByName(QStringLiteral("NoSuchTable")), nullptr);
    // Lookup by tag finds tables by the numbers they carry. Tag 23 is UsageTable and 17 is
    // SetupTable, as ShutdownTable's tag is also 17.
    EXPECT_EQ(d.componentByTag(23), &d.UsageTable());
    EXPECT_EQ(d.componentByTag(17), &d.SetupTable());
    EXPECT_EQ(d.componentByTag(1), nullptr);

    // Pessimistic locking is checked on two shared tables against the temporary club list, and the
    // static copy on the report table against the register.
    EXPECT_TRUE(d.ClublistTable().pessimisticLocking());
    EXPECT_TRUE(d.StatusTable().pessimisticLocking());
    EXPECT_FALSE(d.TempClubListTable().pessimisticLocking());
    EXPECT_TRUE(d.ReportADOTable().isStaticCopy());
    EXPECT_FALSE(d.ClublistTable().isStaticCopy());
    EXPECT_EQ(d.ClublistTable().tag(), 18);
    EXPECT_EQ(d.ShutdownTable().tag(), 17);
    EXPECT_EQ(d.ReportCriteriaTable().tag(), 1);
    EXPECT_EQ(d.TempClubListTable().indexName(), QStringLiteral("Member Number"));
    EXPECT_EQ(d.PlayerLightsAccountTable().indexName(), QStringLiteral("Date Order"));
    EXPECT_EQ(d.BookFileTable().indexName(), QStringLiteral("StartTime Order"));
    // The report table reads the register's table, Clublist, under its own component.
    EXPECT_EQ(d.ReportADOTable().tableName(), QStringLiteral("Clublist"));
    // The Status table runs on a connection of its own, apart from the club database's.
    EXPECT_NE(d.StatusTable().database().connectionName(), d.ClublistTable().database().connectionName());

    // The log and ledger tables give up a row the database refuses; the others report it.
    for (const SData::ComponentInfo &ci : SData::catalogue()) {
        const bool ledger = QStringList{"EventTable",         "LogBookTable",     "CardErrTable",    "UsageTable",
                                        "LightsAccountTable", "SubsAccountTable", "InternetLogTable"}
                                .contains(ci.name);
        // A ledger table whose handler is missing, or any other table that has one, is named in
        // the failure.
        EXPECT_EQ(bool(d.component(ci.id).onPostError), ledger) << ci.name.toStdString();
    }
}

// Each table of the club's record refuses any deletion through any cursor, and names the reason.
// Other tables delete as usual.
TEST_F(SDataTest, NoCursorErasesAMemberOrARowOfTheClubsRecord)
{
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();
    SData &d = *m->data;
    // Counts rows through the raw connection, so a deletion made through any SData connection is
    // seen.
    const auto rowsOf = [this](const QString &table) {
        return courts->value(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
    };
    // One row in each table of the record, written through its main cursor.
    for (Dataset *ds :
         {&d.ClublistTable(), &d.DeletedTable(), &d.LightsAccountTable(), &d.SubsAccountTable(), &d.UsageTable(),
          &d.EventTable(), &d.LogBookTable(), &d.InternetLogTable(), &d.CardErrTable()}) {
        // The row is appended and posted through SData. Mem_No is set only in tables that have the
        // field.
        ds->append();
        if (Field *number = ds->findField(QStringLiteral("Mem_No")))
            number->setAsDouble(1001);
        ds->post();
    }
    // The record's tables, compared with each catalogue entry's table name without regard to case.
    const QStringList record = {"CLUBLIST",   "Deleted", "LightsAccount", "SubsAccount",
                                "CourtUsage", "Events",  "Logbook",       "InternetLog"};
    for (const SData::ComponentInfo &ci : SData::catalogue()) {
        const bool kept = record.contains(ci.tableName, Qt::CaseInsensitive);
        // The refusal text is non-empty exactly for components over one of these tables. That
        // includes queries and the report copy, which are then skipped below.
        EXPECT_EQ(d.component(ci.id).deleteRefusal().isEmpty(), !kept) << ci.name.toStdString();
        if (!kept || ci.isQuery || ci.staticCopy)
            continue;  // the queries and the report copy are read-only already
        Dataset &ds = d.component(ci.id);
        // The filter is switched off and the table requeried, so the row just posted is there to
        // be deleted.
        ds.setFiltered(false);
        ds.requery();
        ASSERT_FALSE(ds.isEmpty()) << ci.name.toStdString();
        const int before = rowsOf(ci.tableName);
        // The delete must throw a DatabaseError whose message is the component's own refusal text,
        // and the row count must not change.
        try {
            ds.deleteRecord();
            ADD_FAILURE() << ci.name.toStdString() << " deleted a row";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.message(), ds.deleteRefusal()) << ci.name.toStdString();
        }
        EXPECT_EQ(rowsOf(ci.tableName), before) << ci.name.toStdString();
    }
    // The register refuses with the text SData keeps for members.
    EXPECT_EQ(d.ClublistTable().deleteRefusal(), SData::kMemberNeverDeleted);

    // Other tables' rows are deleted as before.
    Dataset &errors = d.CardErrTable();
    // CARDERR is not in the record, so its row goes and the count drops from 1 to 0.
    errors.requery();
    errors.deleteRecord();
    EXPECT_EQ(rowsOf(QStringLiteral("CARDERR")), 0);
}

TEST_F(SDataTest, SlaveCreationWritesOpenAndLeavesTheShutdownFlag)
{
    // The flag is raised and both slave rows start "Closed", so the test can see what a slave's
    // start writes and what it leaves alone.
    courts->exec(QStringLiteral("UPDATE \"Shutdown\" SET \"Remote Shutdown\" = 1"));
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave R"), QStringLiteral("Closed"), QVariant());
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave W"), QStringLiteral("Closed"), QVariant());
    auto s = station(false, QStringLiteral("PC2"));
    bool downTime = false;
    s->data->hooks().updateDownTime = [&] { downTime = true; };

    s->data->FormCreate();

    EXPECT_FALSE(s->data->IsMaster());
    // A slave does not update the down time.
    EXPECT_FALSE(downTime);
    // The remote shutdown flag is the master's to clear. A slave's start leaves it at 1.
    EXPECT_EQ(courts->value(QStringLiteral("SELECT \"Remote Shutdown\" FROM \"Shutdown\"")).toInt(), 1);
    // Only the "Slave W" row is written "Open". "Slave R" keeps "Closed".
    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Open"));
    EXPECT_EQ(rawStatus("PC2", "Slave R"), QStringLiteral("Closed"));
}

TEST_F(SDataTest, MissingTableEndsTheProgramExceptForInternetTables)
{
    struct Case {
        const char *drop;
        bool fatal;
    };
    // Three cases: a core club table, which is fatal; the internet log, which is not; and the
    // station database's Status table.
    for (const Case &c : {Case{"BOOKTIME", true}, Case{"InternetLog", false}, Case{"Status", false}}) {
        SCOPED_TRACE(c.drop);
        // Each case gets a club of its own, so the dropped table does not carry over to the next
        // case.
        TestClub caseClub(clock);
        ASSERT_TRUE(caseClub.made());
        {
            // Status lives in the station database file. The others live in the club database
            // file.
            RawDb raw(QString(c.drop) == "Status" ? caseClub.statusFile() : caseClub.courtsFile());
            raw.exec(QStringLiteral("DROP TABLE \"%1\"").arg(c.drop));
        }
        StationRig rig(clock, caseClub.path(), true, QStringLiteral("HOST1"));
        int exitCode = -1;
        rig.station.exitHook = [&](int code) { exitCode = code; };

        // The rig's exit hook now records the code, so a missing-table stop is seen without ending
        // the process.
        rig.data->FormCreate();

        if (QString(c.drop) == "Status") {
            // The station database is not the club database: a missing Status table is a
            // connection error, not a missing-table stop.
            EXPECT_EQ(exitCode, -1);
            // Exactly one dialog, the connection error with the exception's class, and the station
            // ends. The exit hook is not called in this branch.
            ASSERT_EQ(rig.dialogs.shown.size(), 1u);
            EXPECT_TRUE(rig.dialogs.shown[0].text.startsWith(
                "Database connection error - unable to connect to database [EXCEPTION: Class "));
            EXPECT_TRUE(rig.station.terminating);
        } else if (c.fatal) {
            EXPECT_EQ(exitCode, 1);
            EXPECT_EQ(rig.station.exitCode, 1);
            EXPECT_TRUE(rig.station.terminating);
            // The single dialog names the missing table as it is called in the database.
            EXPECT_EQ(rig.dialogs.texts(),
                      QStringList{"Table not found in database [BOOKTIME] - update database structure and try again!"});
            // The start stopped at BOOKTIME: neither it nor a table opened after it is active.
            EXPECT_FALSE(rig.data->BookTimeTable().isActive());
            EXPECT_FALSE(rig.data->EventTable().isActive());  // nothing after it was opened
        } else {
            EXPECT_EQ(exitCode, -1);
            EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.texts().join('\n').toStdString();
            EXPECT_FALSE(rig.station.terminating);
            // Both internet log components stay closed without a word. The other tables, including
            // the internet types, the setup and the station's Status, open.
            EXPECT_FALSE(rig.data->InternetLogTable().isActive());
            EXPECT_FALSE(rig.data->PlayerInternetLogTable().isActive());
            EXPECT_TRUE(rig.data->InternetTypeTable().isActive());
            EXPECT_TRUE(rig.data->SetupTable().isActive());
            EXPECT_TRUE(rig.data->StatusTable().isActive());
        }
    }
}

TEST_F(SDataTest, SecondCopyOpensNothingAndWritesNothing)
{
    // A flag and a status row that a real start would change, so a snapshot would show any write.
    courts->exec(QStringLiteral("UPDATE \"Shutdown\" SET \"Remote Shutdown\" = 1"));
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Exclusive"), 46000.0);
    // The fixture's raw connections are closed, so the snapshots and the run see no other
    // connection of the test.
    courts.reset();
    status.reset();
    const QByteArray before = clubState();

    auto m = station(true, QStringLiteral("HOST1"));
    // Set before FormCreate, as the program's single-instance check would leave it.
    m->station.terminating = true;  // the single-instance check found the first copy
    bool anyHook = false;
    // Neither exception hook may be touched by a copy that does not start.
    m->data->hooks().removeExceptionHandler = [&] { anyHook = true; };
    m->data->hooks().installExceptionHandler = [&] { anyHook = true; };
    m->data->FormCreate();

    // Neither connection is opened and no component is active: the start stops before anything.
    EXPECT_FALSE(m->data->ADOConnection().isOpen());
    EXPECT_FALSE(m->data->StatusConnection().isOpen());
    for (const SData::ComponentInfo &ci : SData::catalogue())
        EXPECT_FALSE(m->data->component(ci.id).isActive()) << ci.name.toStdString();
    EXPECT_TRUE(m->dialogs.shown.empty());
    EXPECT_TRUE(m->busy.texts.isEmpty());
    EXPECT_FALSE(anyHook);
    // The module is destroyed before the second snapshot, so anything its teardown would write is
    // also counted.
    m.reset();
    EXPECT_EQ(clubState(), before);
}

// Started in a folder without a club, the program says so and how to make one, and ends.
TEST_F(SDataTest, AFolderWithoutAClubIsSaidSoWithHowToMakeOneAndNoFileIsMade)
{
    // An empty temporary folder: no settings, no club files.
    QTemporaryDir empty;
    StationRig rig(clock, empty.path(), true, QStringLiteral("HOST1"));
    rig.data->FormCreate();

    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].kind, Dialogs::Kind::Error);
    const QString text = rig.dialogs.shown[0].text;
    // The whole text is SData's own NoClubText for the cleaned folder path.
    EXPECT_EQ(text, SData::NoClubText(QDir::cleanPath(empty.path())));
    EXPECT_TRUE(text.startsWith(QStringLiteral("There is no club in the folder "))) << text.toStdString();
    // The text gives the setup command with this folder and the demo option.
    EXPECT_TRUE(
        text.contains(QStringLiteral("tessoran-setup ") + QDir::cleanPath(empty.path()) + QStringLiteral(" --demo")));
    // It is a plain message, without the exception detail the connection errors carry.
    EXPECT_FALSE(text.contains(QStringLiteral("EXCEPTION")));
    EXPECT_TRUE(rig.station.terminating);
    EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
    // Starting in the folder must not create either SQLite file.
    EXPECT_FALSE(QFile::exists(empty.path() + "/Courts.db"));
    EXPECT_FALSE(QFile::exists(empty.path() + "/Status.db"));
}

// A club database that holds no club (what a failed restore or copy leaves) is refused with the
// file named and what to do; nothing is made or written in it.
TEST_F(SDataTest, AClubDatabaseThatHoldsNoClubIsRefusedAndNothingIsWrittenToIt)
{
    struct Case {
        const char *name;
        const char *why;
        std::function<void(TestClub &)> damage;
    };
    // Empties the club database: on PostgreSQL the courts schema is dropped and made again without
    // tables, on SQLite the file is cut to 0 bytes.
    const auto emptied = [](TestClub &c) {
        if (testOnPostgres()) {
            RawDb raw(c.courtsFile());
            raw.exec(QStringLiteral("DROP SCHEMA \"courts\" CASCADE; CREATE SCHEMA \"courts\""));
        } else {
            QFile file(c.courtsFile());
            ASSERT_TRUE(file.resize(0));
        }
    };
    // What a start would write: the files; on PostgreSQL the tables, the shutdown flag, the
    // logbook and the station rows.
    const auto untouched = [](TestClub &c) {
        if (!testOnPostgres())
            return fileHash(c.courtsFile()) + fileHash(c.statusFile());
        RawDb courts(c.courtsFile());
        RawDb status(c.statusFile());
        const QStringList rows = SqlDialect::forDatabase(courts.db())->tables(courts.db())
                                 + courts.rows(QStringLiteral("Shutdown")) + courts.rows(QStringLiteral("Logbook"))
                                 + status.rows(QStringLiteral("Status"));
        return rows.join(u'\n').toUtf8();
    };
    // Each reason is the text expected after "holds no club: " in the dialog.
    std::vector<Case> cases = {
        {"empty", testOnPostgres() ? "it has no tables" : "the file is empty (0 bytes)", emptied},
        {"no register", "it has no table CLUBLIST",
         [](TestClub &c) { RawDb(c.courtsFile()).exec(QStringLiteral("DROP TABLE \"CLUBLIST\"")); }},
        {"no Setup row", "its table Setup has no row",
         [](TestClub &c) { RawDb(c.courtsFile()).exec(QStringLiteral("DELETE FROM \"Setup\"")); }},
    };
    // Cases that only a file can have, so they are added on SQLite only.
    if (!testOnPostgres())
        cases.push_back(
            {"not a database", "it is not a database (a damaged file, or another file in its place)", [](TestClub &c) {
                 QFile file(c.courtsFile());
                 ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                 // The first 4096 bytes of the file are written over with one repeated byte.
                 file.write(QByteArray(4096, '\x5a'));  // the first page written over
             }});
    if (!testOnPostgres())
        cases.push_back({"cut short", "it is damaged (", [](TestClub &c) {
                             QFile file(c.courtsFile());
                             // The file is cut to a third of its size, so its header stays but its
                             // pages end early.
                             ASSERT_TRUE(file.resize(file.size() / 3));
                         }});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own fresh club.
        TestClub caseClub(clock);
        ASSERT_TRUE(caseClub.made());
        c.damage(caseClub);
        // The snapshot is taken after the damage and before the start, so only the start's own
        // writes would change it.
        const QByteArray before = untouched(caseClub);
        StationRig rig(clock, caseClub.path(), true, QStringLiteral("HOST1"));
        rig.data->FormCreate();

        ASSERT_EQ(rig.dialogs.shown.size(), 1u) << rig.dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(rig.dialogs.shown[0].kind, Dialogs::Kind::Error);
        // On PostgreSQL the dialog names the database by its description, not by a file path.
        const QString file = testOnPostgres() ? caseClub.location().describe(DatabaseLocation::Which::Courts)
                                              : caseClub.courtsFile();
        EXPECT_TRUE(rig.dialogs.shown[0].text.startsWith(
            QStringLiteral("The club database %1 holds no club: %2").arg(file, QString::fromLatin1(c.why))))
            << rig.dialogs.shown[0].text.toStdString();
        // Every case's text also says to restore the club's last backup.
        EXPECT_TRUE(rig.dialogs.shown[0].text.contains(QStringLiteral("Restore the club's last backup")));
        EXPECT_TRUE(rig.station.terminating);
        EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
        EXPECT_FALSE(rig.data->ClublistTable().isActive());
        // The module is destroyed before comparing, so its teardown is counted too.
        rig.data.reset();
        EXPECT_EQ(untouched(caseClub), before);
    }
}

// Makes a file that this process cannot write: its permissions, or for the superuser (whom
// permissions do not stop) the file system's immutable flag. False when neither works here.
TEST_F(SDataTest, AClubOfAnOlderProgramIsBroughtUpToDateAtTheStartAndANewerOneIsRefused)
{
    // The schema version this build writes for the club database.
    const int latest = SchemaManager::latestVersion(SchemaManager::Database::Courts);
    // The statements that set a version differ by engine, so they come from the dialect of the raw
    // connection.
    const auto setVersion = [this](int version) {
        for (const QString &sql : SqlDialect::forDatabase(courts->db())->setSchemaVersion(version))
            courts->exec(sql);
    };
    // A query with WHERE 1 = 0 returns no rows but still gives the record of the table's columns,
    // so the presence of a column can be read.
    const auto hasSendingStation = [this] {
        QSqlQuery q(courts->db());
        q.exec(QStringLiteral("SELECT * FROM \"EMails\" WHERE 1 = 0"));
        return q.record().contains(QStringLiteral("Sending Station"));
    };

    // The club as a program of schema version 6 left it: what the later steps added is taken away.
    courts->exec(QStringLiteral("ALTER TABLE \"Setup\" DROP COLUMN \"Internet Payment Limit\""));
    // The index step's own file is read, and each index it creates is dropped, found by its quoted
    // name after CREATE INDEX.
    QFile historyStep(QStringLiteral(TESSORAN_TEST_SOURCE "/../schema/courts/008-history-indexes.sql"));
    ASSERT_TRUE(historyStep.open(QIODevice::ReadOnly));
    const QRegularExpression createIndex(QStringLiteral("CREATE INDEX (\"[^\"]+\")"));
    for (const QRegularExpressionMatch &m : createIndex.globalMatch(QString::fromUtf8(historyStep.readAll())))
        courts->exec(QStringLiteral("DROP INDEX ") + m.captured(1));
    // Indexes of later steps are dropped and an older index is made again, as an older club had
    // them.
    courts->exec(QStringLiteral("DROP INDEX \"EMails.Message Digest\""));
    courts->exec(QStringLiteral("DROP INDEX \"CourtUsage.Running and Waiting\""));
    courts->exec(QStringLiteral("CREATE INDEX \"CourtUsage.Active\" ON \"CourtUsage\" (\"Active\")"));
    // The three EMails columns added by later steps are taken away.
    for (const char *column : {"Sending Station", "Sending Since", "Message Digest"})
        courts->exec(QStringLiteral("ALTER TABLE \"EMails\" DROP COLUMN \"%1\"").arg(QLatin1String(column)));
    // With the version lowered, the start must run every step after 6.
    setVersion(6);
    ASSERT_FALSE(hasSendingStation());
    {
        // The rig is in a block of its own, so its connections are closed before the schema is
        // read below.
        StationRig rig(clock, folder, true, QStringLiteral("HOST1"));
        rig.data->FormCreate();
        // On failure the first dialog's text is printed.
        EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().text.toStdString();
        EXPECT_FALSE(rig.station.terminating);
        EXPECT_TRUE(rig.data->EMailTable().isActive());
    }
    // The start brought the club to the latest version and the EMails column is back.
    EXPECT_EQ(SchemaManager::currentVersion(courts->db()), latest);
    EXPECT_TRUE(hasSendingStation());

    // A club a newer program has changed: this one does not know its tables.
    setVersion(latest + 1);
    const QByteArray before = clubState();
    StationRig rig(clock, folder, true, QStringLiteral("HOST1"));
    rig.data->FormCreate();
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_TRUE(rig.dialogs.shown[0].text.contains(QStringLiteral("made by a newer version of the program")))
        << rig.dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(rig.station.terminating);
    EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
    // A refused newer club is left exactly as it was, without any migration or status write.
    EXPECT_EQ(clubState(), before);
}

TEST_F(SDataTest, ADatabaseThatCannotBeWrittenEndsTheStartWithAClearError)
{
    // Skipped on PostgreSQL, where the role test covers the same case.
    skipUnlessSqlite() << "file permissions (on PostgreSQL: ARoleThatMayNotWrite...)";
    for (const QString &file : {club.courtsFile(), club.statusFile()}) {
        SCOPED_TRACE(file.toStdString());
        // The club database's hash is taken in both rounds, so the round on the station file also
        // checks that the club file stays untouched.
        const QByteArray before = fileHash(club.courtsFile());
        // makeUnwritable reports false where no way to do this exists, and the test is skipped.
        if (!makeUnwritable(file))
            GTEST_SKIP() << "no way to make a file read-only here";
        StationRig rig(clock, folder, true, QStringLiteral("HOST1"));
        rig.data->FormCreate();
        // Writability is restored right after the start, before any assertion, so a failed ASSERT
        // cannot leave the file unwritable for the next round or for the folder's removal.
        makeWritable(file);

        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        // The text names which database cannot be written, followed by its file.
        const QString what = file == club.courtsFile() ? QStringLiteral("The club database cannot be written - ")
                                                       : QStringLiteral("The station database cannot be written - ");
        EXPECT_TRUE(
            rig.dialogs.shown[0].text.startsWith("Database connection error - unable to connect to database ["));
        EXPECT_TRUE(rig.dialogs.shown[0].text.contains(what + file)) << rig.dialogs.shown[0].text.toStdString();
        // "readonly" is the engine's own word, carried in the message.
        EXPECT_TRUE(rig.dialogs.shown[0].text.contains("readonly")) << rig.dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(rig.station.terminating);
        EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
        EXPECT_EQ(fileHash(club.courtsFile()), before);
    }
}

// On PostgreSQL: a server that lets the station only read (the database set read-only).
TEST_F(SDataTest, ADatabaseServerThatOnlyReadsEndsTheStartWithAClearError)
{
    // Only a PostgreSQL server can be set to refuse writes this way.
    if (!testOnPostgres())
        GTEST_SKIP() << "about a PostgreSQL server";
    const QString name = courts->value(QStringLiteral("SELECT current_database()")).toString();
    // New transactions in this database are read-only from now on. The setting is undone right
    // after the start.
    courts->exec(QStringLiteral("ALTER DATABASE \"%1\" SET default_transaction_read_only = on").arg(name));
    // The SchemaVersion rows are snapshotted, so an attempted migration would show.
    const QStringList before = courts->rows(QStringLiteral("SchemaVersion"));
    StationRig rig(clock, folder, true, QStringLiteral("HOST1"));
    rig.data->FormCreate();
    courts->exec(QStringLiteral("ALTER DATABASE \"%1\" RESET default_transaction_read_only").arg(name));

    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    const QString text = rig.dialogs.shown[0].text;
    EXPECT_TRUE(text.startsWith("Database connection error - unable to connect to database [")) << text.toStdString();
    // On PostgreSQL the file named is what courtsFile() gives for this module.
    EXPECT_TRUE(text.contains("The club database cannot be written - " + rig.data->courtsFile())) << text.toStdString();
    EXPECT_TRUE(text.contains("read-only")) << text.toStdString();
    // A read-only server is reported at once, not waited for as a lock is.
    EXPECT_FALSE(rig.busy.texts.contains("Waiting for the database - locked by another program ....."));
    EXPECT_TRUE(rig.station.terminating);
    EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
    EXPECT_EQ(courts->rows(QStringLiteral("SchemaVersion")), before);
}

// The club database opened again (here at the end of an exclusive use) while it could only be read:
// on SQLite a file and folder that went read-only (the engine then opens the file read-only, for
// good), on PostgreSQL a server that lets new connections only read. The station says so at once,
// lives without the database and looks for it again until it can write it; then it writes again.
TEST_F(SDataTest, AReopeningThatFindsTheDatabaseReadOnlyWaitsUntilItCanBeWrittenAgain)
{
    // The database name is needed only on PostgreSQL.
    const QString name = testOnPostgres() ? courts->value(QStringLiteral("SELECT current_database()")).toString()
                                          : QString();
    // Switches read-only on or off. On SQLite both the file and its folder are made unwritable.
    // The && stops at the first step that fails, and false then means the case cannot be made
    // here.
    const auto readOnly = [&](bool on) {
        if (testOnPostgres()) {
            courts->exec(on ? QStringLiteral("ALTER DATABASE \"%1\" SET default_transaction_read_only = on").arg(name)
                            : QStringLiteral("ALTER DATABASE \"%1\" RESET default_transaction_read_only").arg(name));
            return true;
        }
        if (!on) {
            makeWritable(folder);
            makeWritable(club.courtsFile());
            return true;
        }
        return makeUnwritable(club.courtsFile()) && makeUnwritable(folder);
    };
    // The master's row starts "Shared", so the end state can be compared.
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Shared"), 46000.4);
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();
    // Closing leaves the master in exclusive use, from which it reopens below.
    ASSERT_TRUE(m->data->CloseDataConnections(false));
    // The guard makes the files writable again on any way out of the test, the skip and a failed
    // ASSERT included.
    const auto restore = qScopeGuard([&] { readOnly(false); });
    if (!readOnly(true))
        GTEST_SKIP() << "no way to make a folder read-only here";
    // Only the lines the reopening writes are counted from here.
    m->log.clear();

    EXPECT_FALSE(m->data->reopenAfterExclusiveUse());
    EXPECT_TRUE(m->station.connectionLost);
    EXPECT_EQ(m->data->connectionLostText(), SData::kNotWritableText);
    // Exactly one line, the not-writable text followed by the club database's detail.
    ASSERT_EQ(m->logTexts().size(), 1u) << m->logTexts().join(u'\n').toStdString();
    EXPECT_TRUE(m->logTexts()[0].startsWith(SData::kNotWritableText
                                            + QStringLiteral(" - The club database cannot be "
                                                             "written - ")))
        << m->logTexts()[0].toStdString();

    // One look for the database, once the wait before it has passed: whether it was taken back.
    const auto look = [&] {
        clock.advanceMs(ConnectionRecovery::kLongestRetryMs + 1);
        if (m->data->tryReconnect())
            return true;
        QDeadlineTimer deadline(kHangMs);
        // A real sleep of 2 ms per turn, because the look runs apart from the manual clock.
        while (m->data->lookingForDatabases() && !deadline.hasExpired())
            QThread::msleep(2);
        return m->data->tryReconnect();
    };
    // Found while it stays read-only, but not taken back.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(look());
    EXPECT_TRUE(m->station.connectionLost);
    EXPECT_EQ(m->data->connectionLostText(), SData::kNotWritableText);

    readOnly(false);
    // Once writable, one look takes the connection back. retryReopen then reopens the tables, and
    // the master's row is "Shared" again.
    ASSERT_TRUE(look());
    EXPECT_FALSE(m->station.connectionLost);
    ASSERT_TRUE(m->data->retryReopen());
    EXPECT_TRUE(m->data->ClublistTable().isActive());
    EXPECT_EQ(rawStatus("HOST1", "Master"), QStringLiteral("Shared"));
    const QStringList lines = m->logTexts();
    // The not-writable text is logged only once, although three looks found the database
    // read-only.
    EXPECT_EQ(lines.filter(SData::kNotWritableText).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("The club database can be written again - reconnected after ")).size(), 1)
        << lines.join(u'\n').toStdString();
}

// The engine's word for a lock that was not given in time.
QString lockedText()
{
    // The text each engine puts in the error for a lock that was not granted in time.
    return testOnPostgres() ? QStringLiteral("lock timeout") : QStringLiteral("database is locked");
}

// On PostgreSQL the role's rights stand where an SQLite file's permissions do.
TEST_F(SDataTest, ARoleThatMayNotWriteEndsTheStartWithAClearError)
{
    if (!testOnPostgres())
        GTEST_SKIP() << "about PostgreSQL roles";
    // A role name made unique by a UUID, so runs on the same server do not clash.
    const QString role = QStringLiteral("reader_") + QUuid::createUuid().toString(QUuid::Id128);
    QString error;
    // The role is created on the test cluster itself, outside the club database.
    ASSERT_TRUE(runOnTestCluster(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(role), &error)) << error.toStdString();
    for (const DatabaseLocation::Which readOnly : {DatabaseLocation::Which::Courts, DatabaseLocation::Which::Status}) {
        const QString readOnlySchema = DatabaseLocation::schemaName(readOnly);
        SCOPED_TRACE(readOnlySchema.toStdString());
        // The schema this round leaves writable is the other one.
        const QString writable = readOnly == DatabaseLocation::Which::Courts ? QStringLiteral("status")
                                                                             : QStringLiteral("courts");
        // The role may read both schemas but write only the other one's tables.
        courts->exec(QStringLiteral("GRANT USAGE ON SCHEMA courts, status TO \"%1\"").arg(role));
        courts->exec(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA courts, status TO \"%1\"").arg(role));
        courts->exec(
            QStringLiteral("GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %1 TO \"%2\"").arg(writable, role));
        // The station's own data folder names the same database with the role that may not write.
        QTemporaryDir stationFolder;
        PostgresServer server = club.location().server();
        server.user = role;
        const DatabaseLocation location = DatabaseLocation::postgres(stationFolder.path(), server);
        ASSERT_TRUE(location.write(&error)) << error.toStdString();

        StationRig rig(clock, stationFolder.path(), true, QStringLiteral("HOST1"));
        rig.data->FormCreate();

        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        const QString what = readOnly == DatabaseLocation::Which::Courts
                                 ? QStringLiteral("The club database cannot be written - ")
                                 : QStringLiteral("The station database cannot be written - ");
        // The dialog names the schema that cannot be written, by its location description.
        EXPECT_TRUE(rig.dialogs.shown[0].text.contains(what + location.describe(readOnly)))
            << rig.dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(rig.dialogs.shown[0].text.contains("permission denied")) << rig.dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(rig.station.terminating);
        EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
        // The grants are revoked before the next round, so the rights of one round do not carry
        // over to the other.
        courts->exec(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA courts, status FROM \"%1\"").arg(role));
    }
    // On PostgreSQL, what a role was granted must go before the role itself can be dropped.
    courts->exec(QStringLiteral("DROP OWNED BY \"%1\"").arg(role));
    EXPECT_TRUE(runOnTestCluster(QStringLiteral("DROP ROLE \"%1\"").arg(role), &error)) << error.toStdString();
}

TEST_F(SDataTest, ADatabaseLockedByAnotherProgramIsWaitedForThenGivenUpWithAnExitCode)
{
    // The lock is given back during the wait: the station starts as usual.
    {
        // Another connection keeps a write lock, so the start must wait for it.
        courts->holdWriteLock();  // past the lock timeout on PostgreSQL
        StationRig rig(clock, folder, true, QStringLiteral("HOST1"));
        int retries = 0;
        // The lock is released in the second one-second wait. The start must then get through
        // without waiting again.
        rig.betweenWaits = [&](int ms) {
            if (ms == 1000 && ++retries == 2)
                courts->exec("ROLLBACK");
        };
        rig.data->FormCreate();
        // Exactly two polls: the start went on as soon as the lock was gone.
        EXPECT_EQ(retries, 2);
        EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.texts().join(u'\n').toStdString();
        EXPECT_FALSE(rig.station.terminating);
        EXPECT_TRUE(rig.data->ClublistTable().isActive());
        // While it waits, the busy indicator says the database is locked by another program.
        EXPECT_TRUE(rig.busy.texts.contains("Waiting for the database - locked by another program ....."));
        // After the wait the master's start still clears the remote shutdown flag.
        EXPECT_EQ(courts->value("SELECT COUNT(*) FROM \"Shutdown\" WHERE \"Remote Shutdown\" = 1").toInt(), 0);
    }
    // The lock is kept: after the wait the start ends with the error and a non-zero exit code.
    {
        courts->holdWriteLock();  // past the lock timeout on PostgreSQL
        // The wait is cut to 3000 ms, so the give-up comes after a few manual-clock seconds.
        StationRig rig(clock, folder, true, QStringLiteral("HOST1"), 3000);
        const std::int64_t start = clock.monotonicMs();
        rig.data->FormCreate();
        // The lock is released only after FormCreate has given up.
        courts->exec("ROLLBACK");
        // The manual clock moved at least the 3000 ms wait and no more than 2 s beyond it.
        EXPECT_GE(clock.monotonicMs() - start, 3000);
        EXPECT_LE(clock.monotonicMs() - start, 5000);
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        // The dialog carries the engine's own lock text.
        EXPECT_TRUE(rig.dialogs.shown[0].text.contains(lockedText())) << rig.dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(rig.station.terminating);
        EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
    }
}

TEST_F(SDataTest, MasterIsTheStationWhoseDataFolderIsLocal)
{
    for (bool local : {true, false}) {
        // The same name on a local and on a non-local folder: only the local one becomes master,
        // in SData and in the Station.
        auto rig = station(local, QStringLiteral("PC"));
        rig->data->FormCreate();
        EXPECT_EQ(rig->data->IsMaster(), local);
        EXPECT_EQ(rig->station.isMaster, local);
    }
    // The real test: a temporary folder lies on this computer; a folder that cannot be examined
    // does not count as local.
    EXPECT_TRUE(isLocalFileSystem(folder));
    EXPECT_FALSE(isLocalFileSystem(folder + "/no/such/folder"));
    EXPECT_FALSE(isLocalFileSystem(QString()));
}

// Where the club's settings name a PostgreSQL server, the master is the station they name, or,
// when they name none, the station on the server's own PC.
TEST_F(SDataTest, OnAServerTheMasterIsTheNamedStationElseTheOneOnTheServersPc)
{
    // Socket folders, localhost in any case and the loopback addresses count as this PC.
    // Documentation addresses and a foreign host name do not.
    const struct {
        const char *host;
        bool local;
    } hosts[] = {
        {"/var/run/postgresql", true}, {"localhost", true},    {"LocalHost", true},
        {"127.0.0.1", true},           {"::1", true},          {"192.0.2.7", false},
        {"db.example.org", false},     {"2001:db8::1", false},
    };
    for (const auto &h : hosts) {
        PostgresServer server;
        server.host = QLatin1String(h.host);
        server.name = QStringLiteral("club");
        EXPECT_EQ(DatabaseLocation::postgres(folder, server).serverIsLocal(), h.local) << h.host;
    }
    PostgresServer own;
    // The PC's own host name counts as local.
    own.host = QHostInfo::localHostName();
    own.name = QStringLiteral("club");
    EXPECT_TRUE(DatabaseLocation::postgres(folder, own).serverIsLocal());
    // The server PC's settings may name it by its address on the club network.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        own.host = address.toString();
        // Link-local addresses carry '%' and their interface. They are left out.
        if (!own.host.contains(u'%')) {  // a link-local address with its interface
            EXPECT_TRUE(DatabaseLocation::postgres(folder, own).serverIsLocal()) << own.host.toStdString();
        }
    }
    // A default location, meaning SQLite files, has no server and so none on this PC.
    EXPECT_FALSE(DatabaseLocation().serverIsLocal());  // SQLite files

    if (!testOnPostgres())
        GTEST_SKIP() << "the stations need the PostgreSQL test server";
    // The rest needs the test server, whose socket folder counts as local.
    const DatabaseLocation club = DatabaseLocation::forFolder(folder);
    ASSERT_TRUE(club.isPostgres());
    ASSERT_TRUE(club.serverIsLocal());  // the test server's socket folder
    const struct {
        const char *master;  // Master= of the settings
        const char *station;
        bool isMaster;
    } cases[] = {
        {"", "PC2", true},  // none named: the server runs on this PC
        {"OFFICE", "OFFICE", true},
        {"office", "Office", true},  // names compare without regard to case
        {"OFFICE", "PC2", false},    // another station is named, though the server is here
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.master) + " / " + c.station);
        PostgresServer server = club.server();
        // The Master= setting is written into the club folder's settings for each case.
        server.master = QLatin1String(c.master);
        QString error;
        ASSERT_TRUE(DatabaseLocation::postgres(folder, server).write(&error)) << error.toStdString();
        SData::Options options;  // the production rule: no answer given for the server's PC
        options.dataFolder = folder;
        ScriptedDialogs dialogs;
        // A bare Station and SData, with no busy indicator, so the production answer on locality
        // is used.
        Station st(clock, dialogs);
        st.stationName = QLatin1String(c.station);
        st.exitHook = [](int) {};
        // The null pointer is the busy indicator: this module runs without one.
        SData data(st, nullptr, options);
        data.FormCreate();
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(data.IsMaster(), c.isMaster);
        EXPECT_EQ(st.isMaster, c.isMaster);
    }
}

TEST_F(SDataTest, BrokenDatabaseSettingsEndTheStartWithAClearConnectionError)
{
    // The fixture's connections are closed, because the settings in the folder are broken in turn.
    courts.reset();
    status.reset();
    // The settings file SData reads in the club folder. A null case makes a folder of that name
    // instead.
    const QString file = folder + u'/' + DatabaseLocation::kSettingsFileName;
    const struct {
        QByteArray settings;  // null: a folder of that name
        const char *says;
    } cases[] = {
        {"[Database]\nEngine=Oracle\n", "name an unknown engine \"Oracle\""},
        {"[Database]\nEngine=PostgreSQL\nHost=/tmp\n", "name no database"},
        {"[Database]\nEngine=PostgreSQL\nHost=/tmp\nPort=fifty\nName=club\n", "give an invalid port \"fifty\""},
        {"[Database]\nEngine=PostgreSQL\nHost=/tmp\nPort=99999\nName=club\n", "give an invalid port \"99999\""},
        {"[Database]\nEngine=PostgreSQL\nHost=/tmp\nName=club\nSslMode=strict\n", "give an unknown SslMode \"strict\""},
        {"[Database]\nEngine=PostgreSQL\nHost=/tmp\nName=club x\n", "hold an invalid name \"club x\""},
        // A damaged file never passes for an SQLite club (the files a move left behind would be
        // used): random bytes, nothing, an engine left out, bytes that are no text, no file.
        {QByteArray("\x8f\x03\xd1\x00\xfe\x17\x9c\x00\x01", 9), "are not a text file"},
        {"", "are empty"},
        {" \n\n", "are empty"},
        {"[Database]\nHost=/tmp\nName=club\n", "name no engine"},
        {"[Database]\nEngine=\n", "name no engine"},
        {"[Database]\nEngine=SQLite\n\xc3\x28\n", "are not a text file"},
        {"[Database]\nEngine=SQLite\x07\n", "are not a text file"},
        {QByteArray(), "cannot be read"},
    };
    int written = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings.isNull() ? std::string("a folder") : c.settings.toPercentEncoding().toStdString());
        // Whatever the last case left, a file or a folder, is removed first.
        QFile::remove(file);
        QDir(file).removeRecursively();
        if (c.settings.isNull()) {
            ASSERT_TRUE(QDir().mkpath(file));
        } else {
            QFile ini(file);
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(c.settings);
            // Qt keeps a settings file it has read until its size or time changes: two cases of
            // one size written within the same moment would read the first one's text.
            ini.flush();
            // Each case gets a later modification time than the one before, one more second each:
            // 1 s, 2 s, and so on.
            ini.setFileTime(QDateTime::currentDateTime().addSecs(++written), QFileDevice::FileModificationTime);
            ini.close();
        }
        StationRig rig(clock, folder, true, QStringLiteral("HOST1"));
        rig.data->FormCreate();
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        const QString text = rig.dialogs.shown[0].text;
        // Every case gives the same connection-error opening, with the settings file's path, and
        // then its own reason.
        EXPECT_TRUE(text.startsWith("Database connection error - unable to connect to database [EXCEPTION: Class "
                                    "DatabaseError Message: The database settings "
                                    + file + " "))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
        // Broken settings are reported at once, without any wait.
        EXPECT_TRUE(rig.waits.empty());
        EXPECT_TRUE(rig.station.terminating);
        EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
    }
    // The folder made by the last case is removed, so the club folder is left without settings of
    // that name.
    QDir(file).removeRecursively();

    // A server that holds no such database answers at once: no wait.
    if (testOnPostgres()) {
        // The test server with a database name that surely does not exist.
        PostgresServer server = testPostgresServer();
        server.name = QStringLiteral("no_such_club_") + QUuid::createUuid().toString(QUuid::Id128);
        QString error;
        ASSERT_TRUE(DatabaseLocation::postgres(folder, server).write(&error)) << error.toStdString();
        StationRig rig(clock, folder, true, QStringLiteral("HOST1"));
        rig.data->FormCreate();
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        EXPECT_TRUE(rig.dialogs.shown[0].text.contains("does not exist")) << rig.dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(rig.dialogs.shown[0].text.contains(server.name)) << rig.dialogs.shown[0].text.toStdString();
        // A server that answers that the database is missing is not waited for.
        EXPECT_TRUE(rig.waits.empty());
        EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
    }
}

// A server that cannot be reached (its PC still starting) is waited for as a locked database is.
TEST_F(SDataTest, AServerThatCannotBeReachedIsWaitedForThenGivenUp)
{
    // On PostgreSQL the club's real location is kept before the settings are overwritten, so it
    // can be written back during the wait.
    const std::optional<DatabaseLocation> club = testOnPostgres() ? std::optional(DatabaseLocation::forFolder(folder))
                                                                  : std::nullopt;
    // An empty temporary folder as the socket folder, where no server can be listening.
    QTemporaryDir nowhere;  // a socket folder where no server listens
    PostgresServer absent;
    absent.host = nowhere.path();
    absent.name = QStringLiteral("club");
    QString error;
    // The club folder's settings now point at the absent server.
    ASSERT_TRUE(DatabaseLocation::postgres(folder, absent).write(&error)) << error.toStdString();
    {
        StationRig rig(clock, folder, true, QStringLiteral("HOST1"), 3000);
        const std::int64_t start = clock.monotonicMs();
        rig.data->FormCreate();
        EXPECT_GE(clock.monotonicMs() - start, 3000);
        EXPECT_LE(clock.monotonicMs() - start, 5000);
        // The unreachable server is shown with the same waiting text as a locked database.
        EXPECT_TRUE(rig.busy.texts.contains("Waiting for the database - locked by another program ....."));
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        const QString text = rig.dialogs.shown[0].text;
        EXPECT_TRUE(text.startsWith("Database connection error - unable to connect to database ["))
            << text.toStdString();
        // The error names the socket folder that could not be reached.
        EXPECT_TRUE(text.contains(nowhere.path())) << text.toStdString();
        EXPECT_TRUE(rig.station.terminating);
        EXPECT_EQ(rig.station.exitCode, SData::kConnectionErrorExitCode);
    }
    // On SQLite there is no real location to write back, so the second part is PostgreSQL only.
    if (!club)
        return;
    // The server answers during the wait: the station starts as usual.
    StationRig rig(clock, folder, true, QStringLiteral("HOST1"));
    int retries = 0;
    rig.betweenWaits = [&](int ms) {
        // At the second one-second wait the real location is written back, so the next attempt
        // reaches the server.
        if (ms == 1000 && ++retries == 2) {
            QString writeError;
            EXPECT_TRUE(club->write(&writeError)) << writeError.toStdString();
        }
    };
    rig.data->FormCreate();
    // The start goes on after exactly two polls, as master.
    EXPECT_EQ(retries, 2);
    EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.texts().join(u'\n').toStdString();
    EXPECT_TRUE(rig.data->ClublistTable().isActive());
    EXPECT_TRUE(rig.data->IsMaster());
}

// A start opens every table on its first rows, the day's sessions and slots and the warnings of
// the last days: each through an index that hands them, however long the history. On SQLite the
// statements run again after the history grew (HistoryGrowth); on a server, where they cannot be
// traced, the club's history grows first and the rows each table handed the start are counted,
// its reads made in one transaction.
TEST_F(SDataTest, AStartReadsTheFirstRowsOfEachTableHoweverLongTheHistory)
{
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();
    ASSERT_TRUE(m->data->component(SData::Component::UsageTable).isActive());
    // The standing warnings watch the end-of-day abort text, so reading them queries the logbook
    // of the last days.
    StandingWarnings warnings(m->station);
    warnings.watch({QStringLiteral("Abort: End of Day routine")});
    // The history reaches 2000 days back from today.
    const double history = clock.now().date().days() - 2000;
    QSqlDatabase db = m->data->ADOConnection();

    if (!testOnPostgres()) {
        // The trace records the statements run on the club connection while the connections are
        // opened again and the warnings are read.
        StatementTrace started(db);
        ASSERT_TRUE(m->data->OpenDataConnections());
        warnings.Read();
        started.stop();
        // The logbook read must be among the traced statements, or the check below would pass
        // without seeing it.
        ASSERT_FALSE(started.statements().filter(QStringLiteral("FROM \"Logbook\" WHERE")).isEmpty());
        // The traced statements are run again after the history grew, and any whose work grew with
        // it is named.
        const QStringList grown = HistoryGrowth::statementsGrowingWithHistory(*courts, {&started}, history);
        EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
        return;
    }
    // The history is grown first, and ANALYZE lets the planner see the grown tables.
    HistoryGrowth::grow(*courts, history);
    courts->exec(QStringLiteral("ANALYZE"));
    // The counts of the rows read are the transaction's own.
    ASSERT_TRUE(db.transaction());
    // OpenDataConnections runs inside the open transaction, so the server's transaction statistics
    // hold only these reads.
    ASSERT_TRUE(m->data->OpenDataConnections());
    warnings.Read();
    QSqlQuery q(db);
    // Any table that handed more than a quarter of HistoryGrowth::kRows, by scan or through an
    // index, is listed.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT \"relname\", \"seq_tup_read\", \"idx_tup_fetch\" FROM "
                                      "\"pg_stat_xact_user_tables\" WHERE \"seq_tup_read\" + "
                                      "COALESCE(\"idx_tup_fetch\", 0) > %1")
                           .arg(HistoryGrowth::kRows / 4)));
    QStringList read;
    while (q.next())
        read << QStringLiteral("%1: %2 rows scanned, %3 through an index")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    // The query is finished before the rollback, which throws away the transaction and its counts.
    q.finish();
    db.rollback();
    EXPECT_TRUE(read.isEmpty()) << read.join(u'\n').toStdString();
}

TEST_F(SDataTest, MonitoringSuspendedOpensUntaggedTablesReadOnlyAndWritesNoStatusWord)
{
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave W"), QStringLiteral("Closed"), QVariant());
    auto s = station(false, QStringLiteral("PC2"));
    s->data->FormCreate();
    // Closing leaves the slave's row "Closed". The start below must not change it while monitoring
    // is suspended.
    ASSERT_TRUE(s->data->CloseDataConnections(false));
    ASSERT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Closed"));

    s->station.monitoringSuspended = true;
    ASSERT_TRUE(s->data->OpenDataConnections());
    for (const SData::ComponentInfo &ci : SData::catalogue()) {
        if (ci.isQuery)
            continue;
        // With monitoring suspended, a table is read-only exactly when its tag is 0, except the
        // Status table. Queries are not checked.
        const bool readOnly = ci.tag == 0 && ci.id != SData::Component::StatusTable;
        EXPECT_EQ(s->data->component(ci.id).isReadOnly(), readOnly) << ci.name.toStdString();
    }
    // No status word is written while monitoring is suspended.
    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Closed"));

    s->station.monitoringSuspended = false;
    ASSERT_TRUE(s->data->CloseDataConnections(false));
    ASSERT_TRUE(s->data->OpenDataConnections());
    // Reopened with monitoring on, the untagged tables are writable again and the slave's row is
    // "Open".
    EXPECT_FALSE(s->data->TempClubListTable().isReadOnly());
    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Open"));
}

// --- closing ---

TEST_F(SDataTest, SlaveCloseWritesClosedPostsPendingEditsAndKeepsTheStationDatabase)
{
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave R"), QStringLiteral("Closed"), QVariant());
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave W"), QStringLiteral("Open"), 46000.4);
    auto s = station(false, QStringLiteral("PC2"));
    s->data->FormCreate();
    Dataset &setup = s->data->SetupTable();
    // A pending edit left unposted on the setup row, which the close must post.
    setup.first();
    setup.edit();
    setup.fieldByName(QStringLiteral("Saved Date Time")).setAsDouble(12345.5);

    EXPECT_TRUE(s->data->CloseDataConnections(false));

    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Closed"));
    EXPECT_EQ(rawStatus("PC2", "Slave R"), QStringLiteral("Closed"));
    // The edited value reached the database through the close.
    EXPECT_EQ(courts->value(QStringLiteral("SELECT \"Saved Date Time\" FROM \"Setup\"")).toDouble(), 12345.5);
    EXPECT_FALSE(s->data->ADOConnection().isOpen());
    // On a slave only the club connection closes. The station connection and the Status table stay
    // open.
    EXPECT_TRUE(s->data->StatusConnection().isOpen());
    EXPECT_TRUE(s->data->StatusTable().isActive());
    for (const SData::ComponentInfo &ci : SData::catalogue()) {
        if (ci.id != SData::Component::StatusTable) {
            EXPECT_FALSE(s->data->component(ci.id).isActive()) << ci.name.toStdString();
        }
    }
    // A slave's close waits on no master poll.
    EXPECT_EQ(s->pollWaits(), 0);
    EXPECT_EQ(s->logTexts(),
              (QStringList{"Close data connections - start", "Close data connections - posted all tables",
                           "Close data connections - exit routine"}));
    // Every line of the close is written in category 2.
    for (const auto &[text, category] : s->log)
        EXPECT_EQ(category, 2);

    // Reopening marks the slave "Open" again.
    ASSERT_TRUE(s->data->OpenDataConnections());
    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Open"));
    EXPECT_TRUE(s->data->ClublistTable().isActive());
}

TEST_F(SDataTest, CloseAllOnTheMasterWritesNoStatusRow)
{
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Shared"), 46000.4);
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave W"), QStringLiteral("Open"), 46000.4);
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();
    // The Status rows as they stand before closing everything.
    const QStringList before = status->rows(QStringLiteral("Status"));

    // Closing all on the master writes no status word and closes the station connection and Status
    // table too.
    EXPECT_TRUE(m->data->CloseDataConnections(true));

    EXPECT_EQ(status->rows(QStringLiteral("Status")), before);
    EXPECT_FALSE(m->data->ADOConnection().isOpen());
    EXPECT_FALSE(m->data->StatusConnection().isOpen());
    EXPECT_FALSE(m->data->StatusTable().isActive());
    EXPECT_EQ(m->pollWaits(), 0);
}

// The pauses after disconnecting give the other stations time to let go of the files; a station
// alone on the club database closes at once (a shutdown, a backup).
TEST_F(SDataTest, PausesAfterDisconnectingAreMadeOnlyWhenAnotherStationIsConnected)
{
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Shared"), 46000.4);
    // The only other station is "Closed", so the master is alone on the club database.
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave W"), QStringLiteral("Closed"), 46000.4);
    {
        auto alone = station(true, QStringLiteral("HOST1"));
        alone->data->FormCreate();
        // Alone, a close records that no other station was connected, and a later close of
        // everything makes no wait at all.
        EXPECT_TRUE(alone->data->CloseDataConnections(false));
        EXPECT_FALSE(alone->data->OtherStationsConnectedAtClose());
        ASSERT_TRUE(alone->data->OpenDataConnections());
        EXPECT_TRUE(alone->data->CloseDataConnections(true));
        EXPECT_TRUE(alone->waits.empty());
    }
    // The other station now counts as connected.
    status->exec(QStringLiteral("UPDATE \"Status\" SET \"Status\" = 'Open' WHERE \"Computer Name\" = 'PC2'"));
    auto shared = station(true, QStringLiteral("HOST1"));
    shared->data->FormCreate();
    EXPECT_TRUE(shared->data->CloseDataConnections(true));
    EXPECT_TRUE(shared->data->OtherStationsConnectedAtClose());
    // With another station connected, the master pauses twice for 2000 ms after disconnecting.
    EXPECT_EQ(shared->waits, (std::vector<int>{2000, 2000}));

    // A slave closing waits for its master.
    auto slave = station(false, QStringLiteral("PC2"));
    slave->data->FormCreate();
    EXPECT_TRUE(slave->data->CloseDataConnections(true));
    // The slave pauses the same two times when it closes.
    EXPECT_EQ(slave->waits, (std::vector<int>{2000, 2000}));
}

TEST_F(SDataTest, CloseAllOnASlaveWritesClosed)
{
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave W"), QStringLiteral("Open"), 46000.4);
    auto s = station(false, QStringLiteral("PC2"));
    s->data->FormCreate();
    EXPECT_TRUE(s->data->CloseDataConnections(true));
    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Closed"));
    EXPECT_FALSE(s->data->StatusConnection().isOpen());
}

// --- the master's exclusive-use handshake ---

TEST_F(SDataTest, MasterWithoutSlavesObtainsExclusiveUseAtTheFirstPoll)
{
    // The only row is the master's own, so no slave can hold the database.
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Shared"), 46000.4);
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();

    EXPECT_TRUE(m->data->CloseDataConnections(false));

    // The first poll already finds no open slave, so not one one-second wait is made.
    EXPECT_EQ(m->pollWaits(), 0);
    EXPECT_EQ(rawStatus("HOST1", "Master"), QStringLiteral("Exclusive"));
    EXPECT_EQ(m->logTexts(),
              (QStringList{"Close data connections - start", "Close data connections - posted all tables",
                           "Close data connections - master obtained exclusive use of database",
                           "Close data connections - exit routine"}));
    EXPECT_TRUE(m->busy.texts.contains("Closing data connections ....."));
    EXPECT_TRUE(m->busy.texts.contains("Close table: ClublistTable"));
    // Every club table is closed with its own text. The Status table is not, because the handshake
    // reads and writes it.
    EXPECT_FALSE(m->busy.texts.contains("Close table: StatusTable"));
    EXPECT_TRUE(m->busy.texts.contains("Shut down database connection ...."));
    EXPECT_TRUE(m->busy.texts.contains("Waiting to get exclusive use of database....."));
    EXPECT_TRUE(m->data->StatusTable().isActive());
    EXPECT_FALSE(m->data->ADOConnection().isOpen());

    // Reopening gives the slaves the club database back.
    ASSERT_TRUE(m->data->OpenDataConnections());
    EXPECT_EQ(rawStatus("HOST1", "Master"), QStringLiteral("Shared"));
}

TEST_F(SDataTest, LiveSlaveThatClosesInTimeGivesExclusiveUse)
{
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Shared"), 46000.4);
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave R"), QStringLiteral("Closed"), QVariant());
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave W"), QStringLiteral("Open"), 46000.4);
    auto m = station(true, QStringLiteral("HOST1"));
    auto s = station(false, QStringLiteral("PC2"));
    m->data->FormCreate();
    s->data->FormCreate();

    // The slave sees "Exclusive" at its next master check, 3 s into the wait, and closes.
    int pollsSeen = 0;
    // At every poll wait the slave's heartbeat moves, so it looks alive. At the third it reads
    // "Exclusive" through its own dataset and closes.
    m->betweenWaits = [&](int ms) {
        if (ms != 1000)
            return;
        ++pollsSeen;
        setHeartbeat("PC2", "Slave W", clock.now().days());
        if (pollsSeen == 3) {
            ASSERT_EQ(statusOf(s->data->StatusTable(), "HOST1", "Master"), QStringLiteral("Exclusive"));
            ASSERT_TRUE(s->data->CloseDataConnections(false));
        }
    };
    const DateTime before = clock.now();

    EXPECT_TRUE(m->data->CloseDataConnections(false));

    // The master stops after three polls, with the slave now "Closed".
    EXPECT_EQ(m->pollWaits(), 3);
    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Closed"));
    EXPECT_EQ(rawStatus("HOST1", "Master"), QStringLiteral("Exclusive"));
    // The master's heartbeat went on: its row carries the time of the last poll.
    const double heartbeat =
        status->value(QStringLiteral("SELECT \"Date\" FROM \"Status\" WHERE \"Master\" = 'Master'")).toDouble();
    EXPECT_NEAR(heartbeat, clock.now().days(), 1e-9);
    EXPECT_GT(heartbeat, before.days());
    EXPECT_TRUE(m->logTexts().contains("Close data connections - master obtained exclusive use of database"));

    // The master reopens; the slave, seeing "Shared" again, reopens too.
    ASSERT_TRUE(m->data->OpenDataConnections());
    ASSERT_TRUE(s->data->OpenDataConnections());
    EXPECT_EQ(rawStatus("HOST1", "Master"), QStringLiteral("Shared"));
    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Open"));
}

TEST_F(SDataTest, DeadSlaveIsMarkedClosedAfterTenPolls)
{
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Shared"), 46000.4);
    // The slave's heartbeat is older than the master's and never moves.
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave W"), QStringLiteral("Open"), 46000.3);
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();
    std::vector<QString> seen;
    // Records the slave's word at every poll wait.
    m->betweenWaits = [&](int ms) {
        if (ms == 1000)
            seen.push_back(rawStatus("PC2", "Slave W"));
    };

    EXPECT_TRUE(m->data->CloseDataConnections(false));

    // Seen open at polls 1 to 9 (after each of them the master waits), closed at poll 10.
    EXPECT_EQ(m->pollWaits(), 9);
    // Nine waits and nine "Open" readings. The master writes "Closed" for it at the tenth poll,
    // after which no wait follows.
    EXPECT_EQ(seen, std::vector<QString>(9, QStringLiteral("Open")));
    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Closed"));
}

TEST_F(SDataTest, SlaveWithAMovingHeartbeatThatNeverClosesMakesTheMasterGiveUpAfter30Seconds)
{
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Shared"), 46000.4);
    // A slave that stays "Open" while its heartbeat moves at every poll.
    addStatusRow(QStringLiteral("PC2"), QStringLiteral("Slave W"), QStringLiteral("Open"), 46000.3);
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();
    // The heartbeat moves at every poll wait, so the slave is never taken for dead.
    m->betweenWaits = [&](int ms) {
        if (ms == 1000)
            setHeartbeat("PC2", "Slave W", clock.now().days());
    };
    const std::int64_t start = clock.monotonicMs();

    // The close gives up and returns false.
    EXPECT_FALSE(m->data->CloseDataConnections(false));

    // Thirty one-second waits, and the clock moved 2000 ms of pause plus 30000 ms of wait.
    EXPECT_EQ(m->pollWaits(), 30);
    EXPECT_EQ(clock.monotonicMs() - start, 2000 + 30000);  // the pause after disconnecting, then the wait
    // The slave's row is left "Open" and the master's stays "Exclusive". No success line is
    // logged, but the exit line is.
    EXPECT_EQ(rawStatus("PC2", "Slave W"), QStringLiteral("Open"));
    EXPECT_EQ(rawStatus("HOST1", "Master"), QStringLiteral("Exclusive"));
    EXPECT_FALSE(m->logTexts().contains("Close data connections - master obtained exclusive use of database"));
    EXPECT_TRUE(m->logTexts().contains("Close data connections - exit routine"));

    // The caller gives up and reopens: the master is "Shared" again.
    ASSERT_TRUE(m->data->OpenDataConnections());
    EXPECT_EQ(rawStatus("HOST1", "Master"), QStringLiteral("Shared"));
}

TEST_F(SDataTest, SilentSlaveBehindALiveOneIsMarkedOnlyTenPollsAfterTheLiveOneClosed)
{
    addStatusRow(QStringLiteral("HOST1"), QStringLiteral("Master"), QStringLiteral("Shared"), 46000.4);
    addStatusRow(QStringLiteral("LIVE"), QStringLiteral("Slave W"), QStringLiteral("Open"), 46000.3);
    // DEAD's heartbeat is the oldest and never moves. LIVE's moves until it closes.
    addStatusRow(QStringLiteral("DEAD"), QStringLiteral("Slave W"), QStringLiteral("Open"), 46000.2);
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();
    int polls = 0;
    int deadClosedAfterWait = -1;
    m->betweenWaits = [&](int ms) {
        if (ms != 1000)
            return;
        ++polls;
        // Records the first poll wait at which DEAD already reads "Closed". It stays -1 when DEAD
        // is marked only at the last poll, after which there is no wait.
        if (rawStatus("DEAD", "Slave W") == QStringLiteral("Closed") && deadClosedAfterWait < 0)
            deadClosedAfterWait = polls;
        // LIVE's heartbeat moves at waits 1 to 11, and at wait 12 LIVE writes "Closed".
        if (polls < 12)
            setHeartbeat("LIVE", "Slave W", clock.now().days());
        else if (polls == 12)  // the live slave closes after the 12th poll
            status->exec(
                QStringLiteral("UPDATE \"Status\" SET \"Status\" = 'Closed' WHERE \"Computer Name\" = 'LIVE'"));
    };

    EXPECT_TRUE(m->data->CloseDataConnections(false));

    // Poll 13 is the first to pass the live slave; the dead one is counted from there and marked
    // at its 10th count, poll 22, after 21 waits. Polled since the start it would have gone at
    // poll 13.
    EXPECT_EQ(m->pollWaits(), 21);
    // DEAD was not marked before the last poll.
    EXPECT_EQ(deadClosedAfterWait, -1);
    EXPECT_EQ(rawStatus("DEAD", "Slave W"), QStringLiteral("Closed"));
    EXPECT_EQ(rawStatus("LIVE", "Slave W"), QStringLiteral("Closed"));
}

// --- other handlers ---

TEST_F(SDataTest, PostRefusedByTheDatabaseGivesUpALedgerRowSilently)
{
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();
    Dataset &events = m->data->EventTable();
    const int before = courts->value(QStringLiteral("SELECT COUNT(*) FROM \"Events\"")).toInt();

    // Another station holds the club database (on PostgreSQL: the table) locked past the timeout.
    courts->holdTableLocked(QStringLiteral("Events"));
    events.append();
    events.fieldByName(QStringLiteral("Mem_No")).setAsDouble(1001);
    // For a ledger table the refused post ends in Abort, not an error dialog, and the dataset is
    // back in Browse with the row given up.
    EXPECT_THROW(events.post(), Abort);
    EXPECT_EQ(events.state(), Dataset::State::Browse);
    // The lock is released before the rows are counted.
    courts->exec(QStringLiteral("COMMIT"));

    // No row was added, neither by the failed post nor later.
    EXPECT_EQ(courts->value(QStringLiteral("SELECT COUNT(*) FROM \"Events\"")).toInt(), before);
}

TEST_F(SDataTest, FormCloseSwitchesOffTheTablesFilter)
{
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();
    Dataset &tables = m->data->TablesTable();
    // A filter is set and switched on, so the close has something to clear.
    tables.setFilterText(QStringLiteral("[Id] <= 6"));
    tables.setFiltered(true);
    m->data->FormClose();
    // After FormClose the filter is off and its text empty.
    EXPECT_FALSE(tables.filtered());
    EXPECT_TRUE(tables.filterText().isEmpty());
}

TEST_F(SDataTest, DayQueriesSelectByTheBoundDayNumber)
{
    // The bound day, the clock's own day.
    const int today = 46000;
    // Four finished-state rows with Active 0: yesterday at noon, today at a quarter and three
    // quarters of the day, and tomorrow at noon.
    for (double date : {today - 1 + 0.5, today + 0.25, today + 0.75, today + 1 + 0.5})
        courts->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"Court\", \"Active\") VALUES (?, 1, 0)"),
                     {date});
    // A session of an earlier day still running stays in the usage query; finished ones do not.
    courts->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"Court\", \"Active\") VALUES (?, 2, 1)"),
                 {today - 2 + 0.9});
    courts->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"Court\", \"Active\") VALUES (?, 2, 2)"),
                 {today - 1 + 0.9});
    // BOOKFILE is emptied, so only the bookings below are there.
    courts->exec(QStringLiteral("DELETE FROM \"BOOKFILE\""));
    // Bookings for yesterday, two for today and one for tomorrow. Today's start at 0.6, the others
    // at 0.5.
    for (double date : {double(today - 1), double(today), double(today), double(today + 1)})
        courts->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\") VALUES (?, ?)"),
                     {date, date == today ? 0.6 : 0.5});
    // The later of today's bookings, the one with the highest Id, is moved to 0.4. Start-time
    // order then differs from insertion order, and the result must read 0.4, 0.6.
    courts->exec(QStringLiteral("UPDATE \"BOOKFILE\" SET \"StartTime1\" = 0.4 WHERE \"Id\" = "
                                "(SELECT MAX(\"Id\") FROM \"BOOKFILE\" WHERE \"Date\" = ?)"),
                 {double(today)});
    auto m = station(true, QStringLiteral("HOST1"));
    m->data->FormCreate();

    // The usage query is bound to today before it is read.
    m->data->SetUsageQueryDay(today);
    Dataset &usage = m->data->UsageQuery();
    EXPECT_TRUE(usage.isActive());
    QList<double> dates;
    for (usage.first(); !usage.eof(); usage.next())
        dates << usage.fieldByName(QStringLiteral("Date")).asDouble();
    // In date order the query keeps the running session of two days earlier and every row from
    // today on, tomorrow included. It drops yesterday's rows, both the one with Active 0 and the
    // finished one with Active 2.
    EXPECT_EQ(dates, (QList<double>{today - 2 + 0.9, today + 0.25, today + 0.75, today + 1.5}));
    EXPECT_TRUE(usage.locate({QStringLiteral("Court"), QStringLiteral("Active")}, {2, 1}));
    EXPECT_FALSE(usage.locate({QStringLiteral("Court"), QStringLiteral("Active")}, {2, 2}));

    // The booking query bound to today returns only today's two bookings, in start-time order.
    m->data->SetBookingQueryDay(today);
    Dataset &booking = m->data->BookingQuery();
    QList<double> starts;
    for (booking.first(); !booking.eof(); booking.next()) {
        EXPECT_EQ(booking.fieldByName(QStringLiteral("Date")).asDouble(), double(today));
        starts << booking.fieldByName(QStringLiteral("StartTime1")).asDouble();
    }
    EXPECT_EQ(starts, (QList<double>{0.4, 0.6}));

    // The day's commands survive closing and reopening the connections.
    ASSERT_TRUE(m->data->CloseDataConnections(false));
    ASSERT_TRUE(m->data->OpenDataConnections());
    EXPECT_EQ(m->data->BookingQuery().recordCount(), 2);
}

}  // namespace
