#pragma once

#include "reports/Report.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class ProgressDisplay;

// What a report run produced, before any pixel: pages of placed items, and the printed band
// instances in print order (what the exports write).

struct PlacedItem {
    enum class Kind { Text, Line, Frame };
    Kind kind = Kind::Text;
    QRectF rect;          // on the page, in screen units
    QStringList lines;    // Text: the lines after wrapping
    double lineHeight = 0;
    ReportFont font;
    TextAlign alignment = TextAlign::Left;
    QString name;         // the element's name
    BandType band = BandType::Detail;
};

struct PrintedCell {
    QString name;
    double left = 0, top = 0, width = 0;  // within the band
    QString text;         // the lines joined by '\n'
    QVariant number;      // a data field's numeric value (null: a text)
    TextAlign alignment = TextAlign::Left;
    ReportFont font;
};

struct PrintedBand {
    BandType type = BandType::Detail;
    int page = 0;                  // from 0
    std::vector<PrintedCell> cells;  // in order of top, then left
};

struct LaidOutPage {
    std::vector<PlacedItem> items;
    // The texts of the page's items, one per line, in placing order (for tests).
    QStringList texts() const;
};

struct LaidOutReport {
    QString title;
    ReportPage page;
    std::vector<LaidOutPage> pages;
    std::vector<PrintedBand> bands;
    bool cancelled = false;  // the progress handler stopped the run
    bool empty() const { return pages.empty(); }
};

class ReportLayout {
public:
    // Runs the report: walks its source, calls the band handlers, places the bands on pages.
    static LaidOutReport run(Report &report);
    // The same with the progress window: the report's title, a gauge over the rows; its "Cancel"
    // stops the run after the row in hand.
    static LaidOutReport run(Report &report, ProgressDisplay &progress);

    // The font as painted and measured (hinting off, so sizes are those of the font's outline).
    static QFont qfont(const ReportFont &font);
    // Measuring at 96 per inch.
    static double textWidth(const ReportFont &font, const QString &text);
    static double lineHeight(const ReportFont &font);
    static double ascent(const ReportFont &font);
    // Breaks a text into lines: at its line breaks, and with wrap at the width (between words;
    // a word longer than the width is broken between characters).
    static QStringList wrap(const ReportFont &font, const QString &text, double width, bool wordWrap);
};
