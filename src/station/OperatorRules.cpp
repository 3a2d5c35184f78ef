/*
 * Sets the LEVEL range on the shared OPERATOR dataset and installs an after-insert handler that
 * fills a new row's defaults. The handler captures nothing, so it outlives this object.
 */
#include "station/OperatorRules.h"

#include "database/Dataset.h"
#include "database/SData.h"

OperatorRules::OperatorRules(SData &data)
{
    Dataset &operators = data.OperatorTable();
    operators.setFieldRange(QStringLiteral("LEVEL"), kLowestLevel, kHighestLevel);
    operators.afterInsert = [](Dataset &ds) { OperatorTableAfterInsert(ds); };
}

void OperatorRules::OperatorTableAfterInsert(Dataset &dataSet)
{
    dataSet.fieldByName(QStringLiteral("TIMEOUT")).setAsInt(kDefaultTimeout);
    dataSet.fieldByName(QStringLiteral("WinLocked")).setAsBool(true);
    dataSet.fieldByName(QStringLiteral("LEVEL")).setAsInt(kDefaultLevel);
}
