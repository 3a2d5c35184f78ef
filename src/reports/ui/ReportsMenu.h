#pragma once

#include "reports/PeriodReports.h"

#include <memory>

class Clock;
class MemberReports;
class MemberSelectionForm;
class UserLevels;
class MembershipAnalysis;
class QAction;
class DateRangeDlg;
class Dialogs;
class QMenu;
class QWidget;

// The report windows behind the report logic: the date-range dialog (made on first use and
// kept) and the preview.
class WidgetReportViews : public ReportViews {
public:
    WidgetReportViews(QWidget *parent, const Clock &clock, Dialogs &dialogs);
    ~WidgetReportViews() override;
    bool askDateRange(DateTime *start, DateTime *end) override;
    void preview(const LaidOutReport &report) override;
    bool previewsWhileLaidOut() const override { return true; }
    DateRangeDlg *dateRangeDlg() const { return m_dateRange.get(); }

private:
    QWidget *m_parent;
    const Clock &m_clock;
    Dialogs &m_dialogs;
    std::unique_ptr<DateRangeDlg> m_dateRange;
};

// The period-report entries of the Reports menu: "&Light's Account" / "&Transactions" (Tag 1),
// "&Sub's Account" / "&Transactions" (0), "Court &Usage" (2), "Member &Activity" (3),
// "&Internet Activity" (5) and "S&ystem Activity" (4). The Tag is the action's data. The entries
// go before `before` (null: at the end).
void addPeriodReportEntries(QMenu *reportsMenu, PeriodReports &reports, QAction *before = nullptr);

// The submenu of `menu` whose object name is `name`, made (titled `title`, before `before`; null:
// at the end) when there is none.
QMenu *reportsSubMenu(QMenu *menu, const QString &title, const QString &name, QAction *before = nullptr);

// The whole Reports menu in its order, around its "&User Defined Reports or Export" entry
// (object name "UserDefined1", which the main window makes):
//   "&Member's" ("&Contact Details" 10, "&Addresses" 11, "&PIN Numbers" 12 (levels 0 and 1 only),
//   "&Membership Card Labels" 13, "&Envelope Address Labels" 14),
//   "&Light's Account" ("&Balances" 8, "&Transactions" 1), "&Sub's Account" ("&Transactions" 0),
//   the period reports, "&User Defined Reports or Export", "Membership &Categories",
//   "Ac&tive Members", "&Deleted Members", "&New Members", "Membership &Analysis" and
//   "Analysis over a &Period". The invoices' entries ("&Member's" / "&Invoices" and
//   "&Sub's Account" / "&Balances" 9) slot into the two submenus afterwards (addInvoiceEntries).
void addReportsMenuEntries(QMenu *reportsMenu, PeriodReports &periods, MemberReports &members,
                           MembershipAnalysis &analysis);

// Connects the member reports to the windows as the program runs them: the criteria dialog
// "Set Criteria for Report" and the user interface's lock.
void connectMemberReports(MemberReports &members, MemberSelectionForm &criteria, UserLevels &levels);
