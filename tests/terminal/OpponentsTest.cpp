/*
 * Tests, on the demo club with Adams logged on at the keypad, which sessions Opponents offers him
 * to join, what OpponentLogon does with a session filled after it was listed, and how the opponent
 * label follows the number of opponents. session() writes CourtUsage rows straight into the club
 * and refreshes the usage table. listedCourts() then has Opponents rebuild
 * flags().JoinableSessions and reads back their courts.
 */
#include "terminal/LogonFixture.h"
#include "terminal/Opponents.h"

// Joining a running session as its opponent, on the demo club with a window without widgets.

namespace {

class OpponentsTest : public LogonFixture {
protected:
    // The usage query day is set to today's, the day every session() row falls on, before
    // Opponents is built and Adams logs on; setup stops early if the fixture's own SetUp failed
    // fatally.
    void SetUp() override
    {
        LogonFixture::SetUp();
        if (HasFatalFailure())
            return;
        data->SetUsageQueryDay(clock.now().dayNumber());
        opponents = std::make_unique<Opponents>(*controller, station, *data, nullptr);
        keypadLogon(QStringLiteral("10001"), QStringLiteral("4711"));
        ASSERT_EQ(flags().MemberNo, kAdams);
    }

    // The start is the clock's day count plus minutes over 1440 (at 12:00, startFromNow -5 gives
    // 11:55), and the end is 40 minutes later; the largest Id is returned as the new row's.
    qint64 session(int court, int memberNo, int startFromNow, int visitor1, int visitor2, int visitor3, int active = 1)
    {
        const double start = clock.now().days() + startFromNow / 1440.0;
        club->exec(QStringLiteral(
                       "INSERT INTO \"CourtUsage\" (\"Court\", \"Date\", \"End Date\", \"Minutes\", \"Mem_No\", "
                       "\"Name\", \"Period\", \"Split\", \"Visitor\", \"Visitor2\", \"Visitor3\", \"Auto\", "
                       "\"Active\", \"Charge\") VALUES (?, ?, ?, 40, ?, 'X', 1, 0, ?, ?, ?, 0, ?, 0)"),
                   {court, start, start + 40 / 1440.0, memberNo, visitor1, visitor2, visitor3, active});
        data->UsageTable().refreshTable();
        return club->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"CourtUsage\"")).toLongLong();
    }
    std::vector<int> listedCourts()
    {
        opponents->GetActiveStatus();
        std::vector<int> courts;
        for (const TActiveStatus &s : flags().JoinableSessions)
            courts.push_back(s.Court);
        return courts;
    }

    std::unique_ptr<Opponents> opponents;
};

}  // namespace

TEST_F(OpponentsTest, OnlyFreePlacesWithinTheCourtsOpponentsAreOfferedAndNobodyTakesTwo)
{
    // Court 3 gets three opponent places, and the courts are set up again so that the new count is
    // read.
    club->exec(QStringLiteral("UPDATE \"COURTS\" SET \"No Of Opponents\" = 3 WHERE \"Id\" = 3"));
    data->CourtsTable().refreshTable();
    loader->SetupCourts();
    session(1, kBrown, -5, kGreen, 0, 0);  // one place, taken: its second field does not count
    session(2, kBrown, -5, 0, 0, 0, 2);    // complete
    session(3, kBrown, -5, 0, 0, kAdams);  // he holds its third place already
    session(4, kAdams, -5, 0, 0, 0);       // his own session
    session(3, kGreen, 10, 0, 0, 0, 0);    // pending, later today
    // The single listing is court 3 at 12:10, Green's pending session; Brown's court-3 session,
    // where Adams already holds a place, is not the one offered.
    EXPECT_EQ(listedCourts(), std::vector<int>{3});
    EXPECT_EQ(flags().JoinableSessions.front().Start, QStringLiteral("12:10"));
}

TEST_F(OpponentsTest, SessionFilledSinceItWasListedIsLeftAlone)
{
    const qint64 id = session(2, kBrown, -5, 0, 0, 0);
    ASSERT_EQ(listedCourts(), std::vector<int>{2});
    // Green fills the only place behind the listing's back, so joining entry 0 must find the row
    // taken.
    club->exec(QStringLiteral("UPDATE \"CourtUsage\" SET \"Visitor\" = ? WHERE \"Id\" = ?"), {kGreen, id});
    EXPECT_EQ(opponents->OpponentLogon(0), 0);
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Visitor\" FROM \"CourtUsage\" WHERE \"Id\" = ?"), {id}).toInt(),
              kGreen);
    EXPECT_FALSE(club->value(QStringLiteral("SELECT \"Split\" FROM \"CourtUsage\" WHERE \"Id\" = ?"), {id}).toBool());
    // Index 5 lies past the one listed entry and likewise yields 0.
    EXPECT_EQ(opponents->OpponentLogon(5), 0);
}

TEST_F(OpponentsTest, LabelNamesTheOpponentOnlyWhenThereAreSeveral)
{
    flags().OpponentsRequired = 1;
    opponents->SetOpponentLabel(1);
    EXPECT_FALSE(view->visible(LogonItem::OpponentCountLabel));
    flags().OpponentsRequired = 3;
    opponents->SetOpponentLabel(3);
    EXPECT_EQ(view->shownText(LogonItem::OpponentCountLabel), QStringLiteral("Third Opponent"));
    // With 1 the label is hidden; with 3 it reads "Third Opponent".
    opponents->SetOpponentLabel(4);  // any other number keeps the text
    EXPECT_EQ(view->shownText(LogonItem::OpponentCountLabel), QStringLiteral("Third Opponent"));
}
