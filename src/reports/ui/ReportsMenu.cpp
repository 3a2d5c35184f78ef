#include "reports/ui/ReportsMenu.h"

#include "reports/ui/DateRangeDlg.h"
#include "reports/ui/ReportPreview.h"

#include <QAction>
#include <QMenu>

WidgetReportViews::WidgetReportViews(QWidget *parent, const Clock &clock, Dialogs &dialogs)
    : m_parent(parent), m_clock(clock), m_dialogs(dialogs)
{
}

WidgetReportViews::~WidgetReportViews() = default;

bool WidgetReportViews::askDateRange(DateTime *start, DateTime *end)
{
    if (!m_dateRange)
        m_dateRange = std::make_unique<DateRangeDlg>(m_clock, m_parent);
    return m_dateRange->execute(start, end);
}

void WidgetReportViews::preview(const LaidOutReport &report)
{
    ReportPreview preview(report, m_dialogs, m_parent);
    preview.exec();
}

QMenu *reportsSubMenu(QMenu *menu, const QString &title, const QString &name)
{
    for (QAction *a : menu->actions())
        if (a->menu() && a->menu()->objectName() == name)
            return a->menu();
    QMenu *sub = menu->addMenu(title);
    sub->setObjectName(name);
    return sub;
}

namespace {

void addEntry(QMenu *menu, const QString &text, const QString &name, int tag, PeriodReports &reports)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(name);
    a->setData(tag);
    QObject::connect(a, &QAction::triggered, menu, [&reports, tag] { reports.TransactionsReportsClick(tag); });
}

} // namespace

void addPeriodReportEntries(QMenu *reportsMenu, PeriodReports &reports)
{
    addEntry(reportsSubMenu(reportsMenu, QStringLiteral("&Light's Account"), QStringLiteral("LightsAccountMenu")),
             QStringLiteral("&Transactions"), QStringLiteral("LightsTransactions"), 1, reports);
    addEntry(reportsSubMenu(reportsMenu, QStringLiteral("&Sub's Account"), QStringLiteral("SubsAccountMenu")),
             QStringLiteral("&Transactions"), QStringLiteral("SubsTransactions"), 0, reports);
    addEntry(reportsMenu, QStringLiteral("Court &Usage"), QStringLiteral("CourtUsage1"), 2, reports);
    addEntry(reportsMenu, QStringLiteral("Member &Activity"), QStringLiteral("MemberActivity1"), 3, reports);
    addEntry(reportsMenu, QStringLiteral("&Internet Activity"), QStringLiteral("InternetActivity1"), 5, reports);
    addEntry(reportsMenu, QStringLiteral("S&ystem Activity"), QStringLiteral("SystemActivity1"), 4, reports);
}
