// Dataset: editing, inserting, posting (a compare-and-set), cancelling and deleting the current row.

#include "database/Dataset.h"

#include "database/DatasetInternals.h"
#include "database/FieldValue.h"
#include "database/OpenWrites.h"
#include "database/StatementCache.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <algorithm>
#include <limits>

namespace {

// Carries the current row through an edit. Edit and insert fill a buffer, with old as its starting
// copy and assigned marking the fields set; assignField checks values and stores them in it; post
// writes it through writeRow, and cancel drops it. An insert writes only the assigned fields. An
// edit updates only the changed fields, and only while the stored values of those fields and of
// the fields they derive from still equal what edit read, so a change made meanwhile writes no
// rows and raises PostConflict. checkBrowseMode ends any edit before a move, after
// takePendingEdits collects values still held by editors registered through addPendingEdits.
const QString kNotEditing = QStringLiteral("Dataset not in edit or insert mode");
const QString kEmpty = QStringLiteral("Cannot perform this operation on an empty dataset");
const QString kRowGone =
    QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read.");

}  // namespace

// ---------------------------------------------------------------------------------------------
// Editing

QVariant Dataset::fieldValue(int index) const
{
    // A row being walked or calculated (active) comes before the edit buffer, which comes before
    // the current row. With none of them, or an index out of range, the result is an empty
    // QVariant.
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
    // Outside an edit, the old value is the current one.
    if (m_state == State::Edit || m_state == State::Insert)
        return d->old.values.value(index);
    return fieldValue(index);
}

bool Dataset::fieldModified(int index) const
{
    if (m_state != State::Edit && m_state != State::Insert)
        return false;
    // A field counts only if this edit assigned it and its value differs by FieldValue::same from
    // the starting copy, so assigning the same value back does not mark it modified.
    if (index < 0 || size_t(index) >= d->assigned.size() || !d->assigned.at(size_t(index)))
        return false;
    return !FieldValue::same(d->buffer.values.value(index), d->old.values.value(index));
}

bool Dataset::isModified() const
{
    // An insert counts as modified once any field has been assigned, even to null; an edit only
    // when some value actually changed.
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
    // While onCalcFields runs, only non-data fields can be assigned, and the value goes straight
    // into the row being calculated, without checks or notifications.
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
        // Conversion errors are thrown again with the field's name added.
        throw DatabaseError(QStringLiteral("%1 for field '%2'").arg(e.message(), f.name()));
    }
    // Text longer than the field's size is refused unless fit is Cut, which keeps the first size
    // characters: with size 5, "abcdefg" becomes "abcde".
    if (!value.isNull() && f.tooLong(value.toString())) {
        if (fit != TextFit::Cut)
            throw DatabaseError(f.tooLongMessage(value.toString()));
        value = value.toString().left(f.size());
    }
    // Short fields are checked against 16-bit bounds and other integer kinds against 32-bit ones:
    // for example, 40000 in a Short field is refused with the range -32768 to 32767.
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
    // Ranges are found by the lower-cased field name; a range whose max is int's maximum is
    // reported as a lower bound only.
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
    // The value goes into the buffer before onValidate so the handler can read it through the
    // field; if the handler throws, the guard puts back the previous value and assigned is left as
    // it was.
    d->buffer.values[index] = value;
    if (f.onValidate) {
        // A value the field's check refuses leaves the buffer as it was.
        auto giveBack = qScopeGuard([this, index, &previous] { d->buffer.values[index] = previous; });
        f.onValidate(f);
        giveBack.dismiss();
    }
    // Only a value that passed validation marks the field assigned, recomputes the buffer's
    // calculated fields and reaches onChange.
    d->assigned[size_t(index)] = true;
    computeCalculated(d->buffer, false);
    if (f.onChange)
        f.onChange(f);
    notifyRowChanged();
}

void Dataset::edit()
{
    checkActive();
    // Calling edit while already editing or inserting does nothing.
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
    // readStoredRow also fills stored with the values as stored now, which writeRow's
    // compare-and-set conditions and refuseConflict compare against.
    if (!readStoredRow(d->current.key, &fresh, &d->stored))
        throw DatabaseError(kRowGone);
    computeCalculated(fresh, false);
    // The current row and the caches take the fresh values too, so a later cancel shows the row as
    // stored.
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
    // The row being left (current row, index, Eof and Bof) is saved so that cancel can go back to
    // it.
    d->saved = {d->hasCurrent, d->current, d->pos, m_eof, m_bof};
    Row fresh;
    // The new row starts with an empty value in every field, and its calculated fields are worked
    // out from those.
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
    // Editors holding values are asked to hand them over first. A refusal throws Abort, and so
    // does a hand-over that ended the edit.
    takePendingEdits();
    if (m_state != State::Edit && m_state != State::Insert)
        throw Abort();  // handing a value over ended the edit
    if (beforePost)
        beforePost(*this);
    // writeRow runs until it succeeds; a Retry from onPostError makes another pass, and a handler
    // that also ended the edit makes the next pass abort.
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
            // The row is read again and the edit ended whatever the handler chose. Abort replaces
            // the conflict and any other choice rethrows it, so a refused compare-and-set is never
            // retried.
            rereadAfterConflict();
            if (action == PostErrorAction::Abort)
                throw Abort();
            throw;
        } catch (const DatabaseError &e) {
            // Without a handler, other database errors propagate and the edit stays open.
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
            // Only the data fields the insert assigned are written, so the others take whatever
            // the database supplies; with none assigned the statement uses DEFAULT VALUES.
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
            throw DatabaseError(QStringLiteral("The new row cannot be written to table '%1'").arg(m_table), query);
        bindAll(query, binds);
        execOrThrow(query, QStringLiteral("The new row cannot be written to table '%1'").arg(m_table));
        // The new key comes from the executed statement, through the dialect's returning clause or
        // lastInsertId.
        const qint64 key = m_dialect->lastInsertId(query);
        query.finish();

        Row fresh;
        // The new row is read back to pick up values the database filled in, unless the dataset
        // shows inserts as assigned or the read fails; then the buffer is used, with the new key
        // put into the key field.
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
                // With several order terms, the filtered rows ordered before the new row are
                // counted, capped at the list size.
                pos = std::min(countRows(where, binds2), int(d->keys.size()));
            }
            d->keys.insert(d->keys.begin() + pos, key);
        }
        makeCurrent(std::move(fresh), pos);
        m_eof = m_bof = false;
        // Pages read before the insert are dropped so later reads include the new row.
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
        // Assigned fields whose value did not change are left out of SET.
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
        // A null stored value is matched with IS NULL, because = ? never matches a null in SQL.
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
    // An edit that changed no data field writes nothing and needs no comparison.
    if (!sets.isEmpty()) {
        const QString sql = QStringLiteral("UPDATE ") + q(m_table) + QStringLiteral(" SET ")
                            + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ")
                            + conditions.join(QStringLiteral(" AND "));
        // The SET binds come first and the WHERE binds after, the order of their placeholders in
        // the statement.
        binds << conditionBinds;
        if (!query.prepare(sql))
            throw DatabaseError(QStringLiteral("The row cannot be written to table '%1'").arg(m_table), query);
        bindAll(query, binds);
        execOrThrow(query, QStringLiteral("The row cannot be written to table '%1'").arg(m_table));
        const int written = query.numRowsAffected();
        query.finish();
        // No row affected means the keyed row is gone or a compared value changed; refuseConflict
        // then throws.
        if (written == 0)
            refuseConflict(compared);
    }
    Row fresh;
    // With nothing written, or when the read-back fails, the buffer becomes the row shown.
    if (sets.isEmpty() || !readRowByKey(newKey, &fresh, false)) {
        fresh = d->buffer;
        fresh.key = newKey;
    }
    // When the key changes, copies cached under the old key are dropped and the list entry at the
    // current index takes the new key, so the row keeps its place.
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
    // The set starts from the modified data fields and follows derivedFrom through every level,
    // with take stopping a second visit. For example, with A derived from B, B from C and only A
    // changed, A, B and C are compared. The key field and fields without a selected column are
    // left out, and the result is in field index order.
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
    // The stored values are read again to name the compared fields that now differ from what edit
    // read; a row gone entirely gives the row-gone error instead.
    if (!readStoredRow(d->current.key, &now, &stored))
        throw DatabaseError(kRowGone);
    QStringList changed;
    for (const int i : compared)
        if (!FieldValue::same(stored.value(i), d->stored.value(i)))
            changed << field(i).name();
    // A message set through setConflictMessage replaces the default one.
    QString message = d->conflictMessage;
    if (message.isEmpty())
        message = QStringLiteral("This row of table '%1' was changed by another station while you were editing%2: "
                                 "your changes were not saved. The row is shown as it is stored now.")
                      .arg(m_table, changed.isEmpty()
                                        ? QString()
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
        // A read error is dropped here so that the PostConflict the caller rethrows is not
        // replaced.
        found = d->hasCurrent && readRowByKey(d->current.key, &now, false);
    } catch (const DatabaseError &) {
    }
    if (found) {
        makeCurrent(std::move(now), d->pos);
        updateCaches(d->current);
    }
    // Only the Edit state is ended; any other state stays as the handler left it.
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
    // The list of sources replaces any earlier one for the field; comparedFields then adds these
    // sources to the conflict check.
    d->derivedFrom.insert(target, from);
}

void Dataset::setConflictMessage(const QString &message)
{
    d->conflictMessage = message;
}

void Dataset::updateCaches(const Row &row)
{
    // Only rows already held are replaced, so the caches never gain rows here.
    if (d->window.contains(row.key))
        d->window.insert(row.key, row);
    if (d->display.contains(row.key))
        d->display.insert(row.key, row);
}

void Dataset::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // Cancelling an edit only drops the buffer; cancelling an insert also puts back the row,
    // index, Eof and Bof that insert saved.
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
    // Deleting the unposted new row only cancels it.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (!d->hasCurrent)
        throw DatabaseError(kEmpty);
    checkWritable();
    // A refusal message that has been set forbids deletes.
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
        throw DatabaseError(QStringLiteral("The row cannot be deleted from table '%1'").arg(m_table), query);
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
        // If the key is no longer in the list, the cursor's index is used as the place to go on
        // from.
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
        // Only when no later row reads does the scan go back from the row before at. For example,
        // deleting the last of five rows lands on the new index 3 with Eof still set and Bof
        // cleared.
        for (int i = std::min(at, int(d->keys.size())) - 1; !d->hasCurrent && i >= 0; --i) {
            Row r;
            if (fetchAt(i, &r, false)) {
                makeCurrent(std::move(r), i);
                m_bof = false;
            }
        }
    } else {
        // Without the keys, the cursor goes to the row after the deleted one in the order, or else
        // to the last row.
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
    // Entries with a null owner are dropped before the new one is added.
    std::erase_if(m_pendingEdits, [](const PendingEdits &p) { return !p.owner; });
    m_pendingEdits.push_back({owner, std::move(commit)});
}

void Dataset::takePendingEdits()
{
    // A value handed over may post or move the row itself (a grid's cell posts at once); that
    // post does not ask the editors again.
    if (m_takingEdits)
        return;
    bool refused = false;
    {
        const QScopedValueRollback taking(m_takingEdits, true);
        // Indexes and a copy of each entry let a commit add entries while the loop runs. Every
        // editor is asked even after one refuses, and Abort is thrown once all have been asked.
        for (std::size_t i = 0; i < m_pendingEdits.size(); ++i) {
            const PendingEdits p = m_pendingEdits[i];
            if (p.owner && p.commit && !p.commit())
                refused = true;
        }
    }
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
    // An edit that changed nothing is cancelled rather than posted. A failed post throws, so the
    // caller's move does not happen.
    if (isModified())
        post();
    else
        cancel();
}
