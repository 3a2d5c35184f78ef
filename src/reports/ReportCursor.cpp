#include "reports/ReportCursor.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"

std::unique_ptr<Dataset> OwnReportCursor(SData &data, const QString &table)
{
    auto cursor = std::make_unique<Dataset>(data.ADOConnection(), table);
    cursor->setObjectName(QStringLiteral("Report") + table);
    if (const TableDef *def = SchemaCatalogue::table(table))
        cursor->setTableDef(*def);
    cursor->setReadOnly(true);
    for (int c = 0; c < SData::kComponentCount; ++c) {
        const Dataset &component = data.component(SData::Component(c));
        if (component.tableName().compare(table, Qt::CaseInsensitive) == 0 && component.onCalcFields) {
            cursor->onCalcFields = component.onCalcFields;
            break;
        }
    }
    return cursor;
}
