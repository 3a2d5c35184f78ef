#pragma once

#include "reports/ReportLayout.h"

#include <QString>

class QPainter;
class QPagedPaintDevice;

// Paints a laid-out report: one page onto a painter, or every page onto a paged device (a PDF
// writer, a printer, the preview's printer).
class ReportPainter {
public:
    // Paints one page; the painter's device units are scaled from the engine's 96 per inch.
    static void paintPage(QPainter &painter, const LaidOutPage &page);
    // Sets the device's page (A4, orientation, no margins) and paints every page. False when
    // the painter cannot start on the device.
    static bool paint(QPagedPaintDevice &device, const LaidOutReport &report);
    // Writes the report as a PDF file; false (with `error`) when the file cannot be written.
    // Prints on the default printer without a dialog (the receipt); false with a message when
    // there is no printer or the job fails.
    static bool printToDefaultPrinter(const LaidOutReport &report, QString *error = nullptr);
    static bool writePdf(const LaidOutReport &report, const QString &fileName, QString *error = nullptr);
};
