/*
 * Checks small pure routines of the windows against fixed expected values: the court display's
 * grid layout, the colours of court-usage states, the translation of stored field masks and date
 * formats for Qt, and the conversion of stored colour numbers. Each test builds its inputs, calls
 * one static function or free function, and compares the results. The tests share no state.
 */
#include "app/CourtDisplayLayout.h"
#include "courts/UsageColours.h"
#include "database/EditMask.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "platform/ColorRef.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

// --- the court display's layout ---

TEST(CourtDisplayLayoutTest, ColumnsRowsAndTheLowerHalf)
{
    // Each case gives the courts and the display's size, then the expected lower half, columns,
    // column width and booking rows.
    struct Case {
        int courts, width, height;
        bool lower;
        int columns, columnWidth, rows;
    };
    // In integer division, four courts at 1000 wide give (1000 - 100 - 21) / 4 = 219. Six or seven
    // courts still give five columns, with the lower half shown. Heights of 60 and 0 still give
    // one row.
    const Case cases[] = {
        {4, 1000, 400, false, 4, (1000 - 100 - 3 * 7) / 4, 9},
        {5, 1000, 400, false, 5, (1000 - 100 - 4 * 7) / 5, 9},
        {6, 1000, 300, true, 5, (1000 - 100 - 4 * 7) / 5, 6},
        {7, 1000, 300, true, 5, (1000 - 100 - 4 * 7) / 5, 6},
        {1, 600, 100, false, 1, 500, 1},
        // Fewer than 80 pixels: still one booking row.
        {4, 800, 60, false, 4, (800 - 100 - 21) / 4, 1},
        {4, 800, 0, false, 4, (800 - 100 - 21) / 4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.courts << " courts " << c.width << "x" << c.height);
        const CourtDisplayLayout layout = CourtDisplayLayout::SetupMainGrid(c.courts, c.width, c.height);
        EXPECT_EQ(layout.lowerVisible, c.lower);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.columnWidth, c.columnWidth);
        EXPECT_EQ(layout.rows, c.rows);
    }
    // Court 7 sits under court 2, as wide.
    const CourtDisplayLayout seven = CourtDisplayLayout::SetupMainGrid(7, 1000, 300);
    // With five columns, the width is (1000 - 100 - 28) / 5 = 174, so court 2 starts at 70 + 174 +
    // 7 = 251, and court 7 starts there too.
    EXPECT_EQ(seven.left(7), seven.left(2));
    EXPECT_EQ(seven.left(2), 70 + seven.columnWidth + 7);
    // No courts loaded: the layout stays as it was.
    EXPECT_EQ(CourtDisplayLayout::SetupMainGrid(0, 500, 500, seven).columnWidth, seven.columnWidth);
    EXPECT_EQ(CourtDisplayLayout::panelTop(38, 20), 9);
    EXPECT_EQ(CourtDisplayLayout::panelTop(12, 20), 0);
}

// --- court-usage colours ---

TEST(UsageColoursTest, StatesTakeTheirColoursAndASelectedCellTurnsThemAround)
{
    // The tip colour is passed in as the third argument, and state 0 is expected to take it.
    const QColor tip(0xFF, 0xFF, 0xE1);
    const std::pair<int, QColor> states[] = {{0, tip},
                                             {1, QColor(0x00, 0xFF, 0x00)},
                                             {2, QColor(0xFF, 0xFF, 0xFF)},
                                             {3, QColor(0xFF, 0xFF, 0x00)},
                                             {4, QColor(0x00, 0xFF, 0xFF)},
                                             {9, QColor(0xFF, 0x00, 0xFF)}};
    for (const auto &[active, colour] : states) {
        SCOPED_TRACE(active);
        const auto plain = UsageColours::DrawUsageGrid(active, false, tip);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->background, colour);
        EXPECT_EQ(plain->text, QColor(Qt::black));
        // A selected cell swaps its colours: a black background, with the state's colour as its
        // text.
        const auto selected = UsageColours::DrawUsageGrid(active, true, tip);
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->background, QColor(Qt::black));
        EXPECT_EQ(selected->text, colour);
    }
    // States outside the table give an empty result rather than a colour.
    for (int other : {5, 7, -1})
        EXPECT_FALSE(UsageColours::DrawUsageGrid(other, false, tip));
}

// --- masks, date formats and stored colours ---

TEST(EditMaskTest, FieldMasksBecomeInputMasks)
{
    // The leading '!' is dropped and '9' and '0' swap places. 'L' becomes 'A', and ';1;_' shortens
    // to ';_'. A mask with no blank character gets '; '.
    EXPECT_EQ(EditMask::toInputMask(QStringLiteral("!99/99/0000;1;_")), QStringLiteral("00/00/9999;_"));
    EXPECT_EQ(EditMask::toInputMask(QStringLiteral("!90:00;1;_")), QStringLiteral("09:99;_"));
    EXPECT_EQ(EditMask::toInputMask(QStringLiteral(">LL;1;_")), QStringLiteral(">AA;_"));
    EXPECT_EQ(EditMask::toInputMask(QStringLiteral("\\A-0")), QStringLiteral("\\A-9; "));
    EXPECT_TRUE(EditMask::toInputMask(QString()).isEmpty());
    // Separators become '/', days and months are padded to two digits, and 'MMM' becomes 'MM'.
    EXPECT_EQ(EditMask::dateFormat(QStringLiteral("d.M.yy")), QStringLiteral("dd/MM/yy"));
    EXPECT_EQ(EditMask::dateFormat(QStringLiteral("dd/MM/yyyy")), QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(EditMask::dateFormat(QStringLiteral("yyyy-MM-dd")), QStringLiteral("yyyy/MM/dd"));
    EXPECT_EQ(EditMask::dateFormat(QStringLiteral("d MMM yyyy")), QStringLiteral("dd/MM/yyyy"));
    // A date shown through that format keeps its separators.
    EXPECT_EQ(QDate(2026, 12, 14).toString(EditMask::dateFormat(QStringLiteral("d MMM yyyy"))),
              QStringLiteral("14/12/2026"));
}

TEST(ColorRefTest, RedIsTheLowByte)
{
    // A stored colour is laid out as 0x00BBGGRR.
    EXPECT_EQ(ColorFromRef(0x000000FF), QColor(0xFF, 0, 0));
    EXPECT_EQ(ColorFromRef(0x00FF0000), QColor(0, 0, 0xFF));
    EXPECT_EQ(ColorToRef(QColor(0x12, 0x34, 0x56)), 0x00563412);
    // A value with the high bit set yields the fallback colour given.
    EXPECT_EQ(ColorFromRef(-16777201, QColor(Qt::gray)), QColor(Qt::gray));  // a system colour
}

}  // namespace
