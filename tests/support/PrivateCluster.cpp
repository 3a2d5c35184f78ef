/*
 * Starts a private PostgreSQL cluster in a temporary folder under the build directory by running
 * the pg-cluster script, then reads the socket folder, port and user from the env file the script
 * leaves there. The same script stops, halts and resumes that cluster. Every failure is recorded
 * in m_problem.
 */
#include "support/PrivateCluster.h"

#include "support/TestEngine.h"

#include <QProcess>

namespace {

const QString kScript = QStringLiteral(TESSORAN_TEST_SOURCE "/../scripts/pg-cluster");

} // namespace

PrivateCluster::PrivateCluster(const QString &settings) : m_dir(QStringLiteral(TESSORAN_BUILD_DIR "/pg-private-XXXXXX"))
{
    if (!m_dir.isValid()) {
        m_problem = m_dir.errorString();
        return;
    }
    // The settings reach the script only through the environment, and only for the start run. They
    // are unset right after, so later actions do not inherit them.
    qputenv("PG_CLUSTER_SETTINGS", settings.toUtf8());
    const bool ran = run(QStringLiteral("start"));
    qunsetenv("PG_CLUSTER_SETTINGS");
    if (!ran)
        return;
    m_server = clusterFromEnvFile(m_dir.filePath(QStringLiteral("env")), &m_problem);
    // clusterFromEnvFile clears the host when the env file names no cluster, so an empty host
    // means the cluster did not start.
    m_started = !m_server.host.isEmpty();
}

PrivateCluster::~PrivateCluster()
{
    // Stop runs whenever the folder was made, even when the start failed.
    if (m_dir.isValid())
        run(QStringLiteral("stop"));
}

PostgresServer PrivateCluster::server(const QString &database) const
{
    PostgresServer s = m_server;
    s.name = database;
    return s;
}

bool PrivateCluster::createDatabase(const QString &name, QString *error) const
{
    return runOnCluster(m_server, QStringLiteral("CREATE DATABASE \"%1\"").arg(name), error);
}

bool PrivateCluster::halt()
{
    return run(QStringLiteral("halt"));
}

bool PrivateCluster::resume()
{
    return run(QStringLiteral("resume"));
}

QString PrivateCluster::logFile() const
{
    // The server's socket folder is the cluster's own folder (DIR, or one under /tmp when DIR's
    // socket path would be too long), which holds the log.
    return m_server.host + QStringLiteral("/server.log");
}

bool PrivateCluster::run(const QString &action)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kScript, {action, m_dir.path()});
    // A timeout after 120 s, a crash or a nonzero exit all fail, with the script's merged output
    // kept as the problem.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_problem = QStringLiteral("scripts/pg-cluster %1 failed: %2").arg(action, QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}
