#pragma once

#include "database/FieldDef.h"
#include "database/SchemaManager.h"

#include <QString>
#include <QStringList>
#include <limits>
#include <vector>

// A field whose value must lie in a range of whole numbers (checked when a value is entered).
struct FieldRange {
    static constexpr int kNoMaximum = std::numeric_limits<int>::max();  // only a lower bound
    QString field;
    int minValue = 0;
    int maxValue = 0;
};

// One table of the club database or the station database, as the data module knows it.
struct TableDef {
    QString name;
    SchemaManager::Database database = SchemaManager::Database::Courts;
    // Every field in the order of the table's main component: the columns of the file and the
    // calculated and lookup fields that exist only in the dataset. Grids show them in this order
    // and the report dictionary numbers them in it.
    std::vector<FieldDef> fields;
    // The order of the file's columns when it differs from the order of the data fields above
    // (only CourtUsage); empty otherwise.
    QStringList columnOrder;
    // The named indexes through which components read the table.
    std::vector<IndexDef> indexes;
    std::vector<FieldRange> ranges;
    // Display widths in characters that differ from the field's own (a text field's size).
    std::vector<std::pair<QString, int>> displayWidths;

    // The field of that name, found without regard to case; nullptr when there is none.
    const FieldDef *field(const QString &name) const;
    // The columns of the file (the data fields) in the file's order.
    std::vector<const FieldDef *> columns() const;
    // The named index, found without regard to case; nullptr when there is none.
    const IndexDef *index(const QString &name) const;
    // The name of the database index that serves a named index of this table: the table's name,
    // a dot and the index's name ("LightsAccount.Date Order"), since index names are unique per
    // database.
    QString sqlIndexName(const IndexDef &index) const { return name + u'.' + index.name; }
    // The range of a field (found without regard to case); nullptr when it has none.
    const FieldRange *range(const QString &field) const;
    // The display width of a field when it has one of its own; 0 otherwise.
    int displayWidth(const QString &field) const;
};

// The field definitions of every table of both databases: names, kinds, text sizes, display
// labels, formats and edit masks, calculated and lookup fields, and named indexes. A plain
// description; the schema steps under schema/ make the tables, and the schema test keeps the two
// in agreement. Sizes are those of the newest schema version (version()).
class SchemaCatalogue {
public:
    // Every table: the club database's in their group order, then the station database's.
    static const std::vector<TableDef> &tables();
    // The table of that name, found without regard to case; nullptr when there is none.
    static const TableDef *table(const QString &name);
    // The schema version of the database that these definitions describe.
    static int version(SchemaManager::Database which);
};
