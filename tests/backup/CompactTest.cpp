#include "MaintenanceRig.h"

#include "backup/CompactService.h"
#include "platform/ProgressDisplay.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFileInfo>

namespace {

class CompactTest : public MaintenanceRig {
protected:
    void SetUp() override
    {
        MaintenanceRig::SetUp();
        compact = std::make_unique<CompactService>(*data, nullptr, options);
    }
    void useOptions(CompactService::Options o)
    {
        compact = std::make_unique<CompactService>(*data, nullptr, std::move(o));
    }
    // Rows written and removed again: the file keeps their pages until it is compacted.
    void bloat()
    {
        courts->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                    "INSERT INTO \"Logbook\" (\"Date\", \"Description\") "
                                    "SELECT 46000, printf('%.190c', 'x') FROM n"));
        courts->exec(QStringLiteral("DELETE FROM \"Logbook\""));
        courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Marker Club'"));
    }
    QString marker()
    {
        RawConnection c(club.courtsFile());
        return c.value(QStringLiteral("SELECT \"CUSTOMER\" FROM \"Setup\"")).toString();
    }

    QStringList entries() const
    {
        return QDir(app + QStringLiteral("/Compact")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    CompactService::Options options;
    std::unique_ptr<CompactService> compact;
};

TEST_F(CompactTest, CompactionReplacesTheFileWithASmallerOneOfTheSameContent)
{
    skipUnlessSqlite();
    bloat();
    const qint64 before = QFileInfo(club.courtsFile()).size();
    const QVariant version = courts->value(QStringLiteral("PRAGMA user_version"));

    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), false, true));

    EXPECT_LT(QFileInfo(club.courtsFile()).size(), before / 2);
    EXPECT_EQ(marker(), QStringLiteral("Marker Club"));
    RawConnection compacted(club.courtsFile());
    EXPECT_EQ(compacted.value(QStringLiteral("PRAGMA user_version")), version);
    EXPECT_EQ(compacted.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(entries().isEmpty());
    const QString target = app + QStringLiteral("/Compact/CompactCourts.db");
    EXPECT_EQ(compact->targetFile(), target);
    const int start = logIndex(QStringLiteral("Compact database - start to file ") + target);
    const int obtained = logIndex(QStringLiteral("Close data connections - master obtained exclusive use"));
    const int end = logIndex(QStringLiteral("Compact database - end to file ") + target);
    EXPECT_TRUE(start >= 0 && start < obtained && obtained < end) << log.join(u'\n').toStdString();
    EXPECT_TRUE(shownTexts().isEmpty());
    // The station works on the compacted file.
    EXPECT_TRUE(data->SetupTable().isActive());
    data->SetupTable().first();
    EXPECT_EQ(data->SetupTable().fieldByName(QStringLiteral("CUSTOMER")).asString(), QStringLiteral("Marker Club"));
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
}

TEST_F(CompactTest, SavedCopyIsTheUncompactedFile)
{
    skipUnlessSqlite();
    bloat();
    const QByteArray original = fileHash(club.courtsFile());

    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), true, false));

    const QString saved = app + QStringLiteral("/Compact/Courts-20260310-23h05.db");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Courts-20260310-23h05.db")});
    EXPECT_EQ(fileHash(saved), original);
    EXPECT_NE(fileHash(club.courtsFile()), original);
    EXPECT_TRUE(logged(QStringLiteral("Compact database - save copy before compact to") + saved));
    EXPECT_EQ(marker(), QStringLiteral("Marker Club"));
    for (const QString &path : {app + QStringLiteral("/Compact"), saved, club.courtsFile()})
        EXPECT_FALSE(openToOthers(path)) << path.toStdString();
}

TEST_F(CompactTest, FailedCopyOrRenameLeavesTheDatabaseAsItWas)
{
    skipUnlessSqlite();
    enum Fault { CopyFails, RenameFails, JournalBeside };
    for (Fault fault : {CopyFails, RenameFails, JournalBeside}) {
        SCOPED_TRACE(int(fault));
        bloat();
        CompactService::Options o;
        if (fault == CopyFails)  // the engine's output file cannot be written
            QDir().mkpath(app + QStringLiteral("/Compact/CompactCourts.db/in the way"));
        if (fault == RenameFails)
            o.replaceFile = [](const QString &, const QString &, QString *error) {
                *error = QStringLiteral("Device or resource busy");
                return false;
            };
        if (fault == JournalBeside)  // another writer is at work on the file
            writeFile(club.courtsFile() + QStringLiteral("-journal"), QByteArray());
        useOptions(o);
        const QByteArray original = fileHash(club.courtsFile());
        log.clear();
        dialogs.shown.clear();

        EXPECT_FALSE(compact->CompactDatabase(club.courtsFile(), true, true));

        EXPECT_EQ(fileHash(club.courtsFile()), original);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Warning);
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("Compact database error - exception [Class ")))
            << dialogs.shown[0].text.toStdString();
        // Noted, and written once the connections are open again; a copy that failed never asked
        // for them.
        const int error = logIndex(QStringLiteral("Compact database error - exception [Class "));
        if (fault == CopyFails)
            EXPECT_FALSE(logged(QStringLiteral("Close data connections")));
        else
            EXPECT_LT(logIndex(QStringLiteral("Close data connections - exit routine")), error);
        EXPECT_EQ(error + 1, logIndex(QStringLiteral("Compact database - end to file ")));
        EXPECT_TRUE(data->SetupTable().isActive());
        EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));

        QDir(app + QStringLiteral("/Compact")).removeRecursively();
        QFile::remove(club.courtsFile() + QStringLiteral("-journal"));
    }
}

// The compacted copy is made while the stations go on; they are asked to close only for its swap.
// A write that comes after the copy was made is kept: the copy is made again before the swap.
TEST_F(CompactTest, TheCopyIsMadeWhileInUseAndAWriteAfterItIsKept)
{
    skipUnlessSqlite() << "the compaction of SQLite files";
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
        copying = !logged(QStringLiteral("Close data connections"));
        courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Written before the swap'"));
    };
    bloat();
    const qint64 before = QFileInfo(club.courtsFile()).size();
    CompactService service(*data, &progress, options);

    ASSERT_TRUE(service.CompactDatabase(club.courtsFile(), false, false));
    EXPECT_TRUE(copying);
    EXPECT_EQ(marker(), QStringLiteral("Written before the swap"));
    EXPECT_LT(QFileInfo(club.courtsFile()).size(), before / 2);
    EXPECT_TRUE(
        logged(QStringLiteral("Compact database - the database was written after it was copied: compacted again")));

    // Copies overtaken at every try: made once nobody writes.
    courts = std::make_unique<RawConnection>(club.courtsFile());  // the file is a new one
    std::atomic<int> writes{1000000};
    CompactService::Options overtaken;
    overtaken.onlineCopy = overtakenCopies(&writes);
    useOptions(overtaken);
    bloat();
    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), false, false));
    RawConnection compacted(club.courtsFile());
    EXPECT_TRUE(compacted.value(QStringLiteral("SELECT \"CUSTOMER\" FROM \"Setup\""))
                    .toString()
                    .startsWith(QStringLiteral("Written meanwhile ")));
    EXPECT_EQ(compacted.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(masterStatus(), QStringLiteral("Shared"));
}

TEST_F(CompactTest, RefusedExclusiveUseAbortsWithoutTouchingTheFile)
{
    skipUnlessSqlite() << "on a server nothing is swapped";
    bloat();
    const QByteArray original = fileHash(club.courtsFile());
    addLiveSlave();

    EXPECT_FALSE(compact->CompactDatabase(club.courtsFile(), true, true));

    EXPECT_EQ(fileHash(club.courtsFile()), original);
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
    EXPECT_FALSE(compact->CompactDatabase(missing, false, true));
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("ACCESS Database not found - ") + missing});
    EXPECT_FALSE(logged(QStringLiteral("Close data connections - start")));

    dialogs.shown.clear();
    EXPECT_FALSE(compact->CompactDatabase(missing, false, false));
    EXPECT_TRUE(shownTexts().isEmpty());
}

// On PostgreSQL a compaction is VACUUM (ANALYZE) of every table of the club's schemas, beside the
// stations; the station works on afterwards.
TEST_F(CompactTest, PostgresCompactionVacuumsEveryTableOfTheClubsSchemas)
{
    if (!testOnPostgres())
        GTEST_SKIP() << "about a PostgreSQL club";
    courts->exec(QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") "
                                "SELECT 46000, repeat('x', 190) FROM generate_series(1, 500)"));
    courts->exec(QStringLiteral("DELETE FROM \"Logbook\""));
    courts->exec(QStringLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Marker Club'"));
    ddl(*courts, QStringLiteral("CREATE SCHEMA \"archive_2025\""));
    ddl(*courts, QStringLiteral("CREATE TABLE \"archive_2025\".\"BOOKFILE\" (\"Id\" INTEGER PRIMARY KEY)"));

    ASSERT_TRUE(compact->CompactDatabase(club.courtsFile(), true, true));

    // Every table of courts, status and the archive was vacuumed and analysed.
    const QStringList missed =
        courts->strings(QStringLiteral("SELECT schemaname || '.' || relname FROM pg_stat_user_tables "
                                       "WHERE (schemaname IN ('courts', 'status') OR schemaname LIKE 'archive%') "
                                       "AND (last_vacuum IS NULL OR last_analyze IS NULL)"));
    EXPECT_TRUE(missed.isEmpty()) << missed.join(u' ').toStdString();
    EXPECT_GT(
        courts->value(QStringLiteral("SELECT count(*) FROM pg_stat_user_tables WHERE schemaname = 'courts'")).toInt(),
        30);
    const QString target = data->courtsFile().section(u' ', 0, 0);
    const int start = logIndex(QStringLiteral("Compact database - start to file ") + target);
    const int end = logIndex(QStringLiteral("Compact database - end to file ") + target);
    EXPECT_TRUE(start >= 0 && start < end) << log.join(u'\n').toStdString();
    // Beside the stations: none was asked to close.
    EXPECT_FALSE(logged(QStringLiteral("Close data connections")));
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
    o.ideLoaded = [] { return true; };
    useOptions(o);
    const QByteArray original = fileHash(club.courtsFile());
    EXPECT_FALSE(compact->CompactDatabase(club.courtsFile(), true, true));
    EXPECT_EQ(fileHash(club.courtsFile()), original);
    EXPECT_FALSE(logged(QStringLiteral("Close data connections - start")));
    EXPECT_TRUE(logged(QStringLiteral("Compact database - skipped")));
}

}  // namespace
