#include "database/DatabaseError.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// SQLite's primary result codes (the low byte of an extended code).
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoError = 10;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;

}  // namespace

DatabaseError::DatabaseError(const QString &message, const QSqlQuery &query)
    : DatabaseError(message, query.lastError().text(), faultOf(query.lastError(), query.driver()),
                    query.lastError().nativeErrorCode())
{
}

DatabaseError::DatabaseError(const QString &message, const QSqlDatabase &db)
    : DatabaseError(message, db.lastError().text(), faultOf(db.lastError(), db.driver()),
                    db.lastError().nativeErrorCode())
{
}

DatabaseError::Fault DatabaseError::faultOf(const QSqlError &error, const QSqlDriver *driver)
{
    if (!driver)
        return Fault::Own;
    switch (driver->dbmsType()) {
    case QSqlDriver::PostgreSQL:
        // libpq gives no code for what it finds itself (a connection that broke or timed out);
        // the connection's state says it.
        if (!driver->isOpen())
            return Fault::Unreachable;
        return postgresFault(error.nativeErrorCode());
    case QSqlDriver::SQLite:
        return sqliteFault(error.nativeErrorCode());
    default:
        return Fault::Own;
    }
}

DatabaseError::Fault DatabaseError::postgresFault(const QString &sqlState)
{
    if (sqlState.size() != 5)
        return Fault::Own;
    const QStringView state(sqlState);
    const QStringView errorClass = state.left(2);
    // Connection exceptions, and a server that shuts down, crashed or is still starting.
    if (errorClass == u"08" || state == u"57P01" || state == u"57P02" || state == u"57P03")
        return Fault::Unreachable;
    // A lock not had within the lock time-out, a deadlock, a serialisation failure.
    if (state == u"55P03" || state == u"40P01" || state == u"40001")
        return Fault::Locked;
    // The rest of the transaction rollbacks, insufficient resources (a full disk, too many
    // connections), operator intervention (the statement time-out, a cancel), a read-only
    // transaction (a server that only reads) and a failing disk.
    if (errorClass == u"40" || errorClass == u"53" || errorClass == u"57" || state == u"25006" || state == u"58030")
        return Fault::Unavailable;
    return Fault::Own;
}

DatabaseError::Fault DatabaseError::sqliteFault(const QString &resultCode)
{
    bool ok = false;
    const int code = resultCode.toInt(&ok) & 0xff;
    if (!ok)
        return Fault::Own;
    switch (code) {
    case kSqliteBusy:
    case kSqliteLocked:
        return Fault::Locked;
    case kSqliteReadOnly:
    case kSqliteIoError:
    case kSqliteFull:
    case kSqliteCantOpen:
        return Fault::Unavailable;
    default:
        return Fault::Own;
    }
}
