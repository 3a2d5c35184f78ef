// Dataset: locating rows by field values, seeking on the order, distinct values.

#include "database/Dataset.h"

#include "database/DatasetInternals.h"
#include "database/FieldValue.h"
#include "database/FilterParser.h"

#include <cmath>
#include <vector>

namespace {

// True when every character is in the 7-bit range; an empty string counts as ASCII. locateRow uses
// it to decide whether the engine's caseless comparison can be trusted.
bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// The leading digits of a whole number: a value to look for by its first digits (-1 for a value
// that is no whole number from 1 to the largest a double holds exactly: it is looked for as it is).
qint64 leadingDigits(const QVariant &value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    // The limit stays below 2^53, so every whole number accepted here is held exactly. Example:
    // 123 gives 123, while 12.5, 0 or a text that is no number give -1.
    if (!ok || v < 1 || v > 9.0e15 || v != std::floor(v))
        return -1;
    return qint64(v);
}

// The whole numbers that begin with the digits of `prefix`: from prefix * 10^j to below
// (prefix + 1) * 10^j for j = 0, 1, ...
std::vector<std::pair<double, double>> digitRanges(qint64 prefix)
{
    std::vector<std::pair<double, double>> ranges;
    // Example: prefix 12 gives [12,13), [120,130), [1200,1300) and so on, stopping once prefix *
    // scale passes 9.0e15.
    for (double scale = 1; double(prefix) * scale <= 9.0e15; scale *= 10)
        ranges.emplace_back(double(prefix) * scale, double(prefix + 1) * scale);
    return ranges;
}

}  // namespace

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
        qint64 digits = -1;  // a whole number looked for by its leading digits
    };
    std::vector<Want> wants;
    // A static copy is always matched in memory. Otherwise the database does the matching unless a
    // text value needs comparing here.
    bool needScan = m_static;
    for (int i = 0; i < fields.size(); ++i) {
        const int fi = dataFieldIndex(fields.at(i), "to locate a row");
        const Field &f = field(fi);
        QVariant v = values.at(i);
        const bool text = FieldValue::isTextKind(f.kind());
        // A null or invalid value stays as it is and means the field must have no value. Other
        // values take the field's type, and texts become strings.
        if (!(v.isNull() || !v.isValid())) {
            if (text)
                v = v.toString();
            else
                v = FilterParser::convertValue(v, f.def());
        }
        if (text && !v.isNull() && !isAscii(v.toString()))
            needScan = true;  // the engine folds only ASCII letters; compare here instead
        // Leading-digit matching applies only to non-text fields in PartialKey mode, and only when
        // leadingDigits accepts the value. Otherwise digits is -1 and the value must match
        // exactly.
        const qint64 digits = mode == LocateMode::PartialKey && !text ? leadingDigits(v) : -1;
        wants.push_back({fi, v, text, digits});
    }

    // Applies the rules the SQL below expresses, in memory. A null wants a null field, a text
    // compares caselessly (as a prefix in PartialKey), a digits want tests the decimal text of a
    // non-negative whole number, and anything else goes through FieldValue::same.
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
            } else if (w.digits >= 0) {
                const double h = have.toDouble();
                // Example: digits 12 matches 12, 125 and 1200, but not 112 or 12.5.
                if (h < 0 || h != std::floor(h) || !QString::number(qint64(h)).startsWith(QString::number(w.digits)))
                    return false;
            } else if (!FieldValue::same(have, w.value)) {
                return false;
            }
        }
        return true;
    };

    if (m_static) {
        // Walks the keys in their current order, so the first match is the first row in the order.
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
        // Each want becomes one condition; all of them are joined with AND.
        if (w.value.isNull() || !w.value.isValid()) {
            conds << column + QStringLiteral(" IS NULL");
        } else if (w.digits >= 0) {
            QStringList any;
            // A single OR of half-open ranges, one per power of ten, replaces a text prefix test
            // on a number.
            for (const auto &[from, below] : digitRanges(w.digits)) {
                any << QStringLiteral("(%1 >= ? AND %1 < ?)").arg(column);
                condBinds << from << below;
            }
            conds << u'(' + any.join(QStringLiteral(" OR ")) + u')';
        } else if (!w.text) {
            conds << column + QStringLiteral(" = ?");
            condBinds << FieldValue::toDb(w.value, field(w.field).kind());
        } else if (!needScan) {
            if (mode == LocateMode::PartialKey) {
                // The first n characters are compared, where n is the search text's length.
                // Example: "ab" binds 2 and "ab", and matches "Abc". This branch runs only for
                // ASCII text, so QString::size is the character count.
                conds << m_dialect->caseless(QStringLiteral("substr(%1, 1, ?)").arg(column)) + QStringLiteral(" = ?");
                condBinds << QVariant::fromValue<qint64>(w.value.toString().size()) << w.value.toString();
            } else {
                conds << m_dialect->caseless(column) + QStringLiteral(" = ?");
                condBinds << w.value.toString();
            }
        }
    }
    QVariantList binds;
    // The condition's binds are appended after those whereSql adds for the dataset's own filter.
    const QString where = whereSql(binds, conds.join(QStringLiteral(" AND ")));
    binds << condBinds;
    if (!needScan) {
        // The database has applied every condition, so the first row in the order is the answer.
        std::vector<Row> rows = selectRows(where, binds, orderSql(), 1);
        if (rows.empty())
            return false;
        *out = std::move(rows.front());
        return true;
    }
    // Text wants added no condition, so the rows read are candidates, and the first that passes
    // matches in order wins.
    for (Row &r : selectRows(where, binds, orderSql(), 0)) {
        if (matches(r)) {
            *out = std::move(r);
            return true;
        }
    }
    return false;
}

// Works only in browse mode. On a match the row becomes current and the row and scroll
// notifications fire; when nothing matches, the current row stays as it was.
bool Dataset::locate(const QStringList &fields, const QVariantList &values, LocateMode mode)
{
    checkActive();
    checkBrowseMode();
    Row r;
    if (!locateRow(fields, values, mode, &r))
        return false;
    placeOn(std::move(r));
    notifyCurrentRow();
    fireAfterScroll();
    return true;
}

bool Dataset::locate(const QString &field, const QVariant &value, LocateMode mode)
{
    return locate(QStringList{field}, QVariantList{value}, mode);
}

// Gives each distinct combination of the named data fields once. The static copy keeps first-seen
// order, comparing whole value lists. Otherwise SELECT DISTINCT runs under the dataset's filter
// with no order.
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
    readRows(QStringLiteral("DISTINCT ") + columns.join(QStringLiteral(", ")), where, binds, QString(),
             [&](const QSqlQuery &query) {
                 QVariantList values;
                 for (int i = 0; i < int(indexes.size()); ++i)
                     values << query.value(i);
                 out << values;
                 return true;
             });
    return out;
}

// values must hold at least termCount entries. A value for a field term is converted to that
// field's database form; a row-key term (field -1) or a null is taken as given.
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
    // Only the first termCount order terms take part in the comparison.
    const std::vector<OrderTerm> prefix(terms.begin(), terms.begin() + long(termCount));
    const QVariant &first = keyValues.first();
    // A single non-null value uses plain comparisons on the first term. Several values, or a null,
    // use the row-wise comparison beforeSql builds.
    if (termCount == 1 && !(first.isNull() || !first.isValid()))
        return seekOneTerm(prefix.front(), first, mode, out);
    QVariantList condBinds;
    QString cond;
    bool descending = false;
    // The Last modes search against the order and take the first row found. The First modes negate
    // "before" (or "at or before") and search with the order.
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
    // The database decides which rows qualify and in what order. Each one is taken from the copy,
    // and rows the copy lacks are skipped.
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
    // Example: LastAtOrBefore 10 runs compare <= 10 against the order. If no row has such a value,
    // the rows with no value are tried next, since they sort before every value.
    const bool descending = mode == SeekMode::LastBefore || mode == SeekMode::LastAtOrBefore;
    const char *comparison = mode == SeekMode::LastBefore       ? " < ?"
                             : mode == SeekMode::LastAtOrBefore ? " <= ?"
                             : mode == SeekMode::FirstAtOrAfter ? " >= ?"
                                                                : " > ?";
    if (firstSelected(term.compare + QLatin1String(comparison), {value}, descending, out))
        return true;
    // The After modes need no fallback: rows without a value never come after one.
    return descending && firstSelected(term.column + QStringLiteral(" IS NULL"), {}, descending, out);
}

bool Dataset::seek(const QVariantList &keyValues, SeekMode mode)
{
    checkActive();
    checkBrowseMode();
    Row r;
    // Every value given is used, so keyValues sets how many order terms take part.
    if (!seekRow(keyValues, size_t(keyValues.size()), mode, &r))
        return false;
    placeOn(std::move(r));
    notifyCurrentRow();
    fireAfterScroll();
    return true;
}
