/*
 * Renders laid-out report pages with QPainter and sends them to a PDF file or the default printer.
 * paintPage draws one page's placed items in engine units of 96 per inch, scaled onto the device.
 * paint sets an A4 page layout and calls paintPage once per page. writePdf and
 * printToDefaultPrinter build the device, call paint, and turn a failure into a message in the
 * optional error string.
 */
#include "reports/ReportPainter.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

void ReportPainter::paintPage(QPainter &painter, const LaidOutPage &page)
{
    QPaintDevice *device = painter.device();
    // Device units per engine unit. At 600 dpi the scale is 6.25, so a rectangle 96 wide covers
    // one inch.
    const double scale = device->logicalDpiX() / 96.0;
    // Saved here and restored at the end so the scale, pen and font set below do not stay on the
    // caller's painter.
    painter.save();
    painter.scale(scale, device->logicalDpiY() / 96.0);
    QPen pen(Qt::black);
    // The pen width is in engine units, so it is scaled along with everything else.
    pen.setWidthF(0.75);
    painter.setPen(pen);
    // The font of the last text drawn. The QFont is rebuilt only when an item's font differs from
    // it, so runs of items sharing a font skip that work.
    const ReportFont *current = nullptr;
    double ascent = 0;
    for (const PlacedItem &item : page.items) {
        switch (item.kind) {
        case PlacedItem::Kind::Line:
            painter.drawLine(QPointF(item.rect.left(), item.rect.top()), QPointF(item.rect.right(), item.rect.top()));
            break;
        case PlacedItem::Kind::Frame:
            painter.drawRect(item.rect);
            break;
        case PlacedItem::Kind::Text: {
            // Points are counted on the device; the painter's scale already maps 96 per inch
            // onto it, so the size is given back in the engine's units.
            if (!current || !(*current == item.font)) {
                QFont font = ReportLayout::qfont(item.font);
                // At 600 dpi a 10 point font is set as 1.6 points, which the painter's scale of
                // 6.25 brings back to 10 points on paper.
                font.setPointSizeF(item.font.pointSize * 96.0 / device->logicalDpiY());
                painter.setFont(font);
                ascent = ReportLayout::ascent(item.font);
                current = &item.font;
            }
            double top = item.rect.top();
            for (const QString &line : item.lines) {
                double x = item.rect.left();
                // With a right edge of 200 and a text 40 wide, right alignment gives x = 160;
                // centring that text in a rect 100 wide starting at 0 gives x = 30.
                if (item.alignment == TextAlign::Right)
                    x = item.rect.right() - ReportLayout::textWidth(item.font, line);
                else if (item.alignment == TextAlign::Centre)
                    x = item.rect.left() + (item.rect.width() - ReportLayout::textWidth(item.font, line)) / 2;
                // drawText takes the baseline, so the font's ascent is added to the line's top.
                painter.drawText(QPointF(x, top + ascent), line);
                // Each wrapped line sits one line height below the previous one.
                top += item.lineHeight;
            }
            break;
        }
        }
    }
    painter.restore();
}

bool ReportPainter::paint(QPagedPaintDevice &device, const LaidOutReport &report)
{
    // The layout is set before the painter begins, so the first page already has it.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     report.page.orientation == PageOrientation::Landscape ? QPageLayout::Landscape
                                                                                           : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        // begin opens the first page, so newPage is called only between pages.
        if (i > 0)
            device.newPage();
        paintPage(painter, report.pages[i]);
    }
    // The result of end tells whether the device finished the output.
    return painter.end();
}

bool ReportPainter::writePdf(const LaidOutReport &report, const QString &fileName, QString *error)
{
    // The file is opened once for writing so that a failure comes back with QFile's error string;
    // opening it truncates any existing file.
    QFile probe(fileName);
    if (!probe.open(QIODevice::WriteOnly)) {
        if (error)
            *error = probe.errorString();
        return false;
    }
    probe.close();
    QPdfWriter writer(fileName);
    // The PDF is written at 600 dpi, and paintPage scales from 96 per inch up to it.
    writer.setResolution(600);
    writer.setTitle(report.title);
    writer.setCreator(QStringLiteral("Tessoran System"));
    const bool ok = paint(writer, report);
    if (!ok && error)
        *error = QStringLiteral("The PDF file could not be written.");
    return ok;
}

bool ReportPainter::printToDefaultPrinter(const LaidOutReport &report, QString *error)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        if (error)
            *error = QStringLiteral("No default printer is set up.");
        return false;
    }
    // In HighResolution mode the printer reports its device resolution, and paintPage's scale is
    // taken from that.
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(report.title);
    if (!paint(printer, report)) {
        if (error)
            *error = QStringLiteral("The report could not be printed on ") + info.printerName() + u'.';
        return false;
    }
    return true;
}
