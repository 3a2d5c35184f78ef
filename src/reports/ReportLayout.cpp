/*
 * Turns a Report into pages of placed items. Runner walks the report's source row by row and asks
 * each band's beforePrint whether it prints. It measures the band's elements into wrapped lines
 * using font metrics taken at 96 per inch, and places them at a running y on the current page. A
 * new page starts when a band would cross the bottom kept free for the page footer. Each finished
 * page goes into the LaidOutReport's ReportPages, and the pages' layout state moves from Running
 * to Whole or Stopped, so another thread can read pages while the run goes on. The progress
 * overload puts the progress window's Cancel in front of the report's own progress callback.
 */
#include "reports/ReportLayout.h"

#include "database/FieldValue.h"
#include "platform/ProgressDisplay.h"

#include <QFontMetricsF>
#include <QImage>
#include <QScopeGuard>

#include <algorithm>
#include <memory>
#include <utility>
#include <cmath>

namespace {

// The measuring device: 96 dots per inch, the engine's units.
const QImage &measureDevice()
{
    // QFontMetricsF takes its resolution from this device's dots per meter, so measurements come
    // out in the engine's units; the pixel size plays no part in measuring. The static local is
    // built once, on first use.
    static const QImage image = [] {
        QImage i(4, 4, QImage::Format_ARGB32);
        i.setDotsPerMeterX(3780);  // 96.01 per inch
        i.setDotsPerMeterY(3780);
        return i;
    }();
    return image;
}

// Metrics of the few fonts a report uses, made once each.
const QFontMetricsF &metrics(const ReportFont &font)
{
    // thread_local, so each thread (the worker and the window thread alike) builds its own metrics
    // and the unlocked vector is never touched by two threads. Returned references stay valid when
    // the vector grows, because each metrics object lives in its own unique_ptr. The lookup is
    // linear over the fonts seen so far.
    thread_local std::vector<std::pair<ReportFont, std::unique_ptr<QFontMetricsF>>> cache;
    for (const auto &entry : cache)
        if (entry.first == font)
            return *entry.second;
    cache.emplace_back(font, std::make_unique<QFontMetricsF>(ReportLayout::qfont(font), &measureDevice()));
    return *cache.back().second;
}

// One enabled element of a band after measuring: its wrapped lines (text kinds only), the font's
// line height, the height it takes in the band, and for data fields the numeric value read along
// with the text.
struct MeasuredElement {
    const ReportElement *element = nullptr;
    QStringList lines;
    double lineHeight = 0;
    double height = 0;
    QVariant number;
};

// The band's height after measuring: its design height, raised to the bottom of any element that
// grows past it.
struct MeasuredBand {
    double height = 0;
    std::vector<MeasuredElement> elements;
};

// Holds the layout position between bands: the page being built, the running y, the current row of
// detail columns and the page and detail counters.
class Runner {
public:
    // Clears out.pages, so a LaidOutReport that a reader already watches starts again from zero
    // pages.
    Runner(Report &report, LaidOutReport &out) : r(report), content(report.page.contentRect()), out(out)
    {
        out.title = report.title;
        out.page = report.page;
        out.pages.clear();
        out.cancelled = false;
    }

    void run()
    {
        // However the run ends, the pages say so: a failure leaves them stopped.
        bool whole = false;
        // The guard also runs when a band handler or a measurement throws, so a reader waiting on
        // the layout state never sees Running left behind; `whole` turns true only at the very end
        // of an uncancelled run.
        const auto ended = qScopeGuard(
            [this, &whole] { out.pages.setLayout(whole ? ReportPages::Layout::Whole : ReportPages::Layout::Stopped); });
        out.pages.setLayout(ReportPages::Layout::Running);

        ReportBand *title = r.findBand(BandType::Title);
        ReportBand *detail = r.findBand(BandType::Detail);
        ReportBand *groupHeader = r.findBand(BandType::GroupHeader);
        ReportBand *groupFooter = r.findBand(BandType::GroupFooter);
        ReportBand *summary = r.findBand(BandType::Summary);

        // The source is put on its first row before the first page, because page header and title
        // bands may read data fields of the current row.
        if (r.source)
            r.source->first();
        newPage();
        if (title)
            printFull(*title);
        // From here on each new page repeats the column header below its page header; the first
        // page gets it below the title instead, on the next line.
        titleDone = true;
        if (ReportBand *ch = r.findBand(BandType::ColumnHeader))
            printFull(*ch);

        bool groupOpen = false;
        QVariant groupLast;
        // One step of the walk for the current row. When the group header's groupValue differs
        // from the last one (or on the first row), the open group's footer prints and then the new
        // header. Example: values A, A, B give header A, detail, detail, footer, header B, detail;
        // the last footer prints after the loop.
        auto detailTurn = [&] {
            if (groupHeader && groupHeader->groupValue) {
                const QVariant v = groupHeader->groupValue();
                if (!groupOpen || v != groupLast) {
                    if (groupOpen && groupFooter)
                        printFull(*groupFooter);
                    printFull(*groupHeader);
                    groupOpen = true;
                    groupLast = v;
                }
            }
            // Only details that beforePrint let through are counted, and that count decides
            // whether held-back pages are kept.
            if (detail && printDetail(*detail))
                ++detailsPrinted;
        };
        if (r.source) {
            const int total = r.source->rowCount();
            int done = 0;
            while (!r.source->eof()) {
                detailTurn();
                r.source->next();
                ++done;
                // Checked after the row has printed and the cursor has moved on, so Cancel or
                // stopLayout ends the run after the row in hand. The group footer and summary
                // below still print on a cancelled run.
                if ((r.progress && !r.progress(done, total)) || out.pages.stopAsked()) {
                    out.cancelled = true;
                    break;
                }
            }
        } else {
            // Without a source, the detail band gets exactly one turn.
            detailTurn();
        }
        if (groupOpen && groupFooter)
            printFull(*groupFooter);
        if (summary)
            printFull(*summary);
        // The last page is closed with `last` set, which lets footerOnLastPage decide whether the
        // page footer prints on it.
        finishPage(true);
        whole = !out.cancelled;
    }

private:
    // The page footer's height, measured when the page starts.
    double footerHeight()
    {
        // Measured against the current row and page number when the page starts; finishPage
        // measures the footer again when it places it.
        ReportBand *footer = r.findBand(BandType::PageFooter);
        return footer ? measure(*footer).height : 0;
    }
    double bottom() const { return pageBottom; }

    // Finishes any open page first. Then it resets y to the content top and takes the footer's
    // height off the bottom. pagesStarted is raised before the page header prints, so the header
    // shows the new page's number.
    void newPage()
    {
        if (pageOpen)
            finishPage(false);
        page = LaidOutPage();
        ++pagesStarted;
        pageOpen = true;
        pageBottom = content.bottom() - footerHeight();
        y = content.top();
        column = 0;
        detailOnPage = false;
        if (ReportBand *ph = r.findBand(BandType::PageHeader))
            printFull(*ph, false);
        ReportBand *ch = r.findBand(BandType::ColumnHeader);
        if (titleDone && ch)
            printFull(*ch, false);
    }

    // Closes a partly filled detail row and places the page footer at the content bottom rather
    // than at y. The footer's afterPrint runs even when its beforePrint declined it.
    void finishPage(bool last)
    {
        closeRow();
        ReportBand *footer = r.findBand(BandType::PageFooter);
        if (footer && (!last || r.footerOnLastPage)) {
            if (!footer->beforePrint || footer->beforePrint()) {
                const MeasuredBand m = measure(*footer);
                place(*footer, m, content.left(), content.bottom() - m.height, content.width());
            }
            if (footer->afterPrint)
                footer->afterPrint();
        }
        pageOpen = false;
        // A report that prints nothing without a detail band keeps its pages back until one has
        // printed; with none at all it has no pages.
        if (!r.printIfEmpty && detailsPrinted == 0) {
            // Only the final page is dropped here; earlier pages wait in heldBack in case a later
            // row prints a detail.
            if (!last)
                heldBack.push_back(std::move(page));
            return;
        }
        // Held-back pages go out ahead of the current page, keeping page order; a reader sees them
        // all appear at once.
        for (const LaidOutPage &held : heldBack)
            out.pages.push_back(held);
        heldBack.clear();
        out.pages.push_back(page);
    }

    // Ends a row of detail columns that has at least one cell by moving y below its tallest cell.
    // Example: three cells 20, 35 and 28 high from rowTop 100 leave y at 135.
    void closeRow()
    {
        if (column > 0) {
            y = rowTop + rowHeight;
            column = 0;
        }
    }

    int pageNumber() const { return pagesStarted; }

    // Returns the text shown and, for data fields only, stores the field's number in `number`. A
    // data field with no source, or at the source's end (as bands after a completed walk are), is
    // empty.
    QString elementText(const ReportElement &e, QVariant *number) const
    {
        switch (e.kind) {
        case ElementKind::Label:
            return e.text;
        case ElementKind::DataField:
            if (!r.source || r.source->eof())
                return {};
            *number = r.source->numericValue(e.field);
            return r.source->displayText(e.field, e.format);
        case ElementKind::SystemData:
            switch (e.system) {
            case SystemDataKind::Date:
                return r.printTime.toShortDate();
            case SystemDataKind::Time:
                return r.printTime.toQTime().toString(QStringLiteral("HH:mm:ss"));
            case SystemDataKind::DateTime:
                return FieldValue::toText(r.printTime.days(), FieldKind::DateTime);
            case SystemDataKind::PageNumber:
                return QString::number(pageNumber());
            case SystemDataKind::PageNumberText:
                return QStringLiteral("Page ") + QString::number(pageNumber());
            }
            return {};
        case ElementKind::Line:
        case ElementKind::Frame:
            return {};
        }
        return {};
    }

    // A text element takes its design height, or one line when that is zero; autoSize lets it grow
    // to all its lines, and otherwise lines past its height are dropped. Example: line height 15,
    // height 40, five wrapped lines, no autoSize: floor(40/15) = 2 lines are kept and the height
    // stays 40.
    MeasuredBand measure(const ReportBand &band) const
    {
        MeasuredBand m;
        m.height = band.height;
        for (const ReportElement &e : band.elements) {
            if (!e.enabled)
                continue;
            MeasuredElement me;
            me.element = &e;
            if (e.kind == ElementKind::Line || e.kind == ElementKind::Frame) {
                me.height = e.height;
            } else {
                const QString text = elementText(e, &me.number);
                me.lineHeight = ReportLayout::lineHeight(e.font);
                me.lines = ReportLayout::wrap(e.font, text, e.width, e.wordWrap);
                const double natural = me.lines.size() * me.lineHeight;
                me.height = e.height > 0 ? e.height : me.lineHeight;
                if (e.autoSize) {
                    me.height = std::max(me.height, natural);
                } else {
                    // A fixed height shows the lines that fit (at least one).
                    const int fit = std::max(1, int(std::floor(me.height / me.lineHeight + 1e-6)));
                    while (me.lines.size() > fit)
                        me.lines.removeLast();
                }
            }
            m.height = std::max(m.height, e.top + me.height);
            m.elements.push_back(std::move(me));
        }
        return m;
    }

    // Appends the band's items in this order: line above, elements, line below. It records the
    // band with the index range of its items, which ReportPages uses to rebuild each item's top
    // from its band. Element rectangles are offset from the band's left and top.
    void place(const ReportBand &band, const MeasuredBand &m, double x, double top, double width)
    {
        LaidOutPage::Band placed;
        placed.type = band.type;
        placed.left = x;
        placed.top = top;
        placed.first = page.items.size();
        if (band.lineAbove) {
            PlacedItem line;
            line.kind = PlacedItem::Kind::Line;
            line.rect = QRectF(x, top, width, 0);
            line.band = band.type;
            page.items.push_back(line);
        }
        for (const MeasuredElement &me : m.elements) {
            const ReportElement &e = *me.element;
            PlacedItem item;
            item.band = band.type;
            item.name = e.name;
            // The measured height is used, so an autoSize element that grew covers all its lines.
            item.rect = QRectF(x + e.left, top + e.top, e.width, me.height);
            item.font = e.font;
            item.alignment = e.alignment;
            if (e.kind == ElementKind::Line) {
                item.kind = PlacedItem::Kind::Line;
                item.rect.setHeight(0);
            } else if (e.kind == ElementKind::Frame) {
                item.kind = PlacedItem::Kind::Frame;
            } else {
                item.lines = me.lines;
                item.lineHeight = me.lineHeight;
                item.number = me.number;
            }
            page.items.push_back(std::move(item));
        }
        if (band.lineBelow) {
            PlacedItem line;
            line.kind = PlacedItem::Kind::Line;
            line.rect = QRectF(x, top + m.height, width, 0);
            line.band = band.type;
            page.items.push_back(line);
        }
        placed.count = page.items.size() - placed.first;
        page.bands.push_back(placed);
    }

    // A band across the page (title, headers, group bands, summary).
    void printFull(ReportBand &band, bool mayBreak = true)
    {
        const bool print = !band.beforePrint || band.beforePrint();
        if (print) {
            // A full-width band starts below any partly filled row of detail columns.
            closeRow();
            const MeasuredBand m = measure(band);
            if (mayBreak && ((band.forceNewPage && detailOnPage) || (y + m.height > bottom() && y > content.top())))
                newPage();
            place(band, m, content.left(), y, content.width());
            y += m.height;
        }
        if (band.afterPrint)
            band.afterPrint();
    }

    // The detail band, in the page columns: across the page, then down.
    bool printDetail(ReportBand &band)
    {
        const bool print = !band.beforePrint || band.beforePrint();
        if (print) {
            const int columns = std::max(1, r.page.columns);
            const double space = ReportPage::mmToUnits(r.page.columnSpace);
            const double colWidth = (content.width() - (columns - 1) * space) / columns;
            const MeasuredBand m = measure(band);
            if (column == 0) {
                if ((band.forceNewPage && detailOnPage) || (y + m.height > bottom() && y > content.top()))
                    newPage();
                rowTop = y;
                rowHeight = 0;
            }
            place(band, m, content.left() + column * (colWidth + space), rowTop, colWidth);
            rowHeight = std::max(rowHeight, m.height);
            detailOnPage = true;
            if (++column >= columns)
                closeRow();
        }
        if (band.afterPrint)
            band.afterPrint();
        return print;
    }

    Report &r;
    QRectF content;
    LaidOutReport &out;
    LaidOutPage page;                   // the page being laid out
    std::vector<LaidOutPage> heldBack;  // complete pages kept back until a detail band prints
    // Counts every page begun, held-back ones included, and serves as the page number.
    int pagesStarted = 0;
    bool pageOpen = false;
    bool titleDone = false;
    bool detailOnPage = false;
    double y = 0;
    // The lowest y a band may reach: the content bottom less the page footer measured at page
    // start.
    double pageBottom = 0;
    int column = 0;
    double rowTop = 0, rowHeight = 0;
    int detailsPrinted = 0;
};

}  // namespace

// Without a progress window, only report.progress can stop the walk.
LaidOutReport ReportLayout::run(Report &report)
{
    LaidOutReport out;
    Runner(report, out).run();
    return out;
}

LaidOutReport ReportLayout::run(Report &report, ProgressDisplay &progress)
{
    LaidOutReport out;
    run(report, progress, out);
    return out;
}

// Opens the window with the row count as the gauge's range and puts the window's Cancel ahead of
// the report's own callback for this run. The callback is restored and the window closed when the
// run ends, on a throw too. Example: own returns true but Cancel was pressed, so the wrapper
// returns false and the walk stops.
void ReportLayout::run(Report &report, ProgressDisplay &progress, LaidOutReport &into)
{
    const int total = report.source ? report.source->rowCount() : 0;
    progress.open(report.title, QStringLiteral("Preparing the report ..."), std::max(0, total));
    const auto own = report.progress;
    report.progress = [&progress, &own](int done, int all) {
        progress.setPosition(done);
        if (progress.cancelRequested())
            return false;
        return own ? own(done, all) : true;
    };
    const auto restore = qScopeGuard([&report, &progress, own] {
        report.progress = own;
        progress.close();
    });
    Runner(report, into).run();
}

QFont ReportLayout::qfont(const ReportFont &font)
{
    QFont f(font.family);
    f.setPointSizeF(font.pointSize);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    // Kerning is off as well, so a text's width does not change with the letter pairs it contains.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

double ReportLayout::textWidth(const ReportFont &font, const QString &text)
{
    return metrics(font).horizontalAdvance(text);
}

double ReportLayout::lineHeight(const ReportFont &font)
{
    return metrics(font).lineSpacing();
}

double ReportLayout::ascent(const ReportFont &font)
{
    return metrics(font).ascent();
}

// Example: width 100, text "alpha beta gamma", where "alpha beta" measures 90 and the whole text
// 140: the lines are "alpha beta" and "gamma". Runs of spaces collapse, leading and trailing
// spaces vanish, and an empty paragraph gives one empty line.
QStringList ReportLayout::wrap(const ReportFont &font, const QString &text, double width, bool wordWrap)
{
    QStringList out;
    const QFontMetricsF &fm = metrics(font);
    // One line (most cells of a report) is the text itself: without wrap, or with wrap when it
    // fits and has no spaces that wrapping would fold.
    if (!text.contains(u'\n')) {
        if (!wordWrap)
            return {text};
        if (!text.startsWith(u' ') && !text.endsWith(u' ') && !text.contains(QStringLiteral("  "))
            && fm.horizontalAdvance(text) <= width + 1e-6)
            return {text};
    }
    // \r\n becomes \n first, so a line never ends in a carriage return.
    const QStringList paragraphs = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    if (!wordWrap) {
        return paragraphs;
    }
    for (const QString &para : paragraphs) {
        const QStringList words = para.split(u' ', Qt::SkipEmptyParts);
        QString line;
        for (QString word : words) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (fm.horizontalAdvance(candidate) <= width + 1e-6) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty()) {
                out << line;
                line.clear();
            }
            // A word wider than the line is broken between characters.
            while (fm.horizontalAdvance(word) > width + 1e-6 && word.size() > 1) {
                int n = 1;
                while (n < word.size() && fm.horizontalAdvance(word.left(n + 1)) <= width + 1e-6)
                    ++n;
                out << word.left(n);
                word = word.mid(n);
            }
            line = word;
        }
        out << line;
    }
    return out;
}
