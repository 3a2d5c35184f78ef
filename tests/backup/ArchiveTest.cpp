/*
 * Checks the yearly archiving of booking slots, on SQLite files and on PostgreSQL schemas, by
 * driving an ArchiveService built over a CompactService and the rig's club data. The fixture seeds
 * four slots around the thirty-day cut-off, one of them exactly on it, so each run shows which
 * rows move, which stay and when the club database is compacted. Tests read the results straight
 * from the database files or schemas, the rig's log and dialog records and the lock calls the
 * service makes. Cases that loop share state and put it back as needed before the next case.
 */
#include "MaintenanceRig.h"

#include "backup/ArchiveService.h"
#include "backup/CompactService.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Fixture whose every test starts with an empty archive and the same four slots in the club's
// BOOKFILE.
class ArchiveTest : public MaintenanceRig {
protected:
    void SetUp() override
    {
        MaintenanceRig::SetUp();
        // The archive service is given this compact service, so compaction after archiving goes
        // through it and logs its own lines.
        compact = std::make_unique<CompactService>(*data);
        archive = std::make_unique<ArchiveService>(*data, *compact);
        // Each lock and unlock the service asks for is recorded in order, so a test can check that
        // a run locks once and unlocks once.
        archive->hooks().lockUserInterface = [this](bool lock) { locks.push_back(lock); };
        station.parameters.AvailableDaysOfData = 30;  // on 2026-03-10 the cut-off is 2026-02-08 00:00
        addSlot(QDate(2026, 1, 5), QTime(18, 0), "JANUARY");
        addSlot(QDate(2026, 2, 7), QTime(23, 0), "FEBRUARY 7");
        // This slot sits exactly on the cut-off; archiving takes only dates strictly before it, as
        // the logged "<" says, so it stays in the club database.
        addSlot(QDate(2026, 2, 8), QTime(0, 0), "FEBRUARY 8");
        addSlot(QDate(2026, 3, 9), QTime(19, 0), "MARCH");
    }
    // The archive service goes first, as it was built over the compact service.
    void TearDown() override
    {
        archive.reset();
        compact.reset();
    }
    void addSlot(const QDate &day, const QTime &time, const char *name)
    {
        // The slot's date and its start time both get the same day-count value of the given date
        // and time.
        const double date = DateTime::fromDateAndTime(day, time).days();
        courts->exec(QStringLiteral(
                         "INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"PlayerNo_1\", \"PlayName_1\") "
                         "VALUES (?, ?, 1001, ?)"),
                     {date, date, QString::fromLatin1(name)});
    }
    // The booking slots of a database file, by name, in date order.
    static QStringList slotsIn(const QString &file)
    {
        // Opens the file directly rather than through the services, so the check sees what is
        // really stored there.
        RawConnection c(file);
        return c.strings(QStringLiteral("SELECT \"PlayName_1\" FROM \"BOOKFILE\" ORDER BY \"Date\""));
    }
    QString archiveFile() const { return app + QStringLiteral("/Archive/Courts-2026.db"); }
    // The booking slots of this year's archive (file, or on PostgreSQL the schema "archive_2026").
    QStringList archiveSlots()
    {
        // On SQLite the archive is its own file; on PostgreSQL it is a schema of the club
        // database, read through the club connection.
        if (!testOnPostgres())
            return slotsIn(archiveFile());
        return courts->strings(
            QStringLiteral("SELECT \"PlayName_1\" FROM \"archive_2026\".\"BOOKFILE\" ORDER BY \"Date\""));
    }
    bool archiveExists()
    {
        if (!testOnPostgres())
            return QFileInfo::exists(archiveFile());
        // The archive exists when PostgreSQL knows a schema of that name.
        return courts->value(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = 'archive_2026'")).toInt()
               > 0;
    }
    void removeArchive()
    {
        if (testOnPostgres())
            ddl(*courts, QStringLiteral("DROP SCHEMA IF EXISTS \"archive_2026\" CASCADE"));
        else
            QFile::remove(archiveFile());
    }
    // Makes this year's archive from a fresh skeleton, as the first run of the year does.
    void makeArchive()
    {
        // On SQLite the skeleton is written to the service's empty file and then moved to the
        // year's archive name; on PostgreSQL nothing is renamed.
        ASSERT_TRUE(archive->CreateEmptyDatabase());
        if (!testOnPostgres()) {
            ASSERT_TRUE(QFile::rename(archive->emptyFile(), archiveFile()));
        }
        // Cleared so that the run under test finds only its own log lines.
        log.clear();
    }

    std::unique_ptr<CompactService> compact;
    std::unique_ptr<ArchiveService> archive;
    std::vector<bool> locks;
};

TEST_F(ArchiveTest, OldSlotsMoveIntoANewYearlyArchiveWhoseOtherTablesAreEmpty)
{
    // Run without messages, as at the nightly close; no dialog may appear.
    archive->ArchiveData(false);

    ASSERT_TRUE(archiveExists());
    // The skeleton must not be left behind once it has become the year's archive.
    EXPECT_FALSE(QFileInfo::exists(archive->emptyFile()));
    if (!testOnPostgres()) {
        // Folder and file hold club data, so both must be closed to other users.
        EXPECT_FALSE(openToOthers(archive->archiveFolder()));
        EXPECT_FALSE(openToOthers(archive->archiveFile(2026)));
    }
    EXPECT_EQ(archiveSlots(), (QStringList{QStringLiteral("JANUARY"), QStringLiteral("FEBRUARY 7")}));
    EXPECT_EQ(slotsIn(club.courtsFile()), (QStringList{QStringLiteral("FEBRUARY 8"), QStringLiteral("MARCH")}));
    if (testOnPostgres()) {
        EXPECT_EQ(courts
                      ->value(QStringLiteral("SELECT \"PlayerNo_1\" FROM \"archive_2026\".\"BOOKFILE\" "
                                             "WHERE \"PlayName_1\" = 'JANUARY'"))
                      .toInt(),
                  1001);
        // Every table of the archive schema except the moved bookings and the version record must
        // be empty.
        const QStringList tables = courts->strings(
            QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = 'archive_2026' "
                           "AND table_name NOT IN ('BOOKFILE', 'SchemaVersion')"));
        for (const QString &table : tables)
            EXPECT_EQ(courts->value(QStringLiteral("SELECT count(*) FROM \"archive_2026\".\"%1\"").arg(table)).toInt(),
                      0)
                << table.toStdString();
        // Guards the emptiness loop: a schema with few tables would pass it with nothing checked.
        EXPECT_GT(tables.size(), 30);
        // The archive keeps the club's schema version, and its rows are numbered by its own key.
        EXPECT_EQ(courts->value(QStringLiteral("SELECT \"Version\" FROM \"archive_2026\".\"SchemaVersion\"")),
                  courts->value(QStringLiteral("SELECT \"Version\" FROM \"SchemaVersion\"")));
        EXPECT_EQ(courts->strings(QStringLiteral("SELECT \"Id\" FROM \"archive_2026\".\"BOOKFILE\" ORDER BY \"Id\"")),
                  (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    } else {
        RawConnection a(archiveFile());
        EXPECT_EQ(
            a.value(QStringLiteral("SELECT \"PlayerNo_1\" FROM \"BOOKFILE\" WHERE \"PlayName_1\" = 'JANUARY'")).toInt(),
            1001);
        for (const QString &table : a.strings(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                             "AND name NOT LIKE 'sqlite%' AND name <> 'BOOKFILE'")))
            EXPECT_EQ(a.value(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toInt(), 0)
                << table.toStdString();
        // The same guard on SQLite; a skeleton holding only BOOKFILE would let the loop above
        // pass.
        EXPECT_GT(a.strings(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")).size(), 30);
    }

    // The log lines that must appear in this order. On PostgreSQL the club database is compacted
    // after the move; on SQLite the skeleton is compacted while it is made, and the club file is
    // skipped.
    const QStringList expected = testOnPostgres() ? QStringList{
        QStringLiteral("Start: Archive database option"),
        QStringLiteral("Start: Create empty database"),
        QStringLiteral("End: Create empty database"),
        QStringLiteral("Archive Data: BOOKFILE for date&time < 08/02/2026 [2 records archived]"),
        QStringLiteral("Compact database - start to file ") + data->courtsFile().section(u' ', 0, 0),
        QStringLiteral("Compact database - end to file ") + data->courtsFile().section(u' ', 0, 0),
        QStringLiteral("End: Archive database option"),
    } : QStringList{
        QStringLiteral("Start: Archive database option"),
        QStringLiteral("Start: Create empty database"),
        QStringLiteral("Compact database - start to file ") + compact->targetFile(),  // the skeleton
        QStringLiteral("End: Create empty database"),
        QStringLiteral("Archive Data: BOOKFILE for date&time < 08/02/2026 [2 records archived]"),
        // Two slots free next to nothing of the club database: it is left as it is.
        QStringLiteral("Compact database - skipped: "),
        QStringLiteral("End: Archive database option"),
    };
    // Finds the expected lines as an ordered subsequence of the log. A line ending in a space
    // matches any log line that starts with it. A missing line leaves the search point where it
    // was, so for example if the third line is absent, the fourth is still sought after the
    // second's match.
    int at = -1;
    for (const QString &line : expected) {
        int found = -1;
        for (int i = at + 1; i < log.size() && found < 0; ++i)
            if (log[i] == line || (line.endsWith(u' ') && log[i].startsWith(line)))
                found = i;
        EXPECT_GE(found, 0) << "missing in order: " << line.toStdString() << "\n" << log.join(u'\n').toStdString();
        at = std::max(at, found);
    }
    // Exactly one lock and one unlock, in that order.
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
    EXPECT_TRUE(shownTexts().isEmpty());

    // The station's booking table shows what is left.
    Dataset &bookings = data->BookFileTable();
    // The booking table is open again after the run, holds the two slots left and uses the
    // start-time index.
    EXPECT_TRUE(bookings.isActive());
    EXPECT_EQ(bookings.recordCount(), 2);
    EXPECT_EQ(bookings.indexName(), QStringLiteral("StartTime Order"));

    // A later run adds to the same archive.
    clock.set(clock.now().addDays(1));
    log.clear();
    archive->ArchiveData(false);
    EXPECT_EQ(archiveSlots(),
              (QStringList{QStringLiteral("JANUARY"), QStringLiteral("FEBRUARY 7"), QStringLiteral("FEBRUARY 8")}));
    EXPECT_EQ(slotsIn(club.courtsFile()), QStringList{QStringLiteral("MARCH")});
    // The archive already exists, so no new skeleton is made.
    EXPECT_FALSE(logged(QStringLiteral("Start: Create empty database")));
}

TEST_F(ArchiveTest, NothingToArchiveMeansNoCompaction)
{
    // Each case keeps the state left by the one before; the index drop comes last because the
    // index is not put back.
    const struct {
        const char *what;
        int days;
        bool dropIndex;
    } cases[] = {
        {"no days of data kept", 0, false},
        {"no old rows", 400, false},
        {"no Date Order index", 30, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With 0 days nothing is archived; with 400 days the cut-off falls a year back, before
        // every slot.
        station.parameters.AvailableDaysOfData = c.days;
        if (c.dropIndex)
            ddl(*courts, QStringLiteral("DROP INDEX \"BOOKFILE.Date Order\""));
        // Returns false in every case here: nothing is moved.
        EXPECT_FALSE(archive->ArchiveAllTables());  // makes the year's archive where there are days
        log.clear();
        archive->ArchiveData(false);
        // All four seeded slots are still in the club database.
        EXPECT_EQ(slotsIn(club.courtsFile()).size(), 4);
        EXPECT_FALSE(logged(QStringLiteral("Archive Data: BOOKFILE")));
        EXPECT_FALSE(logged(QStringLiteral("Compact database - start")));
        EXPECT_TRUE(logged(QStringLiteral("End: Archive database option")));
        EXPECT_TRUE(shownTexts().isEmpty());
        // Only a positive number of days makes the year's archive at all.
        EXPECT_EQ(archiveExists(), c.days > 0);
    }
}

// An archive that cannot be opened is an error, not the end of the program. The nightly close
// (no messages) only logs it: a message box would hold the courts' loop until someone answered.
TEST_F(ArchiveTest, ArchiveThatCannotBeOpenedIsAnErrorNotTheEnd)
{
    skipUnlessSqlite();
    // Bytes that no database engine can open take the place of the year's archive.
    writeFile(archiveFile(), QByteArray(4096, 'x'));  // not a database

    const QString expected =
        QStringLiteral("Archive Database Connection [") + app
        + QStringLiteral("] Failure - Unable to Connect to Database. EXCEPTION: [Class DatabaseError] ");
    // The same failure run once with messages and once as the nightly close.
    for (const bool showMessages : {true, false}) {
        SCOPED_TRACE(showMessages ? "messages shown" : "the nightly close");
        log.clear();
        dialogs.shown.clear();
        archive->ArchiveData(showMessages);

        if (showMessages) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Error);
            EXPECT_TRUE(dialogs.shown[0].text.startsWith(expected)) << dialogs.shown[0].text.toStdString();
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
        }
        EXPECT_TRUE(logged(expected));
        // The failure must not set the station terminating.
        EXPECT_FALSE(station.terminating);
        EXPECT_EQ(slotsIn(club.courtsFile()).size(), 4);
        EXPECT_FALSE(logged(QStringLiteral("Compact database - start")));
        EXPECT_TRUE(logged(QStringLiteral("End: Archive database option")));
        // The booking table is reopened even after the failed run.
        EXPECT_TRUE(data->BookFileTable().isActive());
    }
}

TEST_F(ArchiveTest, FailedMoveLeavesEveryRowWhereItWas)
{
    const struct {
        const char *what;
        bool archiveRefuses;  // else the club database refuses the delete
    } cases[] = {{"the archive refuses a row", true}, {"the club database refuses a delete", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The archive must exist before the run so that the SQLite trigger can be placed on its
        // BOOKFILE.
        makeArchive();
        if (testOnPostgres()) {
            // One function serves both cases: COALESCE of NEW and OLD lets it read the row being
            // inserted or deleted.
            ddl(*courts,
                QStringLiteral("CREATE FUNCTION \"refuse\"() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$ BEGIN IF COALESCE(NEW.\"PlayName_1\", OLD.\"PlayName_1\") = 'FEBRUARY 7' THEN "
                               "RAISE EXCEPTION 'refused'; END IF; RETURN COALESCE(NEW, OLD); END $$"));
            if (c.archiveRefuses)
                ddl(*courts, QStringLiteral("CREATE TRIGGER \"refuse\" BEFORE INSERT ON \"archive_2026\".\"BOOKFILE\" "
                                            "FOR EACH ROW EXECUTE FUNCTION \"refuse\"()"));
            else
                ddl(*courts, QStringLiteral("CREATE TRIGGER \"refuse\" BEFORE DELETE ON \"BOOKFILE\" "
                                            "FOR EACH ROW EXECUTE FUNCTION \"refuse\"()"));
        } else if (c.archiveRefuses) {
            // On SQLite the archive is a separate file, so its trigger is made there through a raw
            // connection.
            RawConnection a(archiveFile());
            a.exec(QStringLiteral(
                "CREATE TRIGGER \"refuse\" BEFORE INSERT ON \"BOOKFILE\" "
                "WHEN NEW.\"PlayName_1\" = 'FEBRUARY 7' BEGIN SELECT RAISE(ABORT, 'archive full'); END"));
        } else {
            ddl(*courts,
                QStringLiteral("CREATE TRIGGER \"refuse\" BEFORE DELETE ON \"BOOKFILE\" "
                               "WHEN OLD.\"PlayName_1\" = 'FEBRUARY 7' BEGIN SELECT RAISE(ABORT, 'kept'); END"));
        }
        dialogs.shown.clear();

        // With messages shown, so that the refusal comes back as a single dialog.
        archive->ArchiveData(true);

        // The days go one by one, each whole: the day before stays moved, the refused day and
        // the rest stay where they were.
        EXPECT_EQ(archiveSlots(), QStringList{QStringLiteral("JANUARY")});
        EXPECT_EQ(slotsIn(club.courtsFile()),
                  (QStringList{QStringLiteral("FEBRUARY 7"), QStringLiteral("FEBRUARY 8"), QStringLiteral("MARCH")}));
        // A single dialog states the failed move, and the same text is logged.
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(
            QStringLiteral("Archive Data: BOOKFILE - unable to move the records to the archive database: ")))
            << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(logged(dialogs.shown[0].text));
        // Only the January day counts as archived before the refusal stopped the run.
        EXPECT_TRUE(logged(QStringLiteral("Archive Data: BOOKFILE for date&time < 08/02/2026 [1 records archived]")));
        EXPECT_TRUE(data->BookFileTable().isActive());

        // The next run moves the rest once the refusal is gone.
        if (testOnPostgres())
            ddl(*courts, QStringLiteral("DROP FUNCTION \"refuse\"() CASCADE"));
        else if (c.archiveRefuses)
            RawConnection(archiveFile()).exec(QStringLiteral("DROP TRIGGER \"refuse\""));
        else
            ddl(*courts, QStringLiteral("DROP TRIGGER \"refuse\""));
        dialogs.shown.clear();
        // The second run moves the refused day; the slot at the cut-off still stays, since the
        // clock has not moved.
        archive->ArchiveData(false);
        EXPECT_EQ(archiveSlots(), (QStringList{QStringLiteral("JANUARY"), QStringLiteral("FEBRUARY 7")}));
        EXPECT_TRUE(dialogs.shown.empty());

        // Back as the case found it.
        removeArchive();
        // The club bookings are seeded afresh so the second case starts like the first.
        courts->exec(QStringLiteral("DELETE FROM \"BOOKFILE\""));
        addSlot(QDate(2026, 1, 5), QTime(18, 0), "JANUARY");
        addSlot(QDate(2026, 2, 7), QTime(23, 0), "FEBRUARY 7");
        addSlot(QDate(2026, 2, 8), QTime(0, 0), "FEBRUARY 8");
        addSlot(QDate(2026, 3, 9), QTime(19, 0), "MARCH");
    }
}

// The nightly close compacts the club database only when that frees a real share of it (a
// tenth or more of its pages free), and says so when it does not.
TEST_F(ArchiveTest, TheClubDatabaseIsCompactedAfterTheArchiveOnlyWhenATenthOfItIsFree)
{
    skipUnlessSqlite() << "the free pages of an SQLite file";
    // Three thousand log rows, each with a 190-character text, are written and then deleted,
    // leaving the club file with many free pages.
    courts->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                "INSERT INTO \"Logbook\" (\"Date\", \"Description\") "
                                "SELECT 46000, printf('%.190c', 'x') FROM n"));
    courts->exec(QStringLiteral("DELETE FROM \"Logbook\""));
    // The test only means something if the freed share reaches the service's threshold before the
    // run.
    ASSERT_GE(DatabaseCopier::freeShare(club.courtsFile()), CompactService::kWorthwhileFreeShare);
    const qint64 before = QFileInfo(club.courtsFile()).size();

    archive->ArchiveData(false);
    EXPECT_TRUE(logged(QStringLiteral("Compact database - start to file ") + compact->targetFile()));
    EXPECT_FALSE(logged(QStringLiteral("Compact database - skipped")));
    // Compaction must more than halve the file and leave its free share below the threshold.
    EXPECT_LT(QFileInfo(club.courtsFile()).size(), before / 2);
    EXPECT_LT(DatabaseCopier::freeShare(club.courtsFile()), CompactService::kWorthwhileFreeShare);

    // The next night's slot frees next to nothing.
    clock.set(clock.now().addDays(1));
    log.clear();
    archive->ArchiveData(false);
    EXPECT_TRUE(logged(QStringLiteral("Archive Data: BOOKFILE for date&time < 09/02/2026 [1 records archived]")));
    EXPECT_FALSE(logged(QStringLiteral("Compact database - start")));
    const int skipped = logIndex(QStringLiteral("Compact database - skipped: "));
    ASSERT_GE(skipped, 0) << log.join(u'\n').toStdString();
    // The skip line names the club file and ends with the share that compaction needs.
    EXPECT_TRUE(log[skipped].contains(club.courtsFile()) && log[skipped].endsWith(QStringLiteral("from 10 %")))
        << log[skipped].toStdString();
}

}  // namespace
