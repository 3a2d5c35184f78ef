/*
 * Builds the subscription invoices and the outstanding-subscriptions listing as laid-out reports,
 * then previews them or writes them out as rich text. The two menu entries run the member
 * selection with a criteria step and pass the selection's walk to RangeInvoices or
 * MemberSubsBalanceReport. MemberInvoice and WriteRowInvoice build their own sources instead.
 * layoutInvoices and layoutOutstanding create every label of a band once, then a detail
 * beforePrint handler refills those same labels for each member row from money() and figures(). A
 * range is laid out through ReportJob::LayOutOver, with the selection's worker copy deciding which
 * rows print, and deliver previews or exports the result and then always discards it.
 */
#include "reports/InvoiceReport.h"

#include "database/ConfigRecords.h"
#include "database/Dataset.h"
#include "database/DisplayFormat.h"
#include "database/FieldValue.h"
#include "database/FilterExpr.h"
#include "database/Levies.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/Station.h"
#include "database/SubsBalance.h"
#include "platform/Money.h"
#include "platform/ProgressDisplay.h"
#include "platform/RoundDecimal.h"
#include "reports/FixedReport.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "reports/ReportCursor.h"
#include "reports/ReportExport.h"
#include "reports/ReportJob.h"

#include <QDate>
#include <QScopeGuard>
#include <algorithm>
#include <memory>

const QString InvoiceReport::kBalancesQuestion =
    QStringLiteral("Do you wish to print invoices with outstanding balances less than or equal to ");
const QString InvoiceReport::kHardCopyQuestion =
    QStringLiteral("Do you wish to ONLY print invoices for those members who require a hardcopy? If not, invoices "
                   "will be printed for ALL the selected members regardless of the Hardcopy Info settings. ");
const QString InvoiceReport::kEMailQuestion = QStringLiteral("Do you want to send these invoices via email? ");

namespace {

constexpr auto R = TextAlign::Right;
// Two-decimal number format shared by the discount percentages and every money cell of the
// listing.
const QString kMoney = QStringLiteral("0.00");
const ReportFont kText{QStringLiteral("Arial"), 9, false, false};
const ReportFont kBold{QStringLiteral("Arial"), 9, true, false};

// Reads a money field rounded to two decimals; a field the dataset lacks reads as 0 rather than
// failing.
double money(const Dataset &ds, const QString &field)
{
    const Field *f = ds.findField(field);
    return f ? RoundDecimal(f->asDouble(), 2) : 0;
}

// Reads a field as trimmed text; a missing field gives an empty string, so a row without e.g.
// "Sex" just leaves a gap in the member line.
QString text(const Dataset &ds, const QString &field)
{
    const Field *f = ds.findField(field);
    return f ? f->asString().trimmed() : QString();
}

QString currency(double amount)
{
    return CurrencyText(amount);
}

// A report source over a cursor that starts where the cursor stands (a walk already placed at the
// start member).
class FromCurrentRow : public DatasetReportSource {
public:
    using DatasetReportSource::DatasetReportSource;
    // Left empty so the layout does not rewind the walk and starts at the row the selection
    // already stands on.
    void first() override {}
};

// A report source of the cursor's current row alone; the cursor does not move.
class CurrentRowOnly : public DatasetReportSource {
public:
    using DatasetReportSource::DatasetReportSource;
    // first() re-arms and next() ends the walk after one row, so eof() turns true after the
    // current row or at once on an empty dataset; the cursor itself is never moved.
    void first() override { m_done = false; }
    void next() override { m_done = true; }
    bool eof() const override { return m_done || dataset().isEmpty(); }
    int rowCount() const override { return 1; }

private:
    bool m_done = false;
};

}  // namespace

// Keeps references only, so the station, selection and views must outlive this object.
InvoiceReport::InvoiceReport(Station &station, MemberSelection &selection, ReportViews &views)
    : m_station(station), m_selection(selection), m_views(views)
{
}

// Every money field is rounded to cents on reading, so the tier arithmetic below works on
// two-decimal values.
InvoiceReport::TInvoiceFigures InvoiceReport::figures(const Dataset &member, const TParameters &p, DateTime invoiceDate)
{
    TInvoiceFigures f;
    f.SubsOut = money(member, Fld::SubsOut);
    f.PayOut = money(member, Fld::PayOut);
    f.Interest = money(member, Fld::Interest);
    double discountable = 0;
    // LevyArray is indexed from 1 to kLevies here; only levies whose LevyDiscount flag is set add
    // to the discountable total.
    for (int n = 1; n <= kLevies; ++n) {
        f.InvMisc[n] = money(member, QStringLiteral("InvMisc%1").arg(n));
        f.PayMisc[n] = money(member, QStringLiteral("PayMisc%1").arg(n));
        if (p.LevyDiscount[n])
            discountable += f.InvMisc[n];
    }
    f.DiscountableTotal = RoundDecimal(discountable, 2);
    // The balance as the register works it out, read only.
    f.Amount = SubsBalance(member);
    // Tier i (1 to 3) of the parameters maps to Tiers[i - 1]. Shown depends on the percentage
    // alone, so a tier can be shown but not offered.
    for (int i = 1; i <= 3; ++i) {
        TInvoiceFigures::Tier &t = f.Tiers[std::size_t(i - 1)];
        const double percentage = SingleValue(p.DiscountPercentage[i]);
        t.Shown = percentage != 0;
        const DateTime date = p.DiscountDate[i];
        // A date with day number 0 counts as unset and closes the tier; otherwise the tier stays
        // open up to and including the invoice's own day.
        const bool dateOpen = date.dayNumber() > 0 && date.dayNumber() >= invoiceDate.dayNumber();
        // Skips the tier for a negative percentage, a closed date, a member who owes nothing
        // (Amount 0 or above) or nothing discountable.
        if (!t.Shown || percentage < 0 || !dateOpen || f.Amount >= 0 || f.DiscountableTotal <= 0)
            continue;
        t.Offered = true;
        // Example: Amount -500, discountable 300 at 10% gives min(30, 500) = 30 and a settlement
        // of -470; with Amount -20 the discount is capped at 20 and the settlement is 0.
        t.Discount = std::min(RoundDecimal(f.DiscountableTotal * percentage / 100, 2), -f.Amount);
        t.Settlement = RoundDecimal(f.Amount + t.Discount, 2);
    }
    return f;
}

// The start is one year before the end plus one day, so the period covers exactly one year ending
// on endOfYear inclusive.
QString InvoiceReport::periodText(DateTime endOfYear)
{
    const QDate end = endOfYear.toQDate();
    const QDate start = end.addYears(-1).addDays(1);
    return QStringLiteral("Fees for the period from ") + DateTime::fromDate(start).toShortDate()
           + QStringLiteral(" to ") + DateTime::fromDate(end).toShortDate();
}

// --- the menu entries ----------------------------------------------------------------------------

void InvoiceReport::InvoicesClick()
{
    // The selection's report flags are put back when the run ends.
    const auto kept = qScopeGuard([this] {
        // The guard runs on every exit, including a cancelled criteria step, and puts both flags
        // back to "all balances" and "not hard copy only".
        m_selection.SelectAllBalances = true;
        m_selection.SelectHardCopyOnly = false;
    });
    bool email = false;
    const auto criteria = [this, &email] {
        if (!m_hooks.criteriaDialog())
            return false;
        Dialogs &d = m_station.dialogs();
        m_selection.SelectAllBalances = d.confirm(
            kBalancesQuestion + currency(SingleValue(m_station.parameters.MinimumSubsAmount)) + QStringLiteral("? "));
        m_selection.SelectHardCopyOnly = d.confirm(kHardCopyQuestion);
        // The e-mail question is asked only when hard-copy-only was declined; answering yes to
        // hard copy skips it and leaves email false.
        email = !m_selection.SelectHardCopyOnly && d.confirm(kEMailQuestion);
        return true;
    };
    m_selection.SelectionRun(
        criteria,
        [this, &email](Dataset &walk) {
            // E-mail goes through the hook only when it is wired; otherwise, or when e-mail was
            // declined, the range is previewed with progress shown.
            if (email && m_hooks.EMailInvoices.wired())
                m_hooks.EMailInvoices(walk);
            else
                RangeInvoices(walk, false, QString(), true);
        },
        [this](bool lock) { m_hooks.lockUserInterface(lock); });
}

// Asks no balance or hard-copy questions, so the selection's flags are left as they stand.
void InvoiceReport::SubsBalancesClick()
{
    m_selection.SelectionRun([this] { return m_hooks.criteriaDialog(); },
                             [this](Dataset &walk) { MemberSubsBalanceReport(walk); },
                             [this](bool lock) { m_hooks.lockUserInterface(lock); });
}

// --- the invoice entries -------------------------------------------------------------------------

bool InvoiceReport::deliver(LaidOutReport report, bool toFile, const QString &fileName, QString *error)
{
    // A cancelled layout is neither previewed nor written and yields false.
    bool delivered = false;
    if (report.cancelled)
        delivered = false;
    else if (!toFile) {
        m_views.preview(report);
        delivered = true;
    } else {
        delivered = ReportExport::write(report, ReportExport::Format::Rtf, fileName, error);
    }
    // Discarded whatever the outcome, including a failed export.
    ReportJob::Discard(std::move(report));
    return delivered;
}

bool InvoiceReport::RangeInvoices(Dataset &walk, bool toFile, const QString &fileName, bool showProgress,
                                  QString *error)
{
    // Rows::Selection through layoutRange, so each row is checked against the selection and the
    // layout runs on a report job.
    return deliver(layoutRange(walk, showProgress), toFile, fileName, error);
}

LaidOutReport InvoiceReport::layoutRange(Dataset &walk, bool showProgress)
{
    FromCurrentRow source(walk);
    return layoutInvoices(source, walk, Rows::Selection, showProgress);
}

bool InvoiceReport::MemberInvoice(double memberNo, bool toFile, const QString &fileName, QString *error)
{
    // A cursor of its own, filtered to the one member number, so the register's filter and current
    // row are not touched.
    std::unique_ptr<Dataset> cursor = OwnReportCursor(m_station.data(), Tbl::CLUBLIST);
    cursor->setFilter(FilterExpr::eq(Fld::Mem_No, memberNo));
    cursor->setFiltered(true);
    cursor->open();
    if (cursor->isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no member number ") + QString::number(memberNo, 'f', 0) + u'.';
        return false;
    }
    DatasetReportSource source(*cursor);
    // Rows::All skips the selection check, so the member prints whatever the criteria; progress
    // shows only when previewing.
    return deliver(layoutInvoices(source, *cursor, Rows::All, !toFile), toFile, fileName, error);
}

bool InvoiceReport::WriteRowInvoice(Dataset &walk, const QString &fileName, QString *error)
{
    CurrentRowOnly source(walk);
    // Always written to file with no progress window; the single-row source keeps the walk where
    // it stands.
    return deliver(layoutInvoices(source, walk, Rows::All, false), true, fileName, error);
}

// --- the invoice ---------------------------------------------------------------------------------

LaidOutReport InvoiceReport::layoutInvoices(ReportSource &source, Dataset &rows, Rows which, bool showProgress)
{
    // A copy: a range is laid out off the window thread, where the station's own may change.
    const TParameters p = m_station.parameters;
    const TClubDetails &club = p.ClubDetails;
    // One clock reading serves as print time, invoice date, discount-date cut-off and footer date,
    // so all of them agree.
    const DateTime now = m_station.clock().now();

    Report report;
    report.title = club.Customer + QStringLiteral(" - Subscription Invoice");
    report.page.orientation = PageOrientation::Portrait;
    report.baseFont = kText;
    report.printTime = now;
    report.source = &source;
    report.printIfEmpty = false;
    // Full content width, used for the centred headings, the remarks and the period line.
    const double width = report.page.contentRect().width();

    // The letterhead on every page.
    ReportBand &head = report.band(BandType::PageHeader);
    head.height = 124;
    head.lineBelow = true;
    ReportElement &heading = head.addLabel(QStringLiteral("HeadingLabel"), QStringLiteral("Subscription Invoice"), 0, 0,
                                           width, TextAlign::Centre);
    heading.font = {QStringLiteral("Arial"), 16, true, false};
    head.addLabel(QStringLiteral("ClubNameLabel"), club.Customer, 0, 30, width, TextAlign::Centre).font = {
        QStringLiteral("Arial"), 12, true, false};
    // The club's address block starts at 56 below the two headings, one line every 14, inside the
    // 124-high header.
    FixedReport::addClubAddress(head, club, 56, 14, kText);

    // One invoice a page.
    ReportBand &detail = report.band(BandType::Detail);
    // Forces a page break before each detail row, which gives one invoice per page.
    detail.forceNewPage = true;
    detail.height = 640;
    // Right edges of the money columns: debit ends at 440, credit at 560 and balance at 680, the
    // width of the rule lines.
    const double debitX = 330, creditX = 450, balanceX = 570, moneyW = 110;
    auto caption = [&detail](const QString &name, const QString &text, double left, double top, double w,
                             TextAlign a = TextAlign::Left) -> ReportElement & {
        ReportElement &e = detail.addLabel(name, text, left, top, w, a);
        e.font = kBold;
        return e;
    };
    // Returns a pointer to the label just added; it stays valid only while the elements vector
    // does not reallocate, which the reserve below provides for.
    auto value = [&detail](const QString &name, double left, double top, double w,
                           TextAlign a = TextAlign::Left) -> ReportElement * {
        detail.addLabel(name, QString(), left, top, w, a);
        return &detail.elements.back();
    };
    // Pointers stay valid: every element is added before the first is looked up.
    caption(QStringLiteral("InvoiceDateCaption"), QStringLiteral("Invoice Date:"), 0, 0, 110);
    caption(QStringLiteral("MemberNoCaption"), QStringLiteral("Membership Number:"), 390, 0, 130);
    caption(QStringLiteral("HomeTelCaption"), QStringLiteral("Home Tel:"), 390, 40, 70);
    caption(QStringLiteral("WorkTelCaption"), QStringLiteral("Work Tel:"), 390, 54, 70);
    caption(QStringLiteral("CellCaption"), QStringLiteral("Cell:"), 390, 68, 70);
    caption(QStringLiteral("EMailCaption"), QStringLiteral("E Mail:"), 390, 82, 70);
    caption(QStringLiteral("FeesCaption"), QStringLiteral("Annual Fees"), 0, 150, 300);
    caption(QStringLiteral("DebitCaption"), QStringLiteral("Debit"), debitX, 150, moneyW, R);
    caption(QStringLiteral("CreditCaption"), QStringLiteral("Credit"), creditX, 150, moneyW, R);
    caption(QStringLiteral("BalanceCaption"), QStringLiteral("Balance"), balanceX, 150, moneyW, R);
    detail.addLine(0, 166, balanceX + moneyW);
    detail.addLabel(QStringLiteral("SubsOutCaption"), QStringLiteral("Previous year's balance"), 0, 170, 300);
    detail.addLabel(QStringLiteral("PayOutCaption"), QStringLiteral("Payment for previous year's balance"), 0, 186,
                    300);
    detail.addLabel(QStringLiteral("InterestCaption"), QStringLiteral("Discount/Interest"), 0, 298, 300);
    detail.addLine(0, 316, balanceX + moneyW);
    caption(QStringLiteral("AmountCaption"), QStringLiteral("Account Balance"), 0, 320, 300);
    caption(QStringLiteral("TotalDueCaption"), QStringLiteral("Total Due ......."), 0, 342, 140);
    caption(QStringLiteral("BankingCaption"), QStringLiteral("Banking Details for direct deposits: "), 0, 540, 300);
    detail.addLabel(QStringLiteral("BankNameCaption"), QStringLiteral("Bank Name"), 0, 558, 130);
    detail.addLabel(QStringLiteral("BankBranchCaption"), QStringLiteral("Bank Branch"), 0, 574, 130);
    detail.addLabel(QStringLiteral("BankBranchCodeCaption"), QStringLiteral("Bank Branch Code"), 0, 590, 130);
    detail.addLabel(QStringLiteral("AccountNumberCaption"), QStringLiteral("Account Number"), 0, 606, 130);
    detail.addLabel(QStringLiteral("BankNameLabel"), club.BankName, 140, 558, 300);
    detail.addLabel(QStringLiteral("BankBranchLabel"), club.BankBranch, 140, 574, 300);
    detail.addLabel(QStringLiteral("BankBranchCodeLabel"), club.BankBranchCode, 140, 590, 300);
    detail.addLabel(QStringLiteral("AccountNumberLabel"), club.BankAccountNumber, 140, 606, 300);
    // Three remark lines at tops 480, 496 and 512, each word-wrapped across the page.
    const QString remarks[] = {p.Remarks, p.Remarks1, p.Remarks2};
    for (int i = 0; i < 3; ++i) {
        ReportElement &r =
            detail.addLabel(QStringLiteral("RemarksLabel%1").arg(i + 1), remarks[i], 0, 480 + 16 * i, width);
        r.wordWrap = true;
    }

    // The discount block: captions only when a tier is set.
    const bool anyTier = p.DiscountPercentage[1] != 0 || p.DiscountPercentage[2] != 0 || p.DiscountPercentage[3] != 0;
    const auto blockText = [anyTier](const char *t) { return anyTier ? QString::fromLatin1(t) : QString(); };
    caption(QStringLiteral("DiscountCaption"), blockText("Discount applicable on all invoice amounts marked with * :"),
            0, 372, 450);
    caption(QStringLiteral("SettlementDateCaption"), blockText("Settlement Date:"), 0, 390, 120);
    caption(QStringLiteral("PercentCaption"), blockText("% Discount:"), 130, 390, 90, R);
    caption(QStringLiteral("TierDiscountCaption"), blockText("Discount:"), 240, 390, 110, R);
    caption(QStringLiteral("SettlementCaption"), blockText("Settlement Amount:"), 370, 390, 140, R);
    for (int i = 1; i <= 3; ++i) {
        const double top = 390 + 16 * i;
        // A tier's date and percentage appear only when its percentage is set, and the date only
        // when it is set as well.
        const bool set = p.DiscountPercentage[i] != 0;
        const DateTime date = p.DiscountDate[i];
        detail.addLabel(QStringLiteral("DiscountDate%1").arg(i),
                        set && date.dayNumber() > 0 ? date.toShortDate() : QString(), 0, top, 120);
        detail.addLabel(QStringLiteral("DiscountPercent%1").arg(i),
                        set ? DisplayFormat::formatNumber(SingleValue(p.DiscountPercentage[i]), kMoney) : QString(),
                        130, top, 90, R);
    }

    // The member's labels, filled for every row.
    struct Values {
        // Pointers into the detail band, captured by value by the handler; the handler only ever
        // writes their texts.
        ReportElement *invoiceDate, *memberLine, *name, *address[5], *homeTel, *workTel, *cell, *email, *period,
            *subsOut, *payOut, *interest, *amount, *total, *totalText;
        LevyArray<std::array<ReportElement *, 4>> levy;
        ReportElement *discount[3], *settlement[3];
    } v{};
    const std::size_t before = detail.elements.size();
    // The detail band gets 49 value labels (15 member and account labels, 24 levy labels, 4
    // totals, 6 tier labels), within the 64 reserved, so the pointers taken stay valid.
    detail.elements.reserve(before + 64);
    v.invoiceDate = value(QStringLiteral("InvoiceDateLabel"), 115, 0, 240);
    v.memberLine = value(QStringLiteral("MemberNoLabel"), 525, 0, 190);
    v.name = value(QStringLiteral("NameLabel"), 0, 22, 360);
    v.name->font = kBold;
    const char *addressFields[] = {"Address1", "Address2", "Suburb", "City", "Code"};
    for (int i = 0; i < 5; ++i)
        v.address[i] = value(QStringLiteral("%1Label").arg(QString::fromLatin1(addressFields[i])), 0, 40 + 14 * i, 360);
    v.homeTel = value(QStringLiteral("HomeTelLabel"), 465, 40, 250);
    v.workTel = value(QStringLiteral("WorkTelLabel"), 465, 54, 250);
    v.cell = value(QStringLiteral("CellLabel"), 465, 68, 250);
    v.email = value(QStringLiteral("EMailLabel"), 465, 82, 250);
    v.period = value(QStringLiteral("PeriodLabel"), 0, 124, width, TextAlign::Centre);
    v.period->font = kBold;
    v.subsOut = value(QStringLiteral("SubsOutLabel"), balanceX, 170, moneyW, R);
    v.payOut = value(QStringLiteral("PayOutLabel"), creditX, 186, moneyW, R);
    // A line per levy between the previous year's credit and the interest.
    static_assert(kLevies == 6, "the invoice page has room for six levy lines");
    for (int n = 1; n <= kLevies; ++n) {
        const double top = 202 + 16 * (n - 1);
        v.levy[n][0] = value(QStringLiteral("LevyName%1").arg(n), 0, top, 300);
        v.levy[n][1] = value(QStringLiteral("LevyDebit%1").arg(n), debitX, top, moneyW, R);
        v.levy[n][2] = value(QStringLiteral("LevyCredit%1").arg(n), creditX, top, moneyW, R);
        v.levy[n][3] = value(QStringLiteral("LevyBalance%1").arg(n), balanceX, top, moneyW, R);
    }
    v.interest = value(QStringLiteral("InterestLabel"), debitX, 298, moneyW, R);
    v.amount = value(QStringLiteral("AmountLabel"), balanceX, 320, moneyW, R);
    v.amount->font = kBold;
    v.totalText = value(QStringLiteral("TotalTextLabel"), 150, 342, 250);
    v.totalText->font = kBold;
    v.total = value(QStringLiteral("TotalLabel"), balanceX, 342, moneyW, R);
    v.total->font = kBold;
    for (int i = 0; i < 3; ++i) {
        v.discount[i] = value(QStringLiteral("TierDiscount%1").arg(i + 1), 240, 406 + 16 * i, 110, R);
        v.settlement[i] = value(QStringLiteral("Settlement%1").arg(i + 1), 370, 406 + 16 * i, 140, R);
    }

    // Invoice date and period are worked out once per layout, not per member.
    const QString invoiceDate = FieldValue::toText(now.days(), FieldKind::DateTime);
    const QString period = periodText(p.EndOfYearDate);
    // For a range, a member the selection's worker copy rejects makes the handler return false
    // before anything is filled; single-member layouts skip this check.
    detail.beforePrint = [selection = m_selection.forWorker(), &rows, which, &p, now, v, invoiceDate, period] {
        if (which == Rows::Selection && !selection->MemberValid(rows))
            return false;
        const TInvoiceFigures f = figures(rows, p, now);
        v.invoiceDate->text = invoiceDate;
        v.period->text = period;
        v.name->text = text(rows, QStringLiteral("First")) + u' ' + text(rows, QStringLiteral("Surname"));
        const Field *no = rows.findField(Fld::Mem_No);
        // The number has no decimals, e.g. "1234 " followed by the type and sex fields.
        v.memberLine->text = (no ? DisplayFormat::formatNumber(no->asDouble(), QStringLiteral("0")) : QString()) + u' '
                             + text(rows, QStringLiteral("Type")) + u' ' + text(rows, QStringLiteral("Sex"));
        const char *addressFields[] = {"Address1", "Address2", "Suburb", "City", "Code"};
        for (int i = 0; i < 5; ++i)
            v.address[i]->text = text(rows, QString::fromLatin1(addressFields[i]));
        v.homeTel->text = text(rows, Fld::Tel_Home);
        v.workTel->text = text(rows, Fld::Tel_Work);
        v.cell->text = text(rows, Fld::CellPhone);
        v.email->text = text(rows, Fld::E_Mail_Adr);
        v.subsOut->text = currency(f.SubsOut);
        v.payOut->text = currency(f.PayOut);
        v.interest->text = currency(f.Interest);
        v.amount->text = currency(f.Amount);
        // The total shows the balance's size and the caption its direction: Amount -250 reads 250
        // "Due to Club", and 0 or above reads "Due to You".
        v.total->text = currency(std::abs(f.Amount));
        v.totalText->text = f.Amount >= 0 ? QStringLiteral("Total Amount Due to You")
                                          : QStringLiteral("Total Amount Due to Club");
        for (int n = 1; n <= kLevies; ++n) {
            const double inv = f.InvMisc[n], pay = f.PayMisc[n];
            // The same labels serve every member, so a levy with no debit and no credit has its
            // four cells cleared to keep the previous member's values off this page.
            if (inv == 0 && pay == 0) {
                for (ReportElement *e : v.levy[n])
                    e->text.clear();
                continue;
            }
            v.levy[n][0]->text = p.MiscDesc[n] + (p.LevyDiscount[n] ? QStringLiteral(" *") : QString());
            v.levy[n][1]->text = currency(inv);
            v.levy[n][2]->text = currency(pay);
            // Per-levy balance is credit minus debit, e.g. debit 100 and credit 40 give -60; a "*"
            // after the name marks a discountable levy.
            v.levy[n][3]->text = currency(RoundDecimal(pay - inv, 2));
        }
        for (int i = 0; i < 3; ++i) {
            const TInvoiceFigures::Tier &t = f.Tiers[std::size_t(i)];
            if (t.Offered) {
                v.discount[i]->text = currency(t.Discount);
                v.settlement[i]->text = currency(t.Settlement);
            } else if (t.Shown || f.DiscountableTotal <= 0) {
                v.discount[i]->text = QStringLiteral("--");
                v.settlement[i]->text = QStringLiteral("--");
            } else {
                v.discount[i]->text.clear();
                v.settlement[i]->text.clear();
            }
        }
        return true;
    };

    ReportBand &footer = report.band(BandType::PageFooter);
    footer.height = 18;
    footer.lineAbove = true;
    footer.addLabel(QStringLiteral("DatePrintedCaption"), QStringLiteral("Date Printed:"), 0, 3, 90).font = kBold;
    footer.addLabel(QStringLiteral("DatePrintedLabel"), now.toShortDate(), 95, 3, 200);

    // The progress window is used only when asked for; null lays out without one.
    ProgressDisplay *shown = showProgress ? static_cast<ProgressDisplay *>(m_hooks.progress) : nullptr;
    if (which == Rows::Selection)  // a range of members: on a report job's worker
        return ReportJob::LayOutOver(m_station.data(), shown, report, rows);
    return shown ? ReportLayout::run(report, *shown) : ReportLayout::run(report);
}

// --- the outstanding subscriptions ---------------------------------------------------------------

void InvoiceReport::MemberSubsBalanceReport(Dataset &walk)
{
    // A cancelled layout is not previewed, but it is discarded either way.
    LaidOutReport report = layoutOutstanding(walk);
    if (!report.cancelled)
        m_views.preview(report);
    ReportJob::Discard(std::move(report));
}

LaidOutReport InvoiceReport::layoutOutstanding(Dataset &walk)
{
    // Parameters are copied, as for the invoices, before the layout runs on a job.
    const TParameters p = m_station.parameters;
    Report report;
    FixedReport::setupFrame(report, p.ClubDetails.Customer + QStringLiteral(" - Outstanding Subscriptions"),
                            m_selection.MemberProfile, PageOrientation::Landscape, m_station.clock().now());
    FromCurrentRow source(walk);
    report.source = &source;

    // The money columns in the order of the page and their index among the totals (0 "SubsOut",
    // 2n - 1 "InvMisc"n, 2n "PayMisc"n, then "Amount", "PayOut" and "Interest").
    struct Money {
        QString field;
        QString title;
        int total;
    };
    // With six levies the totals are indexed 0 to 15: Amount 13, PayOut 14 and Interest 15, so the
    // totals array below holds 16 values.
    constexpr int kAmountTotal = 2 * kLevies + 1, kPayOutTotal = kAmountTotal + 1, kInterestTotal = kAmountTotal + 2;
    std::vector<Money> columns = {{QStringLiteral("SUBSOUT"), QStringLiteral("Previous Year's Balance"), 0},
                                  {Fld::PayOut, QStringLiteral("Previous Year's Credit"), kPayOutTotal}};
    for (int n = 1; n <= kLevies; ++n) {
        columns.push_back({QStringLiteral("InvMisc%1").arg(n), QStringLiteral("Debit"), 2 * n - 1});
        columns.push_back({QStringLiteral("PayMisc%1").arg(n), QStringLiteral("Credit"), 2 * n});
    }
    columns.push_back({Fld::Interest, QStringLiteral("Discount Interest"), kInterestTotal});
    columns.push_back({QStringLiteral("AMOUNT"), QStringLiteral("Current\nBalance"), kAmountTotal});

    // Five member columns plus sixteen money columns of width 48.
    const double moneyW = 48;
    std::vector<ReportColumn> cols = {{QStringLiteral("MEM_NO"), QStringLiteral("Mem No"), 32, R, QStringLiteral("0")},
                                      {QStringLiteral("SURNAME"), QStringLiteral("Surname"), 66},
                                      {QStringLiteral("FIRST"), QStringLiteral("First"), 50},
                                      {QStringLiteral("TYPE"), QStringLiteral("Type"), 26},
                                      {QStringLiteral("SEX"), QStringLiteral("Sex"), 20}};
    for (const Money &m : columns)
        cols.push_back({{}, m.title, moneyW, R, {}, m.field});
    const std::vector<double> lefts = FixedReport::addColumns(report, cols);

    // The levies' names over their two columns.
    // Twenty-one columns across the page: the headings a size smaller.
    ReportBand &header = report.band(BandType::ColumnHeader);
    header.height = 32;
    // Every heading is shrunk to 7 points in the 32-high header.
    for (ReportElement &h : header.elements)
        h.font.pointSize = 7;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Levy headings drop to 16 to leave the top row free for the levy names; a heading not
        // found under the field name plus "Heading" is left where it is.
        if (columns[c].field.startsWith(QStringLiteral("InvMisc"))
            || columns[c].field.startsWith(QStringLiteral("PayMisc"))) {
            if (ReportElement *h = header.element(columns[c].field + QStringLiteral("Heading")))
                h->top = 16;
        }
    }
    for (int n = 1; n <= kLevies; ++n) {
        // Levy n's debit column is column 5 + 2n (e.g. levy 1 sits at 7, after the two
        // previous-year columns at 5 and 6). Its name is centred over both its columns, 100 wide
        // with the gap.
        const double x = lefts[5 + std::size_t(2 * n)];
        ReportElement &name = header.addLabel(QStringLiteral("LevyTitle%1").arg(n), p.MiscDesc[n], x, 2,
                                              2 * moneyW + FixedReport::kColumnGap, TextAlign::Centre);
        name.font.bold = true;
    }

    ReportBand &detail = report.band(BandType::Detail);
    std::vector<ReportElement *> cells;
    for (const Money &m : columns)
        cells.push_back(detail.element(m.field));

    ReportBand &summary = report.band(BandType::Summary);
    summary.lineAbove = true;
    summary.height = 18;
    summary.addLabel(QStringLiteral("TotalsLabel"), QStringLiteral("Totals:"), 0, 3, 120).font.bold = true;
    for (std::size_t c = 0; c < columns.size(); ++c)
        summary.addLabel(QStringLiteral("Total%1").arg(columns[c].total), {}, lefts[5 + c], 3, moneyW, R);
    std::vector<ReportElement *> totalCells;
    for (const Money &m : columns)
        totalCells.push_back(summary.element(QStringLiteral("Total%1").arg(m.total)));

    std::array<double, kInterestTotal + 1> totals{};
    // Totals are zeroed after the title band prints, before the first detail row adds to them.
    report.band(BandType::Title).afterPrint = [&totals] { totals.fill(0); };
    // Rows the selection rejects return false before adding anything. The other rows show each
    // money field and add it to its total, rounding the running sum to cents on every step.
    detail.beforePrint = [selection = m_selection.forWorker(), &walk, &totals, columns, cells] {
        if (!selection->MemberValid(walk))
            return false;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const double v = money(walk, columns[c].field);
            cells[c]->text = DisplayFormat::formatNumber(v, kMoney);
            double &t = totals[std::size_t(columns[c].total)];
            t = RoundDecimal(t + v, 2);
        }
        return true;
    };
    // Fills the totals row from the sums gathered by the detail handler; it always prints.
    summary.beforePrint = [&totals, columns, totalCells] {
        for (std::size_t c = 0; c < columns.size(); ++c)
            totalCells[c]->text = DisplayFormat::formatNumber(totals[std::size_t(columns[c].total)], kMoney);
        return true;
    };
    // Always laid out as a report job over the walk, with the progress hook passed as it stands.
    return ReportJob::LayOutOver(m_station.data(), m_hooks.progress, report, walk);
}
