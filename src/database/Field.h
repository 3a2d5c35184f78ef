#pragma once

#include "database/FieldDef.h"
#include "platform/DateTime.h"

#include <QString>
#include <QVariant>
#include <functional>

class Dataset;

// How a text longer than its field is treated when assigned.
enum class TextFit {
    Refuse,  // raise a DatabaseError naming the field and its size (the default)
    Cut,     // keep the first `size` characters
};

// One field of a dataset's current row (a data, calculated or lookup field). Fields belong to
// their dataset and live as long as it does; get them with Dataset::fieldByName.
//
// Reading gives the value of the current row (null on an empty dataset). Writing is allowed in
// the dataset's Edit and Insert states (and, for calculated and lookup fields, inside the
// onCalcFields handler): the value is converted to the field's kind, checked against its size,
// given to onValidate (which may raise to refuse it; the field then keeps its previous value),
// stored, and announced to onChange.
class Field {
public:
    Field(Dataset *dataset, int index, FieldDef def);
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

    Dataset &dataset() const { return *m_dataset; }
    int index() const { return m_index; }
    const FieldDef &def() const { return m_def; }
    const QString &name() const { return m_def.name; }
    FieldKind kind() const { return m_def.kind; }
    FieldRole role() const { return m_def.role; }
    bool isData() const { return m_def.role == FieldRole::Data; }
    bool isCalculated() const { return m_def.role == FieldRole::Calculated; }
    bool isLookup() const { return m_def.role == FieldRole::Lookup; }
    // The most characters of a text field (0 for other kinds).
    int size() const;
    // Whether a text does not fit this field (a text field and more than size() characters).
    bool tooLong(const QString &text) const;
    // What the person is told of such a text: the field by its label, its size and the text's length.
    QString tooLongMessage(const QString &text) const;
    QString displayLabel() const { return m_def.label.isEmpty() ? m_def.name : m_def.label; }
    const QString &displayFormat() const { return m_def.format; }
    const QString &editMask() const { return m_def.mask; }
    bool isReadOnly() const;

    // --- the value in the current row ---
    QVariant value() const;
    bool isNull() const;
    double asDouble() const;  // null -> 0
    int asInt() const;        // null -> 0; doubles are rounded to the nearest whole number
    qint64 asLong() const;
    QString asString() const;     // null -> ""; numbers as plain text, dates as "dd/MM/yyyy HH:mm:ss"
    bool asBool() const;          // null -> false
    DateTime asDateTime() const;  // null -> DateTime(0)
    // The value as a grid shows it: display format applied, null -> "".
    QString displayText() const;
    // The value when the current edit began (equal to value() in Browse state).
    QVariant oldValue() const;
    // True when this edit assigned the field a value different from oldValue().
    bool isModified() const;

    // --- assignment (Edit/Insert state) ---
    void setValue(const QVariant &value, TextFit fit = TextFit::Refuse);
    void setAsDouble(double v) { setValue(v); }
    void setAsInt(int v) { setValue(v); }
    void setAsString(const QString &v, TextFit fit = TextFit::Refuse) { setValue(v, fit); }
    void setAsBool(bool v) { setValue(v); }
    void setAsDateTime(DateTime v) { setValue(v.days()); }
    void clear() { setValue(QVariant()); }

    // Called with the new value already readable through this field; raise (DatabaseError with
    // the message, or Abort) to refuse it.
    std::function<void(Field &)> onValidate;
    // Called after a value was stored.
    std::function<void(Field &)> onChange;

private:
    Dataset *m_dataset;
    int m_index;
    FieldDef m_def;
};
