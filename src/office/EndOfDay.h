#pragma once

#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

class BalancePosting;
class SData;
class Station;

// The master's daily close and the daily run of the club's external application, called with the
// monitoring loop's 5-second jobs on the master (CheckEndOfDay).
//
// The close runs once per day, at the first call on a day later than Setup "End of Day Date"
// (Parameters.EndOfDayDate): an optional restart first (REBOOTFLAG), the menus locked and the
// terminal windows closed, a local and a remote backup, the penalty check of every day from the
// stored date up to yesterday (oldest first), the balance markers by Setup "End of Month Day",
// the new date stored, the member form's report period reset, the menus unlocked, the yearly
// archive with its compaction, the sessions left over from earlier days closed, and an optional
// restart after it (TEMPSAVE). It confirms nothing and shows no message.
//
// Set apart from the first design:
//  - The restart before the close keeps the stored date: it marks the date (one second past its
//    midnight) instead of replacing it by 2000-01-01, so the restarted program closes every day
//    still open, not only yesterday. A stored 2000-01-01 (an older marker) still means yesterday.
//  - A close that fails (the local backup, a penalty check, or anything that raises) is tried
//    again after a wait that doubles with each failure in a row (from a minute, at most half an
//    hour), so slaves can reconnect between the attempts; each attempt writes one line saying when
//    the next one comes.
//  - The menus, PostingBalances and the lock are restored however the close ends.
//  - A wall clock that moved ahead by more than a day while the program ran (the time that
//    passed did not, measured on the clock that goes on while the PC sleeps or hibernates) closes
//    the day without the penalty checks of the days it jumped over, with a warning: those days
//    may lie in the real future. A master that slept through days checks every one of them. A stored date later than today (the clock
//    was ahead and has been set right) is reported and the close runs for yesterday.
//  - The external application's day is stored before the application is started, so a failure
//    to store it never starts the application again at the next call.
//  - A quit while the close runs stops it at its next safe point (its backup, which is given up,
//    or the end of a day's penalty check) before the day is stored; the next start closes the
//    day. Once the day is stored the close goes on to its end (the archive stops between days).
class EndOfDay {
public:
    static constexpr int kFirstRetryMs = 60 * 1000;
    static constexpr int kMaxRetryMs = 30 * 60 * 1000;
    static constexpr int kPlayerPortOffset = 32000;

    struct Hooks {
        // Ends this copy and starts the program again (StationApp::RestartApplication).
        Hook<void()> RestartApplication{"RestartApplication"};
        // The main window's menus (UserLevels::LockUserInterface); empty: only the flag follows.
        Hook<void(bool lock)> LockUserInterface{"LockUserInterface"};
        // Closes the terminal windows (MainForm::CloseSubForms).
        Hook<void()> CloseSubForms{"CloseSubForms"};
        // BackupService::BackupDataBase. Empty: the backup counts as failed.
        Hook<bool(int kind, const QString &reason, bool showMessages)> BackupDataBase{"BackupDataBase"};
        // The penalty check of one day that has ended; false when it failed. Empty: nothing to check.
        Hook<bool(const QDate &day)> CheckPenalties{"CheckPenalties"};
        // Resets the member form's report period (when the member form exists).
        Hook<void(DateTime start, DateTime end)> SetReportPeriod{"SetReportPeriod"};
        // ArchiveService::ArchiveData (the yearly archive, then a compaction).
        Hook<void(bool showMessages)> ArchiveData{"ArchiveData"};
        // CourtSessions::CheckExpiredUsage.
        Hook<void()> CheckExpiredUsage{"CheckExpiredUsage"};
        // ExternalApp::RunExternalApp.
        Hook<bool(const QString &fileName)> RunExternalApp{"RunExternalApp"};
        // A warning the club must act on, just logged: shown until an operator has seen it
        // (StandingWarnings::Add).
        Hook<void(const QString &text)> StandingWarning{"StandingWarning"};
        // Runs the close (and the external application's step after it) once the loop's pass that
        // found it due has ended, outside the pass, so the court loop makes its passes between the
        // close's steps (MonitoringLoop::runAfterPass). Empty: the close runs at once.
        Hook<void(std::function<void()> close)> RunBetweenPasses{"RunBetweenPasses"};
        auto all()
        {
            return listHooks(*this, RestartApplication, LockUserInterface, CloseSubForms, BackupDataBase,
                             CheckPenalties, SetReportPeriod, ArchiveData, CheckExpiredUsage, RunExternalApp,
                             StandingWarning, RunBetweenPasses);
        }
    };

    // The beginnings of the close's logbook lines that stand until an operator has seen them: a
    // backup that could not be made, a day that could not be closed, days the close left unchecked.
    static const QStringList kStandingWarnings;
    // The close as a routine at work (StationRoutines), and its line when a quit stopped it.
    static const QString kRoutineName;  // "End of Day routine"
    static const QString kStoppedForClose;

    EndOfDay(Station &station, SData &data, BalancePosting &balances);

    Hooks &hooks() { return m_hooks; }

    // The loop's job (master only).
    void CheckEndOfDay();

    // The close's penalty checks of `days` days from `first`, oldest first, each between its
    // "Start:" and "End: End of Day routine for" lines, the days sharing their writes; false
    // when one failed (said in the logbook; what the days before it kept stays).
    bool CheckPenaltyDays(DateTime first, int days);

    // The mode of the balance markers that "End of Month Day" asks for on `today`; -1: none.
    static int BalanceMode(int endOfMonthDay, DateTime today);
    // Whether the next close waits for its retry (after failures), and the failures in a row.
    bool waitingToRetry() const;
    // Whether a close has been started and has not ended (the checks meanwhile do nothing).
    bool closing() const { return m_closing; }
    int failures() const { return m_failures; }

private:
    enum class Outcome { Closed, Restarting, Failed, Stopped };
    Outcome closeDays(DateTime now);
    // The close, then the external application's step (unless the close restarts the program).
    void closeThenRunExternal();
    void runExternalApplication(DateTime now);
    void updateStatistics();
    void noteFailure();
    // The program is closing: the close stops at its next safe point.
    bool stopping() const;
    QVariant setupValue(const QString &field) const;
    void setSetupValue(const QString &field, const QVariant &value);
    void logbook(const QString &text) const;
    // Logs a line of kStandingWarnings and has it shown until seen.
    void warn(const QString &text) const;

    Station &m_station;
    SData &m_data;
    BalancePosting &m_balances;
    Hooks m_hooks;
    int m_failures = 0;
    std::optional<std::int64_t> m_nextAttemptMs;
    // The previous call, to tell a wall clock that jumped from days that passed.
    std::optional<DateTime> m_lastWall;
    std::int64_t m_lastBootMs = 0;
    bool m_clockJumped = false;
    bool m_closing = false;
};
