#pragma once

class QSqlDriver;
struct sqlite3;
struct pg_conn;

// The engine's own connection under a Qt connection (the driver's handle), for what the driver
// does not tell: SQLite's count of changed rows and whether a transaction is open, libpq's socket
// and transaction state. Null when the driver is of another engine or not connected.
sqlite3 *sqliteConnection(const QSqlDriver *driver);
pg_conn *postgresConnection(const QSqlDriver *driver);

// What became of the transaction begun on a connection, as the engine itself keeps it.
enum class EngineTransaction {
    Open,        // open, or the engine cannot tell
    RolledBack,  // SQLite rolled it back by itself (a statement met a full or failing disk)
    Failed,      // PostgreSQL: a statement of it failed; its COMMIT would commit nothing
};
// (PostgreSQL: the rows of a statement not read to the end are let go first, as the next
// statement would let them go.)
EngineTransaction engineTransaction(const QSqlDriver *driver);
