// Dataset: construction, field set-up, opening and closing, order and filter, display and notifications.

#include "database/Dataset.h"

#include "database/DatasetInternals.h"
#include "database/SchemaCatalogue.h"

#include <QSet>

#include <algorithm>

namespace {

// valueAt empties the whole display cache once it holds more than this many rows, before it reads
// the next page; rows are not evicted one by one.
constexpr int kDisplayCacheLimit = 4096;

// The message checkActive throws for any call that needs an open dataset.
const QString kClosed = QStringLiteral("Cannot perform this operation on a closed dataset");
const QString kReadOnly = QStringLiteral("Cannot modify a read-only dataset");

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and set-up

Dataset::Dataset(QSqlDatabase db, const QString &table, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>()), m_db(std::move(db)), m_table(table)
{
    // The object name stays the table as given; resolveColumns may later change m_table to the
    // spelling the database uses.
    setObjectName(table);
}

Dataset::~Dataset() = default;

// The dialect is made from the connection on first need; setDatabase drops it so the next resolve
// makes one for the new connection.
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
    // With the dialect gone and resolved false, the next open finds the table, its columns and the
    // key again through the new connection.
    m_dialect.reset();
    d->resolved = false;
}

// Unlike setDatabase this works on an open dataset, but not while a row is being edited or
// inserted, since the edit belongs to the old connection.
void Dataset::moveToConnection(QSqlDatabase db)
{
    if (m_state == State::Edit || m_state == State::Insert)
        throw DatabaseError(QStringLiteral("Cannot change the connection of a dataset while a row is edited"));
    if (db.connectionName() != m_db.connectionName()) {
        // Only the first move records the home connection, so after several moves the cursor still
        // knows which connection it started on.
        if (d->homeConnection.isEmpty())
            d->homeConnection = m_db.connectionName();
        // A lent cursor comes home on the thread of the connection it leaves (a report's worker):
        // what it prepared there is dropped there; its home statements wait untouched.
        d->awayReads.clear();
        // Coming back home reuses the statements prepared at home; any other connection gets the
        // freshly emptied away set.
        d->reads = db.connectionName() == d->homeConnection ? &d->homeReads : &d->awayReads;
    }
    m_db = std::move(db);
}

// Field names must be unique without regard to case, so "Name" and "NAME" throw as a duplicate;
// the asked-name cache is emptied because its indices belong to the old fields.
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
    // With definitions given, resolveColumns only maps these fields to columns and no longer
    // builds fields from the table's columns.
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
    // Keyed by the lower-case name; a second range for the same field replaces the first.
    d->ranges.insert(field.toLower(), {minValue, maxValue});
}

void Dataset::setStaticCopy(bool on)
{
    // Fixed while open because open decides from it whether to load the whole copy.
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

// A two-level lookup: byAsked caches the text exactly as asked, misses included as -1; byName
// holds trimmed lower-case names. For " Name " the first call looks up "name" and caches " Name ",
// so later calls skip the trim and lowering. At 512 cached texts byAsked is emptied whole.
Field *Dataset::findField(const QString &name) const
{
    constexpr qsizetype kAskedNames = 512;
    const auto asked = d->byAsked.constFind(name);
    int index = -1;
    if (asked != d->byAsked.constEnd()) {
        index = *asked;
    } else {
        const auto it = d->byName.constFind(name.trimmed().toLower());
        index = it == d->byName.constEnd() ? -1 : *it;
        if (d->byAsked.size() >= kAskedNames)
            d->byAsked.clear();
        d->byAsked.insert(name, index);
    }
    return index < 0 ? nullptr : m_fields.at(size_t(index)).get();
}

Field &Dataset::fieldByName(const QString &name) const
{
    Field *f = findField(name);
    if (!f)
        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return *f;
}

// Only fields that are columns of the table qualify; `purpose` completes the message ("cannot be
// used ...").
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

    // Fields are rebuilt only when a name or kind differs from the columns, so Field pointers
    // taken earlier stay valid across a reopen of an unchanged table.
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
            same = m_fields.at(size_t(i))->name() == defs.at(i).name
                   && m_fields.at(size_t(i))->kind() == defs.at(i).kind;
        if (!same)
            createFields(defs);
    }

    QHash<QString, QString> columnByLower;
    for (const SqlDialect::Column &c : columns)
        columnByLower.insert(c.name.toLower(), c.name);

    // The dialect picks the row key from the columns; keyField stays -1 unless a data field is
    // that column.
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
            // Select positions count data fields only, in field order: fields [Id data, Total
            // calculated, Name data] give selectIndex [0, -1, 1].
            select = next++;
            if (column.compare(d->keyColumn, Qt::CaseInsensitive) == 0)
                d->keyField = f->index();
        } else if (f->isLookup()) {
            // A lookup needs a data field as its source; lookupNames keeps the stored table name,
            // then the stored key and result column names, in that order.
            const LookupDef &lk = f->def().lookup;
            const Field *source = findField(lk.sourceField);
            if (!source || !source->isData())
                throw DatabaseError(
                    QStringLiteral("Lookup field '%1': field '%2' not found").arg(f->name(), lk.sourceField));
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
    // With no field on the key column, its select position is taken as one past the last data
    // field's: two data fields give 2.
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
// Opening and closing

void Dataset::open()
{
    if (isActive())
        return;
    if (!m_db.isOpen())
        throw DatabaseError(QStringLiteral("Cannot open table '%1': the database is not connected").arg(m_table));
    // Columns are resolved and the cursor emptied before the state becomes Browse, which the loads
    // below and firstInternal run under.
    resolveColumns();
    resetCursor();
    m_state = State::Browse;
    try {
        if (m_static)
            loadStaticCopy();
        else if (m_visitsEveryRow)
            loadKeys();
        firstInternal();
    } catch (...) {
        m_state = State::Inactive;
        resetCursor();
        throw;
    }
    // Signals go out only after the first row is in place, so listeners see a complete open.
    Q_EMIT stateChanged(m_state);
    notifyReset();
    fireAfterScroll();
}

// The report copy: every selected row, read once, calculated fields filled.
void Dataset::loadStaticCopy()
{
    // The static copy is rebuilt from scratch: keys keep the query's order, all maps each key to
    // its row with calculated fields already filled.
    d->all.clear();
    d->keys.clear();
    QVariantList binds;
    const QString where = whereSql(binds);
    for (Row &r : selectRows(where, binds, orderSql(), 0)) {
        computeCalculated(r, true);
        d->keys.push_back(r.key);
        d->all.insert(r.key, std::move(r));
    }
    // Marks the key list complete so ensureKeys does not read the keys again.
    d->keysLoaded = true;
}

void Dataset::close()
{
    if (!isActive())
        return;
    m_state = State::Inactive;
    resetCursor();
    // The static copy is dropped only on close; resetCursor leaves it alone.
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
    // With both set the cursor stands on no row, as for an empty result.
    m_eof = true;
    m_bof = true;
}

// ---------------------------------------------------------------------------------------------
// Order and filter

void Dataset::setIndexName(const QString &name)
{
    // An empty name clears the index; any other must match a defined index, compared without
    // regard to case.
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
    // The old order is kept so that a field check that fails leaves the dataset as it was.
    const QString before = m_indexFieldNames;
    if (isActive())
        checkBrowseMode();
    m_indexFieldNames = fields;
    // Before the columns are known but with definitions given, order fields are checked against
    // the definitions; once resolved, orderTerms checks them against the columns.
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
    // Parsing comes before any change, so a bad text throws with the old filter and text
    // untouched; without fields the text is only stored and parsed later.
    FilterExpr parsed;
    if (!m_fields.empty())
        parsed = parsedFilterText(text);  // throws FilterError; the old filter stays
    if (isActive())
        checkBrowseMode();
    m_filterText = text;
    m_filter = parsed;
    // The filter is applied only while filtering is on; the base filter below requeries whenever
    // the dataset is open.
    if (isActive() && m_filtered)
        requery();
}

void Dataset::setFilter(const FilterExpr &filter)
{
    validateFilter(filter);
    if (isActive())
        checkBrowseMode();
    m_filter = filter;
    // The text is rebuilt from the expression so the two never disagree.
    m_filterText = filter.toString();
    if (isActive() && m_filtered)
        requery();
}

void Dataset::setFiltered(bool on)
{
    // Setting the same value again is a no-op and does not requery.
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
// Display

qint64 Dataset::keyAt(int row)
{
    if (!isActive())
        return -1;
    ensureKeys();
    // Gives -1 both when closed and when the row is past either end.
    return row >= 0 && row < int(d->keys.size()) ? d->keys.at(size_t(row)) : -1;
}

QList<int> Dataset::rowsOfKeys(const QList<qint64> &keys)
{
    QList<int> rows;
    if (!isActive() || keys.isEmpty())
        return rows;
    ensureKeys();
    // Rows come out ascending; keys not in the dataset are left out, and a key asked twice yields
    // its row once.
    const QSet<qint64> wanted(keys.begin(), keys.end());
    for (int row = 0; row < int(d->keys.size()); ++row)
        if (wanted.contains(d->keys.at(size_t(row))))
            rows << row;
    return rows;
}

QVariant Dataset::valueAt(int row, int fieldIndex)
{
    if (!isActive() || fieldIndex < 0 || fieldIndex >= int(m_fields.size()))
        return {};
    ensureKeys();
    const int count = int(d->keys.size());
    // While inserting, the row one past the last is the new row, shown from the edit buffer.
    if (m_state == State::Insert && row == count)
        return d->buffer.values.value(fieldIndex);
    if (row < 0 || row >= count)
        return {};
    const qint64 key = d->keys.at(size_t(row));
    // The current row is read from the buffer while editing, so values not yet posted show in the
    // grid.
    if (d->hasCurrent && key == d->current.key)
        return m_state == State::Edit ? d->buffer.values.value(fieldIndex) : d->current.values.value(fieldIndex);
    if (m_static) {
        const auto it = d->all.constFind(key);
        return it == d->all.constEnd() ? QVariant() : it->values.value(fieldIndex);
    }
    // A miss reads a page around the row: from a quarter page before it (not below 0) to a full
    // page on, clamped to the row count, so scrolling either way finds rows cached.
    auto it = d->display.find(key);
    if (it == d->display.end()) {
        if (d->display.size() > kDisplayCacheLimit)
            d->display.clear();
        const int from = std::max(0, row - kPageSize / 4);
        const int to = std::min(count, from + kPageSize);
        QVariantList binds;
        const QString where = keysCondition(from, to, binds);
        for (Row &r : selectRows(where, binds, QString(), 0)) {
            computeCalculated(r, true);
            d->display.insert(r.key, std::move(r));
        }
        it = d->display.find(key);
        // A key whose row no longer matches, such as one deleted by another writer since the keys
        // were read, shows as empty.
        if (it == d->display.end())
            return {};
    }
    return it->values.value(fieldIndex);
}

void Dataset::disableControls()
{
    // Calls nest: each disable needs its own enable.
    ++m_disableCount;
}

void Dataset::enableControls()
{
    // Only the last enable sends a single reset; extra enables at zero do nothing.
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
        // The row being inserted is reported as the row count, the position after the last row, or
        // -1 when the keys are not loaded.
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
    // While controls are disabled a state change sends no signal, and enableControls sends only
    // rowsReset afterwards.
    if (m_disableCount == 0)
        Q_EMIT stateChanged(state);
}
