#pragma once

// PostgreSQL clusters of scripts/pg-cluster, for the tests and the benchmark (no test framework
// here): reading a cluster's env file, running statements on one of its databases, counting a
// station's statements in the server's log, and a cluster of one program's own that it may stop
// and start as a server restart does (the shared test cluster serves every other test meanwhile).

#include "database/DatabaseLocation.h"
#include "support/HangBound.h"
#include "support/TestEngine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <vector>

#include <signal.h>
#include <sys/types.h>

// The cluster named by an env file of scripts/pg-cluster (its socket folder, port and user); an
// unset host with *problem when the file cannot be read.
inline PostgresServer clusterFromEnvFile(const QString &envFile, QString *problem)
{
    PostgresServer server;
    QFile file(envFile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = QStringLiteral("%1 cannot be read (%2)").arg(envFile, file.errorString());
        return server;
    }
    QString port;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const QString value = text.section(u'=', 1);
        if (text.startsWith(QStringLiteral("TESSORAN_TEST_PGHOST=")))
            server.host = value;
        else if (text.startsWith(QStringLiteral("TESSORAN_TEST_PGPORT=")))
            port = value;
        else if (text.startsWith(QStringLiteral("TESSORAN_TEST_PGUSER=")))
            server.user = value;
    }
    bool portOk = false;
    server.port = port.toInt(&portOk);
    if (server.host.isEmpty() || !portOk) {
        if (problem)
            *problem = QStringLiteral("%1 names no cluster: host \"%2\" port \"%3\"").arg(envFile, server.host, port);
        server.host.clear();
    }
    return server;
}

// Runs statements on one database of a cluster, by default the maintenance database "postgres"
// (CREATE or DROP DATABASE with a name the caller made). False with *error when they fail; *value
// (when given) gets the first column of the first row.
inline bool runOnCluster(const PostgresServer &server, const QString &sql, QString *error,
                         const QString &database = QStringLiteral("postgres"), QVariant *value = nullptr)
{
    if (server.host.isEmpty()) {
        *error = QStringLiteral("no cluster named");
        return false;
    }
    const QString connection = QStringLiteral("cluster-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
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
            else if (value)
                *value = q.next() ? q.value(0) : QVariant();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// The statements one station sent in a stretch of the server's log, logged with
// log_statement = 'all' and log_line_prefix = '[%a] ' (a station's connections carry the
// application name "tessoran-STATION").
inline int statementsInServerLog(const QByteArray &log, const QString &station)
{
    const QByteArray prefix = "[tessoran-" + station.toUtf8() + "] LOG:  ";
    int statements = 0;
    for (const QByteArray &line : log.split('\n'))
        if (line.startsWith(prefix)
            && (line.mid(prefix.size()).startsWith("statement: ") || line.mid(prefix.size()).startsWith("execute ")))
            ++statements;
    return statements;
}

// A cluster of its own in a new folder under `parent` (`script` is scripts/pg-cluster; `settings`
// further postgresql.conf lines, its PG_CLUSTER_SETTINGS), stopped and removed when this goes.
class PrivateCluster {
public:
    PrivateCluster(const QString &script, const QString &parent, const QString &settings = {})
        : m_script(script), m_dir(parent + QStringLiteral("/pg-private-XXXXXX"))
    {
        if (!m_dir.isValid()) {
            m_problem = m_dir.errorString();
            return;
        }
        if (!run(QStringLiteral("start"), settings))
            return;
        m_server = clusterFromEnvFile(m_dir.filePath(QStringLiteral("env")), &m_problem);
        m_started = !m_server.host.isEmpty();
    }
    ~PrivateCluster()
    {
        if (m_dir.isValid())
            run(QStringLiteral("stop"));
    }
    // A server of a test suite's own, with `settings` added to its configuration: started on the
    // PostgreSQL runs only (null on the SQLite runs).
    static PrivateCluster *forSuite(const QString &settings = {})
    {
        if (!testOnPostgres())
            return nullptr;
        return new PrivateCluster(QStringLiteral(TESSORAN_SOURCE_DIR "/scripts/pg-cluster"),
                                  QStringLiteral(TESSORAN_BUILD_DIR), settings);
    }
    PrivateCluster(const PrivateCluster &) = delete;
    PrivateCluster &operator=(const PrivateCluster &) = delete;

    bool started() const { return m_started; }
    QString problem() const { return m_problem; }
    // The server, with a database's name.
    PostgresServer server(const QString &database = {}) const
    {
        PostgresServer s = m_server;
        s.name = database;
        return s;
    }
    // Makes an empty database; false with *error when it cannot.
    bool createDatabase(const QString &name, QString *error) const
    {
        return runOnCluster(m_server, QStringLiteral("CREATE DATABASE \"%1\"").arg(name), error);
    }
    // Stops the server and keeps its data, as a restart does; starts it again.
    bool halt() { return run(QStringLiteral("halt")); }
    bool resume() { return run(QStringLiteral("resume")); }
    // Holds every process of the server still (SIGSTOP), as a server that hangs: its machine
    // still takes connections and what is sent, and nothing answers. thaw() lets them go on.
    bool freeze()
    {
        m_frozen = serverProcesses();
        for (const pid_t pid : m_frozen)
            kill(pid, SIGSTOP);
        return !m_frozen.empty();
    }
    bool thaw()
    {
        // A process that was ending when it was held (a connection's that had closed) is gone.
        bool all = true;
        for (const pid_t pid : m_frozen)
            all = (kill(pid, SIGCONT) == 0 || errno == ESRCH) && all;
        m_frozen.clear();
        return all;
    }
    // The server's log: its socket folder is the cluster's own folder, which holds it.
    QString logFile() const { return m_server.host + QStringLiteral("/server.log"); }

private:
    // The server's first process (its data folder's pid file) and every process it started.
    std::vector<pid_t> serverProcesses() const
    {
        QFile env(m_dir.filePath(QStringLiteral("env")));
        QString data;
        if (env.open(QIODevice::ReadOnly))
            for (const QByteArray &line : env.readAll().split('\n'))
                if (line.startsWith("TESSORAN_TEST_PGDATA="))
                    data = QString::fromUtf8(line.mid(int(qstrlen("TESSORAN_TEST_PGDATA=")))).trimmed();
        QFile pidFile(data + QStringLiteral("/postmaster.pid"));
        if (data.isEmpty() || !pidFile.open(QIODevice::ReadOnly))
            return {};
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
        if (postmaster <= 0)
            return {};
        std::vector<pid_t> pids = {postmaster};
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!number || !stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks, the last ")" ends it.
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && pid_t(fields[1].toInt()) == postmaster)
                pids.push_back(pid);
        }
        return pids;
    }

    bool run(const QString &action, const QString &settings = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PG_CLUSTER_SETTINGS"), settings);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(m_script, {action, m_dir.path()});
        if (!finishedInTime(p) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_problem = QStringLiteral("pg-cluster %1 failed: %2").arg(action, QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    }

    QString m_script;
    QTemporaryDir m_dir;
    PostgresServer m_server;
    bool m_started = false;
    QString m_problem;
    std::vector<pid_t> m_frozen;
};
