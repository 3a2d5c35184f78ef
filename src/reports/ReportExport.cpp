/*
 * Saves a laid-out report in one of five file formats, chosen from a file's extension by
 * formatForFile and dispatched by write. PDF goes to the report painter and spreadsheets to
 * libxlsxwriter. Rich text, CSV and XML are built in memory and written through a QSaveFile, which
 * replaces the target only when commit succeeds. CSV, XML and the spreadsheet drop page header and
 * footer bands and write each remaining band as one row of its cells in order. Rich text keeps
 * every band and inserts page breaks as the bands' page numbers rise.
 */
#include "reports/ReportExport.h"

#include "reports/ReportPainter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

#include <cmath>

namespace {

// Row formats have no pages, so the page furniture repeated on each printed page is left out of
// them.
bool exported(BandType type)
{
    return type != BandType::PageHeader && type != BandType::PageFooter;
}

// Gives the XML Type attribute; the trailing empty return covers a value outside the enumerators.
QString bandName(BandType type)
{
    switch (type) {
    case BandType::Title:
        return QStringLiteral("Title");
    case BandType::PageHeader:
        return QStringLiteral("PageHeader");
    case BandType::ColumnHeader:
        return QStringLiteral("ColumnHeader");
    case BandType::GroupHeader:
        return QStringLiteral("GroupHeader");
    case BandType::Detail:
        return QStringLiteral("Detail");
    case BandType::GroupFooter:
        return QStringLiteral("GroupFooter");
    case BandType::Summary:
        return QStringLiteral("Summary");
    case BandType::PageFooter:
        return QStringLiteral("PageFooter");
    }
    return {};
}

// A field is quoted when it holds a comma, quote or newline, or has a leading or trailing space,
// and inner quotes are doubled, so say "hi" becomes "say ""hi""".
QString csvField(const QString &text)
{
    QString t = text;
    if (t.contains(u',') || t.contains(u'"') || t.contains(u'\n') || t.startsWith(u' ') || t.endsWith(u' ')) {
        t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + t + u'"';
    }
    return t;
}

QByteArray rtfText(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(short(u)) + '?';
        }
    }
    return out;
}

// For example, 100 report units give 1500 twips.
int twips(double units)
{
    return int(std::lround(units * 15.0));
}  // 1440 per inch, 96 units

// Returns an index into the font table that rtf() writes (0 Arial, 1 Times New Roman, 2 Courier
// New); any other family falls back to 0.
int rtfFont(const ReportFont &f)
{
    const QString fam = f.family.toLower();
    if (fam.contains(QLatin1String("times")))
        return 1;
    if (fam.contains(QLatin1String("courier")))
        return 2;
    return 0;
}

}  // namespace

// The suffix after the last dot is compared in lower case, so "List.CSV" gives Csv; on false,
// *format is left unchanged.
bool ReportExport::formatForFile(const QString &fileName, Format *format)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"pdf")
        *format = Format::Pdf;
    else if (ext == u"rtf" || ext == u"doc")
        *format = Format::Rtf;
    else if (ext == u"csv" || ext == u"txt")
        *format = Format::Csv;
    else if (ext == u"xml")
        *format = Format::Xml;
    else if (ext == u"xlsx")
        *format = Format::Xlsx;
    else
        return false;
    return true;
}

QString ReportExport::fileFilter()
{
    return QStringLiteral("PDF document (*.pdf);;Rich text (*.rtf);;Comma-separated text (*.csv);;"
                          "XML document (*.xml);;Excel workbook (*.xlsx)");
}

// Every exported band ends in a newline, so a band without cells still yields an empty line.
QString ReportExport::csv(const LaidOutReport &report)
{
    QString out;
    for (const PrintedBand &band : report.bands) {
        if (!exported(band.type))
            continue;
        QStringList fields;
        for (const PrintedCell &cell : band.cells)
            fields << csvField(cell.text);
        out += fields.join(u',') + u'\n';
    }
    return out;
}

// QXmlStreamWriter escapes the texts; Page is one-based, and Name is written only for named cells.
QString ReportExport::xml(const LaidOutReport &report)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Report"));
    w.writeAttribute(QStringLiteral("Title"), report.title);
    for (const PrintedBand &band : report.bands) {
        if (!exported(band.type))
            continue;
        w.writeStartElement(QStringLiteral("Band"));
        w.writeAttribute(QStringLiteral("Type"), bandName(band.type));
        w.writeAttribute(QStringLiteral("Page"), QString::number(band.page + 1));
        for (const PrintedCell &cell : band.cells) {
            w.writeStartElement(QStringLiteral("Item"));
            if (!cell.name.isEmpty())
                w.writeAttribute(QStringLiteral("Name"), cell.name);
            w.writeCharacters(cell.text);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// The font table here must match rtfFont's indexes, and each margin is the gap between the page
// edge and the content rectangle.
QByteArray ReportExport::rtf(const LaidOutReport &report)
{
    const QSizeF size = report.page.size();
    const QRectF content = report.page.contentRect();
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0"
                     "{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}{\\f2\\fmodern Courier New;}}\n";
    out += "\\paperw" + QByteArray::number(twips(size.width())) + "\\paperh" + QByteArray::number(twips(size.height()));
    out += "\\margl" + QByteArray::number(twips(content.left())) + "\\margr"
           + QByteArray::number(twips(size.width() - content.right())) + "\\margt"
           + QByteArray::number(twips(content.top())) + "\\margb"
           + QByteArray::number(twips(size.height() - content.bottom()));
    if (report.page.orientation == PageOrientation::Landscape)
        out += "\\landscape";
    out += "\n";
    // Each step in page number adds one \page, so a band on page 2 that follows one on page 0 gets
    // two breaks.
    int page = 0;
    for (const PrintedBand &band : report.bands) {
        while (band.page > page) {
            out += "\\page\n";
            ++page;
        }
        // An empty paragraph keeps the band's line in the flow.
        if (band.cells.empty()) {
            out += "\\pard\\plain\\par\n";
            continue;
        }
        // One paragraph a band: each text at a tab stop where it stands, right-aligned texts at a
        // right tab on their right edge, centred ones at a centre tab.
        QByteArray tabs, text;
        const ReportFont &first = band.cells.front().font;
        bool firstCell = true;
        for (const PrintedCell &cell : band.cells) {
            double stop = cell.left;
            QByteArray kind;
            if (cell.alignment == TextAlign::Right) {
                stop = cell.left + cell.width;
                kind = "\\tqr";
            } else if (cell.alignment == TextAlign::Centre) {
                stop = cell.left + cell.width / 2;
                kind = "\\tqc";
            }
            // A stop within half a unit of the left edge gets no tab, and later such cells are set
            // off by a space instead. For example, a right-aligned cell at left 100 and width 50
            // gives \tqr\tx2250.
            if (stop > 0.5) {
                tabs += kind + "\\tx" + QByteArray::number(twips(stop));
                text += "\\tab ";
            } else if (!firstCell) {
                text += ' ';
            }
            // \fs takes half-points, so a 10-point font gives \fs20; newlines become spaces to
            // keep the band one paragraph.
            text += "{\\f" + QByteArray::number(rtfFont(cell.font)) + "\\fs"
                    + QByteArray::number(int(std::lround(cell.font.pointSize * 2))) + (cell.font.bold ? "\\b " : " ")
                    + rtfText(QString(cell.text).replace(u'\n', u' ')) + "}";
            firstCell = false;
        }
        // The paragraph's base font is that of the band's first cell; each cell's group sets its
        // own.
        out += "\\pard\\plain" + tabs + "\\f" + QByteArray::number(rtfFont(first)) + " " + text + "\\par\n";
    }
    out += "}\n";
    return out;
}

// A cell's column is its index in the band, so empty cells are skipped but still take a column.
// Numbers are written only in detail bands with a valid number and non-empty text; everything else
// becomes a string.
bool ReportExport::writeXlsx(const LaidOutReport &report, const QString &fileName, QString *error)
{
    const QByteArray path = QFile::encodeName(fileName);
    lxw_workbook *wb = workbook_new(path.constData());
    if (!wb) {
        if (error)
            *error = QStringLiteral("Unable to create the workbook ") + fileName;
        return false;
    }
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Report");
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_row_t row = 0;
    for (const PrintedBand &band : report.bands) {
        if (!exported(band.type))
            continue;
        lxw_col_t col = 0;
        for (const PrintedCell &cell : band.cells) {
            lxw_format *fmt = cell.font.bold ? bold : nullptr;
            if (band.type == BandType::Detail && cell.number.isValid() && !cell.text.isEmpty())
                worksheet_write_number(ws, row, col, cell.number.toDouble(), fmt);
            else if (!cell.text.isEmpty())
                worksheet_write_string(ws, row, col, cell.text.toUtf8().constData(), fmt);
            ++col;
        }
        ++row;
    }
    // workbook_close writes the file and frees the workbook, so errors from building it surface
    // here.
    const lxw_error result = workbook_close(wb);
    if (result != LXW_NO_ERROR) {
        if (error)
            *error = QStringLiteral("Unable to write the workbook ") + fileName + QStringLiteral(": ")
                     + QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    return true;
}

// The message is set only when error is non-null; text formats are written as UTF-8, and rich text
// as the bytes rtf() built.
bool ReportExport::write(const LaidOutReport &report, Format format, const QString &fileName, QString *error)
{
    switch (format) {
    case Format::Pdf:
        return ReportPainter::writePdf(report, fileName, error);
    case Format::Xlsx:
        return writeXlsx(report, fileName, error);
    case Format::Rtf:
    case Format::Csv:
    case Format::Xml:
        break;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Unable to write ") + fileName + QStringLiteral(": ") + file.errorString();
        return false;
    }
    if (format == Format::Rtf)
        file.write(rtf(report));
    else if (format == Format::Csv)
        file.write(csv(report).toUtf8());
    else
        file.write(xml(report).toUtf8());
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Unable to write ") + fileName + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
