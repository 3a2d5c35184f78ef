#include "database/EngineConnection.h"

#include <QSqlDriver>
#include <QVariant>

#include <initializer_list>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// The driver's handle is a QVariant holding the engine's pointer under the engine's type name
// (Qt names libpq's by the structure a PGconn is).
void *handleOf(const QSqlDriver *driver, std::initializer_list<const char *> typeNames)
{
    if (!driver)
        return nullptr;
    const QVariant handle = driver->handle();
    if (!handle.isValid())
        return nullptr;
    for (const char *typeName : typeNames)
        if (qstrcmp(handle.typeName(), typeName) == 0)
            return *static_cast<void *const *>(handle.constData());
    return nullptr;
}

}  // namespace

sqlite3 *sqliteConnection(const QSqlDriver *driver)
{
    return static_cast<sqlite3 *>(handleOf(driver, {"sqlite3*"}));
}

pg_conn *postgresConnection(const QSqlDriver *driver)
{
    return static_cast<pg_conn *>(handleOf(driver, {"pg_conn*", "PGconn*"}));
}

EngineTransaction engineTransaction(const QSqlDriver *driver)
{
    if (sqlite3 *connection = sqliteConnection(driver))
        return sqlite3_get_autocommit(connection) ? EngineTransaction::RolledBack : EngineTransaction::Open;
    if (pg_conn *connection = postgresConnection(driver)) {
        // A statement whose rows were not read to the end leaves the connection busy, and its
        // state unknown until they are let go, as the next statement would let them go.
        if (PQtransactionStatus(connection) == PQTRANS_ACTIVE)
            while (PGresult *rest = PQgetResult(connection))
                PQclear(rest);
        return PQtransactionStatus(connection) == PQTRANS_INERROR ? EngineTransaction::Failed : EngineTransaction::Open;
    }
    return EngineTransaction::Open;
}
