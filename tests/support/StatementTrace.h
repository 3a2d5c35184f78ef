#pragma once

// Records every statement SQLite runs on a connection of the program (the text with its bound
// values), and tells how the engine would run a statement: its EXPLAIN QUERY PLAN lines, and the
// work it does when run (the steps of the engine's virtual machine).

#include <QSqlDatabase>

#include <algorithm>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <mutex>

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

    // The steps of the engine's virtual machine that running `sql` to its end on `db` takes: the
    // work of the statement, which grows with every row it visits. A statement that writes is
    // undone again. -1 when it cannot be run.
    static qint64 steps(const QSqlDatabase &db, const QString &sql)
    {
        sqlite3 *handle = handleOf(db);
        if (!handle)
            return -1;
        const QString text = sql.trimmed();
        const bool reads = text.startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive)
                           || text.startsWith(QStringLiteral("WITH"), Qt::CaseInsensitive);
        if (!reads && sqlite3_exec(handle, "SAVEPOINT steps_probe", nullptr, nullptr, nullptr) != SQLITE_OK)
            return -1;
        qint64 result = -1;
        sqlite3_stmt *statement = nullptr;
        const QByteArray utf8 = text.toUtf8();
        if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &statement, nullptr) == SQLITE_OK
            && statement) {
            int rc = SQLITE_ROW;
            while (rc == SQLITE_ROW)
                rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE)
                result = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0);
        }
        sqlite3_finalize(statement);
        if (!reads)
            sqlite3_exec(handle, "ROLLBACK TO steps_probe; RELEASE steps_probe", nullptr, nullptr, nullptr);
        return result;
    }

    // The statements prepared on `db` and not freed yet; -1 when it is no SQLite connection.
    static int preparedStatements(const QSqlDatabase &db)
    {
        sqlite3 *handle = handleOf(db);
        if (!handle)
            return -1;
        int count = 0;
        for (sqlite3_stmt *s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s))
            ++count;
        return count;
    }

    // How often the statement of `sql` kept prepared on `db` has run (the most of its copies): 0
    // when none is kept, -1 when it is no SQLite connection. (Qt hands SQLite each "?" as ":0",
    // ":1" and so on.)
    static int runsOfKept(const QSqlDatabase &db, const QString &sql)
    {
        sqlite3 *handle = handleOf(db);
        if (!handle)
            return -1;
        QString prepared;
        int placeholder = 0;
        for (const QChar c : sql)
            prepared += c == u'?' ? QStringLiteral(":%1").arg(placeholder++) : QString(c);
        const QByteArray text = prepared.toUtf8();
        int runs = 0;
        for (sqlite3_stmt *s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s))
            if (text == sqlite3_sql(s))
                runs = std::max(runs, sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0));
        return runs;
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

// Every statement run on the SQLite connections opened while it lives, on any thread: a report's
// worker, for one, opens a connection of its own for each run.
class NewConnectionsTrace {
public:
    NewConnectionsTrace()
    {
        const std::lock_guard<std::mutex> lock(mutex());
        current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&opened));
    }
    ~NewConnectionsTrace() { stop(); }
    NewConnectionsTrace(const NewConnectionsTrace &) = delete;
    NewConnectionsTrace &operator=(const NewConnectionsTrace &) = delete;

    void stop()
    {
        const std::lock_guard<std::mutex> lock(mutex());
        if (current() != this)
            return;
        current() = nullptr;
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&opened));
    }
    QStringList statements() const
    {
        const std::lock_guard<std::mutex> lock(mutex());
        return m_statements;
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static NewConnectionsTrace *&current()
    {
        static NewConnectionsTrace *trace = nullptr;
        return trace;
    }
    static int opened(sqlite3 *handle, const char **, const sqlite3_api_routines *)
    {
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &traced, nullptr);
        return SQLITE_OK;
    }
    // A connection outliving its trace keeps calling here; nothing is kept then.
    static int traced(unsigned type, void *, void *statement, void *)
    {
        if (type != SQLITE_TRACE_STMT)
            return 0;
        char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
        if (!sql)
            return 0;
        {
            const std::lock_guard<std::mutex> lock(mutex());
            if (NewConnectionsTrace *trace = current())
                trace->m_statements << QString::fromUtf8(sql);
        }
        sqlite3_free(sql);
        return 0;
    }

    QStringList m_statements;
};
