#pragma once

#include "courts/AutoLights.h"
#include "courts/BookingGridLayout.h"
#include "courts/BookingRecord.h"
#include "courts/BookingSlots.h"
#include "courts/CourtCaptions.h"
#include "courts/CourtIO.h"
#include "courts/CourtSessions.h"
#include "courts/SessionCharging.h"
#include "courts/SessionCheck.h"
#include "courts/SlaveCourts.h"
#include "courts/StationJobs.h"
#include "station/ConnectionKeeper.h"
#include "station/MasterHeartbeatTime.h"
#include "station/StationStatus.h"
#include "station/TableStamps.h"
#include "devices/DoorCardReaders.h"
#include "devices/SerialCardReaders.h"
#include "devices/UsbDevices.h"
#include "office/EndOfDay.h"
#include "office/InternetLog.h"
#include "office/Office.h"
#include "platform/RemoteTime.h"
#include "terminal/CourtBooking.h"
#include "terminal/LogonController.h"
#include "terminal/MemberOptions.h"
#include "terminal/PlayerAccount.h"
#include "terminal/TerminalPayments.h"

class StationApp;

// The station jobs of the running program: each routine the loop, the start-up and the close
// call is handed to the subsystem that owns it. Subsystems join by adding their part here.
class ProgramJobs : public StationJobs {
public:
    // Attaches itself to the station's data module and loader; give it to StationApp::setJobs
    // before the data module is created.
    // `comPorts`: where the serial ports' devices are (tests use pseudo-terminals of their own).
    explicit ProgramJobs(StationApp &app, ComPortPaths comPorts = ComPortPaths());

    StationStatus &status() { return m_status; }
    // The master's clock as a slave reads it (tests keep it from setting the computer's clock),
    // from the master's heartbeat.
    RemoteTime &remoteTime() { return m_remoteTime; }
    MasterHeartbeatTime &masterTime() { return m_masterTime; }
    TableStamps &stamps() { return m_stamps; }

    // --- stations and their rows ---
    void UpdateDownTime() override { m_status.UpdateDownTime(); }
    void UpdateSavedTime() override { m_status.UpdateSavedTime(); }
    void CheckMasterStatus() override { m_status.CheckMasterStatus(); }
    // --- change stamps, ending with the remote-shutdown check; then the standing warnings that
    // other stations raised or saw ---
    void CheckForModifiedTables() override;
    // --- a lost club database ---
    ConnectionKeeper &connection() { return m_connection; }
    bool ReconnectDatabase() override { return m_connection.ReconnectDatabase(); }

    // --- outputs, inputs, lights, time switches, doors and night light ---
    CourtIO &courtIO() { return m_io; }
    void SwitchLights(int court, bool state, bool flash) override { m_io.outputs().SwitchLights(court, state, flash); }
    void TimerControl() override { m_io.timeSwitches().TimerControl(); }
    void CheckNightLight(bool trigger) override { m_io.timeSwitches().CheckNightLight(trigger); }
    void UpdateInputs() override { m_io.outputs().CheckInputs(); }
    void AccessControl(int output, const QString &source) override { m_io.doors().AccessControl(output, source); }
    void SetOutput(int assigned, bool state) override { m_io.outputs().SetOutput(assigned, state); }

    // --- booking slots: the master builds them, every station follows the current slot ---
    BookingSlots &bookingSlots() { return m_bookingSlots; }
    BookingRecord &bookingRecord() { return m_bookingRecord; }
    BookingGridLayout &bookingGrid() { return m_bookingGrid; }
    void CheckBookingData() override { m_bookingSlots.CheckBookingData(); }
    void UpdateBookingRecord() override { m_bookingRecord.UpdateBookingRecord(); }
    void FollowTheTime() override { m_bookingRecord.FollowTheTime(); }

    // --- court sessions: their rows, the master's session check, charging, the slave panels ---
    CourtSessions &sessions() { return m_sessions; }
    SessionCharging &charging() { return m_charging; }
    CourtCaptions &courtCaptions() { return m_captions; }
    SessionCheck &sessionCheck() { return m_sessionCheck; }
    void CheckSessions() override { m_sessionCheck.CheckSessions(); }
    void ClearUsageBookmarks() override { m_sessionCheck.ClearUsageBookmarks(); }
    void CheckExpiredUsage() override { m_sessions.CheckExpiredUsage(); }
    void UpdateSlaveCourts() override { m_slaveCourts.UpdateSlaveCourts(); }

    // --- operators, the kiosk and the main window (StationApp::userLevels, kiosk, view) ---
    void CheckUserTimeout() override;
    void SetPasswordLevels() override;
    void SetWinLockLevel() override;
    void ScreenSaver(bool start) override;
    void FocusLogonButton() override;
    bool KeySetupPageShowing() override;

    // --- the USB board and its keypads (the board check also looks for the board) ---
    UsbDevices &usb() { return m_usb; }
    void CheckIOWStatus(int command) override { m_usb.CheckIOWStatus(command); }
    void DealWithKey(const TKeysFound &key) override { m_usb.router().DealWithKey(key); }
    void ShowKeyPress() override { m_usb.keypadPage().ShowKeyPress(); }
    void DetachUsbEvents() override { m_usb.board().DetachUsbEvents(); }

    // --- serial card readers (cards into ScannedCards; door readers' cards open their doors) ---
    SerialCardReaders &serialReaders() { return m_serial; }
    DoorCardReaders &doorCards() { return m_doorCards; }
    void ServiceComPorts() override { m_serial.ServiceComPorts(); }
    bool InputWaiting() override { return m_serial.InputWaiting(); }
    void CheckRS232Status() override { m_serial.CheckRS232Status(); }
    void CloseComPorts() override { m_serial.CloseComPorts(); }
    // Empties ScannedCards and hands each door reader's card to its door and each player
    // reader's card to the terminal's log-on.
    void HandleScannedCards() override;

    // --- the terminal's log-on (the log-on window joins with CourtLogonForm::setController) ---
    LogonController &logon() { return m_logon; }
    void LogonReset(bool full) override { m_logon.LogonReset(full); }
    void CheckLogonTimeout() override { m_logon.CheckLogonTimeout(); }
    void DiscardLogon() override { m_logon.DiscardLogon(); }
    // The option menu in the log-on window, and the rules of the booking and account windows.
    MemberOptions &memberOptions() { return m_memberOptions; }
    // The payment, penalty and PIN change entries of the option menu.
    TerminalPayments &terminalPayments() { return m_terminalPayments; }
    CourtBooking &courtBooking() { return m_courtBooking; }
    PlayerAccount &playerAccount() { return m_playerAccount; }

    // --- the office: the member register, its audit trail and the categories ---
    Office &office() { return m_office; }
    // --- the rows of the internet booking service (master only, every 300 s; a run goes on
    // between the loop's passes, which keep their rhythm while it works) ---
    InternetLog &internetLog() { return m_internetLog; }
    void CheckInternetLog() override;
    // --- the master's daily close and the external application (every 5 s on the master) ---
    EndOfDay &endOfDay() { return m_endOfDay; }
    void CheckEndOfDay() override { m_endOfDay.CheckEndOfDay(); }

private:
    RemoteTime m_remoteTime;
    StationStatus m_status;
    TableStamps m_stamps;
    ConnectionKeeper m_connection;
    CourtIO m_io;
    MasterHeartbeatTime m_masterTime;
    StationApp &m_app;
    CourtSessions m_sessions;
    CourtCaptions m_captions;
    SessionCharging m_charging;
    SessionCheck m_sessionCheck;
    SlaveCourts m_slaveCourts;
    AutoLights m_autoLights;
    BookingRecord m_bookingRecord;
    BookingSlots m_bookingSlots;
    BookingGridLayout m_bookingGrid;
    UsbDevices m_usb;
    SerialCardReaders m_serial;
    DoorCardReaders m_doorCards;
    LogonController m_logon;
    MemberOptions m_memberOptions;
    TerminalPayments m_terminalPayments;
    CourtBooking m_courtBooking;
    PlayerAccount m_playerAccount;
    Office m_office;
    InternetLog m_internetLog;
    EndOfDay m_endOfDay;
};
