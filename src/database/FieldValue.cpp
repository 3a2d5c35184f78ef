/*
 * Converts values between what people type, what code assigns and what the database returns, and
 * the form each field kind keeps: integers as qint64, doubles, bools, date-times as a double count
 * of days, and text as QString. tryToKind holds the conversion rules and reports failure. toKind
 * instead raises a DatabaseError with a message for the kind, fromDb turns failures into null, and
 * toDb stores bools as 1 or 0. same compares two values across types, toText writes the plain text
 * the rest of the program shows, and parseDateTime reads typed dates and times.
 */
#include "database/FieldValue.h"

#include "database/DatabaseError.h"
#include "platform/DateTime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <limits>

namespace {

// Only the built-in numeric types count; a string that looks numeric is not one and is parsed
// separately.
bool isNumberType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool toInteger(const QVariant &v, qint64 *out)
{
    if (v.typeId() == QMetaType::Bool) {
        *out = v.toBool() ? 1 : 0;
        return true;
    }
    // Floating values are rounded half away from zero, so 2.5 gives 3; infinities, NaN and
    // magnitudes above 9.0e15 are refused.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
            return false;
        *out = qint64(std::llround(d));
        return true;
    }
    if (isNumberType(v)) {
        *out = v.toLongLong();
        return true;
    }
    bool ok = false;
    const QString s = v.toString().trimmed();
    *out = s.toLongLong(&ok);
    if (ok)
        return true;
    // "1001.0" and "1e3" are whole numbers written as decimals.
    const double d = s.toDouble(&ok);
    // Only whole values pass: "1e3" gives 1000, while "1.5" fails instead of being rounded as a
    // double value would be.
    if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9.0e15) {
        *out = qint64(d);
        return true;
    }
    return false;
}

bool toDouble(const QVariant &v, double *out)
{
    if (v.typeId() == QMetaType::Bool) {
        *out = v.toBool() ? 1.0 : 0.0;
        return true;
    }
    if (isNumberType(v)) {
        *out = v.toDouble();
        return std::isfinite(*out);
    }
    bool ok = false;
    *out = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(*out);
}

bool toBoolean(const QVariant &v, bool *out)
{
    if (v.typeId() == QMetaType::Bool) {
        *out = v.toBool();
        return true;
    }
    if (isNumberType(v)) {
        *out = v.toDouble() != 0.0;
        return true;
    }
    // Words are matched after trimming and ignoring case; any other text must be a number, with
    // nonzero meaning true: "2" gives true, "0.0" gives false, "maybe" fails.
    const QString s = v.toString().trimmed().toLower();
    if (s == u"true" || s == u"yes" || s == u"y" || s == u"t") {
        *out = true;
        return true;
    }
    if (s == u"false" || s == u"no" || s == u"n" || s == u"f") {
        *out = false;
        return true;
    }
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (ok) {
        *out = d != 0.0;
        return true;
    }
    return false;
}

bool toDays(const QVariant &v, double *out)
{
    switch (v.typeId()) {
    // The result is written before validity is checked; an invalid Qt value still reports failure.
    case QMetaType::QDateTime:
        *out = DateTime::fromQDateTime(v.toDateTime()).days();
        return v.toDateTime().isValid();
    case QMetaType::QDate:
        *out = DateTime::fromDate(v.toDate()).days();
        return v.toDate().isValid();
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        *out = DateTime::msToDays(t.msecsSinceStartOfDay());
        return t.isValid();
    }
    default:
        break;
    }
    // Numbers are taken as days as they stand.
    if (isNumberType(v)) {
        *out = v.toDouble();
        return std::isfinite(*out);
    }
    return FieldValue::parseDateTime(v.toString(), out);
}

QString invalidMessage(const QVariant &v, FieldKind kind)
{
    const QString text = v.toString();
    switch (kind) {
    case FieldKind::AutoInc:
    case FieldKind::Long:
    case FieldKind::Short:
        return QStringLiteral("'%1' is not a valid integer value").arg(text);
    case FieldKind::Double:
        return QStringLiteral("'%1' is not a valid floating point value").arg(text);
    case FieldKind::Bool:
        return QStringLiteral("'%1' is not a valid boolean value").arg(text);
    case FieldKind::DateTime:
        return QStringLiteral("'%1' is not a valid date and time").arg(text);
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    return QStringLiteral("'%1' is not a valid value").arg(text);
}

}  // namespace

bool FieldValue::tryToKind(const QVariant &value, FieldKind kind, QVariant *out)
{
    // Null converts to null for every kind and never fails.
    if (value.isNull() || !value.isValid()) {
        *out = QVariant();
        return true;
    }
    // For non-text kinds a blank string means null, so clearing an editor empties the field
    // instead of failing.
    if (!isTextKind(kind) && value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()) {
        *out = QVariant();
        return true;
    }
    switch (kind) {
    case FieldKind::AutoInc:
    case FieldKind::Long:
    case FieldKind::Short: {
        qint64 i = 0;
        if (!toInteger(value, &i))
            return false;
        *out = QVariant::fromValue<qint64>(i);
        return true;
    }
    case FieldKind::Double: {
        double d = 0;
        if (!toDouble(value, &d))
            return false;
        *out = d;
        return true;
    }
    case FieldKind::Bool: {
        bool b = false;
        if (!toBoolean(value, &b))
            return false;
        *out = b;
        return true;
    }
    case FieldKind::DateTime: {
        double d = 0;
        if (!toDays(value, &d))
            return false;
        *out = d;
        return true;
    }
    case FieldKind::Text:
    case FieldKind::Memo:
        // Doubles keep 15 significant digits, so 0.1 + 0.2 is written "0.3".
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            *out = QString::number(value.toDouble(), 'g', 15);
        else if (value.typeId() == QMetaType::Bool)
            *out = value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else
            *out = value.toString();
        return true;
    }
    // Reached only for a kind outside the enumeration.
    return false;
}

QVariant FieldValue::toKind(const QVariant &value, FieldKind kind)
{
    QVariant out;
    if (!tryToKind(value, kind, &out))
        throw DatabaseError(invalidMessage(value, kind));
    return out;
}

QVariant FieldValue::fromDb(const QVariant &value, FieldKind kind)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    QVariant out;
    // Text comes back as the database gave it, so a blank text stays "" rather than becoming null;
    // other kinds that cannot be converted give null instead of raising.
    if (kind == FieldKind::Text || kind == FieldKind::Memo)
        return value.toString();
    if (!tryToKind(value, kind, &out))
        return QVariant();
    return out;
}

QVariant FieldValue::toDb(const QVariant &value, FieldKind kind)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    // Bools are stored as the integers 1 and 0; every other value goes to the database as it is.
    if (kind == FieldKind::Bool)
        return QVariant::fromValue<qint64>(value.toBool() ? 1 : 0);
    return value;
}

bool FieldValue::same(const QVariant &a, const QVariant &b)
{
    const bool an = a.isNull() || !a.isValid();
    const bool bn = b.isNull() || !b.isValid();
    if (an || bn)
        return an == bn;
    // A string on either side compares as text, so the integer 5 and "5" are the same; otherwise
    // bools compare as bools, doubles as doubles and the rest as 64-bit integers, so 1 and 1.0
    // match.
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return a.toBool() == b.toBool();
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double)
        return a.toDouble() == b.toDouble();
    return a.toLongLong() == b.toLongLong();
}

QString FieldValue::toText(const QVariant &value, FieldKind kind)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (kind) {
    case FieldKind::AutoInc:
    case FieldKind::Long:
    case FieldKind::Short:
        return QString::number(value.toLongLong());
    case FieldKind::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case FieldKind::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::DateTime: {
        const DateTime dt(value.toDouble());
        // A value with no time of day shows the date alone; any other value adds hours, minutes
        // and seconds.
        if (dt.timeOfDay().days() == 0.0)
            return dt.toQDate().toString(QStringLiteral("dd/MM/yyyy"));
        // The stored wall-clock time as it stands: no zone, so a time in the hour skipped when
        // summer time begins is shown as stored, not moved an hour on.
        return QDateTime(dt.toQDate(), dt.toQTime(), Qt::UTC).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case FieldKind::Text:
    case FieldKind::Memo:
        return value.toString();
    }
    return value.toString();
}

bool FieldValue::parseDateTime(const QString &input, double *days)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    // A plain number is taken as a count of days, as stored.
    if (ok && std::isfinite(number)) {
        *days = number;
        return true;
    }
    static const char *dateTimeFormats[] = {
        "d/M/yyyy H:mm:ss",    "d/M/yyyy H:mm",    "d/M/yyyy",   "yyyy-MM-dd HH:mm:ss",
        "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd",
    };
    // Formats are tried in order, longest first and day before month, so "3/4/2024" is the 3rd of
    // April; each is tried as a date-time and then as a date alone.
    for (const char *f : dateTimeFormats) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1StringView(f));
        if (dt.isValid()) {
            *days = DateTime::fromQDateTime(dt).days();
            return true;
        }
        const QDate d = QDate::fromString(text, QLatin1StringView(f));
        if (d.isValid()) {
            *days = DateTime::fromDate(d).days();
            return true;
        }
    }
    // Last, a bare time gives a value holding only the time of day.
    for (const char *f : {"H:mm:ss", "H:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1StringView(f));
        if (t.isValid()) {
            *days = DateTime::msToDays(t.msecsSinceStartOfDay());
            return true;
        }
    }
    return false;
}
