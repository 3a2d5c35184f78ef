/*
 * Sets up the PostgreSQL cluster the tests run against and gives each test its own database there.
 * The cluster is found once per program, from host and port variables or else from an env file,
 * and any reason it cannot be found is kept as text for the tests to report. runOnTestCluster is
 * the single path every statement below goes through. TestPostgresDatabase creates a uniquely
 * named database when it is built and force-drops it when destroyed; makeEmptyClub fills that
 * database with the club's two empty schemas and then writes a folder's settings file pointing at
 * it.
 */
#include "support/TestEngine.h"

#include "database/PostgresDialect.h"
#include "support/PrivateCluster.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

struct ClusterSettings {
    PostgresServer server;
    QString problem;
};

// Host and port set together win over the env file. A port such as "54x" fails toInt and ends the
// search with a problem, without trying the file.
ClusterSettings readClusterSettings()
{
    ClusterSettings settings;
    const QString host = qEnvironmentVariable("TESSORAN_TEST_PGHOST");
    const QString port = qEnvironmentVariable("TESSORAN_TEST_PGPORT");
    const QString user = qEnvironmentVariable("TESSORAN_TEST_PGUSER");
    if (!host.isEmpty() && !port.isEmpty()) {
        bool portOk = false;
        settings.server.port = port.toInt(&portOk);
        if (!portOk) {
            settings.problem = QStringLiteral("no test cluster: host \"%1\" port \"%2\"").arg(host, port);
            return settings;
        }
        settings.server.host = host;
        settings.server.user = user;
    } else {
        QString path = qEnvironmentVariable("TESSORAN_TEST_PGENV");
        if (path.isEmpty())
            path = QStringLiteral(TESSORAN_BUILD_DIR "/pg-cluster/env");
        QString problem;
        settings.server = clusterFromEnvFile(path, &problem);
        // An empty host means the env file gave no cluster; the problem text carries the file's
        // reason and the command that starts one.
        if (settings.server.host.isEmpty()) {
            settings.problem = QStringLiteral("no test cluster: %1; start one with scripts/pg-cluster start %2")
                                   .arg(problem, QStringLiteral(TESSORAN_BUILD_DIR "/pg-cluster"));
            return settings;
        }
    }
    if (settings.server.user.isEmpty())
        settings.server.user = QStringLiteral("tessoran");
    return settings;
}

const ClusterSettings &clusterSettings()
{
    // A function-local static, so the variables and file are read only once; later changes to the
    // environment are not seen.
    static const ClusterSettings settings = readClusterSettings();
    return settings;
}

}  // namespace

bool testOnPostgres()
{
    static const bool onPostgres =
        qEnvironmentVariable("TESSORAN_TEST_ENGINE").compare(QStringLiteral("postgresql"), Qt::CaseInsensitive) == 0;
    return onPostgres;
}

PostgresServer testPostgresServer()
{
    return clusterSettings().server;
}

QString testServerProblem()
{
    return clusterSettings().problem;
}

bool runOnTestCluster(const QString &sql, QString *error, const QString &database)
{
    // Without a cluster nothing is sent, and the caller gets the stored problem text as the error.
    if (testPostgresServer().host.isEmpty()) {
        *error = testServerProblem();
        return false;
    }
    return runOnCluster(testPostgresServer(), sql, error, database);
}

TestPostgresDatabase::TestPostgresDatabase()
    // Lower case, so the name means the same quoted or not; unique across the test programs that
    // share the cluster.
    : m_name(QStringLiteral("test_") + QUuid::createUuid().toString(QUuid::Id128))
{
    QString error;
    m_made = runOnTestCluster(QStringLiteral("CREATE DATABASE \"%1\"").arg(m_name), &error);
    EXPECT_TRUE(m_made) << "the test database " << m_name.toStdString() << " cannot be made: " << error.toStdString();
}

TestPostgresDatabase::~TestPostgresDatabase()
{
    // A database that was never created is not dropped.
    if (!m_made)
        return;
    QString error;
    // WITH (FORCE) also ends sessions still connected to the database, so connections a test left
    // open cannot block the drop.
    EXPECT_TRUE(runOnTestCluster(QStringLiteral("DROP DATABASE \"%1\" WITH (FORCE)").arg(m_name), &error))
        << "the test database " << m_name.toStdString() << " cannot be dropped: " << error.toStdString();
}

PostgresServer TestPostgresDatabase::server() const
{
    PostgresServer server = testPostgresServer();
    server.name = m_name;
    return server;
}

bool TestPostgresDatabase::makeEmptyClub(const QString &folder, QString *error) const
{
    const DatabaseLocation location = DatabaseLocation::postgres(folder, server());
    const QString name = QStringLiteral("pg-empty-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        try {
            location.openConnection(db, DatabaseLocation::Which::Courts, true);
            QStringList statements{QStringLiteral("CREATE SCHEMA \"courts\""),
                                   QStringLiteral("CREATE SCHEMA \"status\"")};
            statements << PostgresDialect().schemaPreamble();
            // ok turns true only once the connection has opened, so an exception from
            // openConnection leaves it false.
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
    // The settings file is written only when every statement ran; if one fails, the folder gets no
    // settings file.
    return ok && location.write(error);
}
