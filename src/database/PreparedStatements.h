#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

// Statements prepared once and handed out again, by their text: SQLite parses a statement
// afresh each time it is prepared, which for the small reads a station repeats every second costs
// far more than running them, and a server prepares it with a round trip of its own. It keeps at
// most `maxStatements` texts and `copiesPerStatement` statements of each; the text used least
// recently goes first.
//
// A statement that gives rows is handed out again only once its rows are done with: one still
// active (rows being read, a result not finished) is left alone and another one is prepared, so
// the statement of a caller that reads into a nested read of the same text is never shared. On
// SQLite a statement left active holds the file's read lock, so the holder of a pool makes sure
// each of its reads is finished (or read to its end) before it lets go of it. A write without
// rows is reused at once; what it tells (rows changed) is read straight after it ran.
class PreparedStatements {
public:
    PreparedStatements(std::size_t maxStatements, std::size_t copiesPerStatement);
    ~PreparedStatements();
    PreparedStatements(const PreparedStatements &) = delete;
    PreparedStatements &operator=(const PreparedStatements &) = delete;

    // Points `query` at a prepared statement of `sql` on `db`: a kept one when one is free, else
    // one prepared now (and kept while there is room). False with the query's error when it
    // cannot be prepared; `reused` tells whether the statement was prepared before this call.
    bool prepare(const QSqlDatabase &db, QSqlQuery &query, const QString &sql, bool *reused = nullptr);
    // Forgets the statements of `sql` (one whose connection was closed since cannot run again).
    void forget(const QString &sql);
    // Runs `sql` on `db` through `query`, its values bound by `bind`: prepared by the
    // connection's own statement cache when it keeps one (a server's), else kept here. A kept
    // statement that cannot run because its connection was closed (and opened again) since is
    // prepared afresh and run once more. False with the query's error when it did not run.
    bool run(const QSqlDatabase &db, QSqlQuery &query, const QString &sql,
             const std::function<void(QSqlQuery &)> &bind);
    // Whether a kept statement that failed is worth preparing afresh and running once more: one
    // whose connection was closed (and opened again) since cannot run, but a statement SQLite
    // found busy or locked by another connection would only wait its time-out a second time.
    static bool worthPreparingAgain(const QSqlQuery &query);
    // Forgets every statement.
    void clear();

private:
    struct Kept {
        std::vector<QSqlQuery> copies;
        std::uint64_t lastUse = 0;
    };
    void makeRoom();

    std::size_t m_maxStatements;
    std::size_t m_copiesPerStatement;
    std::unordered_map<QString, Kept> m_statements;
    std::uint64_t m_uses = 0;
};
