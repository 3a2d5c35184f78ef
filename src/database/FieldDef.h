#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What a dataset knows about one of its fields: the column type, the text size, and how grids
// show and edit it. Data fields are columns of the table; calculated and lookup fields exist only
// in the dataset.
enum class FieldKind {
    AutoInc,   // 32-bit integer numbered by the database on insert ("Id")
    Long,      // 32-bit signed integer
    Short,     // 16-bit signed integer
    Double,    // 64-bit floating point (money, member numbers, PINs)
    Bool,      // yes/no
    DateTime,  // days since 1899-12-30 (see DateTime)
    Text,      // text of at most `size` characters
    Memo,      // long text
};

enum class FieldRole {
    Data,        // a column of the table
    Calculated,  // filled by the dataset's onCalcFields handler each time a row is read
    Lookup,      // the text of another table's row found by a key (see LookupDef)
};

// A lookup field: `resultField` of the row of `table` whose `keyField` equals this dataset's
// `sourceField`. Example: "PeriodDescription" = PERIODS."DESCRIPT" where PERIODS."Id" = "Period".
struct LookupDef {
    QString table;
    QString keyField;
    QString resultField;
    QString sourceField;
};

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0;    // text: the most characters; 0 means the default of 20
    QString label;   // display label; empty: the field's name
    QString format;  // display format: "#0.00", "#0.0000", "t" (HH:MM), "dd/mm/yyyy" ...
    QString mask;    // edit mask for grids and forms: "!99/99/0000;1;_"
    FieldRole role = FieldRole::Data;
    LookupDef lookup;       // only for FieldRole::Lookup
    bool readOnly = false;  // refused by setValue (AutoInc fields are always read-only)

    static constexpr int kDefaultTextSize = 20;
    int textSize() const { return size > 0 ? size : kDefaultTextSize; }

    // Short-hands for building definitions in code.
    static FieldDef data(const QString &name, FieldKind kind, int size = 0)
    {
        FieldDef d;
        d.name = name;
        d.kind = kind;
        d.size = size;
        return d;
    }
    static FieldDef calculated(const QString &name, FieldKind kind, int size = 0)
    {
        FieldDef d = data(name, kind, size);
        d.role = FieldRole::Calculated;
        return d;
    }
    static FieldDef lookupOf(const QString &name, const QString &sourceField, const QString &table,
                             const QString &keyField, const QString &resultField, int size = 0)
    {
        FieldDef d = data(name, FieldKind::Text, size);
        d.role = FieldRole::Lookup;
        d.lookup = {table, keyField, resultField, sourceField};
        return d;
    }
    FieldDef &withLabel(const QString &l)
    {
        label = l;
        return *this;
    }
    FieldDef &withFormat(const QString &f)
    {
        format = f;
        return *this;
    }
    FieldDef &withMask(const QString &m)
    {
        mask = m;
        return *this;
    }
};

// A named index: the order in which a dataset reads its table ("Date Order" -> "Date").
struct IndexDef {
    QString name;
    QStringList fields;  // ascending; ties are always broken by "Id"
};
