#pragma once

// Which engine the database tests run on. The suite runs its database programs twice: on SQLite
// files (the default) and, with TESSORAN_TEST_ENGINE=postgresql, on the private PostgreSQL server
// the test run starts (TESSORAN_TEST_PGHOST: its socket folder; TESSORAN_TEST_PGPORT: its port;
// user "tessoran").

#include "database/DatabaseLocation.h"
#include "database/PostgresDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

inline bool testOnPostgres()
{
    return qEnvironmentVariable("TESSORAN_TEST_ENGINE").compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0;
}

// The test server, with no database named yet.
inline PostgresServer testPostgresServer()
{
    PostgresServer server;
    server.host = qEnvironmentVariable("TESSORAN_TEST_PGHOST");
    server.port = qEnvironmentVariableIntValue("TESSORAN_TEST_PGPORT");
    if (server.port == 0)
        server.port = 5432;
    server.user = QStringLiteral("tessoran");
    return server;
}

// For a test about SQLite files themselves (journals, file copies): skipped on PostgreSQL.
#define skipUnlessSqlite()                                                                          \
    do {                                                                                            \
        if (testOnPostgres())                                                                       \
            GTEST_SKIP() << "about SQLite files";                                                   \
    } while (0)

// A PostgreSQL database of its own for one test club, dropped again when it goes.
class TestPostgresDatabase {
public:
    TestPostgresDatabase()
        : m_name(QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128))
    {
        EXPECT_TRUE(admin(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8'").arg(m_name), &m_error))
            << m_error.toStdString();
    }
    ~TestPostgresDatabase()
    {
        QString error;
        admin(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_name), &error);
    }
    TestPostgresDatabase(const TestPostgresDatabase &) = delete;
    TestPostgresDatabase &operator=(const TestPostgresDatabase &) = delete;

    PostgresServer server() const
    {
        PostgresServer s = testPostgresServer();
        s.name = m_name;
        return s;
    }

    // Makes the club's two schemas in the database, empty but for what the engine needs before
    // any table (the case-insensitive collation), and writes the folder's settings file naming
    // them, so a test that makes its own tables reaches them as RawConnection(folder +
    // "/Courts.db") and "/Status.db". False with *error when it cannot.
    bool makeEmptyClub(const QString &folder, QString *error) const
    {
        const DatabaseLocation location = DatabaseLocation::postgres(folder, server());
        const QString name = QStringLiteral("pg-empty-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            try {
                location.openConnection(db, DatabaseLocation::Which::Courts, true);
                QStringList statements{QStringLiteral("CREATE SCHEMA \"courts\""), QStringLiteral("CREATE SCHEMA \"status\"")};
                statements << PostgresDialect().schemaPreamble();
                ok = true;
                for (const QString &sql : statements) {
                    QSqlQuery q(db);
                    if (!q.exec(sql)) {
                        *error = q.lastError().text();
                        ok = false;
                        break;
                    }
                }
            } catch (const std::exception &e) {
                *error = QString::fromLocal8Bit(e.what());
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok && location.write(error);
    }

private:
    // Runs one statement on the server's maintenance database.
    static bool admin(const QString &sql, QString *error)
    {
        const QString name = QStringLiteral("pg-admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        bool ok = false;
        {
            const PostgresServer s = testPostgresServer();
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(s.host);
            db.setPort(s.port);
            db.setUserName(s.user);
            db.setDatabaseName(QStringLiteral("postgres"));
            if (!db.open()) {
                *error = db.lastError().text();
            } else {
                QSqlQuery q(db);
                ok = q.exec(sql);
                if (!ok)
                    *error = q.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    QString m_name;
    QString m_error;
};
