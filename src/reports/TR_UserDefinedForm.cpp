/*
 * Turns a user-defined report definition into the bands of a report, and supplies the handlers
 * that run while it prints. build lays out the title, column header, detail and summary bands from
 * the definition's columns. It keeps one running total per totalled column in ReportColumns and
 * returns the sort order. When the title band prints, the counter and totals reset and, for source
 * 0, the data cursor is placed on the start member. Each detail row is then checked, counted and
 * added to the totals, and the summary band writes the totals out. build must run before printing,
 * since the handlers read the elements and totals it sets up.
 */
#include "reports/TR_UserDefinedForm.h"

#include "database/Dataset.h"
#include "platform/RoundDecimal.h"
#include "reports/FixedReport.h"
#include "reports/ReportLayout.h"
#include "reports/MemberSelection.h"
#include "reports/ReportDictionary.h"

#include <cmath>

namespace {

double fieldNumber(const Dataset &ds, const QString &name)
{
    // A field missing from the dataset counts as 0, both for totals and for the date test.
    const Field *f = ds.findField(name);
    return f ? f->asDouble() : 0;
}

}  // namespace

int UserReportDefinition::firstPosition() const
{
    // With no columns, both positions are 0.
    if (fields.empty())
        return 0;
    const int first = fields.front().left;
    // With the counter on, the first column moves right by one spacing plus the counter's width: a
    // first left of 10 with spacing 10 starts at 20 + kCounterWidth.
    return includeCounter ? first + columnSpacing + int(TR_UserDefinedForm::kCounterWidth) : first;
}

int UserReportDefinition::placedRightEdge() const
{
    if (fields.empty())
        return 0;
    int x = firstPosition();
    // Spacing falls only between columns. A start of 20, widths 50 and 30 and spacing 10 give 20 +
    // 50 + 10 + 30 = 110.
    for (size_t i = 0; i + 1 < fields.size(); ++i)
        x += fields[i].width + columnSpacing;
    return x + fields.back().width;
}

TR_UserDefinedForm::TR_UserDefinedForm(const UserReportDefinition &definition, int source, Dataset &reportDataSet,
                                       MemberSelection &selection, ReportDateRange &range)
    : m_def(definition), m_source(source), m_data(reportDataSet), m_selection(selection), m_range(range)
{
}

TextAlign TR_UserDefinedForm::GetAlignment(const QString &text)
{
    // Case and surrounding spaces are ignored, and both spellings of centre are accepted. Any
    // other text, including empty text, is left-aligned.
    const QString upper = text.trimmed().toUpper();
    if (upper == QStringLiteral("RIGHT"))
        return TextAlign::Right;
    if (upper == QStringLiteral("CENTRE") || upper == QStringLiteral("CENTER"))
        return TextAlign::Centre;
    return TextAlign::Left;
}

QString TR_UserDefinedForm::totalText(double total, int precision)
{
    int decimals = std::max(0, precision);
    // At most 10 significant digits: the whole part takes its share first.
    const double whole = std::floor(std::abs(total));
    // A whole part under 1 counts as one digit.
    const int wholeDigits = whole < 1 ? 1 : int(std::floor(std::log10(whole))) + 1;
    // At most 10 digits in all. A total of 12345678.456 with precision 4 has 8 whole digits and
    // keeps 2 decimals, while a 12-digit total keeps none. A negative precision counts as 0.
    decimals = std::max(0, std::min(decimals, 10 - wholeDigits));
    QString text = QString::number(RoundDecimal(total, decimals), 'f', decimals);
    if (text.startsWith(u'-') && text.mid(1).toDouble() == 0)
        text.remove(0, 1);  // no "-0.00"
    return text;
}

QString TR_UserDefinedForm::build(const QString &title, const QString &criteriaLine, const QString &userCriteria,
                                  DateTime printTime, const std::function<void(const QString &)> &noTotal,
                                  const std::function<bool(const QString &)> &hidden)
{
    // This object owns the data source and the report keeps only a raw pointer to it, so this
    // object must outlive any printing of report.
    m_reportSource = std::make_unique<DatasetReportSource>(m_data);
    report.source = m_reportSource.get();
    report.baseFont = ReportFont{};
    report.printIfEmpty = true;
    report.footerOnLastPage = true;
    // Any orientation other than exactly "Portrait" is laid out landscape.
    const PageOrientation orientation = m_def.orientation == QStringLiteral("Portrait") ? PageOrientation::Portrait
                                                                                        : PageOrientation::Landscape;
    FixedReport::setupFrame(report, title, criteriaLine, orientation, printTime);
    // A column count of 0 or less prints in one column.
    report.page.columns = m_def.columns <= 0 ? 1 : m_def.columns;

    // The title band: the title, the criteria line, the user-criteria line, a line under it. A
    // line that grows for a long text moves the ones below it down.
    ReportBand &titleBand = report.band(BandType::Title);
    titleBand.lineBelow = true;
    const double width = report.page.contentRect().width();
    const auto below = [width](const ReportElement &e) {
        // An empty text still takes one line, so a blank label keeps its height.
        const qsizetype lines = std::max<qsizetype>(1, ReportLayout::wrap(e.font, e.text, width, true).size());
        return e.top + double(lines) * ReportLayout::lineHeight(e.font);
    };
    ReportElement *titleLabel = titleBand.element(QStringLiteral("TitleLabel"));
    ReportElement *criteriaLabel = titleBand.element(QStringLiteral("CriteriaLabel"));
    // The criteria line moves down only when the title wraps past it, and then keeps a gap of 2
    // below the title.
    criteriaLabel->top = std::max(criteriaLabel->top, below(*titleLabel) + 2);
    ReportElement &user =
        titleBand.addLabel(QStringLiteral("UserCriteriaLabel"), userCriteria, 0, 0, width, TextAlign::Centre);
    user.font.pointSize = 7;
    user.font.bold = true;
    user.wordWrap = true;
    user.autoSize = true;
    user.top = below(*titleBand.element(QStringLiteral("CriteriaLabel")));
    // The band ends 4 units below the user-criteria text, however many lines that text wraps to.
    titleBand.height = below(user) + 4;
    // Runs after each print of the title band, resetting the counter and totals and placing the
    // cursor.
    titleBand.afterPrint = [this] { ReportTitleBandAfterPrint(); };

    ReportBand &header = report.band(BandType::ColumnHeader);
    header.height = 16;
    header.lineBelow = true;
    ReportBand &detail = report.band(BandType::Detail);
    // A negative row height is held at 0.
    detail.height = std::max(0, m_def.rowHeight);
    detail.lineBelow = m_def.rowSeparator;
    detail.beforePrint = [this] { return DetailBand1BeforePrint(); };
    ReportBand &summary = report.band(BandType::Summary);
    summary.lineAbove = true;
    summary.height = 28;
    summary.beforePrint = [this] { return SummaryBand1BeforePrint(); };

    counterOn = m_def.includeCounter;
    ReportColumns.clear();
    // The counter label is always placed, at x = 1, but enabled only when the counter is on;
    // firstPosition leaves room for it.
    ReportElement &sequence =
        detail.addLabel(QStringLiteral("SequenceLabel"), QStringLiteral("No"), 1, 1, kCounterWidth, TextAlign::Right);
    sequence.enabled = counterOn;

    QStringList sort;
    int x = m_def.firstPosition();
    for (const UserReportColumn &c : m_def.fields) {
        const TextAlign align = GetAlignment(c.alignment);
        // Element names take the band's current element count, so each name is unique within its
        // band.
        ReportElement &h = header.addLabel(QStringLiteral("Heading%1").arg(header.elements.size()), c.description, x, 2,
                                           c.width, align);
        h.wordWrap = true;
        h.autoSize = true;
        // A field the operator may not see prints blank, and neither orders the rows nor gets a
        // total: either would tell its values as surely as printing them.
        const bool shown = !c.fieldName.isEmpty() && !(hidden && hidden(c.fieldName));
        // A hidden or nameless column gets an empty label in the field's place, so the columns
        // after it keep their positions.
        ReportElement &v = shown ? detail.addField(c.fieldName, x, 1, c.width, align)
                                 : detail.addLabel(QStringLiteral("Blank%1").arg(detail.elements.size()), QString(), x,
                                                   1, c.width, align);
        v.wordWrap = true;
        v.autoSize = true;
        if (c.sorted && shown) {
            sort << c.fieldName;
            h.font.bold = true;
            v.font.bold = true;
        }
        // A total needs the column's total flag, a field found in the dictionary, a shown field
        // and a type that ReportDictionary::Totalled accepts. When only the type fails, noTotal is
        // passed the column's description.
        if (c.total && c.fieldFound && shown) {
            if (ReportDictionary::Totalled(c.fieldType) && !c.fieldName.isEmpty()) {
                // The label index is ReportColumns.size() before the push, so TotalLabel i matches
                // ReportColumns[i] in SummaryBand1BeforePrint.
                ReportElement &t = summary.addLabel(QStringLiteral("TotalLabel%1").arg(ReportColumns.size()),
                                                    c.description, x, 10, c.width, align);
                t.wordWrap = true;
                t.autoSize = true;
                ReportColumns.push_back({c.fieldName, 0, x, c.width, c.precision});
            } else if (noTotal) {
                noTotal(c.description);
            }
        }
        // Advances by width plus spacing, the same steps placedRightEdge adds up.
        x += c.width + m_def.columnSpacing;
    }
    // The sorted field names in column order, joined by ';'.
    return sort.join(u';');
}

void TR_UserDefinedForm::ReportTitleBandAfterPrint()
{
    // Zeroed here rather than in build, so each print of the title, including a rerun, counts and
    // totals from zero.
    RowCounter = 0;
    for (TReportData &d : ReportColumns)
        d.Total = 0;
    if (m_source == 0) {
        // When tellStartMemberGone is unset, GetStartMember is called. When it is set,
        // PlaceAtStartMember is tried and a failure is passed to it with the selection's text.
        if (m_selection.StartMember.Mem_No >= 1) {
            if (!tellStartMemberGone)
                m_selection.GetStartMember(m_data);
            else if (!m_selection.PlaceAtStartMember(m_data))
                tellStartMemberGone(m_selection.StartMemberGoneText());
        } else
            m_data.first();
    }
    // The end-member flag is cleared for the new run.
    m_selection.EndMemberReached = false;
}

bool TR_UserDefinedForm::DetailBand1BeforePrint()
{
    // Source 0 tests the row against the member selection; any other source tests whether the
    // row's Date lies in the range. False skips the row.
    const bool prints = m_source == 0 ? m_selection.MemberValid(m_data)
                                      : m_range.contains(fieldNumber(m_data, QStringLiteral("Date")));
    if (!prints)
        return false;
    // The counter rises only for rows that print, so the numbering has no gaps, and the label text
    // is set before the row prints.
    if (counterOn) {
        ++RowCounter;
        if (ReportElement *label = report.band(BandType::Detail).element(QStringLiteral("SequenceLabel")))
            label->text = QString::number(RowCounter);
    }
    // Only rows that print add to the totals.
    for (TReportData &d : ReportColumns)
        d.Total += fieldNumber(m_data, d.FieldName);
    return true;
}

bool TR_UserDefinedForm::SummaryBand1BeforePrint()
{
    // With no totalled column, the summary band does not print.
    if (ReportColumns.empty())
        return false;
    ReportBand &summary = report.band(BandType::Summary);
    for (size_t i = 0; i < ReportColumns.size(); ++i)
        if (ReportElement *label = summary.element(QStringLiteral("TotalLabel%1").arg(i)))
            label->text = totalText(ReportColumns[i].Total, ReportColumns[i].Precision);
    return true;
}
