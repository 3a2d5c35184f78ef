#include "backup/CompactService.h"

#include "backup/DatabaseCopier.h"
#include "platform/DateFileName.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/OffThread.h"
#include "platform/PrivateFiles.h"
#include "platform/ProgressDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kLogbookMaintenance = 2;
constexpr int kSettleMs = 2000;
constexpr int kDialogWidth = 400;
constexpr int kCopyRounds = 2;
constexpr int kHeartbeatWaitMs = 7500;  // the master's heartbeat stamps every 5 s
constexpr int kPollMs = 20;

QString errorLine(const QString &errorClass, const QString &message)
{
    return QStringLiteral("Compact database error - exception [Class ") + errorClass + QStringLiteral("] ") + message;
}

}  // namespace

CompactService::CompactService(SData &data, ProgressDisplay *progress, Options options)
    : m_data(data), m_progress(progress), m_options(std::move(options))
{
    if (!m_progress) {
        m_nullProgress = std::make_unique<NullProgressDisplay>();
        m_progress = m_nullProgress.get();
    }
    if (!m_options.replaceFile)
        m_options.replaceFile = &DatabaseCopier::replace;
}

CompactService::~CompactService() = default;

QString CompactService::compactFolder() const
{
    return m_data.AppPath() + QStringLiteral("/Compact");
}

QString CompactService::targetFile() const
{
    return compactFolder() + QStringLiteral("/CompactCourts.db");
}

QString CompactService::logTarget() const
{
    if (m_data.location().isPostgres())
        return m_data.location().describe(DatabaseLocation::Which::Courts).section(u' ', 0, 0);
    return targetFile();
}

void CompactService::logbook(const QString &text) const
{
    m_data.station().AddLogbookEntry(text, kLogbookMaintenance);
}

// The slaves that were connected let go of the files and find them again; alone, there is
// nothing to wait for.
void CompactService::settle() const
{
    if (m_data.OtherStationsConnectedAtClose())
        wait(kSettleMs);
}

void CompactService::wait(int ms) const
{
    if (m_data.station().waitMilliSec)
        m_data.station().waitMilliSec(ms);
}

bool CompactService::isClubFile(const QString &fileName) const
{
    return QFileInfo(fileName).absoluteFilePath() == QFileInfo(m_data.courtsFile()).absoluteFilePath();
}

QString CompactService::savedCopyName() const
{
    const QString base = compactFolder() + QStringLiteral("/Courts-")
                         + DateFileName(true, m_data.station().clock().now());
    QString name = base + QStringLiteral(".db");
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral(".partial")); ++n)
        name = base + QStringLiteral("-%1.db").arg(n);
    return name;
}

bool CompactService::CompactDatabase(const QString &fileName, bool saveCopy, bool showMessages)
{
    Station &station = m_data.station();
    if (m_options.ideLoaded && m_options.ideLoaded()) {
        logbook(QStringLiteral("Compact database - skipped while the development environment is running: ") + fileName);
        return false;
    }

    const bool postgres = m_data.location().isPostgres();
    if (!postgres)
        PrivateFiles::makeFolder(compactFolder());

    if (!postgres && !QFileInfo(fileName).isFile()) {
        const QString text = QStringLiteral("ACCESS Database not found - ") + fileName;
        logbook(text);
        if (showMessages)
            station.dialogs().error(text);
        return false;
    }
    // A file that frees in steps is compacted in place: it is its own target.
    const bool inSteps = !postgres && DatabaseCopier::freesInSteps(fileName);
    const QString target = inSteps ? fileName : logTarget();

    logbook(QStringLiteral("Compact database - start to file ") + target);
    if (!postgres) {
        // What an earlier compaction left (its output, or the uncompacted file a stop between the
        // swap's two steps left under that name) is nobody's.
        QFile::remove(targetFile());
        QFile::remove(DatabaseCopier::journalOf(targetFile()));
    }

    m_progress->open(QStringLiteral("Database Compact and Repair"), QStringLiteral("Compacting: ") + fileName, 0,
                     kDialogWidth);
    QStringList noted;
    QString failure;
    bool done = false;
    bool refused = false;
    const auto attempt = [&](const std::function<bool()> &step) {
        try {
            return step();
        } catch (const Abort &) {
            failure = errorLine(QStringLiteral("Abort"), QStringLiteral("Operation aborted"));
        } catch (const std::exception &e) {
            failure = errorLine(QStringLiteral("std::exception"), SData::errorText(e));
        }
        return false;
    };
    if (postgres) {
        done = attempt([&] { return vacuumPostgres(&failure); });
    } else if (inSteps) {
        done = attempt([&] { return compactInSteps(fileName, saveCopy, noted, &failure); });
    } else {
        // The compacted copy while the stations go on; only its swap needs the file to itself.
        quint32 counter = 0;
        done = attempt([&] { return compactedCopy(fileName, &counter, &failure); });
        if (done && isClubFile(fileName)) {
            m_progress->setText(QStringLiteral("Closing database connection: ") + fileName);
            // The logbook's lines wait in its queue until the tables are open again: written now
            // (the handshake's own), they would put the file ahead of its compacted copy.
            m_data.LogBookTable().close();
            if (!m_data.CloseDataConnections(false)) {
                m_data.reopenAfterExclusiveUse();
                settle();
                logbook(QStringLiteral("Compact database - aborted unable to get exclusive use of database"));
                done = false;
                refused = true;
            } else {
                m_progress->setText(QStringLiteral("Compacting: ") + fileName);
                done = attempt([&] { return swapIn(fileName, counter, saveCopy, noted, &failure); });
                settle();
                m_progress->setText(QStringLiteral("Opening database connection: ") + fileName);
                if (!m_data.reopenAfterExclusiveUse())
                    done = false;
                settle();
            }
        } else if (done) {
            done = attempt([&] { return swapIn(fileName, counter, saveCopy, noted, &failure); });
        }
        if (done && isClubFile(fileName))
            noted << QStringLiteral("Compact database - rewritten once in full: from now on its free space is given "
                                    "back in steps while the stations go on");
    }
    if (!done && !failure.isEmpty()) {
        noted << failure;
        if (showMessages)
            station.dialogs().warning(failure);
    }
    if (!done && !postgres && !inSteps) {
        QFile::remove(targetFile());
        QFile::remove(DatabaseCopier::journalOf(targetFile()));
    }
    if (refused) {
        m_progress->close();
        return false;
    }
    for (const QString &line : noted)
        logbook(line);
    logbook(QStringLiteral("Compact database - end to file ") + target);
    m_progress->close();
    return done;
}

bool CompactService::CompactionWorthwhile()
{
    if (m_data.location().isPostgres())
        return true;
    const QString file = m_data.courtsFile();
    const double free = DatabaseCopier::freeShare(file);
    if (free >= kWorthwhileFreeShare)
        return true;
    logbook(QStringLiteral("Compact database - skipped: %1 % of %2 is free space, a compaction is made from %3 %")
                .arg(std::max(0.0, free) * 100.0, 0, 'f', 1)
                .arg(file)
                .arg(kWorthwhileFreeShare * 100.0, 0, 'f', 0));
    return false;
}

bool CompactService::compactedCopy(const QString &fileName, quint32 *counter, QString *failure)
{
    const QString target = targetFile();
    // The master stamps the club database every few seconds (its heartbeat), and a write after
    // the copy has it made again under exclusive use at the swap: the copy begins just after a
    // stamp, so that it is done before the next, and is made once more when a write overtook it.
    const bool clubFile = isClubFile(fileName);
    OnlineCopyResult copy;
    for (int round = 0; round < kCopyRounds; ++round) {
        if (clubFile && m_data.station().isMaster)
            waitForAWrite(fileName);
        QString error;
        bool ok = false;
        runOffThread([&] {
            ok = DatabaseCopier::onlineCopy(fileName, target, &error, m_options.onlineCopy, &copy)
                 && DatabaseCopier::vacuumFile(target, &error);
        });
        if (!ok) {
            // A file written again at every try is copied at its swap, under exclusive use.
            if (copy.overtaken) {
                *counter = 0;
                return true;
            }
            *failure = errorLine(QStringLiteral("DatabaseError"), error);
            return false;
        }
        if (!clubFile || DatabaseCopier::changeCounter(fileName) == copy.changeCounter)
            break;
    }
    *counter = copy.changeCounter;
    return true;
}

// Waits (the window thread serving its events) until the file's change counter moves, at most a
// heartbeat's period and a half.
void CompactService::waitForAWrite(const QString &fileName) const
{
    const Station &station = m_data.station();
    const quint32 before = DatabaseCopier::changeCounter(fileName);
    const std::int64_t until = station.clock().monotonicMs() + kHeartbeatWaitMs;
    while (DatabaseCopier::changeCounter(fileName) == before && station.clock().monotonicMs() < until
           && !station.terminating)
        wait(kPollMs);
}

// The original is never changed: the compacted file replaces it with one rename (with a saved
// copy: an exchange of the two names), and only when no station has written to it since it was
// copied. A second name of the live file is never made.
bool CompactService::swapIn(const QString &fileName, quint32 counter, bool saveCopy, QStringList &noted,
                            QString *failure)
{
    const QString target = targetFile();
    QString error;
    // Another writer at work on the file: it is left as it is.
    if (QFileInfo::exists(DatabaseCopier::journalOf(fileName))) {
        *failure = errorLine(QStringLiteral("DatabaseError"),
                             QStringLiteral("the database was written while it was compacted - ") + fileName);
        return false;
    }
    // A write that reached the file after the copy was taken would be lost with the rename: the
    // copy is made again, now that nobody writes.
    if (!QFileInfo::exists(target) || DatabaseCopier::changeCounter(fileName) != counter) {
        noted << QStringLiteral("Compact database - the database was written after it was copied: compacted again");
        QFile::remove(target);
        bool ok = false;
        runOffThread([&] { ok = DatabaseCopier::vacuumInto(fileName, target, &error); });
        if (!ok) {
            *failure = errorLine(QStringLiteral("DatabaseError"), error);
            return false;
        }
    }
    const auto renameFailed = [&] {
        *failure = errorLine(QStringLiteral("FileError"), QStringLiteral("unable to rename ") + target
                                                              + QStringLiteral(" to ") + fileName + QStringLiteral(": ")
                                                              + error);
        return false;
    };
    const auto beforeStep = [this](SwapStep step) {
        if (m_options.beforeSwapStep)
            m_options.beforeSwapStep(step);
    };

    if (!saveCopy) {
        beforeStep(SwapStep::Replace);
        return m_options.replaceFile(target, fileName, &error) ? true : renameFailed();
    }

    const QString saved = savedCopyName();
    beforeStep(SwapStep::Replace);
    bool unsupported = false;
    if (!DatabaseCopier::exchange(target, fileName, &error, &unsupported)) {
        if (!unsupported)
            return renameFailed();
        // A file system that cannot exchange two names: the uncompacted file is copied first (the
        // engine's own copy; nobody writes it now), then replaced.
        bool copied = false;
        runOffThread([&] { copied = DatabaseCopier::onlineCopy(fileName, saved, &error); });
        if (!copied) {
            *failure = errorLine(QStringLiteral("FileError"),
                                 QStringLiteral("unable to save a copy to ") + saved + QStringLiteral(": ") + error);
            return false;
        }
        if (!m_options.replaceFile(target, fileName, &error)) {
            QFile::remove(saved);
            return renameFailed();
        }
        noted << QStringLiteral("Compact database - save copy before compact to") + saved;
        return true;
    }
    // The compacted file is in place; the uncompacted one, under the output's name now, becomes
    // the saved copy. Failing that, the compaction stands and the copy is not kept.
    beforeStep(SwapStep::NameSavedCopy);
    if (!DatabaseCopier::replace(target, saved, &error)) {
        QFile::remove(target);
        noted << errorLine(QStringLiteral("FileError"),
                           QStringLiteral("unable to save a copy to ") + saved + QStringLiteral(": ") + error);
        return true;
    }
    noted << QStringLiteral("Compact database - save copy before compact to") + saved;
    return true;
}

// The saved copy (a consistent copy taken while the stations go on), then the free pages given
// back in short steps, off the window thread.
bool CompactService::compactInSteps(const QString &fileName, bool saveCopy, QStringList &noted, QString *failure)
{
    QString error;
    bool ok = false;
    if (saveCopy) {
        const QString saved = savedCopyName();
        m_progress->setText(QStringLiteral("Saving a copy: ") + fileName);
        // On the master the copy begins just after a heartbeat stamp, so that it is done before
        // the next one makes it begin again.
        if (isClubFile(fileName) && m_data.station().isMaster)
            waitForAWrite(fileName);
        runOffThread([&] { ok = DatabaseCopier::onlineCopy(fileName, saved, &error, m_options.onlineCopy); });
        if (!ok) {
            *failure = errorLine(QStringLiteral("FileError"),
                                 QStringLiteral("unable to save a copy to ") + saved + QStringLiteral(": ") + error);
            return false;
        }
        noted << QStringLiteral("Compact database - save copy before compact to") + saved;
    }
    m_progress->setText(QStringLiteral("Compacting: ") + fileName);
    std::atomic<bool> cancel{false};
    StepVacuum how = m_options.steps;
    how.cancel = &cancel;
    StepVacuumResult given;
    runOffThread([&] { ok = DatabaseCopier::giveBackFreePages(fileName, how, &error, &given); }, &cancel);
    noted << QStringLiteral("Compact database - %1 free pages given back in %2 steps")
                 .arg(given.pagesGivenBack)
                 .arg(given.steps);
    if (!ok) {
        *failure = errorLine(QStringLiteral("DatabaseError"), error);
        return false;
    }
    return true;
}

// VACUUM (ANALYZE) of every table of the club's schemas, on a connection of its own off the window
// thread (VACUUM runs outside any transaction, beside the stations' reads and writes).
bool CompactService::vacuumPostgres(QString *failure)
{
    const DatabaseLocation location = m_data.location();
    QString error;
    runOffThread([&] {
        const QString name = QStringLiteral("compact-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(location.driverName(), name);
            try {
                location.openConnection(db, DatabaseLocation::Which::Courts);
                QSqlQuery q(db);
                q.setForwardOnly(true);
                QStringList tables;
                if (!q.exec(QStringLiteral("SELECT format('%I.%I', schemaname, tablename) FROM pg_tables "
                                           "WHERE schemaname IN ('courts', 'status') OR schemaname LIKE 'archive\\_%' "
                                           "ORDER BY schemaname, tablename")))
                    error = q.lastError().text();
                while (error.isEmpty() && q.next())
                    tables << q.value(0).toString();
                q.finish();
                for (int i = 0; error.isEmpty() && i < tables.size(); ++i)
                    if (!q.exec(QStringLiteral("VACUUM (ANALYZE) ") + tables[i]))
                        error = tables[i] + QStringLiteral(": ") + q.lastError().text();
            } catch (const DatabaseError &e) {
                error = SData::errorText(e);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    if (error.isEmpty())
        return true;
    *failure = errorLine(QStringLiteral("DatabaseError"), error);
    return false;
}
