#pragma once

// A master station opened on a real club folder, for the backup, archive and compaction tests:
// its logbook lines are recorded, its waits move the ManualClock, and a test may act as another
// station between the waits (a slave that keeps its heartbeat moving and never closes).

#include "backup/DatabaseCopier.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "support/TestStation.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTime>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

class MaintenanceRig : public ::testing::Test {
protected:
    // 2026-03-10 23:05, a Tuesday.
    static DateTime start() { return DateTime::fromDateAndTime(QDate(2026, 3, 10), QTime(23, 5)); }

    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        app = club.path();
        courts = std::make_unique<RawConnection>(club.courtsFile());
        status = std::make_unique<RawConnection>(club.statusFile());
        status->exec(QStringLiteral("INSERT INTO \"Status\" (\"Computer Name\", \"Master\", \"Status\", \"Date\") "
                                    "VALUES ('OFFICE1', 'Master', 'Shared', ?)"),
                     {start().days()});

        nameTestStation(station, QStringLiteral("OFFICE1"));
        station.logbookSink = [this](const QString &text, int category) {
            log << text;
            categories << category;
        };
        station.waitMilliSec = [this](int ms) {
            if (ms <= 0)
                return;
            clock.advanceMs(ms);
            if (betweenWaits)
                betweenWaits();
        };
        data = std::make_unique<SData>(station, nullptr, clubFolderOptions(app, true));
        data->FormCreate();
        ASSERT_TRUE(data->ClublistTable().isActive());
    }

    // A slave that is alive (its heartbeat moves at every wait of the master) and never closes:
    // the master cannot get exclusive use.
    void addLiveSlave()
    {
        status->exec(QStringLiteral("INSERT INTO \"Status\" (\"Computer Name\", \"Master\", \"Status\", \"Date\") "
                                    "VALUES ('PC2', 'Slave W', 'Open', ?)"),
                     {start().days()});
        betweenWaits = [this] {
            status->exec(QStringLiteral("UPDATE \"Status\" SET \"Date\" = ? WHERE \"Computer Name\" = 'PC2'"),
                         {clock.now().days()});
        };
    }

    // Online copies of the SQLite files that another station's writes overtake: one page a step,
    // and between two steps (on the copying thread, through connections of its own) the club's
    // Setup row is written ("Written meanwhile N", N the writes left) while `writes` is above 0
    // and the master does not ask for exclusive use (its row says "Exclusive").
    OnlineCopy overtakenCopies(std::atomic<int> *writes) const
    {
        OnlineCopy how;
        how.pagesPerStep = 1;
        how.betweenSteps = [courts = club.courtsFile(), stations = club.statusFile(), writes] {
            if (writes->load() <= 0)
                return;
            sqlite3 *db = nullptr;
            bool exclusive = false;
            if (sqlite3_open_v2(QFile::encodeName(stations).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
                == SQLITE_OK) {
                sqlite3_busy_timeout(db, 5000);
                sqlite3_stmt *q = nullptr;
                if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"Status\" WHERE \"Status\" = 'Exclusive'", -1, &q,
                                       nullptr)
                        == SQLITE_OK
                    && sqlite3_step(q) == SQLITE_ROW)
                    exclusive = sqlite3_column_int(q, 0) > 0;
                sqlite3_finalize(q);
            }
            sqlite3_close(db);
            if (exclusive)
                return;
            --*writes;
            db = nullptr;
            if (sqlite3_open_v2(QFile::encodeName(courts).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
                == SQLITE_OK) {
                sqlite3_busy_timeout(db, 5000);
                const QByteArray sql = QByteArrayLiteral("UPDATE \"Setup\" SET \"CUSTOMER\" = 'Written meanwhile ")
                                       + QByteArray::number(writes->load()) + "'";
                sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
            }
            sqlite3_close(db);
        };
        return how;
    }

    // A statement run as it is, unprepared (PostgreSQL prepares no DDL such as CREATE TRIGGER).
    static void ddl(RawConnection &connection, const QString &sql)
    {
        QSqlQuery q(connection.db());
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
    }

    QString masterStatus()
    {
        return status->value(QStringLiteral("SELECT \"Status\" FROM \"Status\" WHERE \"Master\" = 'Master'"))
            .toString();
    }

    // The index of the first logbook line that begins with `text` (-1: none).
    int logIndex(const QString &text) const
    {
        for (int i = 0; i < log.size(); ++i)
            if (log[i].startsWith(text))
                return i;
        return -1;
    }
    bool logged(const QString &text) const { return logIndex(text) >= 0; }

    static QByteArray fileHash(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }
    QStringList shownTexts() const { return dialogs.texts(); }

    // Whether another process finds the SQLite file's write lock taken (SQLite's reserved byte): a
    // child process asks the system, as another program would.
    static bool writeLockSeenFromOutside(const QString &file)
    {
        const QByteArray name = QFile::encodeName(file);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(name.constData(), O_RDONLY);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000001;  // the reserved byte, after the pending byte at 1 GiB
            lock.l_len = 1;
            if (fd < 0 || ::fcntl(fd, F_GETLK, &lock) != 0)
                ::_exit(2);
            ::_exit(lock.l_type == F_UNLCK ? 1 : 0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child)
            return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    ManualClock clock{start()};
    TestClub club{clock};
    QString app;
    std::unique_ptr<RawConnection> courts;
    std::unique_ptr<RawConnection> status;
    ScriptedDialogs dialogs;
    Station station{clock, dialogs};
    std::unique_ptr<SData> data;
    QStringList log;
    QList<int> categories;
    std::function<void()> betweenWaits;
};
