/*
 * Lays out and previews the period reports: the rows of one ledger or log table whose Date falls
 * in the chosen range. A menu click checks the Tag, asks for the range and locks the interface,
 * then calls showReport. showReport, like layout, first reads everything the report needs from the
 * station through inputs() on the calling thread. A ReportJob then runs the static LayOut on its
 * worker. LayOut opens a cursor of its own for the kind's table, filters it to the range, builds
 * the kind's columns and attaches handlers that skip rows outside the range and keep row counters
 * and totals in a local Run. It lays the report out and closes the cursor.
 */
#include "reports/PeriodReports.h"

#include "database/SchemaNames.h"
#include "reports/ReportCursor.h"

#include "courts/BitHelpers.h"
#include "database/Dataset.h"
#include "database/DisplayFormat.h"
#include "database/FieldValue.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "platform/RoundDecimal.h"
#include "reports/FixedReport.h"
#include "reports/MemberSelection.h"
#include "reports/ReportJob.h"

#include <QScopeGuard>
#include <array>
#include <memory>

namespace {

// Short names for the column alignments and the display formats (money, whole numbers, date and
// time) used in the column lists below.
constexpr auto R = TextAlign::Right;
constexpr auto L = TextAlign::Left;
const QString kMoney = QStringLiteral("0.00");
const QString kNumber = QStringLiteral("0");
const QString kDateTime = QStringLiteral("c");

// Headings of the seven amount columns of the lights account, indexed by the column number that
// lightsColumn returns.
const std::array<QString, 7> kLightsTitles = {QStringLiteral("Lights Payment"), QStringLiteral("Reverse"),
                                              QStringLiteral("Lights Fees"),    QStringLiteral("Local Booking"),
                                              QStringLiteral("I-Net Booking"),  QStringLiteral("I-Net Payment"),
                                              QStringLiteral("Other")};
// Shorter headings printed above the lights account's totals in the summary band, in the same
// column order as kLightsTitles.
const std::array<QString, 7> kLightsTotalTitles = {QStringLiteral("Credit"), QStringLiteral("Reverse"),
                                                   QStringLiteral("Debit"),  QStringLiteral("Book"),
                                                   QStringLiteral("IBook"),  QStringLiteral("ICredit"),
                                                   QStringLiteral("Other")};

// One report run: the report, its own cursor over the table and the counters of its handlers.
struct Run {
    // The report's source pointer is set to `source` below, so the report reads rows through this
    // run's own cursor.
    Report report;
    std::unique_ptr<Dataset> cursor;
    // Declared after `cursor`, so it is destroyed before the cursor that it was built on.
    std::unique_ptr<DatasetReportSource> source;
    // Running row number for the "Ord" column; it advances only for rows that are printed.
    int counter = 0;
    // Per-column sums: all seven are used by the lights account, and slots 0 (minutes) and 1
    // (charge) by court usage.
    std::array<double, 7> totals{};
};

// Reads a numeric field of the current row; a field the table does not have reads as 0.
double fieldNumber(const Dataset &ds, const QString &name)
{
    const Field *f = ds.findField(name);
    return f ? f->asDouble() : 0;
}

}  // namespace

PeriodReports::PeriodReports(Station &station, MemberSelection &selection, ReportDateRange &range, ReportViews &views)
    : m_station(station), m_selection(selection), m_range(range), m_views(views)
{
}

// On cancel the range is set to the cancelled range at the clock's current time, and callers stop
// when this returns false.
bool GetReportDateRange(ReportViews &views, ReportDateRange &range, const Clock &clock)
{
    DateTime start, end;
    if (views.askDateRange(&start, &end)) {
        range.setConfirmed(start, end);
        return true;
    }
    range.setCancelled(clock.now());
    return false;
}

bool PeriodReports::GetDateRange()
{
    return GetReportDateRange(m_views, m_range, m_station.clock());
}

// Only Tags 0 to 5 (up to Internet) are accepted, so CourtBookings is reachable only through
// showReport or layout directly.
void PeriodReports::TransactionsReportsClick(int tag)
{
    if (tag < 0 || tag > int(Kind::Internet))
        return;
    if (!GetDateRange())
        return;
    m_hooks.lockUserInterface(true);
    // The guard unlocks the interface on every way out of this method, including an exception from
    // showReport.
    const auto unlock = qScopeGuard([this] { m_hooks.lockUserInterface(false); });
    m_selection.MemberProfile = m_range.periodText();
    showReport(Kind(tag));
}

void PeriodReports::showReport(Kind kind, std::optional<double> member)
{
    // Checked before any inputs are read, so with the internet log inactive no job is started and
    // only the message is shown.
    if (kind == Kind::Internet && !m_station.data().InternetLogTable().isActive()) {
        m_station.dialogs().information(QStringLiteral("Internet features are not enabled!"));
        return;
    }
    const PeriodReportInputs in = inputs(kind, member);
    ReportJob job(m_station.data(), m_hooks.progress);
    LaidOutReport report;
    // The layout lambda runs on the job's worker and fills `report`; the preview lambda shows it.
    // The final flag says whether the preview may open while pages are still arriving.
    job.layOutAndShow(
        in.club + ReportTitleOf(kind), report,
        [&in, &report](ReportJob::Worker &worker) { LayOut(in, worker, report); },
        [this, &report] { m_views.preview(report); }, m_views.previewsWhileLaidOut());
    ReportJob::Discard(std::move(report));
}

// Filtering is switched off first, so the old filter is never active together with the new
// expression. Passing `on` = false leaves the cursor unfiltered with an empty filter.
void PeriodReports::SetDateFilter(Dataset &cursor, const ReportDateRange &range, bool on, std::optional<double> member)
{
    cursor.setFiltered(false);
    if (!on) {
        cursor.setFilter(FilterExpr());
        return;
    }
    // The period is half-open: a row counts when lower <= Date and Date < upperExclusive, so a row
    // stamped exactly at upperExclusive is left out.
    FilterExpr filter = FilterExpr::ge(QStringLiteral("Date"), range.lower())
                        && FilterExpr::lt(QStringLiteral("Date"), range.upperExclusive());
    // Adds a Mem_No equality to the date test when a member is given; the caller passes nullopt
    // for kinds whose spec is not byMember.
    if (member)
        filter = filter && FilterExpr::eq(Fld::Mem_No, *member);
    cursor.setFilter(filter);
    cursor.setFiltered(true);
}

// Maps a pay type to a lights column by fixed sets. For example, type 7 gives 0, type 25 gives 1
// (range 21 to 33), type 12 gives 4, and any unlisted type such as 4 or 8 gives 6 ("Other").
int PeriodReports::lightsColumn(int payType)
{
    if (payType == 5 || payType == 7)
        return 0;
    if (payType >= 21 && payType <= 33)
        return 1;
    if (payType == 1 || payType == 2 || payType == 3 || payType == 6)
        return 2;
    if (payType == 9 || payType == 10)
        return 3;
    if (payType == 11 || payType == 12)
        return 4;
    if (payType == 13)
        return 5;
    return 6;
}

// Same inputs as showReport, but the laid-out report is returned to the caller without any
// preview.
LaidOutReport PeriodReports::layout(Kind kind, std::optional<double> member)
{
    const PeriodReportInputs in = inputs(kind, member);
    ReportJob job(m_station.data(), m_hooks.progress);
    return job.layout<LaidOutReport>(in.club + ReportTitleOf(kind),
                                     [&in](ReportJob::Worker &worker) { return LayOut(in, worker); });
}

// The range is copied into the inputs, so changing m_range after this call does not affect a
// layout already running.
PeriodReportInputs PeriodReports::inputs(Kind kind, std::optional<double> member)
{
    // What the report takes from the station, read here: the worker reads only its own cursor.
    PeriodReportInputs in;
    in.kind = kind;
    in.member = member;
    in.club = m_station.parameters.ClubDetails.Customer;
    in.now = m_station.clock().now();
    in.range = m_range;
    in.courts = m_station.parameters.NoOfCourts;
    in.periods = m_station.periods;
    // Side effect on the shared selection: every report run clears its EndMemberReached flag.
    m_selection.EndMemberReached = false;
    return in;
}

QString PeriodReports::ReportTitleOf(Kind kind)
{
    return PeriodReportSpec::of(kind).title;
}

// Starts from the defaults: landscape, byMember true and an empty index. SystemLogbook sets no
// index, so LayOut leaves that cursor's order unchanged.
PeriodReportSpec PeriodReportSpec::of(PeriodReports::Kind kind)
{
    using Kind = PeriodReports::Kind;
    PeriodReportSpec spec;
    QString &table = spec.table, &index = spec.index, &title = spec.title;
    PageOrientation &orientation = spec.orientation;
    bool &restricted = spec.byMember;
    switch (kind) {
    case Kind::SubsAccount:
        table = Tbl::SubsAccount, index = QStringLiteral("Date Order"),
        title = QStringLiteral(" - Member Subs Account");
        break;
    case Kind::LightsAccount:
        table = Tbl::LightsAccount, index = QStringLiteral("Date Order"),
        title = QStringLiteral(" - Member Lights Account");
        break;
    case Kind::CourtUsage:
        table = Tbl::CourtUsage, index = QStringLiteral("Date Order"), title = QStringLiteral(" - Member Court Usage");
        break;
    case Kind::MemberEvents:
        table = QStringLiteral("Events"), index = QStringLiteral("Date Order"),
        title = QStringLiteral(" - Member Activity");
        orientation = PageOrientation::Portrait;
        break;
    case Kind::SystemLogbook:
        table = QStringLiteral("Logbook"), title = QStringLiteral(" - System Activity");
        orientation = PageOrientation::Portrait;
        restricted = false;  // the logbook has no member
        break;
    case Kind::Internet:
        table = Tbl::InternetLog, index = QStringLiteral("Date Order"), title = QStringLiteral(" - Internet Activity");
        break;
    case Kind::CourtBookings:
        table = Tbl::BOOKFILE, index = QStringLiteral("Date Order"), title = QStringLiteral(" - Member Court Bookings");
        orientation = PageOrientation::Portrait;
        // For court bookings the member's rows are picked in the detail handler by matching the
        // PlayerNo_n columns, not by a Mem_No filter.
        restricted = false;  // the member stands in the player columns
        break;
    }
    return spec;
}

LaidOutReport PeriodReports::LayOut(const PeriodReportInputs &in, ReportJob::Worker &worker)
{
    LaidOutReport out;
    LayOut(in, worker, out);
    return out;
}

void PeriodReports::LayOut(const PeriodReportInputs &in, ReportJob::Worker &worker, LaidOutReport &into)
{
    const Kind kind = in.kind;
    const std::optional<double> member = in.member;
    const ReportDateRange &range = in.range;
    const PeriodReportSpec spec = PeriodReportSpec::of(kind);
    // Run lives on this stack frame; the band handlers capture it and `ds` by reference, which
    // holds because all of them run inside ReportLayout::run below.
    Run run;
    Report &report = run.report;

    // The report's own cursor, in date order, filtered to the range with bound values.
    run.cursor = worker.cursor(spec.table);
    if (!spec.index.isEmpty())
        run.cursor->setIndexName(spec.index);
    // The member is only passed to the filter when the spec is byMember, so SystemLogbook and
    // CourtBookings are filtered by date alone.
    SetDateFilter(*run.cursor, range, true, spec.byMember ? member : std::nullopt);
    run.cursor->open();
    run.source = std::make_unique<DatasetReportSource>(*run.cursor);
    report.source = run.source.get();

    FixedReport::setupFrame(report, in.club + spec.title, range.periodText(), spec.orientation, in.now);
    Dataset &ds = *run.cursor;
    // Every detail handler below begins with this test and returns false for a row whose Date is
    // outside the range. This re-checks each row against the range on top of the cursor's filter.
    const auto inRange = [&range, &ds] { return range.contains(fieldNumber(ds, QStringLiteral("Date"))); };
    ReportBand &detail = report.band(BandType::Detail);
    // Zeroes the row counter and all totals after the title band prints, so numbering and sums
    // start from zero for this report.
    report.band(BandType::Title).afterPrint = [&run] {
        run.counter = 0;
        run.totals.fill(0);
    };

    switch (kind) {
    case Kind::SubsAccount: {
        FixedReport::addColumns(
            report, {{{}, QStringLiteral("Ord"), 28, R, {}, QStringLiteral("Ord")},
                     {QStringLiteral("Id"), QStringLiteral("Id"), 36, R},
                     {Fld::Mem_No, QStringLiteral("Mem_No"), 48, R, kNumber},
                     {QStringLiteral("Name"), QStringLiteral("Name"), 120, L},
                     {QStringLiteral("Date"), QStringLiteral("Date and Time"), 104, L, kDateTime},
                     {QStringLiteral("Type Description"), QStringLiteral("Item Description"), 170, L, {}, {}, true},
                     {Fld::PreAmount, QStringLiteral("Before"), 64, R, kMoney},
                     {Fld::PostAmount, QStringLiteral("After"), 64, R, kMoney},
                     {QStringLiteral("Difference"), QStringLiteral("Difference"), 64, R, kMoney},
                     {Fld::NettAmount, QStringLiteral("Balance"), 64, R, kMoney},
                     {QStringLiteral("Operator"), QStringLiteral("Operator"), 90, L}});
        // The Ord column has no field; its element is found by name and filled with the next row
        // number in the handler.
        ReportElement *ord = detail.element(QStringLiteral("Ord"));
        detail.beforePrint = [&run, ord, inRange] {
            if (!inRange())
                return false;
            // Increments only after the range test, so Ord numbers stay consecutive over the
            // printed rows.
            ord->text = QString::number(++run.counter);
            return true;
        };
        break;
    }
    case Kind::LightsAccount: {
        std::vector<ReportColumn> cols = {
            {QStringLiteral("Id"), QStringLiteral("Id"), 34, R},
            {Fld::Mem_No, QStringLiteral("Mem_No"), 48, R, kNumber},
            {QStringLiteral("Name"), QStringLiteral("Name"), 92, L},
            {QStringLiteral("Date"), QStringLiteral("Date and Time"), 100, L, kDateTime},
            {QStringLiteral("PayTypeDescription"), QStringLiteral("Item Description"), 100, L, {}, {}, true},
            {QStringLiteral("Court"), QStringLiteral("Court"), 30, R},
            {QStringLiteral("PeriodDescription"), QStringLiteral("Period"), 56, L}};
        // The seven amount columns come right after the seven fixed columns, so amount column i
        // sits at index 7 + i of the returned left edges.
        for (int i = 0; i < 7; ++i)
            cols.push_back({{}, kLightsTitles[std::size_t(i)], 52, R, {}, QStringLiteral("Amount%1").arg(i)});
        cols.push_back({QStringLiteral("Balance"), QStringLiteral("Balance"), 52, R, kMoney});
        cols.push_back({QStringLiteral("Reversed"), QStringLiteral("Rev?"), 28, L});
        cols.push_back({QStringLiteral("User"), QStringLiteral("Operator"), 60, L});
        const std::vector<double> lefts = FixedReport::addColumns(report, cols);
        std::array<ReportElement *, 7> amounts{};
        for (int i = 0; i < 7; ++i)
            amounts[std::size_t(i)] = detail.element(QStringLiteral("Amount%1").arg(i));
        detail.beforePrint = [&run, &ds, amounts, inRange] {
            if (!inRange())
                return false;
            // The amount is rounded to 2 places, and a row whose rounded amount is zero returns
            // false, so it never reaches a column or a total.
            const double amount = RoundDecimal(fieldNumber(ds, QStringLiteral("Amount")), 2);
            if (amount == 0)
                return false;
            // Only the pay type's own column shows the amount; the other six are blanked. For
            // example, Type 10 with Amount 12.5 prints 12.50 under "Local Booking" and adds 12.5
            // to totals[3].
            const int col = lightsColumn(int(fieldNumber(ds, QStringLiteral("Type"))));
            for (int i = 0; i < 7; ++i)
                amounts[std::size_t(i)]->text = i == col ? DisplayFormat::formatNumber(amount, kMoney) : QString();
            // Rounding after each addition keeps every column total at two decimals as rows
            // accumulate.
            run.totals[std::size_t(col)] = RoundDecimal(run.totals[std::size_t(col)] + amount, 2);
            return true;
        };
        ReportBand &summary = report.band(BandType::Summary);
        summary.lineAbove = true;
        summary.height = 32;
        // The summary has two rows: the totals' headings at top 2 and the figures at top 16, each
        // over its amount column's left edge.
        summary.addLabel(QStringLiteral("TotalsLabel"), QStringLiteral("Totals:"), 0, 16, 80).font.bold = true;
        std::array<ReportElement *, 7> totals{};
        for (int i = 0; i < 7; ++i) {
            const double x = lefts[7 + std::size_t(i)];
            summary.addLabel(QStringLiteral("TotalTitle%1").arg(i), kLightsTotalTitles[std::size_t(i)], x, 2, 52, R)
                .font.bold = true;
            summary.addLabel(QStringLiteral("Total%1").arg(i), {}, x, 16, 52, R);
        }
        for (int i = 0; i < 7; ++i)
            totals[std::size_t(i)] = summary.element(QStringLiteral("Total%1").arg(i));
        // The totals are formatted only when the summary prints, after every detail row has been
        // added.
        summary.beforePrint = [&run, totals] {
            for (int i = 0; i < 7; ++i)
                totals[std::size_t(i)]->text = DisplayFormat::formatNumber(run.totals[std::size_t(i)], kMoney);
            return true;
        };
        break;
    }
    case Kind::CourtUsage: {
        const std::vector<double> lefts =
            FixedReport::addColumns(report,
                                    {{QStringLiteral("Id"), QStringLiteral("Id"), 34, R},
                                     {Fld::Mem_No, QStringLiteral("Mem_No"), 48, R, kNumber},
                                     {QStringLiteral("Name"), QStringLiteral("Name"), 110, L},
                                     {QStringLiteral("Date"), QStringLiteral("Start Time"), 100, L, kDateTime},
                                     {Fld::End_Date, QStringLiteral("End Time"), 100, L, kDateTime},
                                     {QStringLiteral("Court"), QStringLiteral("Court"), 34, R},
                                     {QStringLiteral("PeriodDescription"), QStringLiteral("Period"), 80, L},
                                     {QStringLiteral("Minutes"), QStringLiteral("Min"), 40, R, QStringLiteral("0.0")},
                                     {QStringLiteral("Charge"), QStringLiteral("Cost"), 50, R, kMoney},
                                     {QStringLiteral("Split"), QStringLiteral("Split?"), 36, L},
                                     {QStringLiteral("Visitor"), QStringLiteral("Opponent 1"), 60, R, kNumber},
                                     {Fld::Visitor2, QStringLiteral("Opponent 2"), 60, R, kNumber},
                                     {Fld::Visitor3, QStringLiteral("Opponent 3"), 60, R, kNumber}});
        detail.beforePrint = [&run, &ds, inRange] {
            if (!inRange())
                return false;
            // Minutes are summed unrounded and shown with one decimal, while the charge is rounded
            // to cents on each addition.
            run.totals[0] += fieldNumber(ds, QStringLiteral("Minutes"));
            run.totals[1] = RoundDecimal(run.totals[1] + fieldNumber(ds, QStringLiteral("Charge")), 2);
            return true;
        };
        ReportBand &summary = report.band(BandType::Summary);
        summary.lineAbove = true;
        summary.height = 18;
        // lefts[7] is the Minutes column and lefts[8] the Charge column. The right-aligned label,
        // 80 wide, starts 84 to the left of Minutes, so it ends 4 points before that column.
        summary.addLabel(QStringLiteral("TotalLabel"), QStringLiteral("Total"), lefts[7] - 84, 2, 80, R).font.bold =
            true;
        summary.addLabel(QStringLiteral("MinutesTotal"), {}, lefts[7], 2, 40, R);
        summary.addLabel(QStringLiteral("ChargeTotal"), {}, lefts[8], 2, 50, R);
        ReportElement *minutes = summary.element(QStringLiteral("MinutesTotal"));
        ReportElement *charge = summary.element(QStringLiteral("ChargeTotal"));
        summary.beforePrint = [&run, minutes, charge] {
            minutes->text = DisplayFormat::formatNumber(run.totals[0], QStringLiteral("0.0"));
            charge->text = DisplayFormat::formatNumber(run.totals[1], kMoney);
            return true;
        };
        break;
    }
    case Kind::MemberEvents:
        FixedReport::addColumns(
            report, {{QStringLiteral("Id"), QStringLiteral("Id"), 40, R},
                     {Fld::Mem_No, QStringLiteral("Mem_No"), 48, R, kNumber},
                     {QStringLiteral("Name"), QStringLiteral("Name"), 110, L},
                     {QStringLiteral("Date"), QStringLiteral("Date and Time"), 104, L, kDateTime},
                     {QStringLiteral("Description"), QStringLiteral("Item Description"), 390, L, {}, {}, true}});
        // These logs print every in-range row as it stands, with no counters or totals.
        detail.beforePrint = inRange;
        break;
    case Kind::SystemLogbook:
        FixedReport::addColumns(
            report, {{QStringLiteral("Id"), QStringLiteral("Id"), 44, R},
                     {QStringLiteral("Date"), QStringLiteral("Date and Time"), 104, L, kDateTime},
                     {QStringLiteral("Description"), QStringLiteral("Event Description"), 560, L, {}, {}, true}});
        detail.beforePrint = inRange;
        break;
    case Kind::Internet:
        FixedReport::addColumns(
            report,
            {{QStringLiteral("Id"), QStringLiteral("Id"), 40, R},
             {Fld::Mem_No, QStringLiteral("Mem_No"), 48, R, kNumber},
             {QStringLiteral("Date"), QStringLiteral("Time Logged"), 104, L, kDateTime},
             {Fld::Process_Date, QStringLiteral("Time Processed"), 104, L, kDateTime},
             {QStringLiteral("Activity"), QStringLiteral("Activity"), 48, R},
             {QStringLiteral("Activity Description"), QStringLiteral("Activity Description"), 220, L, {}, {}, true},
             {QStringLiteral("Amount"), QStringLiteral("Amount"), 64, R, kMoney},
             {QStringLiteral("Court"), QStringLiteral("Court"), 36, R},
             {Fld::Court_Date, QStringLiteral("Start Time"), 104, L, kDateTime}});
        detail.beforePrint = inRange;
        break;
    case Kind::CourtBookings: {
        const QStringList names = {QStringLiteral("Ord"),    QStringLiteral("Id"),    QStringLiteral("MemNo"),
                                   QStringLiteral("Name"),   QStringLiteral("Start"), QStringLiteral("Court"),
                                   QStringLiteral("Period"), QStringLiteral("Flags")};
        // None of these columns is bound to a field; each is filled by name from the handler,
        // because one booking row can hold the member in several court slots.
        FixedReport::addColumns(report, {{{}, QStringLiteral("Ord"), 28, R, {}, names[0]},
                                         {{}, QStringLiteral("Id"), 36, R, {}, names[1]},
                                         {{}, QStringLiteral("Mem No"), 48, R, {}, names[2]},
                                         {{}, QStringLiteral("Name"), 120, L, {}, names[3]},
                                         {{}, QStringLiteral("Session Start Time"), 110, L, {}, names[4]},
                                         {{}, QStringLiteral("Court"), 36, R, {}, names[5]},
                                         {{}, QStringLiteral("Period"), 90, L, {}, names[6]},
                                         {{}, QStringLiteral("Flags"), 70, L, {}, names[7]}});
        std::vector<ReportElement *> cells;
        for (const QString &n : names)
            cells.push_back(detail.element(n));
        // A missing member becomes 0, and the handler then returns false for every row, so the
        // report has no detail rows.
        const double memberNo = member.value_or(0);
        const int courts = in.courts;
        const PeriodArray<TPeriods> &periods = in.periods;
        detail.beforePrint = [&run, &ds, cells, memberNo, courts, &periods, inRange] {
            if (!inRange() || memberNo == 0)
                return false;
            std::vector<QStringList> lines(cells.size());
            // Scans slots 1 to the number of courts. Each slot whose PlayerNo_n equals the member
            // adds one line to every column, and each matching slot gets its own Ord number.
            for (int n = 1; n <= courts; ++n) {
                if (fieldNumber(ds, QStringLiteral("PlayerNo_%1").arg(n)) != memberNo)
                    continue;
                const Field *name = ds.findField(QStringLiteral("PlayName_%1").arg(n));
                const int code = int(fieldNumber(ds, QStringLiteral("BookCode%1").arg(n)));
                // The slot's BookCode is turned into its tariff period name using the periods read
                // into the inputs.
                const QString period = PeriodName(periods, code);
                lines[0] << QString::number(++run.counter);
                lines[1] << QString::number(qint64(fieldNumber(ds, QStringLiteral("Id"))));
                lines[2] << DisplayFormat::formatNumber(memberNo, kNumber);
                lines[3] << (name ? name->asString() : QString());
                lines[4] << FieldValue::toText(fieldNumber(ds, QStringLiteral("StartTime%1").arg(n)),
                                               FieldKind::DateTime);
                lines[5] << QString::number(n);
                lines[6] << period;
                lines[7] << OrdToBinary(int(fieldNumber(ds, QStringLiteral("AutoCode%1").arg(n))));
            }
            // Returns false for a booking in which the member holds no slot, so the row is not
            // printed.
            if (lines[0].isEmpty())
                return false;
            // Lines of the same slot share a position in every cell, so joining with newlines
            // keeps a slot's values side by side across the columns.
            for (std::size_t i = 0; i < cells.size(); ++i)
                cells[i]->text = lines[i].join(u'\n');
            return true;
        };
        break;
    }
    }
    // Lays the report out into `into` while reporting to the worker's progress; the cursor is
    // closed only after the layout has finished.
    ReportLayout::run(report, worker.progress(), into);
    run.cursor->close();
}
