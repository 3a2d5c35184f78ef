#pragma once

// A table that refuses writes: RawConnection::refuseWrites (support/TestClub.h).

#include "support/TestEngine.h"

#include <QSqlDatabase>
#include <QSqlQuery>

// Makes one connection (a station's own) take no writes at all, or take them again, as a
// database on a read-only disk would.
inline bool setConnectionReadOnly(const QSqlDatabase &db, bool readOnly)
{
    QSqlQuery q(db);
    if (testOnPostgres())
        return q.exec(readOnly ? QStringLiteral("SET default_transaction_read_only = on")
                               : QStringLiteral("SET default_transaction_read_only = off"));
    return q.exec(readOnly ? QStringLiteral("PRAGMA query_only = 1") : QStringLiteral("PRAGMA query_only = 0"));
}
