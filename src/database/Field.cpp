/*
 * A field is a view of one column of its dataset's current row. Reads and writes go through the
 * Dataset by the field's index, FieldValue does the conversions for the typed getters, and
 * DisplayFormat builds the grid text from the definition's format.
 */
#include "database/Field.h"

#include "database/Dataset.h"
#include "database/DisplayFormat.h"
#include "database/FieldValue.h"

#include <cmath>

Field::Field(Dataset *dataset, int index, FieldDef def) : m_dataset(dataset), m_index(index), m_def(std::move(def)) {}

int Field::size() const
{
    // Text fields without a size get FieldDef's default of 20; memos report 0, so tooLong never
    // refuses them.
    return m_def.kind == FieldKind::Text ? m_def.textSize() : 0;
}

bool Field::isReadOnly() const
{
    // Calculated and lookup fields always report read-only here, whatever the definition's flag
    // says.
    return m_def.readOnly || m_def.kind == FieldKind::AutoInc || m_def.role == FieldRole::Lookup
           || m_def.role == FieldRole::Calculated;
}

QVariant Field::value() const
{
    return m_dataset->fieldValue(m_index);
}

bool Field::isNull() const
{
    const QVariant v = value();
    return v.isNull() || !v.isValid();
}

double Field::asDouble() const
{
    const QVariant v = value();
    if (v.isNull() || !v.isValid())
        return 0.0;
    // A string that is not a number after trimming reads as 0 rather than failing.
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    return v.toDouble();
}

qint64 Field::asLong() const
{
    const QVariant v = value();
    if (v.isNull() || !v.isValid())
        return 0;
    // llround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (v.typeId() == QMetaType::Double)
        return qint64(std::llround(v.toDouble()));
    if (v.typeId() == QMetaType::QString) {
        QVariant out;
        // Strings take the Long conversion, so "1001.0" reads as 1001, while "1.5" fails and reads
        // as 0.
        if (FieldValue::tryToKind(v, FieldKind::Long, &out))
            return out.toLongLong();
        return 0;
    }
    return v.toLongLong();
}

int Field::asInt() const
{
    return int(asLong());
}

QString Field::asString() const
{
    return FieldValue::toText(value(), m_def.kind);
}

bool Field::asBool() const
{
    const QVariant v = value();
    if (v.isNull() || !v.isValid())
        return false;
    QVariant out;
    // A blank string converts to null and an unrecognised one fails; both read as false.
    if (FieldValue::tryToKind(v, FieldKind::Bool, &out) && !out.isNull())
        return out.toBool();
    return false;
}

DateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (v.isNull() || !v.isValid())
        return DateTime(0.0);
    QVariant out;
    // A value that cannot be read as a date-time gives DateTime(0.0), the same as null.
    if (FieldValue::tryToKind(v, FieldKind::DateTime, &out) && !out.isNull())
        return DateTime(out.toDouble());
    return DateTime(0.0);
}

QString Field::displayText() const
{
    return DisplayFormat::format(value(), m_def.kind, m_def.format);
}

QVariant Field::oldValue() const
{
    return m_dataset->fieldOldValue(m_index);
}

bool Field::isModified() const
{
    return m_dataset->fieldModified(m_index);
}

bool Field::tooLong(const QString &text) const
{
    return m_def.kind == FieldKind::Text && text.size() > size();
}

QString Field::tooLongMessage(const QString &text) const
{
    return QStringLiteral("The field '%1' holds at most %2 characters and the text has %3: shorten it, nothing "
                          "longer is saved.")
        .arg(displayLabel())
        .arg(size())
        .arg(text.size());
}

void Field::setValue(const QVariant &value, TextFit fit)
{
    m_dataset->assignField(m_index, value, fit);
}
