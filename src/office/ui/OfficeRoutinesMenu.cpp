#include "office/ui/OfficeRoutinesMenu.h"

#include "office/Office.h"
#include "office/ui/FixMemberDetailsForm.h"
#include "platform/GuardedConnect.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

OfficeRoutinesMenu::OfficeRoutinesMenu(Office &office, QMenu *utilities, QMenu *maintenance, QWidget *parent)
    : QObject(parent), m_window(parent)
{
    m_yearEnd = utilities->addMenu(QStringLiteral("End of Year Routines"));
    m_yearEnd->setObjectName(QStringLiteral("EndofYearRoutines1"));
    // The lambdas below capture this reference, so the Office's YearEnd must outlive the actions
    // that can trigger them.
    YearEnd &yearEnd = office.yearEnd();
    m_balance = item(m_yearEnd, QStringLiteral("Transfer Current Balance to &Previous Year's Balance"),
                     QStringLiteral("CalculateOutstandingSubs1"),
                     [&yearEnd] { yearEnd.CalculateOutstandingSubs1Click(); });
    m_subs = item(m_yearEnd, QStringLiteral("Transfer Category &Subs Amounts to Members"),
                  QStringLiteral("TransferSubsAmounts1"), [&yearEnd] { yearEnd.TransferSubsAmounts1Click(); });

    // Captured by reference like yearEnd, so the maintenance object must also outlive the actions.
    MemberMaintenance &routines = office.maintenance();
    m_numbers = item(maintenance, QStringLiteral("Check Member &Numbers"), QStringLiteral("CheckMemberNumbers1"),
                     [&routines] { routines.CheckMemberNumbers1Click(); });
    m_check = item(maintenance, QStringLiteral("&Check Member Details for Errors"), QStringLiteral("CheckDatabase1"),
                   [&routines] { routines.CheckDatabase1Click(); });
    m_labels = item(maintenance, QStringLiteral("&Update Membership Label Flags"),
                    QStringLiteral("UpdateMembershipLabelFlags1"),
                    [&routines] { routines.UpdateMembershipLabelFlags1Click(); });
    m_pins = item(maintenance, QStringLiteral("Create &PIN Codes"), QStringLiteral("CreatePINCodes1"),
                  [&routines] { routines.CreatePINCodes1Click(); });
    m_remove = item(maintenance, QStringLiteral("&Archive Deleted Members"), QStringLiteral("RemoveDeletedMembers1"),
                    [&routines] { routines.RemoveDeletedMembers1Click(); });

    // The fix dialog, made for each member it shows.
    routines.maintenanceHooks().FixMemberDetails = [this](MemberMaintenance::FixRequest &request) {
        FixMemberDetailsForm dialog(m_window);
        // fixDialogShown is read each time a dialog is made, so a callback assigned after
        // construction still reaches every dialog.
        dialog.shown = fixDialogShown;
        // The form's result for the request is what the maintenance routine receives from the
        // hook.
        return dialog.execute(request);
    };
}

// Adds a captioned, named action to `menu` and routes its triggered signal to `run` through
// connectGuarded, with this object as receiver.
QAction *OfficeRoutinesMenu::item(QMenu *menu, const QString &caption, const QString &name,
                                  const std::function<void()> &run)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(name);
    connectGuarded(action, &QAction::triggered, this, run);
    return action;
}
