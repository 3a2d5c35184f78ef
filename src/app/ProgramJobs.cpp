#include "app/ProgramJobs.h"

#include "app/MainView.h"
#include "app/StationApp.h"
#include "backup/ExternalApp.h"
#include "station/AppException.h"
#include "courts/MonitoringLoop.h"
#include "database/Station.h"
#include "station/ConfigurationLoader.h"
#include "station/ConfigurationRules.h"
#include "station/StandingWarnings.h"
#include "station/UserLevels.h"
#include "devices/HidapiTransport.h"
#include "terminal/Kiosk.h"

#include <utility>

ProgramJobs::ProgramJobs(StationApp &app, ComPortPaths comPorts)
    : m_status(app.station(), app.data(), m_remoteTime), m_stamps(app.station(), app.data(), app.loader(), m_status),
      m_connection(app.station(), app.data(), m_stamps, m_status),
      m_io(app.station(), app.data(), app.logbook(), m_status), m_masterTime(app.station(), app.data()), m_app(app),
      m_sessions(app.station(), app.data(), app.logbook()), m_charging(app.station(), app.data(), app.logbook()),
      m_sessionCheck(app.station(), app.data(), app.logbook(), m_sessions, m_charging, m_captions),
      m_slaveCourts(app.station(), app.data(), m_captions),
      m_autoLights(app.station(), app.data(), app.logbook(),
                   [this](const TLogRecord &rec) { return m_sessions.AddLogRecord(rec); }),
      m_bookingRecord(app.station(), app.data(), m_autoLights),
      m_bookingSlots(app.station(), app.data(), app.logbook()), m_bookingGrid(app.station()),
      m_usb(app.station(), app.data(), m_io, app.loop(), std::make_unique<HidapiTransport>()),
      m_serial(app.station(), app.data(), std::move(comPorts)), m_doorCards(app.station(), app.data()),
      m_logon(app.station(), app.data(), app.logbook(), m_charging, m_sessions),
      m_memberOptions(m_logon, app.station(), app.data(), m_sessions),
      m_terminalPayments(m_logon, m_memberOptions, app.station(), app.data(), m_charging),
      m_courtBooking(app.station(), app.data(), app.logbook(), m_charging), m_playerAccount(app.data()),
      m_office(app.station(), app.data(), app.logbook()),
      m_internetLog(app.station(), app.data(), app.logbook(), m_charging),
      m_endOfDay(app.station(), app.data(), m_office.balancePosting())
{
    // A busy master's heartbeat goes on through its own routines (and only then: the loop's own
    // heartbeat comes up to a pass later than every five seconds).
    static_assert(HeartbeatStandIn::kLateMs > MonitoringLoop::kFiveSecondMs + MonitoringLoop::kSessionPeriodMs);
    m_status.standInWhileBusy();
    // Back after a lost connection, the master cancels what expired as at its start.
    m_connection.hooks().CheckExpiredUsage = [this] { m_sessions.CheckExpiredUsage(); };
    // The internet log waits while a member logs on at the terminal.
    m_internetLog.hooks().LogonInProgress = [this] { return m_logon.LogonFlags().logonInProgress(); };
    m_internetLog.hooks().SetModifiedDate = [this](int id) { m_stamps.SetModifiedDate(id); };
    m_internetLog.hooks().PostSubsPayment = [this](int memberNo, double amount) -> qint64 {
        const auto row = m_office.payments().PostSubsPaymentByNumber(memberNo, InternetLog::kSubsPaymentType,
                                                                     QStringLiteral("System"), amount);
        return row ? row->Id : 0;
    };
    // The office: posts of members and their ledger rows reach the other stations through the
    // stamps; the bulk category update holds the menus; a refused value is not logged.
    m_office.setModifiedDate([this](int id) { m_stamps.SetModifiedDate(id); });
    m_office.categories().hooks().LockUserInterface = [&app](bool lock) { app.userLevels().LockUserInterface(lock); };
    const auto removeHandler = [&app] { app.appException().remove(); };
    m_office.memberRegister().hooks().RemoveExceptionHandler = removeHandler;
    m_office.categories().hooks().RemoveExceptionHandler = removeHandler;
    // A slave takes the master's time from the master's heartbeat in the station database.
    m_remoteTime.setSource(m_masterTime.source());
    m_masterTime.hooks().finished = [this] { m_status.FinishTimeSync(); };
    // A remote shutdown closes the main window without the quit question.
    m_status.hooks().closeMainWindow = [&app] { app.closeWithoutQuestions(); };
    app.loader().hooks().SetUpTables = [this] { m_stamps.SetUpTables(); };
    // The digital I/O (with the station's rows) and the time switches load with the configuration;
    // the automatic-mode output follows the Setup page's "MANUAL" tick.
    m_io.attach(app.loader());
    m_io.attach(app.configurationRules());
    // Booking slots: new slots reach the other stations through the BOOKFILE stamp; the
    // rebuilds hold the menus, close the program and put the booking-time page's filter back;
    // the booking window's grid is laid out with the configuration.
    m_bookingSlots.hooks().SetModifiedDate = [this](int id) { m_stamps.SetModifiedDate(id); };
    m_bookingSlots.hooks().LockUserInterface = [&app](bool lock) { app.userLevels().LockUserInterface(lock); };
    m_bookingSlots.hooks().CloseProgram = [&app] { app.closeWithoutQuestions(); };
    m_bookingSlots.hooks().UpdateBookingFilter = [&app] {
        ConfigurationRules &rules = app.configurationRules();
        rules.UpdateBookingFilter(rules.BookingsDayOfWeek());
    };
    app.loader().hooks().SetupBookingGrid = [this] { m_bookingGrid.SetupBookingGrid(); };
    // Court sessions: a charge stamps the register and the ledger for the other stations; the
    // session check switches the court lights.
    m_charging.hooks().SetModifiedDate = [this](int id) { m_stamps.SetModifiedDate(id); };
    m_sessionCheck.hooks().SwitchLights = [this](int court, bool state, bool flash) {
        m_io.outputs().SwitchLights(court, state, flash);
    };
    // The USB board drives the outputs' 8255 and fills the loop's key ring; the keypads and the
    // keystroke tables load with the configuration.
    m_usb.attach(app.loader());
    // Serial card readers: the ports and the card formats load with the configuration; every
    // character received puts the loop's serial check off; a door reader's card asks its door.
    app.loader().hooks().SetupComPorts = [this] { m_serial.SetupComPorts(); };
    app.loader().hooks().SetupCardFormats = [this] { m_serial.SetupCardFormats(); };
    m_serial.hooks().characterReceived = [&app] { app.loop().noteSerialCharacter(); };
    // The serial trace goes to the serial page's memo (installers set up card formats with it).
    m_serial.setTracePages(&m_usb.pages());
    m_doorCards.hooks().AccessControl = [this](int output, const QString &source, const DoorMember &member) {
        m_io.doors().AccessControl(output, source, member);
    };
    // The terminal's log-on: opponents who cannot share are named on its message panel (the
    // charging logs them itself); a session written clears the request; a card wakes the screen;
    // the pointer is parked after a log-on; the on-screen keys type through the keypad's tables;
    // the exception test panel asks the loop for its test exception.
    m_charging.hooks().ShowErrorPanel = [this](const QString &text, int seconds) {
        m_logon.ShowErrorPanel(text, seconds, true, LogonController::kMessageLeft, LogonController::kMessageTop, false);
    };
    m_sessions.hooks().LogonReset = [this](bool full) { m_logon.LogonReset(full); };
    // The booking slots a terminal session marks, moves or frees reach the other stations through
    // the BOOKFILE stamp.
    m_sessions.hooks().SetModifiedDate = [this](int id) { m_stamps.SetModifiedDate(id); };
    m_logon.hooks().ScreenSaver = [&app](bool start) { app.kiosk().ScreenSaver(start); };
    m_logon.hooks().PositionMouse = [&app] { app.kiosk().PositionMouse(); };
    m_logon.hooks().AddWINKey = [this](int keyNumber, int table) {
        m_usb.router().AddWINKey(keyNumber, table, KeyTargets::Window::Logon);
    };
    m_logon.hooks().RequestTestException = [&app] { app.loop().requestTestException(); };
    // The option menu builds the log-on window's option list and serves its choices; a booking
    // or a cancellation stamps the slots and the ledger for the other stations.
    m_memberOptions.attach();
    m_terminalPayments.attach();
    m_courtBooking.hooks().SetModifiedDate = [this](int id) { m_stamps.SetModifiedDate(id); };
    // The daily close: its restarts, the menus' lock, the sessions left over and the external
    // application and the penalty check here; the backups, the archive, the terminal windows and
    // the member form's report period are joined by the program where those parts are made.
    const auto lockUserInterface = [&app](bool lock) { app.userLevels().LockUserInterface(lock); };
    m_office.balancePosting().hooks().LockUserInterface = lockUserInterface;
    // A slave's wait while the master has the club database to itself holds the menus too.
    m_status.hooks().LockUserInterface = lockUserInterface;
    EndOfDay::Hooks &endOfDay = m_endOfDay.hooks();
    endOfDay.LockUserInterface = lockUserInterface;
    endOfDay.RestartApplication = [&app] { app.RestartApplication(); };
    endOfDay.CheckExpiredUsage = [this] { m_sessions.CheckExpiredUsage(); };
    endOfDay.CheckPenalties = [this](const QDate &day) { return m_office.penalties().CheckPenalties(day); };
    endOfDay.RunExternalApp = [&app](const QString &fileName) {
        return ExternalApp(app.station()).RunExternalApp(fileName);
    };
    // What the close could not do stays on the status bar until an operator has seen it.
    app.standingWarnings().watch(EndOfDay::kStandingWarnings);
    endOfDay.StandingWarning = [&app](const QString &text) { app.standingWarnings().Add(text); };
    // The close runs between the loop's passes, which go on while it works.
    endOfDay.RunBetweenPasses = [&app](std::function<void()> close) {
        app.loop().runAfterPass(std::move(close), EndOfDay::kRoutineName);
    };
}

void ProgramJobs::CheckForModifiedTables()
{
    m_stamps.CheckForModifiedTables();
    if (!m_app.station().terminating)
        m_app.standingWarnings().Refresh();
}

void ProgramJobs::CheckInternetLog()
{
    m_app.loop().runAfterPass([this] { m_internetLog.CheckInternetLog(); }, InternetLog::kRoutineName);
}

void ProgramJobs::CheckUserTimeout()
{
    m_app.userLevels().CheckUserTimeout();
}

void ProgramJobs::SetPasswordLevels()
{
    m_app.userLevels().SetPasswordLevels();
}

void ProgramJobs::SetWinLockLevel()
{
    m_app.userLevels().SetWinLockLevel();
}

void ProgramJobs::ScreenSaver(bool start)
{
    m_app.kiosk().ScreenSaver(start);
}

void ProgramJobs::FocusLogonButton()
{
    if (MainView *view = m_app.view())
        view->FocusLogonButton();
}

bool ProgramJobs::KeySetupPageShowing()
{
    const MainView *view = m_app.view();
    return view && view->KeySetupPageShowing();
}

void ProgramJobs::HandleScannedCards()
{
    // Taken first, so a card whose handling raised is not handled again at the next pass.
    const TScannedCards cards = std::exchange(m_serial.ScannedCards(), {});
    for (const TCardDetails &card : cards) {
        if (m_doorCards.HandleDoorCard(card))
            continue;
        // The member form waits for a card: it takes this one (asked about after the pass) and
        // the rest of the pass's cards are dropped.
        if (card.Assigned == 1 && m_office.cardAssign().Take(card.Number))
            break;
        if (card.Assigned == 1)
            m_logon.PlayerCardRead(card.Number);
    }
}
