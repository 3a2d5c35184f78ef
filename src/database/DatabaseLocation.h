#pragma once

#include "database/SchemaManager.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlError;

// A club's PostgreSQL server and database, as a station's settings name them. No password: libpq
// takes it from the user's own password file (~/.pgpass) or PGPASSWORD.
struct PostgresServer {
    QString host;  // a host name, an address, or a socket folder (starting with "/")
    int port = 5432;
    QString name;    // the PostgreSQL database of the club
    QString user;    // empty: libpq's default (the login name)
    QString master;  // the station that is master; empty: the station on the server's PC
    // libpq's check of the server's certificate ("disable" ... "verify-full"); empty: libpq's
    // default ("prefer").
    QString sslMode;

    bool isSet() const { return !name.isEmpty(); }
    // Reads "HOST:PORT/NAME" (HOST may be a socket folder, PORT may be left out with its colon).
    // False with *error when the text is not of that form.
    static bool parse(const QString &text, PostgresServer *server, QString *error);
};

// Where a station finds its club's two databases, and how it connects to them. What follows from
// where the data lives (files to copy, check and compact, or a server to dump and reach, and on a
// server which PC is the master) is asked of the location (isPostgres); what differs in the SQL
// and on a connection once it is open is SqlDialect's.
//
// A data folder without a settings file (or with Engine=SQLite) holds the databases as the files
// Courts.db and Status.db. A data folder whose "Database.ini" says Engine=PostgreSQL names a
// server and a database instead; there the club's tables live in the schema "courts" and the
// station table in the schema "status" of that one database, and a connection's search path is
// its schema, so every statement names its tables as it does on SQLite.
class DatabaseLocation {
public:
    enum class Engine { Sqlite, Postgres };
    using Which = SchemaManager::Database;

    static const QString kSettingsFileName;  // "Database.ini"
    static const QString kCourtsFileName;    // "Courts.db"
    static const QString kStatusFileName;    // "Status.db"

    // The location of the club whose data folder this is. Throws DatabaseError (naming the file)
    // when the folder's settings file is there but cannot be read, is empty, is not text, names
    // no engine, or names an engine or server this program cannot use.
    static DatabaseLocation forFolder(const QString &folder);
    // A PostgreSQL club reached from the folder (for the setup tool before it writes the file).
    static DatabaseLocation postgres(const QString &folder, const PostgresServer &server);

    Engine engine() const { return m_engine; }
    bool isPostgres() const { return m_engine == Engine::Postgres; }
    const PostgresServer &server() const { return m_server; }
    QString folder() const { return m_folder; }

    // The Qt driver of the engine ("QSQLITE", "QPSQL").
    QString driverName() const;
    // The schema of one database on PostgreSQL ("courts", "status").
    static QString schemaName(Which which);
    // The file of one database on SQLite.
    QString file(Which which) const;
    // For messages: the file, or "postgresql://host:port/name (courts)".
    QString describe(Which which) const;

    // Points a connection made with driverName() at one of the databases and opens it; throws
    // DatabaseError (with the engine's text) when it cannot. On SQLite the file must exist;
    // on PostgreSQL the schema must exist unless `creating` is set.
    //
    // A PostgreSQL connection gives up on a server that does not answer within seconds rather
    // than the minutes the network would take: connecting waits kConnectTimeoutSeconds, and a
    // connection whose server went silent (a cut cable, a dead PC) fails once the keep-alive
    // probes or an unacknowledged send go unanswered (about ten seconds). On the server a
    // statement runs at most kStatementTimeoutMs and a transaction left idle by a station that
    // hangs is ended after kIdleTransactionTimeoutMs, so no station holds the write lock for good.
    //
    // A connection the server refused is told by the server's code (its SQLSTATE, found with a
    // second attempt made with libpq itself, ServerAnswer): the error then carries the server's
    // reason and code. The opening and that attempt together wait at most `answerWithinMs` when
    // it is given (the rest of the second attempt's time; the window thread's deadline), else the
    // connection time-out each.
    void openConnection(QSqlDatabase &db, Which which, bool creating = false, int answerWithinMs = 0) const;
    static constexpr int kConnectTimeoutSeconds = 5;
    static constexpr int kStatementTimeoutMs = 60000;
    static constexpr int kIdleTransactionTimeoutMs = 60000;
    // The values Database.ini may give for SslMode (libpq's sslmode).
    static const QStringList kSslModes;

    // The name the server shows for this program's connections (pg_stat_activity, the server's
    // log): "tessoran", followed by the station's name when one is set.
    void setStationName(const QString &station);
    QString applicationName() const;

    // Whether this PC runs the database server: its host is a socket folder, localhost, a
    // loopback address, one of this PC's own addresses or its name. (SQLite: false.)
    bool serverIsLocal() const;

    // Writes the folder's settings file for a PostgreSQL club. False with *error when it cannot.
    bool write(QString *error) const;

private:
    [[noreturn]] void throwRefusedOpen(const QSqlError &error, Which which, int answerWithinMs) const;

    Engine m_engine = Engine::Sqlite;
    QString m_folder;
    PostgresServer m_server;
    QString m_stationName;
};
