#include "database/DataVersion.h"

#include "database/EngineConnection.h"
#include "database/SqlDialect.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace {

// The rows the connection has written since it opened, from the engine itself.
std::optional<std::int64_t> totalChanges(const QSqlDatabase &db)
{
    sqlite3 *connection = sqliteConnection(db.driver());
    if (!connection)
        return std::nullopt;
    return sqlite3_total_changes64(connection);
}

// The property of a connection's driver that counts the rows of its unwatched writes.
constexpr const char *kUnwatchedRows = "tessoranUnwatchedRows";

qint64 unwatchedRows(const QSqlDatabase &db)
{
    return db.driver() ? db.driver()->property(kUnwatchedRows).toLongLong() : 0;
}

// Runs a kept statement of one value; nullopt when it cannot run.
std::optional<std::int64_t> valueOf(QSqlQuery &statement)
{
    std::optional<std::int64_t> value;
    if (statement.exec() && statement.next())
        value = statement.value(0).toLongLong();
    statement.finish();
    return value;
}

}  // namespace

void DataVersion::noteUnwatchedWrite(const QSqlDatabase &db, int rows)
{
    if (QSqlDriver *driver = db.driver(); driver && rows > 0)
        driver->setProperty(kUnwatchedRows, unwatchedRows(db) + rows);
}

bool DataVersion::changed(const QSqlDatabase &db)
{
    const std::optional<std::pair<std::int64_t, std::int64_t>> now = read(db);
    if (now && m_seen && *now == *m_seen)
        return false;
    m_seen = now;
    return true;
}

std::optional<std::pair<std::int64_t, std::int64_t>> DataVersion::read(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return std::nullopt;
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDriver(db.driverName());
    // Prepared once: the pragma's table-valued form would be parsed again at every run.
    const QString fileVersionSql = dialect ? dialect->dataVersionStatement() : QString();
    if (fileVersionSql.isEmpty())
        return std::nullopt;
    // The statement is kept. One whose connection was closed (and opened again) since cannot
    // run: it is prepared afresh, and a connection opened again starts its counts anew, so what
    // was seen on the old one says nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1 || m_connection != db.connectionName() || m_fileVersion.lastQuery().isEmpty()) {
            m_seen.reset();
            m_connection = db.connectionName();
            m_fileVersion = QSqlQuery(db);
            m_fileVersion.setForwardOnly(true);
            if (!m_fileVersion.prepare(fileVersionSql)) {
                m_fileVersion = QSqlQuery();
                return std::nullopt;
            }
        }
        const std::optional<std::int64_t> file = valueOf(m_fileVersion);
        std::optional<std::int64_t> own = file ? totalChanges(db) : std::nullopt;
        if (own)
            *own -= unwatchedRows(db);
        if (file && own)
            return std::pair{*file, *own};
    }
    return std::nullopt;
}
