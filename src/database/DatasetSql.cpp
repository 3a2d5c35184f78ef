// Dataset: the SQL it builds and the statements that read rows.

#include "database/Dataset.h"

#include "database/DatasetInternals.h"
#include "database/FieldValue.h"
#include "database/FilterParser.h"

#include <QScopeGuard>

namespace {

QString joined(const QStringList &parts, const QString &sep)
{
    return parts.join(sep);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SQL

QString Dataset::q(const QString &identifier) const
{
    return m_dialect->quoteIdentifier(identifier);
}

// Lists the selected columns in field order, skipping fields that have no select position. When no
// field is the key, the key column is appended, so every row read still carries its key.
QString Dataset::selectList() const
{
    QStringList cols;
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (d->selectIndex.at(i) >= 0)
            cols << q(d->columnOf.at(i));
    if (d->keyField < 0)
        cols << q(d->keyColumn);
    return joined(cols, QStringLiteral(", "));
}

// Turns a filter tree into SQL and appends one bind for each ? in the same order the text places
// them, so text and binds must always be built together. Errors are thrown as FilterError rather
// than returned.
QString Dataset::conditionSql(const FilterExpr &e, QVariantList &binds) const
{
    switch (e.kind()) {
    case FilterExpr::Kind::Empty:
        return QStringLiteral("1 = 1");
    case FilterExpr::Kind::Compare: {
        const Field *f = findField(e.field());
        if (!f)
            throw FilterError(QStringLiteral("The filter names the field \"%1\", which the table \"%2\" does not have")
                                  .arg(e.field(), m_table));
        if (!f->isData())
            throw FilterError(QStringLiteral("The field \"%1\" is not a column of the table and cannot be filtered on")
                                  .arg(f->name()));
        const QString column = q(d->columnOf.at(f->index()));
        // A null or missing value only makes sense as a null test. = becomes IS NULL, <> becomes
        // IS NOT NULL, and any other operator is refused.
        if (e.value().isNull() || !e.value().isValid()) {
            if (e.op() == FilterExpr::Op::Eq)
                return column + QStringLiteral(" IS NULL");
            if (e.op() == FilterExpr::Op::Ne)
                return column + QStringLiteral(" IS NOT NULL");
            throw FilterError(QStringLiteral("Null can only be compared with = or <>"));
        }
        QVariant value = e.value();
        // A string compared with a text field is used as given; every other pairing is first
        // converted to the field's type. A conversion that yields null is refused just below.
        if (!FieldValue::isTextKind(f->kind()) || value.typeId() != QMetaType::QString)
            value = FilterParser::convertValue(value, f->def());
        if (value.isNull())
            throw FilterError(QStringLiteral("An empty value cannot be compared with the field \"%1\"").arg(f->name()));
        // Text columns are compared through the dialect's caseless form. The bound value takes its
        // database form for the field's kind.
        const QString lhs = FieldValue::isTextKind(f->kind()) ? m_dialect->caseless(column) : column;
        binds << FieldValue::toDb(value, f->kind());
        return lhs + u' ' + FilterExpr::opText(e.op()) + QStringLiteral(" ?");
    }
    case FilterExpr::Kind::And:
    // The children are parenthesised as one group so the result nests correctly inside an outer
    // AND or OR; their binds follow child order.
    case FilterExpr::Kind::Or: {
        QStringList parts;
        for (const FilterExpr &c : e.children())
            parts << conditionSql(c, binds);
        return u'(' + parts.join(e.kind() == FilterExpr::Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "))
               + u')';
    }
    case FilterExpr::Kind::AnyOf: {
        // key IN (SELECT key ... WHERE a UNION ALL SELECT key ... WHERE b): each part is one
        // statement the engine answers from its own index.
        const QString key = q(d->keyColumn);
        QStringList parts;
        for (const FilterExpr &c : e.children())
            parts << QStringLiteral("SELECT ") + key + QStringLiteral(" FROM ") + q(m_table) + QStringLiteral(" WHERE ")
                         + conditionSql(c, binds);
        // Each part's binds were appended while it was built, which matches the order of the UNION
        // ALL parts in the text.
        return key + QStringLiteral(" IN (") + parts.join(QStringLiteral(" UNION ALL ")) + u')';
    }
    }
    return QStringLiteral("1 = 1");
}

// Checks a filter before use and raises the same FilterError a read would. Nothing is checked when
// there are no fields, or before the columns are resolved and no field definitions were given.
void Dataset::validateFilter(const FilterExpr &expr) const
{
    if (expr.isEmpty() || m_fields.empty())
        return;
    if (d->resolved || d->defsGiven) {
        // The columns are known once resolved; before that, check the field names and values.
        QVariantList ignored;
        if (d->resolved) {
            // Once the columns are resolved, building the full SQL serves as the check; both the
            // text and the binds are discarded.
            conditionSql(expr, ignored);
        } else {
            std::function<void(const FilterExpr &)> check = [&](const FilterExpr &e) {
                if (e.kind() == FilterExpr::Kind::Compare) {
                    const Field *f = findField(e.field());
                    if (!f || !f->isData())
                        throw FilterError(
                            QStringLiteral("The filter names the field \"%1\", which the table \"%2\" does not have")
                                .arg(e.field(), m_table));
                    // Only the errors from the conversion matter here and its result is dropped;
                    // text fields accept any value.
                    if (!e.value().isNull() && !FieldValue::isTextKind(f->kind()))
                        FilterParser::convertValue(e.value(), f->def());
                }
                for (const FilterExpr &c : e.children())
                    check(c);
            };
            check(expr);
        }
    }
}

// Parses against the definitions of every field in dataset order, whether or not the field is a
// column.
FilterExpr Dataset::parsedFilterText(const QString &text) const
{
    QList<FieldDef> defs;
    for (const auto &f : m_fields)
        defs << f->def();
    return FilterParser::parse(text, defs);
}

// Joins the base filter, the user filter (only while filtering is on) and `extra` with AND. An
// empty result means no WHERE clause, which readRows then leaves out. Because `extra` comes last,
// the caller appends its binds after this returns.
QString Dataset::whereSql(QVariantList &binds, const QString &extra) const
{
    QStringList parts;
    if (!m_baseFilter.isEmpty())
        parts << conditionSql(m_baseFilter, binds);
    if (m_filtered && !m_filter.isEmpty())
        parts << conditionSql(m_filter, binds);
    if (!extra.isEmpty())
        parts << extra;
    return parts.join(QStringLiteral(" AND "));
}

// IndexFieldNames takes precedence over IndexName. It is split on semicolons, each name is trimmed
// and blanks are dropped, so "Surname; First;" gives Surname and First. An index name is matched
// without regard to case. No match, or neither setting, gives an empty list, and the rows are then
// ordered by key alone.
QStringList Dataset::orderFields() const
{
    QStringList out;
    if (!m_indexFieldNames.trimmed().isEmpty()) {
        for (const QString &f : m_indexFieldNames.split(u';'))
            if (!f.trimmed().isEmpty())
                out << f.trimmed();
        return out;
    }
    if (!m_indexName.isEmpty()) {
        for (const IndexDef &ix : d->indexes)
            if (ix.name.compare(m_indexName, Qt::CaseInsensitive) == 0)
                return ix.fields;
    }
    return out;
}

// Builds one term per order field up to the key, then the key itself with field -1 and a plain
// comparison, so Surname and First give three terms. Reaching the key field ends the loop, because
// the key term is appended after it anyway.
std::vector<Dataset::OrderTerm> Dataset::orderTerms() const
{
    std::vector<OrderTerm> terms;
    for (const QString &name : orderFields()) {
        const int i = dataFieldIndex(name, "to order the rows");
        if (i == d->keyField)
            break;  // the key is always the last term
        OrderTerm t;
        t.field = i;
        t.kind = field(i).kind();
        t.column = q(d->columnOf.at(i));
        t.compare = FieldValue::isTextKind(t.kind) ? m_dialect->caseless(t.column) : t.column;
        terms.push_back(t);
    }
    OrderTerm key;
    key.field = -1;
    key.column = q(d->keyColumn);
    key.compare = key.column;
    terms.push_back(key);
    return terms;
}

// The same direction applies to every term. The dialect writes the term for each field, and the
// key term is written here.
QString Dataset::orderSql(bool descending) const
{
    QStringList parts;
    for (const OrderTerm &t : orderTerms()) {
        // The key is never null: its term needs no rule for nulls, and so the key's own index
        // serves it on every engine (one with a rule for nulls would sort the whole selection).
        if (t.field < 0)
            parts << (descending ? t.compare + QStringLiteral(" DESC") : t.compare);
        else
            parts << m_dialect->orderTerm(t.compare, descending);
    }
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

// Rows that come before `values` in the order of the first values.size() terms (or are equal to
// them, with orEqual). Nulls come first. Every part is true or false, never null, so the whole may
// be negated.
QString Dataset::beforeSql(const std::vector<OrderTerm> &terms, const QVariantList &values, bool orEqual,
                           QVariantList &binds) const
{
    const int n = int(values.size());
    QString sql;
    // Built from the last term outwards: lex(k) = before(k) OR (equal(k) AND lex(k+1)).
    QString tail;
    QVariantList tailBinds;
    // For example, two terms with values ("Smith", 5) and no orEqual: the last pass gives (k IS
    // NULL OR k < ?). The first pass wraps it as (before0 OR (equal0 AND that)) and binds "Smith",
    // "Smith", 5 in placeholder order.
    for (int k = n - 1; k >= 0; --k) {
        const OrderTerm &t = terms.at(size_t(k));
        const QVariant &v = values.at(k);
        QString before;
        QString equal;
        QVariantList beforeBinds;
        QVariantList equalBinds;
        if (v.isNull() || !v.isValid()) {
            before = QStringLiteral("(1 = 0)");  // nothing comes before a null: false on every engine
            equal = t.column + QStringLiteral(" IS NULL");
        } else {
            // A non-null value has every null row before it, which keeps nulls first. The IS NOT
            // NULL guard makes equal false, not null, on null rows.
            before = QStringLiteral("(%1 IS NULL OR %2 < ?)").arg(t.column, t.compare);
            beforeBinds << v;
            equal = QStringLiteral("(%1 IS NOT NULL AND %2 = ?)").arg(t.column, t.compare);
            equalBinds << v;
        }
        QString lex;
        QVariantList lexBinds;
        if (k == n - 1) {
            if (orEqual) {
                lex = QStringLiteral("(%1 OR %2)").arg(before, equal);
                // The bind order follows the text: before's value, then equal's, then the tail's.
                lexBinds << beforeBinds << equalBinds;
            } else {
                lex = before;
                lexBinds << beforeBinds;
            }
        } else {
            lex = QStringLiteral("(%1 OR (%2 AND %3))").arg(before, equal, tail);
            lexBinds << beforeBinds << equalBinds << tailBinds;
        }
        tail = lex;
        tailBinds = lexBinds;
    }
    // With no values, the condition is always false.
    sql = tail.isEmpty() ? QStringLiteral("(1 = 0)") : tail;
    binds << tailBinds;
    return sql;
}

// Gives one value per term in the database form used for binding, so the values can be passed to
// beforeSql with the same terms. The key term takes the row's key.
QVariantList Dataset::orderValues(const Row &row, const std::vector<OrderTerm> &terms) const
{
    QVariantList out;
    for (const OrderTerm &t : terms) {
        if (t.field < 0)
            out << QVariant::fromValue<qint64>(row.key);
        else
            out << FieldValue::toDb(row.values.value(t.field), t.kind);
    }
    return out;
}

// Fields without a select position are left as empty QVariants. When `stored` is given, it is
// resized to all fields and receives the raw driver values before conversion.
Dataset::Row Dataset::readRow(const QSqlQuery &query, QVector<QVariant> *stored) const
{
    Row r;
    r.values.resize(int(m_fields.size()));
    if (stored) {
        stored->clear();
        stored->resize(int(m_fields.size()));
    }
    for (int i = 0; i < int(m_fields.size()); ++i) {
        const int s = d->selectIndex.at(i);
        if (s < 0)
            continue;
        const QVariant value = query.value(s);
        r.values[i] = FieldValue::fromDb(value, m_fields.at(size_t(i))->kind());
        if (stored)
            (*stored)[i] = value;
    }
    r.key = query.value(d->keySelectIndex).toLongLong();
    return r;
}

void Dataset::runRead(QSqlQuery &query, const QString &sql, const std::function<void(QSqlQuery &)> &bind) const
{
    // A connection that keeps statements of its own (a server's) serves every read; on another
    // the dataset keeps those it repeats.
    query.setForwardOnly(true);
    // A failed run is thrown as DatabaseError carrying the query; it is never reported through a
    // return value.
    if (!d->reads->run(m_db, query, sql, bind))
        throw DatabaseError(QStringLiteral("Table '%1' cannot be read").arg(m_table), query);
}

// `tail` is appended as it is, so it must begin with a space, as orderSql's text does. The
// callback returns false to stop reading early.
void Dataset::readRows(const QString &columns, const QString &where, const QVariantList &binds, const QString &tail,
                       const std::function<bool(const QSqlQuery &)> &row) const
{
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + q(m_table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += tail;
    QSqlQuery query(m_db);
    runRead(query, sql, [&binds](QSqlQuery &statement) { bindAll(statement, binds); });
    // Finishing on every exit, including a break or an exception thrown by the callback, releases
    // the statement's pending results.
    const auto finish = qScopeGuard([&query] { query.finish(); });
    while (query.next())
        if (!row(query))
            break;
}

// A limit of zero or less reads every row; otherwise the dialect's limit clause follows the order.
std::vector<Dataset::Row> Dataset::selectRows(const QString &where, const QVariantList &binds, const QString &order,
                                              int limit) const
{
    std::vector<Row> rows;
    readRows(selectList(), where, binds, limit > 0 ? order + m_dialect->limitClause(limit) : order,
             [&](const QSqlQuery &query) {
                 rows.push_back(readRow(query));
                 return true;
             });
    return rows;
}

// In static mode the row comes from the rows held in memory, and withinSelection is not applied.
// Otherwise withinSelection also requires the base filter and the filter to pass. The key bind
// goes last because whereSql places `extra` last.
bool Dataset::readRowByKey(qint64 key, Row *out, bool withinSelection) const
{
    if (m_static) {
        const auto it = d->all.constFind(key);
        if (it == d->all.constEnd())
            return false;
        *out = *it;
        return true;
    }
    QVariantList binds;
    QString where;
    if (withinSelection)
        where = whereSql(binds, q(d->keyColumn) + QStringLiteral(" = ?"));
    else
        where = q(d->keyColumn) + QStringLiteral(" = ?");
    binds << QVariant::fromValue<qint64>(key);
    std::vector<Row> rows = selectRows(where, binds, QString(), 1);
    if (rows.empty())
        return false;
    *out = std::move(rows.front());
    return true;
}

// Reads the row by key alone, ignoring all filters, and stops after the first match; `stored`
// receives its raw values.
bool Dataset::readStoredRow(qint64 key, Row *out, QVector<QVariant> *stored) const
{
    bool found = false;
    readRows(selectList(), q(d->keyColumn) + QStringLiteral(" = ?"), {QVariant::fromValue<qint64>(key)}, QString(),
             [&](const QSqlQuery &query) {
                 *out = readRow(query, stored);
                 found = true;
                 return false;
             });
    return found;
}

// Reads the single COUNT(*) value; if no row comes back, the count stays 0.
int Dataset::countRows(const QString &where, const QVariantList &binds) const
{
    int count = 0;
    readRows(QStringLiteral("COUNT(*)"), where, binds, QString(), [&count](const QSqlQuery &query) {
        count = query.value(0).toInt();
        return false;
    });
    return count;
}
