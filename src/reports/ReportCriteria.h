#pragma once

#include "database/FieldDef.h"
#include "database/FilterExpr.h"

#include <QList>
#include <functional>
#include <QSqlDatabase>
#include <QString>
#include <vector>

// One selection criterion of a user-defined report, with its field as the dictionary names it.
struct ReportCriterion {
    QString fieldName;    // the source field; empty when its dictionary row is gone
    QString description;  // the dictionary's "Field Description"
    QString op;           // "<", "<=", "=", ">=", ">", "<>"; "(" or ")" for grouping
    QString value;        // as typed
    QString logic;        // "and" or "or" joins to the next; "end", "none" or empty: no joining word
};

// Turns a report's criteria into a typed row condition on its source: every field must be a
// field of the source, every value is converted to its field's kind (dates as day/month/year),
// "and" binds before "or", and "(" / ")" rows group. Nothing a criterion holds can do more than
// its own comparison; criteria that do not make one whole condition are refused with a
// FilterError saying why (never read as "every row").
class ReportCriteria {
public:
    struct Condition {
        FilterExpr filter;  // empty: no criteria
        QString text;       // the criteria as the report's criteria line shows them
    };

    static const QStringList kOperators;  // the comparisons a criterion may use

    // Throws FilterError. `hidden` names the fields the operator may not see (PIN and card
    // numbers below levels 0 and 1): a criterion on one is refused, since filtering on a field
    // tells its values as surely as showing it.
    static Condition Build(const std::vector<ReportCriterion> &criteria, const QList<FieldDef> &sourceFields,
                           const std::function<bool(const QString &field)> &hidden = {});

    // The criteria of a report in their order, read through a query of their own. The last
    // criterion's "Logic" is stored as "end" when it is not (it ends the list).
    static std::vector<ReportCriterion> ForReport(QSqlDatabase db, qint64 reportId);
};
