/*
 * Builds the Reports menu's entries, wires them to the report logic, and supplies the widget-side
 * views that the report logic calls for a date range and a preview. reportsSubMenu finds or makes
 * a submenu by its object name. That lets the period entries and the member entries share
 * "&Light's Account" and "&Sub's Account" whichever call runs first. Each entry is an action that
 * carries its tag as data and is connected to a handler on PeriodReports, MemberReports or
 * MembershipAnalysis. Those objects are captured by reference, so they must outlive the menu.
 * connectMemberReports installs the criteria dialog and the interface lock as hooks on
 * MemberReports.
 */
#include "reports/ui/ReportsMenu.h"

#include "reports/MemberReports.h"
#include "reports/MembershipAnalysis.h"
#include "reports/ui/DateRangeDlg.h"
#include "reports/ui/MemberSelectionForm.h"
#include "station/UserLevels.h"
#include "reports/ui/ReportPreview.h"
#include "platform/GuardedConnect.h"

#include <QAction>
#include <QMenu>

WidgetReportViews::WidgetReportViews(QWidget *parent, const Clock &clock, Dialogs &dialogs)
    : m_parent(parent), m_clock(clock), m_dialogs(dialogs)
{
}

WidgetReportViews::~WidgetReportViews() = default;

bool WidgetReportViews::askDateRange(DateTime *start, DateTime *end)
{
    // The dialog is made on the first ask and then kept for every later ask, so dateRangeDlg()
    // stays null until a date range has been asked for once.
    if (!m_dateRange)
        m_dateRange = std::make_unique<DateRangeDlg>(m_clock, m_parent);
    return m_dateRange->execute(start, end);
}

void WidgetReportViews::preview(const LaidOutReport &report)
{
    // The preview lives on the stack and exec() blocks until it closes, so the report reference it
    // holds is dropped before this call returns.
    ReportPreview preview(report, m_dialogs, m_parent);
    preview.exec();
}

QMenu *reportsSubMenu(QMenu *menu, const QString &title, const QString &name, QAction *before)
{
    // The lookup goes by object name, not title. A second call with the same name returns the
    // first submenu and ignores its own `title` and `before`.
    for (QAction *a : menu->actions())
        if (a->menu() && a->menu()->objectName() == name)
            return a->menu();
    // Parented to `menu`, which owns it. A null `before` appends it at the end.
    auto *sub = new QMenu(title, menu);
    sub->setObjectName(name);
    menu->insertMenu(before, sub);
    return sub;
}

namespace {

QAction *addAction(QMenu *menu, const QString &text, const QString &name, QAction *before, int tag = -1)
{
    auto *a = new QAction(text, menu);
    a->setObjectName(name);
    // A negative tag leaves the action's data unset, so the entries built with -1 carry no data.
    if (tag >= 0)
        a->setData(tag);
    menu->insertAction(before, a);
    return a;
}

template <typename Handler>
QAction *addEntry(QMenu *menu, const QString &text, const QString &name, QAction *before, int tag, Handler handler)
{
    QAction *a = addAction(menu, text, name, before, tag);
    connectGuarded(a, &QAction::triggered, menu, handler);
    return a;
}

void addEntry(QMenu *menu, const QString &text, const QString &name, int tag, PeriodReports &reports, QAction *before)
{
    // `reports` is captured by reference and `tag` by value, so each period entry calls
    // TransactionsReportsClick with its own tag.
    addEntry(menu, text, name, before, tag, [&reports, tag] { reports.TransactionsReportsClick(tag); });
}

}  // namespace

void addPeriodReportEntries(QMenu *reportsMenu, PeriodReports &reports, QAction *before)
{
    // The Transactions entries are appended to the end of their submenu (null `before`). When
    // addReportsMenuEntries runs first, Balances (8) is already in "&Light's Account", so
    // Transactions (1) follows it.
    addEntry(reportsSubMenu(reportsMenu, QStringLiteral("&Light's Account"), QStringLiteral("LightsAccountMenu"),
                            before),
             QStringLiteral("&Transactions"), QStringLiteral("LightsTransactions"), 1, reports, nullptr);
    addEntry(reportsSubMenu(reportsMenu, QStringLiteral("&Sub's Account"), QStringLiteral("SubsAccountMenu"), before),
             QStringLiteral("&Transactions"), QStringLiteral("SubsTransactions"), 0, reports, nullptr);
    // Each top-level entry is inserted just ahead of `before`, so they keep this call order: Court
    // Usage, Member Activity, Internet Activity, System Activity. Their tags run 2, 3, 5, 4.
    addEntry(reportsMenu, QStringLiteral("Court &Usage"), QStringLiteral("CourtUsage1"), 2, reports, before);
    addEntry(reportsMenu, QStringLiteral("Member &Activity"), QStringLiteral("MemberActivity1"), 3, reports, before);
    addEntry(reportsMenu, QStringLiteral("&Internet Activity"), QStringLiteral("InternetActivity1"), 5, reports,
             before);
    addEntry(reportsMenu, QStringLiteral("S&ystem Activity"), QStringLiteral("SystemActivity1"), 4, reports, before);
}

void addReportsMenuEntries(QMenu *reportsMenu, PeriodReports &periods, MemberReports &members,
                           MembershipAnalysis &analysis)
{
    // findChild searches every descendant. The contains() check keeps only a direct entry of this
    // menu; otherwise `before` is null and everything is appended.
    QAction *userDefined = reportsMenu->findChild<QAction *>(QStringLiteral("UserDefined1"));
    // The first entries stand before "&User Defined Reports or Export", the rest after it.
    QAction *before = userDefined && reportsMenu->actions().contains(userDefined) ? userDefined : nullptr;
    // byTag makes a handler for one tag, so each member entry calls MemberReportsClick with the
    // same tag it carries as data.
    const auto byTag = [&members](int tag) { return [&members, tag] { members.MemberReportsClick(tag); }; };

    QMenu *member =
        reportsSubMenu(reportsMenu, QStringLiteral("&Member's"), QStringLiteral("MembersReportsMenu"), before);
    addEntry(member, QStringLiteral("&Contact Details"), QStringLiteral("ContactDetails1"), nullptr,
             MemberReports::ContactDetails, byTag(MemberReports::ContactDetails));
    addEntry(member, QStringLiteral("&Addresses"), QStringLiteral("Addresses1"), nullptr, MemberReports::Addresses,
             byTag(MemberReports::Addresses));
    QAction *pins = addEntry(member, QStringLiteral("&PIN Numbers"), QStringLiteral("PINNumbers1"), nullptr,
                             MemberReports::PinNumbers, byTag(MemberReports::PinNumbers));
    addEntry(member, QStringLiteral("&Membership Card Labels"), QStringLiteral("MembershipCardLabels1"), nullptr,
             MemberReports::CardLabels, byTag(MemberReports::CardLabels));
    // This entry carries tag 14 as data but calls its own handler rather than MemberReportsClick.
    addEntry(member, QStringLiteral("&Envelope Address Labels"), QStringLiteral("EnvelopeAddressLabels1"), nullptr, 14,
             [&members] { members.EnvelopeAddressLabels1Click(); });
    // The PIN codes are offered to the Superuser and above only; the handler checks again.
    pins->setVisible(members.pinCodesAllowed());
    // The visibility is set once at build time and again each time the submenu is about to open,
    // so a change of user level between openings shows or hides the entry.
    connectGuarded(member, &QMenu::aboutToShow, pins,
                   [pins, &members] { pins->setVisible(members.pinCodesAllowed()); });

    addEntry(reportsSubMenu(reportsMenu, QStringLiteral("&Light's Account"), QStringLiteral("LightsAccountMenu"),
                            before),
             QStringLiteral("&Balances"), QStringLiteral("LightsBalances"), nullptr, MemberReports::LightsBalances,
             byTag(MemberReports::LightsBalances));
    // Made here with no entries so that it stands right after "&Light's Account". The period call
    // below then finds it by name.
    reportsSubMenu(reportsMenu, QStringLiteral("&Sub's Account"), QStringLiteral("SubsAccountMenu"), before);
    addPeriodReportEntries(reportsMenu, periods, before);

    // These entries have a null `before`, so they are appended after "UserDefined1", or at the end
    // when it is absent.
    addEntry(reportsMenu, QStringLiteral("Membership &Categories"), QStringLiteral("MembershipStructure1"), nullptr, -1,
             [&members] { members.MembershipStructure1Click(); });
    addEntry(reportsMenu, QStringLiteral("Ac&tive Members"), QStringLiteral("ActiveMembers1"), nullptr, -1,
             [&members] { members.ActiveMembers1Click(); });
    addEntry(reportsMenu, QStringLiteral("&Deleted Members"), QStringLiteral("DeletedMembers1"), nullptr, -1,
             [&members] { members.DeletedMembers1Click(); });
    addEntry(reportsMenu, QStringLiteral("&New Members"), QStringLiteral("NewMembers1"), nullptr, -1,
             [&members] { members.NewMembers1Click(); });
    addEntry(reportsMenu, QStringLiteral("Membership &Analysis"), QStringLiteral("Analysis1"), nullptr, -1,
             [&analysis] { analysis.Analysis1Click(); });
    addEntry(reportsMenu, QStringLiteral("Analysis over a &Period"), QStringLiteral("AnalysisoverPeriodReport1"),
             nullptr, -1, [&analysis] { analysis.AnalysisoverPeriodReport1Click(); });
}

void connectMemberReports(MemberReports &members, MemberSelectionForm &criteria, UserLevels &levels)
{
    // Both hooks capture by reference, so `criteria` and `levels` must outlive every member report
    // that calls them.
    members.hooks().criteriaDialog = [&criteria] { return criteria.execute(false); };
    members.hooks().lockUserInterface = [&levels](bool lock) { levels.LockUserInterface(lock); };
}
