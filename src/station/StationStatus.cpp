#include "station/StationStatus.h"

#include "database/ChangeNotices.h"
#include "database/DatasetEdits.h"
#include "database/SData.h"
#include "database/DataVersion.h"
#include "database/Station.h"
#include "station/StationStatusView.h"
#include "platform/RemoteTime.h"

#include <QSqlError>
#include <QSqlQuery>

const QString StationStatus::kMasterRole = QStringLiteral("Master");
const QString StationStatus::kSlaveReadRole = QStringLiteral("Slave R");
const QString StationStatus::kSlaveWriteRole = QStringLiteral("Slave W");
const QString StationStatus::kOldSlaveRole = QStringLiteral("Slave");
const QString StationStatus::kShared = QStringLiteral("Shared");
const QString StationStatus::kExclusive = QStringLiteral("Exclusive");
const QString StationStatus::kOpen = QStringLiteral("Open");
const QString StationStatus::kClosed = QStringLiteral("Closed");
const QString StationStatus::kNoMasterText =
    QStringLiteral("No master station is running - sessions are neither started nor ended");
const QString StationStatus::kNoMasterAdvice = QStringLiteral(": start the program on the master PC (%1)");

namespace {

const QString kComputerName = QStringLiteral("Computer Name");
const QString kRole = QStringLiteral("Master");
const QString kStatus = QStringLiteral("Status");
const QString kDate = QStringLiteral("Date");
const QString kOut1 = QStringLiteral("Digital Out 1");
const QString kOut2 = QStringLiteral("Digital Out 2");
const QString kIn0 = QStringLiteral("Digital In 0");

}  // namespace

StationStatus::StationStatus(Station &station, SData &data, RemoteTime &remoteTime)
    : m_station(station), m_data(data), m_remoteTime(remoteTime)
{
    attach();
}

void StationStatus::attach()
{
    Dataset &status = m_data.StatusTable();
    status.beforePost = [this](Dataset &ds) { StatusTableBeforePost(ds); };
    status.onPostError = [this](Dataset &ds, const DatabaseError &e) { return StatusTablePostError(ds, e); };
}

void StationStatus::log(const QString &text, int category) const
{
    m_station.AddLogbookEntry(text, category);
}

void StationStatus::waitMs(int ms) const
{
    if (m_station.waitMilliSec)
        m_station.waitMilliSec(ms);
}

bool StationStatus::clubConnected() const
{
    return m_data.ADOConnection().isOpen();
}

QString StationStatus::onlinePanelText() const
{
    return QStringLiteral("Slave [") + m_station.stationName + QStringLiteral("]") + QStringLiteral("[Ver: ")
           + QStringLiteral(TESSORAN_VERSION) + QStringLiteral("]");
}

QString StationStatus::offlinePanelText() const
{
    return QStringLiteral("Slave [") + m_station.stationName + QStringLiteral("]") + QStringLiteral(" Master Offline");
}

// --- the write rule of the Status table ---

void StationStatus::StatusTableBeforePost(Dataset &)
{
    m_station.StatusRetryCount = 0;
}

Dataset::PostErrorAction StationStatus::StatusTablePostError(Dataset &dataSet, const DatabaseError &error)
{
    const Dataset::PostErrorAction action = StatusTableEditError(dataSet, error);
    // A write given up leaves no half-made row behind for the next navigation to post.
    if (action == Dataset::PostErrorAction::Abort)
        cancelQuietly(dataSet);
    return action;
}

Dataset::PostErrorAction StationStatus::StatusTableEditError(Dataset &, const DatabaseError &)
{
    waitMs(kStatusRetryMs);
    ++m_station.StatusRetryCount;
    if (m_station.StatusRetryCount < kStatusAttempts)
        return Dataset::PostErrorAction::Retry;
    m_station.StatusRetryCount = 0;
    return Dataset::PostErrorAction::Abort;
}

void StationStatus::editStatusRow(Dataset &status)
{
    m_station.StatusRetryCount = 0;
    for (;;) {
        try {
            status.edit();
            return;
        } catch (const DatabaseError &e) {
            if (StatusTableEditError(status, e) != Dataset::PostErrorAction::Retry)
                throw Abort();
        }
    }
}

// One statement on this station's rows, tried as the Status table's rule tries a write: at most
// three times, 100 ms apart; then given up (Abort). A row that is not there is not written. The
// rows it wrote.
int StationStatus::writeStatusRow(const QString &sql, const QVariantList &values)
{
    m_station.StatusRetryCount = 0;
    for (;;) {
        const QSqlDatabase db = m_data.StatusConnection();
        QSqlQuery q(db);
        if (runKeptWrite(db, q, sql, values))
            return q.numRowsAffected();
        const DatabaseError error(QStringLiteral("The station row cannot be written"), q.lastError().text());
        q.finish();
        if (StatusTableEditError(m_data.StatusTable(), error) != Dataset::PostErrorAction::Retry)
            throw Abort();
    }
}

bool StationStatus::locateMasterRow()
{
    return m_data.StatusTable().locate(kRole, kMasterRole);
}

bool StationStatus::locateOwnRow(const QString &role)
{
    return m_data.StatusTable().locate({kComputerName, kRole}, {m_station.stationName, role});
}

// --- the rows ---

void StationStatus::SetupStatus()
{
    if (m_station.monitoringSuspended)
        return;
    Dataset &status = m_data.StatusTable();
    if (!status.isActive())
        return;
    status.requery();
    const QString name = m_station.stationName;

    if (m_station.isMaster) {
        // The station's first row by name becomes its "Master" row, whatever its role was.
        if (status.locate(kComputerName, name)) {
            editStatusRow(status);
        } else {
            log(QStringLiteral("Add new station - ") + name, kApplicationCategory);
            status.append();
            status.fieldByName(kComputerName).setAsString(name);
        }
        status.fieldByName(kOut1).setAsInt(0);
        status.fieldByName(kOut2).setAsInt(0);
        status.fieldByName(kIn0).setAsInt(0);
        status.fieldByName(kRole).setAsString(kMasterRole);
        status.fieldByName(kStatus).setAsString(kShared);
        status.post();

        // One master: the rows another station left as master go.
        status.first();
        while (!status.eof()) {
            const QString rowName = status.fieldByName(kComputerName).asString();
            if (status.fieldByName(kRole).asString() == kMasterRole
                && rowName.compare(name, Qt::CaseInsensitive) != 0) {
                log(QStringLiteral("Delete expired master station  - ") + rowName, kApplicationCategory);
                status.deleteRecord();
            } else {
                status.next();
            }
        }
        return;
    }

    if (locateOwnRow(kOldSlaveRole)) {
        editStatusRow(status);
        status.fieldByName(kRole).setAsString(kSlaveReadRole);
        status.post();
    }
    resetSlaveRow(kSlaveReadRole, QStringLiteral(" [Read]"), kClosed);
    // A connected slave keeps saying "Open" while its configuration reloads: a master asking for
    // exclusive use at that moment must not take it for closed.
    resetSlaveRow(kSlaveWriteRole, QStringLiteral(" [Write]"), clubConnected() ? kOpen : kClosed);
    // The master writes the reset output bytes afresh once it hears of it.
    ChangeNotices::announce(m_data.StatusConnection(), ChangeNotices::Topic::Stations);
}

void StationStatus::resetSlaveRow(const QString &role, const QString &logSuffix, const QString &word)
{
    Dataset &status = m_data.StatusTable();
    const QString name = m_station.stationName;
    if (locateOwnRow(role)) {
        editStatusRow(status);
    } else {
        log(QStringLiteral("Add new station - ") + name + logSuffix, kApplicationCategory);
        status.append();
        status.fieldByName(kComputerName).setAsString(name.isEmpty() ? QStringLiteral("Unknown") : name);
        status.fieldByName(kRole).setAsString(role);
    }
    status.fieldByName(kStatus).setAsString(word);
    status.fieldByName(kOut1).setAsInt(0);
    status.fieldByName(kOut2).setAsInt(0);
    status.fieldByName(kIn0).setAsInt(0);
    status.fieldByName(kDate).clear();
    status.post();
}

// --- the heartbeat ---

void StationStatus::standInWhileBusy(int lateMs, int lookMs)
{
    m_standInTimes = std::pair{lateMs, lookMs};
    m_standIn.reset();  // made again with these times at the next heartbeat
}

void StationStatus::UpdateSavedTime()
{
    if (m_station.terminating) {
        m_standIn.reset();
        return;
    }
    // The loop's heartbeat comes: nothing to stand in for now (also while it writes nothing, in
    // configuration mode or while suspended, where the heartbeat stops as the loop has it).
    if (m_station.isMaster && m_standInTimes) {
        if (!m_standIn)
            m_standIn =
                std::make_unique<HeartbeatStandIn>(m_data.location(), m_standInTimes->first, m_standInTimes->second);
        m_standIn->noteBeat(m_station.clock().now(), m_masterRowId);
    }
    if (m_station.configurationMode || m_station.monitoringSuspended)
        return;
    Dataset &status = m_data.StatusTable();
    if (!status.isActive())
        return;
    const DateTime now = m_station.clock().now();
    // A status word the last opening could not write ("Shared" after exclusive use).
    m_data.writePendingStatusWord();

    // Each value is written by one statement past the cursors (a person editing Setup keeps the
    // edit): a heartbeat that reads and writes whole rows every 5 seconds would cost an idle
    // station more than all its other work.
    QString failure;
    try {
        if (m_station.isMaster) {
            if (m_data.SetupTable().isActive())
                DataVersion::noteUnwatchedWrite(
                    m_data.ADOConnection(),
                    heartbeatWrite(m_data.ADOConnection(),
                                   QStringLiteral("UPDATE \"Setup\" SET \"Saved Date Time\" = ?"), {now.days()}));
            // The master row is written by its "Id" while it is the master row; it is looked for
            // again only when that row is gone or no longer the master's.
            const QString sql =
                QStringLiteral("UPDATE \"Status\" SET \"Date\" = ? WHERE \"Id\" = ? AND \"Master\" = ?");
            int rows = m_masterRowId.isValid() ? writeStatusRow(sql, {now.days(), m_masterRowId, kMasterRole}) : 0;
            if (rows == 0 && locateMasterRow()) {
                m_masterRowId = status.fieldByName(QStringLiteral("Id")).value();
                rows = writeStatusRow(sql, {now.days(), m_masterRowId, kMasterRole});
            }
            // The master's time stamps are read by the other stations; its own readers do not
            // wait for them, so an idle master reads nothing again because of them.
            DataVersion::noteUnwatchedWrite(m_data.StatusConnection(), rows);
        } else if (locateOwnRow(kSlaveWriteRole)) {
            // The word tells the truth: a slave whose club connection did not reopen is closed.
            writeStatusRow(QStringLiteral("UPDATE \"Status\" SET \"Date\" = ?, \"Status\" = ? WHERE \"Id\" = ?"),
                           {now.days(), clubConnected() ? kOpen : kClosed,
                            status.fieldByName(QStringLiteral("Id")).value()});
        }
    } catch (const Abort &e) {
        // A lost connection is the loop's to live through, not a failing write.
        if (m_data.noteFailure(e))
            return;
        failure = QStringLiteral("a station status write was given up");
    } catch (const DatabaseError &e) {
        if (m_data.noteFailure(e))
            return;
        failure = e.detail().isEmpty() ? e.message() : e.message() + QLatin1Char(' ') + e.detail();
    }
    // A heartbeat that cannot be written is skipped; the next one comes in 5 seconds.
    noteHeartbeat(failure);
}

int StationStatus::heartbeatWrite(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    if (!runKeptWrite(db, q, sql, values))
        throw DatabaseError(QStringLiteral("The station status cannot be written"), q);
    return q.numRowsAffected();
}

// The heartbeat writes the same few statements every five seconds for as long as the station
// runs; parsing them afresh each time cost more than running them. A server's connection keeps
// its statements itself; on SQLite the station keeps these (a write's statement is done with once
// it has run, so keeping it holds no lock). A write the engine refused is the caller's to try
// again.
bool StationStatus::runKeptWrite(const QSqlDatabase &db, QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    return m_keptWrites.run(db, q, sql, [&values](QSqlQuery &statement) {
        for (const QVariant &value : values)
            statement.addBindValue(value);
    });
}

// The heartbeat is this station's regular write: when it keeps failing (a read-only or full
// disk, a lock that is never given back) the station says so once, in the logbook (the line
// waits in its queue until writes work) and on the status bar, and once more when writes work
// again.
void StationStatus::noteHeartbeat(const QString &failure)
{
    if (failure.isEmpty()) {
        m_failedHeartbeats = 0;
        if (m_writesFailing) {
            m_writesFailing = false;
            log(QStringLiteral("Database writes work again"), kApplicationCategory);
            if (m_view)
                m_view->showWriteFailure(QString());
        }
        return;
    }
    if (++m_failedHeartbeats < kFailedHeartbeatsReported || m_writesFailing)
        return;
    m_writesFailing = true;
    const QString text = QStringLiteral("Unable to write to the database - ") + failure;
    log(text, kApplicationCategory);
    if (m_view)
        m_view->showWriteFailure(text);
}

// --- the slave's watch on the master ---

void StationStatus::CheckMasterStatus()
{
    if (m_station.terminating)
        return;
    if (++m_station.MasterCheckCount < 2)
        return;
    m_station.MasterCheckCount = 0;

    Dataset &status = m_data.StatusTable();
    if (!status.isActive())
        return;
    status.requery();

    const bool found = locateMasterRow();
    DateTime heartbeat;
    if (found) {
        const QString masterName = status.fieldByName(kComputerName).asString();
        const QString word = status.fieldByName(kStatus).asString();
        heartbeat = status.fieldByName(kDate).asDateTime();
        m_lastMasterName = masterName;
        if (word != kShared)
            BeginExclusiveWait(masterName, word);
        else
            ServerTimeSync(masterName);
    }

    if (found) {
        // Moved, not "later": a master whose clock was set back is still alive.
        if (heartbeat != m_station.MasterHeartbeat) {
            m_station.MasterOnline = true;
        } else if (m_station.MasterOnline) {
            if (m_view)
                m_view->showComputerPanel(offlinePanelText(), true);
            m_station.MasterOnline = false;
        }
    }
    if (m_station.MasterOnline && m_view)
        m_view->showComputerPanel(onlinePanelText(), false);
    if (found)
        m_station.MasterHeartbeat = heartbeat;
    watchMasterRole();
}

// A club whose master does not run starts no session and ends none: a slave that finds the master
// role free for kNoMasterReportMs says so, once, on its status bar and in the logbook, and once
// more when a master runs again.
void StationStatus::watchMasterRole()
{
    const std::int64_t now = m_station.clock().monotonicMs();
    if (m_data.masterRoleHeld()) {
        m_noMasterSince.reset();
        if (m_noMasterReported) {
            m_noMasterReported = false;
            log(QStringLiteral("A master station is running again"), kMasterStatusCategory);
            if (m_view)
                m_view->showMasterAlert(QString());
        }
        return;
    }
    if (!m_noMasterSince)
        m_noMasterSince = now;
    if (m_noMasterReported || now - *m_noMasterSince < kNoMasterReportMs)
        return;
    m_noMasterReported = true;
    const QString text = noMasterText();
    log(text, kMasterStatusCategory);
    if (m_view)
        m_view->showMasterAlert(text);
}

// The role never moves by itself: the text names the PC to start, and on a server how another PC
// takes the role.
QString StationStatus::noMasterText() const
{
    QString text = kNoMasterText + kNoMasterAdvice.arg(noMasterPC());
    if (m_data.location().isPostgres())
        text += QStringLiteral(", or make another PC the master (Master= in every station's Database.ini names it)");
    return text;
}

QString StationStatus::noMasterPC() const
{
    const DatabaseLocation &location = m_data.location();
    if (location.isPostgres() && !location.server().master.isEmpty())
        return location.server().master;
    if (!m_lastMasterName.isEmpty())
        return m_lastMasterName;
    if (location.isPostgres())
        return QStringLiteral("the PC of the database server, ") + location.server().host;
    return QStringLiteral("the PC that holds the club's folder");
}

// The master wants the club database to itself: this slave closes its connection and waits,
// with no upper limit, until the master has said "Shared" for a quiet period of 30 seconds; a
// master that says anything else meanwhile starts the quiet period again.
void StationStatus::BeginExclusiveWait(const QString &masterName, const QString &word)
{
    if (m_station.ExclusiveWait)
        return;
    if (m_view) {
        m_view->hideSessionWindows();
        m_view->showBusyPanel(QStringLiteral("Master Computer [") + masterName
                                  + QStringLiteral("] Request for EXCLUSIVE Use of Database ...."),
                              kQuietPeriodMs / 1000);
    }
    log(QStringLiteral("Master exclusive request - start"), kMasterStatusCategory);
    m_station.ExclusiveWait = true;
    m_waitWord = word;
    m_waitReadFailed = false;
    m_quietStart = m_station.clock().monotonicMs();
    m_waitSteps = 0;
    lockUserInterface(true);
    m_data.CloseDataConnections(false);
}

bool StationStatus::ContinueExclusiveWait()
{
    if (!m_station.ExclusiveWait)
        return true;
    if (m_station.terminating)
        return false;  // the program is closing meanwhile: nothing to reopen
    // The word read at the last step: the quiet period starts again at a step that finds the
    // master not "Shared", or whose read failed (the word is not known).
    const std::int64_t now = m_station.clock().monotonicMs();
    if (m_waitReadFailed || m_waitWord != kShared) {
        m_quietStart = now;
    } else if (now - m_quietStart > kQuietPeriodMs) {
        endExclusiveWait();
        return !m_data.reopenPending();
    } else if (m_view) {
        m_view->setBusyProgress(int((now - m_quietStart) / 1000));
    }
    m_waitReadFailed = true;
    Dataset &status = m_data.StatusTable();
    status.requery();
    // A missing master row changes nothing: the last word seen stands.
    if (locateMasterRow()) {
        m_waitWord = status.fieldByName(kStatus).asString();
        m_lastMasterName = status.fieldByName(kComputerName).asString();
    }
    m_waitReadFailed = false;
    // A master that died holding the club database is told as any missing master, every ten
    // seconds as the watch does.
    if (++m_waitSteps % 10 == 0)
        watchMasterRole();
    return false;
}

void StationStatus::endExclusiveWait()
{
    if (m_view)
        m_view->hideBusyPanel();
    m_station.ExclusiveWait = false;
    // Tables that do not open now are tried again while the station stays away (SData).
    m_data.reopenAfterExclusiveUse();
    lockUserInterface(false);
    log(QStringLiteral("Master exclusive request - end"), kMasterStatusCategory);
}

bool StationStatus::WaitIfMasterExclusive()
{
    if (m_station.isMaster || m_station.ExclusiveWait || m_station.terminating)
        return false;
    Dataset &status = m_data.StatusTable();
    if (!status.isActive())
        return false;
    status.requery();
    if (!locateMasterRow() || status.fieldByName(kStatus).asString() == kShared)
        return false;
    BeginExclusiveWait(status.fieldByName(kComputerName).asString(), status.fieldByName(kStatus).asString());
    return true;
}

void StationStatus::lockUserInterface(bool lock)
{
    if (m_hooks.LockUserInterface.wired())
        m_hooks.LockUserInterface(lock);
    else
        m_station.countUserInterfaceLock(lock);
}

// --- the time from the master ---

void StationStatus::ServerTimeSync(const QString &serverName)
{
    if (serverName.isEmpty())
        return;
    // A reading that is still running is asked again, whatever the six hours say.
    if (m_timeSyncServer != serverName) {
        // Measured on the monotonic clock: the wall clock is the one being set.
        const std::int64_t now = m_station.clock().monotonicMs();
        if (m_station.LastTimeSync && now - *m_station.LastTimeSync < kTimeSyncIntervalMs)
            return;
        m_station.LastTimeSync = now;
    }

    const int code = m_remoteTime.GetRemoteTime(serverName);
    if (code == RemoteTime::kPending) {
        // The source reads without holding the loop; FinishTimeSync takes its answer.
        m_timeSyncServer = serverName;
        return;
    }
    m_timeSyncServer.clear();
    if (code != RemoteTime::kSuccess) {
        log(QStringLiteral("Error code retreiving time from server [") + serverName + QStringLiteral("]: ")
                + QString::number(code),
            kTimeSyncCategory);
        return;
    }
    log(QStringLiteral("Time sync with server [") + serverName + QStringLiteral("] from ")
            + RemoteTime::dateTimeText(m_station.clock().now().toQDateTime()) + QStringLiteral(" to ")
            + m_remoteTime.RemoteDateTimeText(),
        kTimeSyncCategory);
    QString reason;
    if (!m_remoteTime.SetLocalClock(&reason))
        log(QStringLiteral("Time sync with server [") + serverName + QStringLiteral("] - clock not set: ") + reason,
            kTimeSyncCategory);
}

void StationStatus::FinishTimeSync()
{
    const QString server = m_timeSyncServer;  // a copy: the call clears the member
    if (!server.isEmpty())
        ServerTimeSync(server);
}

// --- remote shutdown and down time ---

void StationStatus::CheckRemoteShutdown()
{
    Dataset &shutdown = m_data.ShutdownTable();
    if (!shutdown.isActive() || shutdown.isEmpty())
        return;
    if (!shutdown.fieldByName(QStringLiteral("Remote Shutdown")).asBool())
        return;
    if (m_view)
        m_view->showBusyPanel(QStringLiteral("Shutting down application - remote shutdown request ....."), 0);
    log(QStringLiteral("Application shutting down due to remote shutdown request"), kApplicationCategory);
    waitMs(0);
    m_station.CurrentUser.Level = kCloseWithoutQuestions;
    m_hooks.closeMainWindow();
}

void StationStatus::UpdateDownTime()
{
    Dataset &setup = m_data.SetupTable();
    Dataset &downTime = m_data.DownTimeTable();
    if (!setup.isActive() || setup.isEmpty() || !downTime.isActive())
        return;
    Field &saved = setup.fieldByName(QStringLiteral("Saved Date Time"));
    // A database that never saved a heartbeat has no down time to tell (not since 1899).
    if (saved.isNull() || saved.asDateTime().days() <= 0)
        return;
    const DateTime start = saved.asDateTime();
    const DateTime now = m_station.clock().now();
    if (now.days() - start.days() <= DateTime::kMinute)
        return;
    downTime.append();
    downTime.fieldByName(QStringLiteral("Start Time")).setAsDateTime(start);
    downTime.fieldByName(QStringLiteral("End Time")).setAsDateTime(now);
    downTime.post();
}
