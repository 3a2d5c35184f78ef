#pragma once

#include "database/FieldDef.h"

#include <QString>
#include <QVariant>

// Display formats of the fields as grids and reports show them.
//  - numbers: "#0.00", "0.0000", "#,##0.00" - as many decimals as the pattern has after its
//    point ('0' always shown, '#' only when not zero), halves rounded away from zero, a ','
//    before the point groups thousands; "pos;neg" sections take the second for negatives;
//  - date-times: "t" (HH:MM), "tt" (HH:MM:SS), "ddddd" (dd/mm/yyyy), "c" (date and time), or a
//    pattern of d, dd, m, mm, yy, yyyy, h, hh, n, nn (minutes), s, ss and literal characters.
// An empty format gives the value's plain text (FieldValue::toText).
class DisplayFormat {
public:
    static QString format(const QVariant &value, FieldKind kind, const QString &pattern);
    static QString formatNumber(double value, const QString &pattern);
    static QString formatDateTime(double days, const QString &pattern);
};
