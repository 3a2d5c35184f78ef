#pragma once

#include "courts/KeysFound.h"

#include <QString>

// The routines of the other subsystems that the monitoring loop, the start-up and the close call,
// named as the subsystems name them. Each does nothing here; the subsystem that owns a routine
// overrides it, so the loop's schedule and the start-up order stay in one place.
//
// Every call comes from the user-interface thread. A routine may raise: the loop logs it and goes
// on with its other jobs.
class StationJobs {
public:
    virtual ~StationJobs() = default;

    // --- the timed jobs of the session pass ---
    // Day roll-over: forget the running-session position of every court.
    virtual void ClearUsageBookmarks() {}
    // The office user's idle time-out (every pass).
    virtual void CheckUserTimeout() {}
    // Master, 5-second group.
    virtual void CheckBookingData() {}  // also at start-up
    virtual void SwitchLights(int court, bool state, bool flash)
    {
        (void)court;
        (void)state;
        (void)flash;
    }
    virtual void CheckEndOfDay() {}
    // Slave, 5-second group.
    virtual void CheckMasterStatus() {}
    // Every station, 5-second group.
    virtual void UpdateSavedTime() {}
    virtual void UpdateBookingRecord() {}
    virtual void CheckForModifiedTables() {}
    // End of the 5-second group: the log-on button takes the focus on the courts page when no
    // office user is logged in and the log-on window is hidden.
    virtual void FocusLogonButton() {}
    // 10 s without a key-matrix report: the board check (1 enables the key reports again).
    virtual void CheckIOWStatus(int command) { (void)command; }
    // Every 60 s without a serial character.
    virtual void CheckRS232Status() {}
    // Master, every 300 s.
    virtual void CheckInternetLog() {}
    // The terminal's time-out: 60 s after the last terminal input the log-on in progress ends.
    virtual void CheckLogonTimeout() {}
    // Master, every pass, in this order.
    virtual void CheckSessions() {}
    virtual void TimerControl() {}
    virtual void CheckNightLight(bool trigger) { (void)trigger; }
    virtual void UpdateInputs() {}  // on a slave too (its pending input changes)
    virtual void AccessControl(int output, const QString &source)
    {
        (void)output;
        (void)source;
    }
    // Slave, every pass unless paused (configuration mode, member form, log-on window).
    virtual void SetOutput(int assigned, bool state)
    {
        (void)assigned;
        (void)state;
    }
    virtual void UpdateSlaveCourts() {}

    // --- the fast pass: keys, serial ports, cards ---
    // The key setup page of the configuration is showing: keys are shown there, not routed.
    virtual bool KeySetupPageShowing() { return false; }
    virtual void ShowKeyPress() {}
    // Wakes (false) or starts (true) the screen saver.
    virtual void ScreenSaver(bool start) { (void)start; }
    virtual void DealWithKey(const TKeysFound &key) { (void)key; }
    virtual void ServiceComPorts() {}
    // Whether serial characters or scanned cards wait for MainLoop (the loop then wakes at its
    // next MainLoop instead of the next session pass).
    virtual bool InputWaiting() { return false; }
    // Handles every scanned card (terminal log-on, card assignment in the member form, door
    // readers) and empties the list.
    virtual void HandleScannedCards() {}

    // --- the club database away (lost, or held for an exclusive use) ---
    // Called once a second while the club database is not there for the station: reconnects
    // when a lost database can be reached again, opens the club tables that wait to be opened
    // after an exclusive use, and goes on with a slave's wait for the master's exclusive use; then
    // reloads what the station holds. True once it is back.
    virtual bool ReconnectDatabase() { return false; }
    // Meanwhile: the court display follows the time from the rows the station holds, reading
    // nothing (the booking grid's current slot).
    virtual void FollowTheTime() {}

    // --- start-up and close ---
    // The master's down time since its last heartbeat (the data module's creation).
    virtual void UpdateDownTime() {}
    virtual void CheckExpiredUsage() {}
    virtual void LogonReset(bool full) { (void)full; }
    // After an exception ended the loop: ends a log-on in progress (error panel cleared, 0.1 s),
    // waits 200 ms and frees the log-on window, when that window exists.
    virtual void DiscardLogon() {}
    // Menus and pages for the current user level; the desktop lock for the current user.
    virtual void SetPasswordLevels() {}
    virtual void SetWinLockLevel() {}
    // Closes every serial port of this station, each with its logbook line.
    virtual void CloseComPorts() {}
    // Detaches the USB board's data and device-change events.
    virtual void DetachUsbEvents() {}
};
