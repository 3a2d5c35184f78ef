#pragma once

#include "platform/DateTime.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Dataset;
class Field;

// The band report engine: every printed thing of the office (period reports, listings, labels,
// the receipt, invoices and the user-defined reports) is a Report built at run time from bands and
// their elements, laid out by ReportLayout into pages that tests can inspect without pixels, and
// painted (ReportPainter) or exported (ReportExport) from that layout.
//
// Units: positions and sizes are in the engine's screen units, pixels at 96 per inch on the page;
// margins and page-column spacing are in millimetres.

enum class BandType { Title, PageHeader, ColumnHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };

enum class ElementKind {
    Label,       // a fixed text (handlers may change it before the band prints)
    DataField,   // a field of the report's data source, shown through a display format
    SystemData,  // date, time, page number of the printing
    Line,        // a horizontal line across the element's width at its top
    Frame,       // a rectangle around the element's area
};

enum class SystemDataKind { Date, Time, DateTime, PageNumber, PageNumberText /* "Page " + number */ };

enum class PageOrientation { Portrait, Landscape };

struct ReportFont {
    QString family = QStringLiteral("Arial");
    double pointSize = 8;
    bool bold = false;
    bool italic = false;
    bool operator==(const ReportFont &) const = default;
};

enum class TextAlign { Left, Centre, Right };

struct ReportElement {
    ElementKind kind = ElementKind::Label;
    QString name;
    double left = 0, top = 0, width = 100, height = 0;  // height 0: one line of the font
    ReportFont font;
    TextAlign alignment = TextAlign::Left;
    bool autoSize = false;  // grows in height for text that needs more lines
    bool wordWrap = false;  // breaks lines at the width (line breaks in the text always break)
    bool enabled = true;    // a disabled element does not print
    QString text;           // Label: the text
    QString field;          // DataField: the source field
    QString format;         // DataField: display format; empty: the field's own format
    SystemDataKind system = SystemDataKind::Date;
};

// Where the rows of a report come from. The report walks it from the current row after the title
// band has printed (the title's after-print handler may move it, e.g. to the start member).
class ReportSource {
public:
    virtual ~ReportSource() = default;
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // The text a data field shows (`format` empty: the field's own display format) and its raw
    // value for spreadsheet cells (null for texts and dates).
    virtual QString displayText(const QString &field, const QString &format) const = 0;
    virtual QVariant numericValue(const QString &field) const = 0;
    // The number of rows, for the progress window (-1: not known).
    virtual int rowCount() const { return -1; }
};

// A report source over a dataset (the report's own cursor). Not owned.
class DatasetReportSource : public ReportSource {
public:
    explicit DatasetReportSource(Dataset &dataset) : m_ds(dataset) {}
    void first() override;
    void next() override;
    bool eof() const override;
    QString displayText(const QString &field, const QString &format) const override;
    QVariant numericValue(const QString &field) const override;
    int rowCount() const override;
    Dataset &dataset() const { return m_ds; }

private:
    // The field of a name the report asks for row after row (its elements' names), found once.
    const Field *fieldOf(const QString &name) const;

    Dataset &m_ds;
    // The names asked for (held, so their text stays where it is) and their fields.
    mutable std::vector<std::pair<QString, const Field *>> m_fields;
};

class ReportBand {
public:
    explicit ReportBand(BandType type, double height = 20) : type(type), height(height) {}

    BandType type;
    double height;  // the least height; elements that grow make it taller
    std::vector<ReportElement> elements;
    bool lineAbove = false;     // a frame line along the band's top
    bool lineBelow = false;     // a frame line along the band's bottom
    bool forceNewPage = false;  // the band starts a new page (except at the top of a fresh page)
    // Decides before each print whether the band prints (its print flag); empty: it prints.
    std::function<bool()> beforePrint;
    // Runs after the band's turn, whether it printed or not.
    std::function<void()> afterPrint;
    // Group header: prints when this value changes from one row to the next (and for the first
    // row); the group footer prints before every change after the first and at the end.
    std::function<QVariant()> groupValue;

    ReportElement &add(ReportElement element);
    ReportElement &addLabel(const QString &name, const QString &text, double left, double top, double width,
                            TextAlign align = TextAlign::Left);
    ReportElement &addField(const QString &field, double left, double top, double width,
                            TextAlign align = TextAlign::Left, const QString &format = {});
    ReportElement &addSystem(SystemDataKind kind, double left, double top, double width,
                             TextAlign align = TextAlign::Left);
    ReportElement &addLine(double left, double top, double width);
    // Null when the band has no element of that name.
    ReportElement *element(const QString &name);
};

struct ReportPage {
    PageOrientation orientation = PageOrientation::Portrait;
    // Millimetres.
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 15;
    int columns = 1;         // page columns (labels across the page)
    double columnSpace = 0;  // millimetres between page columns
    // A4 in screen units (96 per inch) in the page's orientation.
    QSizeF size() const;
    QRectF contentRect() const;
    static double mmToUnits(double mm) { return mm * 96.0 / 25.4; }
};

class Report {
public:
    Report() = default;
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    QString title;  // the report's name (window captions, exported titles)
    ReportPage page;
    ReportFont baseFont;
    bool printIfEmpty = true;        // pages are made even when no detail band printed
    bool footerOnLastPage = true;    // the page footer prints on the last page too
    ReportSource *source = nullptr;  // null: the detail band prints once
    DateTime printTime;              // the date and time of printing (system data)
    // Called as the rows are walked: rows done and rows in all (-1: not known). Returns false to
    // cancel the run.
    std::function<bool(int done, int total)> progress;

    // The band of a type, made on first use (one of each type).
    ReportBand &band(BandType type);
    ReportBand *findBand(BandType type);
    const std::vector<std::unique_ptr<ReportBand>> &bands() const { return m_bands; }

private:
    std::vector<std::unique_ptr<ReportBand>> m_bands;
};
