#pragma once

#include "database/FieldDef.h"

#include <QString>
#include <QVariant>

// The conversions of field values between what callers assign, what the dataset holds and what
// the database stores. Held values: qint64 for AutoInc/Long/Short, double for Double and
// DateTime (days since 1899-12-30), bool for Bool, QString for Text and Memo; null for no value.
class FieldValue {
public:
    // A value assigned by a caller, converted to the field's kind. An empty text gives null for
    // the non-text kinds. Throws DatabaseError ("'abc' is not a valid integer value") when the
    // value does not fit the kind.
    static QVariant toKind(const QVariant &value, FieldKind kind);
    // As toKind, but answers false instead of raising.
    static bool tryToKind(const QVariant &value, FieldKind kind, QVariant *out);
    // A value read from the database (lenient: a value that does not fit gives null).
    static QVariant fromDb(const QVariant &value, FieldKind kind);
    // A held value as the database stores it.
    static QVariant toDb(const QVariant &value, FieldKind kind);
    // Two held values are the same (null equals only null).
    static bool same(const QVariant &a, const QVariant &b);
    // A held value as plain text: numbers without grouping, dates "dd/MM/yyyy" plus
    // " HH:mm:ss" when there is a time of day, yes/no as "True"/"False", null as "".
    static QString toText(const QVariant &value, FieldKind kind);
    // Reads "dd/MM/yyyy", "dd/MM/yyyy HH:mm[:ss]", "yyyy-MM-dd[ HH:mm[:ss]]", "HH:mm[:ss]" (a time
    // of day) or a plain number of days.
    static bool parseDateTime(const QString &text, double *days);
    static bool isIntegerKind(FieldKind kind)
    {
        return kind == FieldKind::AutoInc || kind == FieldKind::Long || kind == FieldKind::Short;
    }
    static bool isTextKind(FieldKind kind) { return kind == FieldKind::Text || kind == FieldKind::Memo; }
    static bool isNumericKind(FieldKind kind)
    {
        return isIntegerKind(kind) || kind == FieldKind::Double || kind == FieldKind::DateTime;
    }
};
