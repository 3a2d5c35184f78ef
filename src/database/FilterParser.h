#pragma once

#include "database/FieldDef.h"
#include "database/FilterExpr.h"

#include <QList>
#include <QString>

// Reads the filter texts of the data module and of the user-defined reports into a FilterExpr:
//
//   [Id] <= 5          [Day Of Week] = 3          [Mem_No] = 1001 and [Active] = 1
//   ( [Type] = 'A'  or  [Type] = 'B' )  and [Sex] <> 'M'          Surname = 'O''Neill'
//
// Field names stand in square brackets (or bare when they are one word) and are matched without
// regard to case against the given fields; the expression uses the field's own spelling. Values
// are numbers, texts in single quotes ('' for a quote inside), True, False or Null; each value
// is converted to its field's kind (a text '1001' for a number field, '01/02/2024' or
// '01/02/2024 10:30' for a date-time field). Operators: = <> < <= > >=; "and" binds before "or";
// parentheses group. Anything else - an unknown field, a calculated field, a value that does not
// fit its field, a stray character such as ';' - makes the text refused with a FilterError.
class FilterParser {
public:
    // Throws FilterError. An empty or blank text gives an empty expression (every row).
    static FilterExpr parse(const QString &text, const QList<FieldDef> &fields);

    // Converts a value to the kind of a field as a filter or a locate compares it; throws
    // FilterError naming the field when it does not fit.
    static QVariant convertValue(const QVariant &value, const FieldDef &field);
};
