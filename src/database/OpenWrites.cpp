#include "database/OpenWrites.h"

#include "database/DatabaseError.h"

#include <QSqlDriver>

namespace {

// The properties of the connection's driver: the depth of the write transactions running on it,
// and the depth that was open when the running stretch of own writes began.
constexpr const char *kDepthProperty = "tessoranWriteDepth";
constexpr const char *kFloorProperty = "tessoranOwnWritesFloor";

} // namespace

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
