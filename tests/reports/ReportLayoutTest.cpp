// The report engine's layout model: bands on pages, page columns, word wrap, page breaks,
// footers, print flags and handlers, and the exports written from the model.

#include "reports/ReportExport.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPainter.h"
#include "platform/ProgressDisplay.h"
#include "support/HangBound.h"

#include <QPrinterInfo>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A source of numbered rows.
class RowsSource : public ReportSource {
public:
    // The source keeps its own copy of the rows, and its cursor m_pos starts at zero, so a new
    // source already stands on the first row before first() is called.
    explicit RowsSource(QStringList rows) : m_rows(std::move(rows)) {}
    void first() override { m_pos = 0; }
    void next() override { ++m_pos; }
    bool eof() const override { return m_pos >= m_rows.size(); }
    // The "Row" field gives the row's own text; any other field name gives the one-based position,
    // so on the third row "No" reads "3". The second argument is ignored.
    QString displayText(const QString &field, const QString &) const override
    {
        return field == u"Row" ? m_rows.at(m_pos) : QString::number(m_pos + 1);
    }
    // "Row" has no number and gives an invalid QVariant. Other fields give the one-based position
    // as a double.
    QVariant numericValue(const QString &field) const override
    {
        return field == u"Row" ? QVariant() : QVariant(double(m_pos + 1));
    }
    int rowCount() const override { return int(m_rows.size()); }
    // m_pos is public so the tests' handlers (beforePrint, afterPrint, groupValue) can see which
    // row the layout stands on. eof() turns true once it reaches the row count.
    qsizetype m_pos = 0;

private:
    QStringList m_rows;
};

// Builds "Row 1" up to "Row n". An n of zero or less gives an empty list.
QStringList numbered(int n)
{
    QStringList rows;
    for (int i = 1; i <= n; ++i)
        rows << QStringLiteral("Row %1").arg(i);
    return rows;
}

// Titles, headers, a detail row of two fields and a page footer with the page number.
void listing(Report &r, ReportSource &source)
{
    r.title = QStringLiteral("Listing");
    // The report keeps only a pointer to the source, so the source must outlive every run of the
    // report.
    r.source = &source;
    r.printTime = DateTime(39448.5);  // 01/01/2008 12:00
    // band() hands back the same band on later calls, which the tests rely on when they add
    // handlers after listing() has built the report.
    r.band(BandType::Title)
        .addLabel(QStringLiteral("Title"), QStringLiteral("Club - Listing"), 0, 0, 700, TextAlign::Centre);
    ReportBand &header = r.band(BandType::ColumnHeader);
    header.addLabel(QStringLiteral("H1"), QStringLiteral("Name"), 0, 0, 200);
    // "No" is right aligned in a cell 60 wide starting at 200, the same cell as the detail field
    // below. The PDF test checks that the two texts end at the same column.
    header.addLabel(QStringLiteral("H2"), QStringLiteral("No"), 200, 0, 60, TextAlign::Right);
    header.lineBelow = true;
    ReportBand &detail = r.band(BandType::Detail);
    detail.height = 16;
    detail.addField(QStringLiteral("Row"), 0, 0, 200);
    detail.addField(QStringLiteral("No"), 200, 0, 60, TextAlign::Right);
    ReportBand &footer = r.band(BandType::PageFooter);
    // The footer prints r.printTime and "Page N", the texts the first test looks for on each page.
    footer.addSystem(SystemDataKind::DateTime, 0, 0, 200);
    footer.addSystem(SystemDataKind::PageNumberText, 500, 0, 200, TextAlign::Right);
}

// Counts only text items named "Row" in the given band. listing() puts exactly one such field in
// each detail row, so this gives the rows printed on the page; lines and the "No" field are not
// counted.
int countOf(const LaidOutPage &page, BandType type)
{
    int n = 0;
    for (const PlacedItem &item : page.items) {
        if (item.band == type && item.kind == PlacedItem::Kind::Text && item.name == u"Row")
            ++n;
    }
    return n;
}

}  // namespace

TEST(ReportLayout, PageBreaksRepeatColumnHeadersAndPrintTheFooterOnEveryPage)
{
    RowsSource source(numbered(130));
    Report r;
    listing(r, source);
    const LaidOutReport out = ReportLayout::run(r);

    // 130 rows of 16 units each cannot fit on one page, so at least two pages must come out.
    ASSERT_GE(out.pages.size(), 2u);
    int rows = 0;
    // The content bottom stands in as the footer's top for a page that has no footer item.
    const double bottom = r.page.contentRect().bottom();
    for (std::size_t p = 0; p < out.pages.size(); ++p) {
        const LaidOutPage &page = out.pages[p];
        rows += countOf(page, BandType::Detail);
        const QStringList texts = page.texts();
        EXPECT_TRUE(texts.contains(QStringLiteral("Name"))) << "column header on page " << p + 1;
        // The title prints once, on the first page only.
        EXPECT_EQ(texts.count(QStringLiteral("Club - Listing")), p == 0 ? 1 : 0);
        EXPECT_TRUE(texts.contains(QStringLiteral("Page %1").arg(p + 1)));
        EXPECT_TRUE(texts.contains(QStringLiteral("01/01/2008 12:00:00")));
        // Nothing reaches into the footer's place.
        double footerTop = bottom;
        for (const PlacedItem &item : page.items)
            if (item.band == BandType::PageFooter)
                footerTop = std::min(footerTop, item.rect.top());
        for (const PlacedItem &item : page.items) {
            if (item.band == BandType::Detail) {
                // The small tolerance allows for rounding in the summed band heights.
                EXPECT_LE(item.rect.bottom(), footerTop + 1e-6);
            }
        }
    }
    EXPECT_EQ(rows, 130);
    // Rows go on from one page to the next without a gap or a repeat.
    EXPECT_EQ(out.pages[1].texts().at(out.pages[1].texts().indexOf(QStringLiteral("No")) + 1),
              QStringLiteral("Row %1").arg(countOf(out.pages[0], BandType::Detail) + 1));
}

TEST(ReportLayout, FooterOnTheLastPageFollowsTheSwitch)
{
    for (const bool onLast : {true, false}) {
        RowsSource source(numbered(3));
        Report r;
        listing(r, source);
        r.footerOnLastPage = onLast;
        const LaidOutReport out = ReportLayout::run(r);
        // Three rows fit on one page, so that page is both the first and the last. Its footer
        // shows only when footerOnLastPage is set.
        ASSERT_EQ(out.pages.size(), 1u);
        EXPECT_EQ(out.pages[0].texts().contains(QStringLiteral("Page 1")), onLast);
    }
}

TEST(ReportLayout, PrintFlagAfterPrintAndEmptyReports)
{
    RowsSource source(numbered(6));
    Report r;
    listing(r, source);
    int afterTitle = 0, afterDetail = 0;
    // The title prints once, so its after-print handler runs once.
    r.band(BandType::Title).afterPrint = [&] { ++afterTitle; };
    // Only the even rows print; the after-print handler runs for every row's turn.
    r.band(BandType::Detail).beforePrint = [&] { return source.m_pos % 2 == 1; };
    r.band(BandType::Detail).afterPrint = [&] { ++afterDetail; };
    ReportBand &summary = r.band(BandType::Summary);
    summary.addLabel(QStringLiteral("Total"), QStringLiteral("Total: 3"), 0, 0, 200);
    summary.lineAbove = true;
    LaidOutReport out = ReportLayout::run(r);
    EXPECT_EQ(afterTitle, 1);
    // All six rows had their turn, so afterPrint ran six times even though beforePrint refused
    // three of them.
    EXPECT_EQ(afterDetail, 6);
    QStringList detailTexts;
    // out.bands walks the printed bands of all pages in order. cells.at(0) is the leftmost cell,
    // the Row field.
    for (const PrintedBand &b : out.bands)
        if (b.type == BandType::Detail)
            detailTexts << b.cells.at(0).text;
    EXPECT_EQ(detailTexts, (QStringList{"Row 2", "Row 4", "Row 6"}));
    // The summary follows the last detail band and comes before the final page footer, so it is
    // the band just before the last.
    EXPECT_EQ(out.bands.back().type, BandType::PageFooter);
    EXPECT_EQ(out.bands[out.bands.size() - 2].cells.at(0).text, QStringLiteral("Total: 3"));

    // Nothing valid: with print-if-empty the headers still print; without, nothing does.
    r.band(BandType::Detail).beforePrint = [] { return false; };
    out = ReportLayout::run(r);
    EXPECT_EQ(out.pages.size(), 1u);
    r.printIfEmpty = false;
    out = ReportLayout::run(r);
    // Only the flag changed from the run before, and now no page comes out at all.
    EXPECT_TRUE(out.empty());
}

TEST(ReportLayout, WordWrapGrowsTheBandAndBreaksLongWords)
{
    const ReportFont font;
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog again and again");
    // The width is one unit beyond the first four words, so "The quick brown fox" fits on a line
    // and adding " jumps" does not.
    const double width = ReportLayout::textWidth(font, QStringLiteral("The quick brown fox")) + 1;
    const QStringList lines = ReportLayout::wrap(font, text, width, true);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("The quick brown fox"));
    // Joining the lines with single spaces gives back the text, so wrapping drops only the spaces
    // it breaks at and never loses or adds words.
    EXPECT_EQ(lines.join(u' '), text);
    for (const QString &line : lines)
        EXPECT_LE(ReportLayout::textWidth(font, line), width);
    // A word wider than the line is broken between characters; line breaks always break.
    const QStringList broken = ReportLayout::wrap(font, QStringLiteral("Supercalifragilistic"), 30, true);
    EXPECT_GT(broken.size(), 1);
    EXPECT_EQ(broken.join(QString()), QStringLiteral("Supercalifragilistic"));
    // Even at 500 units, wide enough for both letters, the newline forces two lines.
    EXPECT_EQ(ReportLayout::wrap(font, QStringLiteral("a\nb"), 500, false), (QStringList{"a", "b"}));

    // In a band: the automatic height makes the band as tall as the lines; the next band follows.
    Report r;
    ReportBand &detail = r.band(BandType::Detail);
    // A height of 10 is less than the wrapped text needs. With autoSize the item grows to its line
    // count times the line height.
    detail.height = 10;
    // The label sits 2 units down in the band and has the same width as the wrap above, so it must
    // wrap into the same lines.
    ReportElement &e = detail.addLabel(QStringLiteral("Memo"), text, 0, 2, width);
    e.wordWrap = true;
    e.autoSize = true;
    r.band(BandType::Summary).addLabel(QStringLiteral("After"), QStringLiteral("After"), 0, 0, 100);
    const LaidOutReport out = ReportLayout::run(r);
    const PlacedItem *memo = nullptr, *after = nullptr;
    for (const PlacedItem &item : out.pages[0].items) {
        if (item.name == u"Memo")
            memo = &item;
        if (item.name == u"After")
            after = &item;
    }
    ASSERT_TRUE(memo && after);
    EXPECT_EQ(memo->lines, lines);
    EXPECT_NEAR(memo->rect.height(), lines.size() * ReportLayout::lineHeight(font), 1e-6);
    // The summary starts exactly where the memo ends, so the detail band grew to the memo's offset
    // of 2 plus the height of its lines.
    EXPECT_NEAR(after->rect.top(), memo->rect.bottom(), 1e-6);
}

TEST(ReportLayout, PageColumnsPlaceLabelsAcrossThenDown)
{
    RowsSource source(numbered(7));
    Report r;
    r.source = &source;
    // Three page columns with a 5 mm gap between each; the test converts the gap to layout units
    // with mmToUnits.
    r.page.columns = 3;
    r.page.columnSpace = 5;
    r.page.marginLeft = 8;
    ReportBand &detail = r.band(BandType::Detail);
    detail.height = 96;  // one inch
    detail.addField(QStringLiteral("Row"), 4, 4, 150);
    const LaidOutReport out = ReportLayout::run(r);
    std::vector<QPointF> at;
    for (const PlacedItem &item : out.pages[0].items)
        at.push_back(item.rect.topLeft());
    ASSERT_EQ(at.size(), 7u);
    const QRectF content = r.page.contentRect();
    const double space = ReportPage::mmToUnits(5);
    // The content width less the two gaps, shared by three columns: a width of 700 with gaps of g
    // gives (700 − 2g) / 3 per column.
    const double colWidth = (content.width() - 2 * space) / 3;
    for (int i = 0; i < 7; ++i) {
        // Row i goes to column i % 3 on band row i / 3. The seventh row (i = 6) returns to the
        // first column on the third band row, 192 below the top. The field's offset of 4 is added
        // on both axes.
        EXPECT_NEAR(at[i].x(), content.left() + (i % 3) * (colWidth + space) + 4, 1e-6) << i;
        EXPECT_NEAR(at[i].y(), content.top() + (i / 3) * 96 + 4, 1e-6) << i;
    }
    // Ten rows of one-inch labels do not fit on one page: the labels go on on the next.
    RowsSource many(numbered(40));
    r.source = &many;
    const LaidOutReport two = ReportLayout::run(r);
    ASSERT_EQ(two.pages.size(), 2u);
    // Only detail items are on the page, one per row, and a full first page is filled whole band
    // rows across, so its item count is a multiple of three.
    EXPECT_EQ(two.pages[0].items.size() % 3, 0u);
}

TEST(ReportLayout, GroupBandsPrintAroundEachChangeOfValue)
{
    RowsSource source({QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("c1")});
    Report r;
    r.source = &source;
    r.band(BandType::Detail).addField(QStringLiteral("Row"), 0, 0, 100);
    ReportBand &header = r.band(BandType::GroupHeader);
    ReportElement &h = header.addLabel(QStringLiteral("Group"), QString(), 0, 0, 100);
    // The group value is the row's first letter, so a1 and a2 share group "a" and the header
    // prints again at b1 and at c1.
    header.groupValue = [&] { return source.displayText(QStringLiteral("Row"), {}).left(1); };
    // The handler rewrites the header label through the reference h just before each header
    // prints, using the current row's letter.
    header.beforePrint = [&] {
        h.text = QStringLiteral("Group ") + source.displayText(QStringLiteral("Row"), {}).left(1);
        return true;
    };
    r.band(BandType::GroupFooter).addLabel(QStringLiteral("End"), QStringLiteral("end"), 0, 0, 100);
    const LaidOutReport out = ReportLayout::run(r);
    // Each group's footer closes it before the next header, and all ten texts fit on the first
    // page.
    EXPECT_EQ(out.pages.at(0).texts(),
              (QStringList{"Group a", "a1", "a2", "end", "Group b", "b1", "end", "Group c", "c1", "end"}));
}

TEST(ReportLayout, ForcedNewPagePutsEachRowOnItsOwnPage)
{
    RowsSource source(numbered(3));
    Report r;
    listing(r, source);
    // forceNewPage on the detail band gives each of the three rows a page of its own, with no
    // empty page before the first.
    r.band(BandType::Detail).forceNewPage = true;
    const LaidOutReport out = ReportLayout::run(r);
    ASSERT_EQ(out.pages.size(), 3u);
    EXPECT_TRUE(out.pages[0].texts().contains(QStringLiteral("Row 1")));
    EXPECT_TRUE(out.pages[2].texts().contains(QStringLiteral("Row 3")));
}

TEST(ReportLayout, ProgressCanCancelTheRun)
{
    RowsSource source(numbered(50));
    Report r;
    listing(r, source);
    std::vector<std::pair<int, int>> seen;
    // The handler gets the rows done and the total. Returning false asks the run to stop.
    r.progress = [&](int done, int total) {
        seen.emplace_back(done, total);
        // It returns true for 1 to 9 and false at 10, so it is called exactly ten times and the
        // last call reports (10, 50).
        return done < 10;
    };
    const LaidOutReport out = ReportLayout::run(r);
    EXPECT_TRUE(out.cancelled);
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.back(), std::make_pair(10, 50));
}

TEST(ReportLayout, ProgressWindowFollowsTheRows)
{
    // Logs only open and close and keeps the last position. It asks to cancel once the position
    // reaches cancelAt; a cancelAt of zero never cancels.
    struct Recorder : ProgressDisplay {
        void open(const QString &caption, const QString &, int maximum, int) override
        {
            log << QStringLiteral("open %1 %2").arg(caption).arg(maximum);
        }
        void setText(const QString &) override {}
        void setMaximum(int) override {}
        void setPosition(int position) override { last = position; }
        void close() override { log << QStringLiteral("close"); }
        bool cancelRequested() const override { return cancelAt > 0 && last >= cancelAt; }
        QStringList log;
        int last = 0;
        int cancelAt = 0;
    } progress;
    RowsSource source(numbered(12));
    Report r;
    listing(r, source);
    EXPECT_FALSE(ReportLayout::run(r, progress).cancelled);
    // The window opens once, with the report's title as caption and the row count as maximum, and
    // closes once at the end.
    EXPECT_EQ(progress.log, (QStringList{"open Listing 12", "close"}));
    // The position finishes at the row count, one step per row.
    EXPECT_EQ(progress.last, 12);

    // "Cancel" stops the run after the row in hand.
    progress.cancelAt = 5;
    EXPECT_TRUE(ReportLayout::run(r, progress).cancelled);
    // cancelRequested turns true at position 5 and the position stays at 5, so no later row was
    // reported.
    EXPECT_EQ(progress.last, 5);
}

TEST(ReportLayout, PagesComeOutAsTheyAreCompleteAndSayWhenTheRunHasEnded)
{
    // Without a detail band printed a report that does not print empty shows nothing: its
    // complete pages wait, and go in the end.
    for (const bool printed : {true, false}) {
        RowsSource source(numbered(200));
        Report r;
        listing(r, source);
        r.printIfEmpty = printed;
        // A group header on every row fills the pages whether the detail band prints or not.
        ReportBand &group = r.band(BandType::GroupHeader);
        group.addField(QStringLiteral("Row"), 0, 0, 200);
        // The group value is the row's position, so it changes on every row and the group header
        // prints for each of the 200 rows.
        group.groupValue = [&source] { return QVariant(qlonglong(source.m_pos)); };
        LaidOutReport out;
        // 99 marks "not reached". The detail handler overwrites both.
        std::size_t atFirstRow = 99, atRow150 = 99;
        ReportPages::Layout during = ReportPages::Layout::Whole;
        // Runs during the layout. It records how many pages out already holds at the first row and
        // at row 150, and the pages' state at the start.
        r.band(BandType::Detail).beforePrint = [&] {
            if (source.m_pos == 0) {
                atFirstRow = out.pages.size();
                during = out.pages.layout();
            }
            if (source.m_pos == 150)
                atRow150 = out.pages.size();
            return printed;
        };
        NullProgressDisplay progress;
        // This overload fills the caller's out while it runs, which is what lets the handler look
        // at its pages mid-run.
        ReportLayout::run(r, progress, out);
        // At the first row no page is complete yet.
        EXPECT_EQ(atFirstRow, 0u) << printed;
        EXPECT_EQ(during, ReportPages::Layout::Running) << printed;
        // After the run ends the pages report Whole, in both cases.
        EXPECT_EQ(out.pages.layout(), ReportPages::Layout::Whole) << printed;
        EXPECT_FALSE(out.cancelled) << printed;
        if (printed) {
            // When rows print, at least two finished pages have come out by row 150, and more
            // follow after it.
            EXPECT_GE(atRow150, 2u);
            EXPECT_LT(atRow150, out.pages.size());
            // The same pages as a run that nobody watches.
            const LaidOutReport whole = ReportLayout::run(r);
            ASSERT_EQ(out.pages.size(), whole.pages.size());
            EXPECT_EQ(out.pages.back().texts(), whole.pages.back().texts());
        } else {
            // None came out at row 150, and out.pages is still empty after the run.
            EXPECT_EQ(atRow150, 0u);
            EXPECT_TRUE(out.pages.empty());
        }
    }
}

TEST(ReportLayout, AStopAskedForEndsTheRunAfterTheRowInHandAndAFailureLeavesThePagesStopped)
{
    RowsSource source(numbered(500));
    Report r;
    listing(r, source);
    LaidOutReport out;
    int rows = 0;
    // stopLayout is called from inside the handler on the 100th row. The run ends after that row,
    // so the count stays 100.
    r.band(BandType::Detail).afterPrint = [&] {
        if (++rows == 100)
            out.pages.stopLayout();
    };
    NullProgressDisplay progress;
    ReportLayout::run(r, progress, out);
    EXPECT_EQ(rows, 100);
    EXPECT_TRUE(out.cancelled);
    // A stop that was asked for leaves the pages Stopped, not Whole, and the run says it was
    // cancelled.
    EXPECT_EQ(out.pages.layout(), ReportPages::Layout::Stopped);

    // A handler that fails: the pages say the layout stopped; what it threw goes on up.
    LaidOutReport failed;
    // Throws on the 121st row (position 120). Pages finished before then stay in failed.
    r.band(BandType::Detail).afterPrint = [&] {
        if (source.m_pos == 120)
            throw std::runtime_error("gone");
    };
    // run lets the handler's exception out rather than catching it.
    EXPECT_THROW(ReportLayout::run(r, progress, failed), std::runtime_error);
    EXPECT_EQ(failed.pages.layout(), ReportPages::Layout::Stopped);
    EXPECT_FALSE(failed.pages.empty());
}

TEST(ReportPages, APageComesBackAsItWasPackedAndItsBandsFromItsItems)
{
    LaidOutPage page;
    // Builds a text item with the given name, rect, lines and optional number. Every such item
    // gets the same line height.
    const auto text = [](const QString &name, QRectF rect, QStringList lines, QVariant number = {}) {
        PlacedItem item;
        item.name = name;
        item.rect = rect;
        item.lines = std::move(lines);
        item.lineHeight = 13.796875;
        item.number = std::move(number);
        return item;
    };
    // A band whose items stand at offsets a double does not hold exactly.
    page.bands.push_back({BandType::Detail, 37.795275590551178, 0.1 + 0.2, 0, 5});
    page.items.push_back(
        text(QStringLiteral("Amount"), QRectF(80.1, 0.3 + 1.1, 52, 14), {QStringLiteral("-12.50")}, -12.5));
    page.items.push_back(
        text(QStringLiteral("Id"), QRectF(37.8, 0.30000000000000004, 40, 14), {QStringLiteral("7")}, 7.0));
    // 0.1 + 0.2 is not exactly 0.3, so the round trip must keep the exact double and not a rounded
    // text of it.
    page.items.push_back(text(QStringLiteral("Minutes"), QRectF(140, 1.4, 40, 14), {QStringLiteral("0.3")}, 0.1 + 0.2));
    // Two lines, the second empty. The cell text further down joins them with a newline, giving
    // "1e+20\n".
    page.items.push_back(
        text(QStringLiteral("Big"), QRectF(190, 1.4, 80, 28), {QStringLiteral("1e+20"), QString()}, 1e20));
    PlacedItem line;
    line.kind = PlacedItem::Kind::Line;
    line.rect = QRectF(37.8, 20.5, 700, 0);
    page.items.push_back(line);
    // An item of no band, in another font, with a name and lines in other scripts.
    PlacedItem free =
        text(QStringLiteral("Ünïcode"), QRectF(10, 1000.25, 90, 28), {QStringLiteral("Zoë"), QStringLiteral("Þór")});
    free.font.family = QStringLiteral("Courier New");
    free.font.pointSize = 9.5;
    free.font.bold = true;
    free.alignment = TextAlign::Centre;
    free.band = BandType::PageFooter;
    page.items.push_back(free);
    PlacedItem frame;
    frame.kind = PlacedItem::Kind::Frame;
    frame.rect = QRectF(5, 6, 7, 8);
    page.items.push_back(frame);

    // pack and then unpack must give back every field. EXPECT_EQ compares the doubles exactly,
    // with no tolerance.
    const LaidOutPage back = ReportPages::unpack(ReportPages::pack(page));
    ASSERT_EQ(back.items.size(), page.items.size());
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        const PlacedItem &a = page.items[i], &b = back.items[i];
        EXPECT_EQ(b.kind, a.kind) << i;
        EXPECT_EQ(b.rect, a.rect) << i;
        EXPECT_EQ(b.rect.top(), a.rect.top()) << i;
        EXPECT_EQ(b.lines, a.lines) << i;
        EXPECT_EQ(b.lineHeight, a.lineHeight) << i;
        EXPECT_EQ(b.font, a.font) << i;
        EXPECT_EQ(b.alignment, a.alignment) << i;
        EXPECT_EQ(b.name, a.name) << i;
        EXPECT_EQ(b.band, a.band) << i;
        // Validity is compared first, and the value only when there is one. The line, the frame
        // and the free item carry no number.
        EXPECT_EQ(b.number.isValid(), a.number.isValid()) << i;
        if (a.number.isValid()) {
            EXPECT_EQ(b.number.toDouble(), a.number.toDouble()) << i;
        }
    }
    ASSERT_EQ(back.bands.size(), 1u);
    EXPECT_EQ(back.bands[0].top, page.bands[0].top);
    EXPECT_EQ(back.bands[0].count, 5u);

    // The band's cells: its texts in order of top, then left, placed within the band.
    ReportPages pages;
    pages.push_back(page);
    pages.push_back(page);
    const PrintedBands bands(pages);
    ASSERT_EQ(bands.size(), 2u);
    const PrintedBand second = bands[1];
    EXPECT_EQ(second.page, 1);
    QStringList order;
    for (const PrintedCell &cell : second.cells)
        order << cell.name;
    // Cells sort by top, then by left. Id's top is lowest, so it comes first. Minutes and Big
    // share 1.4 and go by left, 140 before 190. Amount's top is a hair below 1.4, so it comes last
    // despite its smallest left.
    EXPECT_EQ(order, (QStringList{"Id", "Minutes", "Big", "Amount"}));  // Amount's top is 1.4000000000000001
    // A cell's left is measured from the band's left.
    EXPECT_EQ(second.cells[0].left, 37.8 - page.bands[0].left);
    EXPECT_EQ(second.cells[2].text, QStringLiteral("1e+20\n"));
    EXPECT_EQ(second.cells[3].number.toDouble(), -12.5);
    int walked = 0;
    for (const PrintedBand &band : bands)
        walked += int(band.cells.size());
    // Four text cells per band over two bands. The line counts in the band's items but gives no
    // cell.
    EXPECT_EQ(walked, 8);
}

TEST(ReportPainter, PrintingWithoutAPrinterSaysSo)
{
    // The check needs a machine with no default printer, so elsewhere the test is skipped.
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer";
    RowsSource source(numbered(1));
    Report r;
    listing(r, source);
    QString error;
    // Printing fails with false and puts the message into error.
    EXPECT_FALSE(ReportPainter::printToDefaultPrinter(ReportLayout::run(r), &error));
    EXPECT_EQ(error, QStringLiteral("No default printer is set up."));
}

TEST(ReportExport, CsvXmlRtfAndXlsxCarryTheBands)
{
    // One row holds a comma and one a double quote, to test CSV quoting.
    RowsSource source({QStringLiteral("Smith, Ann"), QStringLiteral("O\"Brien")});
    Report r;
    listing(r, source);
    const LaidOutReport out = ReportLayout::run(r);
    // The CSV has the title, the header and one line per row, with no page footer. A field with a
    // comma is quoted, and a quote inside a field is doubled.
    EXPECT_EQ(ReportExport::csv(out), QStringLiteral("Club - Listing\nName,No\n\"Smith, Ann\",1\n\"O\"\"Brien\",2\n"));
    const QString xml = ReportExport::xml(out);
    EXPECT_TRUE(xml.contains(QStringLiteral("<Item Name=\"Row\">Smith, Ann</Item>"))) << xml.toStdString();
    // The XML also leaves out the page footer, while the RTF below keeps it.
    EXPECT_FALSE(xml.contains(QStringLiteral("Page 1")));
    QXmlStreamReader reader(xml);
    int items = 0;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"Item")
            ++items;
    EXPECT_FALSE(reader.hasError());
    // Seven Item elements: the title, two headings, and two fields for each of the two rows.
    EXPECT_EQ(items, 7);
    const QByteArray rtf = ReportExport::rtf(out);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    // The groups balance (escaped braces aside).
    int depth = 0;
    // A backslash skips the byte after it, so escaped braces don't count. Depth must never go
    // below zero and must end at zero.
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_TRUE(rtf.contains("Smith, Ann"));
    EXPECT_TRUE(rtf.contains("Page 1"));

    QTemporaryDir dir;
    QString error;
    ReportExport::Format format;
    for (const QString &name : {QStringLiteral("r.pdf"), QStringLiteral("r.rtf"), QStringLiteral("r.csv"),
                                QStringLiteral("r.xml"), QStringLiteral("r.xlsx")}) {
        // formatForFile picks the format from the file's extension.
        ASSERT_TRUE(ReportExport::formatForFile(name, &format));
        EXPECT_TRUE(ReportExport::write(out, format, dir.filePath(name), &error)) << error.toStdString();
        EXPECT_GT(QFileInfo(dir.filePath(name)).size(), 0) << name.toStdString();
    }
    QFile xlsx(dir.filePath(QStringLiteral("r.xlsx")));
    ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly));
    // An xlsx file is a zip package, and zip files begin "PK".
    EXPECT_TRUE(xlsx.read(2) == "PK");  // a zip package
    // A folder that does not exist: the failure names the file.
    EXPECT_FALSE(ReportExport::write(out, ReportExport::Format::Csv, dir.filePath(QStringLiteral("no/r.csv")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("r.csv")));
    // PDF writing to a missing folder fails too; its message is not checked here.
    EXPECT_FALSE(ReportExport::write(out, ReportExport::Format::Pdf, dir.filePath(QStringLiteral("no/r.pdf")), &error));
}

TEST(ReportPainter, PdfTextReadsBackInItsPlaces)
{
    RowsSource source(numbered(3));
    Report r;
    listing(r, source);
    const LaidOutReport out = ReportLayout::run(r);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("listing.pdf"));
    ASSERT_TRUE(ReportPainter::writePdf(out, pdf));
    QProcess p;
    // Needs pdftotext on the path. -layout keeps text in its columns, and "-" sends the text to
    // standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // ASSERT ends the test if pdftotext does not finish in time.
    ASSERT_TRUE(finishedInTime(p));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Club - Listing")));
    EXPECT_TRUE(text.contains(QStringLiteral("Row 2")));
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1")));
    // Right-aligned numbers end where the "No" heading ends.
    const QStringList lines = text.split(u'\n');
    qsizetype headEnd = -1, rowEnd = -1;
    for (const QString &line : lines) {
        if (line.contains(QStringLiteral("Name")))
            headEnd = line.indexOf(QStringLiteral("No")) + 2;
        if (line.contains(QStringLiteral("Row 2")))
            rowEnd = line.size()
                     - (line.size() - QString(line).remove(QRegularExpression(QStringLiteral("\\s+$"))).size());
    }
    EXPECT_GT(headEnd, 0);
    EXPECT_NEAR(double(rowEnd), double(headEnd), 1.0);
}
