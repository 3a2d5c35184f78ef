/*
 * Tests CompactService::CompactDatabase on a club's courts file through the MaintenanceRig
 * fixture. Each test bloats the file with rows that are inserted and then deleted, runs a
 * compaction, and checks the file's size and content, the order of the log lines, the dialogs
 * shown, and that the station's tables and master status are back to normal. Options passed
 * through useOptions inject faults: a replaceFile that fails, a stop before a swap step, overtaken
 * online copies, or a hook that writes between steps. A file with SQLite auto_vacuum NONE is
 * rewritten in full and swapped under exclusive use. A file set to incremental (2) gives its pages
 * back in steps, and no station is asked to close.
 */
#include "MaintenanceRig.h"

#include "backup/CompactService.h"
#include "platform/ProgressDisplay.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <atomic>
#include <utility>

namespace {

class CompactTest : public MaintenanceRig {
protected:
    void SetUp() override
    {
        MaintenanceRig::SetUp();
        // Built with no progress display and the fixture's default options; a test that needs
        // other options replaces this service through useOptions.
        compact = std::make_unique<CompactService>(*data, nullptr, options);
    }
    void useOptions(CompactService::Options o)
    {
        // Destroys the previous service, so a test must call this after filling in its options and
        // before it compacts.
        compact = std::make_unique<CompactService>(*data, nullptr, std::move(o));
    }
    // Rows written and removed again: the file keeps their pages until it is compacted.
    void bloat()
    {
        // Inserts 3000 rows, each with a 190-character description (SQLite's printf repeats the
        // character to the precision), so that the deletion below leaves hundreds of kilobytes of
        // free pages.
        courts->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                    "INSERT INTO \"Logbook\" (\"Date\", \"Description\") "
                                    "SELECT 46000, printf('%.190c', 'x') FROM n"));
        courts->exec(QStringLiteral("DELETE FROM \"Logbook\""));
        // The marker is written after the deletion, so a compacted file can be shown to carry the
        // last committed write.
        courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Marker Club'"));
    }
    QString marker()
    {
        // A fresh connection reads whatever file now has the club's name, not the one the test's
        // own connection may still hold open after a swap.
        RawConnection c(club.courtsFile());
        return c.value(QStringLiteral("SELECT \"CUSTOMER\" FROM \"Setup\"")).toString();
    }
    // The test's own connection, to the file that now has the club's name (a swap replaced it).
    void reconnect() { courts = std::make_unique<RawConnection>(club.courtsFile()); }
    void setMarker(const QString &text)
    {
        courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = ?"), {text});
    }
    // A club file as every program before this one left it: its free pages are given back only by
    // rewriting the whole file.
    void freedOnlyInFull()
    {
        // In SQLite a change of auto_vacuum between NONE and the other modes takes effect only
        // when VACUUM rebuilds the file, so both statements are needed.
        courts->exec(QStringLiteral("PRAGMA auto_vacuum = NONE"));
        courts->exec(QStringLiteral("VACUUM"));
        ASSERT_EQ(courts->value(QStringLiteral("PRAGMA auto_vacuum")).toInt(), 0);
    }
    static int autoVacuum(const QString &file)
    {
        RawConnection c(file);
        return c.value(QStringLiteral("PRAGMA auto_vacuum")).toInt();
    }
    // The file's identity and its number of names.
    static std::pair<ino_t, nlink_t> inode(const QString &path)
    {
        // A path that cannot be stat'ed gives {0, 0}, which fails any expected link count of 1.
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {0, 0};
        return {st.st_ino, st.st_nlink};
    }

    QStringList entries() const
    {
        // Hidden entries are listed too, so a leftover dotfile in the Compact folder makes an
        // emptiness check fail.
        return QDir(app + QStringLiteral("/Compact")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Copied into the service built by SetUp; changing it later has no effect until useOptions
    // builds a new service.
    CompactService::Options options;
    std::unique_ptr<CompactService> compact;
};

// The first compaction of a club file that frees its pages only in full rewrites it once, and sets
// it to give its free pages back in steps from then on.
TEST_F(CompactTest, CompactionReplacesTheFileWithASmallerOneOfTheSameContent)
{
    // Runs only on SQLite, where the file itself is rewritten and swapped.
    skipUnlessSqlite();
    freedOnlyInFull();
    bloat();
    const qint64 before = QFileInfo(club.courtsFile()).size();
    const QVariant version = courts->value(QStringLiteral("PRAGMA user_version"));

    // The second argument false asks for no saved copy, so the Compact folder must end up empty.
    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), false, true));

    // Most of the bloat is free pages, so a real compaction at least halves the size.
    EXPECT_LT(QFileInfo(club.courtsFile()).size(), before / 2);
    EXPECT_EQ(marker(), QStringLiteral("Marker Club"));
    RawConnection compacted(club.courtsFile());
    EXPECT_EQ(compacted.value(QStringLiteral("PRAGMA user_version")), version);
    EXPECT_EQ(compacted.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // 2 is SQLite's incremental mode: later compactions of this file take the in-steps path.
    EXPECT_EQ(compacted.value(QStringLiteral("PRAGMA auto_vacuum")).toInt(), 2);
    EXPECT_TRUE(logged(QStringLiteral("Compact database - rewritten once in full")));
    // Both the engine's output, CompactCourts.db, and any copy have gone once the swap is done.
    EXPECT_TRUE(entries().isEmpty());
    const QString target = app + QStringLiteral("/Compact/CompactCourts.db");
    EXPECT_EQ(compact->targetFile(), target);
    // The order start, exclusive use obtained, end shows that the copy was made before the
    // stations were asked to close, and the swap came after.
    const int start = logIndex(QStringLiteral("Compact database - start to file ") + target);
    const int obtained = logIndex(QStringLiteral("Close data connections - master obtained exclusive use"));
    const int end = logIndex(QStringLiteral("Compact database - end to file ") + target);
    EXPECT_TRUE(start >= 0 && start < obtained && obtained < end) << log.join(u'\n').toStdString();
    EXPECT_TRUE(shownTexts().isEmpty());
    // The station works on the compacted file.
    EXPECT_TRUE(data->SetupTable().isActive());
    data->SetupTable().first();
    EXPECT_EQ(data->SetupTable().fieldByName(QStringLiteral("CUSTOMER")).asString(), QStringLiteral("Marker Club"));
    // The master goes back from Exclusive to Shared once the swap ends.
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
}

TEST_F(CompactTest, SavedCopyIsTheUncompactedFile)
{
    skipUnlessSqlite();
    freedOnlyInFull();
    bloat();
    const QByteArray original = fileHash(club.courtsFile());

    // The second argument true saves the uncompacted file in the Compact folder; the third false
    // shows no dialogs.
    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), true, false));

    const QString saved = app + QStringLiteral("/Compact/Courts-20260310-23h05.db");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Courts-20260310-23h05.db")});
    // The saved copy is byte for byte the file as it was before the compaction, while the live
    // file has changed.
    EXPECT_EQ(fileHash(saved), original);
    EXPECT_NE(fileHash(club.courtsFile()), original);
    EXPECT_TRUE(logged(QStringLiteral("Compact database - save copy before compact to") + saved));
    EXPECT_EQ(marker(), QStringLiteral("Marker Club"));
    for (const QString &path : {app + QStringLiteral("/Compact"), saved, club.courtsFile()})
        EXPECT_FALSE(openToOthers(path)) << path.toStdString();
    // Two files, each with its one name.
    EXPECT_NE(inode(saved).first, inode(club.courtsFile()).first);
    EXPECT_EQ(inode(saved).second, 1u);
    EXPECT_EQ(inode(club.courtsFile()).second, 1u);
}

TEST_F(CompactTest, FailedCopyOrRenameLeavesTheDatabaseAsItWas)
{
    skipUnlessSqlite();
    // Three faults, each run in turn on a freshly bloated file, with the folder and journal
    // removed at the end of each round.
    enum Fault { CopyFails, RenameFails, JournalBeside };
    for (Fault fault : {CopyFails, RenameFails, JournalBeside}) {
        SCOPED_TRACE(int(fault));
        freedOnlyInFull();
        bloat();
        CompactService::Options o;
        if (fault == CopyFails)  // the engine's output file cannot be written
            QDir().mkpath(app + QStringLiteral("/Compact/CompactCourts.db/in the way"));
        if (fault == RenameFails)
            o.replaceFile = [](const QString &, const QString &, QString *error) {
                *error = QStringLiteral("Device or resource busy");
                return false;
            };
        // An empty journal file beside the database makes the compaction stop without replacing
        // the file.
        if (fault == JournalBeside)  // another writer is at work on the file
            writeFile(club.courtsFile() + QStringLiteral("-journal"), QByteArray());
        useOptions(o);
        const QByteArray original = fileHash(club.courtsFile());
        log.clear();
        dialogs.shown.clear();

        // Only the RenameFails round runs without a saved copy; each round asks for dialogs, so
        // exactly one warning is expected.
        EXPECT_FALSE(compact->CompactDatabase(club.courtsFile(), fault != RenameFails, true));

        // Whatever step failed, the live file keeps its original bytes.
        EXPECT_EQ(fileHash(club.courtsFile()), original);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Warning);
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("Compact database error - exception [Class ")))
            << dialogs.shown[0].text.toStdString();
        // Noted, and written once the connections are open again; a copy that failed never asked
        // for them.
        const int error = logIndex(QStringLiteral("Compact database error - exception [Class "));
        // CopyFails stops before exclusive use is asked for, so no connection was closed; in the
        // other rounds the connections are reopened before the error is logged.
        if (fault == CopyFails)
            EXPECT_FALSE(logged(QStringLiteral("Close data connections")));
        else
            EXPECT_LT(logIndex(QStringLiteral("Close data connections - exit routine")), error);
        // The end line comes straight after the error line, so nothing else ran between the
        // failure and the exit.
        EXPECT_EQ(error + 1, logIndex(QStringLiteral("Compact database - end to file ")));
        EXPECT_TRUE(data->SetupTable().isActive());
        EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));

        // Clearing the folder and journal lets the next fault round start from a clean state.
        QDir(app + QStringLiteral("/Compact")).removeRecursively();
        QFile::remove(club.courtsFile() + QStringLiteral("-journal"));
    }
}

// The compacted copy is made while the stations go on; they are asked to close only for its swap.
// A write that comes after the copy was made is kept: the copy is made again before the swap.
TEST_F(CompactTest, TheCopyIsMadeWhileInUseAndAWriteAfterItIsKept)
{
    skipUnlessSqlite() << "the compaction of SQLite files";
    // The service announces the closing of connections through setText only after its copy is
    // made, so this display runs the test's write between the copy and the swap.
    struct WritesBeforeTheSwap final : ProgressDisplay {
        std::function<void()> write;
        void open(const QString &, const QString &, int, int) override {}
        void setText(const QString &text) override
        {
            if (text.startsWith(QStringLiteral("Closing database connection: ")) && write)
                write();
        }
        void setMaximum(int) override {}
        void setPosition(int) override {}
        void close() override {}
    } progress;
    bool copying = false;
    progress.write = [&] {
        // Records whether the write came while no connection had yet been closed, that is, while
        // the stations still worked.
        copying = !logged(QStringLiteral("Close data connections"));
        courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Written before the swap'"));
    };
    freedOnlyInFull();
    bloat();
    const qint64 before = QFileInfo(club.courtsFile()).size();
    CompactService service(*data, &progress, options);

    // No saved copy and no dialogs; the write inside the progress callback must survive into the
    // compacted file.
    ASSERT_TRUE(service.CompactDatabase(club.courtsFile(), false, false));
    EXPECT_TRUE(copying);
    EXPECT_EQ(marker(), QStringLiteral("Written before the swap"));
    EXPECT_LT(QFileInfo(club.courtsFile()).size(), before / 2);
    EXPECT_TRUE(
        logged(QStringLiteral("Compact database - the database was written after it was copied: compacted again")));

    // Copies overtaken at every try: made once nobody writes.
    courts = std::make_unique<RawConnection>(club.courtsFile());  // the file is a new one
    // The counter is handed to overtakenCopies, which makes each online copy see a later write
    // until it runs out.
    std::atomic<int> writes{1000000};
    CompactService::Options overtaken;
    overtaken.onlineCopy = overtakenCopies(&writes);
    useOptions(overtaken);
    freedOnlyInFull();
    bloat();
    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), false, false));
    RawConnection compacted(club.courtsFile());
    // The compacted file carries a marker written by the overtaken copies, so the last of those
    // writes was kept.
    EXPECT_TRUE(compacted.value(QStringLiteral("SELECT \"CUSTOMER\" FROM \"Setup\""))
                    .toString()
                    .startsWith(QStringLiteral("Written meanwhile ")));
    EXPECT_EQ(compacted.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
}

// A club file that gives its free pages back in steps is compacted while in use: no station is
// asked to close, another station's writes between the steps are kept, and the saved copy is the
// file as it was before.
TEST_F(CompactTest, AFileThatFreesInStepsIsCompactedWhileTheStationsWrite)
{
    skipUnlessSqlite() << "the compaction of SQLite files";
    // The first compaction rewrites the file in full and turns incremental mode on, which sets up
    // the in-steps path for the rest of the test.
    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), false, false));  // the first, in full
    ASSERT_EQ(autoVacuum(club.courtsFile()), 2);
    // That full compaction swapped the file, so the test's connection is opened again on the new
    // one.
    reconnect();
    bloat();
    setMarker(QStringLiteral("Before the compaction"));
    const qint64 before = QFileInfo(club.courtsFile()).size();
    std::atomic<int> writes{0};
    CompactService::Options o;
    // Eight pages per step splits the freed pages into many steps; pauseMs 0 keeps the test quick.
    o.steps.pagesPerStep = 8;
    o.steps.pauseMs = 0;
    // Each step is followed by a write from a separate connection with a numbered marker, standing
    // for another station at work.
    o.steps.betweenSteps = [file = club.courtsFile(), &writes] {
        RawConnection other(file);
        other.exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = ?"),
                   {QStringLiteral("Written between steps %1").arg(++writes)});
    };
    useOptions(o);
    log.clear();

    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), true, false));

    // More than ten steps ran, and the marker holds the last one's number, so no write between
    // steps was lost.
    EXPECT_GT(writes.load(), 10);
    EXPECT_EQ(marker(), QStringLiteral("Written between steps %1").arg(writes.load()));
    EXPECT_LT(QFileInfo(club.courtsFile()).size(), before / 2);
    RawConnection compacted(club.courtsFile());
    EXPECT_EQ(compacted.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // A freelist_count of 0 shows that every free page was given back.
    EXPECT_EQ(compacted.value(QStringLiteral("PRAGMA freelist_count")).toInt(), 0);
    EXPECT_FALSE(logged(QStringLiteral("Close data connections")));
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
    EXPECT_TRUE(data->SetupTable().isActive());
    // Index 0: the start line is the first line logged since the clear, and its target is the live
    // file itself, not a compacted copy.
    EXPECT_EQ(logIndex(QStringLiteral("Compact database - start to file ") + club.courtsFile()), 0);
    EXPECT_TRUE(logged(QStringLiteral("Compact database - end to file ") + club.courtsFile()));
    // A single summary line gives the pages freed and the number of steps, and the step count must
    // exceed ten.
    const QRegularExpression given(QStringLiteral("^Compact database - (\\d+) free pages given back in (\\d+) steps$"));
    const QStringList givenLines = log.filter(given);
    ASSERT_EQ(givenLines.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_GT(given.match(givenLines[0]).captured(2).toInt(), 10);
    const QString saved = app + QStringLiteral("/Compact/Courts-20260310-23h05.db");
    EXPECT_TRUE(logged(QStringLiteral("Compact database - save copy before compact to") + saved));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Courts-20260310-23h05.db")});
    RawConnection copy(saved);
    EXPECT_EQ(copy.value(QStringLiteral("SELECT \"CUSTOMER\" FROM \"Setup\"")).toString(),
              QStringLiteral("Before the compaction"));
    // The saved copy still has free pages, so it was taken before any step gave pages back.
    EXPECT_GT(copy.value(QStringLiteral("PRAGMA freelist_count")).toInt(), 0);
    EXPECT_EQ(inode(saved).second, 1u);
    EXPECT_FALSE(openToOthers(saved));
}

// A stop between two steps of the swap (a kill, a power cut) leaves the live file with its one
// name; the next compactions, two in the same minute, each keep the file as it was before them,
// under a name of its own.
TEST_F(CompactTest, AStopBetweenTheSwapsStepsLeavesNoSecondNameAndLaterCompactionsKeepTheirOwnCopies)
{
    skipUnlessSqlite() << "the swap of SQLite files";
    // An exception type thrown from the swap hook to stop the compaction in the middle of a swap.
    struct Stopped {};
    for (const CompactService::SwapStep at :
         {CompactService::SwapStep::Replace, CompactService::SwapStep::NameSavedCopy}) {
        SCOPED_TRACE(int(at));
        // Each round starts with an empty Compact folder, so the saved names below are
        // predictable.
        QDir(app + QStringLiteral("/Compact")).removeRecursively();
        freedOnlyInFull();
        bloat();
        CompactService::Options o;
        o.beforeSwapStep = [at](CompactService::SwapStep step) {
            if (step == at)
                throw Stopped{};
        };
        useOptions(o);
        // The hook's exception leaves CompactDatabase, as a kill would end the program there.
        EXPECT_THROW(compact->CompactDatabase(club.courtsFile(), true, false), Stopped);

        // The program starts again.
        compact.reset();
        data.reset();
        courts.reset();
        data = std::make_unique<SData>(station, nullptr, clubFolderOptions(app, true));
        data->FormCreate();
        ASSERT_TRUE(data->ClublistTable().isActive());
        reconnect();
        // Default options: the hook that stopped the swap is gone.
        useOptions({});
        // After the stop the live file has one name, and no entry in the Compact folder shares its
        // inode.
        const auto live = inode(club.courtsFile());
        EXPECT_EQ(live.second, 1u);
        for (const QString &name : entries())
            EXPECT_NE(inode(app + QStringLiteral("/Compact/") + name).first, live.first) << name.toStdString();

        // Two compactions in the same minute.
        QStringList saved;
        for (int round = 1; round <= 2; ++round) {
            bloat();
            setMarker(QStringLiteral("Before compaction %1").arg(round));
            log.clear();
            ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), true, false)) << log.join(u'\n').toStdString();
            reconnect();
            const int line = logIndex(QStringLiteral("Compact database - save copy before compact to"));
            ASSERT_GE(line, 0);
            // The saved path is taken from the log line by cutting off its fixed prefix.
            saved << log[line].mid(QStringLiteral("Compact database - save copy before compact to").size());
        }
        setMarker(QStringLiteral("After both"));
        // The second copy made in the same minute gets a -2 suffix instead of overwriting the
        // first.
        EXPECT_EQ(saved, (QStringList{app + QStringLiteral("/Compact/Courts-20260310-23h05.db"),
                                      app + QStringLiteral("/Compact/Courts-20260310-23h05-2.db")}));
        for (int round = 1; round <= 2; ++round) {
            const QString &path = saved[round - 1];
            RawConnection copy(path);
            EXPECT_EQ(copy.value(QStringLiteral("SELECT \"CUSTOMER\" FROM \"Setup\"")).toString(),
                      QStringLiteral("Before compaction %1").arg(round));
            EXPECT_EQ(inode(path).second, 1u);
            EXPECT_NE(inode(path).first, inode(club.courtsFile()).first);
        }
        EXPECT_EQ(inode(club.courtsFile()).second, 1u);
        EXPECT_EQ(marker(), QStringLiteral("After both"));
        // Neither round leaves the engine's compacted output behind.
        EXPECT_FALSE(QFileInfo::exists(compact->targetFile()));
    }
}

TEST_F(CompactTest, RefusedExclusiveUseAbortsWithoutTouchingTheFile)
{
    skipUnlessSqlite() << "on a server nothing is swapped";
    freedOnlyInFull();
    bloat();
    const QByteArray original = fileHash(club.courtsFile());
    // A live slave station does not give up its connection, so exclusive use cannot be obtained.
    addLiveSlave();

    EXPECT_FALSE(compact->CompactDatabase(club.courtsFile(), true, true));

    EXPECT_EQ(fileHash(club.courtsFile()), original);
    // A refusal is not an error: only the abort line is logged, no end line follows, and no copy
    // is kept.
    EXPECT_FALSE(logged(QStringLiteral("Compact database error")));
    EXPECT_TRUE(logged(QStringLiteral("Compact database - aborted unable to get exclusive use of database")));
    EXPECT_FALSE(logged(QStringLiteral("Compact database - end to file")));
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
    EXPECT_TRUE(data->SetupTable().isActive());
}

TEST_F(CompactTest, MissingFileIsReportedWithoutClosingTheConnections)
{
    skipUnlessSqlite();
    const QString missing = app + QStringLiteral("/Nothing.db");
    // With the third argument true a missing file is shown in a dialog; the connections are never
    // asked to close.
    EXPECT_FALSE(compact->CompactDatabase(missing, false, true));
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("ACCESS Database not found - ") + missing});
    EXPECT_FALSE(logged(QStringLiteral("Close data connections - start")));

    dialogs.shown.clear();
    // With the third argument false the same failure shows nothing.
    EXPECT_FALSE(compact->CompactDatabase(missing, false, false));
    EXPECT_TRUE(shownTexts().isEmpty());
}

// On PostgreSQL a compaction is VACUUM (ANALYZE) of every table of the club's schemas, beside the
// stations; the station works on afterwards.
TEST_F(CompactTest, PostgresCompactionVacuumsEveryTableOfTheClubsSchemas)
{
    // Runs only on a PostgreSQL club; on SQLite the test is skipped.
    if (!testOnPostgres())
        GTEST_SKIP() << "about a PostgreSQL club";
    courts->exec(QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") "
                                "SELECT 46000, repeat('x', 190) FROM generate_series(1, 500)"));
    courts->exec(QStringLiteral("DELETE FROM \"Logbook\""));
    courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Marker Club'"));
    // An extra archive schema checks that schemas are matched by their archive prefix, not only by
    // a fixed list.
    ddl(*courts, QStringLiteral("CREATE SCHEMA \"archive_2025\""));
    ddl(*courts, QStringLiteral("CREATE TABLE \"archive_2025\".\"BOOKFILE\" (\"Id\" INTEGER PRIMARY KEY)"));

    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), true, true));

    // Every table of courts, status and the archive was vacuumed and analysed.
    const QStringList missed =
        courts->strings(QStringLiteral("SELECT schemaname || '.' || relname FROM pg_stat_user_tables "
                                       "WHERE (schemaname IN ('courts', 'status') OR schemaname LIKE 'archive%') "
                                       "AND (last_vacuum IS NULL OR last_analyze IS NULL)"));
    EXPECT_TRUE(missed.isEmpty()) << missed.join(u' ').toStdString();
    // More than 30 tables in the courts schema, so the check above covers a real set of tables.
    EXPECT_GT(
        courts->value(QStringLiteral("SELECT count(*) FROM pg_stat_user_tables WHERE schemaname = 'courts'")).toInt(),
        30);
    // The log names the database by the first space-separated word of the data module's
    // courtsFile.
    const QString target = data->courtsFile().section(u' ', 0, 0);
    const int start = logIndex(QStringLiteral("Compact database - start to file ") + target);
    const int end = logIndex(QStringLiteral("Compact database - end to file ") + target);
    EXPECT_TRUE(start >= 0 && start < end) << log.join(u'\n').toStdString();
    // Beside the stations: none was asked to close.
    EXPECT_FALSE(logged(QStringLiteral("Close data connections")));
    // No Compact folder is created, since nothing on the server is copied or replaced.
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/Compact")));  // no copy: nothing was replaced
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_TRUE(data->SetupTable().isActive());
    data->SetupTable().first();
    EXPECT_EQ(data->SetupTable().fieldByName(QStringLiteral("CUSTOMER")).asString(), QStringLiteral("Marker Club"));
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
}

TEST_F(CompactTest, NothingHappensWhileTheDevelopmentEnvironmentRuns)
{
    CompactService::Options o;
    // When the development environment is reported as loaded, the service logs a skip and returns
    // false before touching the file or any connection.
    o.ideLoaded = [] { return true; };
    useOptions(o);
    const QByteArray original = fileHash(club.courtsFile());
    EXPECT_FALSE(compact->CompactDatabase(club.courtsFile(), true, true));
    EXPECT_EQ(fileHash(club.courtsFile()), original);
    EXPECT_FALSE(logged(QStringLiteral("Close data connections - start")));
    EXPECT_TRUE(logged(QStringLiteral("Compact database - skipped")));
}

}  // namespace
