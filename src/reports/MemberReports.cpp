/*
 * Builds the member reports: contact, address, PIN and light-balance listings, deleted, new and
 * active members of a date range, card and envelope labels, the category fee sheet, and the update
 * of the card-label flags. A menu handler opens a walk over the members, either through the member
 * selection's run or as a date-filtered period walk, and builds a Report over it. The report's
 * band handlers drop members outside a worker copy of the selection. run lays the report out on a
 * report job, and show previews it and then discards it. State shared between calls lives in
 * m_selection's flags, m_criteriaOk and ReportTitle; the selection flags must be set before
 * forWorker copies them.
 */
#include "reports/MemberReports.h"

#include "courts/SessionCharging.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/DisplayFormat.h"
#include "database/Levies.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/WriteTransaction.h"
#include "platform/Dialogs.h"
#include "platform/ProgressDisplay.h"
#include "platform/RoundDecimal.h"
#include "reports/FixedReport.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "reports/ReportCursor.h"
#include "reports/ReportJob.h"
#include "station/LevelVisibility.h"

#include <QScopeGuard>
#include <QSqlQuery>

#include <algorithm>

// Shown instead of a preview when the card-label report lays out no member row at all, so the
// operator is not asked about labels that never printed.
const QString MemberReports::kNoCardLabelsDue =
    QStringLiteral("No member is due a membership card label - there are no labels to print.");

namespace {

// Short aliases for column alignment, used in the column tables below.
constexpr auto L = TextAlign::Left;
constexpr auto R = TextAlign::Right;
// Format strings handed to DisplayFormat: whole numbers, money with two decimals, and the date
// format of every date column and label.
const QString kNumber = QStringLiteral("0");
const QString kMoney = QStringLiteral("0.00");
const QString kDate = QStringLiteral("ddddd");

// The walk stands at its start member already (the selection run placed it): the report goes on
// from there rather than from the first row.
class PlacedWalk final : public DatasetReportSource {
public:
    using DatasetReportSource::DatasetReportSource;
    // Left empty on purpose: the layout would otherwise rewind the walk to its first row and
    // ignore the start member.
    void first() override {}
};

// Whether a report printed a row of members (a detail band).
bool printsAMember(const LaidOutReport &report)
{
    // The cancelled or empty case has no detail band, so a selection that matches nobody returns
    // false.
    for (const PrintedBand &band : report.bands)
        if (band.type == BandType::Detail)
            return true;
    return false;
}

// Field readers that tolerate a missing field: an empty string, 0, or for dates an empty string
// also when the value is null.
QString text(const Dataset &ds, const QString &field)
{
    const Field *f = ds.findField(field);
    return f ? f->asString() : QString();
}

double number(const Dataset &ds, const QString &field)
{
    const Field *f = ds.findField(field);
    return f ? f->asDouble() : 0;
}

QString dateText(const Dataset &ds, const QString &field)
{
    const Field *f = ds.findField(field);
    if (!f || f->isNull())
        return {};
    // The date field holds a day number as a double, formatted with kDate.
    return DisplayFormat::formatDateTime(f->asDouble(), kDate);
}

// The label layout of table Setup: labels across the page, margins and the space between the
// columns in millimetres, and the height of one label (millimetres; 0: as high as its lines).
struct LabelLayout {
    // The defaults are what a Setup table without rows gives: one column, 10 mm top and left
    // margins, no column space, and lines-driven label height.
    int columns = 1;
    double marginTop = 10, marginLeft = 10, columnSpace = 0, labelHeight = 0;
};

// Reads only the first row of Setup and clamps each value: a Columns of 0 or below becomes 1, and
// negative margins, spaces or heights become 0.
LabelLayout labelLayout(SData &data)
{
    LabelLayout layout;
    std::unique_ptr<Dataset> setup = OwnReportCursor(data, QStringLiteral("Setup"));
    setup->open();
    if (setup->eof())
        return layout;
    // Columns is truncated to an int before the clamp, so 2.7 gives 2 columns.
    layout.columns = std::max(1, int(number(*setup, QStringLiteral("Columns"))));
    layout.marginTop = std::max(0.0, number(*setup, Fld::Margin_Top));
    layout.marginLeft = std::max(0.0, number(*setup, Fld::Margin_Left));
    layout.columnSpace = std::max(0.0, number(*setup, Fld::Column_Space));
    layout.labelHeight = std::max(0.0, number(*setup, Fld::Label_Height));
    return layout;
}

// A label report: A4 portrait, the page laid out from Setup, no title and no page footer; each
// label is `lines` text elements one under the other (named Line1, Line2, ...).
std::vector<ReportElement *> setupLabels(Report &report, const QString &title, const LabelLayout &layout, int lines)
{
    report.title = title;
    report.page.orientation = PageOrientation::Portrait;
    report.page.columns = layout.columns;
    report.page.columnSpace = layout.columnSpace;
    report.page.marginTop = layout.marginTop;
    report.page.marginLeft = layout.marginLeft;
    // The right margin mirrors the left one, so the columns sit centred on the page.
    report.page.marginRight = layout.marginLeft;
    report.page.marginBottom = 0;
    // With printIfEmpty off, a selection with no member lays out no detail band; printsAMember
    // relies on that.
    report.printIfEmpty = false;
    ReportBand &detail = report.band(BandType::Detail);
    // One column's width is the content width minus the gaps between the columns, shared out.
    // Example: 3 columns and a 5 mm space give (content width − 2 × mmToUnits(5)) / 3.
    const double width =
        (report.page.contentRect().width() - (layout.columns - 1) * ReportPage::mmToUnits(layout.columnSpace))
        / layout.columns;
    ReportFont font;
    font.pointSize = 9;
    const double lineHeight = ReportLayout::lineHeight(font);
    // A fixed label height from Setup wins; otherwise the label is just tall enough for its lines,
    // for example 4 lines × the 9-point line height for a card label.
    detail.height = layout.labelHeight > 0 ? ReportPage::mmToUnits(layout.labelHeight) : lines * lineHeight;
    std::vector<ReportElement *> out;
    for (int i = 0; i < lines; ++i) {
        // Each line is inset by 4 units on the left and right (width − 8) and stacked one line
        // height below the previous, starting 4 units from the top.
        ReportElement &e = detail.addLabel(QStringLiteral("Line%1").arg(i + 1), {}, 4, 4 + i * lineHeight, width - 8);
        e.font = font;
    }
    // Returns a pointer to each detail element, in the order Line1, Line2, …; callers index them
    // by line and fill their text per member.
    for (ReportElement &e : detail.elements)
        out.push_back(&e);
    return out;
}

// Slashes in a short date become dashes, so "d/m/y" in a title turns into "d-m-y".
QString slashesToDashes(QString text)
{
    return text.replace(u'/', u'-');
}

}  // namespace

// Holds references only: the station, selection, date range and views must outlive this object.
MemberReports::MemberReports(Station &station, MemberSelection &selection, ReportDateRange &range, ReportViews &views)
    : m_station(station), m_selection(selection), m_range(range), m_views(views)
{
}

bool MemberReports::pinCodesAllowed() const
{
    // PIN codes are shown only when the level visibility rules allow it for the signed-in user's
    // level.
    return LevelVisibility::PinVisible(m_station.CurrentUser.Level);
}

// A cancelled layout is not previewed, but it is still handed to ReportJob::Discard, so every
// laid-out report is released through the job.
void MemberReports::show(LaidOutReport report)
{
    if (!report.cancelled)
        m_views.preview(report);
    ReportJob::Discard(std::move(report));
}

LaidOutReport MemberReports::run(Report &report, Dataset &rows)
{
    // Laid out on a report job's worker, which reads the rows through its own connection; the
    // band handlers read only the report, the rows and the worker's copy of the member selection
    // (MemberSelection::forWorker).
    return ReportJob::LayOutOver(m_station.data(), m_hooks.progress, report, rows);
}

// Prefixes the club's name. ReportTitle, set by the period reports, replaces the fallback.
// Example: an empty ReportTitle and fallback "Member Addresses" give "<club> - Member Addresses".
QString MemberReports::titleOr(const QString &fallback) const
{
    return m_station.parameters.ClubDetails.Customer + QStringLiteral(" - ")
           + (ReportTitle.isEmpty() ? fallback : slashesToDashes(ReportTitle));
}

bool MemberReports::selectionRun(const std::function<void(Dataset &walk)> &report)
{
    // The criteria dialog's answer is kept in m_criteriaOk, because PrintAddressLabels(true) later
    // reads it instead of asking again. An unwired dialog counts as accepted.
    const auto criteria = [this] {
        m_criteriaOk = m_hooks.criteriaDialog.wired() ? m_hooks.criteriaDialog() : true;
        return m_criteriaOk;
    };
    // The selection run calls the criteria first, then the report with the placed walk, and locks
    // and unlocks the user interface through the hook.
    return m_selection.SelectionRun(criteria, report, [this](bool lock) { m_hooks.lockUserInterface(lock); });
}

void MemberReports::MemberReportsClick(int tag)
{
    // The PIN listing is refused before any selection run starts, so no dialog appears for a user
    // without the right level.
    if (tag == PinNumbers && !pinCodesAllowed())
        return;
    // Card labels have their own flow with follow-up questions, so they leave here before the
    // shared selection run.
    if (tag == CardLabels) {
        MemberCardLabels();
        return;
    }
    // Any other tag is ignored without opening a walk.
    if (tag != ContactDetails && tag != Addresses && tag != PinNumbers && tag != LightsBalances)
        return;
    selectionRun([this, tag](Dataset &walk) {
        switch (tag) {
        case ContactDetails:
            show(MemberShipReport(walk, 0));
            break;
        case Addresses:
            show(MemberAddressReport(walk));
            break;
        case PinNumbers:
            show(MemberPINReport(walk));
            break;
        case LightsBalances:
            show(MemberLightsBalanceReport(walk));
            break;
        default:
            break;
        }
    });
}

// --- the listings ---

namespace {

// One listing over a placed walk: the frame, the columns, each row printed when it belongs to
// the selection (the worker's copy).
struct Listing {
    // The report points into source, so a Listing must live until run returns.
    Report report;
    std::unique_ptr<PlacedWalk> source;
    // The worker copy of the selection, shared with the detail band's handler so it stays alive
    // while the worker lays out.
    std::shared_ptr<MemberSelection> selection;
};

void setupListing(Listing &l, Dataset &walk, const MemberSelection &selection, const QString &title,
                  PageOrientation orientation, DateTime now, const std::vector<ReportColumn> &columns)
{
    // The walk stays owned by the caller and is captured by reference in the handler below, so it
    // must outlive the run.
    l.source = std::make_unique<PlacedWalk>(walk);
    l.report.source = l.source.get();
    l.selection = selection.forWorker();
    FixedReport::setupFrame(l.report, title, selection.MemberProfile, orientation, now);
    FixedReport::addColumns(l.report, columns);
    // Returning false skips the row: only members the selection accepts are printed. Some listings
    // replace this handler with one that also counts or sums.
    l.report.band(BandType::Detail).beforePrint = [selection = l.selection, &walk] {
        return selection->MemberValid(walk);
    };
}

}  // namespace

// With mode 1 (the active-members period report), the fax column is replaced by the acceptance
// date, shown as Activity; any other mode shows the fax number.
LaidOutReport MemberReports::MemberShipReport(Dataset &walk, int mode)
{
    Listing l;
    setupListing(l, walk, m_selection, titleOr(QStringLiteral("Membership Details")), PageOrientation::Landscape,
                 m_station.clock().now(),
                 {{QStringLiteral("Surname"), QStringLiteral("Surname"), 110},
                  {QStringLiteral("First"), QStringLiteral("First"), 90},
                  {Fld::Mem_No, QStringLiteral("Mem_No"), 48, R, kNumber},
                  {QStringLiteral("Type"), QStringLiteral("Type"), 30},
                  {QStringLiteral("Sex"), QStringLiteral("Sex"), 26},
                  {Fld::Tel_Home, QStringLiteral("Home"), 90},
                  {Fld::Tel_Work, QStringLiteral("Work"), 90},
                  {Fld::CellPhone, QStringLiteral("Cell"), 90},
                  mode == 1 ? ReportColumn(Fld::AcceptDate, QStringLiteral("Activity"), 90, L, kDate)
                            : ReportColumn(Fld::Facsimile, QStringLiteral("Fax"), 90),
                  {Fld::E_Mail_Adr, QStringLiteral("EMail"), 230, L, {}, {}, true}});
    // Other fields are referenced by their schema names, while the plain ones are referenced by
    // literal names.
    return run(l.report, walk);
}

LaidOutReport MemberReports::MemberAddressReport(Dataset &walk)
{
    Listing l;
    setupListing(l, walk, m_selection, titleOr(QStringLiteral("Member Addresses")), PageOrientation::Landscape,
                 m_station.clock().now(),
                 {{QStringLiteral("SURNAME"), QStringLiteral("SURNAME"), 110},
                  {QStringLiteral("FIRST"), QStringLiteral("FIRST"), 90},
                  {QStringLiteral("MEM_NO"), QStringLiteral("MEM_NO"), 56, R, kNumber},
                  {QStringLiteral("TYPE"), QStringLiteral("TYPE"), 30},
                  {QStringLiteral("SEX"), QStringLiteral("SEX"), 26},
                  {Fld::Address1, QStringLiteral("Address 1"), 150, L, {}, {}, true},
                  {Fld::Address2, QStringLiteral("Address 2"), 150, L, {}, {}, true},
                  {Fld::Suburb, QStringLiteral("Suburb"), 120, L, {}, {}, true},
                  {QStringLiteral("Code"), QStringLiteral("Postal Code"), 50},
                  {Fld::POAddress, QStringLiteral("PO Address"), 180, L, {}, {}, true}});
    return run(l.report, walk);
}

LaidOutReport MemberReports::MemberPINReport(Dataset &walk)
{
    Listing l;
    setupListing(l, walk, m_selection, titleOr(QStringLiteral("Member PIN Codes")), PageOrientation::Portrait,
                 m_station.clock().now(),
                 {{QStringLiteral("SURNAME"), QStringLiteral("SURNAME"), 150},
                  {QStringLiteral("FIRST"), QStringLiteral("FIRST"), 120},
                  {QStringLiteral("MEM_NO"), QStringLiteral("MEM_NO"), 60, R, kNumber},
                  {QStringLiteral("TYPE"), QStringLiteral("TYPE"), 40},
                  {QStringLiteral("SEX"), QStringLiteral("SEX"), 30},
                  {Fld::S_Code, QStringLiteral("PIN Code"), 70, R, kNumber}});
    return run(l.report, walk);
}

LaidOutReport MemberReports::MemberLightsBalanceReport(Dataset &walk)
{
    Listing l;
    // The lights balances have their own title, whatever ReportTitle says.
    setupListing(l, walk, m_selection,
                 m_station.parameters.ClubDetails.Customer + QStringLiteral(" - Light Account Balance"),
                 PageOrientation::Portrait, m_station.clock().now(),
                 {{QStringLiteral("SURNAME"), QStringLiteral("SURNAME"), 150},
                  {QStringLiteral("FIRST"), QStringLiteral("FIRST"), 120},
                  {QStringLiteral("MEM_NO"), QStringLiteral("MEM_NO"), 60, R, kNumber},
                  {QStringLiteral("TYPE"), QStringLiteral("TYPE"), 40},
                  {QStringLiteral("SEX"), QStringLiteral("SEX"), 30},
                  {Fld::S_Credit, QStringLiteral("Light Account Balance"), 110, R, kMoney}});
    // The total of the printed rows, in whole cents.
    double total = 0;
    // Replaces the handler from setupListing: the same selection test, plus adding the printed
    // member's balance to the total.
    ReportBand &detail = l.report.band(BandType::Detail);
    detail.beforePrint = [selection = l.selection, &walk, &total] {
        if (!selection->MemberValid(walk))
            return false;
        // Each balance is rounded to two places before it is added and the sum is rounded again,
        // so small floating errors do not build up over many rows.
        total = RoundDecimal(total + RoundDecimal(number(walk, Fld::S_Credit), 2), 2);
        return true;
    };
    // Resets the total when the title prints, so a layout that runs again starts from 0 and not
    // from an earlier sum.
    l.report.band(BandType::Title).afterPrint = [&total] { total = 0; };
    ReportBand &summary = l.report.band(BandType::Summary);
    summary.lineAbove = true;
    summary.height = 18;
    // The widths of the first five columns plus their five gaps give the left edge of the balance
    // column, so the total lines up under it.
    const double right = 150 + 120 + 60 + 40 + 30 + 5 * FixedReport::kColumnGap;
    // The "Total:" label is 100 wide and ends 4 units before the value, at right − 4.
    summary.addLabel(QStringLiteral("TotalLabel"), QStringLiteral("Total:"), right - 104, 2, 100, R).font.bold = true;
    ReportElement &value = summary.addLabel(QStringLiteral("Total"), {}, right, 2, 110, R);
    value.font.bold = true;
    // The handler keeps a pointer to the element, and writes the formatted total into it just
    // before the summary prints.
    ReportElement *totalText = summary.element(QStringLiteral("Total"));
    summary.beforePrint = [totalText, &total] {
        totalText->text = DisplayFormat::formatNumber(total, kMoney);
        return true;
    };
    return run(l.report, walk);
}

// isNew picks the date column: entry date for new members, deletion date for deleted ones. A final
// column numbers the printed rows.
LaidOutReport MemberReports::DeletedNewReport(Dataset &walk, bool isNew)
{
    Listing l;
    setupListing(l, walk, m_selection, titleOr(QStringLiteral("Membership Details")), PageOrientation::Portrait,
                 m_station.clock().now(),
                 {{QStringLiteral("MEM_NO"), QStringLiteral("MEM_NO"), 60, R, kNumber},
                  {QStringLiteral("SURNAME"), QStringLiteral("SURNAME"), 150},
                  {QStringLiteral("FIRST"), QStringLiteral("FIRST"), 120},
                  {QStringLiteral("TYPE"), QStringLiteral("TYPE"), 40},
                  {QStringLiteral("SEX"), QStringLiteral("SEX"), 30},
                  isNew ? ReportColumn(QStringLiteral("ENTRYDATE"), QStringLiteral("Entry Date"), 90, L, kDate)
                        : ReportColumn(QStringLiteral("DELDATE"), QStringLiteral("Date Deleted"), 90, L, kDate),
                  {{}, QStringLiteral("No"), 40, R, {}, QStringLiteral("No")}});
    int counter = 0;
    ReportBand &detail = l.report.band(BandType::Detail);
    ReportElement *no = detail.element(QStringLiteral("No"));
    // The counter rises only for members that print, so the third printed member shows "3"
    // whatever rows were skipped before it.
    detail.beforePrint = [selection = l.selection, &walk, &counter, no] {
        if (!selection->MemberValid(walk))
            return false;
        no->text = QString::number(++counter);
        return true;
    };
    // As with the light balances, the title resets the count so each layout numbers from 1.
    l.report.band(BandType::Title).afterPrint = [&counter] { counter = 0; };
    return run(l.report, walk);
}

// --- deleted, new and active members of a period ---

std::unique_ptr<Dataset> MemberReports::periodWalk(const QString &dateField) const
{
    // Keeps whatever filter the selection's walk already has and adds the date range on top of it.
    std::unique_ptr<Dataset> walk = MemberSelection::openWalk(m_station.data());
    const FilterExpr base = walk->filtered() ? walk->filter() : FilterExpr();
    // Whole days: from the start day to the end of the end day.
    const double from = m_range.ReportStartDate.dayNumber();
    const double toExclusive = m_range.ReportEndDate.dayNumber() + 1.0;
    // The filter is changed only while the walk is closed; reopening applies it.
    walk->close();
    walk->setFilter(base && FilterExpr::ge(dateField, from) && FilterExpr::lt(dateField, toExclusive));
    walk->setFiltered(true);
    walk->open();
    return walk;
}

void MemberReports::startPeriodWalk(Dataset &walk)
{
    // A start member outside the period is no reason for a message: the report starts at the
    // period's first member.
    m_selection.EndMemberReached = false;
    // A start member of 0 means none is set. A start member that is set but falls outside the
    // filtered walk also starts at the first row.
    if (m_selection.StartMember.Mem_No == 0 || !walk.locate(Fld::Mem_No, m_selection.StartMember.Mem_No))
        walk.first();
}

void MemberReports::DeletedMembers1Click()
{
    runPeriodReport(Period::Deleted);
}

void MemberReports::NewMembers1Click()
{
    runPeriodReport(Period::New);
}

void MemberReports::ActiveMembers1Click()
{
    runPeriodReport(Period::Active);
}

void MemberReports::runPeriodReport(Period period)
{
    // A cancelled date-range dialog ends the run before any state is changed.
    if (!GetReportDateRange(m_views, m_range, m_station.clock()))
        return;
    // The deleted and active members include deleted ones. However the run ends (a read that
    // fails included), the operator's choice, the plain titles and the menus come back.
    const bool excludeDeleted = m_selection.ExcludeDeleted;
    // The guard runs on every exit, including a thrown database error, so ReportTitle, the
    // ExcludeDeleted choice and the unlocked interface come back together.
    const auto restore = qScopeGuard([this, excludeDeleted] {
        ReportTitle.clear();
        m_selection.ExcludeDeleted = excludeDeleted;
        m_hooks.lockUserInterface(false);
    });
    // Deleted and active members need deleted rows visible. New members keep the operator's
    // choice.
    if (period != Period::New)
        m_selection.ExcludeDeleted = false;
    m_hooks.lockUserInterface(true);
    // Set up before the title and walk, so the period walk opens with the selection's current
    // filter.
    m_selection.SetupSelectionForm(false);
    const QString what = period == Period::Deleted ? QStringLiteral("Deleted Members from ")
                         : period == Period::New   ? QStringLiteral("New Members from ")
                                                   : QStringLiteral("Active Members from ");
    // Read by titleOr in the listing, so it has to be set before the report is built.
    ReportTitle = slashesToDashes(what + m_range.ReportStartDate.toShortDate() + QStringLiteral(" to ")
                                  + m_range.ReportEndDate.toShortDate());
    if (period == Period::Active) {
        // The criteria of the last report apply; no dialog.
        std::unique_ptr<Dataset> walk = periodWalk(Fld::AcceptDate);
        startPeriodWalk(*walk);
        show(MemberShipReport(*walk, 1));
    } else {
        DeleteNewReport(period == Period::New);
    }
}

// A declined criteria dialog ends the report. m_criteriaOk is left false, which a later
// address-label run would also see.
void MemberReports::DeleteNewReport(bool isNew)
{
    m_criteriaOk = m_hooks.criteriaDialog.wired() ? m_hooks.criteriaDialog() : true;
    if (!m_criteriaOk)
        return;
    // New members are filtered by entry date, deleted ones by deletion date.
    std::unique_ptr<Dataset> walk = periodWalk(isNew ? Fld::EntryDate : Fld::DelDate);
    startPeriodWalk(*walk);
    show(DeletedNewReport(*walk, isNew));
}

// --- labels ---

LaidOutReport MemberReports::CardLabelsReport(Dataset &walk)
{
    Report report;
    // Both the report and the source are local, and run returns only when the layout is done, so
    // pointing at them is enough.
    PlacedWalk source(walk);
    report.source = &source;
    report.printTime = m_station.clock().now();
    const std::vector<ReportElement *> lines =
        setupLabels(report, QStringLiteral("Membership Card Labels"), labelLayout(m_station.data()), 4);
    // Computed once, because every card carries the same end-of-year date.
    const QString validUntil = QStringLiteral("Valid until ") + m_station.parameters.EndOfYearDate.toShortDate();
    report.band(BandType::Detail).beforePrint = [selection = m_selection.forWorker(), &walk, lines, validUntil] {
        if (!selection->MemberValid(walk))
            return false;
        const QString type = text(walk, QStringLiteral("Type")).trimmed();
        lines[0]->text = text(walk, QStringLiteral("First")).trimmed() + QStringLiteral("  ")
                         + text(walk, QStringLiteral("Surname")).trimmed();
        lines[1]->text = QStringLiteral("Mem No: ") + DisplayFormat::formatNumber(number(walk, Fld::Mem_No), kNumber)
                         + type + QStringLiteral("  Birthdate: ") + dateText(walk, Fld::BirthDate);
        QString category;
        for (const TMemberType &t : selection->MemberTypes)
            if (t.TypeCode == type) {
                category = t.Description;
                break;
            }
        lines[2]->text = category;
        lines[3]->text = validUntil;
        return true;
    };
    return run(report, walk);
}

LaidOutReport MemberReports::AddressLabelsReport(Dataset &walk)
{
    Report report;
    PlacedWalk source(walk);
    report.source = &source;
    report.printTime = m_station.clock().now();
    const std::vector<ReportElement *> lines =
        setupLabels(report, QStringLiteral("Envelope Labels"), labelLayout(m_station.data()), 5);
    report.band(BandType::Detail).beforePrint = [selection = m_selection.forWorker(), &walk, lines] {
        if (!selection->MemberValid(walk))
            return false;
        // A mail name, when present, replaces the first name on the envelope.
        QString name = text(walk, Fld::MailName).trimmed();
        if (name.isEmpty())
            name = text(walk, QStringLiteral("First")).trimmed();
        lines[0]->text = name + QStringLiteral("  ") + text(walk, QStringLiteral("Surname")).trimmed();
        lines[1]->text = text(walk, Fld::ADDRESS1);
        lines[2]->text = text(walk, Fld::ADDRESS2);
        lines[3]->text = text(walk, QStringLiteral("SUBURB"));
        lines[4]->text = text(walk, QStringLiteral("CODE"));
        return true;
    };
    return run(report, walk);
}

void MemberReports::MemberCardLabels()
{
    selectionRun([this](Dataset &walk) {
        // Set before CardLabelsReport, which takes the worker copy of the selection, so the copy
        // carries this flag.
        m_selection.SelectLabelsPending = true;
        LaidOutReport labels = CardLabelsReport(walk);
        // A cancelled layout means nothing was shown, so none of the follow-up questions are
        // asked.
        if (labels.cancelled)
            return;  // nothing printed: nothing to ask
        if (!printsAMember(labels)) {
            m_station.dialogs().information(kNoCardLabelsDue);
            return;
        }
        // The report is moved into show; labels must not be used after this line.
        show(std::move(labels));
        Dialogs &dialogs = m_station.dialogs();
        if (!dialogs.confirm(QStringLiteral("Did the labels for the membership cards print correctly?")))
            return;
        // Address labels run inside the same selection run, reusing its criteria and its lock
        // (afterCardLabels is true).
        if (dialogs.confirm(QStringLiteral("Do you want to print address labels for these members?")))
            PrintAddressLabels(true);
        // Asked last, so the flags change only after both kinds of labels have had their chance to
        // print.
        if (dialogs.confirm(QStringLiteral(
                "Do you want to update the label flag so that these membership card labels are not printed again?")))
            UpdateLabelBit();
    });
}

// afterCardLabels is true only when called from the card-label flow, which already holds the
// selection run's lock and criteria answer.
void MemberReports::PrintAddressLabels(bool afterCardLabels)
{
    // After the card labels the selection run holds the lock already; otherwise the menus come
    // back however the run ends.
    const bool lock = !afterCardLabels;
    const auto unlock = qScopeGuard([this, lock] {
        if (lock)
            m_hooks.lockUserInterface(false);
    });
    if (lock)
        m_hooks.lockUserInterface(true);
    // A standalone run asks the criteria dialog itself and whether to limit the labels to members
    // who want a hard copy.
    if (!afterCardLabels) {
        m_criteriaOk = m_hooks.criteriaDialog.wired() ? m_hooks.criteriaDialog() : true;
        m_selection.SelectHardCopyOnly = false;
        if (m_station.dialogs().confirm(QStringLiteral(
                "Do you wish to ONLY print labels for those members who require a hardcopy? If not, labels will be "
                "printed for ALL the selected members regardless of the Hardcopy Info settings. ")))
            m_selection.SelectHardCopyOnly = true;
    }
    // Cleared on a standalone run, so a pending-labels flag from an earlier card run does not
    // narrow the envelope labels.
    m_selection.SelectLabelsPending = afterCardLabels;
    // After card labels this is the answer given inside the selection run.
    if (m_criteriaOk) {
        // A walk of its own, from the start member again.
        std::unique_ptr<Dataset> walk = MemberSelection::openWalk(m_station.data());
        // Placed at the start member, which PlacedWalk then keeps as the first row.
        m_selection.GetStartMember(*walk);
        show(AddressLabelsReport(*walk));
    }
}

// Returns how many members had their label flag changed from 1 to 2 and their label date set to
// today; returns 0 when none qualify or the write fails.
int MemberReports::UpdateLabelBit()
{
    ProgressDisplay *busy = m_hooks.busy;
    std::unique_ptr<Dataset> walk = MemberSelection::openWalk(m_station.data());
    // The same members as the card labels: from the start member, the selection with its flags.
    m_selection.GetStartMember(*walk);
    // The walk reads on a report job's worker.
    std::vector<qint64> ids;
    const std::shared_ptr<MemberSelection> selection = m_selection.forWorker();
    ReportJob job(m_station.data(), busy);
    // The walk is lent to the worker for the pass. Only ids are collected there; the database is
    // written afterwards on this thread.
    job.run({}, [&](ReportJob::Worker &worker) {
        ReportJob::Borrowed borrowed(worker, *walk);
        ProgressDisplay &progress = worker.progress();
        progress.open({}, QStringLiteral("Busy updating label flags and dates ....."), walk->recordCount());
        // done counts from 1, so the progress bar reaches recordCount after the last row.
        for (int done = 1; !walk->eof(); walk->next(), ++done) {
            const bool valid = selection->MemberValid(*walk);
            progress.setPosition(done);
            // Deleted members, members outside the selection, and members whose flag is not 1 are
            // left alone.
            if (DeletedMember(*walk) || !valid || int(number(*walk, Fld::Labelbit)) != 1)
                continue;
            ids.push_back(qint64(number(*walk, QStringLiteral("Id"))));
        }
    });
    // The walk is released before the write transaction opens.
    walk.reset();
    if (ids.empty())
        return 0;
    // Every flag in one write, a few hundred members a statement.
    constexpr std::size_t kMembersPerStatement = 400;
    int marked = 0;
    try {
        const QSqlDatabase db = m_station.data().ADOConnection();
        WriteTransaction write(db);
        QSqlQuery q(db);
        const double today = m_station.clock().now().date().days();
        // The ids are split into statements of at most 400. For example, 950 ids give statements
        // of 400, 400 and 150 ids.
        for (std::size_t from = 0; from < ids.size(); from += kMembersPerStatement) {
            const std::size_t to = std::min(ids.size(), from + kMembersPerStatement);
            // The date comes first, then the ids, matching the order of the ? placeholders in the
            // statement.
            QVariantList values{today};
            for (std::size_t i = from; i < to; ++i)
                values << ids[i];
            // The statement tests Labelbit = 1 again, so a row changed since the walk was read is
            // not marked twice.
            WriteTransaction::exec(q,
                                   QStringLiteral("UPDATE \"CLUBLIST\" SET \"Labelbit\" = 2, \"LabelDate\" = ? "
                                                  "WHERE \"Labelbit\" = 1 AND \"Id\" IN (")
                                       + QStringList(qsizetype(to - from), QStringLiteral("?")).join(u',') + u')',
                                   values);
            // numRowsAffected can be −1 when the driver cannot tell; that case is counted as 0.
            marked += std::max(0, q.numRowsAffected());
        }
        q.finish();
        // All statements commit together; a DatabaseError on any of them is caught below before
        // the commit is reached.
        write.commit();
    } catch (const DatabaseError &error) {
        m_station.dialogs().error(QStringLiteral("The label flags could not be updated: ") + error.message());
        return 0;
    }
    if (marked > 0) {
        // Only a real change stamps the member list as modified and refreshes the open table.
        m_hooks.SetModifiedDate(SessionCharging::kClublistStampId);
        Dataset &reg = m_station.data().ClublistTable();
        // Refreshed only while the table is browsing, so a record being edited is not disturbed.
        if (reg.isActive() && reg.state() == Dataset::State::Browse)
            reg.refreshTable();
    }
    if (busy)
        busy->close();
    return marked;
}

// --- categories and fees ---

LaidOutReport MemberReports::CategoriesReport()
{
    // Reads every category row; no member selection applies here.
    std::unique_ptr<Dataset> categories = OwnReportCursor(m_station.data(), QStringLiteral("Categories"));
    categories->open();
    categories->first();
    DatasetReportSource source(*categories);
    Report report;
    report.source = &source;
    FixedReport::setupFrame(report,
                            m_station.parameters.ClubDetails.Customer
                                + QStringLiteral(" - Membership Categories and Fees"),
                            QString(), PageOrientation::Landscape, m_station.clock().now());

    // Two lines a category: the fees, limits and flags; under them the access and bookings.
    std::vector<ReportColumn> cols = {{QStringLiteral("TYPECODE"), {}, 24},
                                      {QStringLiteral("SEXCODE"), {}, 20},
                                      {QStringLiteral("CODEDESC"), QStringLiteral("Code M/F Description"), 120}};
    // One money column per levy, headed by the levy's description, or "Levy n" when that
    // description is blank.
    for (int i = 1; i <= kLevies; ++i) {
        QString name = m_station.parameters.MiscDesc[i].trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Levy %1").arg(i);
        cols.push_back({QStringLiteral("GENLEVY%1").arg(i), name, 62, R, kMoney});
    }
    cols.push_back({QStringLiteral("Discount"), QStringLiteral("% Discount"), 50, R, kMoney});
    cols.push_back({Fld::Max_Subs, QStringLiteral("Subs Limit"), 50, R, kMoney});
    cols.push_back({Fld::Min_Credit, QStringLiteral("Lights Limit"), 50, R, kMoney});
    cols.push_back({Fld::War_Credit, QStringLiteral("Lights Warn"), 50, R, kMoney});
    const QStringList flagNames = {Fld::BlockBook, Fld::AutoLights, Fld::Rep_Inc, Fld::Lab_Inc};
    const QStringList flagTitles = {QStringLiteral("Block Booking?"), QStringLiteral("Auto Lights?"),
                                    QStringLiteral("Include Reports?"), QStringLiteral("Include Labels?")};
    // The flag columns have no data field. Their element names are the flag fields, which the
    // detail handler uses to print Yes or No.
    for (int i = 0; i < 4; ++i)
        cols.push_back({{}, flagTitles[i], 50, TextAlign::Centre, {}, flagNames[i]});
    // lefts gives each column's left edge; lefts[2] is where the description starts, and the
    // second line starts there too.
    const std::vector<double> lefts = FixedReport::addColumns(report, cols);
    ReportBand &header = report.band(BandType::ColumnHeader);
    ReportBand &detail = report.band(BandType::Detail);
    // The heading over the code, gender and description spans the three.
    header.elements[0].enabled = header.elements[1].enabled = false;
    header.elements[2].left = 0;
    header.elements[2].width = lefts[2] + 120;
    for (ReportElement &e : header.elements)
        e.font.pointSize = 7;

    // The second line: groups of narrow columns under a group title.
    constexpr double kSecondHeading = 30, kSecondLine = 14;
    double x = lefts[2];
    // Adds a centred group title over count narrow headings, plus one detail element per heading
    // on the second line. The group title's width covers all the columns and the gaps between
    // them: 7 columns of 22 give 7 × 22 + 6 gaps.
    const auto addGroup = [&](const QString &title, const QString &field, int count, double width, bool flags,
                              const QStringList &headings = {}) {
        ReportElement &t = header.addLabel(field + QStringLiteral("Group"), title, x, kSecondHeading,
                                           count * (width + FixedReport::kColumnGap) - FixedReport::kColumnGap,
                                           TextAlign::Centre);
        t.font.bold = true;
        t.font.pointSize = 7;
        for (int i = 1; i <= count; ++i) {
            const QString name = field + QString::number(i);
            ReportElement &h = header.addLabel(name + QStringLiteral("Heading"),
                                               headings.isEmpty() ? QString::number(i) : headings.at(i - 1), x,
                                               kSecondHeading + 12, width, TextAlign::Centre);
            h.font.bold = true;
            h.font.pointSize = 7;
            // Flag groups become labels, so they print Yes or No; the others print the field's
            // value.
            ReportElement &v = flags ? detail.addLabel(name, {}, x, kSecondLine, width, TextAlign::Centre)
                                     : detail.addField(name, x, kSecondLine, width, TextAlign::Centre);
            v.name = name;
            x += width + FixedReport::kColumnGap;
        }
        // An extra 12 units separates this group from the next.
        x += 12;
    };
    addGroup(QStringLiteral("Access to Period"), QStringLiteral("Access_"), kTariffPeriods, 20, true);
    addGroup(QStringLiteral("Bookings per Day"), QStringLiteral("Book_"), kTariffPeriods, 16, false);
    addGroup(QStringLiteral("Bookings per Week"), QStringLiteral("Week_"), kTariffPeriods, 16, false);
    ReportElement &court = header.addLabel(QStringLiteral("Crt_AccessHeading"), QStringLiteral("Court Access"), x,
                                           kSecondHeading + 12, 70);
    court.font.bold = true;
    court.font.pointSize = 7;
    detail.addField(Fld::Crt_Access, x, kSecondLine, 70);
    // Advances past the court column plus the same 12-unit group space.
    x += 70 + 12 + FixedReport::kColumnGap;
    addGroup(QStringLiteral("Days of Booking Available"), QStringLiteral("DaysBook"), 7, 22, false,
             {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
              QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")});
    // Tall enough for both lines, since the second line sits at 14.
    detail.height = 30;

    // The flags print as Yes or No.
    std::vector<std::pair<ReportElement *, QString>> flags;
    // Every label in the detail band is treated as a flag. That covers both the four flag columns
    // and the Access_ group, because each label's name is its field name.
    for (ReportElement &e : detail.elements)
        if (e.kind == ElementKind::Label)
            flags.emplace_back(&e, e.name);
    Dataset &ds = *categories;
    detail.beforePrint = [&ds, flags] {
        for (const auto &[element, field] : flags) {
            const Field *f = ds.findField(field);
            // A missing field prints "No", the same as a false flag.
            element->text = f && f->asBool() ? QStringLiteral("Yes") : QStringLiteral("No");
        }
        return true;
    };
    LaidOutReport out = run(report, *categories);
    // The categories cursor is closed only after the layout is complete, because the report reads
    // it throughout.
    categories->close();
    return out;
}

void MemberReports::MembershipStructure1Click()
{
    // Runs directly, with no criteria dialog and no selection run, since the report covers every
    // category.
    show(CategoriesReport());
}
