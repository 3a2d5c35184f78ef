#pragma once

#include "reports/PeriodReports.h"

#include <memory>

class Clock;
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
    DateRangeDlg *dateRangeDlg() const { return m_dateRange.get(); }

private:
    QWidget *m_parent;
    const Clock &m_clock;
    Dialogs &m_dialogs;
    std::unique_ptr<DateRangeDlg> m_dateRange;
};

// The period-report entries of the Reports menu: "&Light's Account" / "&Transactions" (Tag 1),
// "&Sub's Account" / "&Transactions" (0), "Court &Usage" (2), "Member &Activity" (3),
// "&Internet Activity" (5) and "S&ystem Activity" (4). The Tag is the action's data.
void addPeriodReportEntries(QMenu *reportsMenu, PeriodReports &reports);

// The submenu of `menu` whose object name is `name`, made (titled `title`) when there is none.
QMenu *reportsSubMenu(QMenu *menu, const QString &title, const QString &name);
