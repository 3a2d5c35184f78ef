#include "database/Dataset.h"

#include "database/FieldValue.h"
#include "database/FilterParser.h"
#include "database/OpenWrites.h"
#include "database/SchemaCatalogue.h"
#include "database/StatementCache.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <limits>

namespace {

constexpr int kPageSize = 64;
constexpr int kWalkBatch = 500;  // rows a walk reads by one statement
constexpr int kDisplayCacheLimit = 4096;

const QString kNotEditing = QStringLiteral("Dataset not in edit or insert mode");
const QString kClosed = QStringLiteral("Cannot perform this operation on a closed dataset");
const QString kEmpty = QStringLiteral("Cannot perform this operation on an empty dataset");
const QString kReadOnly = QStringLiteral("Cannot modify a read-only dataset");
const QString kRowGone = QStringLiteral(
    "Row cannot be located for updating. Some values may have been changed since it was last read.");

bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

QString joined(const QStringList &parts, const QString &sep)
{
    return parts.join(sep);
}

// Holds a flag (or a pointer) for the length of a scope.
template <typename T>
class ScopedValue {
public:
    ScopedValue(T &target, T value) : m_target(target), m_saved(target) { m_target = value; }
    ~ScopedValue() { m_target = m_saved; }
    ScopedValue(const ScopedValue &) = delete;
    ScopedValue &operator=(const ScopedValue &) = delete;

private:
    T &m_target;
    T m_saved;
};

} // namespace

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
    int keyField = -1;          // the field that holds the row key, or -1
    QStringList columnOf;       // per field: the table's column (data fields)
    QList<int> selectIndex;     // per field: position in the select list (-1: not selected)
    int keySelectIndex = -1;
    QHash<QString, int> byName; // lower-case name -> field index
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
};

// ---------------------------------------------------------------------------------------------
// Construction and set-up

Dataset::Dataset(QSqlDatabase db, const QString &table, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>()), m_db(std::move(db)), m_table(table)
{
    setObjectName(table);
}

Dataset::~Dataset() = default;

void Dataset::ensureDialect()
{
    if (!m_dialect)
        m_dialect = SqlDialect::forDatabase(m_db);
}

void Dataset::setDatabase(QSqlDatabase db)
{
    if (isActive())
        throw DatabaseError(QStringLiteral("Cannot change the connection of an open dataset"));
    m_db = std::move(db);
    m_dialect.reset();
    d->resolved = false;
}

void Dataset::moveToConnection(QSqlDatabase db)
{
    if (m_state == State::Edit || m_state == State::Insert)
        throw DatabaseError(QStringLiteral("Cannot change the connection of a dataset while a row is edited"));
    m_db = std::move(db);
}

void Dataset::createFields(const QList<FieldDef> &defs)
{
    m_fields.clear();
    d->byName.clear();
    d->byAsked.clear();
    for (int i = 0; i < defs.size(); ++i) {
        const QString lower = defs.at(i).name.toLower();
        if (d->byName.contains(lower))
            throw DatabaseError(QStringLiteral("Field '%1' is defined twice").arg(defs.at(i).name));
        m_fields.push_back(std::make_unique<Field>(this, i, defs.at(i)));
        d->byName.insert(lower, i);
    }
    d->resolved = false;
}

void Dataset::setFieldDefs(const QList<FieldDef> &defs)
{
    if (isActive())
        throw DatabaseError(QStringLiteral("Cannot change the fields of an open dataset"));
    createFields(defs);
    d->defsGiven = true;
    // A filter or order set before the fields is checked now.
    if (!m_filterText.isEmpty())
        m_filter = parsedFilterText(m_filterText);
}

void Dataset::setFieldDefs(const std::vector<FieldDef> &defs)
{
    setFieldDefs(QList<FieldDef>(defs.begin(), defs.end()));
}

void Dataset::setIndexDefs(const QList<IndexDef> &indexes)
{
    d->indexes = indexes;
}

void Dataset::setIndexDefs(const std::vector<IndexDef> &indexes)
{
    setIndexDefs(QList<IndexDef>(indexes.begin(), indexes.end()));
}

void Dataset::setTableDef(const TableDef &table)
{
    setFieldDefs(table.fields);
    setIndexDefs(table.indexes);
    d->ranges.clear();
    for (const FieldRange &r : table.ranges)
        setFieldRange(r.field, r.minValue, r.maxValue);
}

void Dataset::setFieldRange(const QString &field, int minValue, int maxValue)
{
    d->ranges.insert(field.toLower(), {minValue, maxValue});
}

void Dataset::setStaticCopy(bool on)
{
    if (isActive())
        throw DatabaseError(QStringLiteral("Cannot change the cursor of an open dataset"));
    m_static = on;
}

QList<FieldDef> Dataset::fieldDefs() const
{
    QList<FieldDef> out;
    for (const auto &f : m_fields)
        out << f->def();
    return out;
}

Field *Dataset::findField(const QString &name) const
{
    constexpr qsizetype kAskedNames = 512;
    auto asked = d->byAsked.constFind(name);
    if (asked == d->byAsked.constEnd()) {
        const auto it = d->byName.constFind(name.trimmed().toLower());
        const int index = it == d->byName.constEnd() ? -1 : *it;
        if (d->byAsked.size() >= kAskedNames)
            d->byAsked.clear();
        asked = d->byAsked.insert(name, index);
    }
    return *asked < 0 ? nullptr : m_fields.at(size_t(*asked)).get();
}

Field &Dataset::fieldByName(const QString &name) const
{
    Field *f = findField(name);
    if (!f)
        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return *f;
}

int Dataset::dataFieldIndex(const QString &name, const char *purpose) const
{
    const Field *f = findField(name);
    if (!f)
        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    if (!f->isData())
        throw DatabaseError(QStringLiteral("Field '%1' cannot be used %2: it is not a column of table '%3'")
                                .arg(f->name(), QLatin1StringView(purpose), m_table));
    return f->index();
}

void Dataset::resolveColumns()
{
    ensureDialect();
    // Table and column names are matched without regard to case, as SQLite matches them; the
    // statements use them as the database spells them.
    m_table = m_dialect->storedTableName(m_db, m_table);
    const QList<SqlDialect::Column> columns = m_dialect->columns(m_db, m_table);
    if (columns.isEmpty())
        throw DatabaseError(QStringLiteral("Table '%1' not found in the database").arg(m_table));

    if (!d->defsGiven) {
        // Without definitions every column is a field, its kind taken from the declared type.
        QList<FieldDef> defs;
        for (const SqlDialect::Column &c : columns) {
            int size = 0;
            FieldDef def = FieldDef::data(c.name, m_dialect->kindOfColumn(c, &size), size);
            defs << def;
        }
        bool same = int(m_fields.size()) == defs.size();
        for (int i = 0; same && i < defs.size(); ++i)
            same = m_fields.at(size_t(i))->name() == defs.at(i).name && m_fields.at(size_t(i))->kind() == defs.at(i).kind;
        if (!same)
            createFields(defs);
    }

    QHash<QString, QString> columnByLower;
    for (const SqlDialect::Column &c : columns)
        columnByLower.insert(c.name.toLower(), c.name);

    d->keyColumn = m_dialect->rowKeyColumn(columns);
    d->keyField = -1;
    d->columnOf.clear();
    d->selectIndex.clear();
    int next = 0;
    for (const auto &f : m_fields) {
        QString column;
        int select = -1;
        if (f->isData()) {
            column = columnByLower.value(f->name().toLower());
            if (column.isEmpty())
                throw DatabaseError(QStringLiteral("Field '%1' not found in table '%2'").arg(f->name(), m_table));
            select = next++;
            if (column.compare(d->keyColumn, Qt::CaseInsensitive) == 0)
                d->keyField = f->index();
        } else if (f->isLookup()) {
            const LookupDef &lk = f->def().lookup;
            const Field *source = findField(lk.sourceField);
            if (!source || !source->isData())
                throw DatabaseError(QStringLiteral("Lookup field '%1': field '%2' not found").arg(f->name(), lk.sourceField));
            const QString lookupTable = m_dialect->storedTableName(m_db, lk.table);
            QHash<QString, QString> lookupColumns;
            for (const SqlDialect::Column &c : m_dialect->columns(m_db, lookupTable))
                lookupColumns.insert(c.name.toLower(), c.name);
            if (lookupColumns.isEmpty())
                throw DatabaseError(QStringLiteral("Lookup field '%1': table '%2' not found").arg(f->name(), lk.table));
            QStringList names{lookupTable};
            for (const QString &c : {lk.keyField, lk.resultField}) {
                if (!lookupColumns.contains(c.toLower()))
                    throw DatabaseError(QStringLiteral("Lookup field '%1': field '%2' not found in table '%3'")
                                            .arg(f->name(), c, lk.table));
                names << lookupColumns.value(c.toLower());
            }
            d->lookupNames.insert(f->index(), names);
        }
        d->columnOf << column;
        d->selectIndex << select;
    }
    d->keySelectIndex = d->keyField >= 0 ? d->selectIndex.at(d->keyField) : next;
    d->resolved = true;

    // Orders and filters given before the columns were known are checked now.
    if (!m_filterText.isEmpty() && m_filter.isEmpty())
        m_filter = parsedFilterText(m_filterText);
    validateFilter(m_filter);
    validateFilter(m_baseFilter);
    orderTerms();
}

void Dataset::checkActive() const
{
    if (m_state == State::Inactive)
        throw DatabaseError(kClosed);
}

void Dataset::checkWritable() const
{
    if (m_readOnly || m_static)
        throw DatabaseError(kReadOnly);
}

// ---------------------------------------------------------------------------------------------
// SQL

QString Dataset::q(const QString &identifier) const
{
    return m_dialect->quoteIdentifier(identifier);
}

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
        if (e.value().isNull() || !e.value().isValid()) {
            if (e.op() == FilterExpr::Op::Eq)
                return column + QStringLiteral(" IS NULL");
            if (e.op() == FilterExpr::Op::Ne)
                return column + QStringLiteral(" IS NOT NULL");
            throw FilterError(QStringLiteral("Null can only be compared with = or <>"));
        }
        QVariant value = e.value();
        if (!FieldValue::isTextKind(f->kind()) || value.typeId() != QMetaType::QString)
            value = FilterParser::convertValue(value, f->def());
        if (value.isNull())
            throw FilterError(QStringLiteral("An empty value cannot be compared with the field \"%1\"").arg(f->name()));
        const QString lhs = FieldValue::isTextKind(f->kind()) ? m_dialect->caseless(column) : column;
        binds << FieldValue::toDb(value, f->kind());
        return lhs + u' ' + FilterExpr::opText(e.op()) + QStringLiteral(" ?");
    }
    case FilterExpr::Kind::And:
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
        return key + QStringLiteral(" IN (") + parts.join(QStringLiteral(" UNION ALL ")) + u')';
    }
    }
    return QStringLiteral("1 = 1");
}

void Dataset::validateFilter(const FilterExpr &expr) const
{
    if (expr.isEmpty() || m_fields.empty())
        return;
    if (d->resolved || d->defsGiven) {
        // The columns are known once resolved; before that, check the field names and values.
        QVariantList ignored;
        if (d->resolved) {
            conditionSql(expr, ignored);
        } else {
            std::function<void(const FilterExpr &)> check = [&](const FilterExpr &e) {
                if (e.kind() == FilterExpr::Kind::Compare) {
                    const Field *f = findField(e.field());
                    if (!f || !f->isData())
                        throw FilterError(QStringLiteral("The filter names the field \"%1\", which the table \"%2\" does not have")
                                              .arg(e.field(), m_table));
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

FilterExpr Dataset::parsedFilterText(const QString &text) const
{
    QList<FieldDef> defs;
    for (const auto &f : m_fields)
        defs << f->def();
    return FilterParser::parse(text, defs);
}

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

QString Dataset::orderSql(bool descending) const
{
    QStringList parts;
    for (const OrderTerm &t : orderTerms())
        parts << m_dialect->orderTerm(t.compare, descending);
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
    for (int k = n - 1; k >= 0; --k) {
        const OrderTerm &t = terms.at(size_t(k));
        const QVariant &v = values.at(k);
        QString before;
        QString equal;
        QVariantList beforeBinds;
        QVariantList equalBinds;
        if (v.isNull() || !v.isValid()) {
            before = QStringLiteral("0");
            equal = t.column + QStringLiteral(" IS NULL");
        } else {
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
    sql = tail.isEmpty() ? QStringLiteral("0") : tail;
    binds << tailBinds;
    return sql;
}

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

Dataset::Row Dataset::readRow(QSqlQuery &query, QVector<QVariant> *stored) const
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

static void execOrThrow(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw DatabaseError(what, query.lastError().text());
}

static void bindAll(QSqlQuery &query, const QVariantList &binds)
{
    for (const QVariant &b : binds)
        query.addBindValue(b);
}

QSqlQuery Dataset::readQuery(const QString &columns, const QString &where, const QVariantList &binds,
                             const QString &tail) const
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + q(m_table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += tail;
    if (!StatementCache::prepareQuery(query, sql))
        throw DatabaseError(QStringLiteral("Table '%1' cannot be read").arg(m_table), query.lastError().text());
    bindAll(query, binds);
    execOrThrow(query, QStringLiteral("Table '%1' cannot be read").arg(m_table));
    return query;
}

std::vector<Dataset::Row> Dataset::selectRows(const QString &where, const QVariantList &binds,
                                              const QString &order, int limit) const
{
    QSqlQuery query = readQuery(selectList(), where, binds,
                                limit > 0 ? order + m_dialect->limitClause(limit) : order);
    std::vector<Row> rows;
    while (query.next())
        rows.push_back(readRow(query));
    query.finish();
    return rows;
}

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

bool Dataset::readStoredRow(qint64 key, Row *out, QVector<QVariant> *stored) const
{
    QSqlQuery query = readQuery(selectList(), q(d->keyColumn) + QStringLiteral(" = ?"),
                                {QVariant::fromValue<qint64>(key)});
    if (!query.next())
        return false;
    *out = readRow(query, stored);
    query.finish();
    return true;
}

int Dataset::countRows(const QString &where, const QVariantList &binds) const
{
    QSqlQuery query = readQuery(QStringLiteral("COUNT(*)"), where, binds);
    const int count = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    return count;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void Dataset::open()
{
    if (isActive())
        return;
    if (!m_db.isOpen())
        throw DatabaseError(QStringLiteral("Cannot open table '%1': the database is not connected").arg(m_table));
    resolveColumns();
    resetCursor();
    m_state = State::Browse;
    try {
        if (m_static)
            loadStaticCopy();
        firstInternal();
    } catch (...) {
        m_state = State::Inactive;
        resetCursor();
        throw;
    }
    Q_EMIT stateChanged(m_state);
    notifyReset();
    fireAfterScroll();
}

// The report copy: every selected row, read once, calculated fields filled.
void Dataset::loadStaticCopy()
{
    d->all.clear();
    d->keys.clear();
    QVariantList binds;
    const QString where = whereSql(binds);
    for (Row &r : selectRows(where, binds, orderSql(), 0)) {
        computeCalculated(r, true);
        d->keys.push_back(r.key);
        d->all.insert(r.key, std::move(r));
    }
    d->keysLoaded = true;
}

void Dataset::close()
{
    if (!isActive())
        return;
    m_state = State::Inactive;
    resetCursor();
    d->all.clear();
    Q_EMIT stateChanged(m_state);
    notifyReset();
}

void Dataset::resetCursor()
{
    d->keysLoaded = false;
    d->keys.clear();
    d->window.clear();
    d->display.clear();
    d->lookupCache.clear();
    d->assigned.clear();
    clearCurrent();
    m_eof = true;
    m_bof = true;
}

// ---------------------------------------------------------------------------------------------
// Order and filter

void Dataset::setIndexName(const QString &name)
{
    if (!name.isEmpty()) {
        bool found = false;
        for (const IndexDef &ix : d->indexes)
            found = found || ix.name.compare(name, Qt::CaseInsensitive) == 0;
        if (!found)
            throw DatabaseError(QStringLiteral("Index '%1' not found").arg(name));
    }
    if (isActive())
        checkBrowseMode();
    m_indexName = name;
    if (isActive())
        requery();
}

void Dataset::setIndexFieldNames(const QString &fields)
{
    const QString before = m_indexFieldNames;
    if (isActive())
        checkBrowseMode();
    m_indexFieldNames = fields;
    if (!d->resolved && d->defsGiven) {
        for (const QString &name : orderFields()) {
            const Field *f = findField(name);
            if (!f || !f->isData()) {
                m_indexFieldNames = before;
                throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
            }
        }
    }
    if (d->resolved) {
        try {
            orderTerms();
        } catch (...) {
            m_indexFieldNames = before;
            throw;
        }
    }
    if (isActive())
        requery();
}

void Dataset::setFilterText(const QString &text)
{
    FilterExpr parsed;
    if (!m_fields.empty())
        parsed = parsedFilterText(text);  // throws FilterError; the old filter stays
    if (isActive())
        checkBrowseMode();
    m_filterText = text;
    m_filter = parsed;
    if (isActive() && m_filtered)
        requery();
}

void Dataset::setFilter(const FilterExpr &filter)
{
    validateFilter(filter);
    if (isActive())
        checkBrowseMode();
    m_filter = filter;
    m_filterText = filter.toString();
    if (isActive() && m_filtered)
        requery();
}

void Dataset::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (isActive())
        checkBrowseMode();
    m_filtered = on;
    if (isActive())
        requery();
}

void Dataset::setBaseFilter(const FilterExpr &condition)
{
    validateFilter(condition);
    if (isActive())
        checkBrowseMode();
    m_baseFilter = condition;
    if (isActive())
        requery();
}

// ---------------------------------------------------------------------------------------------
// The cursor

void Dataset::loadKeys() const
{
    QVariantList binds;
    const QString where = whereSql(binds);
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT ") + q(d->keyColumn) + QStringLiteral(" FROM ") + q(m_table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += orderSql();
    if (!StatementCache::prepareQuery(query, sql))
        throw DatabaseError(QStringLiteral("Table '%1' cannot be read").arg(m_table), query.lastError().text());
    bindAll(query, binds);
    execOrThrow(query, QStringLiteral("Table '%1' cannot be read").arg(m_table));
    d->keys.clear();
    while (query.next())
        d->keys.push_back(query.value(0).toLongLong());
    query.finish();
    d->keysLoaded = true;
}

void Dataset::ensureKeys() const
{
    if (!d->keysLoaded)
        loadKeys();
    if (d->hasCurrent && d->pos < 0) {
        d->pos = indexOfKey(d->current.key);
        if (d->pos < 0) {
            // The current row is not among the selected rows (a new row outside the filter, or one
            // another station changed): it keeps its place in the order until the next requery.
            const std::vector<OrderTerm> terms = orderTerms();
            QVariantList binds;
            const QString before = beforeSql(terms, orderValues(d->current, terms), false, binds);
            QVariantList allBinds;
            const QString where = whereSql(allBinds, before);
            allBinds << binds;
            const int at = std::min(countRows(where, allBinds), int(d->keys.size()));
            d->keys.insert(d->keys.begin() + at, d->current.key);
            d->pos = at;
        }
    }
}

int Dataset::indexOfKey(qint64 key) const
{
    const auto it = std::find(d->keys.begin(), d->keys.end(), key);
    return it == d->keys.end() ? -1 : int(it - d->keys.begin());
}

// Reads the row at `index` of the selected rows, with the rows around it in the direction of travel.
bool Dataset::fetchAt(int index, Row *out, bool forward) const
{
    if (index < 0 || index >= int(d->keys.size()))
        return false;
    const qint64 key = d->keys.at(size_t(index));
    if (m_static) {
        const auto it = d->all.constFind(key);
        if (it == d->all.constEnd())
            return false;
        *out = *it;
        return true;
    }
    auto it = d->window.constFind(key);
    if (it == d->window.constEnd()) {
        const int from = forward ? index : std::max(0, index - kPageSize + 1);
        const int to = forward ? std::min(int(d->keys.size()), index + kPageSize) : index + 1;
        QStringList marks;
        QVariantList binds;
        for (int i = from; i < to; ++i) {
            marks << QStringLiteral("?");
            binds << QVariant::fromValue<qint64>(d->keys.at(size_t(i)));
        }
        const QString where = q(d->keyColumn) + QStringLiteral(" IN (") + marks.join(u',') + u')';
        d->window.clear();
        for (Row &r : selectRows(where, binds, QString(), 0))
            d->window.insert(r.key, std::move(r));
        it = d->window.constFind(key);
        if (it == d->window.constEnd())
            return false;  // deleted by another station since the keys were read
    }
    *out = *it;
    return true;
}

int Dataset::forEachRow(const std::function<bool()> &visit)
{
    checkActive();
    checkBrowseMode();
    if (!d->hasCurrent)
        return 0;
    ensureKeys();
    int handed = 0;
    const auto hand = [&](Row &row) {
        computeCalculated(row, false);
        ScopedValue<const Row *> guard(d->active, &row);
        ++handed;
        return visit();
    };
    const int count = int(d->keys.size());
    if (m_static) {
        for (int i = std::max(0, d->pos); i < count; ++i) {
            const auto it = d->all.constFind(d->keys.at(size_t(i)));
            if (it == d->all.constEnd())
                continue;
            Row row = *it;
            if (!hand(row))
                break;
        }
        return handed;
    }
    // One prepared statement for every batch; the last batch repeats its last key to fill it.
    const int batch = std::min(kWalkBatch, count - std::max(0, d->pos));
    if (batch <= 0)
        return 0;
    QStringList marks;
    for (int j = 0; j < batch; ++j)
        marks << QStringLiteral("?");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT ") + selectList() + QStringLiteral(" FROM ") + q(m_table)
        + QStringLiteral(" WHERE ") + q(d->keyColumn) + QStringLiteral(" IN (") + marks.join(u',') + u')';
    if (!StatementCache::prepareQuery(query, sql))
        throw DatabaseError(QStringLiteral("Table '%1' cannot be read").arg(m_table), query.lastError().text());
    std::vector<std::optional<Row>> rows(size_t(batch), std::nullopt);
    QHash<qint64, int> slotOf;
    for (int from = std::max(0, d->pos); from < count; from += batch) {
        const int to = std::min(count, from + batch);
        slotOf.clear();
        for (int j = 0; j < batch; ++j) {
            const qint64 key = d->keys.at(size_t(std::min(from + j, to - 1)));
            query.bindValue(j, QVariant::fromValue<qint64>(key));
            if (from + j < to)
                slotOf.insert(key, j);
        }
        execOrThrow(query, QStringLiteral("Table '%1' cannot be read").arg(m_table));
        while (query.next()) {
            Row row = readRow(query);
            const auto slot = slotOf.constFind(row.key);
            if (slot != slotOf.constEnd())
                rows[size_t(*slot)] = std::move(row);
        }
        query.finish();
        for (int j = 0; j < to - from; ++j) {
            std::optional<Row> &row = rows[size_t(j)];
            if (!row)
                continue;  // deleted by another station since the keys were read
            const bool more = hand(*row);
            row.reset();
            if (!more) {
                for (std::optional<Row> &rest : rows)
                    rest.reset();
                return handed;
            }
        }
    }
    return handed;
}

void Dataset::makeCurrent(Row row, int pos)
{
    computeCalculated(row, false);
    d->current = std::move(row);
    d->hasCurrent = true;
    d->pos = pos;
}

void Dataset::clearCurrent()
{
    d->hasCurrent = false;
    d->current = Row();
    d->pos = -1;
}

void Dataset::computeCalculated(Row &row, bool swallowErrors) const
{
    bool any = false;
    for (const auto &f : m_fields)
        any = any || !f->isData();
    if (!any)
        return;
    row.values.resize(int(m_fields.size()));
    // Lookup fields first, so the calculation may use them.
    for (const auto &f : m_fields) {
        if (!f->isLookup())
            continue;
        const LookupDef &lk = f->def().lookup;
        const Field *source = findField(lk.sourceField);
        const QVariant key = row.values.value(source->index());
        QVariant result;
        if (!key.isNull() && key.isValid()) {
            const QString cacheKey = QString::number(f->index()) + u'\x1f' + key.toString();
            const auto hit = d->lookupCache.constFind(cacheKey);
            if (hit != d->lookupCache.constEnd()) {
                result = *hit;
            } else {
                QSqlQuery query(m_db);
                query.setForwardOnly(true);
                const QStringList names = d->lookupNames.value(f->index(), {lk.table, lk.keyField, lk.resultField});
                const QString sql = QStringLiteral("SELECT ") + q(names.at(2)) + QStringLiteral(" FROM ")
                    + q(names.at(0)) + QStringLiteral(" WHERE ") + q(names.at(1)) + QStringLiteral(" = ?")
                    + m_dialect->limitClause(1);
                if (query.prepare(sql)) {
                    query.addBindValue(FieldValue::toDb(key, source->kind()));
                    if (query.exec() && query.next())
                        result = FieldValue::fromDb(query.value(0), f->kind());
                }
                d->lookupCache.insert(cacheKey, result);
            }
        }
        row.values[f->index()] = result;
    }
    for (const auto &f : m_fields)
        if (f->isCalculated())
            row.values[f->index()] = QVariant();
    if (!onCalcFields)
        return;
    ScopedValue<const Row *> activeGuard(d->active, &row);
    ScopedValue<Row *> calcGuard(d->calcRow, &row);
    if (swallowErrors) {
        try {
            onCalcFields(const_cast<Dataset &>(*this));
        } catch (...) {
        }
    } else {
        onCalcFields(const_cast<Dataset &>(*this));
    }
}

bool Dataset::firstInternal()
{
    return endInternal(false);
}

bool Dataset::lastInternal()
{
    return endInternal(true);
}

// The first or the last visible row of the set; scans inward past rows that went away since the
// keys were read.
bool Dataset::endInternal(bool last)
{
    if (d->keysLoaded) {
        const int count = int(d->keys.size());
        for (int n = 0; n < count; ++n) {
            const int i = last ? count - 1 - n : n;
            Row r;
            if (fetchAt(i, &r, !last)) {
                makeCurrent(std::move(r), i);
                m_bof = !last;
                m_eof = last;
                return true;
            }
        }
    } else {
        QVariantList binds;
        const QString where = whereSql(binds);
        std::vector<Row> rows = selectRows(where, binds, orderSql(last), 1);
        if (!rows.empty()) {
            makeCurrent(std::move(rows.front()), last ? -1 : 0);
            m_bof = !last;
            m_eof = last;
            return true;
        }
    }
    clearCurrent();
    m_bof = m_eof = true;
    return false;
}

// One row forward (+1) or back (-1); false at either end (the cursor stays).
bool Dataset::stepInternal(int direction)
{
    if (!d->hasCurrent) {
        m_eof = m_bof = true;
        return false;
    }
    ensureKeys();
    for (int i = d->pos + direction; i >= 0 && i < int(d->keys.size()); i += direction) {
        Row r;
        if (fetchAt(i, &r, direction > 0)) {
            makeCurrent(std::move(r), i);
            m_eof = m_bof = false;
            return true;
        }
    }
    if (direction > 0)
        m_eof = true;
    else
        m_bof = true;
    return false;
}

void Dataset::first()
{
    checkActive();
    checkBrowseMode();
    firstInternal();
    notifyCurrentRow();
    fireAfterScroll();
}

void Dataset::last()
{
    checkActive();
    checkBrowseMode();
    lastInternal();
    notifyCurrentRow();
    fireAfterScroll();
}

void Dataset::next()
{
    moveBy(1);
}

void Dataset::prior()
{
    moveBy(-1);
}

int Dataset::moveBy(int distance)
{
    checkActive();
    checkBrowseMode();
    if (distance == 0)
        return 0;
    const int direction = distance > 0 ? 1 : -1;
    int moved = 0;
    while (moved != distance) {
        if (!stepInternal(direction))
            break;
        moved += direction;
    }
    if (moved != 0) {
        notifyCurrentRow();
        fireAfterScroll();
    }
    return moved;
}

bool Dataset::isEmpty() const
{
    if (!isActive())
        return true;
    return !d->hasCurrent && m_state != State::Insert;
}

int Dataset::recordCount() const
{
    checkActive();
    if (d->keysLoaded)
        return int(d->keys.size());
    QVariantList binds;
    const QString where = whereSql(binds);
    return countRows(where, binds);
}

int Dataset::recNo() const
{
    if (!isActive() || m_state == State::Insert || !d->hasCurrent)
        return -1;
    ensureKeys();
    return d->pos + 1;
}

bool Dataset::setRecNo(int recNo)
{
    checkActive();
    checkBrowseMode();
    ensureKeys();
    Row r;
    if (recNo < 1 || !fetchAt(recNo - 1, &r, true))
        return false;
    makeCurrent(std::move(r), recNo - 1);
    m_eof = m_bof = false;
    notifyCurrentRow();
    fireAfterScroll();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Locate and seek

bool Dataset::locateRow(const QStringList &fields, const QVariantList &values, LocateMode mode, Row *out) const
{
    if (fields.isEmpty() || fields.size() != values.size())
        throw DatabaseError(QStringLiteral("Locate needs one value for each field"));
    struct Want {
        int field;
        QVariant value;
        bool text;
    };
    std::vector<Want> wants;
    bool needScan = m_static;
    for (int i = 0; i < fields.size(); ++i) {
        const int fi = dataFieldIndex(fields.at(i), "to locate a row");
        const Field &f = field(fi);
        QVariant v = values.at(i);
        const bool text = FieldValue::isTextKind(f.kind());
        if (!(v.isNull() || !v.isValid())) {
            if (text)
                v = v.toString();
            else
                v = FilterParser::convertValue(v, f.def());
        }
        if (text && !v.isNull() && !isAscii(v.toString()))
            needScan = true;  // the engine folds only ASCII letters; compare here instead
        wants.push_back({fi, v, text});
    }

    auto matches = [&](const Row &r) {
        for (const Want &w : wants) {
            const QVariant &have = r.values.at(w.field);
            if (w.value.isNull() || !w.value.isValid()) {
                if (!(have.isNull() || !have.isValid()))
                    return false;
                continue;
            }
            if (have.isNull() || !have.isValid())
                return false;
            if (w.text) {
                const QString h = have.toString();
                const QString s = w.value.toString();
                if (mode == LocateMode::PartialKey ? !h.startsWith(s, Qt::CaseInsensitive)
                                                   : h.compare(s, Qt::CaseInsensitive) != 0)
                    return false;
            } else if (!FieldValue::same(have, w.value)) {
                return false;
            }
        }
        return true;
    };

    if (m_static) {
        for (qint64 key : d->keys) {
            const auto it = d->all.constFind(key);
            if (it != d->all.constEnd() && matches(*it)) {
                *out = *it;
                return true;
            }
        }
        return false;
    }

    QStringList conds;
    QVariantList condBinds;
    for (const Want &w : wants) {
        const QString column = q(d->columnOf.at(w.field));
        if (w.value.isNull() || !w.value.isValid()) {
            conds << column + QStringLiteral(" IS NULL");
        } else if (!w.text) {
            conds << column + QStringLiteral(" = ?");
            condBinds << FieldValue::toDb(w.value, field(w.field).kind());
        } else if (!needScan) {
            if (mode == LocateMode::PartialKey) {
                conds << m_dialect->caseless(QStringLiteral("substr(%1, 1, ?)").arg(column)) + QStringLiteral(" = ?");
                condBinds << QVariant::fromValue<qint64>(w.value.toString().size()) << w.value.toString();
            } else {
                conds << m_dialect->caseless(column) + QStringLiteral(" = ?");
                condBinds << w.value.toString();
            }
        }
    }
    QVariantList binds;
    const QString where = whereSql(binds, conds.join(QStringLiteral(" AND ")));
    binds << condBinds;
    if (!needScan) {
        std::vector<Row> rows = selectRows(where, binds, orderSql(), 1);
        if (rows.empty())
            return false;
        *out = std::move(rows.front());
        return true;
    }
    for (Row &r : selectRows(where, binds, orderSql(), 0)) {
        if (matches(r)) {
            *out = std::move(r);
            return true;
        }
    }
    return false;
}

bool Dataset::locate(const QStringList &fields, const QVariantList &values, LocateMode mode)
{
    checkActive();
    checkBrowseMode();
    Row r;
    if (!locateRow(fields, values, mode, &r))
        return false;
    const qint64 key = r.key;
    makeCurrent(std::move(r), d->keysLoaded ? indexOfKey(key) : -1);
    m_eof = m_bof = false;
    notifyCurrentRow();
    fireAfterScroll();
    return true;
}

bool Dataset::locate(const QString &field, const QVariant &value, LocateMode mode)
{
    return locate(QStringList{field}, QVariantList{value}, mode);
}

QList<QVariantList> Dataset::distinctValues(const QStringList &fields) const
{
    checkActive();
    std::vector<int> indexes;
    for (const QString &name : fields)
        indexes.push_back(dataFieldIndex(name, "to read its values"));
    QList<QVariantList> out;
    if (m_static) {
        for (qint64 key : d->keys) {
            const auto it = d->all.constFind(key);
            if (it == d->all.constEnd())
                continue;
            QVariantList values;
            for (int index : indexes)
                values << it->values.at(index);
            if (!out.contains(values))
                out << values;
        }
        return out;
    }
    QStringList columns;
    for (int index : indexes)
        columns << q(d->columnOf.at(index));
    QVariantList binds;
    const QString where = whereSql(binds);
    QSqlQuery query = readQuery(QStringLiteral("DISTINCT ") + columns.join(QStringLiteral(", ")), where, binds);
    while (query.next()) {
        QVariantList values;
        for (int i = 0; i < int(indexes.size()); ++i)
            values << query.value(i);
        out << values;
    }
    return out;
}

bool Dataset::seekRow(const QVariantList &values, size_t termCount, SeekMode mode, Row *out) const
{
    const std::vector<OrderTerm> terms = orderTerms();
    if (termCount == 0 || termCount > terms.size())
        throw DatabaseError(QStringLiteral("Seek needs from 1 to %1 values for the current order").arg(terms.size()));
    QVariantList keyValues;
    for (size_t i = 0; i < termCount; ++i) {
        const OrderTerm &t = terms.at(i);
        QVariant v = values.at(int(i));
        if (!(v.isNull() || !v.isValid()) && t.field >= 0)
            v = FieldValue::toDb(FilterParser::convertValue(v, field(t.field).def()), t.kind);
        keyValues << v;
    }
    const std::vector<OrderTerm> prefix(terms.begin(), terms.begin() + long(termCount));
    const QVariant &first = keyValues.first();
    if (termCount == 1 && !(first.isNull() || !first.isValid()))
        return seekOneTerm(prefix.front(), first, mode, out);
    QVariantList condBinds;
    QString cond;
    bool descending = false;
    switch (mode) {
    case SeekMode::LastBefore:
        cond = beforeSql(prefix, keyValues, false, condBinds);
        descending = true;
        break;
    case SeekMode::LastAtOrBefore:
        cond = beforeSql(prefix, keyValues, true, condBinds);
        descending = true;
        break;
    case SeekMode::FirstAtOrAfter:
        cond = QStringLiteral("NOT ") + beforeSql(prefix, keyValues, false, condBinds);
        break;
    case SeekMode::FirstAfter:
        cond = QStringLiteral("NOT ") + beforeSql(prefix, keyValues, true, condBinds);
        break;
    }
    return firstSelected(cond, condBinds, descending, out);
}

// The first selected row that meets `cond`, in the order (or against it).
bool Dataset::firstSelected(const QString &cond, const QVariantList &condBinds, bool descending, Row *out) const
{
    QVariantList binds;
    const QString where = whereSql(binds, cond);
    binds << condBinds;
    if (m_static) {
        // The database answers which row; the copy must hold it.
        for (Row &r : selectRows(where, binds, orderSql(descending), 0)) {
            const auto it = d->all.constFind(r.key);
            if (it != d->all.constEnd()) {
                *out = *it;
                return true;
            }
        }
        return false;
    }
    std::vector<Row> rows = selectRows(where, binds, orderSql(descending), 1);
    if (rows.empty())
        return false;
    *out = std::move(rows.front());
    return true;
}

// A seek on the first term alone, as plain comparisons an index on it can serve. Rows without a
// value come before every value: a seek before the value finds one only when no row with a value
// lies before it.
bool Dataset::seekOneTerm(const OrderTerm &term, const QVariant &value, SeekMode mode, Row *out) const
{
    const bool descending = mode == SeekMode::LastBefore || mode == SeekMode::LastAtOrBefore;
    const char *comparison = mode == SeekMode::LastBefore       ? " < ?"
                             : mode == SeekMode::LastAtOrBefore ? " <= ?"
                             : mode == SeekMode::FirstAtOrAfter ? " >= ?"
                                                                : " > ?";
    if (firstSelected(term.compare + QLatin1String(comparison), {value}, descending, out))
        return true;
    return descending && firstSelected(term.column + QStringLiteral(" IS NULL"), {}, descending, out);
}

bool Dataset::seek(const QVariantList &keyValues, SeekMode mode)
{
    checkActive();
    checkBrowseMode();
    Row r;
    if (!seekRow(keyValues, size_t(keyValues.size()), mode, &r))
        return false;
    const qint64 key = r.key;
    makeCurrent(std::move(r), d->keysLoaded ? indexOfKey(key) : -1);
    m_eof = m_bof = false;
    notifyCurrentRow();
    fireAfterScroll();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bookmarks and requery

Dataset::Bookmark Dataset::bookmark() const
{
    if (!isActive() || !d->hasCurrent || m_state == State::Insert)
        return {};
    return {d->current.key, true};
}

bool Dataset::bookmarkValid(const Bookmark &bookmark)
{
    if (!isActive() || !bookmark.valid)
        return false;
    Row r;
    return readRowByKey(bookmark.key, &r, true);
}

bool Dataset::gotoBookmark(const Bookmark &bookmark)
{
    checkActive();
    checkBrowseMode();
    if (!bookmark.valid)
        return false;
    Row r;
    if (!readRowByKey(bookmark.key, &r, true))
        return false;
    makeCurrent(std::move(r), d->keysLoaded ? indexOfKey(bookmark.key) : -1);
    m_eof = m_bof = false;
    notifyCurrentRow();
    fireAfterScroll();
    return true;
}

void Dataset::requery()
{
    checkActive();
    checkBrowseMode();
    resetCursor();
    if (m_static)
        loadStaticCopy();
    firstInternal();
    notifyReset();
    fireAfterScroll();
}

// Goes to the first selected row after `row` in the order (the row itself need not exist any
// more), else to the last row; false when there are no rows.
bool Dataset::goToRowAfter(const Row &row)
{
    Row r;
    const std::vector<OrderTerm> terms = orderTerms();
    if (seekRow(orderValues(row, terms), terms.size(), SeekMode::FirstAfter, &r)) {
        const qint64 key = r.key;
        makeCurrent(std::move(r), d->keysLoaded ? indexOfKey(key) : -1);
        m_eof = m_bof = false;
        return true;
    }
    return lastInternal();
}

void Dataset::refreshTable()
{
    if (!isActive())
        return;
    checkBrowseMode();
    disableControls();
    try {
        const bool had = d->hasCurrent;
        const Row was = d->current;
        resetCursor();
        if (m_static)
            loadStaticCopy();
        Row r;
        if (had && readRowByKey(was.key, &r, true)) {
            makeCurrent(std::move(r), d->keysLoaded ? indexOfKey(was.key) : -1);
            m_eof = m_bof = false;
        } else if (had) {
            goToRowAfter(was);
        } else {
            firstInternal();
        }
    } catch (...) {
        enableControls();
        throw;
    }
    enableControls();
    fireAfterScroll();
}

// ---------------------------------------------------------------------------------------------
// Editing

QVariant Dataset::fieldValue(int index) const
{
    if (d->active)
        return d->active->values.value(index);
    if (m_state == State::Edit || m_state == State::Insert)
        return d->buffer.values.value(index);
    if (d->hasCurrent)
        return d->current.values.value(index);
    return {};
}

QVariant Dataset::fieldOldValue(int index) const
{
    if (m_state == State::Edit || m_state == State::Insert)
        return d->old.values.value(index);
    return fieldValue(index);
}

bool Dataset::fieldModified(int index) const
{
    if (m_state != State::Edit && m_state != State::Insert)
        return false;
    if (index < 0 || size_t(index) >= d->assigned.size() || !d->assigned.at(size_t(index)))
        return false;
    return !FieldValue::same(d->buffer.values.value(index), d->old.values.value(index));
}

bool Dataset::isModified() const
{
    if (m_state == State::Insert)
        return std::find(d->assigned.begin(), d->assigned.end(), true) != d->assigned.end();
    if (m_state != State::Edit)
        return false;
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (fieldModified(i))
            return true;
    return false;
}

void Dataset::assignField(int index, const QVariant &input, TextFit fit)
{
    Field &f = field(index);
    if (d->calcRow) {
        if (f.isData())
            throw DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f.name()));
        d->calcRow->values[index] = FieldValue::toKind(input, f.kind());
        return;
    }
    if (m_state != State::Edit && m_state != State::Insert)
        throw DatabaseError(kNotEditing);
    if (f.isReadOnly())
        throw DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f.name()));

    QVariant value;
    try {
        value = FieldValue::toKind(input, f.kind());
    } catch (const DatabaseError &e) {
        throw DatabaseError(QStringLiteral("%1 for field '%2'").arg(e.message(), f.name()));
    }
    if (f.kind() == FieldKind::Text && !value.isNull()) {
        const int size = f.size();
        if (value.toString().size() > size) {
            if (fit == TextFit::Cut)
                value = value.toString().left(size);
            else
                throw DatabaseError(QStringLiteral("The value for field '%1' is too long: %2 characters, at most %3")
                                        .arg(f.name())
                                        .arg(value.toString().size())
                                        .arg(size));
        }
    }
    if (!value.isNull() && FieldValue::isIntegerKind(f.kind())) {
        const qint64 v = value.toLongLong();
        const qint64 lo = f.kind() == FieldKind::Short ? -32768 : std::numeric_limits<qint32>::min();
        const qint64 hi = f.kind() == FieldKind::Short ? 32767 : std::numeric_limits<qint32>::max();
        if (v < lo || v > hi)
            throw DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                    .arg(v)
                                    .arg(f.name())
                                    .arg(lo)
                                    .arg(hi));
    }
    const auto range = d->ranges.constFind(f.name().toLower());
    if (range != d->ranges.constEnd() && !value.isNull()) {
        const double v = value.toDouble();
        if (v < range->min || v > range->max) {
            if (range->max == std::numeric_limits<int>::max())
                throw DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. It must be %3 or more")
                                        .arg(FieldValue::toText(value, f.kind()), f.name())
                                        .arg(range->min));
            throw DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                    .arg(FieldValue::toText(value, f.kind()), f.name())
                                    .arg(range->min)
                                    .arg(range->max));
        }
    }

    const QVariant previous = d->buffer.values.value(index);
    d->buffer.values[index] = value;
    if (f.onValidate) {
        try {
            f.onValidate(f);
        } catch (...) {
            d->buffer.values[index] = previous;
            throw;
        }
    }
    d->assigned[size_t(index)] = true;
    computeCalculated(d->buffer, false);
    if (f.onChange)
        f.onChange(f);
    notifyRowChanged();
}

void Dataset::edit()
{
    checkActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (!d->hasCurrent) {
        // As with any dataset, editing an empty one starts a new row.
        insert();
        return;
    }
    checkWritable();
    if (beforeEdit)
        beforeEdit(*this);
    // Another station may have changed the row since it was read: start from what is stored.
    Row fresh;
    if (!readStoredRow(d->current.key, &fresh, &d->stored))
        throw DatabaseError(kRowGone);
    computeCalculated(fresh, false);
    d->current = fresh;
    updateCaches(fresh);
    d->buffer = fresh;
    d->old = fresh;
    d->assigned.assign(m_fields.size(), false);
    setState(State::Edit);
    notifyRowChanged();
}

void Dataset::insert()
{
    checkActive();
    checkWritable();
    checkBrowseMode();
    if (beforeInsert)
        beforeInsert(*this);
    d->saved = {d->hasCurrent, d->current, d->pos, m_eof, m_bof};
    Row fresh;
    fresh.values.resize(int(m_fields.size()));
    computeCalculated(fresh, false);
    d->buffer = fresh;
    d->old = fresh;
    d->assigned.assign(m_fields.size(), false);
    m_eof = m_bof = false;
    setState(State::Insert);
    notifyReset();
    if (afterInsert)
        afterInsert(*this);
    fireAfterScroll();
}

void Dataset::post()
{
    checkActive();
    if (m_state != State::Edit && m_state != State::Insert)
        throw DatabaseError(kNotEditing);
    OpenWrites::checkOwn(m_db);
    takePendingEdits();
    if (m_state != State::Edit && m_state != State::Insert)
        throw Abort();  // handing a value over ended the edit
    if (beforePost)
        beforePost(*this);
    for (;;) {
        if (m_state != State::Edit && m_state != State::Insert)
            throw Abort();  // a post-error handler cancelled the row and asked to try again
        try {
            writeRow();
            break;
        } catch (const PostConflict &e) {
            // Nothing was written and the edit cannot be tried again: the row is shown as stored.
            PostErrorAction action = PostErrorAction::Fail;
            if (onPostError)
                action = onPostError(*this, e);
            rereadAfterConflict();
            if (action == PostErrorAction::Abort)
                throw Abort();
            throw;
        } catch (const DatabaseError &e) {
            if (!onPostError)
                throw;
            switch (onPostError(*this, e)) {
            case PostErrorAction::Fail:
                throw;
            case PostErrorAction::Abort:
                throw Abort();
            case PostErrorAction::Retry:
                continue;
            }
        }
    }
    if (afterPost)
        afterPost(*this);
}

void Dataset::writeRow()
{
    QSqlQuery query(m_db);
    if (m_state == State::Insert) {
        QStringList columns;
        QStringList marks;
        QVariantList binds;
        for (int i = 0; i < int(m_fields.size()); ++i) {
            const Field &f = field(i);
            if (!f.isData() || !d->assigned.at(size_t(i)))
                continue;
            columns << q(d->columnOf.at(i));
            marks << QStringLiteral("?");
            binds << FieldValue::toDb(d->buffer.values.at(i), f.kind());
        }
        QString sql = QStringLiteral("INSERT INTO ") + q(m_table);
        if (columns.isEmpty())
            sql += QStringLiteral(" DEFAULT VALUES");
        else
            sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                + marks.join(QStringLiteral(", ")) + u')';
        sql += m_dialect->insertReturning(d->keyColumn);
        query.setForwardOnly(true);
        if (!StatementCache::prepareQuery(query, sql))
            throw DatabaseError(QStringLiteral("The new row cannot be written to table '%1'").arg(m_table),
                                query.lastError().text());
        bindAll(query, binds);
        execOrThrow(query, QStringLiteral("The new row cannot be written to table '%1'").arg(m_table));
        const qint64 key = m_dialect->lastInsertId(query);
        query.finish();

        Row fresh;
        if (m_insertsAsAssigned || !readRowByKey(key, &fresh, false)) {
            fresh = d->buffer;
            fresh.key = key;
            if (d->keyField >= 0)
                fresh.values[d->keyField] = QVariant::fromValue<qint64>(key);
        }
        setState(State::Browse);
        d->assigned.clear();
        int pos = -1;
        if (d->keysLoaded) {
            const std::vector<OrderTerm> terms = orderTerms();
            if (terms.size() == 1) {
                // In key order a new row takes its place by its key alone.
                pos = int(std::lower_bound(d->keys.begin(), d->keys.end(), key) - d->keys.begin());
            } else {
                QVariantList condBinds;
                const QString before = beforeSql(terms, orderValues(fresh, terms), false, condBinds);
                QVariantList binds2;
                const QString where = whereSql(binds2, before);
                binds2 << condBinds;
                pos = std::min(countRows(where, binds2), int(d->keys.size()));
            }
            d->keys.insert(d->keys.begin() + pos, key);
        }
        makeCurrent(std::move(fresh), pos);
        m_eof = m_bof = false;
        d->window.clear();
        d->display.clear();
        notifyReset();
        return;
    }

    // Edit: only the fields this edit changed, so changes another station made to the other
    // fields meanwhile survive; and only while those fields, and what they are worked out from,
    // are as the edit found them.
    QStringList sets;
    QVariantList binds;
    for (int i = 0; i < int(m_fields.size()); ++i) {
        const Field &f = field(i);
        if (!f.isData() || !fieldModified(i))
            continue;
        sets << q(d->columnOf.at(i)) + QStringLiteral(" = ?");
        binds << FieldValue::toDb(d->buffer.values.at(i), f.kind());
    }
    const std::vector<int> compared = comparedFields();
    QStringList conditions{q(d->keyColumn) + QStringLiteral(" = ?")};
    QVariantList conditionBinds{QVariant::fromValue<qint64>(d->current.key)};
    for (const int i : compared) {
        const QVariant stored = d->stored.value(i);
        if (stored.isNull() || !stored.isValid()) {
            conditions << q(d->columnOf.at(i)) + QStringLiteral(" IS NULL");
        } else {
            conditions << q(d->columnOf.at(i)) + QStringLiteral(" = ?");
            conditionBinds << stored;
        }
    }
    // A row whose key field itself was changed is known by its new key from here on.
    qint64 newKey = d->current.key;
    if (d->keyField >= 0 && fieldModified(d->keyField))
        newKey = d->buffer.values.at(d->keyField).toLongLong();
    if (!sets.isEmpty()) {
        const QString sql = QStringLiteral("UPDATE ") + q(m_table) + QStringLiteral(" SET ")
            + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        binds << conditionBinds;
        if (!query.prepare(sql))
            throw DatabaseError(QStringLiteral("The row cannot be written to table '%1'").arg(m_table),
                                query.lastError().text());
        bindAll(query, binds);
        execOrThrow(query, QStringLiteral("The row cannot be written to table '%1'").arg(m_table));
        const int written = query.numRowsAffected();
        query.finish();
        if (written == 0)
            refuseConflict(compared);
    }
    Row fresh;
    if (sets.isEmpty() || !readRowByKey(newKey, &fresh, false)) {
        fresh = d->buffer;
        fresh.key = newKey;
    }
    if (newKey != d->current.key) {
        d->window.remove(d->current.key);
        d->display.remove(d->current.key);
        if (d->keysLoaded && d->pos >= 0 && d->pos < int(d->keys.size()))
            d->keys[size_t(d->pos)] = newKey;
    }
    setState(State::Browse);
    d->assigned.clear();
    d->stored.clear();
    const int pos = d->pos;
    makeCurrent(std::move(fresh), pos);
    updateCaches(d->current);
    notifyRowChanged();
}

std::vector<int> Dataset::comparedFields() const
{
    std::vector<bool> take(m_fields.size(), false);
    std::vector<int> pending;
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (field(i).isData() && fieldModified(i))
            pending.push_back(i);
    while (!pending.empty()) {
        const int i = pending.back();
        pending.pop_back();
        if (take[size_t(i)])
            continue;
        take[size_t(i)] = true;
        for (const int source : d->derivedFrom.value(i))
            pending.push_back(source);
    }
    std::vector<int> out;
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (take[size_t(i)] && i != d->keyField && d->selectIndex.at(i) >= 0)
            out.push_back(i);
    return out;
}

void Dataset::refuseConflict(const std::vector<int> &compared)
{
    Row now;
    QVector<QVariant> stored;
    if (!readStoredRow(d->current.key, &now, &stored))
        throw DatabaseError(kRowGone);
    QStringList changed;
    for (const int i : compared)
        if (!FieldValue::same(stored.value(i), d->stored.value(i)))
            changed << field(i).name();
    QString message = d->conflictMessage;
    if (message.isEmpty())
        message = QStringLiteral("This row of table '%1' was changed by another station while you were editing%2: "
                                 "your changes were not saved. The row is shown as it is stored now.")
                      .arg(m_table, changed.isEmpty() ? QString()
                                                      : QStringLiteral(" (") + changed.join(QStringLiteral(", ")) + u')');
    throw PostConflict(message, changed);
}

void Dataset::rereadAfterConflict()
{
    // The post-error handler may have ended the edit already. A row that cannot be read just now
    // is shown as it was; the refusal is what the caller must hear.
    Row now;
    bool found = false;
    try {
        found = d->hasCurrent && readRowByKey(d->current.key, &now, false);
    } catch (const DatabaseError &) {
    }
    if (found) {
        makeCurrent(std::move(now), d->pos);
        updateCaches(d->current);
    }
    if (m_state == State::Edit) {
        d->assigned.clear();
        d->buffer = Row();
        d->old = Row();
        d->stored.clear();
        setState(State::Browse);
    }
    notifyRowChanged();
}

void Dataset::setDerivedField(const QString &field, const QStringList &sources)
{
    const int target = dataFieldIndex(field, "as a derived value");
    QList<int> from;
    for (const QString &source : sources)
        from << dataFieldIndex(source, "to derive a value from");
    d->derivedFrom.insert(target, from);
}

void Dataset::setConflictMessage(const QString &message)
{
    d->conflictMessage = message;
}

void Dataset::updateCaches(const Row &row)
{
    if (d->window.contains(row.key))
        d->window.insert(row.key, row);
    if (d->display.contains(row.key))
        d->display.insert(row.key, row);
}

void Dataset::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    const bool wasInsert = m_state == State::Insert;
    d->assigned.clear();
    d->buffer = Row();
    d->old = Row();
    d->stored.clear();
    setState(State::Browse);
    if (wasInsert) {
        d->hasCurrent = d->saved.hasCurrent;
        d->current = d->saved.current;
        d->pos = d->saved.pos;
        m_eof = d->saved.eof;
        m_bof = d->saved.bof;
        d->saved = {};
        notifyReset();
        fireAfterScroll();
    } else {
        notifyRowChanged();
    }
}

void Dataset::deleteRecord()
{
    checkActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (!d->hasCurrent)
        throw DatabaseError(kEmpty);
    checkWritable();
    if (!m_deleteRefusal.isEmpty())
        throw DatabaseError(m_deleteRefusal);
    OpenWrites::checkOwn(m_db);
    if (beforeDelete)
        beforeDelete(*this);
    const Row was = d->current;
    QSqlQuery query(m_db);
    const QString sql = QStringLiteral("DELETE FROM ") + q(m_table) + QStringLiteral(" WHERE ") + q(d->keyColumn)
        + QStringLiteral(" = ?");
    if (!query.prepare(sql))
        throw DatabaseError(QStringLiteral("The row cannot be deleted from table '%1'").arg(m_table),
                            query.lastError().text());
    query.addBindValue(QVariant::fromValue<qint64>(was.key));
    execOrThrow(query, QStringLiteral("The row cannot be deleted from table '%1'").arg(m_table));
    query.finish();
    // A row another station deleted first is gone all the same.
    if (m_state == State::Edit) {
        d->assigned.clear();
        setState(State::Browse);
    }
    d->window.remove(was.key);
    d->display.remove(was.key);
    if (d->keysLoaded) {
        int at = indexOfKey(was.key);
        if (at >= 0)
            d->keys.erase(d->keys.begin() + at);
        else
            at = std::max(0, d->pos);
        // The cursor goes to the row that followed; after the last row, to the new last row
        // with Eof set.
        clearCurrent();
        m_eof = m_bof = true;
        for (int i = at; i < int(d->keys.size()); ++i) {
            Row r;
            if (fetchAt(i, &r, true)) {
                makeCurrent(std::move(r), i);
                m_eof = m_bof = false;
                break;
            }
        }
        for (int i = std::min(at, int(d->keys.size())) - 1; !d->hasCurrent && i >= 0; --i) {
            Row r;
            if (fetchAt(i, &r, false)) {
                makeCurrent(std::move(r), i);
                m_bof = false;
            }
        }
    } else {
        clearCurrent();
        goToRowAfter(was);
    }
    notifyReset();
    if (afterDelete)
        afterDelete(*this);
    fireAfterScroll();
}

void Dataset::addPendingEdits(QObject *owner, std::function<bool()> commit)
{
    std::erase_if(m_pendingEdits, [](const PendingEdits &p) { return !p.owner; });
    m_pendingEdits.push_back({owner, std::move(commit)});
}

void Dataset::takePendingEdits()
{
    // A value handed over may post or move the row itself (a grid's cell posts at once); that
    // post does not ask the editors again.
    if (m_takingEdits)
        return;
    m_takingEdits = true;
    bool refused = false;
    try {
        for (std::size_t i = 0; i < m_pendingEdits.size(); ++i) {
            const PendingEdits p = m_pendingEdits[i];
            if (p.owner && p.commit && !p.commit())
                refused = true;
        }
    } catch (...) {
        m_takingEdits = false;
        throw;
    }
    m_takingEdits = false;
    if (refused)
        throw Abort();
}

void Dataset::checkBrowseMode()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    takePendingEdits();
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    if (isModified())
        post();
    else
        cancel();
}

// ---------------------------------------------------------------------------------------------
// Display

QVariant Dataset::valueAt(int row, int fieldIndex)
{
    if (!isActive() || fieldIndex < 0 || fieldIndex >= int(m_fields.size()))
        return {};
    ensureKeys();
    const int count = int(d->keys.size());
    if (m_state == State::Insert && row == count)
        return d->buffer.values.value(fieldIndex);
    if (row < 0 || row >= count)
        return {};
    const qint64 key = d->keys.at(size_t(row));
    if (d->hasCurrent && key == d->current.key)
        return m_state == State::Edit ? d->buffer.values.value(fieldIndex) : d->current.values.value(fieldIndex);
    if (m_static) {
        const auto it = d->all.constFind(key);
        return it == d->all.constEnd() ? QVariant() : it->values.value(fieldIndex);
    }
    auto it = d->display.find(key);
    if (it == d->display.end()) {
        if (d->display.size() > kDisplayCacheLimit)
            d->display.clear();
        const int from = std::max(0, row - kPageSize / 4);
        const int to = std::min(count, from + kPageSize);
        QStringList marks;
        QVariantList binds;
        for (int i = from; i < to; ++i) {
            marks << QStringLiteral("?");
            binds << QVariant::fromValue<qint64>(d->keys.at(size_t(i)));
        }
        const QString where = q(d->keyColumn) + QStringLiteral(" IN (") + marks.join(u',') + u')';
        for (Row &r : selectRows(where, binds, QString(), 0)) {
            computeCalculated(r, true);
            d->display.insert(r.key, std::move(r));
        }
        it = d->display.find(key);
        if (it == d->display.end())
            return {};
    }
    return it->values.value(fieldIndex);
}

void Dataset::disableControls()
{
    ++m_disableCount;
}

void Dataset::enableControls()
{
    if (m_disableCount > 0 && --m_disableCount == 0)
        notifyReset();
}

// ---------------------------------------------------------------------------------------------
// Notifications

void Dataset::fireAfterScroll()
{
    if (afterScroll)
        afterScroll(*this);
}

void Dataset::notifyReset()
{
    if (m_disableCount == 0)
        Q_EMIT rowsReset();
}

void Dataset::notifyRowChanged()
{
    if (m_disableCount > 0)
        return;
    if (m_state == State::Insert) {
        Q_EMIT rowChanged(d->keysLoaded ? int(d->keys.size()) : -1);
        return;
    }
    Q_EMIT rowChanged(d->hasCurrent && d->keysLoaded ? d->pos : -1);
}

void Dataset::notifyCurrentRow()
{
    if (m_disableCount > 0)
        return;
    Q_EMIT currentRowChanged(d->hasCurrent && d->keysLoaded ? d->pos : -1);
}

void Dataset::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (m_disableCount == 0)
        Q_EMIT stateChanged(state);
}
