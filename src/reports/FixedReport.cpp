/*
 * Builds the layout pieces shared by fixed reports. setupFrame() fills the title band and the page
 * footer. addColumns() lays out matching heading and detail elements from left to right and
 * returns their left edges. criteriaLabel() finds, by name, the criteria label that setupFrame()
 * placed, so its text can be set later. addClubAddress() places the club's contact details in
 * three columns, with a fourth line underneath.
 */
#include "reports/FixedReport.h"

#include "database/ConfigRecords.h"

void FixedReport::setupFrame(Report &report, const QString &title, const QString &criteria, PageOrientation orientation,
                             DateTime printTime)
{
    report.title = title;
    report.page.orientation = orientation;
    report.printTime = printTime;
    const double width = report.page.contentRect().width();

    ReportBand &titleBand = report.band(BandType::Title);
    titleBand.height = 44;
    ReportElement &t = titleBand.addLabel(QStringLiteral("TitleLabel"), title, 0, 0, width, TextAlign::Centre);
    t.font.pointSize = 12;
    t.font.bold = true;
    t.wordWrap = true;
    t.autoSize = true;
    // The criteria label sits 24 below the top of the title, within the band's height of 44.
    ReportElement &c = titleBand.addLabel(QStringLiteral("CriteriaLabel"), criteria, 0, 24, width, TextAlign::Centre);
    c.font.bold = true;
    c.wordWrap = true;
    c.autoSize = true;

    ReportBand &footer = report.band(BandType::PageFooter);
    footer.height = 18;
    footer.lineAbove = true;
    footer.addSystem(SystemDataKind::DateTime, 0, 3, 200);
    // The page-number text is 200 wide and placed at width - 200, so its right edge meets the
    // right edge of the content, across from the date and time at 0.
    footer.addSystem(SystemDataKind::PageNumberText, width - 200, 3, 200, TextAlign::Right);
}

std::vector<double> FixedReport::addColumns(Report &report, const std::vector<ReportColumn> &columns)
{
    std::vector<double> lefts;
    ReportBand &header = report.band(BandType::ColumnHeader);
    header.height = 16;
    header.lineBelow = true;
    ReportBand &detail = report.band(BandType::Detail);
    detail.height = 14;
    double x = 0;
    for (const ReportColumn &col : columns) {
        // A column with no name of its own uses its field name, which then also names the heading
        // as that name plus "Heading".
        const QString name = col.name.isEmpty() ? col.field : col.name;
        ReportElement &h = header.addLabel(name + QStringLiteral("Heading"), col.title, x, 2, col.width, col.alignment);
        h.font.bold = true;
        h.wordWrap = true;
        h.autoSize = true;
        // A column with no field gets an empty label in its place; in both cases the element is
        // named `name` so it can be found by column.
        ReportElement &v = col.field.isEmpty() ? detail.addLabel(name, QString(), x, 1, col.width, col.alignment)
                                               : detail.addField(col.field, x, 1, col.width, col.alignment, col.format);
        v.name = name;
        v.wordWrap = col.wrap;
        v.autoSize = true;
        lefts.push_back(x);
        // For example, widths of 100 and 60 give left edges of 0 and 100 + kColumnGap.
        x += col.width + kColumnGap;
    }
    return lefts;
}

ReportElement *FixedReport::criteriaLabel(Report &report)
{
    return report.band(BandType::Title).element(QStringLiteral("CriteriaLabel"));
}

void FixedReport::addClubAddress(ReportBand &band, const TClubDetails &club, double top, double lineStep,
                                 const ReportFont &font)
{
    // With top 0 and lineStep 12, the e-mail and web line sits at 46, which is 10 below the start
    // of a fourth line.
    const double under = top + 3 * lineStep + 10;
    const struct {
        const char *name;
        QString text;
        double left, top;
    } details[] = {
        {"StreetAddressLabel", club.Address1, 0, top},
        {"StreetSuburbLabel", club.Address2, 0, top + lineStep},
        {"StreetCodeLabel", club.Code, 0, top + 2 * lineStep},
        {"POBoxLabel", club.POBox1, 240, top},
        {"POSuburbLabel", club.POBox2, 240, top + lineStep},
        {"POCodeLabel", club.POCode, 240, top + 2 * lineStep},
        {"TelNumberLabel", club.TelNumber, 480, top},
        {"FaxNumberLabel", club.FaxNumber, 480, top + lineStep},
        {"CellNumberLabel", club.CellNumber, 480, top + 2 * lineStep},
        {"EMailLabel", club.EMailAddress, 0, under},
        {"WebLabel", club.WebAddress, 360, under},
    };
    // The columns start at 0, 240 and 480, and each label is 220 wide, which leaves 20 between
    // columns.
    for (const auto &d : details)
        band.addLabel(QString::fromLatin1(d.name), d.text, d.left, d.top, 220).font = font;
}
