// The log-on controller: set-up, small helpers, window events, messages, resets and endings, the option menu.

#include "terminal/LogonController.h"

#include "database/CommitOutcome.h"
#include "database/Dataset.h"
#include "database/MemberName.h"
#include "database/SData.h"
#include "database/Station.h"
#include "station/LevelVisibility.h"
#include "station/Logbook.h"
#include "terminal/MemberWait.h"
#include "terminal/RefusedWrite.h"
#include "terminal/SessionRequest.h"

#include <QLocale>
#include <cmath>

const QString LogonController::kMethodKeypad = QStringLiteral("using keypad");
const QString LogonController::kMethodReader = QStringLiteral("using reader");
const QString LogonController::kMethodMouse = QStringLiteral("using mouse");
const QString LogonController::kMethodKeyboard = QStringLiteral("using keyboard");
const QString LogonController::kMethodOperator = QStringLiteral("by operator");
// Differs from kMethodOperator only in the capital O.
const QString LogonController::kMethodMemberForm = QStringLiteral("by Operator");
const QString LogonController::kRestrictedAccess = QStringLiteral("RESTRICTED ACCESS");
// The text an empty start time shows, blanks around the colon; SetupOtherEdits writes it into the
// start time edit.
const QString LogonController::kEmptyStartTime = QStringLiteral("  :  ");

namespace {

// The terminal user level.
constexpr int kTerminalLevel = 4;

class QtTimerFactory {
public:
    // The default factory, used when the constructor gets none; each call makes a separate Qt
    // interval timer.
    std::unique_ptr<IntervalTimer> operator()() const { return std::make_unique<QtIntervalTimer>(); }
};

}  // namespace

LogonController::LogonController(Station &station, SData &data, Logbook &logbook, SessionCharging &charging,
                                 CourtSessions &sessions, TimerFactory timers)
    : m_station(station), m_data(data), m_logbook(logbook)
{
    if (!timers)
        timers = QtTimerFactory();
    // Two timers from one factory, so the message panel and the window close run and stop
    // independently.
    m_errorTimer = timers();
    m_closeTimer = timers();
    m_request = std::make_unique<SessionRequest>(*this, station, data, logbook, charging, sessions);
}

LogonController::~LogonController() = default;

void LogonController::setView(LogonView *view)
{
    m_view = view;
    // With the view gone no window can show or deliver input, so the showing flag, armed exits and
    // active item are cleared.
    if (!view) {
        m_station.logonFormShowing = false;
        m_exitArmed.clear();
        m_active = LogonItem::None;
    }
}

bool LogonController::windowShowing() const
{
    return m_view && m_view->windowVisible();
}

// --- small helpers -----------------------------------------------------------------------------

QString LogonController::StripLeadingZeros(const QString &text)
{
    qsizetype i = 0;
    // Skips only leading '0' characters: "0042" gives "42", "000" gives an empty string, and an
    // empty text stays empty.
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    return text.mid(i);
}

QString LogonController::GetMemberName() const
{
    return ::GetMemberName(m_data.ClublistTable());
}

void LogonController::MemberEvent(int memberNo, const QString &name, const QString &text, int level)
{
    m_logbook.MemberEventLog(memberNo, name, text, level);
}

void LogonController::Progress(const QString &text)
{
    MemberEvent(m_flags.MemberNo, GetMemberName(), text, kProgressLevel);
}

void LogonController::setText(LogonItem item, const QString &text)
{
    if (!m_view)
        return;
    // A counter, so text written while it is raised keeps it above zero until the outermost write
    // returns.
    ++m_writingText;
    m_view->setText(item, text);
    --m_writingText;
}

QString LogonController::text(LogonItem item) const
{
    return m_view ? m_view->text(item) : QString();
}

void LogonController::setVisible(LogonItem item, bool visible)
{
    if (m_view)
        m_view->setVisible(item, visible);
}

// --- window events -----------------------------------------------------------------------------

void LogonController::FormShow()
{
    m_station.logonFormShowing = true;
    m_flags.LogonActivity = m_station.clock().now();
    // The test panel is visible only at the superuser level and hidden otherwise.
    setVisible(LogonItem::TestExceptPanel, LevelVisibility::isSuperuser(m_station.CurrentUser.Level));
}

void LogonController::FormHide()
{
    m_station.logonFormShowing = false;
    m_closeTimer->stop();
    // A hidden window offers no input.
    disarmAll();
    LogonReset(true);
}

void LogonController::FormActivate()
{
    if (!m_view)
        return;
    Dataset &setup = m_data.SetupTable();
    if (!setup.isActive())
        return;
    // Refreshed only in Browse state; a setup table in another state is read as it stands.
    if (setup.state() == Dataset::State::Browse)
        setup.refreshTable();
    // The font field may be absent, and then an empty font is passed; the text and colour fields
    // are read by name.
    const Field *font = setup.findField(QStringLiteral("Player Information Font"));
    m_view->setPlayerInformation(setup.fieldByName(QStringLiteral("Player Information")).asString(),
                                 setup.fieldByName(QStringLiteral("Player Information Color")).asInt(),
                                 font ? font->asString() : QString());
}

// --- messages ----------------------------------------------------------------------------------

void LogonController::ShowErrorPanel(const QString &Text, int Seconds, bool Show, int Left, int Top, bool LogEvent)
{
    setText(LogonItem::ErrorLabel, Text);
    if (Show) {
        // Logged only when asked for and there is text; with no member name the event is logged
        // under "System".
        if (LogEvent && !Text.isEmpty())
            MemberEvent(m_flags.MemberNo, m_flags.MemberName.isEmpty() ? QStringLiteral("System") : m_flags.MemberName,
                        Text, 0);
        if (m_view) {
            m_view->moveErrorPanel(Left, Top, -1);
            m_view->setVisible(LogonItem::ErrorPanel, true);
        }
        // Seconds become milliseconds, so 5 gives 5000; when the timer fires, ErrorTimerTimer
        // hides the panel.
        m_errorTimer->start(Seconds * 1000, [this] { ErrorTimerTimer(); });
    } else {
        // Hiding also stops the timer, so no pending tick acts on a later message.
        setVisible(LogonItem::ErrorPanel, false);
        m_errorTimer->stop();
    }
    if (m_view)
        m_view->processMessages();
}

void LogonController::showMessage(const QString &text, bool logEvent, int seconds)
{
    // Both message kinds share one panel and place; only the alert state differs, on here and off
    // for information.
    if (m_view)
        m_view->setAlert(LogonItem::ErrorLabel, true);
    ShowErrorPanel(text, seconds, true, kMessageLeft, kMessageTop, logEvent);
}

void LogonController::showInformation(const QString &text, int seconds)
{
    if (m_view)
        m_view->setAlert(LogonItem::ErrorLabel, false);
    ShowErrorPanel(text, seconds, true, kMessageLeft, kMessageTop, false);
}

void LogonController::WriteRefused(const QString &what, const std::exception &cause)
{
    // The line first: while another program still holds the database the logbook keeps it
    // queued, where the member's event may be lost.
    RefusedWrite::Log(m_station, m_flags.MemberNo, what, cause);
    showMessage(RefusedWrite::Message(what, cause), true);
}

ProgressDisplay &LogonController::memberWait()
{
    // Made once, on first use. Empty text from the wait hides the panel. Other text is shown as
    // information for the look-for time in whole seconds plus kMessageSeconds, so 2500 ms counts
    // as 2.
    if (!m_memberWait)
        m_memberWait = std::make_unique<MemberWait>([this](const QString &text) {
            if (text.isEmpty())
                hideMessage();
            else
                showInformation(text, CommitOutcome::kLookForMs / 1000 + kMessageSeconds);
        });
    return *m_memberWait;
}

void LogonController::hideMessage()
{
    // Shows an empty, hidden message with its timer stopped; the hide branch does not use the
    // position arguments.
    ShowErrorPanel(QString(), 0, false, kMessageLeft, kMessageTop, false);
}

void LogonController::ErrorTimerTimer()
{
    m_errorTimer->stop();
    // The window closes only when this was asked for and the window shows; the flag is cleared
    // first, so it acts once.
    if (m_flags.CloseAfterError && windowShowing()) {
        m_flags.CloseAfterError = false;
        HideLogonForm();
    }
    // The panel is hidden in every case, whether the window closed or not.
    setVisible(LogonItem::ErrorPanel, false);
}

void LogonController::CloseTimerTimer()
{
    m_closeTimer->stop();
    if (windowShowing())
        HideLogonForm();
}

// --- resets and endings ------------------------------------------------------------------------

void LogonController::LogonReset(bool Full)
{
    TLogonFlags &f = m_flags;
    // A full reset ends the member's log-on. It is logged as complete only for a member number
    // above 0, and every member, credit and offer field goes back to its empty value.
    if (Full) {
        if (f.MemberNo > 0)
            MemberEvent(f.MemberNo, f.MemberName, QStringLiteral("Logon - complete"), 0);
        f.MemberNo = 0;
        f.MemberName.clear();
        f.MemberPIN = 0;
        f.EnteredMemberNo = 0;
        f.LogonActivity = DateTime(TLogonFlags::kNoActivity);
        f.OptionMode = -1;
        f.CloseAfterError = false;
        f.RestrictedAccess = false;
        f.SubsWarning = false;
        f.LightBalance = 0;
        f.MinCredit = 0;
        f.WarnCredit = 0;
        f.SubsBalance = 0;
        f.MaxSubs = 0;
        f.Postdated = false;
        f.Blocked = false;
        f.OfferPayment = false;
        f.OfferPenalty = false;
        f.OfferPINChange = false;
        f.OfferOpponentLogon = false;
        f.ApplyVisitors = {};
        f.InvalidCount = 0;
        // The pointer is parked only when the station is at the terminal level, 4.
        if (m_station.CurrentUser.Level == kTerminalLevel)
            m_hooks.PositionMouse();
        f.FocusControl = LogonItem::None;
        m_hooks.ResetComputerPanel();
        f.MenuLevel = 0;
    }
    // Both kinds of reset clear the session being put together: start, duration, court, period,
    // cost sharing and opponents, with -1 in every opponent code and in the booking index.
    f.ErrorSource = 0;
    f.StartTime = DateTime();
    f.Duration = 0;
    f.Court = 0;
    f.Period = 0;
    f.ShareCosts = false;
    for (TOpponent &opponent : f.Opponents)
        opponent.MemberNo = 0;
    f.OpponentCodes.fill(-1);
    f.OpponentsRequired = 1;
    f.OpponentIndex = 1;
    f.BookingIndex = -1;
}

void LogonController::TerminateLogon(bool ClearError, float Delay)
{
    if (ClearError)
        hideMessage();
    // Nothing left behind is checked on the way out.
    disarmAll();
    if (m_view) {
        // The dummy edit is shown and offered while the window waits to close.
        setVisible(LogonItem::DummyEdit, true);
        Offer(LogonItem::DummyEdit);
        m_view->processMessages();
    }
    // Logged before the reset, because the reset zeroes the MemberNo that Progress writes the line
    // under.
    Progress(QStringLiteral("Terminate logon"));
    LogonReset(true);
    // Delay is in seconds and is rounded to milliseconds, so 1.25 gives 1250; the close timer then
    // hides the window if it still shows.
    m_closeTimer->start(int(std::lround(Delay * 1000.0f)), [this] { CloseTimerTimer(); });
}

void LogonController::RefreshMainMenu(bool ClearPanels)
{
    if (ClearPanels)
        ClearLogonPanels();
    SetupMemberOptions(0);
    // A fresh main menu clears the cancelled state.
    LogonCancelled = false;
    if (m_view)
        m_view->processMessages();
}

void LogonController::ClearLogonPanels()
{
    hideMessage();
    setText(LogonItem::OptionLabel, QString());
    // The status line keeps its restricted-access text while the member is restricted.
    setText(LogonItem::StatusLabel, m_flags.RestrictedAccess ? kRestrictedAccess : QString());
    for (LogonItem fee : {LogonItem::MemberFeeLabel, LogonItem::VisitorFeeLabel, LogonItem::TotalFeeLabel})
        setText(fee, QString());
}

void LogonController::SetupOtherEdits()
{
    setVisible(LogonItem::TimePanel, false);
    for (LogonItem input : {LogonItem::StartTimeEdit, LogonItem::DurationEdit, LogonItem::ExtraTimeEdit,
                            LogonItem::OpponentPINEdit, LogonItem::PaymentEdit}) {
        // Exits and changes are disarmed before the texts are written. Only the start time and
        // duration changes are armed again, after their texts, so these writes run no change
        // checks.
        DisarmExit(input);
        DisarmChange(input);
    }
    setText(LogonItem::StartTimeEdit, kEmptyStartTime);
    ArmChange(LogonItem::StartTimeEdit);
    setText(LogonItem::DurationEdit, QString());
    ArmChange(LogonItem::DurationEdit);
    for (LogonItem input : {LogonItem::ExtraTimeEdit, LogonItem::OpponentPINEdit, LogonItem::PaymentEdit})
        setText(input, QString());
    for (LogonItem panel : {LogonItem::ExtraTimePanel, LogonItem::OpponentPINPanel, LogonItem::PaymentPanel})
        setVisible(panel, false);
    // All five inputs end enabled.
    if (m_view) {
        for (LogonItem input : {LogonItem::StartTimeEdit, LogonItem::DurationEdit, LogonItem::ExtraTimeEdit,
                                LogonItem::OpponentPINEdit, LogonItem::PaymentEdit})
            m_view->setEnabled(input, true);
    }
}

void LogonController::CheckFocus()
{
    if (!m_view)
        return;
    // The window is brought to the front only when it is not already active; the remembered
    // control then gets the focus again.
    if (!m_view->isActiveForm())
        m_view->bringToFront();
    if (m_flags.FocusControl != LogonItem::None)
        SetActiveControl(m_flags.FocusControl);
}

void LogonController::HideLogonForm()
{
    if (m_view)
        m_view->hideWindow();
}

void LogonController::CheckLogonTimeout()
{
    // Times out only while a log-on is in progress, once more than kIdleTimeoutMs have passed
    // since LogonActivity.
    if (!m_flags.logonInProgress())
        return;
    if (DateTime::msBetween(m_flags.LogonActivity, m_station.clock().now()) <= kIdleTimeoutMs)
        return;
    // The log-on ends whichever window is active, so the next person finds no menu of his; once.
    if (m_flags.MemberNo > 0)
        MemberEvent(m_flags.MemberNo, m_flags.MemberName, QStringLiteral("Logon - timed out"), 0);
    disarmAll();
    if (windowShowing())
        HideLogonForm();  // hiding ends the log-on
    // Checked again: when hiding the window has already reset the log-on, nothing is left to
    // reset; otherwise the reset is done here.
    if (m_flags.logonInProgress())
        LogonReset(true);
    // The account and booking windows are hidden whether or not the log-on window was showing.
    m_hooks.HidePlayerAccountForm();
    m_hooks.HideCourtBookingForm();
}

void LogonController::DiscardLogon()
{
    if (!m_view)
        return;
    TerminateLogon(true, kTerminateDelay);
    // The pause is made only when the station provides a wait function.
    if (m_station.waitMilliSec)
        m_station.waitMilliSec(200);
    // Hidden now rather than when the close timer fires; that timer then finds the window hidden
    // and does nothing.
    HideLogonForm();
}

// --- the option menu ---------------------------------------------------------------------------

void LogonController::SetupMemberOptions(int mode)
{
    // A wired hook replaces the whole built-in setup below.
    if (m_hooks.SetupMemberOptions.wired()) {
        m_hooks.SetupMemberOptions(mode);
        return;
    }
    // Until the option menu is built, the option list area is shown as it stands.
    if (mode == 0) {
        SetupOtherEdits();
        LogonReset(false);
    }
    m_flags.OptionMode = mode;
    m_flags.MenuLevel = mode;
    ArmExit(LogonItem::MemberOptionsList);
    ShowMemberOptions();
    m_flags.OptionMoves = 0;
}

void LogonController::ShowMemberOptions()
{
    setVisible(LogonItem::OptionsPanel, true);
    setVisible(LogonItem::MemberOptionsList, true);
    Offer(LogonItem::MemberOptionsList);
}

void LogonController::CloseMemberOptions()
{
    // Hiding the list also disarms its exit, undoing what SetupMemberOptions armed.
    setVisible(LogonItem::MemberOptionsList, false);
    DisarmExit(LogonItem::MemberOptionsList);
}
