#pragma once

#include "database/Levies.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"
#include "reports/ReportLayout.h"

#include <QString>
#include <array>

class Dataset;
class MemberSelection;
class ProgressDisplay;
class ReportViews;
class Station;
struct TParameters;

// The subscription invoices (TR_InvoiceForm: one A4 page per member with the club's letterhead,
// the member's account, the levies, the settlement discounts and the bank details) and the
// outstanding-subscriptions listing (TR_OutstandingForm).
//
// Printing never writes: the balance on an invoice is worked out from the member row's money
// fields as the register would work it out, without editing the row or writing ledger rows. Every
// run reads through a cursor of its own; the register, its filter and its current row stay as
// they were.
class InvoiceReport {
public:
    static const QString kBalancesQuestion;  // + the minimum amount + "? "
    static const QString kHardCopyQuestion;
    static const QString kEMailQuestion;

    // The money of one invoice, in whole cents.
    struct TInvoiceFigures {
        struct Tier {
            bool Shown = false;    // the tier's percentage is not 0
            bool Offered = false;  // a discount is offered on this tier
            double Discount = 0;
            double Settlement = 0;  // what settles the account on the tier's date (0 or below)
        };
        double SubsOut = 0, PayOut = 0, Interest = 0;
        LevyArray<double> InvMisc, PayMisc;
        double Amount = 0;             // the balance: below 0 the member owes the club
        double DiscountableTotal = 0;  // the levies marked for the discount
        std::array<Tier, 3> Tiers{};
    };

    // The figures of the member row under the cursor. A discount is offered only to a member who
    // owes money, on levies marked for it, and only on a tier whose settlement date is not before
    // the invoice's date; it never exceeds what is owed, so the settlement amount lies between the
    // balance and 0.
    static TInvoiceFigures figures(const Dataset &member, const TParameters &parameters, DateTime invoiceDate);
    // The period of the fees: from the day after the end of the year one year earlier to the end.
    static QString periodText(DateTime endOfYear);

    InvoiceReport(Station &station, MemberSelection &selection, ReportViews &views);

    struct Hooks {
        // The criteria step (SetupSelectionForm, the dialog "Set Criteria for Report",
        // SetupMemberProfile); true for OK.
        Hook<bool()> criteriaDialog{"criteriaDialog"};
        // Locks (true) and unlocks the user interface around a run.
        Hook<void(bool lock)> lockUserInterface{"lockUserInterface"};
        // The e-mailed invoices of the selection from the walk's current row (the mail's own
        // routine); unwired, the invoices are previewed instead.
        Hook<void(Dataset &walk)> EMailInvoices{"EMailInvoices"};
        // The progress window shown while the invoices are made (not owned); null: none.
        Hook<ProgressDisplay *> progress{"progress"};
        auto all() { return listHooks(*this, criteriaDialog, lockUserInterface, EMailInvoices, progress); }
    };
    Hooks &hooks() { return m_hooks; }

    // "&Member's" / "&Invoices": the criteria, the balance and hard-copy questions, then the
    // invoices previewed or e-mailed.
    void InvoicesClick();
    // "&Sub's Account" / "&Balances": the criteria, then the outstanding subscriptions.
    void SubsBalancesClick();

    // --- the entries of the invoice ---
    // A range: the invoices of the selected members from the walk's current row on (a walk of the
    // selection placed at the start member), previewed, or written as rich text into `fileName`.
    // False (with `error`) when the file could not be written.
    bool RangeInvoices(Dataset &walk, bool toFile, const QString &fileName, bool showProgress,
                       QString *error = nullptr);
    // One member (the member form): the invoice of member `memberNo` whatever the selection,
    // previewed, or written as rich text into `fileName`. False (with `error`) when there is no
    // such member or the file could not be written.
    bool MemberInvoice(double memberNo, bool toFile, const QString &fileName, QString *error = nullptr);
    // The invoice of the walk's current row alone, written as rich text into `fileName` (the
    // e-mailed invoices). The walk does not move.
    bool WriteRowInvoice(Dataset &walk, const QString &fileName, QString *error = nullptr);

    // --- layouts (what the entries preview or write) ---
    // The invoices of the selected members from the walk's current row on.
    LaidOutReport layoutRange(Dataset &walk, bool showProgress);
    // The outstanding subscriptions of the selected members from the walk's current row on.
    LaidOutReport layoutOutstanding(Dataset &walk);
    // Previews the outstanding subscriptions (MemberSubsBalanceReport).
    void MemberSubsBalanceReport(Dataset &walk);

private:
    enum class Rows { Selection, All };
    LaidOutReport layoutInvoices(ReportSource &source, Dataset &rows, Rows which, bool showProgress);
    bool deliver(LaidOutReport report, bool toFile, const QString &fileName, QString *error);

    Hooks m_hooks;
    Station &m_station;
    MemberSelection &m_selection;
    ReportViews &m_views;
};
