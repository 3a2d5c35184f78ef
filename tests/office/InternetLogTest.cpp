#include "OfficeRig.h"

#include "courts/SessionCharging.h"
#include "database/WriteTransaction.h"
#include "database/TariffPeriods.h"
#include "office/InternetLog.h"

#include <QSqlDatabase>

#include <functional>
#include <limits>

namespace {

class InternetLogTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        addMember(1001, QStringLiteral("Smith"));
        TParameters &p = a->station.parameters;
        p.NoOfCourts = 2;
        a->station.courts.resize(2);
        a->station.courts[1].IBooking[3] = 5.0f;
        a->station.courts[1].ICancel[3] = 2.0f;
        a->station.courts[1].IBooking[1] = 9.0f;
        // Today's slots of court 2: 17:00 in period 1, 18:00 in period 3 (freed by the service).
        raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime2\", \"BookCode2\", \"PlayerNo_2\", "
                                 "\"AutoCode2\") VALUES (?, ?, 1, 0, 0), (?, ?, 3, 0, 5)"),
                  {today(), slot(17), today(), slot(18)});
        charging = std::make_unique<SessionCharging>(a->station, *a->data, *a->logbook);
        log = std::make_unique<InternetLog>(a->station, *a->data, *a->logbook, *charging);
        log->hooks().LogonInProgress = [this] { return logonInProgress; };
        log->hooks().PostSubsPayment = [this](int memberNo, double amount) -> qint64 {
            const auto row = a->office->payments().PostSubsPaymentByNumber(memberNo, InternetLog::kSubsPaymentType,
                                                                           QStringLiteral("System"), amount);
            return row ? row->Id : 0;
        };
    }
    void TearDown() override
    {
        log.reset();
        charging.reset();
        OfficeTest::TearDown();
    }
    double today() const { return clock.now().date().days(); }
    double slot(int hour) const { return today() + hour / 24.0; }
    qint64 addRow(int activity, int memNo, int court, QVariant courtDate, double amount = 0)
    {
        raw->exec(QStringLiteral(
                      "INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\", \"Court\", \"Court_Date\", \"Activity\", "
                      "\"Amount\") VALUES (?, ?, ?, ?, ?, ?)"),
                  {clock.now().days(), memNo, court, courtDate, activity, amount});
        return raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"InternetLog\"")).toLongLong();
    }
    QString ledger() { return lightsLedger(*raw, {QStringLiteral("Type"), QStringLiteral("Period")}); }
    QStringList texts(const QString &sql)
    {
        QStringList out;
        for (const QVariant &v : raw->column(sql))
            out << v.toString();
        return out;
    }
    int open()
    {
        return raw->value(QStringLiteral("SELECT COUNT(*) FROM \"InternetLog\" WHERE \"Process_Date\" IS NULL"))
            .toInt();
    }
    // A row with its fields exactly as given (any type the database takes).
    qint64 addRawRow(const QVariant &activity, const QVariant &memNo, const QVariant &court, const QVariant &courtDate,
                     const QVariant &amount)
    {
        raw->exec(QStringLiteral(
                      "INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\", \"Court\", \"Court_Date\", \"Activity\", "
                      "\"Amount\") VALUES (?, ?, ?, ?, ?, ?)"),
                  {clock.now().days(), memNo, court, courtDate, activity, amount});
        return raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"InternetLog\"")).toLongLong();
    }
    QStringList logbookLines(const QString &part)
    {
        return texts(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\"")).filter(part);
    }

    std::unique_ptr<SessionCharging> charging;
    std::unique_ptr<InternetLog> log;
    bool logonInProgress = false;
};

TEST_F(InternetLogTest, EachCodeIsBookedOnceAndBadRowsAreStampedWithTheirReason)
{
    const qint64 booking = addRow(InternetLog::kBooking, 1001, 2, slot(18));
    addRow(InternetLog::kCancellation, 1001, 2, slot(18));
    addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), 50);
    addRow(501, 1001, 2, slot(18));
    addRow(InternetLog::kBooking, 1001, 9, slot(18));              // no such court
    addRow(InternetLog::kLightsPayment, 4242, 0, QVariant(), 10);  // no such member
    addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), -5);  // nothing to pay
    addRow(InternetLog::kBooking, 1001, 2, QVariant());            // no start time
    addRow(InternetLog::kSubsPayment, 1001, 0, QVariant(), 100);

    log->CheckInternetLog();
    EXPECT_EQ(open(), 0);
    // The slot's own period (3), not the one of the slot before it.
    EXPECT_EQ(ledger(), QStringLiteral("-5.00/11/3 -2.00/12/3 50.00/13/0"));
    EXPECT_DOUBLE_EQ(
        raw->value(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = 1001")).toDouble(), 43.0);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"Process_Id\" FROM \"InternetLog\" WHERE \"Id\" = ?"), {booking})
                  .toLongLong(),
              raw->value(QStringLiteral("SELECT MIN(\"Id\") FROM \"LightsAccount\"")).toLongLong());
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"AutoCode2\" FROM \"BOOKFILE\" WHERE \"BookCode2\" = 3")).toInt(), 0);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Operator\" = 'System'")).toInt()
                  > 0,
              true);
    const QStringList events = texts(QStringLiteral("SELECT \"Description\" FROM \"Events\""));
    EXPECT_EQ(events.filter(QStringLiteral("Internet Booking: Court 2 ")).size(), 1)
        << events.join(u'\n').toStdString();
    const QStringList logbook = texts(QStringLiteral("SELECT \"Description\" FROM \"Logbook\""));
    EXPECT_EQ(logbook.filter(QStringLiteral("stamped without booking")).size(), 4) << logbook.join(u'\n').toStdString();

    // A second run books nothing again.
    log->CheckInternetLog();
    EXPECT_EQ(ledger(), QStringLiteral("-5.00/11/3 -2.00/12/3 50.00/13/0"));
}

// Bookings and cancellations are charged at their slot's tariff period. Without one (no slot, a
// restricted slot) a row is stamped with nothing to say; at a period the club has not defined it
// is stamped without money, with its reason for the staff, and its slot keeps its flags.
TEST_F(InternetLogTest, ASlotWithoutATariffPeriodChargesNothing)
{
    const int undefined = kTariffPeriods + 1;
    raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime2\", \"BookCode2\", \"PlayerNo_2\", "
                             "\"AutoCode2\") VALUES (?, ?, 0, -9, 0), (?, ?, ?, 0, 5)"),
              {today(), slot(19), today(), slot(20), undefined});
    const QString reason = QStringLiteral("its slot's tariff period %1 is not defined").arg(undefined);
    const struct {
        int activity;
        double start;
        QString reason;  // empty: stamped without a line
    } cases[] = {
        {InternetLog::kBooking, slot(19), {}},     {InternetLog::kCancellation, slot(19), {}},
        {InternetLog::kBooking, slot(21), {}},  // no slot at all
        {InternetLog::kBooking, slot(20), reason}, {InternetLog::kCancellation, slot(20), reason},
    };
    std::vector<std::pair<qint64, QString>> rows;
    for (const auto &c : cases)
        rows.emplace_back(addRow(c.activity, 1001, 2, c.start), c.reason);

    log->CheckInternetLog();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(ledger(), QString());
    EXPECT_TRUE(
        texts(QStringLiteral("SELECT \"Description\" FROM \"Events\"")).filter(QStringLiteral("Internet")).isEmpty());
    const QStringList lines = logbookLines(QStringLiteral("stamped without booking"));
    EXPECT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    for (const auto &[id, why] : rows) {
        if (why.isEmpty())
            continue;
        EXPECT_EQ(lines.filter(QStringLiteral("[Id: %1] stamped without booking - %2").arg(id).arg(why)).size(), 1)
            << lines.join(u'\n').toStdString();
    }
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"AutoCode2\" FROM \"BOOKFILE\" WHERE \"BookCode2\" = ?"), {undefined})
                  .toInt(),
              5);
}

TEST_F(InternetLogTest, ALogOnDefersTheRunAndAFailedRunLeavesRowsForTheNext)
{
    addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), 20);
    logonInProgress = true;
    log->CheckInternetLog();
    EXPECT_EQ(open(), 1);
    logonInProgress = false;

    holdWriteLock(*raw);  // another program holds the database
    log->CheckInternetLog();
    releaseWriteLock(*raw);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(ledger(), QString());

    log->CheckInternetLog();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(ledger(), QStringLiteral("20.00/13/0"));
}

TEST_F(InternetLogTest, WhatARunChangesReachesTheOtherStationsAtTheirNextCheck)
{
    log->hooks().SetModifiedDate = [this](int id) { a->stamps->SetModifiedDate(id); };
    charging->hooks().SetModifiedDate = log->hooks().SetModifiedDate;
    b = std::make_unique<OfficeStation>(clock, club->path(), false, QStringLiteral("OFFICE2"));
    ASSERT_TRUE(b->start());
    goToMember(*b, 1001);
    Dataset &ledger = b->data->SubsAccountTable();
    const int ledgerBefore = ledger.recordCount();
    const auto stamp = [this](int id) {
        return raw->value(QStringLiteral("SELECT \"Last Modified\" FROM \"Tables\" WHERE \"Id\" = ?"), {id}).toDouble();
    };
    const double logbookStamp = stamp(25);

    clock.advanceSeconds(10);
    addRow(InternetLog::kSubsPayment, 1001, 0, QVariant(), 100);
    addRow(InternetLog::kCancellation, 1001, 2, slot(18));  // frees the slot's flags
    log->CheckInternetLog();
    ASSERT_EQ(open(), 0);

    // Station b reads the member, the subscription ledger and the slots again at its check.
    b->stamps->CheckForModifiedTables();
    EXPECT_DOUBLE_EQ(b->members().fieldByName(QStringLiteral("Amount")).asDouble(), 100.0);
    EXPECT_DOUBLE_EQ(b->members().fieldByName(QStringLiteral("S_Credit")).asDouble(), -2.0);
    ledger.last();
    EXPECT_GT(ledger.recordCount(), ledgerBefore);
    EXPECT_EQ(ledger.fieldByName(QStringLiteral("Operator")).asString(), QStringLiteral("System"));
    for (int id : {18, 19, 20, 24})
        EXPECT_DOUBLE_EQ(stamp(id), clock.now().days()) << id;
    EXPECT_DOUBLE_EQ(stamp(25), logbookStamp);  // the logbook is never stamped
}

// The feed comes from outside: a field of the wrong kind, too wide for its number or beyond what
// the club takes is stamped without booking, with its reason, once, and books nothing. Rows an
// INTEGER column of the server cannot hold are written on SQLite only.
TEST_F(InternetLogTest, FieldsAreReadAtFullWidthAndBadRowsAreStampedWithTheirReasonOnce)
{
    const double inf = std::numeric_limits<double>::infinity();
    const qint64 wide = (qint64(1) << 32) + 1001;
    const struct {
        QVariant activity, memNo, court, courtDate, amount;
        const char *reason;  // empty: booked
        bool sqliteOnly;
    } cases[] = {
        {201, 1001, 0, QVariant(), 12.34, "", false},
        {201, 1001, 0, QVariant(), 10000.0, "", false},
        {201, 1001, 0, QVariant(), inf, "its amount inf is not a number", false},
        {201, 1001, 0, QVariant(), -inf, "its amount -inf is not a number", false},
        {301, 1001, 0, QVariant(), 1e300, "a payment of 1e+300 is above the club's limit of ", false},
        {201, 1001, 0, QVariant(), 1e15, "a payment of 1e+15 is above the club's limit of ", false},
        {201, 1001, 0, QVariant(), 10000.01, "a payment of 10000.01 is above the club's limit of ", false},
        {201, 1001, 0, QVariant(), 0.004, "a payment of 0.004 is not in whole cents", false},
        {301, 1001, 0, QVariant(), 12.345, "a payment of 12.345 is not in whole cents", false},
        {201, 1001, 0, QVariant(), QVariant(), "its amount (empty) is not a number", false},
        {1, 1001, 2, 1e300, 0.0, "its start time 1e+300 is not a date", false},
        {1, 1001, -2, slot(18), 0.0, "court -2 is not one of the club's courts", false},
        {201, 0, 0, QVariant(), 10.0, "its member number 0 is no member number", false},
        {201, wide, 0, QVariant(), 10.0, "its member number 4294968297 is no member number", true},
        {201, (qint64(1) << 40) + 1001, 0, QVariant(), 10.0, "its member number 1099511628777 is no member number",
         true},
        {1, 1001, (qint64(1) << 32) + 2, slot(18), 0.0, "court 4294967298 is not one of the club's courts", true},
        {(qint64(1) << 40) + 1, 1001, 2, slot(18), 0.0, "its activity 1099511627777 is no code", true},
        {201.4, 1001, 0, QVariant(), 10.0, "its activity 201.4 is no code", true},
        {201, QStringLiteral("1001 or so"), 0, QVariant(), 10.0, "its member number \"1001 or so\" is no member number",
         true},
        {201, 1001.0, 0, QVariant(), QStringLiteral("ten"), "its amount \"ten\" is not a number", true},
    };
    std::vector<std::pair<qint64, QString>> refused;
    for (const auto &c : cases) {
        if (c.sqliteOnly && testOnPostgres())
            continue;
        const qint64 id = addRawRow(c.activity, c.memNo, c.court, c.courtDate, c.amount);
        if (*c.reason)
            refused.emplace_back(id, QString::fromUtf8(c.reason));
    }

    log->CheckInternetLog();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(ledger(), QStringLiteral("12.34/13/0 10000.00/13/0"));
    EXPECT_DOUBLE_EQ(
        raw->value(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = 1001")).toDouble(),
        10012.34);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\"")).toInt(), 0);
    const QStringList lines = logbookLines(QStringLiteral("stamped without booking"));
    EXPECT_EQ(lines.size(), int(refused.size())) << lines.join(u'\n').toStdString();
    for (const auto &[id, reason] : refused) {
        SCOPED_TRACE(reason.toStdString());
        EXPECT_EQ(lines.filter(QStringLiteral("[Id: %1] stamped without booking - %2").arg(id).arg(reason)).size(), 1)
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(
            raw->value(QStringLiteral("SELECT \"Process_Id\" FROM \"InternetLog\" WHERE \"Id\" = ?"), {id}).isNull());
    }

    // Stamped is stamped: nothing is booked or said again.
    log->CheckInternetLog();
    EXPECT_EQ(ledger(), QStringLiteral("12.34/13/0 10000.00/13/0"));
    EXPECT_EQ(logbookLines(QStringLiteral("stamped without booking")).size(), lines.size());
}

// A lower limit of the club's own holds; a limit of nothing is the default one.
TEST_F(InternetLogTest, TheClubsPaymentLimitHolds)
{
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"Internet Payment Limit\" = 50"));
    a->data->SetupTable().refreshTable();
    a->loader->SetupParameters();
    addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), 50);
    addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), 50.01);
    log->CheckInternetLog();
    EXPECT_EQ(ledger(), QStringLiteral("50.00/13/0"));

    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"Internet Payment Limit\" = 0"));
    a->data->SetupTable().refreshTable();
    a->loader->SetupParameters();
    EXPECT_FLOAT_EQ(a->station.parameters.InternetPaymentLimit, TParameters::kDefaultInternetPaymentLimit);
}

// A row the database refuses to book (here a trigger) is the row's own fault: stamped once with
// the reason. A database that cannot be written at all leaves every row open and says so in one
// line a run, however many rows wait.
TEST_F(InternetLogTest, ARefusedRowIsStampedOnceAndAnUnwritableDatabaseIsOneLineARun)
{
    raw->refuseWrites(QStringLiteral("refuse_amount"), QStringLiteral("INSERT"), QStringLiteral("LightsAccount"),
                      QStringLiteral("this amount is refused"), QStringLiteral("NEW.\"Amount\" = 13.13"));
    const qint64 refusedRow = addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), 13.13);
    addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), 20);
    log->CheckInternetLog();
    log->CheckInternetLog();
    raw->allowWrites(QStringLiteral("refuse_amount"), QStringLiteral("LightsAccount"));
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(ledger(), QStringLiteral("20.00/13/0"));
    const QStringList stamped = logbookLines(QStringLiteral("stamped without booking"));
    ASSERT_EQ(stamped.size(), 1) << stamped.join(u'\n').toStdString();
    EXPECT_TRUE(
        stamped[0].contains(QStringLiteral("[Id: %1] stamped without booking - it cannot be booked: ").arg(refusedRow)))
        << stamped[0].toStdString();
    EXPECT_TRUE(stamped[0].contains(QStringLiteral("this amount is refused"))) << stamped[0].toStdString();

    // A failing disk: no row is stamped, one line a run says how many wait.
    for (int i = 0; i < 4; ++i)
        addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), 1 + i);
    raw->refuseWrites(QStringLiteral("failing_disk"), QStringLiteral("UPDATE"), QStringLiteral("InternetLog"),
                      RawConnection::Fault::DiskFailing);
    log->CheckInternetLog();
    log->CheckInternetLog();
    raw->allowWrites(QStringLiteral("failing_disk"), QStringLiteral("InternetLog"));
    EXPECT_EQ(open(), 4);
    EXPECT_EQ(ledger(), QStringLiteral("20.00/13/0"));
    const QStringList waiting = logbookLines(QStringLiteral("Internet log"));
    EXPECT_EQ(waiting.filter(QStringLiteral("Internet log: 4 rows wait for the next run - ")).size(), 2)
        << waiting.join(u'\n').toStdString();
    EXPECT_EQ(waiting.size(), 3) << waiting.join(u'\n').toStdString();

    log->CheckInternetLog();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(ledger(), QStringLiteral("20.00/13/0 1.00/13/0 2.00/13/0 3.00/13/0 4.00/13/0"));
}

// A disk that fills inside the batch's write: the database rolls the whole write back on its own,
// and the commit finds no write to commit. That is the database's failure, not the rows': every
// row of the batch waits for the next run (no event, no line of a refused row) and is booked once
// then.
TEST_F(InternetLogTest, AWriteTheDatabaseRolledBackLeavesTheRowsForTheNextRun)
{
    log->hooks().SetModifiedDate = [this](int id) { a->stamps->SetModifiedDate(id); };
    charging->hooks().SetModifiedDate = log->hooks().SetModifiedDate;
    addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), 20);
    addRow(InternetLog::kLightsPayment, 4242, 0, QVariant(), 10);  // no such member
    addRow(InternetLog::kBooking, 1001, 2, slot(18));
    // (On the server the write fails at its commit.)
    const bool server = raw->db().driverName() == QLatin1String("QPSQL");
    if (server) {
        raw->exec(QStringLiteral(
            "CREATE FUNCTION \"full_disk\"() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN RAISE EXCEPTION 'could not extend file: No space left on device' USING ERRCODE = '53100'; END $$"));
        raw->exec(QStringLiteral("CREATE CONSTRAINT TRIGGER \"full_disk\" AFTER UPDATE ON \"Tables\" DEFERRABLE "
                                 "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION \"full_disk\"()"));
    } else {
        raw->exec(QStringLiteral("CREATE TRIGGER \"full_disk\" BEFORE UPDATE ON \"Tables\" BEGIN "
                                 "SELECT RAISE(ROLLBACK, 'database or disk is full'); END"));
    }
    log->CheckInternetLog();
    raw->allowWrites(QStringLiteral("full_disk"), QStringLiteral("Tables"));
    EXPECT_EQ(open(), 3);
    EXPECT_EQ(ledger(), QString());
    EXPECT_EQ(logbookLines(QStringLiteral("stamped without booking")), QStringList());
    EXPECT_EQ(texts(QStringLiteral("SELECT \"Description\" FROM \"Events\"")).filter(QStringLiteral("Internet")),
              QStringList());
    EXPECT_EQ(logbookLines(QStringLiteral("Internet log: 3 rows wait for the next run - ")).size(), 1);

    log->CheckInternetLog();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(ledger(), QStringLiteral("20.00/13/0 -5.00/11/3"));
    EXPECT_EQ(logbookLines(QStringLiteral("stamped without booking")).size(), 1);
    EXPECT_EQ(texts(QStringLiteral("SELECT \"Description\" FROM \"Events\"")).filter(QStringLiteral("Internet")).size(),
              3);
}

// A backlog goes in batches with the window thread's turn between two of them; a log-on that
// begins at the terminal meanwhile ends the run, and the rest waits for the next one.
TEST_F(InternetLogTest, ABacklogGoesInBatchesAndALogOnMeanwhileEndsTheRun)
{
    log->setBatchHoldMs(0);  // every row a batch of its own
    for (int i = 1; i <= 4; ++i)
        addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), i);
    int turns = 0;
    a->station.waitMilliSec = [&](int) {
        // No write is open while the window thread has its turn.
        EXPECT_FALSE(WriteTransaction::active(a->data->ADOConnection()));
        if (++turns == 2)
            logonInProgress = true;
    };
    log->CheckInternetLog();
    EXPECT_EQ(turns, 2);
    EXPECT_EQ(open(), 2);
    EXPECT_EQ(ledger(), QStringLiteral("1.00/13/0 2.00/13/0"));
    EXPECT_EQ(texts(QStringLiteral("SELECT \"Description\" FROM \"Events\"")).filter(QStringLiteral("Internet")).size(),
              2);

    logonInProgress = false;
    log->CheckInternetLog();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(ledger(), QStringLiteral("1.00/13/0 2.00/13/0 3.00/13/0 4.00/13/0"));
}

// A fault that passes, met by the payment's own write (the server's statement time-out, another
// station's lock, a failing disk), is the database's and not the row's: the row waits for the
// next run and is booked once then.
TEST_F(InternetLogTest, APaymentWhoseWriteMeetsAPassingFaultWaitsForTheNextRun)
{
    const bool postgres = raw->db().driverName() == QLatin1String("QPSQL");
    struct Case {
        const char *fault;
        std::function<void()> plant;
        std::function<void()> remove;
    };
    QSqlDatabase station = a->data->ADOConnection();
    const std::vector<Case> cases = {
        {"the server's statement time-out",
         [&] {
             rawStatement(*raw, QStringLiteral("CREATE FUNCTION slow_ledger() RETURNS trigger LANGUAGE plpgsql AS "
                                               "$$ BEGIN PERFORM pg_sleep(1); RETURN NEW; END $$"));
             rawStatement(*raw, QStringLiteral("CREATE TRIGGER slow_ledger BEFORE INSERT ON \"LightsAccount\" "
                                               "FOR EACH ROW EXECUTE FUNCTION slow_ledger()"));
             EXPECT_TRUE(QSqlQuery(station).exec(QStringLiteral("SET statement_timeout = 100")));
         },
         [&] {
             EXPECT_TRUE(QSqlQuery(station).exec(
                 QStringLiteral("SET statement_timeout = %1").arg(DatabaseLocation::kStatementTimeoutMs)));
             rawStatement(*raw, QStringLiteral("DROP TRIGGER slow_ledger ON \"LightsAccount\""));
             rawStatement(*raw, QStringLiteral("DROP FUNCTION slow_ledger()"));
         }},
        {"another station's lock",
         [&] {
             raw->refuseWrites(QStringLiteral("held"), QStringLiteral("INSERT"), QStringLiteral("LightsAccount"),
                               RawConnection::Fault::Locked);
         },
         [&] { raw->allowWrites(QStringLiteral("held"), QStringLiteral("LightsAccount")); }},
        {"a failing disk",
         [&] {
             raw->refuseWrites(QStringLiteral("failing"), QStringLiteral("INSERT"), QStringLiteral("LightsAccount"),
                               RawConnection::Fault::DiskFailing);
         },
         [&] { raw->allowWrites(QStringLiteral("failing"), QStringLiteral("LightsAccount")); }},
    };
    QString booked;
    for (const Case &c : cases) {
        if (!postgres && c.fault == std::string("the server's statement time-out"))
            continue;  // SQLite has no statement time-out
        SCOPED_TRACE(c.fault);
        const qint64 row = addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), 7);
        c.plant();
        log->CheckInternetLog();
        c.remove();
        EXPECT_EQ(open(), 1);
        EXPECT_EQ(ledger(), booked);
        EXPECT_EQ(logbookLines(QStringLiteral("stamped without booking")), QStringList());
        EXPECT_EQ(logbookLines(QStringLiteral("Internet log: 1 rows wait for the next run - ")).size(), 1);

        log->CheckInternetLog();
        booked += (booked.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("7.00/13/0");
        EXPECT_EQ(open(), 0);
        EXPECT_EQ(ledger(), booked);
        EXPECT_FALSE(
            raw->value(QStringLiteral("SELECT \"Process_Id\" FROM \"InternetLog\" WHERE \"Id\" = ?"), {row}).isNull());
        raw->exec(QStringLiteral("DELETE FROM \"Logbook\""));
    }
}

}  // namespace
