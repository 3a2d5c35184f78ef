/*
 * Registers a uniquely named connection when built, and closes and unregisters it when destroyed.
 */
#include "database/OwnConnection.h"

#include <QUuid>

OwnConnection::OwnConnection(const DatabaseLocation &location, DatabaseLocation::Which which)
    : m_name(QStringLiteral("own-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(location.driverName(), m_name);
        location.openConnection(db, which);
    } catch (...) {
        QSqlDatabase::removeDatabase(m_name);
        throw;
    }
}

OwnConnection::~OwnConnection()
{
    // Fetched without opening, then closed before removal.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase OwnConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}
