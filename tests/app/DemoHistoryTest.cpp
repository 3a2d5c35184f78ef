#include "app/DemoHistory.h"
#include "app/NewClubSetup.h"
#include "platform/Clock.h"
#include "reports/ReportDictionary.h"
#include "support/TestClub.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// The demo club as tessoran-setup makes it: made five weeks ago, its dictionary filled, then its
// history lived by the program's routines up to now.
class DemoHistoryTest : public ::testing::Test {
protected:
    // Thursday 2025-03-13 at 07:00; five weeks on is Thursday 2025-04-17, 16:30: the history
    // crosses the 1st of April and stops in the middle of a day.
    static DateTime made() { return DateTime::fromDateAndTime(QDate(2025, 3, 13), QTime(7, 0)); }
    static DateTime now() { return DateTime::fromDateAndTime(QDate(2025, 4, 17), QTime(16, 30)); }

    double number(const QString &sql, const QVariantList &values = {}) { return raw->value(sql, values).toDouble(); }
    int count(const QString &sql, const QVariantList &values = {}) { return raw->value(sql, values).toInt(); }

    ManualClock clock{made()};
    TestClub club{clock, true};
    std::unique_ptr<RawConnection> raw;
};

TEST_F(DemoHistoryTest, TheWeeksOfTheDemoShowTheOfficeWorkingWithEveryBalanceMatchingItsLedger)
{
    ASSERT_TRUE(club.made());
    {
        NewClubSetup setup(club.path(), clock, QStringLiteral("ADMIN"));
        QString error;
        ASSERT_TRUE(setup.opened(&error)) << error.toStdString();
        ASSERT_TRUE(setup.fillReportDictionary(&error)) << error.toStdString();
        ASSERT_TRUE(DemoHistory(setup.app(), clock).write(now(), &error)) << error.toStdString();
        EXPECT_TRUE(setup.errors().isEmpty()) << setup.errors().join(u'\n').toStdString();
    }
    raw = std::make_unique<RawConnection>(club.courtsFile());
    EXPECT_NEAR(clock.now().days(), now().days(), DateTime::kSecond);

    // Every balance is the sum of its ledger and the balance of its last row.
    const QVariantList members = raw->column(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\""));
    ASSERT_EQ(members.size(), 9);  // the eight of the demo and the one who joined
    for (const QVariant &m : members) {
        SCOPED_TRACE(m.toInt());
        const double credit = number(QStringLiteral("SELECT \"S_Credit\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {m});
        EXPECT_NEAR(number(QStringLiteral("SELECT SUM(\"Amount\") FROM \"LightsAccount\" WHERE \"Mem_No\" = ?"), {m}),
                    credit, 0.005);
        EXPECT_NEAR(number(QStringLiteral("SELECT \"Balance\" FROM \"LightsAccount\" WHERE \"Mem_No\" = ? "
                                          "ORDER BY \"Id\" DESC LIMIT 1"),
                           {m}),
                    credit, 0.005);
        EXPECT_GE(credit, 0.0);
        EXPECT_NEAR(number(QStringLiteral("SELECT \"NettAmount\" FROM \"SubsAccount\" WHERE \"Mem_No\" = ? "
                                          "ORDER BY \"Id\" DESC LIMIT 1"),
                           {m}),
                    number(QStringLiteral("SELECT \"Amount\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {m}), 0.005);
        // The year's subscription was raised for everyone.
        EXPECT_GT(number(QStringLiteral("SELECT \"InvMisc1\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {m}), 0.0);
    }

    // Sessions of every kind, all ended and charged; bookings made at the terminal's sheet, one
    // of them left unused and charged its penalty at the end of its day.
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Auto\" = 1 AND \"Active\" = 2")), 10);
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Auto\" = 0 AND \"Active\" = 2")), 10);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Active\" IN (0, 1, 3, 4)")), 0);
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 9")), 20);
    EXPECT_GE(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 8 AND \"Amount\" < 0")), 1);
    // Bookings still ahead for the program to run.
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" WHERE \"Date\" > ? AND (\"PlayerNo_1\" > 0 "
                                   "OR \"PlayerNo_2\" > 0 OR \"PlayerNo_3\" > 0 OR \"PlayerNo_4\" > 0)"),
                    {now().date().days()}),
              0);

    // The office: payments of both accounts, one reversed charge, the monthly balance markers of
    // the 1st of April in both ledgers.
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 7 AND \"User\" = 'ADMIN'")),
              5);
    EXPECT_GT(count(QStringLiteral(
                  "SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Type\" = 120 AND \"Operator\" = 'ADMIN'")),
              5);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 21")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 1 AND \"Reversed\" = 1")),
              1);
    const double april = DateTime::fromDate(QDate(2025, 4, 1)).days();
    for (const char *ledger : {"LightsAccount", "SubsAccount"})
        EXPECT_EQ(count(QStringLiteral(
                            "SELECT COUNT(*) FROM \"%1\" WHERE \"Type\" = 40 AND \"Date\" >= ? AND \"Date\" < ?")
                            .arg(QLatin1String(ledger)),
                        {april, april + 1}),
                  9)
            << ledger;  // every member of that day, the one who joined in March too

    // The member who joined: numbered, with a PIN, owing and then paying the subscription and the
    // joining fee.
    const QVariant grace = raw->value(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\" WHERE \"Surname\" = ?"),
                                      {DemoHistory::kNewMemberSurname});
    EXPECT_EQ(grace.toInt() / 10000, 9);  // the block of the letter I
    EXPECT_GT(number(QStringLiteral("SELECT \"S_Code\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {grace}), 999);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("SELECT \"InvMisc2\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {grace}),
                     150.0);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("SELECT \"Amount\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {grace}), 0.0);
    EXPECT_GT(number(QStringLiteral("SELECT \"EntryDate\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {grace}),
              made().days());

    // Mails sent, and one waiting for the next send run.
    EXPECT_GE(count(QStringLiteral("SELECT COUNT(*) FROM \"EMails\" WHERE \"Sent\" IS NOT NULL")), 4);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"EMails\" WHERE \"Sent\" IS NULL")), 1);

    // Every day closed, the master's heartbeat current: the first start finds no down time.
    EXPECT_EQ(number(QStringLiteral("SELECT \"End of Day Date\" FROM \"Setup\"")), now().date().days());
    EXPECT_NEAR(number(QStringLiteral("SELECT \"Saved Date Time\" FROM \"Setup\"")), now().days(), DateTime::kMinute);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"DownTime\"")), 0);
    // The report dictionary is there from the first day.
    for (int source = 0; source < ReportDictionary::kSourceCount; ++source)
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"Database Fields\" WHERE \"Database\" = ?"), {source}),
                  int(ReportDictionary::SourceFields(source).size()))
            << source;
}

}  // namespace
