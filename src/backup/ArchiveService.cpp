#include "backup/ArchiveService.h"

#include "backup/CompactService.h"
#include "backup/DatabaseCopier.h"
#include "backup/DateFileName.h"
#include "database/SData.h"
#include "database/SqlDialect.h"
#include "database/Station.h"
#include "station/UserInterfaceLock.h"
#include "platform/ProgressDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <cstdlib>

namespace {

constexpr int kLogbookMaintenance = 2;
const QString kDateOrder = QStringLiteral("Date Order");
const QString kClubSchema = QStringLiteral("club");

struct ColumnInfo {
    QString name;
    bool key = false;
};

QList<ColumnInfo> columnsOf(const QSqlDatabase &db, const QString &table)
{
    QList<ColumnInfo> out;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name, pk FROM pragma_table_info(?)"));
    q.addBindValue(table);
    if (q.exec())
        while (q.next())
            out.push_back({q.value(0).toString(), q.value(1).toInt() > 0});
    return out;
}

// The single field of the table's database index "Date Order" (named "<table>.Date Order" in
// the club database); empty when the table has no such index or it spans several fields.
QString dateOrderField(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM pragma_index_list(?)"));
    q.addBindValue(table);
    if (!q.exec())
        return QString();
    QString index;
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (name.compare(table + u'.' + kDateOrder, Qt::CaseInsensitive) == 0
            || name.compare(kDateOrder, Qt::CaseInsensitive) == 0) {
            index = name;
            break;
        }
    }
    if (index.isEmpty())
        return QString();
    q.finish();
    q.prepare(QStringLiteral("SELECT name FROM pragma_index_info(?)"));
    q.addBindValue(index);
    if (!q.exec())
        return QString();
    QStringList fields;
    while (q.next())
        fields << q.value(0).toString();
    return fields.size() == 1 ? fields.first() : QString();
}

QString lastError(const QSqlQuery &q)
{
    return q.lastError().text();
}

} // namespace

ArchiveService::ArchiveService(SData &data, CompactService &compact, ProgressDisplay *progress)
    : m_data(data), m_compact(compact), m_progress(progress)
{
    if (!m_progress) {
        m_nullProgress = std::make_unique<NullProgressDisplay>();
        m_progress = m_nullProgress.get();
    }
}

ArchiveService::~ArchiveService()
{
    disconnectArchive();
}

QString ArchiveService::archiveFolder() const
{
    return m_data.AppPath() + QStringLiteral("/Archive");
}

QString ArchiveService::archiveFile(int year) const
{
    return archiveFolder() + QStringLiteral("/Courts-") + StrZero(year, 4) + QStringLiteral(".db");
}

QString ArchiveService::emptyFile() const
{
    return archiveFolder() + QStringLiteral("/Empty.db");
}

void ArchiveService::logbook(const QString &text) const
{
    m_data.station().AddLogbookEntry(text, kLogbookMaintenance);
}

// A failure of the archive: shown as an error and written to the logbook. The program goes on.
void ArchiveService::failure(const QString &text) const
{
    logbook(text);
    m_data.station().dialogs().error(text);
}

void ArchiveService::processMessages() const
{
    if (m_data.station().waitMilliSec)
        m_data.station().waitMilliSec(0);
}

void ArchiveService::ArchiveData(bool showMessages)
{
    UserInterfaceLock lock(lockUserInterface, m_data.station().UserInterfaceLocked);
    logbook(QStringLiteral("Start: Archive database option"));
    if (ArchiveAllTables())
        m_compact.CompactDatabase(m_data.courtsFile(), m_data.station().parameters.SaveCompactDatabase,
                                  showMessages);
    logbook(QStringLiteral("End: Archive database option"));
}

bool ArchiveService::ArchiveAllTables()
{
    Station &station = m_data.station();
    const int days = station.parameters.AvailableDaysOfData;
    if (days <= 0)
        return false;

    const QString file = archiveFile(station.clock().now().toQDate().year());
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(archiveFolder());
        QString error;
        if (!CreateEmptyDatabase() || !DatabaseCopier::replace(emptyFile(), file, &error)) {
            failure(QStringLiteral("Unable to create an Archive Database - ") + file);
            return false;
        }
    }

    if (!connectArchive(file))
        return false;
    const int moved = ArchiveTable(m_data.BookFileTable(), days);
    disconnectArchive();
    return moved > 0;
}

bool ArchiveService::connectArchive(const QString &file)
{
    disconnectArchive();
    m_archiveConnectionName = QStringLiteral("archive-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase &db = m_data.ArchiveADOConnection();
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_archiveConnectionName);
    db.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000;QSQLITE_OPEN_URI"));
    QString error;
    if (!db.open()) {
        error = db.lastError().text();
    } else {
        // The engine reads the file only at the first statement: a file that is no database
        // fails here rather than in the middle of the move.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            error = lastError(q);
    }
    if (error.isEmpty())
        return true;
    disconnectArchive();
    failure(QStringLiteral("Archive Database Connection [") + m_data.AppPath()
            + QStringLiteral("] Failure - Unable to Connect to Database. ")
            + QStringLiteral("EXCEPTION: [Class DatabaseError] ") + error);
    return false;
}

void ArchiveService::disconnectArchive()
{
    if (m_archiveConnectionName.isEmpty())
        return;
    QSqlDatabase &db = m_data.ArchiveADOConnection();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_archiveConnectionName);
    m_archiveConnectionName.clear();
}

int ArchiveService::ArchiveTable(Dataset &table, int days)
{
    const QString name = table.tableName();
    m_progress->open(QStringLiteral("Data Archive"), QStringLiteral("Archiving Data - ") + name);

    table.disableControls();
    const QString oldIndex = table.indexName();
    table.close();
    auto restore = [&] {
        table.setFiltered(false);
        table.setIndexName(oldIndex);
        table.open();
        table.enableControls();
    };

    const DateTime cutOff(m_data.station().clock().now().dayNumber() - std::abs(days));
    QSqlDatabase club = m_data.ADOConnection();
    QSqlDatabase archive = m_data.ArchiveADOConnection();
    const QString field = dateOrderField(club, name);
    if (field.isEmpty() || !archive.isOpen()) {
        restore();
        m_progress->close();
        return 0;
    }

    // The fields both tables have, without the auto-increment key (the archive numbers its rows).
    const QList<ColumnInfo> archiveColumns = columnsOf(archive, name);
    QStringList fields;
    for (const ColumnInfo &c : columnsOf(club, name)) {
        if (c.key)
            continue;
        for (const ColumnInfo &a : archiveColumns)
            if (!a.key && a.name.compare(c.name, Qt::CaseInsensitive) == 0)
                fields << c.name;
    }

    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(archive);
    auto quoted = [&](const QString &identifier) { return dialect->quoteIdentifier(identifier); };
    QStringList quotedFields;
    for (const QString &f : fields)
        quotedFields << quoted(f);
    const QString fieldList = quotedFields.join(QStringLiteral(", "));
    const QString clubTable = quoted(kClubSchema) + u'.' + quoted(name);
    const QString condition = QStringLiteral(" WHERE ") + quoted(field) + QStringLiteral(" < ?");

    QString error;
    int count = 0;
    bool attached = false;
    bool begun = false;
    QSqlQuery q(archive);
    auto run = [&](const QString &sql, const QVariantList &binds = {}) {
        if (!q.prepare(sql)) {
            error = lastError(q);
            return false;
        }
        for (const QVariant &v : binds)
            q.addBindValue(v);
        if (!q.exec()) {
            error = lastError(q);
            return false;
        }
        return true;
    };

    do {
        if (fields.isEmpty()) {
            error = QStringLiteral("the archive database has no table ") + name;
            break;
        }
        if (!run(QStringLiteral("ATTACH DATABASE ? AS ") + quoted(kClubSchema), {m_data.courtsFile()}))
            break;
        attached = true;
        // Both files are locked for writing from here to the commit.
        if (!run(QStringLiteral("BEGIN IMMEDIATE")))
            break;
        begun = true;
        if (!run(QStringLiteral("SELECT count(*) FROM ") + clubTable + condition, {cutOff.days()}) || !q.next()) {
            if (error.isEmpty())
                error = QStringLiteral("no row count");
            break;
        }
        count = q.value(0).toInt();
        q.finish();
        if (count == 0)
            break;

        m_progress->setText(QStringLiteral("Archiving Data - ") + name + QStringLiteral(" [")
                            + QString::number(count) + u']');
        m_progress->setMaximum(count);
        if (!run(QStringLiteral("INSERT INTO main.") + quoted(name) + QStringLiteral(" (") + fieldList
                     + QStringLiteral(") SELECT ") + fieldList + QStringLiteral(" FROM ") + clubTable + condition
                     + QStringLiteral(" ORDER BY ") + quoted(field),
                 {cutOff.days()}))
            break;
        const int inserted = q.numRowsAffected();
        if (!run(QStringLiteral("DELETE FROM ") + clubTable + condition, {cutOff.days()}))
            break;
        const int deleted = q.numRowsAffected();
        if (inserted != count || deleted != count) {
            error = QStringLiteral("%1 rows selected, %2 copied, %3 removed").arg(count).arg(inserted).arg(deleted);
            break;
        }
        if (!run(QStringLiteral("COMMIT")))
            break;
        begun = false;
        m_progress->setPosition(count);
    } while (false);

    const bool failed = !error.isEmpty();
    q.finish();
    if (begun) {
        QSqlQuery rollback(archive);
        rollback.exec(QStringLiteral("ROLLBACK"));
    }
    if (attached) {
        QSqlQuery detach(archive);
        detach.exec(QStringLiteral("DETACH DATABASE ") + quoted(kClubSchema));
    }

    restore();
    processMessages();
    if (failed) {
        m_progress->close();
        failure(QStringLiteral("Archive Data: ") + name + QStringLiteral(" - unable to move the records to the archive database: ")
                + error);
        return 0;
    }
    if (count > 0)
        logbook(QStringLiteral("Archive Data: ") + name + QStringLiteral(" for date&time < ") + cutOff.toShortDate()
                + QStringLiteral(" [") + QString::number(count) + QStringLiteral(" records archived]"));
    m_progress->close();
    return count;
}

bool ArchiveService::CreateEmptyDatabase()
{
    QDir().mkpath(archiveFolder());
    const QString empty = emptyFile();
    QFile::remove(empty);
    QString error;
    // A consistent copy of the live database, taken without exclusive use.
    if (!DatabaseCopier::snapshot(m_data.courtsFile(), empty, &error)) {
        logbook(QStringLiteral("Create empty database - unable to copy ") + m_data.courtsFile()
                + QStringLiteral(": ") + error);
        return false;
    }

    m_progress->open(QStringLiteral("Create Skeleton Database for Archive"), QString());
    logbook(QStringLiteral("Start: Create empty database"));
    if (!connectArchive(empty)) {
        m_progress->close();
        QFile::remove(empty);
        return false;
    }

    bool emptied = false;
    {
        QSqlDatabase db = m_data.ArchiveADOConnection();
        const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
        const QStringList tables = dialect->tables(db);
        m_progress->setMaximum(int(tables.size()));
        emptied = db.transaction();
        int done = 0;
        for (const QString &table : tables) {
            m_progress->setText(QStringLiteral("Busy with Table: ") + table);
            m_progress->setPosition(++done);
            QSqlQuery q(db);
            if (emptied && !q.exec(QStringLiteral("DELETE FROM ") + dialect->quoteIdentifier(table))) {
                error = lastError(q);
                emptied = false;
            }
        }
        emptied = emptied && db.commit();
        if (!emptied) {
            if (error.isEmpty())
                error = db.lastError().text();
            db.rollback();
        }
    }
    disconnectArchive();
    if (!emptied) {
        logbook(QStringLiteral("Create empty database - unable to empty the copy: ") + error);
        m_progress->close();
        QFile::remove(empty);
        return false;
    }

    m_compact.CompactDatabase(empty, false, false);
    logbook(QStringLiteral("End: Create empty database"));
    m_progress->close();
    return true;
}
