#include "database/OpenWrites.h"

#include "database/DatabaseError.h"
#include "database/EngineConnection.h"

#include <QSqlDriver>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// The properties of the connection's driver: the depth of the write transactions running on it,
// and the depth that was open when the running stretch of own writes began.
constexpr const char *kDepthProperty = "tessoranWriteDepth";
constexpr const char *kFloorProperty = "tessoranOwnWritesFloor";

}  // namespace

const QString OpenWrites::kJoinRefused =
    QStringLiteral("Another routine's write is open on the database: this write waits for its turn");

int OpenWrites::depth(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    return driver ? driver->property(kDepthProperty).toInt() : 0;
}

void OpenWrites::setDepth(const QSqlDatabase &db, int depth)
{
    if (QSqlDriver *driver = db.driver())
        driver->setProperty(kDepthProperty, depth);
}

void OpenWrites::checkOwn(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    if (!driver)
        return;
    const QVariant floor = driver->property(kFloorProperty);
    // A write open before the stretch began, and none of the stretch's own on top of it.
    if (floor.isValid() && floor.toInt() > 0 && depth(db) <= floor.toInt())
        throw DatabaseError(kJoinRefused, QString(), DatabaseError::Fault::Locked);
    checkNotLost(db);
}

void OpenWrites::checkNotLost(const QSqlDriver *driver)
{
    if (!driver || driver->property(kDepthProperty).toInt() <= 0)
        return;
    if (sqlite3 *connection = sqliteConnection(driver); connection && sqlite3_get_autocommit(connection))
        throw DatabaseError(QStringLiteral("The write cannot go on"),
                            QStringLiteral("the database rolled it back by itself"), DatabaseError::Fault::Unavailable);
    // (Asked only of a connection at rest: a statement whose rows are still being read is left be.)
    if (pg_conn *connection = postgresConnection(driver);
        connection && PQtransactionStatus(connection) == PQTRANS_INERROR)
        throw DatabaseError(QStringLiteral("The write cannot go on"), QStringLiteral("a statement of it failed"),
                            DatabaseError::Fault::Unavailable);
}

OpenWrites::Separate::Separate(QSqlDatabase db) : m_db(std::move(db))
{
    if (QSqlDriver *driver = m_db.driver()) {
        m_outer = driver->property(kFloorProperty);
        driver->setProperty(kFloorProperty, depth(m_db));
    }
}

OpenWrites::Separate::~Separate()
{
    if (QSqlDriver *driver = m_db.driver())
        driver->setProperty(kFloorProperty, m_outer);
}
