#include "database/Dataset.h"
#include "database/OpenWrites.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>

namespace {

// The logbook and event log of one station named OFFICE1 over a real club folder.
class LogbookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
        nameTestStation(station, QStringLiteral("OFFICE1"));
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        data = std::make_unique<SData>(station, nullptr, clubFolderOptions(club.path(), true));
        data->FormCreate();
        ASSERT_TRUE(data->LogBookTable().isActive());
        logbook.attach();
        station.mainFormActivated = true;
        raw->exec("DELETE FROM \"Logbook\"");
        raw->exec("DELETE FROM \"Events\"");
    }
    void TearDown() override
    {
        station.logbookSink = nullptr;
        station.logbookSinkNow = nullptr;
        data.reset();
        raw.reset();
    }

    QStringList rows() { return raw->strings("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""); }
    QList<double> dates()
    {
        QList<double> out;
        for (const QVariant &v : raw->column("SELECT \"Date\" FROM \"Logbook\" ORDER BY \"Id\""))
            out << v.toDouble();
        return out;
    }
    // Any write whose text holds REFUSE is refused by the database, as a locked or full file would.
    void refuseWrites(const QString &table)
    {
        raw->refuseWrites(QStringLiteral("refuse_") + table, QStringLiteral("INSERT"), table, QStringLiteral("refused"),
                          QStringLiteral("NEW.\"Description\" LIKE '%REFUSE%'"));
    }

    ManualClock clock{DateTime(46000.5)};
    TestClub club{clock};
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<SData> data;
    Logbook logbook{station};
};

TEST_F(LogbookTest, EntriesAreCutIntoRowsOfTwoHundredAtMostFive)
{
    const QString prefix = QStringLiteral("[0][OFFICE1] ");
    struct Case {
        int length;
        QList<int> rowLengths;
    };
    const Case cases[] = {
        {0, {13}},  // the prefix alone
        {187, {200}},
        {188, {200, 1}},
        {450 - 13, {200, 200, 50}},         // 450 with the prefix
        {1200, {200, 200, 200, 200, 200}},  // the rest is lost
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        raw->exec("DELETE FROM \"Logbook\"");
        const QString text(c.length, QChar(u'x'));
        station.AddLogbookEntry(text, 0);
        const QStringList written = rows();
        QList<int> lengths;
        for (const QString &row : written)
            lengths << int(row.size());
        EXPECT_EQ(lengths, c.rowLengths);
        EXPECT_EQ(written.join(QString()), (prefix + text).left(1000));
        EXPECT_EQ(data->LogBookTable().fieldByName("Description").asString(), written.last());
    }
}

TEST_F(LogbookTest, NothingIsWrittenOrQueuedBeforeActivationOrWhileMailIsReceived)
{
    station.mainFormActivated = false;
    station.AddLogbookEntry("too early", 0);
    station.mainFormActivated = true;
    station.monitoringSuspended = true;
    station.AddLogbookEntry("receiving mail", 6);
    station.monitoringSuspended = false;
    station.AddLogbookEntry("Application terminated", 0);
    EXPECT_EQ(rows(), QStringList{"[0][OFFICE1] Application terminated"});
    EXPECT_TRUE(logbook.LogbookQueue().empty());
}

TEST_F(LogbookTest, ProgressAndKeypadTracesNeedLogProgress)
{
    station.AddLogbookEntry("Deal with code", 99);
    station.AddLogbookEntry("Numeric 5", 98);
    EXPECT_TRUE(rows().isEmpty());

    station.parameters.LogProgress = true;
    station.AddLogbookEntry("[0] Deal with code: * Pad: 0", 99);
    station.AddLogbookEntry("[Player] Numeric", 98);
    station.AddLogbookEntry(QString(190, QChar(u'k')), 98);  // the row is cut at its field size
    const QStringList written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(
        written.first(),
        ("[99][OFFICE1] [0] Deal with code: * Pad: 0 | [Player] Numeric | " + QString(190, QChar(u'k'))).left(200));
}

TEST_F(LogbookTest, EntriesWaitWhileTheTableIsClosedAndKeepTheirTimes)
{
    station.parameters.LogProgress = true;
    station.AddLogbookEntry("before", 0);
    data->LogBookTable().close();

    const double t1 = clock.now().days();
    station.AddLogbookEntry("Close data connections - start", 2);
    clock.advanceMs(60000);
    const double t2 = clock.now().days();
    station.AddLogbookEntry("trace", 98);
    clock.advanceMs(60000);
    const double t3 = clock.now().days();
    station.AddLogbookEntry(QString(300, QChar(u'q')), 0);
    EXPECT_EQ(logbook.LogbookQueue().size(), 3u);
    EXPECT_EQ(rows(), QStringList{"[0][OFFICE1] before"});

    data->LogBookTable().open();
    clock.advanceMs(60000);
    station.AddLogbookEntry("after", 0);
    const QString queuedLong = "[0][OFFICE1] " + QString(300, QChar(u'q'));
    EXPECT_EQ(rows(),
              QStringList({"[0][OFFICE1] before", "[2][OFFICE1] Close data connections - start", "[98][OFFICE1] trace",
                           queuedLong.left(200), queuedLong.mid(200), "[0][OFFICE1] after"}));
    const QList<double> when = dates();
    EXPECT_DOUBLE_EQ(when[1], t1);
    EXPECT_DOUBLE_EQ(when[2], t2);
    EXPECT_DOUBLE_EQ(when[3], t3);
    EXPECT_DOUBLE_EQ(when[4], t3);
    EXPECT_DOUBLE_EQ(when[5], clock.now().days());
    EXPECT_TRUE(logbook.LogbookQueue().empty());
}

TEST_F(LogbookTest, ARefusedRowIsLostAndTheNextEntriesAreWritten)
{
    refuseWrites("Logbook");
    data->LogBookTable().close();
    station.AddLogbookEntry("queued one", 0);
    station.AddLogbookEntry("queued REFUSE", 0);
    station.AddLogbookEntry("queued three", 0);
    data->LogBookTable().open();

    EXPECT_NO_THROW(station.AddLogbookEntry("REFUSE this one", 0));
    EXPECT_NO_THROW(station.AddLogbookEntry("next", 0));
    EXPECT_EQ(rows(), QStringList({"[0][OFFICE1] queued one", "[0][OFFICE1] queued three", "[0][OFFICE1] next"}));
    EXPECT_TRUE(logbook.LogbookQueue().empty());
    EXPECT_EQ(data->LogBookTable().state(), Dataset::State::Browse);
}

TEST_F(LogbookTest, EntriesMadeWhileTheDatabaseCannotBeWrittenWaitInTheQueue)
{
    station.AddLogbookEntry("before", 0);
    // Another program holds the club database (the table) locked.
    raw->holdTableLocked(QStringLiteral("Logbook"));
    const double t1 = clock.now().days();
    station.AddLogbookEntry("while locked", 0);
    clock.advanceMs(60000);
    const double t2 = clock.now().days();
    station.AddLogbookEntry("still locked", 11);
    EXPECT_EQ(logbook.LogbookQueue().size(), 2u);
    EXPECT_EQ(data->LogBookTable().state(), Dataset::State::Browse);
    raw->exec("ROLLBACK");

    clock.advanceMs(60000);
    station.AddLogbookEntry("writes work again", 0);
    EXPECT_EQ(rows(), QStringList({"[0][OFFICE1] before", "[0][OFFICE1] while locked", "[11][OFFICE1] still locked",
                                   "[0][OFFICE1] writes work again"}));
    const QList<double> when = dates();
    EXPECT_DOUBLE_EQ(when[1], t1);
    EXPECT_DOUBLE_EQ(when[2], t2);
    EXPECT_TRUE(logbook.LogbookQueue().empty());
}

// A database found locked is not asked again for every line (each try waits the lock out, and
// the lines of one pass would each wait it): the lines wait in the queue, and go in order with
// their own times to the database tried again a while later.
TEST_F(LogbookTest, ADatabaseFoundLockedRestsAWhileAndItsLinesWaitInOrder)
{
    raw->refuseWrites(QStringLiteral("held"), QStringLiteral("INSERT"), QStringLiteral("Logbook"),
                      RawConnection::Fault::Locked, QStringLiteral("NEW.\"Description\" LIKE '%first%'"));
    const double t1 = clock.now().days();
    station.AddLogbookEntry("first", 0);
    clock.advanceMs(1000);
    station.AddLogbookEntry("second", 0);
    raw->allowWrites(QStringLiteral("held"), QStringLiteral("Logbook"));
    station.AddLogbookEntry("third", 0);
    EXPECT_TRUE(rows().isEmpty()) << "the database was asked again at once";
    EXPECT_EQ(logbook.LogbookQueue().size(), 3u);

    clock.advanceMs(Logbook::kRetryMs);
    station.AddLogbookEntry("fourth", 0);
    EXPECT_EQ(rows(),
              QStringList({"[0][OFFICE1] first", "[0][OFFICE1] second", "[0][OFFICE1] third", "[0][OFFICE1] fourth"}));
    EXPECT_DOUBLE_EQ(dates().first(), t1);
    EXPECT_TRUE(logbook.LogbookQueue().empty());
}

// The line of a write a person is told was refused is on disk when the call returns: in the table
// even while the database rests after a refusal, or, when the table cannot take it, in the
// station's file of waiting lines. A station stopped right after leaves it there, and its next run
// writes it with its own time before anything else; a line that run had written already before it
// stopped is not written twice.
TEST_F(LogbookTest, ALineThatMustBeOnDiskOutlivesAStopOfTheStation)
{
    raw->refuseWrites(QStringLiteral("held"), QStringLiteral("INSERT"), QStringLiteral("Logbook"),
                      RawConnection::Fault::Locked, QStringLiteral("NEW.\"Description\" LIKE '%first%'"));
    station.AddLogbookEntry("first", 0);  // the database rests from here on
    raw->allowWrites(QStringLiteral("held"), QStringLiteral("Logbook"));
    station.AddLogbookEntryNow("Terminal write refused for member 10001: the payment", 11);
    EXPECT_EQ(rows(), QStringList({"[0][OFFICE1] first", "[11][OFFICE1] Terminal write refused for member 10001: "
                                                         "the payment"}));
    EXPECT_TRUE(logbook.LogbookQueue().empty());
    const QString waiting = logbook.waitingFile();
    EXPECT_FALSE(QFile::exists(waiting));

    // The table cannot take it: the line goes to the file, before the call returns.
    raw->exec("DELETE FROM \"Logbook\"");
    raw->refuseWrites(QStringLiteral("failing"), QStringLiteral("INSERT"), QStringLiteral("Logbook"),
                      RawConnection::Fault::DiskFailing);
    const double refusedAt = clock.now().days();
    station.AddLogbookEntryNow("Terminal write refused for member 10001: the booking", 11);
    QFile file(waiting);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << waiting.toStdString();
    EXPECT_TRUE(file.readAll().contains("the booking"));
    file.close();

    // The station stops here; its next run, on a database that takes writes again.
    station.logbookSink = nullptr;
    station.logbookSinkNow = nullptr;
    raw->allowWrites(QStringLiteral("failing"), QStringLiteral("Logbook"));
    clock.advanceMs(3600000);
    {
        Logbook next(station);
        next.attach();
        station.AddLogbookEntry("Application started", 0);
        station.AddLogbookEntry("next line", 0);
        station.logbookSink = nullptr;
        station.logbookSinkNow = nullptr;
    }
    EXPECT_EQ(rows(), QStringList({"[11][OFFICE1] Terminal write refused for member 10001: the booking",
                                   "[0][OFFICE1] Application started", "[0][OFFICE1] next line"}));
    EXPECT_DOUBLE_EQ(dates().first(), refusedAt);
    EXPECT_FALSE(QFile::exists(waiting));

    // A run stopped after writing a waiting line and before its file said so: written once.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"rows\":0,\"text\":\"[0][OFFICE1] next line\",\"when\":%1}\n")
                   .arg(dates().last(), 0, 'g', 17)
                   .toUtf8());
    file.close();
    {
        Logbook next(station);
        next.attach();
        station.AddLogbookEntry("started again", 0);
        station.logbookSink = nullptr;
        station.logbookSinkNow = nullptr;
    }
    EXPECT_EQ(rows().filter(QStringLiteral("next line")).size(), 1);
    EXPECT_EQ(rows().last(), QStringLiteral("[0][OFFICE1] started again"));
    EXPECT_FALSE(QFile::exists(waiting));
    logbook.attach();
}

TEST_F(LogbookTest, ALineOfTheLoopHeldBackFromAnotherRoutinesWriteWaitsInTheQueue)
{
    // Another routine has a write open on the connection while the loop's pass logs a line: the
    // line must not join that write, and must not be lost either.
    const QSqlDatabase db = data->ADOConnection();
    OpenWrites::setDepth(db, 1);
    {
        OpenWrites::Separate pass(db);
        station.AddLogbookEntry("during the pass", 0);
    }
    OpenWrites::setDepth(db, 0);
    EXPECT_EQ(logbook.LogbookQueue().size(), 1u);
    EXPECT_TRUE(rows().isEmpty());

    station.AddLogbookEntry("after the write", 0);
    EXPECT_EQ(rows(), QStringList({"[0][OFFICE1] during the pass", "[0][OFFICE1] after the write"}));
    EXPECT_TRUE(logbook.LogbookQueue().empty());
}

TEST_F(LogbookTest, MemberEventsCarryTheStationAndFitTheirFields)
{
    logbook.MemberEventLog(1001, "J Smith", "Logon - timed out", 0);
    logbook.MemberEventLog(0, "", "Lights on court 1", 0);
    logbook.MemberEventLog(0, "System", "trace", 99);  // needs Log Progress
    logbook.MemberEventLog(7, QString(25, QChar(u'n')), QString(120, QChar(u'd')), 0);
    station.parameters.LogProgress = true;
    logbook.MemberEventLog(0, "System", "trace", 99);

    QStringList written;
    QSqlQuery q(raw->db());
    ASSERT_TRUE(q.exec("SELECT \"Mem_No\", \"Name\", \"Description\" FROM \"Events\" ORDER BY \"Id\""));
    while (q.next())
        written << QString::number(q.value(0).toDouble()) + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
    EXPECT_EQ(written,
              QStringList({"1001|J Smith|[OFFICE1] Logon - timed out", "0|Unknown|[OFFICE1] Lights on court 1",
                           "7|" + QString(20, QChar(u'n')) + "|" + ("[OFFICE1] " + QString(120, QChar(u'd'))).left(100),
                           "0|System|[OFFICE1] trace"}));
    EXPECT_DOUBLE_EQ(raw->value("SELECT \"Date\" FROM \"Events\" ORDER BY \"Id\" LIMIT 1").toDouble(),
                     clock.now().days());
}

// The logs take a line as it was written, without reading it back: what they show after the post
// is what a fresh read of the stored line shows.
TEST_F(LogbookTest, ALineShownAfterItsPostIsTheLineAsStored)
{
    logbook.MemberEventLog(1001, "J Smith", "Logon - timed out", 0);
    logbook.MemberEventLog(7, QString(25, QChar(u'n')), QString(120, QChar(u'd')), 0);
    clock.advanceSeconds(1.5);
    logbook.AddLogbookEntry(QStringLiteral("A line"), 3);
    for (Dataset *table : {&data->EventTable(), &data->LogBookTable()}) {
        SCOPED_TRACE(table->tableName().toStdString());
        table->last();
        QStringList shown;
        for (int i = 0; i < table->fieldCount(); ++i)
            shown << table->field(i).name() + u'=' + table->field(i).asString();
        const qint64 id = table->fieldByName(QStringLiteral("Id")).asLong();
        EXPECT_EQ(id,
                  raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"%1\"").arg(table->tableName())).toLongLong());
        table->requery();
        table->last();
        QStringList stored;
        for (int i = 0; i < table->fieldCount(); ++i)
            stored << table->field(i).name() + u'=' + table->field(i).asString();
        EXPECT_EQ(shown, stored);
    }
}

TEST_F(LogbookTest, ARefusedEventIsDroppedWithoutRaising)
{
    refuseWrites("Events");
    EXPECT_NO_THROW(logbook.MemberEventLog(5, "A B", "REFUSE me", 0));
    logbook.MemberEventLog(5, "A B", "kept", 0);
    EXPECT_EQ(raw->strings("SELECT \"Description\" FROM \"Events\" ORDER BY \"Id\""), QStringList{"[OFFICE1] kept"});
}

TEST(LogbookMask, DigitsAreWrittenAsOneStarEach)
{
    EXPECT_EQ(Logbook::MaskDigits("4711"), "****");
    EXPECT_EQ(Logbook::MaskDigits(""), "");
}

}  // namespace
