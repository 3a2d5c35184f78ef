#include "backup/PostgresMove.h"

#include "backup/DatabaseCopier.h"
#include "database/DatabaseError.h"
#include "database/SchemaManager.h"
#include "database/SqlDialect.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <map>
#include <memory>

namespace {

using Which = DatabaseLocation::Which;

const QString kClosed = QStringLiteral("Closed");
// What the SQLite files of a moved club are renamed to: their name + this.
const QString kMovedSuffix = QStringLiteral(".moved");

// A named connection of its own, removed again when it goes.
class Connection {
public:
    explicit Connection(const QString &driver)
        : m_name(QStringLiteral("move-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase::addDatabase(driver, m_name);
    }
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// Raised inside the move with the sentence for the user.
struct MoveError {
    PostgresMove::Outcome outcome;
    QString text;
};

[[noreturn]] void fail(const QString &text)
{
    throw MoveError{PostgresMove::Outcome::Failed, text};
}
[[noreturn]] void refuse(const QString &text)
{
    throw MoveError{PostgresMove::Outcome::Refused, text};
}

void exec(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        fail(QStringLiteral("%1 failed: %2").arg(sql.left(80), q.lastError().text()));
}

qint64 rowCount(const QSqlDatabase &db, const QString &quotedTable)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM ") + quotedTable) || !q.next())
        fail(QStringLiteral("The rows of %1 cannot be counted: %2").arg(quotedTable, q.lastError().text()));
    return q.value(0).toLongLong();
}

// A station row that does not say "Closed": its name, word and heartbeat.
struct UnclosedRow {
    QString text;        // "NAME (Word)"
    QVariant heartbeat;  // "Date"
};

// The rows of the Status table that do not say "Closed", by "Id".
std::map<qint64, UnclosedRow> unclosedStations(const QSqlDatabase &status)
{
    QSqlQuery q(status);
    if (!q.exec(QStringLiteral("SELECT \"Id\", \"Computer Name\", \"Status\", \"Date\" FROM \"Status\"")))
        refuse(QStringLiteral("The station table cannot be read: %1").arg(q.lastError().text()));
    std::map<qint64, UnclosedRow> rows;
    while (q.next())
        if (q.value(2).toString().compare(kClosed, Qt::CaseInsensitive) != 0)
            rows[q.value(0).toLongLong()] = {QStringLiteral("%1 (%2)").arg(q.value(1).toString(),
                                                                           q.value(2).toString()),
                                             q.value(3)};
    return rows;
}

// The stations among `now` that live: their heartbeat moved since `before`, or their row was not
// there then (a station started meanwhile).
QStringList liveStations(const std::map<qint64, UnclosedRow> &before, const std::map<qint64, UnclosedRow> &now)
{
    QStringList live;
    for (const auto &[id, row] : now) {
        const auto was = before.find(id);
        if (was == before.end() || was->second.heartbeat.isNull() != row.heartbeat.isNull()
            || was->second.heartbeat.toDouble() != row.heartbeat.toDouble())
            live << row.text;
    }
    live.sort();
    return live;
}

// A value read from SQLite in the form the PostgreSQL column takes. SQLite keeps whatever was
// written; the server's columns are typed. An empty text in a number column is no number: null.
QVariant forColumn(const QVariant &value, const QString &pgType, bool *ok)
{
    *ok = true;
    if (value.isNull())
        return value;
    const bool integer = pgType == QLatin1String("integer") || pgType == QLatin1String("bigint")
                         || pgType == QLatin1String("smallint");
    const bool real = pgType == QLatin1String("double precision") || pgType == QLatin1String("real")
                      || pgType == QLatin1String("numeric");
    if (integer) {
        if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
            return QVariant(QMetaType(QMetaType::LongLong));
        const double d = value.toDouble(ok);
        if (*ok && d == double(qint64(d)))
            return QVariant(qint64(d));
        *ok = false;
        return value;
    }
    if (real) {
        if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
            return QVariant(QMetaType(QMetaType::Double));
        const double d = value.toDouble(ok);
        return *ok ? QVariant(d) : value;
    }
    if (pgType == QLatin1String("bytea"))
        return value.toByteArray();
    return value.toString();
}

// Copies every row of every table of one SQLite database into the schema of `pg` (made at the
// same version, in the open transaction), then sets the key counters and compares the counts.
void copyDatabase(const QSqlDatabase &sqlite, QSqlDatabase pg, const std::function<void(const QString &)> &say)
{
    const std::unique_ptr<SqlDialect> from = SqlDialect::forDatabase(sqlite);
    const std::unique_ptr<SqlDialect> to = SqlDialect::forDatabase(pg);
    QSqlQuery pgQuery(pg);

    // The column types of the server's tables, by table and column.
    QHash<QString, QHash<QString, QString>> pgTypes;
    exec(pgQuery, QStringLiteral("SELECT table_name, column_name, data_type FROM information_schema.columns "
                                 "WHERE table_schema = current_schema()"));
    while (pgQuery.next())
        pgTypes[pgQuery.value(0).toString()][pgQuery.value(1).toString()] = pgQuery.value(2).toString();
    pgQuery.finish();

    // SQLite's own tables (sqlite_sequence: its key counters) have no place on the server.
    QStringList tables = from->tables(sqlite);
    tables.removeIf(
        [](const QString &table) { return table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive); });
    const QStringList pgTables = to->tables(pg);
    // The schema steps may seed rows: the club's own rows take their place.
    for (const QString &table : pgTables)
        exec(pgQuery, QStringLiteral("DELETE FROM ") + to->quoteIdentifier(table));

    for (const QString &table : tables) {
        const QString pgTable = to->storedTableName(pg, table);
        if (!pgTables.contains(pgTable))
            fail(QStringLiteral("The table %1 has no counterpart on the server").arg(table));
        const QHash<QString, QString> types = pgTypes.value(pgTable);
        QStringList names;
        QStringList pgNames;
        QStringList types_;
        for (const SqlDialect::Column &column : from->columns(sqlite, table)) {
            QString match;
            for (auto it = types.cbegin(); it != types.cend(); ++it)
                if (it.key().compare(column.name, Qt::CaseInsensitive) == 0)
                    match = it.key();
            if (match.isEmpty())
                fail(QStringLiteral("The column %1 of %2 has no counterpart on the server").arg(column.name, table));
            names << from->quoteIdentifier(column.name);
            pgNames << to->quoteIdentifier(match);
            types_ << types.value(match);
        }
        const qint64 expected = rowCount(sqlite, from->quoteIdentifier(table));
        say(QStringLiteral("Copying %1 (%2 rows)").arg(table).arg(expected));

        QSqlQuery read(sqlite);
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                       + from->quoteIdentifier(table) + QStringLiteral(" ORDER BY rowid")))
            fail(QStringLiteral("The rows of %1 cannot be read: %2").arg(table, read.lastError().text()));
        QStringList marks;
        for (int i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery write(pg);
        if (!write.prepare(QStringLiteral("INSERT INTO ") + to->quoteIdentifier(pgTable) + QStringLiteral(" (")
                           + pgNames.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                           + marks.join(QStringLiteral(", ")) + u')'))
            fail(QStringLiteral("The rows of %1 cannot be written: %2").arg(table, write.lastError().text()));
        while (read.next()) {
            for (int i = 0; i < names.size(); ++i) {
                bool ok = true;
                const QVariant value = forColumn(read.value(i), types_[i], &ok);
                if (!ok)
                    fail(QStringLiteral("%1.%2 holds \"%3\", which the server's %4 column cannot take")
                             .arg(table, names[i], read.value(i).toString(), types_[i]));
                write.bindValue(i, value);
            }
            if (!write.exec())
                fail(QStringLiteral("A row of %1 cannot be written: %2").arg(table, write.lastError().text()));
        }
        if (read.lastError().isValid())
            fail(QStringLiteral("The rows of %1 cannot be read: %2").arg(table, read.lastError().text()));
    }

    for (const QString &statement : to->resetKeyCounters(pg))
        exec(pgQuery, statement);

    // Nothing lost: every table holds as many rows on the server as in the file.
    for (const QString &table : tables) {
        const qint64 there = rowCount(pg, to->quoteIdentifier(to->storedTableName(pg, table)));
        const qint64 here = rowCount(sqlite, from->quoteIdentifier(table));
        if (there != here)
            fail(QStringLiteral("%1 holds %2 rows on the server but %3 in the file").arg(table).arg(there).arg(here));
    }
    for (const QString &table : pgTables)
        if (!tables.contains(table, Qt::CaseInsensitive) && rowCount(pg, to->quoteIdentifier(table)) > 0)
            fail(QStringLiteral("The server's table %1 holds rows the club has not").arg(table));
}

}  // namespace

PostgresMove::PostgresMove(std::function<void(const QString &)> progress, Options options)
    : m_progress(std::move(progress)), m_options(std::move(options))
{
    if (!m_options.wait)
        m_options.wait = [](int ms) { QThread::msleep(ulong(ms)); };
}

void PostgresMove::say(const QString &line) const
{
    if (m_progress)
        m_progress(line);
}

PostgresMove::Outcome PostgresMove::move(const QString &givenFolder, const PostgresServer &server, QString *message)
{
    const QString folder = QDir::cleanPath(QFileInfo(givenFolder).absoluteFilePath());
    const DatabaseLocation target = DatabaseLocation::postgres(folder, server);
    const QString where = target.describe(Which::Courts).section(u' ', 0, 0);
    bool madeSchemas = false;
    QStringList unrenamed;  // files left under their old names after the move
    auto say = [this](const QString &line) { this->say(line); };
    try {
        // --- the SQLite club, held still ---
        DatabaseLocation source;
        try {
            source = DatabaseLocation::forFolder(folder);
        } catch (const DatabaseError &e) {
            refuse(QStringLiteral("The settings of %1 cannot be read: %2").arg(folder, e.message()));
        }
        if (source.isPostgres())
            refuse(QStringLiteral("The club of %1 is on PostgreSQL already.").arg(folder));
        for (const Which which : {Which::Courts, Which::Status})
            if (!QFileInfo(source.file(which)).isFile())
                refuse(
                    QStringLiteral("%1 is not an SQLite club folder (%2 is missing).").arg(folder, source.file(which)));

        Connection courts(source.driverName());
        Connection status(source.driverName());
        for (const auto &[which, connection] : {std::pair{Which::Courts, &courts}, std::pair{Which::Status, &status}}) {
            QSqlDatabase db = connection->db();
            try {
                source.openConnection(db, which);
            } catch (const DatabaseError &e) {
                refuse(QStringLiteral("%1 cannot be opened: %2").arg(source.file(which), e.message()));
            }
            const int version = SchemaManager::currentVersion(db);
            if (version <= 0)
                refuse(QStringLiteral("%1 is no club database.").arg(source.file(which)));
            if (version > SchemaManager::latestVersion(which))
                refuse(QStringLiteral("%1 was made by a newer program (version %2); move it with that program.")
                           .arg(source.file(which))
                           .arg(version));
        }
        // A club that has run has rows that are not "Closed" (a master leaves its row "Shared");
        // only a station whose heartbeat moves is running.
        if (m_options.programRunning && m_options.programRunning(folder))
            refuse(QStringLiteral("The program is running for %1 on this computer. Close it first.").arg(folder));
        std::map<qint64, UnclosedRow> stations = unclosedStations(status.db());
        if (!stations.empty()) {
            say(QStringLiteral("Watching the heartbeats of the stations not marked closed"));
            m_options.wait(kHeartbeatWatchMs);
            const std::map<qint64, UnclosedRow> now = unclosedStations(status.db());
            if (const QStringList live = liveStations(stations, now); !live.isEmpty())
                refuse(QStringLiteral("Stations still have the club open: %1. Stop every station first.")
                           .arg(live.join(QStringLiteral(", "))));
            stations = now;
        }

        // An older club is brought to this program's version first, as the program does on start.
        for (const auto &[which, connection] : {std::pair{Which::Courts, &courts}, std::pair{Which::Status, &status}}) {
            QSqlDatabase db = connection->db();
            if (SchemaManager::currentVersion(db) < SchemaManager::latestVersion(which)) {
                say(QStringLiteral("Upgrading %1").arg(source.file(which)));
                QString error;
                if (!SchemaManager::upgrade(db, which, &error))
                    fail(QStringLiteral("%1 could not be upgraded: %2").arg(source.file(which), error));
            }
        }
        // The files' write locks, held to the end: no station writes while the rows are copied.
        for (const auto &[which, connection] : {std::pair{Which::Courts, &courts}, std::pair{Which::Status, &status}}) {
            QSqlQuery q(connection->db());
            if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                refuse(QStringLiteral("%1 is in use: %2. Stop every station first.")
                           .arg(source.file(which), q.lastError().text()));
        }
        // A station that started since its heartbeat was watched.
        if (const QStringList live = liveStations(stations, unclosedStations(status.db())); !live.isEmpty())
            refuse(QStringLiteral("Stations still have the club open: %1. Stop every station first.")
                       .arg(live.join(QStringLiteral(", "))));

        // --- the server's database: it must hold no club ---
        Connection pgCourts(target.driverName());
        Connection pgStatus(target.driverName());
        {
            QSqlDatabase db = pgCourts.db();
            try {
                target.openConnection(db, Which::Courts, true);
            } catch (const DatabaseError &e) {
                fail(QStringLiteral("The database %1 cannot be reached: %2").arg(where, e.message()));
            }
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname IN ('courts', 'status')"))
                || !q.next())
                fail(QStringLiteral("The database %1 cannot be read: %2").arg(where, q.lastError().text()));
            if (q.value(0).toInt() > 0)
                refuse(
                    QStringLiteral("The database %1 already holds a club database; nothing was changed.").arg(where));
            q.finish();
            // Both schemas in one statement: another run at the same moment fails here.
            exec(q, QStringLiteral("CREATE SCHEMA \"courts\"; CREATE SCHEMA \"status\""));
            madeSchemas = true;
            db.close();
        }

        for (const auto &[which, pair] : {std::pair{Which::Courts, std::pair{&courts, &pgCourts}},
                                          std::pair{Which::Status, std::pair{&status, &pgStatus}}}) {
            QSqlDatabase pg = pair.second->db();
            try {
                target.openConnection(pg, which);
            } catch (const DatabaseError &e) {
                fail(QStringLiteral("The database %1 cannot be reached: %2").arg(where, e.message()));
            }
            const int version = SchemaManager::currentVersion(pair.first->db());
            QString error;
            if (!SchemaManager::upgrade(pg, which, &error, version))
                fail(QStringLiteral("The schema %1 could not be made: %2")
                         .arg(DatabaseLocation::schemaName(which), error));
            if (!pg.transaction())
                fail(pg.lastError().text());
            copyDatabase(pair.first->db(), pg, say);
        }
        // Both schemas are complete: keep them.
        for (Connection *pg : {&pgCourts, &pgStatus}) {
            QSqlDatabase db = pg->db();
            if (!db.commit())
                fail(QStringLiteral("The copy could not be kept: %1").arg(db.lastError().text()));
        }
        // Only now does the folder point its stations at the server.
        QString error;
        if (!target.write(&error))
            fail(error);
        madeSchemas = false;
        for (Connection *connection : {&courts, &status}) {
            QSqlQuery(connection->db()).exec(QStringLiteral("ROLLBACK"));
            connection->db().close();
        }
        // The files the club leaves behind get names no station opens, so that a settings file
        // that goes missing or is damaged can never put a station back on them.
        for (const Which which : {Which::Courts, Which::Status}) {
            const QString file = source.file(which);
            QString error;
            if (!DatabaseCopier::replace(file, file + kMovedSuffix, &error))
                unrenamed << QStringLiteral("%1 (%2)").arg(file, error);
        }
    } catch (const MoveError &e) {
        if (madeSchemas) {
            // A commit of one schema may have gone through: what this run made goes in any case.
            Connection pg(target.driverName());
            QSqlDatabase db = pg.db();
            try {
                target.openConnection(db, Which::Courts, true);
                QSqlQuery(db).exec(QStringLiteral("DROP SCHEMA IF EXISTS \"courts\", \"status\" CASCADE"));
            } catch (const DatabaseError &) {
            }
        }
        if (message)
            *message = e.text;
        return e.outcome;
    }
    if (message) {
        *message =
            QStringLiteral("The club of %1 was moved to %2. The stations of the folder now use the server; "
                           "the files %3 and %4 were renamed %3%5 and %4%5.")
                .arg(folder, where, DatabaseLocation::kCourtsFileName, DatabaseLocation::kStatusFileName, kMovedSuffix);
        if (!unrenamed.isEmpty())
            *message += QStringLiteral(" Not renamed: %1 - rename or remove it, so that nothing opens it by mistake.")
                            .arg(unrenamed.join(QStringLiteral(", ")));
    }
    return Outcome::Moved;
}
