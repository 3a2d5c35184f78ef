#pragma once

#include "database/Dataset.h"
#include "database/PreparedStatements.h"
#include "platform/Hook.h"
#include "station/HeartbeatStandIn.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class RemoteTime;
class SData;
class Station;
class StationStatusView;

// One station's rows in the station database (table Status) and what the stations tell each
// other through them: the heartbeat, the status words, the slave's watch on the master with the
// wait for the master's exclusive use and the time taken from the master, the remote shutdown and
// the master's down time.
//
// Rows, keyed by "Computer Name" (the station's name) and "Master" (the row's role):
//  - "Master": the master's row; "Date" is its heartbeat, "Status" "Shared" or "Exclusive".
//  - "Slave W": written by a slave; "Date" is its heartbeat, "Status" "Open" or "Closed".
//  - "Slave R": the slave's output bytes, written by the master.
//
// Constructing it attaches the Status table's write rule to the data module's StatusTable: a
// write to a station row is tried at most three times, 100 ms apart, and then dropped silently.
class StationStatus {
public:
    // Roles of the rows (field "Master").
    static const QString kMasterRole;      // "Master"
    static const QString kSlaveReadRole;   // "Slave R"
    static const QString kSlaveWriteRole;  // "Slave W"
    static const QString kOldSlaveRole;    // "Slave": the slave's row of an older layout
    // Status words (field "Status").
    static const QString kShared;
    static const QString kExclusive;
    static const QString kOpen;
    static const QString kClosed;
    // What a slave says when no station has run as master for kNoMasterReportMs, and how the
    // text goes on: the master PC (%1) and how to start it or move the role.
    static const QString kNoMasterText;
    static const QString kNoMasterAdvice;
    // The whole text, with the master PC this slave knows of (noMasterPC).
    QString noMasterText() const;
    static constexpr std::int64_t kNoMasterReportMs = 60000;

    static constexpr int kApplicationCategory = 0;
    static constexpr int kMasterStatusCategory = 5;
    static constexpr int kTimeSyncCategory = 7;
    static constexpr int kQuietPeriodMs = 30000;  // the master "Shared" this long: reconnect
    static constexpr std::int64_t kTimeSyncIntervalMs = 6LL * 3600 * 1000;
    static constexpr int kStatusRetryMs = 100;
    static constexpr int kStatusAttempts = 3;
    static constexpr int kCloseWithoutQuestions = -10;  // user level that closes without asking
    // Heartbeats that failed in a row before the station says its writes fail.
    static constexpr int kFailedHeartbeatsReported = 3;

    // What other parts of the program do for it; each may be left empty.
    struct Hooks {
        // Disables (true) or enables (false) the main window's menus around the exclusive wait.
        // Empty: only the station's UserInterfaceLocked follows.
        Hook<void(bool lock)> LockUserInterface{"LockUserInterface"};
        // Closes the main window without questions (the user level is already -10).
        Hook<void()> closeMainWindow{"closeMainWindow"};
        auto all() { return listHooks(*this, LockUserInterface, closeMainWindow); }
    };

    // `remoteTime` reads the master's clock for ServerTimeSync (not owned).
    StationStatus(Station &station, SData &data, RemoteTime &remoteTime);

    Hooks &hooks() { return m_hooks; }
    // The main window's panels (not owned; null: nothing is shown).
    void setView(StationStatusView *view) { m_view = view; }

    // Creates or resets this station's rows. The master makes its first row by name its "Master"
    // row ("Shared", output and input bytes 0, heartbeat kept) and deletes every other station's
    // "Master" row; a slave resets its "Slave R" and "Slave W" rows (bytes 0, no heartbeat),
    // "Slave W" saying "Open" while this station is connected to the club database and "Closed"
    // otherwise. Does nothing while the monitoring is suspended.
    void SetupStatus();

    // The heartbeat (every 5 s on every station). The master stamps Setup "Saved Date Time" and
    // the "Date" of its row; a slave the "Date" of its "Slave W" row, with its status word.
    // Nothing in configuration mode, while suspended or terminating, or with the Status table
    // closed. A heartbeat that cannot be written is skipped; three in a row are reported once
    // (logbook and status bar), and so is the first that works again.
    void UpdateSavedTime();
    // The master's heartbeat goes on while a routine of its own keeps the loop's heartbeat from
    // coming (HeartbeatStandIn): the program's; tests that drive the heartbeat themselves leave
    // it off. `lateMs`: how late the loop's heartbeat may come before it is stood in for.
    void standInWhileBusy(int lateMs = HeartbeatStandIn::kLateMs, int lookMs = HeartbeatStandIn::kLookMs);
    const HeartbeatStandIn *heartbeatStandIn() const { return m_standIn.get(); }

    // The slave's watch on the master (every 5 s; it works on every second call). When the
    // master is not "Shared" the slave begins its wait for the master's exclusive use
    // (BeginExclusiveWait); otherwise it takes the master's time (ServerTimeSync). The computer
    // panel says "Master Offline" from the first check at which the master's heartbeat did not
    // move. A master role nobody holds (SData::masterRoleHeld) for kNoMasterReportMs is told on
    // the status bar and in the logbook (noMasterText).
    void CheckMasterStatus();

    // The slave's wait for the master's exclusive use, a state the station lives in rather than a
    // loop it sits in: beginning it hides the terminal windows, shows the busy panel, locks the
    // menus and closes the club connection (the station is then away from its club database and
    // its monitoring loop keeps court control going). ContinueExclusiveWait, once a second while
    // the station waits, reads the master's row: once the master has said "Shared" for a quiet
    // period of 30 s (a master that says anything else meanwhile starts it again) the wait ends
    // and the club tables open again. A read that fails raises; the loop takes a lost connection
    // for what it is, and the wait goes on once the station database is back. The wait has no
    // upper limit; a master that died meanwhile is told as any missing master is.
    void BeginExclusiveWait(const QString &masterName, const QString &word);
    // True once the wait has ended and the club tables are open again (also when there was no
    // wait); false while it goes on.
    bool ContinueExclusiveWait();
    // After a reconnection: a slave whose master holds the club database for exclusive use
    // begins its wait at once. True when it did.
    bool WaitIfMasterExclusive();

    // Sets this computer's clock from the named computer's, at most every 6 hours (a failed
    // attempt waits too). Failures and a refused clock are logged; the clock is then left alone.
    // A source that answers "pending" is asked again by FinishTimeSync (or the next call), so
    // the caller never waits for the other computer.
    void ServerTimeSync(const QString &serverName);
    // The source has its answer: the time sync that waits for it ends now.
    void FinishTimeSync();
    bool timeSyncPending() const { return !m_timeSyncServer.isEmpty(); }

    // Closes the program when Shutdown "Remote Shutdown" is set.
    void CheckRemoteShutdown();

    // The master's down time, once at the data module's creation: more than one minute since
    // Setup "Saved Date Time" adds a DownTime row. A database that never saved a time adds none.
    void UpdateDownTime();

    // --- the Status table's write rule, as attached ---
    void StatusTableBeforePost(Dataset &dataSet);
    Dataset::PostErrorAction StatusTablePostError(Dataset &dataSet, const DatabaseError &error);
    Dataset::PostErrorAction StatusTableEditError(Dataset &dataSet, const DatabaseError &error);

    // "Slave [" + name + "]" + "[Ver: " + version + "]" and "Slave [" + name + "] Master Offline".
    QString onlinePanelText() const;
    QString offlinePanelText() const;

private:
    void attach();
    void log(const QString &text, int category) const;
    void waitMs(int ms) const;
    // Puts the current Status row in edit, with the write rule's retries.
    void editStatusRow(Dataset &status);
    int writeStatusRow(const QString &sql, const QVariantList &values);
    bool locateMasterRow();
    bool locateOwnRow(const QString &role);
    void resetSlaveRow(const QString &role, const QString &logSuffix, const QString &word);
    void endExclusiveWait();
    // The master PC as far as this slave knows it: the station the settings name as master, else
    // the one whose row is the master's.
    QString noMasterPC() const;
    void lockUserInterface(bool lock);
    bool clubConnected() const;
    void noteHeartbeat(const QString &failure);
    // One statement of the heartbeat; throws DatabaseError when the database refuses it. The rows
    // it wrote.
    int heartbeatWrite(const QSqlDatabase &db, const QString &sql, const QVariantList &values);
    // Runs one of the heartbeat's writes on `db` through `q`, kept prepared; false with the
    // query's error when it cannot run.
    bool runKeptWrite(const QSqlDatabase &db, QSqlQuery &q, const QString &sql, const QVariantList &values);
    void watchMasterRole();

    // The "Id" of the master row the heartbeat writes (the master's).
    QVariant m_masterRowId;
    std::optional<std::pair<int, int>> m_standInTimes;  // standInWhileBusy(): late and look
    std::unique_ptr<HeartbeatStandIn> m_standIn;
    // The heartbeat's statements on a connection that keeps none of its own (SQLite).
    PreparedStatements m_keptWrites{4, 1};
    Station &m_station;
    SData &m_data;
    RemoteTime &m_remoteTime;
    StationStatusView *m_view = nullptr;
    Hooks m_hooks;
    QString m_timeSyncServer;  // the computer whose time is being read
    int m_failedHeartbeats = 0;
    bool m_writesFailing = false;
    std::optional<std::int64_t> m_noMasterSince;  // monotonic; since when no master was found
    bool m_noMasterReported = false;
    QString m_lastMasterName;  // the "Computer Name" of the master row last read
    // The wait for the master's exclusive use: the master's word last read, and since when it has
    // said "Shared" (monotonic).
    QString m_waitWord;
    bool m_waitReadFailed = false;
    std::int64_t m_quietStart = 0;
    int m_waitSteps = 0;
};
