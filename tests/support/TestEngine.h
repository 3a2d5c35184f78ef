#pragma once

// The database engine a test program runs on. Every test program that touches the club database
// runs twice under ctest: on SQLite files (as a club on one PC), and with
// TESSORAN_TEST_ENGINE=postgresql against the private PostgreSQL cluster that ctest starts
// (scripts/pg-cluster). The cluster is found through
//   TESSORAN_TEST_PGHOST / TESSORAN_TEST_PGPORT / TESSORAN_TEST_PGUSER, or else
//   the file TESSORAN_TEST_PGENV names (the lines scripts/pg-cluster writes), or else
//   build/pg-cluster/env (so `scripts/pg-cluster start build/pg-cluster` and
//   `TESSORAN_TEST_ENGINE=postgresql build/tests/test_database` run one program by hand).

#include "database/DatabaseLocation.h"

#include <QString>

#include <gtest/gtest.h>

// Whether this run is the PostgreSQL one.
bool testOnPostgres();

// The test cluster: its socket folder, port and user (name empty). Meaningful only under
// testOnPostgres(); an unset host means no cluster was found (testServerProblem() says why).
PostgresServer testPostgresServer();
QString testServerProblem();

// Ends the test as skipped on the PostgreSQL run, for tests about SQLite files themselves
// (journal files, file copies, VACUUM INTO). A reason may follow: skipUnlessSqlite() << "why";
#define skipUnlessSqlite()                                                                                             \
    if (!testOnPostgres()) {                                                                                           \
    } else                                                                                                             \
        GTEST_SKIP() << "about SQLite files; "

// A fresh, empty PostgreSQL database on the test cluster with a name of its own, dropped (with
// any connection still on it) when this goes. made() is false, with a test failure recorded, when
// the server could not be reached or refused.
class TestPostgresDatabase {
public:
    TestPostgresDatabase();
    ~TestPostgresDatabase();
    TestPostgresDatabase(const TestPostgresDatabase &) = delete;
    TestPostgresDatabase &operator=(const TestPostgresDatabase &) = delete;

    bool made() const { return m_made; }
    const QString &name() const { return m_name; }
    // The cluster with this database's name.
    PostgresServer server() const;

    // Makes the club's two schemas in the database, empty but for what the engine needs before
    // any table (the case-insensitive collation), and writes the folder's settings file naming
    // them, so a test that makes its own tables reaches them as RawConnection(folder +
    // "/Courts.db") and "/Status.db". False with *error when it cannot.
    bool makeEmptyClub(const QString &folder, QString *error) const;

private:
    QString m_name;
    bool m_made = false;
};

// Runs statements on one database of the test cluster, by default the maintenance database
// "postgres" (CREATE or DROP DATABASE or ROLE with a name the tests made). False with *error when
// they fail.
bool runOnTestCluster(const QString &sql, QString *error, const QString &database = QStringLiteral("postgres"));
