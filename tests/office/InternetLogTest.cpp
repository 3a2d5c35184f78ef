#include "OfficeRig.h"

#include "courts/SessionCharging.h"
#include "office/InternetLog.h"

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
        raw->exec(QStringLiteral("INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\", \"Court\", \"Court_Date\", \"Activity\", "
                                 "\"Amount\") VALUES (?, ?, ?, ?, ?, ?)"),
                  {clock.now().days(), memNo, court, courtDate, activity, amount});
        return raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"InternetLog\"")).toLongLong();
    }
    QString ledger()
    {
        return lightsLedger(*raw, {QStringLiteral("Type"), QStringLiteral("Period")});
    }
    QStringList texts(const QString &sql)
    {
        QStringList out;
        for (const QVariant &v : raw->column(sql))
            out << v.toString();
        return out;
    }
    int open() { return raw->value(QStringLiteral("SELECT COUNT(*) FROM \"InternetLog\" WHERE \"Process_Date\" IS NULL")).toInt(); }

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
    addRow(InternetLog::kBooking, 1001, 9, slot(18));             // no such court
    addRow(InternetLog::kLightsPayment, 4242, 0, QVariant(), 10);  // no such member
    addRow(InternetLog::kLightsPayment, 1001, 0, QVariant(), -5);  // nothing to pay
    addRow(InternetLog::kBooking, 1001, 2, QVariant());            // no start time
    addRow(InternetLog::kSubsPayment, 1001, 0, QVariant(), 100);

    log->CheckInternetLog();
    EXPECT_EQ(open(), 0);
    // The slot's own period (3), not the one of the slot before it.
    EXPECT_EQ(ledger(), QStringLiteral("-5.00/11/3 -2.00/12/3 50.00/13/0"));
    EXPECT_DOUBLE_EQ(raw->value(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = 1001")).toDouble(), 43.0);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"Process_Id\" FROM \"InternetLog\" WHERE \"Id\" = ?"), {booking}).toLongLong(),
              raw->value(QStringLiteral("SELECT MIN(\"Id\") FROM \"LightsAccount\"")).toLongLong());
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"AutoCode2\" FROM \"BOOKFILE\" WHERE \"BookCode2\" = 3")).toInt(), 0);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Operator\" = 'System'")).toInt() > 0, true);
    const QStringList events = texts(QStringLiteral("SELECT \"Description\" FROM \"Events\""));
    EXPECT_EQ(events.filter(QStringLiteral("Internet Booking: Court 2 ")).size(), 1) << events.join(u'\n').toStdString();
    const QStringList logbook = texts(QStringLiteral("SELECT \"Description\" FROM \"Logbook\""));
    EXPECT_EQ(logbook.filter(QStringLiteral("stamped without booking")).size(), 4) << logbook.join(u'\n').toStdString();

    // A second run books nothing again.
    log->CheckInternetLog();
    EXPECT_EQ(ledger(), QStringLiteral("-5.00/11/3 -2.00/12/3 50.00/13/0"));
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

} // namespace
