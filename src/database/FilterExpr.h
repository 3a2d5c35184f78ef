#pragma once

#include <QString>
#include <QVariant>
#include <vector>

// A row condition of a dataset: comparisons of a field with a value, joined by "and" and "or".
// Built in code (FilterExpr::eq("Mem_No", 1001) && FilterExpr::eq("Active", 1)) or read from a
// filter text by FilterParser. Field names are checked against the dataset's fields when the
// filter is applied, and values always travel as bound parameters.
class FilterExpr {
public:
    // AnyOf: like Or, but each condition is selected by a statement of its own (one per index),
    // so a condition on two differently indexed fields never makes the engine read the table.
    enum class Kind { Empty, Compare, And, Or, AnyOf };
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

    FilterExpr() = default;  // no condition: every row

    // A null value with Eq / Ne means "is null" / "is not null".
    static FilterExpr compare(const QString &field, Op op, const QVariant &value);
    static FilterExpr eq(const QString &field, const QVariant &value) { return compare(field, Op::Eq, value); }
    static FilterExpr ne(const QString &field, const QVariant &value) { return compare(field, Op::Ne, value); }
    static FilterExpr lt(const QString &field, const QVariant &value) { return compare(field, Op::Lt, value); }
    static FilterExpr le(const QString &field, const QVariant &value) { return compare(field, Op::Le, value); }
    static FilterExpr gt(const QString &field, const QVariant &value) { return compare(field, Op::Gt, value); }
    static FilterExpr ge(const QString &field, const QVariant &value) { return compare(field, Op::Ge, value); }
    static FilterExpr isNull(const QString &field) { return compare(field, Op::Eq, QVariant()); }

    // Joining with an empty expression gives the other one.
    friend FilterExpr operator&&(const FilterExpr &a, const FilterExpr &b) { return join(Kind::And, a, b); }
    friend FilterExpr operator||(const FilterExpr &a, const FilterExpr &b) { return join(Kind::Or, a, b); }

    // The rows that satisfy any of the conditions, each condition selected on its own.
    static FilterExpr anyOf(const std::vector<FilterExpr> &conditions);

    bool isEmpty() const { return m_kind == Kind::Empty; }
    Kind kind() const { return m_kind; }
    // Compare nodes:
    const QString &field() const { return m_field; }
    Op op() const { return m_op; }
    const QVariant &value() const { return m_value; }
    // And / Or / AnyOf nodes:
    const std::vector<FilterExpr> &children() const { return m_children; }

    // A readable form, for logs and tests: ([Mem_No] = 1001 and [Active] = 1).
    QString toString() const;
    static QString opText(Op op);

    bool operator==(const FilterExpr &other) const;

private:
    static FilterExpr join(Kind kind, const FilterExpr &a, const FilterExpr &b);

    Kind m_kind = Kind::Empty;
    QString m_field;
    Op m_op = Op::Eq;
    QVariant m_value;
    std::vector<FilterExpr> m_children;
};
