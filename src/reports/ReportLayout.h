#pragma once

#include "reports/Report.h"
#include "reports/ReportPages.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class ProgressDisplay;

class ReportLayout {
public:
    // Runs the report: walks its source, calls the band handlers, places the bands on pages.
    static LaidOutReport run(Report &report);
    // The same with the progress window: the report's title, a gauge over the rows; its "Cancel"
    // stops the run after the row in hand.
    static LaidOutReport run(Report &report, ProgressDisplay &progress);
    // The same into `into`, whose pages another thread may read while the run adds them: each
    // page is added once it is complete (a report that prints nothing unless a detail band
    // prints keeps its pages back until one has), and the pages say when the run has ended.
    // Asked to stop (ReportPages::stopLayout), the run ends after the row in hand as cancelled.
    static void run(Report &report, ProgressDisplay &progress, LaidOutReport &into);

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
