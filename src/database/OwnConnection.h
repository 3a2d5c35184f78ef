#pragma once

#include "database/DatabaseLocation.h"

#include <QSqlDatabase>
#include <QString>

// A connection of its own to one of the club's databases, for work off the window thread: made,
// used and removed on the thread that makes it (a connection belongs to the thread that made it).
// Queries and other copies of db() must be gone before it goes.
class OwnConnection {
public:
    // Throws DatabaseError (with the engine's text) when the database cannot be opened.
    OwnConnection(const DatabaseLocation &location, DatabaseLocation::Which which);
    ~OwnConnection();
    OwnConnection(const OwnConnection &) = delete;
    OwnConnection &operator=(const OwnConnection &) = delete;

    QSqlDatabase db() const;

private:
    QString m_name;
};
