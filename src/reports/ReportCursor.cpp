/*
 * Makes read-only report cursors over a table. Each is set up from the schema catalogue and
 * carries the calculation handler of the matching data-module component when there is one.
 */
#include "reports/ReportCursor.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"

std::unique_ptr<Dataset> OwnReportCursor(QSqlDatabase db, const QString &table,
                                         std::function<void(Dataset &)> calcFields)
{
    auto cursor = std::make_unique<Dataset>(std::move(db), table);
    cursor->setObjectName(QStringLiteral("Report") + table);
    // A table the catalogue does not know still gets a cursor, without the catalogue's definition.
    if (const TableDef *def = SchemaCatalogue::table(table))
        cursor->setTableDef(*def);
    cursor->setReadOnly(true);
    cursor->setVisitsEveryRow(true);
    cursor->onCalcFields = std::move(calcFields);
    return cursor;
}

std::function<void(Dataset &)> ComponentCalcFields(const SData &data, const QString &table)
{
    for (int c = 0; c < SData::kComponentCount; ++c) {
        const Dataset &component = data.component(SData::Component(c));
        // The first component over the table that has a handler, matched case-insensitively, gives
        // a copy of that handler; none gives an empty function.
        if (component.tableName().compare(table, Qt::CaseInsensitive) == 0 && component.onCalcFields)
            return component.onCalcFields;
    }
    return {};
}

std::unique_ptr<Dataset> OwnReportCursor(SData &data, const QString &table)
{
    return OwnReportCursor(data.ADOConnection(), table, ComponentCalcFields(data, table));
}
