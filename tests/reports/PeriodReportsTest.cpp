// The period reports on a small club: golden CSV and PDF text (pdftotext -layout) of each one,
// the range rules, the lights-account columns and totals, and that a report run leaves the data
// module's components where they were.

#include "GoldenText.h"
#include "ReportRig.h"

#include "reports/ReportExport.h"
#include "support/HistoryGrowth.h"

namespace {

const double kJan1 = 39448;  // 2008-01-01

class PeriodReportsTest : public ReportRig {
protected:
    void SetUp() override
    {
        ReportRig::SetUp();
        station.parameters.NoOfCourts = 6;
        station.periods = {};
        station.periods[1] = {QStringLiteral("Off Peak"), 0};
        station.periods[2] = {QStringLiteral("Peak"), 0};
        raw->exec(QStringLiteral("DELETE FROM \"PERIODS\""));
        raw->exec(QStringLiteral("INSERT INTO \"PERIODS\" (\"Id\", \"DESCRIPT\") VALUES (1, 'Off Peak'), (2, 'Peak')"));
        raw->exec(QStringLiteral("DELETE FROM \"PayType\""));
        raw->exec(QStringLiteral("INSERT INTO \"PayType\" (\"Code\", \"Description\") VALUES (1, 'Court Fees'), "
                                 "(4, 'Monitor Penalty'), (7, 'Lights Payment'), (21, 'Reverse Court Fees'), "
                                 "(9, 'Booking Fee'), (13, 'Internet Payment'), (100, 'Balance Marker'), "
                                 "(120, 'Subs Payment')"));
        raw->exec(QStringLiteral("DELETE FROM \"InternetType\""));
        raw->exec(QStringLiteral(
            "INSERT INTO \"InternetType\" (\"Code\", \"Description\") VALUES (1, 'Court booked on the web'), "
            "(2, 'Payment on the web')"));

        // Subscription ledger: two rows in January, one in February.
        const QString subs = QStringLiteral(
            "INSERT INTO \"SubsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"PreAmount\", \"PostAmount\", "
            "\"NettAmount\", \"Difference\", \"Type\", \"Operator\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        raw->exec(subs, {kJan1 + 2.4, 1001, "A Smith", -500.0, -300.0, -300.0, 200.0, 120, "ADMIN"});
        raw->exec(subs, {kJan1 + 15.75, 1002, "B Jones", -250.0, 0.0, 0.0, 250.0, 120, "ADMIN"});
        raw->exec(subs, {kJan1 + 33, 1001, "A Smith", -300.0, -100.0, -100.0, 200.0, 120, "ADMIN"});

        // Lights ledger: a payment, a reversal, a penalty, a fee, a balance marker (0.00), a
        // booking fee; and one row outside the range.
        const QString lights = QStringLiteral(
            "INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", \"Balance\", \"Type\", "
            "\"User\", \"Court\", \"Period\", \"Reversed\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        raw->exec(lights, {kJan1 + 1.5, 1001, "A Smith", 20.0, 20.0, 7, "ADMIN", 0, 0, 0});
        raw->exec(lights, {kJan1 + 2.5, 1001, "A Smith", -7.5, 12.5, 1, "System", 2, 2, 0});
        raw->exec(lights, {kJan1 + 2.6, 1001, "A Smith", 7.5, 20.0, 21, "ADMIN", 2, 2, 1});
        raw->exec(lights, {kJan1 + 3.5, 1002, "B Jones", -5.0, -5.0, 4, "System", 0, 0, 0});
        raw->exec(lights, {kJan1 + 4.0, 1002, "B Jones", 0.001, -5.0, 100, "System", 0, 0, 0});
        raw->exec(lights, {kJan1 + 5.25, 1002, "B Jones", -2.5, -7.5, 9, "ADMIN", 1, 1, 0});
        raw->exec(lights, {kJan1 + 40, 1002, "B Jones", 50.0, 42.5, 7, "ADMIN", 0, 0, 0});

        // Court usage: one at the very start, one in the middle, one late on the last day.
        const QString usage = QStringLiteral(
            "INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Mem_No\", \"Name\", \"Court\", \"Period\", "
            "\"Minutes\", \"Charge\", \"Split\", \"Visitor\", \"Visitor2\", \"Visitor3\", \"Active\") "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
        raw->exec(usage, {kJan1, kJan1 + 40.0 / 1440, 1001, "A Smith", 1, 1, 40.0, 5.0, 0, 0, 0, 0});
        raw->exec(usage, {kJan1 + 9.75, kJan1 + 9.75 + 45.0 / 1440, 1002, "B Jones", 2, 2, 45.0, 7.5, 1, 1001, 0, 0});
        raw->exec(usage, {kJan1 + 30 + 23.0 / 24, kJan1 + 31, 1001, "A Smith", 3, 2, 60.0, 10.25, 0, 0, 0, 0});
        raw->exec(usage, {kJan1 + 31, kJan1 + 31 + 1.0 / 24, 1001, "A Smith", 3, 2, 60.0, 10.0, 0, 0, 0, 0});

        // Member events and the logbook, one with a long text that wraps.
        const QString events = QStringLiteral(
            "INSERT INTO \"Events\" (\"Date\", \"Mem_No\", \"Name\", \"Description\") VALUES (?, ?, ?, ?)");
        raw->exec(events, {kJan1 + 2.5, 1001, "A Smith", "Session started on court 2"});
        raw->exec(events, {kJan1 + 3.5, 1002, "B Jones",
                           "Monitor penalty charged because the session was booked and not played, as the "
                           "club's rules require when a member does not cancel a booking in time"});
        raw->exec(events, {kJan1 - 1, 1002, "B Jones", "Before the range"});
        const QString log = QStringLiteral("INSERT INTO \"Logbook\" (\"Date\", \"Description\") VALUES (?, ?)");
        raw->exec(log, {kJan1 + 0.25, "Program started on OFFICE1"});
        raw->exec(log, {kJan1 + 7.5, "Backup made to /srv/backup"});

        // The internet log.
        const QString inet = QStringLiteral(
            "INSERT INTO \"InternetLog\" (\"Date\", \"Process_Date\", \"Mem_No\", \"Court\", \"Court_Date\", "
            "\"Activity\", \"Amount\", \"Description\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        raw->exec(inet, {kJan1 + 6.5, kJan1 + 6.51, 1002, 2, kJan1 + 7.75, 1, 2.5, "Booking"});
        raw->exec(inet, {kJan1 + 8.5, kJan1 + 8.51, 1001, 0, 0.0, 2, 30.0, "Payment"});

        // Bookings: member 1001 on courts 2 and 5 of one slot row, on court 1 of another.
        raw->exec(
            QStringLiteral(
                "INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime2\", \"StartTime5\", \"PlayerNo_2\", \"PlayerNo_5\", "
                "\"PlayName_2\", \"PlayName_5\", \"BookCode2\", \"BookCode5\", \"AutoCode2\", \"AutoCode5\") "
                "VALUES (?, ?, ?, 1001, 1001, 'A Smith', 'A Smith', 2, 2, 5, 129)"),
            {kJan1 + 10, kJan1 + 10.75, kJan1 + 10.75});
        raw->exec(
            QStringLiteral(
                "INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"PlayerNo_1\", \"PlayName_1\", \"BookCode1\", \"AutoCode1\") "
                "VALUES (?, ?, 1002, 'B Jones', 1, 0)"),
            {kJan1 + 11, kJan1 + 11.5});
        raw->exec(
            QStringLiteral(
                "INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"PlayerNo_1\", \"PlayName_1\", \"BookCode1\", \"AutoCode1\") "
                "VALUES (?, ?, 1001, 'A Smith', 1, 1)"),
            {kJan1 + 12, kJan1 + 12.25});

        range.setConfirmed(DateTime(kJan1), DateTime(kJan1 + 30));  // 01/01/2008 to the end of 31/01/2008
    }
};

}  // namespace

TEST_F(PeriodReportsTest, EachReportMatchesItsGoldenCsvAndPdfText)
{
    const struct {
        PeriodReports::Kind kind;
        const char *name;
        std::optional<double> member;
    } reportsToCheck[] = {
        {PeriodReports::Kind::SubsAccount, "subs-account", {}},
        {PeriodReports::Kind::LightsAccount, "lights-account", {}},
        {PeriodReports::Kind::CourtUsage, "court-usage", {}},
        {PeriodReports::Kind::MemberEvents, "member-activity", {}},
        {PeriodReports::Kind::SystemLogbook, "system-activity", {}},
        {PeriodReports::Kind::Internet, "internet-activity", {}},
        {PeriodReports::Kind::CourtBookings, "court-bookings", 1001.0},
    };
    for (const auto &r : reportsToCheck) {
        SCOPED_TRACE(r.name);
        const LaidOutReport report = periodReports().layout(r.kind, r.member);
        ASSERT_FALSE(report.empty());
        compareGolden(QString::fromLatin1(r.name) + QStringLiteral(".csv"), ReportExport::csv(report));
        compareGolden(QString::fromLatin1(r.name) + QStringLiteral(".txt"), pdfText(report));
    }
}

TEST_F(PeriodReportsTest, LightsAccountColumnsTotalsAndBalanceMarkers)
{
    const LaidOutReport report = periodReports().layout(PeriodReports::Kind::LightsAccount);
    const QStringList rows = detailRows(report);
    // The balance marker (0.001 rounds to 0.00) and the row after the range do not print.
    ASSERT_EQ(rows.size(), 5);
    // Payment of type 7 under "Lights Payment"; reversal 21 under "Reverse"; penalty 4 under "Other".
    EXPECT_TRUE(rows[0].contains(QStringLiteral("|0||20.00|||||||20.00|"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[2].contains(QStringLiteral("|Peak||7.50||||||20.00|"))) << rows[2].toStdString();
    EXPECT_TRUE(rows[3].contains(QStringLiteral("|0||||||||-5.00|-5.00|"))) << rows[3].toStdString();
    const PrintedBand &summary = report.bands[report.bands.size() - 2];
    ASSERT_EQ(summary.type, BandType::Summary);
    QStringList totals;
    for (const PrintedCell &c : summary.cells)
        totals << c.text;
    EXPECT_EQ(totals.join(u'|').toStdString(),
              "Credit|Reverse|Debit|Book|IBook|ICredit|Other|Totals:|20.00|7.50|-7.50|-2.50|0.00|0.00|-5.00");
    for (int payType : {5, 7})
        EXPECT_EQ(PeriodReports::lightsColumn(payType), 0);
    EXPECT_EQ(PeriodReports::lightsColumn(33), 1);
    EXPECT_EQ(PeriodReports::lightsColumn(34), 6);
    EXPECT_EQ(PeriodReports::lightsColumn(6), 2);
    EXPECT_EQ(PeriodReports::lightsColumn(12), 4);
    EXPECT_EQ(PeriodReports::lightsColumn(13), 5);
}

TEST_F(PeriodReportsTest, RangeEndsAreIncludedAndAMidnightEndMeansTheWholeDay)
{
    // The range ends at midnight of 31/01: the session at 23:00 that day prints, the one at
    // 00:00 on 01/02 does not; the session at exactly 00:00 on 01/01 does.
    QStringList rows = detailRows(periodReports().layout(PeriodReports::Kind::CourtUsage));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("1|1001|A Smith|01/01/2008|")));
    EXPECT_TRUE(rows[2].contains(QStringLiteral("31/01/2008 23:00:00")));

    // An end with a time of day: a row stamped exactly at the end prints, a later one does not.
    range.setConfirmed(DateTime(kJan1), DateTime(kJan1 + 9.75));
    rows = detailRows(periodReports().layout(PeriodReports::Kind::CourtUsage));
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(range.periodText(), QStringLiteral("For period from 01/01/2008 to 10/01/2008 18:00:00"));
}

TEST_F(PeriodReportsTest, MenuAsksTheRangeLocksAndShowsThePeriodText)
{
    std::vector<bool> locks;
    periodReports().hooks().lockUserInterface = [&](bool lock) { locks.push_back(lock); };
    // Cancelled: no report, and the cancelled range.
    periodReports().TransactionsReportsClick(2);
    EXPECT_TRUE(views.previews.empty());
    EXPECT_TRUE(locks.empty());
    EXPECT_EQ(range.ReportStartDate.days(), 0);
    EXPECT_EQ(range.ReportEndDate.days(), clock.now().date().days() + 365);

    views.range = std::make_pair(DateTime(kJan1), DateTime(kJan1 + 30));
    for (int tag = 0; tag <= 5; ++tag)
        periodReports().TransactionsReportsClick(tag);
    ASSERT_EQ(views.previews.size(), 6u);
    EXPECT_EQ(locks.size(), 12u);
    EXPECT_EQ(selection.MemberProfile, QStringLiteral("For period from 01/01/2008 to 31/01/2008"));
    for (const LaidOutReport &r : views.previews)
        EXPECT_TRUE(r.pages.at(0).texts().contains(QStringLiteral("For period from 01/01/2008 to 31/01/2008")));
    EXPECT_EQ(views.previews[1].title, QStringLiteral("Riverside Squash Club - Member Lights Account"));
    EXPECT_EQ(views.previews[1].page.orientation, PageOrientation::Landscape);
    EXPECT_EQ(views.previews[3].page.orientation, PageOrientation::Portrait);

    // Internet features off: the message and no report.
    data->InternetLogTable().close();
    periodReports().TransactionsReportsClick(5);
    EXPECT_EQ(views.previews.size(), 6u);
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Internet features are not enabled!")));
}

TEST_F(PeriodReportsTest, MemberFormReportsKeepTheMembersRestriction)
{
    const QStringList rows = detailRows(periodReports().layout(PeriodReports::Kind::LightsAccount, 1002.0));
    ASSERT_EQ(rows.size(), 2);
    for (const QString &row : rows)
        EXPECT_TRUE(row.contains(QStringLiteral("|1002|B Jones|")));
    // Bookings on courts 2 and 5 of one slot row: one band with two lines in each column.
    const LaidOutReport bookings = periodReports().layout(PeriodReports::Kind::CourtBookings, 1001.0);
    const QStringList b = detailRows(bookings);
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0].toStdString(), "1\n2|1\n1|1001\n1001|A Smith\nA Smith|11/01/2008 18:00:00\n11/01/2008 18:00:00|2\n5|"
                                  "Peak\nPeak|00000101\n10000001");
}

TEST_F(PeriodReportsTest, ARunLeavesTheDataModulesComponentsAlone)
{
    Dataset &usage = data->UsageTable();
    Dataset &logbook = data->LogBookTable();
    usage.requery();
    usage.last();
    const Dataset::Bookmark usageAt = usage.bookmark();
    const QString usageFilter = usage.filter().toString();
    const bool logbookFiltered = logbook.filtered();
    for (int kind = 0; kind <= 6; ++kind)
        periodReports().layout(PeriodReports::Kind(kind), kind == 6 ? std::optional<double>(1001) : std::nullopt);
    EXPECT_EQ(usage.bookmark(), usageAt);
    EXPECT_EQ(usage.filter().toString(), usageFilter);
    EXPECT_EQ(logbook.filtered(), logbookFiltered);
}

// Each report reads its period (and its member) through an index: its statements keep their cost
// however long the history before the period.
TEST_F(PeriodReportsTest, EveryReportReadsItsPeriodThroughAnIndex)
{
    skipUnlessSqlite() << "the work of a statement is counted in SQLite's steps";
    // The reports read on a connection of their worker's own.
    NewConnectionsTrace trace;
    for (int kind = 0; kind <= 6; ++kind)
        for (std::optional<double> member : {std::optional<double>(), std::optional<double>(1001)})
            ASSERT_FALSE(periodReports().layout(PeriodReports::Kind(kind), member).empty());
    trace.stop();
    const QStringList grown = HistoryGrowth::statementsGrowingWithHistory(*raw, trace.statements(), kJan1 - 2000);
    EXPECT_TRUE(grown.isEmpty()) << grown.join(u'\n').toStdString();
}
