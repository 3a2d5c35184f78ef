#pragma once

#include "platform/Hook.h"
#include "platform/IntervalTimer.h"
#include "terminal/KioskView.h"
#include "terminal/LogonFlags.h"
#include "terminal/LogonView.h"

#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class CourtSessions;
class Dataset;
class Logbook;
class MemberWait;
class ProgressDisplay;
class SData;
class SessionCharging;
class SessionRequest;
class Station;

// The court terminal's log-on: how a log-on starts (player keypad, card reader, a double click or
// a key on the main window's log-on button, the office), the member-number and PIN checks with
// all their outcomes, the message panel and its timers, Esc, the idle time-out and the ways a
// log-on ends. The log-on window (CourtLogonForm) is its view: it shows what this class decides
// and reports its events here.
//
// Inputs validate when they are left, and only while armed: an input is armed at the moment it
// is offered and disarmed when its check runs, so a check runs once for each time its input is
// offered, whatever moves the focus away. The card, office and termination paths disarm the inputs
// they leave behind before they move the focus. Text written by this class never counts as the
// person's input.
//
// The message panel and the closing of the window have a timer each, so a message shown while the
// window is about to close neither keeps it open nor closes it early.
class LogonController {
public:
    static constexpr int kMessageSeconds = 10;
    static constexpr int kMessageLeft = 10;
    static constexpr int kMessageTop = 116;
    // The message panel lies over the prompt alone: the member's name and balances below it
    // stay readable while a message shows.
    static constexpr int kErrorPanelHeight = 60;
    static constexpr std::int64_t kIdleTimeoutMs = 60000;
    static constexpr int kMaxInvalidEntries = 3;
    static constexpr float kTerminateDelay = 0.1f;
    static constexpr int kProgressLevel = 99;

    static const QString kMethodKeypad;      // "using keypad"
    static const QString kMethodReader;      // "using reader"
    static const QString kMethodMouse;       // "using mouse"
    static const QString kMethodKeyboard;    // "using keyboard"
    static const QString kMethodOperator;    // "by operator"
    static const QString kMethodMemberForm;  // "by Operator"
    static const QString kRestrictedAccess;  // "RESTRICTED ACCESS"
    static const QString kEmptyStartTime;    // "  :  "

    // What other parts of the program do for the terminal. Each may be left empty.
    struct Hooks {
        // The member option menu: builds and shows the menu of a mode (0 the main menu). Empty:
        // the option list area is shown as it stands, in the mode given.
        Hook<void(int mode)> SetupMemberOptions{"SetupMemberOptions"};
        // The choice made in the option list (leaving the list).
        Hook<void()> ServiceMemberOption{"ServiceMemberOption"};
        // The opponent's PIN, the payment and the new PIN (leaving their inputs; the opponent PIN
        // also after a card read while it is asked).
        Hook<void()> ValidateOpponentPIN{"ValidateOpponentPIN"};
        Hook<void()> ValidatePayment{"ValidatePayment"};
        Hook<void()> ValidateNewPINCode{"ValidateNewPINCode"};
        // Kiosk: parks the mouse pointer; wakes (false) the screen saver.
        Hook<void()> PositionMouse{"PositionMouse"};
        Hook<void(bool start)> ScreenSaver{"ScreenSaver"};
        // The main window's computer panel back to its normal colour. The reset of the main
        // window's creation comes before the windows are wired, so it may find this empty.
        Hook<void()> ResetComputerPanel{"ResetComputerPanel", HookUse::Optional};
        // Hiding the booking window (its pending slot selection cleared) and the account window,
        // for the idle time-out.
        Hook<void()> HideCourtBookingForm{"HideCourtBookingForm"};
        Hook<void()> HidePlayerAccountForm{"HidePlayerAccountForm"};
        // The on-screen keys and the double click in the option list: the keystroke of a key
        // number from a keystroke table.
        Hook<void(int keyNumber, int table)> AddWINKey{"AddWINKey"};
        // The exception test panel: the monitoring loop raises one test exception.
        Hook<void()> RequestTestException{"RequestTestException"};
        // The booking window's date list (its lines and the date panel's height).
        Hook<void(const QStringList &dates, int panelHeight)> ShowBookingDates{"ShowBookingDates"};
        auto all()
        {
            return listHooks(*this, SetupMemberOptions, ServiceMemberOption, ValidateOpponentPIN, ValidatePayment,
                             ValidateNewPINCode, PositionMouse, ScreenSaver, ResetComputerPanel, HideCourtBookingForm,
                             HidePlayerAccountForm, AddWINKey, RequestTestException, ShowBookingDates);
        }
    };

    // Makes the timers of the message panel and of the window's closing; default: Qt timers.
    using TimerFactory = std::function<std::unique_ptr<IntervalTimer>()>;

    LogonController(Station &station, SData &data, Logbook &logbook, SessionCharging &charging, CourtSessions &sessions,
                    TimerFactory timers = {});
    ~LogonController();
    LogonController(const LogonController &) = delete;
    LogonController &operator=(const LogonController &) = delete;

    Hooks &hooks() { return m_hooks; }
    TLogonFlags &LogonFlags() { return m_flags; }
    const TLogonFlags &LogonFlags() const { return m_flags; }
    // The checks of a session request.
    SessionRequest &request() { return *m_request; }

    // The log-on being entered was cancelled (Esc or CLR): every check of an input succeeds without
    // doing anything while it is set.
    bool LogonCancelled = false;

    // The log-on window (not owned; null while there is none).
    void setView(LogonView *view);
    LogonView *view() const { return m_view; }
    bool windowShowing() const;

    // --- how a log-on starts ---
    // Opens the window for a new log-on; true when it was hidden and has been prepared, false
    // when it was already showing (that log-on goes on untouched). Either way it comes to the
    // front. FromOffice: an office log-on (books with the office's days).
    bool DisplayLogonForm(bool FromOffice);
    // A key of the player keypad while the window is hidden: opens it as a keypad log-on (nothing
    // while it is showing). True when it opened the window (that key is not typed into it).
    bool KeypadLogon();
    // A key of the player keypad or a card: the terminal's last input is now.
    void NoteTerminalInput();
    // A card on the player reader: opens the window, takes the card in place of the member
    // number (and of the PIN unless the setup asks for it), or as the opponent's PIN.
    void PlayerCardRead(const QString &cardNumber);
    // The office (Courts button, members grid F3, the member form's bookings button): logs the
    // register's current member on without his PIN, when no log-on is in progress.
    void CourtsButtonClick(bool fromMemberForm = false);
    // A double click on the log-on labels of the Courts page; a key released on the main window's
    // log-on button (only at user level 3 or above). Each only while the Courts page is the
    // current page and the window is not showing; true when the window was opened.
    bool LogonPanelDblClick(bool courtsPageCurrent);
    bool LogonBtnKeyUp(bool courtsPageCurrent);

    // --- the two log-on checks ---
    bool ValidateMemberNo();
    bool ValidateMemberPIN();

    // --- messages ---
    void ShowErrorPanel(const QString &Text, int Seconds, bool Show, int Left, int Top, bool LogEvent);
    // A terminal message at its usual place for 10 s, in the error style.
    void showMessage(const QString &text, bool logEvent, int seconds = kMessageSeconds);
    // Information for the member (what he has running, what to choose next) at the messages'
    // place, in the information style; not logged.
    void showInformation(const QString &text, int seconds);
    void hideMessage();
    // A write the database refused (rolled back whole): one logbook line with the reason, then
    // the member is told `what` + " - please try again" (logged to his events). A request at an
    // undefined tariff period is refused the same way, with its own words (RefusedWrite::Message).
    void WriteRefused(const QString &what, const std::exception &cause);
    // What the member meets while a write he waits on, whose commit got no answer, is found out
    // (the terminal's writes name it: CommitOutcome::Awaited).
    ProgressDisplay &memberWait();
    // The message panel's time is up.
    void ErrorTimerTimer();
    // The closing delay of TerminateLogon is up.
    void CloseTimerTimer();

    // --- resets and endings ---
    void LogonReset(bool Full);
    void TerminateLogon(bool ClearError, float Delay);
    void RefreshMainMenu(bool ClearPanels);
    void ClearLogonPanels();
    void SetupOtherEdits();
    void CheckFocus();
    static QString StripLeadingZeros(const QString &text);
    // Hides the window; hiding ends the log-on.
    void HideLogonForm();
    // The monitoring loop's idle check: more than 60 s without terminal input ends the log-on
    // (whichever window is active), hides the log-on, booking and account windows, and is
    // written to the member's events once.
    void CheckLogonTimeout();
    // After an exception ended the monitoring loop: ends a log-on in progress at once and hides
    // the window.
    void DiscardLogon();

    // --- the option menu ---
    void SetupMemberOptions(int mode);
    void ShowMemberOptions();
    // The main menu is built again for the member logged on: his balances as they stand now
    // (charges and payments since the log-on included), his access status and the menu's prompt.
    void RefreshMemberPanels(const QSqlRecord &member);
    void CloseMemberOptions();

    // --- inputs ---
    void ArmExit(LogonItem input);
    void DisarmExit(LogonItem input);
    bool exitArmed(LogonItem input) const { return m_exitArmed.count(input) > 0; }
    void ArmChange(LogonItem input);
    void DisarmChange(LogonItem input);
    // The input that has the focus; making another one active leaves (and may validate) this one.
    LogonItem ActiveControl() const { return m_active; }
    void SetActiveControl(LogonItem input);
    // Makes the input active and the one CheckFocus returns to.
    void Offer(LogonItem input);
    // Enter or Tab: the next visible, enabled input in tab order takes the focus.
    void FocusNext();
    // Writes an input's or label's text (not counted as the person's input).
    void setText(LogonItem item, const QString &text);
    QString text(LogonItem item) const;
    void setVisible(LogonItem item, bool visible);

    // --- events of the window ---
    void FormShow();
    void FormHide();
    void FormActivate();
    void InputExit(LogonItem input);
    void InputChanged(LogonItem input);
    // The person moved the focus (a click into another input).
    void FocusChanged(LogonItem input);
    // A key released in an input (Qt key code): Esc ends the log-on or goes back to the main menu;
    // Enter moves to the next input.
    void ObjectKeyUp(int key);
    void MemberOptionsMove();
    void MemberOptionsListKeyUp(int key);
    // The option list's key-up handler, detached while a menu is being built so that the key-up
    // of the key that chose an entry does not count as a move in the new menu.
    void AttachOptionsKeyUp(bool attached) { m_optionsKeyUpAttached = attached; }
    void MemberOptionsListDblClick();
    void KeyPanelClick(int keyNumber);
    void TestExceptPanelDblClick();

    // The member's first register row, read by his number; none when there is none.
    std::optional<QSqlRecord> MemberRecord(int memberNo) const;
    // The name of the register's current row: first letter of "First", a blank and "Surname",
    // trimmed; "?" when that is empty.
    QString GetMemberName() const;
    // A member event of this terminal.
    void MemberEvent(int memberNo, const QString &name, const QString &text, int level);
    // A progress event (level 99) for the logged-on member, named as the register's current row.
    void Progress(const QString &text);

private:
    void disarmAll();
    void offerMemberNumber();
    void loadBalances(const QSqlRecord &member);
    // The balances as loaded, red and bold where they warn.
    void showBalances();
    // The member ("Mem_No") whose register field holds the card's number; 0 when none.
    int memberOfCard(const QString &field, const QString &number) const;

    Station &m_station;
    SData &m_data;
    Logbook &m_logbook;
    Hooks m_hooks;
    TLogonFlags m_flags;
    std::unique_ptr<SessionRequest> m_request;
    LogonView *m_view = nullptr;
    std::unique_ptr<IntervalTimer> m_errorTimer;
    std::unique_ptr<IntervalTimer> m_closeTimer;
    std::unique_ptr<MemberWait> m_memberWait;
    std::set<LogonItem> m_exitArmed;
    std::set<LogonItem> m_changeArmed;
    LogonItem m_active = LogonItem::None;
    int m_writingText = 0;
    bool m_optionsKeyUpAttached = true;
    bool m_officeIdentified = false;  // CourtsButtonClick's log-on: the office vouches for the member
};
