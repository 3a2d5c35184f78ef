#pragma once

// Records every statement SQLite runs on a connection of the program (the text with its bound
// values), and tells how the engine would run a statement: its EXPLAIN QUERY PLAN lines.

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

class StatementTrace {
public:
    explicit StatementTrace(const QSqlDatabase &db) : m_handle(handleOf(db))
    {
        if (m_handle)
            sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementTrace::traced, this);
    }
    ~StatementTrace() { stop(); }
    StatementTrace(const StatementTrace &) = delete;
    StatementTrace &operator=(const StatementTrace &) = delete;

    bool attached() const { return m_handle != nullptr; }
    void stop()
    {
        if (m_handle)
            sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
        m_handle = nullptr;
    }
    void clear() { m_statements.clear(); }
    // The statements run since the trace began (or was cleared), in order.
    const QStringList &statements() const { return m_statements; }

    // The plan of `sql` on `db` ("SEARCH CourtUsage USING INDEX ...", "SCAN Setup", ...).
    static QStringList plan(const QSqlDatabase &db, const QString &sql)
    {
        QStringList lines;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
            return {QStringLiteral("cannot explain: ") + sql};
        while (q.next())
            lines << q.value(3).toString();
        return lines;
    }

private:
    static sqlite3 *handleOf(const QSqlDatabase &db)
    {
        const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
        if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
            return nullptr;
        return *static_cast<sqlite3 *const *>(v.constData());
    }
    static int traced(unsigned type, void *context, void *statement, void *)
    {
        if (type != SQLITE_TRACE_STMT)
            return 0;
        auto *self = static_cast<StatementTrace *>(context);
        if (char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement))) {
            self->m_statements << QString::fromUtf8(sql);
            sqlite3_free(sql);
        }
        return 0;
    }

    sqlite3 *m_handle = nullptr;
    QStringList m_statements;
};
