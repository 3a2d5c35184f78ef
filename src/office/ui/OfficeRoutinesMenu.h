#pragma once

#include <QObject>
#include <functional>

class FixMemberDetailsForm;
class Office;
class QAction;
class QMenu;
class QWidget;

// The office's routines in the main window's menus: "End of Year Routines" in the Utilities menu
// (the balance carry-over and the new year's levies) and the five member routines of the
// Maintenance menu. Each item runs its routine, which checks the operator's level itself.
class OfficeRoutinesMenu : public QObject {
    Q_OBJECT
public:
    OfficeRoutinesMenu(Office &office, QMenu *utilities, QMenu *maintenance, QWidget *parent);

    // Called with the "Fix Member Details" dialog before it waits (tests drive it from here).
    std::function<void(FixMemberDetailsForm &)> fixDialogShown;

    QMenu *EndOfYearRoutines() const { return m_yearEnd; }
    QAction *CalculateOutstandingSubs1() const { return m_balance; }
    QAction *TransferSubsAmounts1() const { return m_subs; }
    QAction *CheckMemberNumbers1() const { return m_numbers; }
    QAction *CheckDatabase1() const { return m_check; }
    QAction *UpdateMembershipLabelFlags1() const { return m_labels; }
    QAction *CreatePINCodes1() const { return m_pins; }
    QAction *RemoveDeletedMembers1() const { return m_remove; }

private:
    QAction *item(QMenu *menu, const QString &caption, const QString &name, const std::function<void()> &run);

    QWidget *m_window;
    QMenu *m_yearEnd;
    QAction *m_balance;
    QAction *m_subs;
    QAction *m_numbers;
    QAction *m_check;
    QAction *m_labels;
    QAction *m_pins;
    QAction *m_remove;
};
