#include "support/TestEngine.h"

#include "database/PostgresDialect.h"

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

// The values of the lines "KEY=value" in scripts/pg-cluster's env file.
QString envFileValue(const QByteArray &text, const QByteArray &key)
{
    QString value;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(key + '='))
            value = QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    }
    return value;
}

ClusterSettings readClusterSettings(const QString &envFile, bool fromEnvironment)
{
    ClusterSettings settings;
    QString host = fromEnvironment ? qEnvironmentVariable("TESSORAN_TEST_PGHOST") : QString();
    QString port = fromEnvironment ? qEnvironmentVariable("TESSORAN_TEST_PGPORT") : QString();
    QString user = fromEnvironment ? qEnvironmentVariable("TESSORAN_TEST_PGUSER") : QString();
    if (host.isEmpty() || port.isEmpty()) {
        QFile file(envFile);
        if (!file.open(QIODevice::ReadOnly)) {
            settings.problem = QStringLiteral("no test cluster: %1 cannot be read (%2); start one with "
                                              "scripts/pg-cluster start %3")
                                   .arg(envFile, file.errorString(), QStringLiteral(TESSORAN_BUILD_DIR "/pg-cluster"));
            return settings;
        }
        const QByteArray text = file.readAll();
        if (host.isEmpty())
            host = envFileValue(text, "TESSORAN_TEST_PGHOST");
        if (port.isEmpty())
            port = envFileValue(text, "TESSORAN_TEST_PGPORT");
        if (user.isEmpty())
            user = envFileValue(text, "TESSORAN_TEST_PGUSER");
    }
    bool portOk = false;
    settings.server.port = port.toInt(&portOk);
    if (host.isEmpty() || !portOk) {
        settings.problem = QStringLiteral("no test cluster: host \"%1\" port \"%2\"").arg(host, port);
        return settings;
    }
    settings.server.host = host;
    settings.server.user = user.isEmpty() ? QStringLiteral("tessoran") : user;
    return settings;
}

const ClusterSettings &clusterSettings()
{
    static const ClusterSettings settings = [] {
        QString path = qEnvironmentVariable("TESSORAN_TEST_PGENV");
        if (path.isEmpty())
            path = QStringLiteral(TESSORAN_BUILD_DIR "/pg-cluster/env");
        return readClusterSettings(path, true);
    }();
    return settings;
}

} // namespace

PostgresServer clusterFromEnvFile(const QString &envFile, QString *problem)
{
    const ClusterSettings settings = readClusterSettings(envFile, false);
    if (problem)
        *problem = settings.problem;
    return settings.server;
}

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
    if (testPostgresServer().host.isEmpty()) {
        *error = testServerProblem();
        return false;
    }
    return runOnCluster(testPostgresServer(), sql, error, database);
}

bool runOnCluster(const PostgresServer &server, const QString &sql, QString *error, const QString &database)
{
    if (server.host.isEmpty()) {
        *error = QStringLiteral("no cluster named");
        return false;
    }
    const QString connection = QStringLiteral("test-cluster-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setUserName(server.user);
        db.setDatabaseName(database);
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
    QSqlDatabase::removeDatabase(connection);
    return ok;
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
    if (!m_made)
        return;
    QString error;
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
