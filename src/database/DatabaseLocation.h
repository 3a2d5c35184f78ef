#pragma once

#include "database/SchemaManager.h"

#include <QSqlDatabase>
#include <QString>

// A club's PostgreSQL server and database, as a station's settings name them. No password: libpq
// takes it from the user's own password file (~/.pgpass) or PGPASSWORD.
struct PostgresServer {
    QString host;     // a host name, an address, or a socket folder (starting with "/")
    int port = 5432;
    QString name;     // the PostgreSQL database of the club
    QString user;     // empty: libpq's default (the login name)
    QString master;   // the station that is master; empty: the station on the server's PC

    bool isSet() const { return !name.isEmpty(); }
    // Reads "HOST:PORT/NAME" (HOST may be a socket folder, PORT may be left out with its colon).
    // False with *error when the text is not of that form.
    static bool parse(const QString &text, PostgresServer *server, QString *error);
};

// Where a station finds its club's two databases, and how it connects to them.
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

    static const QString kSettingsFileName; // "Database.ini"
    static const QString kCourtsFileName;   // "Courts.db"
    static const QString kStatusFileName;   // "Status.db"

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
    void openConnection(QSqlDatabase &db, Which which, bool creating = false) const;

    // Whether this PC runs the database server: its host is a socket folder, localhost, a
    // loopback address or this PC's own name. (SQLite: whether the folder is on a local disk.)
    bool serverIsLocal() const;

    // Writes the folder's settings file for a PostgreSQL club. False with *error when it cannot.
    bool write(QString *error) const;

private:
    Engine m_engine = Engine::Sqlite;
    QString m_folder;
    PostgresServer m_server;
};
