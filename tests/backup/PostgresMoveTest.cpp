/*
 * Moves an SQLite club folder to a PostgreSQL server and checks the result: a demo club is created
 * in a temporary folder, given rows, moved, then compared table by table with the renamed SQLite
 * files before the program's own data layer opens it and writes to it. The other tests cover each
 * refusal (a heartbeat that moves, a write lock held elsewhere, a folder without a club, a server
 * that already holds a club, the program still running for the folder) and a failed copy that
 * leaves no schemas and no settings file behind. PostgresMove's waits and its running-program
 * check are replaced through its Options, so no real time passes. Every test is skipped unless the
 * PostgreSQL test server is there.
 */
#include "backup/PostgresMove.h"
#include "database/ClubFolderCreator.h"
#include "database/SData.h"
#include "database/SqlDialect.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ClubStation.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "support/TestStation.h"

#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every row of every table of one database, as text, table by table (the hidden row id of a
// table without a key left out: it need not keep SQLite's numbers).
QMap<QString, QStringList> allRows(const QSqlDatabase &db, const QStringList &tables, const QSqlDatabase &columnsFrom)
{
    // The dialect of `db` quotes names and finds the table's stored name, while the column list
    // comes from `columnsFrom`. Passing the SQLite database there for both sides makes the server
    // query select exactly the SQLite columns, in the same order, which is what lets the two row
    // lists compare.
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    const std::unique_ptr<SqlDialect> names = SqlDialect::forDatabase(columnsFrom);
    QMap<QString, QStringList> out;
    for (const QString &table : tables) {
        QStringList columns;
        // Only declared columns are listed, so the hidden row id of a key-less SQLite table never
        // takes part in the comparison.
        for (const SqlDialect::Column &c : names->columns(columnsFrom, table))
            columns << dialect->quoteIdentifier(c.name);
        QSqlQuery q(db);
        // EXPECT rather than ASSERT: a table that fails gives an empty list and the remaining
        // tables are still read and compared.
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM ")
                           + dialect->quoteIdentifier(dialect->storedTableName(db, table))))
            << table.toStdString() << ": " << q.lastError().text().toStdString();
        QStringList rows;
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = q.value(i);
                // Numbers compare by value (SQLite may keep 5 where the server keeps 5.0).
                bool number = false;
                const double d = v.toDouble(&number);
                // For example, 5 and 5.0 both become "5", the text "40" stays "40", and NULL reads
                // "<null>" so it never equals an empty string.
                values << (v.isNull()                                   ? QStringLiteral("<null>")
                           : number && v.typeId() != QMetaType::QString ? QString::number(d, 'g', 17)
                                                                        : v.toString());
            }
            rows << values.join(QStringLiteral(" | "));
        }
        // Sorting makes the server's row order irrelevant; duplicate rows are kept, so their
        // counts must match as well.
        std::sort(rows.begin(), rows.end());
        out[table] = rows;
    }
    return out;
}

class PostgresMoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip inside SetUp also skips the test body.
        if (!testOnPostgres())
            GTEST_SKIP() << "needs the PostgreSQL test server";
        ASSERT_TRUE(dir.isValid());
        ClubFolderCreator creator(clock);
        ClubFolderCreator::Request request;
        request.folder = dir.path();
        request.operatorName = QStringLiteral("ADMIN");
        request.operatorPassword = QStringLiteral("secret");
        // A demo club, so the folder starts with filled tables such as CLUBLIST.
        request.demo = true;
        QString message;
        ASSERT_EQ(creator.create(request, &message), ClubFolderCreator::Outcome::Created) << message.toStdString();
        courtsFile = dir.filePath(QStringLiteral("Courts.db"));
        statusFile = dir.filePath(QStringLiteral("Status.db"));
    }

    // The club's life: sessions, ledger rows, mails, a station that has closed, a key-less row.
    void liveClub()
    {
        RawConnection c(courtsFile);
        const double day = DateTime::fromDateAndTime(QDate(2026, 3, 10), QTime(18, 30)).days();
        // Five sessions on five days in a row, on courts 1 and 2 by turns (i % 2), with balances
        // 45.5, 41, 36.5, 32 and 27.5.
        for (int i = 0; i < 5; ++i) {
            c.exec(QStringLiteral(
                       "INSERT INTO \"CourtUsage\" (\"Date\", \"Mem_No\", \"Court\", \"Charge\", \"Minutes\", "
                       "\"Name\") VALUES (?, 1001, ?, 4.5, 40, 'SMITH J')"),
                   {day + i, 1 + i % 2});
            c.exec(QStringLiteral(
                       "INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", "
                       "\"Type\", \"User\", \"Court\") VALUES (?, 1001, 'SMITH J', -4.5, ?, 1, 'ADMIN', 1)"),
                   {day + i, 50.0 - 4.5 * (i + 1)});
        }
        // A fixed Id of 77 and a text with a line break and non-ASCII letters; the test later
        // expects a new mail to get a key above 77.
        c.exec(QStringLiteral("INSERT INTO \"EMails\" (\"Id\", \"Mem_No\", \"Contents\", \"Created\", \"Subject\", "
                              "\"To Address\") VALUES (77, 1001, 'Dear member,\nä ö ü', ?, 'Fees', 'a@example.org')"),
               {day});
        // The five sessions minus this one leave the 4 rows the test expects, with keys that no
        // longer run without a gap.
        c.exec(QStringLiteral("DELETE FROM \"CourtUsage\" WHERE \"Id\" = 2"));  // a gap in the keys
        c.exec(QStringLiteral("INSERT INTO \"PayType\" (\"Code\", \"Description\") VALUES (99, 'Moved')"));
        RawConnection s(statusFile);
        // The master's row says Closed, so the move finds no station still on the club.
        s.exec(QStringLiteral("INSERT INTO \"Status\" (\"Computer Name\", \"Master\", \"Status\", \"Date\") "
                              "VALUES ('OFFICE1', 'Master', 'Closed', ?)"),
               {day});
    }

    ManualClock clock{DateTime::fromDateAndTime(QDate(2026, 3, 10), QTime(23, 5))};
    QTemporaryDir dir;
    QString courtsFile;
    QString statusFile;
};

TEST_F(PostgresMoveTest, DemoClubMovesWithEveryRowAndKeepsWorking)
{
    liveClub();
    TestPostgresDatabase database;
    QStringList said;
    PostgresMove move([&](const QString &line) { said << line; });
    QString message;
    // Each progress line of the move is collected in `said`; on any other outcome the message is
    // printed.
    ASSERT_EQ(move.move(dir.path(), database.server(), &message), PostgresMove::Outcome::Moved)
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("were renamed Courts.db.moved and Status.db.moved")))
        << message.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Copying EMails (1 rows)"))) << said.join(u'\n').toStdString();

    // The folder points at the server; the SQLite files are kept under names no station opens.
    const DatabaseLocation location = DatabaseLocation::forFolder(dir.path());
    // The location is read back from the folder, so this checks what the move wrote there.
    ASSERT_TRUE(location.isPostgres());
    EXPECT_EQ(location.server().name, database.server().name);
    EXPECT_FALSE(QFileInfo::exists(courtsFile));
    EXPECT_FALSE(QFileInfo::exists(statusFile));
    // From here on the paths name the renamed SQLite files, which the comparison below reads.
    courtsFile += QStringLiteral(".moved");
    statusFile += QStringLiteral(".moved");
    EXPECT_TRUE(QFileInfo(courtsFile).isFile());
    EXPECT_TRUE(QFileInfo(statusFile).isFile());

    // Every row of every table, with its Id, and the same schema version.
    for (const auto which : {DatabaseLocation::Which::Courts, DatabaseLocation::Which::Status}) {
        SCOPED_TRACE(DatabaseLocation::schemaName(which).toStdString());
        // Connection names must be unique. The inner block ends `pg` before its name is removed,
        // and `sqlite` is reset to an empty handle first, because Qt wants no live handle on a
        // connection when it is removed.
        QSqlDatabase sqlite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("move-sqlite"));
        sqlite.setDatabaseName(which == DatabaseLocation::Which::Courts ? courtsFile : statusFile);
        ASSERT_TRUE(sqlite.open());
        {
            QSqlDatabase pg = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("move-pg"));
            location.openConnection(pg, which);
            QStringList tables = SqlDialect::forDatabase(sqlite)->tables(sqlite);
            // sqlite_sequence is SQLite's own AUTOINCREMENT bookkeeping, not a club table, so it
            // is left out of the count and the comparison.
            tables.removeAll(QStringLiteral("sqlite_sequence"));
            EXPECT_EQ(tables.size(), SqlDialect::forDatabase(pg)->tables(pg).size());
            const auto before = allRows(sqlite, tables, sqlite);
            // The server side is read with the SQLite column list as well, so both maps hold rows
            // built the same way.
            const auto after = allRows(pg, tables, sqlite);
            for (const QString &table : tables)
                EXPECT_EQ(after.value(table), before.value(table)) << table.toStdString();
            EXPECT_EQ(SchemaManager::currentVersion(pg), SchemaManager::currentVersion(sqlite));
            if (which == DatabaseLocation::Which::Courts) {
                // 5 inserted, 1 deleted.
                EXPECT_EQ(before.value(QStringLiteral("CourtUsage")).size(), 4);
                EXPECT_EQ(before.value(QStringLiteral("EMails")).size(), 1);
                EXPECT_GT(before.value(QStringLiteral("CLUBLIST")).size(), 3);
            }
            pg.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("move-pg"));
        sqlite.close();
        sqlite = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("move-sqlite"));
    }

    // The program's own data layer reads the moved club, and a new row gets a key above the moved ones.
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    nameTestStation(station, QStringLiteral("OFFICE1"));
    SData::Options options;
    options.dataFolder = dir.path();
    // Only the folder is given: the data layer has to find the server through the folder's
    // settings.
    SData data(station, nullptr, options);
    data.FormCreate();
    ASSERT_TRUE(data.ClublistTable().isActive());
    RawConnection sqliteCourts(courtsFile);
    EXPECT_EQ(data.ClublistTable().recordCount(),
              sqliteCourts.value(QStringLiteral("SELECT count(*) FROM \"CLUBLIST\"")).toInt());
    Dataset &mails = data.EMailTable();
    if (!mails.isActive())
        mails.open();
    EXPECT_EQ(mails.recordCount(), 1);
    // The new row gets no Id of its own here; a key above 77 means the server hands out numbers
    // past the copied keys.
    mails.append();
    mails.fieldByName(QStringLiteral("Subject")).setValue(QStringLiteral("After the move"));
    mails.fieldByName(QStringLiteral("Mem_No")).setValue(1001);
    mails.post();
    EXPECT_GT(mails.fieldByName(QStringLiteral("Id")).value().toLongLong(), 77);
    data.FormClose();

    // A settings file lost or damaged afterwards never puts a station on the files of before.
    for (const QByteArray &settings : {QByteArray(), QByteArray("\x8f\x03\xd1\x00\xfe", 5)}) {
        SCOPED_TRACE(settings.isNull() ? "no settings" : "damaged settings");
        QFile ini(dir.filePath(DatabaseLocation::kSettingsFileName));
        if (settings.isNull()) {
            ini.remove();
        } else {
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(settings);
            ini.close();
        }
        ScriptedDialogs shown;
        Station again{clock, shown};
        nameTestStation(again, QStringLiteral("OFFICE1"));
        // A no-op exit hook lets the failed start return to the test, which then checks the
        // `terminating` flag.
        again.exitHook = [](int) {};
        SData stale(again, nullptr, options);
        stale.FormCreate();
        EXPECT_FALSE(stale.ClublistTable().isActive());
        // Exactly one message is shown, and its text tells the two cases apart.
        ASSERT_EQ(shown.shown.size(), 1u);
        // Without settings the folder holds no club at all (the files of before are renamed).
        EXPECT_TRUE(shown.shown[0].text.startsWith(settings.isNull() ? QStringLiteral("There is no club in the folder")
                                                                     : QStringLiteral("Database connection error")))
            << shown.shown[0].text.toStdString();
        EXPECT_TRUE(again.terminating);
    }
}

TEST_F(PostgresMoveTest, RefusesAClubInUseAFolderWithoutAClubAndADatabaseWithAClub)
{
    TestPostgresDatabase database;
    PostgresMove move;
    QString message;
    // Counts the club's two schemas on the server, or -1 when the server cannot be reached. A
    // result of 0 after a refusal or failure shows nothing was left behind.
    auto schemas = [&] {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("move-probe"));
        const PostgresServer s = database.server();
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        db.setDatabaseName(s.name);
        int n = -1;
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname IN ('courts', 'status')"))
                && q.next())
                n = q.value(0).toInt();
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("move-probe"));
        return n;
    };

    // A station still runs on the club: its heartbeat moves while the move watches it.
    {
        RawConnection s(statusFile);
        // A slave row that is Open; whether it counts as live depends on the wait below.
        s.exec(QStringLiteral("INSERT INTO \"Status\" (\"Computer Name\", \"Master\", \"Status\", \"Date\") "
                              "VALUES ('PC2', 'Slave W', 'Open', 46000)"));
    }
    PostgresMove::Options live;
    // Each wait of the move bumps PC2's Date, so the heartbeat is seen to move during the watch;
    // it also checks that the wait has the watch's length.
    live.wait = [this](int ms) {
        EXPECT_EQ(ms, PostgresMove::kHeartbeatWatchMs);
        RawConnection s(statusFile);
        s.exec(QStringLiteral("UPDATE \"Status\" SET \"Date\" = \"Date\" + 0.0001 WHERE \"Computer Name\" = 'PC2'"));
    };
    // The first argument is an empty progress callback; only the options matter here.
    EXPECT_EQ(PostgresMove({}, live).move(dir.path(), database.server(), &message), PostgresMove::Outcome::Refused);
    EXPECT_EQ(message, QStringLiteral("Stations still have the club open: PC2 (Open). Stop every station first."));
    EXPECT_EQ(schemas(), 0);

    // Another program writes to the file: its write lock cannot be had.
    {
        RawConnection s(statusFile);
        // With every row Closed the station check passes, so this refusal can come only from the
        // lock.
        s.exec(QStringLiteral("UPDATE \"Status\" SET \"Status\" = 'Closed'"));
        RawConnection writer(courtsFile);
        // BEGIN IMMEDIATE takes SQLite's write lock on this connection, and the move must find the
        // file in use.
        writer.exec(QStringLiteral("BEGIN IMMEDIATE"));
        EXPECT_EQ(move.move(dir.path(), database.server(), &message), PostgresMove::Outcome::Refused);
        EXPECT_TRUE(message.contains(QStringLiteral("is in use"))) << message.toStdString();
        // The lock is released before the next case.
        writer.exec(QStringLiteral("ROLLBACK"));
    }
    EXPECT_EQ(schemas(), 0);

    // A folder without a club.
    QTemporaryDir empty;
    EXPECT_EQ(move.move(empty.path(), database.server(), &message), PostgresMove::Outcome::Refused);
    EXPECT_TRUE(message.contains(QStringLiteral("is not an SQLite club folder"))) << message.toStdString();

    // A value the server's typed column cannot take fails the copy: nothing is kept.
    {
        RawConnection c(courtsFile);
        // SQLite's loose typing stores text in Type, but the server's typed column rejects it
        // during the copy.
        c.exec(QStringLiteral("INSERT INTO \"LightsAccount\" (\"Date\", \"Type\") VALUES (46000, 'not a number')"));
    }
    // Failed, not Refused: the copy started, yet afterwards no schema exists and no settings file
    // points the folder at the server.
    EXPECT_EQ(move.move(dir.path(), database.server(), &message), PostgresMove::Outcome::Failed);
    EXPECT_TRUE(message.contains(QStringLiteral("not a number"))) << message.toStdString();
    EXPECT_EQ(schemas(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(DatabaseLocation::kSettingsFileName)));
    {
        RawConnection c(courtsFile);
        // Removing the bad row lets the next move succeed, which fills the server for the last
        // case.
        c.exec(QStringLiteral("DELETE FROM \"LightsAccount\" WHERE \"Type\" = 'not a number'"));
    }

    // A database that holds a club already.
    ASSERT_EQ(move.move(dir.path(), database.server(), &message), PostgresMove::Outcome::Moved)
        << message.toStdString();
    QTemporaryDir second;
    {
        ClubFolderCreator creator(clock);
        ClubFolderCreator::Request request;
        request.folder = second.path();
        request.operatorName = QStringLiteral("ADMIN");
        request.operatorPassword = QStringLiteral("secret");
        // A second club, not a demo, in another folder.
        ASSERT_EQ(creator.create(request, &message), ClubFolderCreator::Outcome::Created);
    }
    // The server now holds the first club's schemas, so the second folder's move is refused and
    // its folder gets no settings file.
    EXPECT_EQ(move.move(second.path(), database.server(), &message), PostgresMove::Outcome::Refused);
    EXPECT_TRUE(message.contains(QStringLiteral("already holds a club"))) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(second.filePath(DatabaseLocation::kSettingsFileName)));
}

// A club that has run: its master closed and left its row "Shared", one slave closed, another's
// PC died and left its row "Open". No heartbeat moves, so the club moves; a copy of the program
// still running for the folder on this computer is refused.
TEST_F(PostgresMoveTest, AClubThatRanMovesOnceItsStationsAreStopped)
{
    // Three stations start in turn, OFFICE1 as master and PC2 and PC3 as slaves, with 5 seconds
    // between them.
    for (const auto &[name, master] : {std::pair{"OFFICE1", true}, std::pair{"PC2", false}, std::pair{"PC3", false}}) {
        ClubStation station(clock, dir.path(), master, QString::fromLatin1(name));
        ASSERT_TRUE(station.start()) << station.dialogs.texts().join(u'\n').toStdString();
        // Each started station writes its status row and its saved time.
        station.status->SetupStatus();
        station.status->UpdateSavedTime();
        // PC3 never closes, so its row stays Open, as for a PC that died.
        if (QLatin1String(name) != QLatin1String("PC3"))
            station.data->CloseDataConnections(true);
        clock.advanceMs(5000);
    }
    {
        RawConnection s(statusFile);
        // All the rows checked below get the same fixed Date, and nothing changes it while the
        // move watches.
        s.exec(QStringLiteral("UPDATE \"Status\" SET \"Date\" = 46000.5 WHERE \"Master\" <> 'Slave R'"));
        ASSERT_EQ(s.strings(QStringLiteral(
                      "SELECT \"Computer Name\" || ' ' || \"Status\" FROM \"Status\" WHERE \"Master\" <> "
                      "'Slave R' ORDER BY \"Computer Name\"")),
                  (QStringList{"OFFICE1 Shared", "PC2 Closed", "PC3 Open"}));
    }

    TestPostgresDatabase database;
    QString message;
    int watched = 0;
    PostgresMove::Options options;
    // The wait changes no row, so no heartbeat moves; it only counts how often it is called.
    options.wait = [&watched](int) { ++watched; };
    bool running = true;
    // Stands in for the check for a copy of the program running on this computer, and checks it is
    // asked about this folder.
    options.programRunning = [&running, this](const QString &folder) {
        EXPECT_EQ(folder, dir.path());
        return running;
    };
    EXPECT_EQ(PostgresMove({}, options).move(dir.path(), database.server(), &message), PostgresMove::Outcome::Refused);
    EXPECT_EQ(message,
              QStringLiteral("The program is running for %1 on this computer. Close it first.").arg(dir.path()));

    running = false;
    EXPECT_EQ(PostgresMove({}, options).move(dir.path(), database.server(), &message), PostgresMove::Outcome::Moved)
        << message.toStdString();
    // Across the two runs the wait was called only once.
    EXPECT_EQ(watched, 1);
}

}  // namespace
