// What the source files of Dataset share: its row, order term and private state, and the
// helpers more than one of them calls.
#pragma once

#include "database/Dataset.h"
#include "database/PreparedStatements.h"

#include <QSqlError>
#include <QSqlQuery>

constexpr int kPageSize = 64;

inline void execOrThrow(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw DatabaseError(what, query);
}

inline void bindAll(QSqlQuery &query, const QVariantList &binds)
{
    for (const QVariant &b : binds)
        query.addBindValue(b);
}

struct Dataset::Row {
    qint64 key = 0;
    QVector<QVariant> values;
};

struct Dataset::OrderTerm {
    QString column;   // quoted column, for IS NULL tests
    QString compare;  // the expression compared and ordered (caseless for texts)
    int field = -1;   // field index; -1: the row key
    FieldKind kind = FieldKind::Long;
};

struct Dataset::Impl {
    // Definitions.
    bool defsGiven = false;
    QList<IndexDef> indexes;
    struct Range {
        int min = 0;
        int max = 0;
    };
    QHash<QString, Range> ranges;  // by lower-case field name

    // Resolved when opening.
    bool resolved = false;
    QString keyColumn;
    int keyField = -1;       // the field that holds the row key, or -1
    QStringList columnOf;    // per field: the table's column (data fields)
    QList<int> selectIndex;  // per field: position in the select list (-1: not selected)
    int keySelectIndex = -1;
    QHash<QString, int> byName;  // lower-case name -> field index
    // Names as callers spell them -> field index (-1: none), so a name asked for row after row
    // is neither trimmed nor lower-cased again.
    mutable QHash<QString, int> byAsked;

    // The selected rows.
    mutable bool keysLoaded = false;
    mutable std::vector<qint64> keys;

    // The current row.
    bool hasCurrent = false;
    Row current;
    mutable int pos = -1;  // index into keys; -1: not known yet (keys not read)

    // Editing.
    Row buffer;
    Row old;
    QVector<QVariant> stored;  // the edited row's values as the database gave them when the edit began
    std::vector<bool> assigned;
    QHash<int, QList<int>> derivedFrom;  // field -> the fields its value is worked out from
    QString conflictMessage;
    struct Saved {
        bool hasCurrent = false;
        Row current;
        int pos = -1;
        bool eof = true;
        bool bof = true;
    } saved;

    // Reading calculated fields: the row whose fields are being read or filled.
    mutable const Row *active = nullptr;
    mutable Row *calcRow = nullptr;

    // Rows read ahead by navigation, rows read for display, the static copy.
    mutable QHash<qint64, Row> window;
    mutable QHash<qint64, Row> display;
    mutable QHash<qint64, Row> all;
    mutable QHash<QString, QVariant> lookupCache;
    // Per lookup field: the table, key and result column as the database spells them.
    QHash<int, QStringList> lookupNames;

    // The reads this dataset repeats (its rows, a row by key, a count), prepared once, on a
    // connection that keeps no statements of its own. A statement runs only on the connection it
    // was prepared on: while the dataset is lent to another connection (a report's worker
    // thread), the statements of its own connection are set aside, neither run nor dropped
    // there, and those it prepared while away are dropped as it comes home, on the thread of
    // their connection.
    static constexpr std::size_t kKeptReads = 6;
    PreparedStatements homeReads{kKeptReads, 1};
    PreparedStatements awayReads{kKeptReads, 1};
    PreparedStatements *reads = &homeReads;
    QString homeConnection;  // the connection the dataset was made on (known once it is lent)
};
