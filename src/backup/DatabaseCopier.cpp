#include "backup/DatabaseCopier.h"

#include "database/DatabaseLocation.h"
#include "platform/OffThread.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

const QString DatabaseCopier::kStoppedText = QStringLiteral("the copy was stopped");

namespace {

const QString kPartial = QStringLiteral(".partial");

bool stopAsked(const WorkerLink *link)
{
    return link && link->stopRequested();
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// An empty file that only its owner may read, for a copy to be written into: the copy is never
// readable by others, not even while it is written.
bool createPrivateFile(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError(error, path + QStringLiteral(": ") + systemError());
        return false;
    }
    ::close(fd);
    return true;
}

// A private connection to a database file that must exist. Opened read-write so that a journal
// left by a writer that crashed is rolled back before the file is read.
class SourceConnection {
public:
    explicit SourceConnection(const QString &file)
        : m_name(QStringLiteral("copier-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000;QSQLITE_OPEN_URI"));
        if (!db.open())
            m_error = db.lastError().text();
    }
    ~SourceConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    QString m_error;
};

// A connection of the engine's own API to a database file, for the copies that run off the window
// thread: it may move from one thread to another, used by one at a time.
class SqliteFile {
public:
    SqliteFile(const QString &file, int flags)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_busy_timeout(m_db, 1000);
    }
    ~SqliteFile() { sqlite3_close(m_db); }
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }
    const QString &error() const { return m_error; }
    QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }
    bool exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        m_error = lastError();
        return false;
    }
    // The first column of the first row of `sql`; -1 when it fails.
    qint64 number(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        else
            m_error = lastError();
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3 *m_db = nullptr;
    QString m_error;
};

bool busy(int rc)
{
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

}  // namespace

quint32 DatabaseCopier::changeCounter(sqlite3 *db)
{
    if (!db)
        return 0;
    // The header is read under a read lock: the caller's transaction, or one taken here.
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 0;
    quint32 counter = 0;
    sqlite3_file *file = nullptr;
    unsigned char bytes[4] = {};
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file && file->pMethods
        && file->pMethods->xRead(file, bytes, 4, 24) == SQLITE_OK)
        counter = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
    if (own)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return counter;
}

quint32 DatabaseCopier::changeCounter(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return 0;
    // The engine keeps the descriptors of a file this process has open under locks until the
    // locks are let go, so this connection's close drops none of them.
    SqliteFile db(path, SQLITE_OPEN_READONLY);
    return db.isOpen() ? changeCounter(db.handle()) : 0;
}

bool DatabaseCopier::syncFile(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, systemError());
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        setError(error, systemError());
    ::close(fd);
    return ok;
}

void DatabaseCopier::syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool DatabaseCopier::replace(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        setError(error, systemError());
        return false;
    }
    syncFolder(QFileInfo(to).absolutePath());
    return true;
}

bool DatabaseCopier::vacuumInto(const QString &source, const QString &target, QString *error)
{
    if (!QFileInfo(source).isFile()) {
        setError(error, QStringLiteral("Database not found - ") + source);
        return false;
    }
    {
        SourceConnection conn(source);
        if (!conn.isOpen()) {
            setError(error, conn.error());
            return false;
        }
        QSqlQuery q(conn.db());
        // The first read rolls back a journal left by a crashed writer, so the copy sees the file
        // as it now stands. The mode asked for here is the new file's; the source keeps its own.
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))
            || !q.exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"))) {
            setError(error, q.lastError().text());
            return false;
        }
        q.finish();
        // VACUUM INTO writes into an empty file as it finds it.
        if (!createPrivateFile(target, error))
            return false;
        if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
            setError(error, q.lastError().text());
            return false;
        }
        q.addBindValue(target);
        if (!q.exec()) {
            setError(error, q.lastError().text());
            return false;
        }
    }
    return syncFile(target, error);
}

bool DatabaseCopier::onlineCopy(const QString &source, const QString &target, QString *error, const OnlineCopy &how,
                                OnlineCopyResult *result)
{
    // How long the copy waits for a writer that holds the file before it gives up.
    constexpr int kMostBusyMs = 30000;
    constexpr int kBusyPauseMs = 2;
    OnlineCopyResult found;
    if (!QFileInfo(source).isFile()) {
        setError(error, QStringLiteral("Database not found - ") + source);
        return false;
    }
    const QString partial = target + kPartial;
    QFile::remove(partial);
    QFile::remove(journalOf(partial));
    if (!createPrivateFile(partial, error))
        return false;
    bool copied = false;
    {
        // Read-write, so that a journal left by a writer that crashed is rolled back before the
        // file is read.
        SqliteFile from(source, SQLITE_OPEN_READWRITE);
        SqliteFile to(partial, SQLITE_OPEN_READWRITE);
        if (!from.isOpen() || !to.isOpen()) {
            setError(error, from.isOpen() ? to.error() : from.error());
        } else if (!to.exec("PRAGMA journal_mode = OFF") || !to.exec("PRAGMA synchronous = OFF")) {
            // A copy under its temporary name needs no journal: a failed one is thrown away.
            setError(error, to.error());
        } else {
            QString failure;
            for (int restarts = 0; !copied && failure.isEmpty(); ++restarts) {
                if (restarts > how.maxRestarts) {
                    found.overtaken = true;
                    failure = QStringLiteral("the database was written again at each of %1 tries to copy it - ")
                                  .arg(how.maxRestarts + 1)
                              + source;
                    break;
                }
                // A commit of another connection moves the data version: equal before and after,
                // nothing was written while the copy was made.
                const qint64 before = from.number("PRAGMA data_version");
                sqlite3_backup *backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
                if (!backup) {
                    failure = to.lastError();
                    break;
                }
                int rc = SQLITE_OK;
                int remaining = -1;
                int busyMs = 0;
                bool begunAgain = false;
                while (rc == SQLITE_OK || busy(rc)) {
                    rc = sqlite3_backup_step(backup, how.pagesPerStep);
                    if (busy(rc)) {
                        // A writer commits; it goes first.
                        if ((busyMs += kBusyPauseMs) > kMostBusyMs)
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
                        continue;
                    }
                    busyMs = 0;
                    const int left = sqlite3_backup_remaining(backup);
                    if (rc == SQLITE_OK && remaining >= 0 && left >= remaining) {
                        begunAgain = true;  // no page nearer the end: the engine began the copy again
                        break;
                    }
                    remaining = left;
                    if (how.link)
                        how.link->progressed();
                    if (rc == SQLITE_OK && stopAsked(how.link))
                        break;
                    if (rc == SQLITE_OK && how.betweenSteps)
                        how.betweenSteps();
                }
                const int finished = sqlite3_backup_finish(backup);
                if (stopAsked(how.link)) {
                    failure = kStoppedText;
                    break;
                }
                if (begunAgain)
                    continue;
                if (rc != SQLITE_DONE || finished != SQLITE_OK) {
                    failure = busy(rc) ? QStringLiteral("the database stayed locked - ") + source : to.lastError();
                    if (failure.isEmpty() || failure == QLatin1String("not an error"))
                        failure = QString::fromUtf8(sqlite3_errstr(rc));
                    break;
                }
                // The change counter the copy holds, read while nothing can commit.
                if (!from.exec("BEGIN")) {
                    failure = from.error();
                    break;
                }
                const qint64 after = from.number("PRAGMA data_version");  // holds the read lock
                found.changeCounter = changeCounter(from.handle());
                from.exec("ROLLBACK");
                copied = before >= 0 && before == after;
            }
            if (!failure.isEmpty())
                setError(error, failure);
        }
    }
    if (!copied || !syncFile(partial, error) || !replace(partial, target, error)) {
        QFile::remove(partial);
        QFile::remove(journalOf(partial));
        if (result)
            *result = found;
        return false;
    }
    if (result)
        *result = found;
    return true;
}

bool DatabaseCopier::vacuumFile(const QString &file, QString *error)
{
    SqliteFile db(file, SQLITE_OPEN_READWRITE);
    if (!db.isOpen() || !db.exec("PRAGMA auto_vacuum = INCREMENTAL") || !db.exec("VACUUM")) {
        setError(error, db.error());
        return false;
    }
    return true;
}

bool DatabaseCopier::freesInSteps(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return false;
    SqliteFile db(file, SQLITE_OPEN_READONLY);
    constexpr qint64 kIncremental = 2;
    return db.isOpen() && db.number("PRAGMA auto_vacuum") == kIncremental;
}

bool DatabaseCopier::giveBackFreePages(const QString &file, const StepVacuum &how, QString *error,
                                       StepVacuumResult *result)
{
    // How long a step waits for writers that hold the file before the compaction gives up.
    constexpr int kMostBusyMs = 30000;
    StepVacuumResult done;
    const auto finish = [&](bool ok, const QString &failure = QString()) {
        if (!ok)
            setError(error, failure);
        if (result)
            *result = done;
        return ok;
    };
    if (!QFileInfo(file).isFile())
        return finish(false, QStringLiteral("Database not found - ") + file);
    // The live file keeps the journal the stations give it; each step is a transaction of its own.
    SqliteFile db(file, SQLITE_OPEN_READWRITE);
    if (!db.isOpen())
        return finish(false, db.error());
    const QByteArray sql = "PRAGMA incremental_vacuum(" + QByteArray::number(std::max(1, how.pagesPerStep)) + ")";
    sqlite3_stmt *step = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.constData(), -1, &step, nullptr) != SQLITE_OK)
        return finish(false, db.lastError());
    QString failure;
    int busyMs = 0;
    for (;;) {
        if (how.cancel && how.cancel->load())
            break;
        const qint64 before = db.number("PRAGMA freelist_count");
        if (before < 0) {
            failure = db.error();
            break;
        }
        if (before == 0)
            break;
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW)  // a row for each page given back
            rc = sqlite3_step(step);
        const QString stepError = db.lastError();
        sqlite3_reset(step);
        if (busy(rc)) {
            // Another station writes; it goes first.
            if ((busyMs += std::max(1, how.pauseMs)) > kMostBusyMs) {
                failure = QStringLiteral("the database stayed locked - ") + file;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, how.pauseMs)));
            continue;
        }
        if (rc != SQLITE_DONE) {
            failure = stepError;
            break;
        }
        busyMs = 0;
        const qint64 after = db.number("PRAGMA freelist_count");
        if (after < 0) {
            failure = db.error();
            break;
        }
        done.pagesGivenBack += std::max<qint64>(0, before - after);
        ++done.steps;
        if (after >= before)
            break;  // nothing more comes back
        if (how.betweenSteps)
            how.betweenSteps();
        if (how.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(how.pauseMs));
    }
    sqlite3_finalize(step);
    return finish(failure.isEmpty(), failure);
}

bool DatabaseCopier::emptyFile(const QString &file, QStringList *tables, QString *error)
{
    SqliteFile db(file, SQLITE_OPEN_READWRITE);
    if (!db.isOpen()) {
        setError(error, db.error());
        return false;
    }
    QStringList names;
    sqlite3_stmt *list = nullptr;
    if (sqlite3_prepare_v2(
            db.handle(),
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "ORDER BY name",
            -1, &list, nullptr)
        != SQLITE_OK) {
        setError(error, db.lastError());
        return false;
    }
    while (sqlite3_step(list) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    bool ok = db.exec("BEGIN IMMEDIATE");
    for (const QString &name : std::as_const(names)) {
        if (!ok)
            break;
        const QByteArray sql = "DELETE FROM \"" + QString(name).replace(u'"', QStringLiteral("\"\"")).toUtf8() + '"';
        ok = db.exec(sql.constData());
    }
    ok = ok && db.exec("COMMIT") && db.exec("VACUUM");
    if (!ok) {
        setError(error, db.error());
        db.exec("ROLLBACK");
        return false;
    }
    if (tables)
        *tables = names;
    return true;
}

double DatabaseCopier::freeShare(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return -1;
    SqliteFile db(file, SQLITE_OPEN_READONLY);
    if (!db.isOpen())
        return -1;
    const qint64 pages = db.number("PRAGMA page_count");
    const qint64 free = db.number("PRAGMA freelist_count");
    if (pages <= 0 || free < 0)
        return pages == 0 ? 0.0 : -1.0;
    return double(free) / double(pages);
}

bool DatabaseCopier::copyFile(const QString &source, const QString &target, QString *error, WorkerLink *link)
{
    const QString partial = target + kPartial;
    QFile::remove(partial);
    // Copied block by block with the system's own calls, so that a failing write says why ("No
    // space left on device"); a plain file copy only says that a block could not be written.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(error, systemError());
        return false;
    }
    struct stat st {};
    const mode_t mode = ::fstat(in, &st) == 0 ? (st.st_mode & 07777) : 0644;
    const int out = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        setError(error, systemError());
        ::close(in);
        return false;
    }
    bool copied = true;
    std::vector<char> block(1 << 20);
    for (;;) {
        // Asked to stop (a copy that made no progress, the program's close): nothing is kept.
        if (stopAsked(link)) {
            copied = false;
            break;
        }
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            copied = false;
            break;
        }
        for (ssize_t done = 0; copied && done < got;) {
            const ssize_t put = ::write(out, block.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                if (put == 0)
                    errno = ENOSPC;
                copied = false;
            } else {
                done += put;
            }
        }
        if (!copied)
            break;
        if (link)
            link->progressed();
    }
    if (!copied)
        setError(error, stopAsked(link) ? kStoppedText : systemError());
    ::close(in);
    if (::fchmod(out, mode) != 0 && copied) {
        setError(error, systemError());
        copied = false;
    }
    if (::close(out) != 0 && copied) {
        setError(error, systemError());
        copied = false;
    }
    if (!copied) {
        QFile::remove(partial);
        return false;
    }
    PrivateFiles::restrict(partial);
    if (!syncFile(partial, error) || !replace(partial, target, error)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

bool DatabaseCopier::diskFull(const QString &error)
{
    // The system's text (a copy, pg_dump), SQLite's (VACUUM INTO), and a quota that is used up.
    for (const char *text : {"No space left on device", "database or disk is full", "Disk quota exceeded"})
        if (error.contains(QLatin1String(text), Qt::CaseInsensitive))
            return true;
    return false;
}

bool DatabaseCopier::exchange(const QString &a, const QString &b, QString *error, bool *unsupported)
{
    if (unsupported)
        *unsupported = false;
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                    RENAME_EXCHANGE)
        != 0) {
        if (unsupported)
            *unsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
        setError(error, systemError());
        return false;
    }
    const QString folderA = QFileInfo(a).absolutePath();
    const QString folderB = QFileInfo(b).absolutePath();
    syncFolder(folderA);
    if (folderB != folderA)
        syncFolder(folderB);
    return true;
}

QString DatabaseCopier::dumpConnection(const PostgresServer &server)
{
    const auto quoted = [](QString value) {
        value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return u'\'' + value + u'\'';
    };
    // The keep-alives of the stations' own connections (DatabaseLocation).
    QString connection = QStringLiteral("dbname=%1 connect_timeout=%2 keepalives=1 keepalives_idle=5 "
                                        "keepalives_interval=2 keepalives_count=3 tcp_user_timeout=10000")
                             .arg(quoted(server.name))
                             .arg(kDumpConnectTimeoutS);
    // The station's check of the server's certificate holds for the dump too.
    if (!server.sslMode.isEmpty())
        connection += QStringLiteral(" sslmode=") + quoted(server.sslMode);
    return connection;
}

bool DatabaseCopier::dumpPostgres(const PostgresServer &server, const QString &target, QString *error,
                                  const QString &program, WorkerLink *link)
{
    constexpr int kLookMs = 50;
    const QString partial = target + kPartial;
    QFile::remove(partial);
    QStringList arguments{QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                          QStringLiteral("--file=") + partial,
                          QStringLiteral("--lock-wait-timeout=") + QString::number(kDumpLockWaitMs),
                          QStringLiteral("--port=") + QString::number(server.port)};
    if (!server.host.isEmpty())
        arguments << QStringLiteral("--host=") + server.host;
    if (!server.user.isEmpty())
        arguments << QStringLiteral("--username=") + server.user;
    // The database and the waits' ends as one connection string, a single argument: never read
    // as an option.
    arguments << QStringLiteral("--dbname=") + dumpConnection(server);
    // pg_dump writes into the file as it finds it.
    if (!createPrivateFile(partial, error))
        return false;

    QProcess dump;
    dump.setProgram(program.isEmpty() ? QStringLiteral("pg_dump") : program);
    dump.setArguments(arguments);
    dump.setStandardInputFile(QProcess::nullDevice());
    dump.start();
    const bool started = dump.waitForStarted();
    bool stopped = false;
    qint64 written = 0;
    while (started && !dump.waitForFinished(kLookMs)) {
        if (!link)
            continue;
        // The output that grows is progress; one that stands still says the server hangs.
        const qint64 size = QFileInfo(partial).size();
        if (size != written) {
            written = size;
            link->progressed();
        }
        if (link->stopRequested()) {
            dump.kill();
            dump.waitForFinished();
            stopped = true;
            break;
        }
    }
    const QString stderrText = QString::fromLocal8Bit(dump.readAllStandardError()).trimmed();
    if (stopped) {
        setError(error, kStoppedText);
        QFile::remove(partial);
        return false;
    }
    if (!started || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        QString text = stderrText;
        if (text.isEmpty())
            text = started ? QStringLiteral("%1 ended with code %2").arg(dump.program()).arg(dump.exitCode())
                           : dump.program() + QStringLiteral(": ") + dump.errorString();
        setError(error, text);
        QFile::remove(partial);
        return false;
    }
    if (!QFileInfo(partial).isFile()) {
        setError(error, dump.program() + QStringLiteral(" wrote no file"));
        return false;
    }
    if (!syncFile(partial, error) || !replace(partial, target, error)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}
