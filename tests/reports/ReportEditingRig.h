#pragma once

// A station on a fresh club folder with the report rules attached, the dictionary built from the
// sources' fields and the report cursors open: what the report editing and export tests start from.

#include "station/ConfigTestRig.h"

#include "platform/BusyIndicator.h"
#include "reports/ReportDictionary.h"
#include "reports/ReportRules.h"

class ReportTestBase : public ConfigTestBase {
protected:
    void SetUp() override
    {
        ConfigTestBase::SetUp();
        openStation();
        ReportRules rules(*data);
        NullBusyIndicator busy;
        dialogs.answers = {Dialogs::Answer::No};
        ASSERT_TRUE(ReportDictionary(*data, dialogs, busy).GetFieldNames());
        dialogs.shown.clear();
        for (Dataset *ds : {&data->ReportTable(), &data->ReportFieldTable(), &data->ReportCriteriaTable()})
            if (!ds->isActive())
                ds->open();
    }
};
