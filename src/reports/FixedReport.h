#pragma once

#include "reports/Report.h"

#include <QString>
#include <vector>

struct TClubDetails;

// The frame every fixed report of the office shares: A4 in its orientation, the title (the club's
// name + " - " + the report's name) and the criteria label in the title band, a column header,
// and the page footer with the date and time of printing at the left and "Page " + number at the
// right, on the last page too.
struct ReportColumn {
    ReportColumn(QString field, QString title, double width, TextAlign alignment = TextAlign::Left, QString format = {},
                 QString name = {}, bool wrap = false)
        : field(std::move(field)), title(std::move(title)), width(width), alignment(alignment),
          format(std::move(format)), name(std::move(name)), wrap(wrap)
    {
    }
    QString field;  // the source field; empty: a label the report's handler fills
    QString title;  // the column heading
    double width = 60;
    TextAlign alignment = TextAlign::Left;
    QString format;     // display format; empty: the field's own
    QString name;       // the element's name; empty: the field's name
    bool wrap = false;  // words wrapped, the row growing in height
};

class FixedReport {
public:
    static constexpr double kColumnGap = 4;

    // Sets the page, the title and criteria labels, and the page footer.
    static void setupFrame(Report &report, const QString &title, const QString &criteria, PageOrientation orientation,
                           DateTime printTime);
    // Adds the columns from the left edge: the headings on the column header band (bold, line
    // under it) and the values on the detail band. Returns the left edge of every column.
    static std::vector<double> addColumns(Report &report, const std::vector<ReportColumn> &columns);
    // The element of the title band that shows the criteria.
    static ReportElement *criteriaLabel(Report &report);
    // The club's addresses and numbers in three columns (street, post box, telephone, fax and cell)
    // from `top`, a line every `lineStep`, and the e-mail and web addresses under them.
    static void addClubAddress(ReportBand &band, const TClubDetails &club, double top, double lineStep,
                               const ReportFont &font);
};
