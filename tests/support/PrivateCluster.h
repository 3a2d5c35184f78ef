#pragma once

// A PostgreSQL cluster of one test program's own (scripts/pg-cluster in a folder under build/),
// for tests that stop and start the server or change its settings: the shared test cluster serves
// every other test at the same time. Stopped and removed when this goes.

#include "database/DatabaseLocation.h"

#include <QString>
#include <QTemporaryDir>

class PrivateCluster {
public:
    // `settings`: further postgresql.conf lines (PG_CLUSTER_SETTINGS of scripts/pg-cluster).
    explicit PrivateCluster(const QString &settings = {});
    ~PrivateCluster();
    PrivateCluster(const PrivateCluster &) = delete;
    PrivateCluster &operator=(const PrivateCluster &) = delete;

    bool started() const { return m_started; }
    QString problem() const { return m_problem; }
    // The server, with a database's name.
    PostgresServer server(const QString &database = {}) const;
    // Makes an empty database; false with *error when it cannot.
    bool createDatabase(const QString &name, QString *error) const;
    // Stops the server and keeps its data, as a restart does; starts it again.
    bool halt();
    bool resume();
    // The server's log (what PG_CLUSTER_SETTINGS asked it to log).
    QString logFile() const;

private:
    bool run(const QString &action);

    QTemporaryDir m_dir;
    PostgresServer m_server;
    bool m_started = false;
    QString m_problem;
};
