/*
 * Builds and prints the condition trees of FilterExpr. Compare leaves hold a field, an operator
 * and a value. join and anyOf combine nodes and drop empty sides, and join flattens a side of the
 * same kind, so a && b && c gives one And node with three children. toString renders the tree for
 * logs, and operator== compares trees node by node.
 */
#include "database/FilterExpr.h"

#include <QStringList>

FilterExpr FilterExpr::compare(const QString &field, Op op, const QVariant &value)
{
    FilterExpr e;
    e.m_kind = Kind::Compare;
    e.m_field = field;
    e.m_op = op;
    e.m_value = value;
    return e;
}

// An empty side is dropped rather than wrapped. A side of another kind, such as an AnyOf under an
// Or, stays a single child.
FilterExpr FilterExpr::join(Kind kind, const FilterExpr &a, const FilterExpr &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    FilterExpr e;
    e.m_kind = kind;
    for (const FilterExpr *side : {&a, &b}) {
        if (side->m_kind == kind)
            e.m_children.insert(e.m_children.end(), side->m_children.begin(), side->m_children.end());
        else
            e.m_children.push_back(*side);
    }
    return e;
}

FilterExpr FilterExpr::anyOf(const std::vector<FilterExpr> &conditions)
{
    FilterExpr e;
    for (const FilterExpr &c : conditions)
        if (!c.isEmpty())
            e.m_children.push_back(c);
    // A single condition needs no AnyOf wrapper. With none left the result stays Empty, meaning
    // every row.
    if (e.m_children.size() == 1)
        return e.m_children.front();
    if (!e.m_children.empty())
        e.m_kind = Kind::AnyOf;
    return e;
}

QString FilterExpr::opText(Op op)
{
    switch (op) {
    case Op::Eq:
        return QStringLiteral("=");
    case Op::Ne:
        return QStringLiteral("<>");
    case Op::Lt:
        return QStringLiteral("<");
    case Op::Le:
        return QStringLiteral("<=");
    case Op::Gt:
        return QStringLiteral(">");
    case Op::Ge:
        return QStringLiteral(">=");
    }
    return {};
}

static QString valueText(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("Null");
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits, so 0.1 prints as 0.1 rather than 0.10000000000000001.
        return QString::number(v.toDouble(), 'g', 15);
    default: {
        // Texts and any other type print quoted, with inner quotes doubled: O'Neill gives
        // 'O''Neill'.
        QString s = v.toString();
        s.replace(u'\'', QStringLiteral("''"));
        return u'\'' + s + u'\'';
    }
    }
}

QString FilterExpr::toString() const
{
    switch (m_kind) {
    case Kind::Empty:
        return {};
    case Kind::Compare:
        return u'[' + m_field + QStringLiteral("] ") + opText(m_op) + u' ' + valueText(m_value);
    case Kind::And:
    case Kind::Or:
    case Kind::AnyOf: {
        QStringList parts;
        for (const FilterExpr &c : m_children)
            parts << c.toString();
        // AnyOf prints with " or " like Or, so the two kinds read the same.
        return u'(' + parts.join(m_kind == Kind::And ? QStringLiteral(" and ") : QStringLiteral(" or ")) + u')';
    }
    }
    return {};
}

bool FilterExpr::operator==(const FilterExpr &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Empty:
        return true;
    case Kind::Compare:
        // Field names match without regard to case. Two nulls are equal whatever their types, and
        // a null never equals a set value.
        return m_field.compare(other.m_field, Qt::CaseInsensitive) == 0 && m_op == other.m_op
               && m_value.isNull() == other.m_value.isNull() && (m_value.isNull() || m_value == other.m_value);
    case Kind::And:
    case Kind::Or:
    case Kind::AnyOf:
        return m_children == other.m_children;
    }
    return false;
}
