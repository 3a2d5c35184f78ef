#pragma once

#include "database/Dataset.h"
#include "database/PreparedStatements.h"
#include "platform/Hook.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <optional>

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
    static const QString kMasterRole;     // "Master"
    static const QString kSlaveReadRole;  // "Slave R"
    static const QString kSlaveWriteRole; // "Slave W"
    static const QString kOldSlaveRole;   // "Slave": the slave's row of an older layout
    // Status words (field "Status").
    static const QString kShared;
    static const QString kExclusive;
    static const QString kOpen;
    static const QString kClosed;
    // What a slave says when no station has run as master for kNoMasterReportMs.
    static const QString kNoMasterText;
    static constexpr std::int64_t kNoMasterReportMs = 60000;

    static constexpr int kApplicationCategory = 0;
    static constexpr int kMasterStatusCategory = 5;
    static constexpr int kTimeSyncCategory = 7;
    static constexpr int kQuietPeriodMs = 30000;          // the master "Shared" this long: reconnect
    static constexpr std::int64_t kTimeSyncIntervalMs = 6LL * 3600 * 1000;
    static constexpr int kStatusRetryMs = 100;
    static constexpr int kStatusAttempts = 3;
    static constexpr int kCloseWithoutQuestions = -10;    // user level that closes without asking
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

    // The slave's watch on the master (every 5 s; it works on every second call). While the
    // master is not "Shared" the slave closes its club connection and waits until the master has
    // been "Shared" for 30 s; otherwise it takes the master's time (ServerTimeSync). The computer
    // panel says "Master Offline" from the first check at which the master's heartbeat did not
    // move. A master role nobody holds (SData::masterRoleHeld) for kNoMasterReportMs is told on
    // the status bar and in the logbook (kNoMasterText).
    void CheckMasterStatus();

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
    // `word` is the master's word that started the wait.
    void waitForSharedMaster(const QString &masterName, QString word);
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
    // The heartbeat's statements on a connection that keeps none of its own (SQLite).
    PreparedStatements m_keptWrites{4, 1};
    Station &m_station;
    SData &m_data;
    RemoteTime &m_remoteTime;
    StationStatusView *m_view = nullptr;
    Hooks m_hooks;
    QString m_timeSyncServer;   // the computer whose time is being read
    int m_failedHeartbeats = 0;
    bool m_writesFailing = false;
    std::optional<std::int64_t> m_noMasterSince;   // monotonic; since when no master was found
    bool m_noMasterReported = false;
};
