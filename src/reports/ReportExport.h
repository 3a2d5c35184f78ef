#pragma once

#include "reports/ReportLayout.h"

#include <QString>

// The report's save formats, written from a laid-out report. The text formats (CSV, XML,
// spreadsheet) carry the printed bands without the page headers and footers, one band a row,
// its texts in order of position; rich text carries every page as laid out.
class ReportExport {
public:
    enum class Format { Pdf, Rtf, Csv, Xml, Xlsx };

    // The format of a file name's extension (".pdf", ".rtf", ".doc" (rich text), ".csv", ".txt"
    // (comma-separated), ".xml", ".xlsx"); false for any other.
    static bool formatForFile(const QString &fileName, Format *format);
    // The save dialog's filter text of every format.
    static QString fileFilter();

    // Writes the file; false with a message naming the file when it cannot be written.
    static bool write(const LaidOutReport &report, Format format, const QString &fileName, QString *error = nullptr);

    static QString csv(const LaidOutReport &report);
    static QString xml(const LaidOutReport &report);
    static QByteArray rtf(const LaidOutReport &report);
    static bool writeXlsx(const LaidOutReport &report, const QString &fileName, QString *error = nullptr);
};
