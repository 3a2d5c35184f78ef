#include "app/ProgramJobs.h"

#include "app/MainView.h"
#include "app/StationApp.h"
#include "database/ConfigurationLoader.h"
#include "database/ConfigurationRules.h"
#include "database/UserLevels.h"
#include "devices/HidapiTransport.h"
#include "terminal/Kiosk.h"

ProgramJobs::ProgramJobs(StationApp &app)
    : m_status(app.station(), app.data(), m_remoteTime),
      m_stamps(app.station(), app.data(), app.loader(), m_status),
      m_io(app.station(), app.data(), app.logbook(), m_status),
      m_masterTime(app.station(), app.data()),
      m_app(app),
      m_sessions(app.station(), app.data(), app.logbook()),
      m_charging(app.station(), app.data(), app.logbook()),
      m_sessionCheck(app.station(), app.data(), app.logbook(), m_sessions, m_charging, m_captions),
      m_slaveCourts(app.station(), app.data(), m_captions),
      m_autoLights(app.station(), app.data(), app.logbook(),
                   [this](const TLogRecord &rec) { return m_sessions.AddLogRecord(rec); }),
      m_bookingRecord(app.station(), app.data(), m_autoLights),
      m_bookingSlots(app.station(), app.data(), app.logbook()),
      m_bookingGrid(app.station()),
      m_usb(app.station(), app.data(), m_io, app.loop(), std::make_unique<HidapiTransport>())
{
    // A slave takes the master's time from the master's heartbeat in the station database.
    m_remoteTime.setSource(m_masterTime.source());
    // A remote shutdown closes the main window without the quit question.
    m_status.hooks().closeMainWindow = [&app] { app.closeWithoutQuestions(); };
    app.loader().hooks().SetUpTables = [this] { m_stamps.SetUpTables(); };
    // The digital I/O (with the station's rows) and the time switches load with the configuration.
    m_io.attach(app.loader());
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
