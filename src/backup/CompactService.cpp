#include "backup/CompactService.h"

#include "backup/DatabaseCopier.h"
#include "backup/DateFileName.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "database/SData.h"
#include "database/Station.h"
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

namespace {

constexpr int kLogbookMaintenance = 2;
constexpr int kSettleMs = 2000;
constexpr int kDialogWidth = 400;

QString errorLine(const QString &errorClass, const QString &message)
{
    return QStringLiteral("Compact database error - exception [Class ") + errorClass + QStringLiteral("] ")
           + message;
}

} // namespace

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

bool CompactService::CompactDatabase(const QString &fileName, bool saveCopy, bool showMessages)
{
    Station &station = m_data.station();
    if (m_options.ideLoaded && m_options.ideLoaded()) {
        logbook(QStringLiteral("Compact database - skipped while the development environment is running: ")
                + fileName);
        return false;
    }

    const bool postgres = m_data.location().isPostgres();
    if (!postgres)
        PrivateFiles::makeFolder(compactFolder());
    const QString target = logTarget();

    if (!postgres && !QFileInfo(fileName).isFile()) {
        const QString text = QStringLiteral("ACCESS Database not found - ") + fileName;
        logbook(text);
        if (showMessages)
            station.dialogs().error(text);
        return false;
    }

    logbook(QStringLiteral("Compact database - start to file ") + target);
    if (!postgres) {
        QFile::remove(target);
        QFile::remove(DatabaseCopier::journalOf(target));
    }

    m_progress->open(QStringLiteral("Database Compact and Repair"),
                     QStringLiteral("Closing database connection: ") + fileName, 0, kDialogWidth);
    if (!m_data.CloseDataConnections(false)) {
        m_data.reopenAfterExclusiveUse();
        settle();
        logbook(QStringLiteral("Compact database - aborted unable to get exclusive use of database"));
        m_progress->close();
        return false;
    }

    m_progress->setText(QStringLiteral("Compacting: ") + fileName);
    QStringList noted;
    QString failure;
    bool done = false;
    try {
        done = postgres ? vacuumPostgres(&failure) : compactFile(fileName, saveCopy, noted, &failure);
    } catch (const Abort &) {
        failure = errorLine(QStringLiteral("Abort"), QStringLiteral("Operation aborted"));
    } catch (const std::exception &e) {
        failure = errorLine(QStringLiteral("std::exception"), SData::errorText(e));
    }
    if (!done) {
        noted << failure;
        if (showMessages)
            station.dialogs().warning(failure);
        if (!postgres)
            QFile::remove(target);
    }

    settle();
    m_progress->setText(QStringLiteral("Opening database connection: ") + fileName);
    if (!m_data.reopenAfterExclusiveUse())
        done = false;
    settle();
    for (const QString &line : noted)
        logbook(line);
    logbook(QStringLiteral("Compact database - end to file ") + target);
    m_progress->close();
    return done;
}

// The work done under exclusive use. The original is never removed or changed: the compacted file
// replaces it with one rename, and only when no station has written to it since the copy began.
bool CompactService::compactFile(const QString &fileName, bool saveCopy, QStringList &noted, QString *failure)
{
    const QString target = targetFile();
    QString error;
    quint32 counterBefore = 0;
    if (!DatabaseCopier::vacuumInto(fileName, target, &error, &counterBefore)) {
        *failure = errorLine(QStringLiteral("DatabaseError"), error);
        return false;
    }

    if (saveCopy) {
        const QString saved = compactFolder() + QStringLiteral("/Courts-")
                              + DateFileName(true, m_data.station().clock().now()) + QStringLiteral(".db");
        if (!DatabaseCopier::keepCopy(fileName, saved, &error)) {
            *failure = errorLine(QStringLiteral("FileError"),
                                 QStringLiteral("unable to save a copy to ") + saved + QStringLiteral(": ") + error);
            return false;
        }
        noted << QStringLiteral("Compact database - save copy before compact to") + saved;
    }

    // A write that reached the file after the copy was taken would be lost with the rename.
    if (QFileInfo::exists(DatabaseCopier::journalOf(fileName))
        || DatabaseCopier::changeCounter(fileName) != counterBefore) {
        *failure = errorLine(QStringLiteral("DatabaseError"),
                             QStringLiteral("the database was written while it was compacted - ") + fileName);
        return false;
    }

    if (!m_options.replaceFile(target, fileName, &error)) {
        *failure = errorLine(QStringLiteral("FileError"),
                             QStringLiteral("unable to rename ") + target + QStringLiteral(" to ") + fileName
                                 + QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

// VACUUM (ANALYZE) of every table of the club's schemas, on a connection of its own (VACUUM runs
// outside any transaction).
bool CompactService::vacuumPostgres(QString *failure)
{
    const QString name = QStringLiteral("compact-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_data.location().driverName(), name);
        try {
            m_data.location().openConnection(db, DatabaseLocation::Which::Courts);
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
            for (int i = 0; error.isEmpty() && i < tables.size(); ++i) {
                if (!q.exec(QStringLiteral("VACUUM (ANALYZE) ") + tables[i]))
                    error = tables[i] + QStringLiteral(": ") + q.lastError().text();
                wait(0);
            }
        } catch (const DatabaseError &e) {
            error = SData::errorText(e);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (error.isEmpty())
        return true;
    *failure = errorLine(QStringLiteral("DatabaseError"), error);
    return false;
}
