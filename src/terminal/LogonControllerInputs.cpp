// The log-on controller: its inputs: tab order, focus, exits and changes of the edits, keys and clicks.

#include "terminal/LogonController.h"

#include "database/Station.h"
#include "terminal/SessionRequest.h"

#include <Qt>

namespace {

// The inputs in tab order: Enter and Tab move to the next one that is shown and enabled.
constexpr LogonItem kTabOrder[] = {
    LogonItem::MemberNumberEdit, LogonItem::MemberPINEdit, LogonItem::MemberOptionsList,
    LogonItem::StartTimeEdit,    LogonItem::DurationEdit,  LogonItem::ExtraTimeEdit,
    LogonItem::OpponentPINEdit,  LogonItem::PaymentEdit,   LogonItem::NewPINCodeEdit,
};

}  // namespace

// --- inputs ------------------------------------------------------------------------------------

void LogonController::ArmExit(LogonItem input)
{
    // Adds the input to the set whose next exit runs its check in InputExit. Arming an input that
    // is already armed leaves it armed once.
    m_exitArmed.insert(input);
}

void LogonController::DisarmExit(LogonItem input)
{
    m_exitArmed.erase(input);
}

// Only inputs in this set have the person's edits handled by InputChanged.
void LogonController::ArmChange(LogonItem input)
{
    m_changeArmed.insert(input);
}

void LogonController::DisarmChange(LogonItem input)
{
    m_changeArmed.erase(input);
}

// Clears only the exit arms. Inputs armed for changes stay armed.
void LogonController::disarmAll()
{
    m_exitArmed.clear();
}

// The new input becomes active and takes the focus before the previous input's exit check runs.
// Offering the input that is already active runs no check.
void LogonController::SetActiveControl(LogonItem input)
{
    const LogonItem previous = m_active;
    m_active = input;
    if (m_view)
        m_view->setFocus(input);
    if (previous != input)
        InputExit(previous);
}

void LogonController::Offer(LogonItem input)
{
    SetActiveControl(input);
    // Also records the input as the one CheckFocus gives the focus back to.
    m_flags.FocusControl = input;
}

// Walks kTabOrder cyclically from the active input to the next one the view shows and enables.
// Example: from MemberPINEdit (index 1) with the options list hidden, step 1 skips index 2 and
// step 2 lands on StartTimeEdit. An active input not in the list starts the walk at index 0. If no
// input qualifies, no input keeps the focus.
void LogonController::FocusNext()
{
    if (!m_view)
        return;
    constexpr int n = int(std::size(kTabOrder));
    int current = -1;
    for (int i = 0; i < n; ++i)
        if (kTabOrder[i] == m_active)
            current = i;
    for (int step = 1; step <= n; ++step) {
        const LogonItem candidate = kTabOrder[((current < 0 ? n - 1 : current) + step) % n];
        // At step n the walk is back at the active input, so this test skips it.
        if (candidate != m_active && m_view->isVisible(candidate) && m_view->isEnabled(candidate)) {
            SetActiveControl(candidate);
            return;
        }
    }
    SetActiveControl(LogonItem::None);
}

void LogonController::FocusChanged(LogonItem input)
{
    // A repeated report for the active input is ignored, so its exit check does not run again.
    if (input != m_active)
        SetActiveControl(input);
}

void LogonController::InputExit(LogonItem input)
{
    if (!exitArmed(input))
        return;
    // One check for each time the input is offered; a refused entry offers it again.
    DisarmExit(input);
    QString event;
    switch (input) {
    case LogonItem::MemberNumberEdit:
        ValidateMemberNo();
        event = QStringLiteral("Exit member number edit");
        break;
    case LogonItem::MemberPINEdit:
        ValidateMemberPIN();
        event = QStringLiteral("Exit PIN edit");
        break;
    case LogonItem::StartTimeEdit:
        m_request->ValidateStartTime();
        event = QStringLiteral("Exit start time edit");
        break;
    case LogonItem::DurationEdit:
        m_request->ValidateDuration();
        event = QStringLiteral("Exit duration edit");
        break;
    case LogonItem::ExtraTimeEdit:
        m_request->ValidateExtraTime();
        event = QStringLiteral("Exit extra time edit");
        break;
    case LogonItem::OpponentPINEdit:
        m_hooks.ValidateOpponentPIN();
        event = QStringLiteral("Exit opponent PIN edit");
        break;
    case LogonItem::PaymentEdit:
        m_hooks.ValidatePayment();
        event = QStringLiteral("Exit payment edit");
        break;
    case LogonItem::NewPINCodeEdit:
        m_hooks.ValidateNewPINCode();
        event = QStringLiteral("Exit new PIN edit");
        break;
    case LogonItem::MemberOptionsList:
        m_hooks.ServiceMemberOption();
        event = QStringLiteral("Exit options list");
        break;
    // Inputs without a check return here and log no event, though they have been disarmed.
    default:
        return;
    }
    Progress(event);
}

void LogonController::InputChanged(LogonItem input)
{
    // Text the program writes while m_writingText is above zero is not the person's input. Inputs
    // that are not change-armed are ignored too.
    if (m_writingText > 0 || m_changeArmed.count(input) == 0)
        return;
    m_flags.LogonActivity = m_station.clock().now();
    const QString value = text(input);
    bool clears = false;
    switch (input) {
    case LogonItem::MemberNumberEdit:
        // A message is hidden only when it belongs to this input and the new text is not empty.
        // Example: with ErrorSource 1, typing "7" into the member number hides it, but erasing the
        // field does not. The start time compares against its empty mask, and the duration ignores
        // blanks.
        clears = m_flags.ErrorSource == 1 && !value.isEmpty();
        break;
    case LogonItem::MemberPINEdit:
        clears = m_flags.ErrorSource == 2 && !value.isEmpty();
        break;
    case LogonItem::StartTimeEdit:
        clears = m_flags.ErrorSource == 4 && value != kEmptyStartTime;
        break;
    case LogonItem::DurationEdit:
        clears = m_flags.ErrorSource == 6 && !value.trimmed().isEmpty();
        break;
    default:
        break;
    }
    if (clears) {
        hideMessage();
        m_flags.ErrorSource = 0;
    }
}

void LogonController::ObjectKeyUp(int key)
{
    if (key == Qt::Key_Escape) {
        // In a sub-menu, Esc goes back to the main menu. At the top level it cancels the whole
        // log-on after the delay.
        if (m_flags.MenuLevel > 0) {
            SetupOtherEdits();
            RefreshMainMenu(true);
        } else {
            LogonCancelled = true;
            TerminateLogon(true, kTerminateDelay);
        }
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        FocusNext();
    }
}

void LogonController::MemberOptionsMove()
{
    // A court-access message (source 3) goes away as soon as the member moves in the list.
    if (m_flags.ErrorSource == 3) {
        hideMessage();
        m_flags.ErrorSource = 0;
    }
    m_flags.LogonActivity = m_station.clock().now();
    // SetupMemberOptions resets OptionMoves to 0, so only the first move in a freshly built main
    // menu clears the panels.
    if (m_flags.OptionMode == 0 && m_flags.OptionMoves == 0)
        ClearLogonPanels();
    ++m_flags.OptionMoves;
}

void LogonController::MemberOptionsListKeyUp(int key)
{
    // The handler is detached while the menu is being built or a choice is served, so those key
    // releases are not counted as moves.
    if (!m_optionsKeyUpAttached)
        return;
    MemberOptionsMove();
    ObjectKeyUp(key);
}

void LogonController::MemberOptionsListDblClick()
{
    m_hooks.AddWINKey(15, 2);
}

void LogonController::KeyPanelClick(int keyNumber)
{
    m_hooks.AddWINKey(keyNumber, 4);
}

void LogonController::TestExceptPanelDblClick()
{
    // The logbook entry is written before the test exception is requested.
    m_station.AddLogbookEntry(QStringLiteral("LogonForm - Click on panel to test exception behaviour"), 0);
    m_hooks.RequestTestException();
}
