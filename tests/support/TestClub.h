#pragma once

// A real club folder made by ClubFolderCreator in a temporary folder (empty, or with the demo
// members and courts), and a plain connection to one of its databases that stands for another
// station or an outside tool.
//
// On the PostgreSQL run (support/TestEngine.h) the club lives in a fresh database of the test
// cluster, dropped when the club goes, and the folder holds the settings file that points at it;
// courtsFile() and statusFile() still name the two databases for RawConnection, so a test written
// against them runs unchanged on both engines.

#include "database/ClubFolderCreator.h"
#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "platform/Clock.h"
#include "support/TestEngine.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

class TestClub {
public:
    explicit TestClub(const Clock &clock, bool demo = false)
    {
        EXPECT_TRUE(m_dir.isValid());
        ClubFolderCreator::Request request{m_dir.path(), QStringLiteral("ADMIN"), QStringLiteral("secret"), demo};
        if (testOnPostgres()) {
            m_database = std::make_unique<TestPostgresDatabase>();
            if (!m_database->made())
                return;
            request.postgres = m_database->server();
        }
        ClubFolderCreator creator(clock);
        QString message;
        m_made = creator.create(request, &message) == ClubFolderCreator::Outcome::Created;
        EXPECT_TRUE(m_made) << message.toStdString();
        if (m_made && testOnPostgres()) {
            // The PostgreSQL run must not quietly test SQLite files.
            EXPECT_TRUE(location().isPostgres()) << "the club folder names no PostgreSQL database";
            EXPECT_FALSE(QFileInfo::exists(courtsFile())) << "the club was made as SQLite files";
        }
    }
    bool made() const { return m_made; }
    QString path() const { return m_dir.path(); }
    // The two databases: the files on SQLite; on PostgreSQL names RawConnection turns into the
    // club database's schemas "courts" and "status".
    QString courtsFile() const { return m_dir.path() + QStringLiteral("/Courts.db"); }
    QString statusFile() const { return m_dir.path() + QStringLiteral("/Status.db"); }
    // Where a station finds the club (the folder's settings file, read as the program reads it).
    DatabaseLocation location() const { return DatabaseLocation::forFolder(m_dir.path()); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestPostgresDatabase> m_database; // the PostgreSQL run's club database
    bool m_made = false;
};

class RawConnection {
public:
    // `file` is a database file, or Courts.db / Status.db of a club folder whose settings file
    // names a PostgreSQL server: then the connection goes to that club database, its search path
    // the schema "courts" or "status".
    explicit RawConnection(const QString &file)
        : m_name(QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        const QFileInfo info(file);
        const QString base = info.fileName();
        if (base == DatabaseLocation::kCourtsFileName || base == DatabaseLocation::kStatusFileName) {
            try {
                const DatabaseLocation location = DatabaseLocation::forFolder(info.absolutePath());
                if (location.isPostgres()) {
                    QSqlDatabase db = QSqlDatabase::addDatabase(location.driverName(), m_name);
                    location.openConnection(db, base == DatabaseLocation::kCourtsFileName
                                                    ? DatabaseLocation::Which::Courts
                                                    : DatabaseLocation::Which::Status);
                    return;
                }
            } catch (const DatabaseError &e) {
                ADD_FAILURE() << e.message().toStdString() << " (" << e.detail().toStdString() << ")";
                return;
            }
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~RawConnection()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        ASSERT_TRUE(run(q, sql, values)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
    }
    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        if (!run(q, sql, values) || !q.next())
            return {};
        return q.value(0);
    }
    // The first column of every row the statement selects.
    QVariantList column(const QString &sql, const QVariantList &values = {})
    {
        QVariantList out;
        QSqlQuery q(db());
        if (run(q, sql, values)) {
            while (q.next())
                out << q.value(0);
        }
        return out;
    }
    QStringList strings(const QString &sql, const QVariantList &values = {})
    {
        QStringList out;
        for (const QVariant &v : column(sql, values))
            out << v.toString();
        return out;
    }

private:
    // A statement with values is prepared and bound; one without runs as it is, since PostgreSQL
    // prepares no DDL, transaction or SET statements.
    static bool run(QSqlQuery &q, const QString &sql, const QVariantList &values)
    {
        if (values.isEmpty())
            return q.exec(sql);
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }

    QString m_name;
};
