/*
 * Counts the register's members by category and by gender, either as they stand (deleted members
 * skipped) or over the report period (members held, deleted and new), and previews the counts as a
 * fixed-layout report. count walks its own cursor over CLUBLIST and tallies each member into four
 * places: the total, a category line taken from table Categories, the selection's gender and type
 * counters, and "Other" lines when nothing matches. rowsOf turns the Counts into heading, line and
 * total rows, which RowSource serves. layOut gives these rows a single detail band whose
 * beforePrint reshapes its elements for each row. The click handlers count first, which opens the
 * busy panel, and close that panel only after the preview.
 */
#include "reports/MembershipAnalysis.h"

#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/FieldValue.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "platform/ProgressDisplay.h"
#include "reports/FixedReport.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "reports/ReportCursor.h"

#include "database/DatabaseError.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <memory>

namespace {

const QString kOther = QStringLiteral("Other");

double number(const Dataset &ds, const QString &field)
{
    const Field *f = ds.findField(field);
    // A null or missing field reads as 0, which is why an entry date of 0 is treated below as no
    // entry date.
    return f && !f->isNull() ? f->asDouble() : 0;
}

// The printed lines of an analysis, one detail band each: a section heading, a counted line, or
// the total.
struct Row {
    // firstSection removes the gap above the first heading, so the report opens without blank
    // space.
    enum class Kind { Heading, Line, Total } kind = Kind::Line;
    QString text;
    MembershipAnalysis::Line line;
    bool firstSection = false;
};

// displayText and numericValue return nothing because the detail band's beforePrint reads row()
// directly. row() is valid only while eof() is false.
class RowSource final : public ReportSource {
public:
    explicit RowSource(std::vector<Row> rows) : m_rows(std::move(rows)) {}
    void first() override { m_at = 0; }
    void next() override { ++m_at; }
    bool eof() const override { return m_at >= m_rows.size(); }
    QString displayText(const QString &, const QString &) const override { return {}; }
    QVariant numericValue(const QString &) const override { return {}; }
    int rowCount() const override { return int(m_rows.size()); }
    const Row &row() const { return m_rows[m_at]; }

private:
    std::vector<Row> m_rows;
    std::size_t m_at = 0;
};

std::vector<Row> rowsOf(const MembershipAnalysis::Counts &counts)
{
    std::vector<Row> rows;
    rows.push_back({Row::Kind::Heading, QStringLiteral("Membership Types"), {}, true});
    for (const auto &l : counts.types)
        rows.push_back({Row::Kind::Line, {}, l});
    rows.push_back({Row::Kind::Heading, QStringLiteral("Gender Membership"), {}});
    for (const auto &l : counts.genders)
        rows.push_back({Row::Kind::Line, {}, l});
    // The total row shows its text through the heading element, and its numbers through the cells
    // in bold.
    rows.push_back({Row::Kind::Total, QStringLiteral("Total Membership"), counts.total});
    return rows;
}

// A section starts 40 below the last line of the one before; its lines start 30 below its heading,
// and follow each other 15 apart.
constexpr double kLineStep = 15;
// Tracing the constants: a heading band is 25 + 30 high and a line band 15. A heading therefore
// sits 15 + 25 = 40 below the top of the last line before it, and its first line starts 30 below
// it.
constexpr double kSectionGap = 25;

struct Analysis {
    Report report;
    std::unique_ptr<RowSource> source;
};

ReportElement &number(ReportBand &band, const QString &name, double left, bool bold = false)
{
    // Number labels start with empty text at top 0, 60 wide and right-aligned. beforePrint fills
    // them in and moves them.
    ReportElement &e = band.addLabel(name, {}, left, 0, 60, TextAlign::Right);
    e.font.bold = bold;
    return e;
}

}  // namespace

MembershipAnalysis::MembershipAnalysis(Station &station, MemberSelection &selection, ReportDateRange &range,
                                       ReportViews &views)
    : m_station(station), m_selection(selection), m_range(range), m_views(views)
{
}

MembershipAnalysis::Counts MembershipAnalysis::countMembers()
{
    // Both entries share count; only the period switch differs.
    return count(false);
}

MembershipAnalysis::Counts MembershipAnalysis::countChange()
{
    return count(true);
}

namespace {

// A line of the categories' section: one Categories row. A member belongs to the row of his code
// and gender; a code that exists for both genders has a line for each.
struct CategoryLine {
    QString code;  // trimmed
    QString sex;
    MembershipAnalysis::Line line;
};

std::vector<CategoryLine> categoryLines(SData &data)
{
    std::vector<CategoryLine> lines;
    QSqlQuery q(data.ADOConnection());
    // A failed query throws before the member walk opens, so no partial counts are returned.
    if (!q.exec(QStringLiteral("SELECT \"TypeCode\", \"SexCode\", \"CodeDesc\" FROM \"Categories\" ORDER BY \"Id\"")))
        throw DatabaseError(QStringLiteral("The membership categories cannot be read: ") + q.lastError().text());
    while (q.next()) {
        CategoryLine c{q.value(0).toString().trimmed(), q.value(1).toString(), {q.value(2).toString()}};
        // Rows with the same code and gender keep only the first. The same code with another
        // gender gets its own line.
        const bool known = std::any_of(lines.begin(), lines.end(),
                                       [&c](const CategoryLine &l) { return l.code == c.code && l.sex == c.sex; });
        if (!known)
            lines.push_back(c);
    }
    return lines;
}

// The line of a member's category: the row of his code and gender; when his gender has no row of
// that code, the code's only row; else none (the line "Other").
MembershipAnalysis::Line *categoryLineOf(std::vector<CategoryLine> &lines, const QString &type, const QString &sex)
{
    CategoryLine *only = nullptr;
    int ofCode = 0;
    for (CategoryLine &l : lines) {
        if (l.code != type)
            continue;
        if (l.sex == sex)
            return &l.line;
        only = &l;
        ++ofCode;
    }
    // Suppose code J has rows for F and M. A member of type J with sex N matches neither, ofCode
    // is 2, and the result is null, so he counts under "Other". If J had only an F row, a male J
    // member would count on that row.
    return ofCode == 1 ? &only->line : nullptr;
}

}  // namespace

MembershipAnalysis::Counts MembershipAnalysis::count(bool overPeriod)
{
    // This builds the lists only on the first call, but it also resets the three report flags of
    // the selection. The counters are zeroed here because the lists are kept between runs.
    m_selection.SetupSelectionForm(false);
    for (TGender &g : m_selection.Genders)
        g.Count = g.New = g.Deleted = 0;
    for (TMemberType &t : m_selection.MemberTypes)
        t.Count = t.New = t.Deleted = 0;
    std::vector<CategoryLine> categories = categoryLines(m_station.data());
    Line otherType{kOther}, otherGender{kOther}, total;

    // Unlike MemberSelection::openWalk, no order or filter is copied from the register here.
    std::unique_ptr<Dataset> members = OwnReportCursor(m_station.data(), Tbl::CLUBLIST);
    members->setObjectName(QStringLiteral("AnalysisWalk"));
    members->open();
    if (m_hooks.busy)
        m_hooks.busy->open({},
                           overPeriod ? QStringLiteral("Busy with change in membership analysis .....")
                                      : QStringLiteral("Busy with membership analysis ....."),
                           members->recordCount());
    int done = 0;
    for (members->first(); !members->eof(); members->next()) {
        if (m_hooks.busy)
            m_hooks.busy->setPosition(++done);
        const bool deleted = DeletedMember(*members);
        bool deletedInRange = false, newInRange = false;
        if (overPeriod) {
            const double delDate = number(*members, Fld::DelDate);
            const double entryDate = number(*members, Fld::EntryDate);
            // Outside the period: gone before it began, or joined after it ended.
            if ((deleted && delDate < m_range.lower()) || entryDate >= m_range.upperExclusive())
                continue;
            deletedInRange = deleted && m_range.contains(delDate);
            // An entry date of 0, meaning missing, never makes a member new.
            newInRange = entryDate > 0 && m_range.contains(entryDate);
        } else if (deleted) {
            continue;
        }
        // A member deleted within the period goes to the deleted counter instead of the held
        // count. The new counter is independent of this, so a member who joined and left within
        // the period adds to both deleted and new.
        const auto tally = [&](int &count, int &removed, int &added) {
            if (deletedInRange)
                ++removed;
            else
                ++count;
            if (newInRange)
                ++added;
        };
        const auto tallyLine = [&tally](Line &l) { tally(l.count, l.deleted, l.added); };
        tallyLine(total);

        const QString sex = members->findField(Fld::Sex)->asString();
        // The type is trimmed to match the trimmed codes from Categories and MemberTypes; the sex
        // is compared as stored.
        const QString type = members->findField(Fld::Type)->asString().trimmed();
        Line *category = categoryLineOf(categories, type, sex);
        tallyLine(category ? *category : otherType);
        // The selection lists' counters: the first entry of the code.
        const auto gender = std::find_if(m_selection.Genders.begin(), m_selection.Genders.end(),
                                         [&sex](const TGender &g) { return g.Code == sex; });
        if (gender != m_selection.Genders.end())
            tally(gender->Count, gender->Deleted, gender->New);
        else
            tallyLine(otherGender);
        // MemberTypes keeps one entry per trimmed code, so the break stops at the only match.
        for (TMemberType &t : m_selection.MemberTypes)
            if (t.TypeCode == type) {
                tally(t.Count, t.Deleted, t.New);
                break;
            }
    }
    members->close();

    Counts counts;
    // Category lines follow the table's Id order and include lines with zero counts. The "Other"
    // lines are added only when something was counted on them.
    for (const CategoryLine &c : categories)
        counts.types.push_back(c.line);
    // Every gender entry appears, even with zero counts. The selection's counters are copied into
    // Lines here, with deleted and added taken from its Deleted and New fields.
    for (const TGender &g : m_selection.Genders)
        counts.genders.push_back({g.Description, g.Count, g.Deleted, g.New});
    const auto used = [](const Line &l) { return l.count || l.deleted || l.added; };
    if (used(otherType))
        counts.types.push_back(otherType);
    if (used(otherGender))
        counts.genders.push_back(otherGender);
    counts.total = total;
    return counts;
}

namespace {

// Where an analysis puts its texts: the section headings, the descriptions, and the numbers
// (each 60 wide, right-aligned), one name each.
struct AnalysisLayout {
    double headingWidth, descriptionLeft, descriptionWidth;
    QStringList numbers;
    std::vector<double> lefts;
};

// The lines of an analysis on the report: one detail band a line, laid out by the row it prints.
LaidOutReport layOut(Analysis &a, const AnalysisLayout &layout)
{
    // A single detail band prints every row: its elements are added once and then reconfigured per
    // row by beforePrint.
    ReportBand &detail = a.report.band(BandType::Detail);
    ReportElement *h = &detail.addLabel(QStringLiteral("Heading"), {}, 50, 0, layout.headingWidth);
    h->font.bold = true;
    detail.addLabel(QStringLiteral("Description"), {}, layout.descriptionLeft, 0, layout.descriptionWidth);
    for (int i = 0; i < layout.numbers.size(); ++i)
        number(detail, layout.numbers[i], layout.lefts[std::size_t(i)]);
    h = detail.element(QStringLiteral("Heading"));
    ReportElement *d = detail.element(QStringLiteral("Description"));
    std::vector<ReportElement *> cells;
    for (const QString &n : layout.numbers)
        cells.push_back(detail.element(n));
    const RowSource *source = a.source.get();
    // The closure holds a reference to the band and a pointer to the source, so the Analysis must
    // outlive ReportLayout::run, which it does here.
    detail.beforePrint = [source, &detail, h, d, cells] {
        const Row &row = source->row();
        const double top = row.kind == Row::Kind::Line || row.firstSection ? 0 : kSectionGap;
        h->enabled = row.kind != Row::Kind::Line;
        d->enabled = row.kind == Row::Kind::Line;
        h->text = row.text;
        d->text = row.line.description;
        // The order follows the layout's cells: Count, Deleted, New, Nett. For example, count 10,
        // deleted 2 and added 3 give a Nett of 1. The current analysis has a single cell and shows
        // only Count.
        const int values[] = {row.line.count, row.line.deleted, row.line.added, row.line.added - row.line.deleted};
        for (std::size_t i = 0; i < cells.size(); ++i) {
            cells[i]->enabled = row.kind != Row::Kind::Heading;
            cells[i]->text = QString::number(values[i]);
            cells[i]->font.bold = row.kind == Row::Kind::Total;
            cells[i]->top = top;
        }
        h->top = d->top = top;
        // A heading band is twice a line step high, 30, plus its gap of 25 unless it is the first.
        // A line band is 15 high.
        detail.height = top + (row.kind == Row::Kind::Heading ? 2 * kLineStep : kLineStep);
        return true;
    };
    return ReportLayout::run(a.report);
}

}  // namespace

LaidOutReport MembershipAnalysis::MembershipReport(const Counts &counts)
{
    Analysis a;
    a.source = std::make_unique<RowSource>(rowsOf(counts));
    a.report.source = a.source.get();
    // Slashes in the title, such as those in the short date, become hyphens at 793.
    const QString title = m_station.parameters.ClubDetails.Customer + QStringLiteral(" - Membership Analysis as at ")
                          + m_station.clock().now().toShortDate();
    FixedReport::setupFrame(a.report, QString(title).replace(u'/', u'-'), QString(), PageOrientation::Portrait,
                            m_station.clock().now());
    // Headings 300 wide, descriptions at 100, and a single Count column at 500.
    return layOut(a, {300, 100, 350, {QStringLiteral("Count")}, {500}});
}

LaidOutReport MembershipAnalysis::ChangeReport(const Counts &counts)
{
    Analysis a;
    a.source = std::make_unique<RowSource>(rowsOf(counts));
    a.report.source = a.source.get();
    const QString title = m_station.parameters.ClubDetails.Customer + QStringLiteral(" - Change in Membership from ")
                          + FieldValue::toText(m_range.ReportStartDate.days(), FieldKind::DateTime)
                          + QStringLiteral(" to ")
                          + FieldValue::toText(m_range.ReportEndDate.days(), FieldKind::DateTime);
    FixedReport::setupFrame(a.report, QString(title).replace(u'/', u'-'), QString(), PageOrientation::Portrait,
                            m_station.clock().now());
    // The column headings, on every page.
    ReportBand &header = a.report.band(BandType::ColumnHeader);
    // The header columns at 320, 400, 480 and 560 line up with the detail cells passed to layOut
    // below.
    header.height = 20;
    const QStringList titles = {QStringLiteral("Total"), QStringLiteral("Deleted"), QStringLiteral("New"),
                                QStringLiteral("Nett")};
    for (int i = 0; i < 4; ++i)
        number(header, titles[i] + QStringLiteral("Heading"), 320 + 80 * i, true).text = titles[i];
    return layOut(a,
                  {260,
                   10,
                   300,
                   {QStringLiteral("Count"), QStringLiteral("Deleted"), QStringLiteral("New"), QStringLiteral("Nett")},
                   {320, 400, 480, 560}});
}

void MembershipAnalysis::Analysis1Click()
{
    const Counts counts = countMembers();
    m_views.preview(MembershipReport(counts));
    if (m_hooks.busy)
        m_hooks.busy->close();
}

void MembershipAnalysis::AnalysisoverPeriodReport1Click()
{
    // If the date range dialog is not confirmed, nothing is counted and no report is shown.
    if (!GetReportDateRange(m_views, m_range, m_station.clock()))
        return;
    const Counts counts = countChange();
    m_views.preview(ChangeReport(counts));
    if (m_hooks.busy)
        m_hooks.busy->close();
}
