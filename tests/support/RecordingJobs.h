/*
 * Each override of the station's jobs passes a name to hit(), which appends it to calls, runs
 * onCall and then throws if the test listed that name. Some names carry their arguments, as
 * "SwitchLights(3)" or "SetOutput(2,true)", so a test must use the whole string in failing,
 * aborting and count(). KeySetupPageShowing() and InputWaiting() only return the fields set by the
 * test: they are neither recorded nor able to raise.
 */
#pragma once

// Station jobs that record every call by name, and raise from the jobs a test names.

#include "courts/StationJobs.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"

#include <QSet>
#include <QStringList>
#include <functional>

class RecordingJobs : public StationJobs {
public:
    // Names in call order, with any argument text already folded in.
    QStringList calls;
    // A name such as "CheckIOWStatus(5)" makes only that command fail, and "CheckIOWStatus(6)"
    // still passes.
    QSet<QString> failing;   // raise DatabaseError(name + " failed")
    QSet<QString> aborting;  // raise the silent abort
    // Runs before the failing and aborting sets are checked, so it can add the current name to one
    // of them and make this same call raise.
    std::function<void(const QString &name)> onCall;

    // Counts exact matches only: count("SwitchLights") is 0 after a call to SwitchLights(1).
    int count(const QString &name) const { return int(calls.count(name)); }

    void hit(const QString &name)
    {
        // Recorded before any raise, so a job that throws still shows in calls and count().
        calls << name;
        if (onCall)
            onCall(name);
        // Checked first, so a name that is in both sets raises DatabaseError and never Abort.
        if (failing.contains(name))
            throw DatabaseError(name + QStringLiteral(" failed"));
        if (aborting.contains(name))
            throw Abort();
    }

    void ClearUsageBookmarks() override { hit(QStringLiteral("ClearUsageBookmarks")); }
    void CheckUserTimeout() override { hit(QStringLiteral("CheckUserTimeout")); }
    void CheckBookingData() override { hit(QStringLiteral("CheckBookingData")); }
    // Only the court number is kept. Two calls that differ only in the two flags record the same
    // name.
    void SwitchLights(int court, bool, bool) override { hit(QStringLiteral("SwitchLights(%1)").arg(court)); }
    void CheckEndOfDay() override { hit(QStringLiteral("CheckEndOfDay")); }
    void CheckMasterStatus() override { hit(QStringLiteral("CheckMasterStatus")); }
    void UpdateSavedTime() override { hit(QStringLiteral("UpdateSavedTime")); }
    void UpdateBookingRecord() override { hit(QStringLiteral("UpdateBookingRecord")); }
    void CheckForModifiedTables() override { hit(QStringLiteral("CheckForModifiedTables")); }
    void FocusLogonButton() override { hit(QStringLiteral("FocusLogonButton")); }
    void CheckIOWStatus(int command) override { hit(QStringLiteral("CheckIOWStatus(%1)").arg(command)); }
    void CheckRS232Status() override { hit(QStringLiteral("CheckRS232Status")); }
    void CheckInternetLog() override { hit(QStringLiteral("CheckInternetLog")); }
    void CheckLogonTimeout() override { hit(QStringLiteral("CheckLogonTimeout")); }
    void CheckSessions() override { hit(QStringLiteral("CheckSessions")); }
    void TimerControl() override { hit(QStringLiteral("TimerControl")); }
    void CheckNightLight(bool trigger) override
    {
        // The flag is written out as "true" or "false", not as 1 or 0.
        hit(QStringLiteral("CheckNightLight(%1)").arg(trigger ? "true" : "false"));
    }
    void UpdateInputs() override { hit(QStringLiteral("UpdateInputs")); }
    // The string argument is dropped from the recorded name.
    void AccessControl(int output, const QString &) override { hit(QStringLiteral("AccessControl(%1)").arg(output)); }
    void SetOutput(int assigned, bool state) override
    {
        hit(QStringLiteral("SetOutput(%1,%2)").arg(assigned).arg(state ? "true" : "false"));
    }
    void UpdateSlaveCourts() override { hit(QStringLiteral("UpdateSlaveCourts")); }

    bool keySetupPageShowing = false;
    // Returns the field without recording the call, so it cannot be made to fail.
    bool KeySetupPageShowing() override { return keySetupPageShowing; }
    void ShowKeyPress() override { hit(QStringLiteral("ShowKeyPress")); }
    void ScreenSaver(bool start) override { hit(QStringLiteral("ScreenSaver(%1)").arg(start ? "true" : "false")); }
    void DealWithKey(const TKeysFound &key) override
    {
        hit(QStringLiteral("DealWithKey(%1,%2)").arg(key.KeyNumber).arg(key.Pad));
    }
    void ServiceComPorts() override { hit(QStringLiteral("ServiceComPorts")); }
    bool inputWaiting = false;  // serial characters or cards wait for the main pass
    // Like keySetupPageShowing: not recorded and not failable.
    bool InputWaiting() override { return inputWaiting; }
    void HandleScannedCards() override { hit(QStringLiteral("HandleScannedCards")); }

    void UpdateDownTime() override { hit(QStringLiteral("UpdateDownTime")); }
    void CheckExpiredUsage() override { hit(QStringLiteral("CheckExpiredUsage")); }
    void LogonReset(bool full) override { hit(QStringLiteral("LogonReset(%1)").arg(full ? "true" : "false")); }
    void DiscardLogon() override { hit(QStringLiteral("DiscardLogon")); }
    void SetPasswordLevels() override { hit(QStringLiteral("SetPasswordLevels")); }
    void SetWinLockLevel() override { hit(QStringLiteral("SetWinLockLevel")); }
    void CloseComPorts() override { hit(QStringLiteral("CloseComPorts")); }
    void DetachUsbEvents() override { hit(QStringLiteral("DetachUsbEvents")); }
};
