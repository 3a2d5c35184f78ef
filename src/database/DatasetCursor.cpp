// Dataset: the cursor over the selected rows (key paging, moving, walking), bookmarks and requery.

#include "database/Dataset.h"

#include "database/DatasetInternals.h"
#include "database/FieldValue.h"
#include "database/StatementCache.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <algorithm>

namespace {

// Keeps a cursor over the rows that the filter and order select. The ordered list of their keys is
// read when needed, and rows are then fetched by key: from the whole copy in a static dataset, or
// else a page at a time into a window around the position. Every move (first, last, step, record
// number, bookmark) goes through makeCurrent. It works out lookup and calculated fields and
// records the row and its index in the key list, or -1 when that index is not known yet, which
// ensureKeys later resolves. Requery and refreshTable reset the cursor and place it again, and
// forEachRow walks on from the current row, kWalkBatch keys to a statement.
constexpr int kWalkBatch = 500;  // rows a walk reads by one statement

}  // namespace

// ---------------------------------------------------------------------------------------------
// The cursor

void Dataset::loadKeys() const
{
    // Only the key column is read, under the same filter and order as the rows, so keys lists the
    // selected rows in display order; the callback returns true to go on to the last row.
    QVariantList binds;
    const QString where = whereSql(binds);
    std::vector<qint64> keys;
    readRows(q(d->keyColumn), where, binds, orderSql(), [&keys](const QSqlQuery &query) {
        keys.push_back(query.value(0).toLongLong());
        return true;
    });
    // The list is replaced only once every key has been read.
    d->keys = std::move(keys);
    d->keysLoaded = true;
}

void Dataset::ensureKeys() const
{
    if (!d->keysLoaded)
        loadKeys();
    // A current row placed with an unknown index (pos -1, as placeOn, gotoBookmark or endInternal
    // from the end do while the keys are not loaded) is looked up in the freshly read list here.
    if (d->hasCurrent && d->pos < 0) {
        d->pos = indexOfKey(d->current.key);
        if (d->pos < 0) {
            // The current row is not among the selected rows (a new row outside the filter, or one
            // another station changed): it keeps its place in the order until the next requery.
            const std::vector<OrderTerm> terms = orderTerms();
            QVariantList binds;
            // beforeSql gives the condition for rows ordered before the current row's order
            // values. Counting the filtered rows that meet it gives the row's index: for example,
            // three rows before it puts it at index 3. The count is capped at the list size
            // because it can include rows written after the keys were read.
            const QString before = beforeSql(terms, orderValues(d->current, terms), false, binds);
            QVariantList allBinds;
            const QString where = whereSql(allBinds, before);
            // The filter's binds are collected first and the order condition's are appended after
            // them, the order the combined condition's placeholders must follow.
            allBinds << binds;
            const int at = std::min(countRows(where, allBinds), int(d->keys.size()));
            d->keys.insert(d->keys.begin() + at, d->current.key);
            d->pos = at;
        }
    }
}

int Dataset::indexOfKey(qint64 key) const
{
    // A linear search, because the list is in display order, which need not be key order.
    const auto it = std::find(d->keys.begin(), d->keys.end(), key);
    return it == d->keys.end() ? -1 : int(it - d->keys.begin());
}

// Reads the row at `index` of the selected rows, with the rows around it in the direction of travel.
bool Dataset::fetchAt(int index, Row *out, bool forward) const
{
    // Out-of-range indexes, including the -1 of an unplaced row, give false and leave out
    // untouched.
    if (index < 0 || index >= int(d->keys.size()))
        return false;
    const qint64 key = d->keys.at(size_t(index));
    // A static dataset holds every row in all, so no statement runs; a key missing there gives
    // false.
    if (m_static) {
        const auto it = d->all.constFind(key);
        if (it == d->all.constEnd())
            return false;
        *out = *it;
        return true;
    }
    auto it = d->window.constFind(key);
    if (it == d->window.constEnd()) {
        // On a miss, one page of kPageSize keys is read: forward it starts at index, and backward
        // it ends at index, starting at max(0, index - kPageSize + 1). The forward end is capped
        // at the key count.
        const int from = forward ? index : std::max(0, index - kPageSize + 1);
        const int to = forward ? std::min(int(d->keys.size()), index + kPageSize) : index + 1;
        QVariantList binds;
        const QString where = keysCondition(from, to, binds);
        // The window is cleared before the read so it holds one page only; rows are found by key,
        // so no order clause is needed.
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
    // The cursor does not move. Each row reaches visit through active, while current and pos stay
    // as they were; handed counts the rows passed to visit, including the one that stopped the
    // walk.
    int handed = 0;
    const auto hand = [&](Row &row) {
        computeCalculated(row, false);
        // The rollback restores active when the lambda returns or throws, so field reads go back
        // to the current row after each visit.
        const QScopedValueRollback<const Row *> active(d->active, &row);
        ++handed;
        return visit();
    };
    const int count = int(d->keys.size());
    if (m_static) {
        // The walk starts at the current row; max(0, …) guards a negative pos.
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
                        + QStringLiteral(" WHERE ") + q(d->keyColumn) + QStringLiteral(" IN (") + marks.join(u',')
                        + u')';
    if (!StatementCache::prepareQuery(query, sql))
        throw DatabaseError(QStringLiteral("Table '%1' cannot be read").arg(m_table), query);
    // rows holds one batch by slot, a key's index minus from, so rows are handed over in display
    // order whatever order the database returns them in.
    std::vector<std::optional<Row>> rows(size_t(batch), std::nullopt);
    QHash<qint64, int> slotOf;
    for (int from = std::max(0, d->pos); from < count; from += batch) {
        const int to = std::min(count, from + batch);
        slotOf.clear();
        for (int j = 0; j < batch; ++j) {
            // For example, 1200 keys from pos 0 give passes at 0, 500 and 1000. The third pass
            // binds keys 1000 to 1199, then key 1199 again in the other 300 places, and only the
            // real 200 enter slotOf, so the repeats fill nothing.
            const qint64 key = d->keys.at(size_t(std::min(from + j, to - 1)));
            query.bindValue(j, QVariant::fromValue<qint64>(key));
            if (from + j < to)
                slotOf.insert(key, j);
        }
        execOrThrow(query, QStringLiteral("Table '%1' cannot be read").arg(m_table));
        // A key not found in the result leaves its slot empty, and that row is skipped below.
        while (query.next()) {
            Row row = readRow(query);
            const auto slot = slotOf.constFind(row.key);
            if (slot != slotOf.constEnd())
                rows[size_t(*slot)] = std::move(row);
        }
        // finish releases the result so the same prepared query can be bound and run for the next
        // batch.
        query.finish();
        for (int j = 0; j < to - from; ++j) {
            std::optional<Row> &row = rows[size_t(j)];
            if (!row)
                continue;  // deleted by another station since the keys were read
            const bool more = hand(*row);
            // Each slot is emptied once handed, so the next batch starts without rows left over.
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

void Dataset::placeOn(Row row)
{
    const qint64 key = row.key;
    // The index is looked up only when the keys are loaded; otherwise -1 leaves it to ensureKeys.
    makeCurrent(std::move(row), d->keysLoaded ? indexOfKey(key) : -1);
    m_eof = m_bof = false;
}

QString Dataset::keysCondition(int from, int to, QVariantList &binds) const
{
    QStringList marks;
    // One placeholder per index from `from` up to but not including `to`, with the keys appended
    // to binds in the same order.
    for (int i = from; i < to; ++i) {
        marks << QStringLiteral("?");
        binds << QVariant::fromValue<qint64>(d->keys.at(size_t(i)));
    }
    return q(d->keyColumn) + QStringLiteral(" IN (") + marks.join(u',') + u')';
}

void Dataset::makeCurrent(Row row, int pos)
{
    // Calculated fields are worked out before the row becomes current, and errors from the handler
    // propagate (swallowErrors is false), which leaves the previous current row in place.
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
    // A dataset with only data fields leaves rows as they were read.
    if (!any)
        return;
    // values is sized to every field so that each lookup and calculated index can be written.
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
            // The cache key joins the lookup field's index and the source value's text with a 0x1F
            // separator, so field 1 with value "23" and field 12 with value "3" do not collide.
            const QString cacheKey = QString::number(f->index()) + u'\x1f' + key.toString();
            const auto hit = d->lookupCache.constFind(cacheKey);
            if (hit != d->lookupCache.constEnd()) {
                result = *hit;
            } else {
                QSqlQuery query(m_db);
                query.setForwardOnly(true);
                // An entry in lookupNames for the field replaces the definition's names; the list
                // order is table, key field, result field.
                const QStringList names = d->lookupNames.value(f->index(), {lk.table, lk.keyField, lk.resultField});
                const QString sql = QStringLiteral("SELECT ") + q(names.at(2)) + QStringLiteral(" FROM ")
                                    + q(names.at(0)) + QStringLiteral(" WHERE ") + q(names.at(1))
                                    + QStringLiteral(" = ?") + m_dialect->limitClause(1);
                // A statement that fails to prepare or run, or finds no row, caches a null result,
                // so the same value is not queried again.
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
    // While the handler runs, field reads see this row and assignField writes calculated values
    // into it through calcRow; both pointers are restored on return or throw.
    const QScopedValueRollback<const Row *> active(d->active, &row);
    const QScopedValueRollback<Row *> calculating(d->calcRow, &row);
    if (swallowErrors) {
        // Any exception the handler throws is dropped, and the values it set before throwing are
        // kept.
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
    // With the keys loaded, the scan runs inward from the chosen end, fetching pages in the
    // direction of travel, and takes the first row that can still be read.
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
        // Without the keys, one row is read in the requested order with a limit of 1. Its index is
        // 0 at the start, but from the end it stays -1 until ensureKeys reads the keys.
        std::vector<Row> rows = selectRows(where, binds, orderSql(last), 1);
        if (!rows.empty()) {
            makeCurrent(std::move(rows.front()), last ? -1 : 0);
            m_bof = !last;
            m_eof = last;
            return true;
        }
    }
    // When no row can be read, the cursor is left empty with both Bof and Eof set.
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
    // Rows deleted since the keys were read are passed over in the same direction; if none is
    // left, the current row and pos stay as they were.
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
    // The result is not used: an empty set shows in Bof and Eof, and the notifications fire either
    // way.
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
    // checkBrowseMode posts a modified edit or cancels an unmodified one before the cursor moves.
    checkBrowseMode();
    if (distance == 0)
        return 0;
    const int direction = distance > 0 ? 1 : -1;
    int moved = 0;
    // The cursor moves one step at a time so deleted rows are skipped. The signed count actually
    // moved is returned: for example, moveBy(5) with three rows after the current one returns 3.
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
    // A dataset that is inserting into an empty set does not count as empty.
    return !d->hasCurrent && m_state != State::Insert;
}

int Dataset::recordCount() const
{
    checkActive();
    // With the keys loaded, the list size is used, which can include a row kept in place outside
    // the filter by ensureKeys; otherwise the rows are counted by a statement.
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
    // The number is one-based, and reading it may load the keys.
    ensureKeys();
    return d->pos + 1;
}

bool Dataset::setRecNo(int recNo)
{
    checkActive();
    checkBrowseMode();
    ensureKeys();
    Row r;
    // A position out of range or no longer readable gives false, without moving or notifying.
    if (recNo < 1 || !fetchAt(recNo - 1, &r, true))
        return false;
    makeCurrent(std::move(r), recNo - 1);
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
    // A bookmark is the row's key, so it holds across reordering and requery; an empty or
    // inserting dataset gives an invalid one.
    return {d->current.key, true};
}

bool Dataset::bookmarkValid(const Bookmark &bookmark)
{
    if (!isActive() || !bookmark.valid)
        return false;
    Row r;
    // A bookmark stays valid only while its row can still be read by its key.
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
    // The row is read again by its key and becomes current; its index is looked up only if the
    // keys are loaded.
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
    // A static dataset reloads its whole copy, and one set to visit every row reloads the key list
    // at once, before the cursor goes to the first row.
    if (m_static)
        loadStaticCopy();
    else if (m_visitsEveryRow)
        loadKeys();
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
    // seekRow looks for the first row after the given order values on every order term, so a
    // deleted row still marks where to go on: after deleting the row with order value 7, the
    // cursor goes to the next value.
    if (seekRow(orderValues(row, terms), terms.size(), SeekMode::FirstAfter, &r)) {
        placeOn(std::move(r));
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
    // The rows held before: given back when they cannot be read again (a lost connection), so
    // that what shows them keeps what it showed until a later read succeeds.
    struct Held {
        bool keysLoaded;
        std::vector<qint64> keys;
        bool hasCurrent;
        Row current;
        int pos;
        QHash<qint64, Row> window, display, all;
        QHash<QString, QVariant> lookups;
        bool eof, bof;
    } held{d->keysLoaded,
           std::move(d->keys),
           d->hasCurrent,
           d->current,
           d->pos,
           std::move(d->window),
           std::move(d->display),
           std::move(d->all),
           std::move(d->lookupCache),
           m_eof,
           m_bof};
    {
        // enable is declared before giveBack, so on the way out the old state is restored first
        // and the controls are enabled after it.
        const auto enable = qScopeGuard([this] { enableControls(); });
        // Runs only when the block exits by an exception; the dismiss after a successful placement
        // keeps the new state.
        auto giveBack = qScopeGuard([this, &held] {
            d->keysLoaded = held.keysLoaded;
            d->keys = std::move(held.keys);
            d->hasCurrent = held.hasCurrent;
            d->current = std::move(held.current);
            d->pos = held.pos;
            d->window = std::move(held.window);
            d->display = std::move(held.display);
            d->all = std::move(held.all);
            d->lookupCache = std::move(held.lookups);
            m_eof = held.eof;
            m_bof = held.bof;
        });
        const bool had = held.hasCurrent;
        // was refers into held, which stays intact until giveBack would move it, so it can be read
        // while the cursor is placed.
        const Row &was = held.current;
        resetCursor();
        if (m_static)
            loadStaticCopy();
        Row r;
        // The current row is kept by its key if it still reads. If it went away, the cursor goes
        // to the row after it, and with no current row, to the first row.
        if (had && readRowByKey(was.key, &r, true))
            placeOn(std::move(r));
        else if (had)
            goToRowAfter(was);
        else
            firstInternal();
        giveBack.dismiss();
    }
    // This is reached only on success; a failed read propagates after the old state is back.
    fireAfterScroll();
}
