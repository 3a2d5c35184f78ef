/*
 * Tests the booking window's grid in three layers: BookingGridLayout's columns with one shared
 * start-time column or one per court, BookingGridModel::paintRow's texts and colours for one slot
 * row at a given moment, and the model over today's booking query, whose top row follows the
 * cursor that UpdateBookingRecord places at the current slot. The paint tests build a row by hand,
 * with every court booked at 18:00 with code 2, so each test changes only what it examines.
 */
#include "BookingRig.h"

#include "courts/AutoCodeBit.h"
#include "courts/BookingGridLayout.h"
#include "courts/BookingGridModel.h"

namespace {

// --- the booking window's columns ---

std::vector<TCourts> namedCourts(int count)
{
    std::vector<TCourts> courts(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        courts[std::size_t(i)].CourtDesc = QStringLiteral("Court %1").arg(i + 1);
    return courts;
}

TEST(BookingGridLayout, OneStartColumnBeforeTheCourts)
{
    TParameters p;
    p.NoOfCourts = 3;
    const std::vector<BookingGridColumn> columns = BookingGridLayout::columnsFor(p, namedCourts(3), 500);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0], (BookingGridColumn{QStringLiteral("Start Time"), QStringLiteral("STARTTIME1"), 44, false,
                                             SlotColour::White, true, 0}));
    // The total of 500, less 40, less the 44-wide start column, split over 3 courts with integer
    // division: 416 / 3 = 138.
    const int width = (500 - 40 - 44) / 3;  // 138
    // Court colours alternate, starting with the info background on court 1.
    EXPECT_EQ(columns[1], (BookingGridColumn{QStringLiteral("Court 1"), QStringLiteral("PLAYNAME_1"), width, true,
                                             SlotColour::InfoBackground, false, 1}));
    EXPECT_EQ(columns[2].Colour, SlotColour::White);
    EXPECT_EQ(columns[3].Colour, SlotColour::InfoBackground);
    EXPECT_EQ(columns[3].FieldName, QStringLiteral("PLAYNAME_3"));
}

TEST(BookingGridLayout, PerCourtStartColumnsAndNarrowGrids)
{
    TParameters p;
    p.NoOfCourts = 2;
    // MultiSOT gives each court its own start-time column, placed before that court.
    p.MultiSOT = true;
    std::vector<BookingGridColumn> columns = BookingGridLayout::columnsFor(p, namedCourts(2), 300);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0], (BookingGridColumn{QStringLiteral("Start Time Court 1"), QStringLiteral("STARTTIME1"), 44,
                                             true, SlotColour::InfoBackground, false, 1}));
    // 300 - 50 - 88 = 162, split over 2 courts.
    EXPECT_EQ(columns[1].Width, (300 - 50 - 44 * 2) / 2);  // 81
    EXPECT_EQ(columns[2].Title, QStringLiteral("Start Time Court 2"));
    EXPECT_EQ(columns[2].Colour, SlotColour::White);
    EXPECT_EQ(columns[3].Colour, SlotColour::White);

    columns = BookingGridLayout::columnsFor(p, namedCourts(2), 100);
    // At 100 the same sum gives (100 - 50 - 88) / 2 = -19, and the width is held at 50 instead.
    EXPECT_EQ(columns[1].Width, 50);
    p.NoOfCourts = 0;
    // Without courts there are no columns, not even a start-time column.
    EXPECT_TRUE(BookingGridLayout::columnsFor(p, {}, 500).empty());
}

// --- how one slot row paints ---

class PaintRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        p.NoOfCourts = 4;
        courts = namedCourts(4);
        for (TCourts &c : courts)
            c.DefaultDuration = 40;
        // The Peak colour 0x0000FF is later expected to paint as QColor(255, 0, 0), so red sits in
        // the low byte.
        const TPeriods named[] = {{QStringLiteral("Off Peak"), 0x00AA00},
                                  {QStringLiteral("Peak"), 0x0000FF},
                                  {QStringLiteral("Weekend"), 3},
                                  {QStringLiteral("League"), 4},
                                  {QStringLiteral("Coaching"), 5}};
        for (int period = 1; period <= kTariffPeriods; ++period)
            periods[period] = named[period - 1];
        row.Date = day;
        // Every court starts at 18:00 with booking code 2.
        for (int n = 1; n <= BookFileRow::kCourts; ++n) {
            row.StartTime[n] = day.addMinutes(18 * 60);
            row.BookCode[n] = 2;
        }
        row.PlayName[1] = QStringLiteral("Maximilian Oberstrasse");
    }
    // paintRow takes the moment to paint for, so each test can move it freely without a clock.
    BookingGridModel::Row paint(DateTime now) const { return BookingGridModel::paintRow(row, p, courts, periods, now); }

    const DateTime day = DateTime::fromDate(QDate(2026, 3, 10));
    TParameters p;
    std::vector<TCourts> courts;
    PeriodArray<TPeriods> periods;
    BookFileRow row;
};

TEST_F(PaintRowTest, TheSlotBeingPlayedAndTheOthers)
{
    // 18:10 lies inside the 18:00 slot of 40 minutes, so court 1 is being played.
    const BookingGridModel::Row playing = paint(day.addMinutes(18 * 60 + 10));
    const BookingGridModel::CourtSlot &c1 = playing.Courts[1];
    EXPECT_EQ(c1.TimeText, QStringLiteral("18:00"));
    // The long name is cut to its first 16 characters.
    EXPECT_EQ(c1.PlayerText, QStringLiteral("Maximilian Obers"));
    EXPECT_TRUE(c1.Current);
    EXPECT_EQ(c1.TimeBackground.Colour, SlotColour::Navy);
    EXPECT_EQ(c1.PlayerBackground.Colour, SlotColour::Navy);
    EXPECT_EQ(c1.TimeFont.Colour, SlotColour::White);
    EXPECT_EQ(c1.PlayerFont.Colour, SlotColour::Aqua);
    // Court 5 is not in use: never the current slot.
    EXPECT_FALSE(playing.Courts[5].Current);
    EXPECT_EQ(playing.Courts[5].TimeText, QStringLiteral("18:00"));
    EXPECT_EQ(playing.GroupTime[1], QStringLiteral("18:00"));
    EXPECT_EQ(playing.GroupTime[2], QStringLiteral("18:00"));

    // At 18:40 the 40-minute slot has ended: no longer current, and the time cell takes the
    // period's colour.
    const BookingGridModel::Row later = paint(day.addMinutes(18 * 60 + 40));
    const BookingGridModel::CourtSlot &c2 = later.Courts[2];
    EXPECT_FALSE(c2.Current);
    EXPECT_EQ(c2.TimeBackground, SlotSwatch::period(0x0000FF));
    EXPECT_EQ(c2.TimeBackground.toQColor(), QColor(255, 0, 0));
    EXPECT_EQ(c2.TimeFont.Colour, SlotColour::Navy);
    EXPECT_EQ(c2.PlayerBackground.Colour, SlotColour::ButtonFace);
    EXPECT_EQ(c2.PlayerFont.Colour, SlotColour::Navy);
}

TEST_F(PaintRowTest, FlagColoursLastRuleWins)
{
    struct Case {
        int flags;
        SlotColour other;
        SlotColour playing;
    };
    // Each flag on its own, built on 0, so the cases below can combine them.
    const int terminal = WithAutoCodeBit(0, TAutoCodeBit::TerminalSession);
    const int confirmed = WithAutoCodeBit(0, TAutoCodeBit::ConfirmedAtTerminal);
    const int autoLights = WithAutoCodeBit(0, TAutoCodeBit::AutoLightsWanted);
    for (const Case &c : {Case{terminal, SlotColour::Purple, SlotColour::LightPink},
                          Case{terminal | confirmed, SlotColour::Green, SlotColour::Lime},
                          Case{terminal | confirmed | autoLights, SlotColour::Black, SlotColour::White}}) {
        row.AutoCode[1] = c.flags;
        // 17:00 is before the slot and 18:05 inside it, so each case checks the colour for both
        // states.
        EXPECT_EQ(paint(day.addMinutes(17 * 60)).Courts[1].PlayerFont.Colour, c.other) << c.flags;
        EXPECT_EQ(paint(day.addMinutes(18 * 60 + 5)).Courts[1].PlayerFont.Colour, c.playing) << c.flags;
    }
}

TEST_F(PaintRowTest, PeriodPanelsAndSlotsThatAreNotShown)
{
    // Without MultiSOT the period shows as one letter; with it, by its full name.
    EXPECT_EQ(paint(day.addMinutes(600)).Period[1].Text, QStringLiteral("P"));
    p.MultiSOT = true;
    EXPECT_EQ(paint(day.addMinutes(600)).Period[2].Text, QStringLiteral("Peak"));
    // Booking code 0 marks the slot restricted, shown in grey.
    row.BookCode[1] = 0;
    BookingGridModel::Row restricted = paint(day.addMinutes(600));
    EXPECT_EQ(restricted.Period[1].Text, QStringLiteral("RESTRICT"));
    EXPECT_EQ(restricted.Period[1].Background.Colour, SlotColour::Grey);
    p.MultiSOT = false;
    EXPECT_EQ(paint(day.addMinutes(600)).Period[1].Text, QStringLiteral("R"));

    // Courts 6 to 10 without slots: their half shows nothing, not even the period.
    for (int n = 6; n <= 10; ++n)
        row.BookCode[n] = -1;
    BookingGridModel::Row half = paint(day.addMinutes(600));
    EXPECT_TRUE(half.Courts[6].TimeText.isEmpty());
    EXPECT_TRUE(half.GroupTime[2].isEmpty());
    EXPECT_TRUE(half.Period[2].Text.isEmpty());
    EXPECT_EQ(half.GroupTime[1], QStringLiteral("18:00"));

    // Yesterday's row (the query before the day's roll-over): no texts at all.
    BookingGridModel::Row old = paint(day.addDays(1).addMinutes(600));
    EXPECT_TRUE(old.Courts[1].TimeText.isEmpty());
    EXPECT_TRUE(old.Courts[1].PlayerText.isEmpty());
    EXPECT_TRUE(old.GroupTime[1].isEmpty());
    EXPECT_TRUE(old.Period[1].Text.isEmpty());
}

// --- the court display over today's query ---

class BookingGridModelTest : public BookingRig {};

TEST_F(BookingGridModelTest, ShowsTheCurrentSlotNearTheTop)
{
    station.parameters.OfficeBook = 0;
    slots->CheckBookingData();
    BookingGridModel model(station, data->BookingQuery());
    // Tells the booking record how many rows the grid shows, which it needs to place the cursor.
    record->hooks().CourtGridRows = [&model] { return model.rowCount(); };
    int changes = 0;
    QObject::connect(&model, &BookingGridModel::changed, [&changes] { ++changes; });
    model.setRowCount(5);

    // At 12:10 the current slot is row 9. With 5 rows shown the cursor goes to 12 (9 + 5 - 2) and
    // the top to 8, so the current slot shows second from the top, under the 11:20 slot.
    clock.set(at(0, 12, 10));  // the 12:00 slot, row 9
    changes = 0;
    record->UpdateBookingRecord();
    EXPECT_EQ(changes, 1);  // one repaint when the cursor has its place
    EXPECT_EQ(cursorRow(), 9 + 5 - 2);
    EXPECT_EQ(model.topRow(), 8);
    std::vector<BookingGridModel::Row> rows = model.visibleRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].Position, 8);
    EXPECT_EQ(rows[0].Courts[1].TimeText, QStringLiteral("11:20"));
    EXPECT_TRUE(rows[1].Courts[1].Current);

    clock.set(at(0, 21, 30));  // the last slot: the grid stops at the day's end
    record->UpdateBookingRecord();
    // The top is held at 19, so the 5 rows end on the day's last row instead of running past it.
    EXPECT_EQ(model.topRow(), 24 - 5);
    EXPECT_EQ(model.visibleRows().back().Courts[1].TimeText, QStringLiteral("21:20"));

    // Nothing is painted while a long routine holds the interface or the query is closed.
    station.UserInterfaceLocked = true;
    EXPECT_TRUE(model.visibleRows().empty());
    station.UserInterfaceLocked = false;
    data->BookingQuery().close();
    EXPECT_FALSE(model.CanPaint());
}

}  // namespace
