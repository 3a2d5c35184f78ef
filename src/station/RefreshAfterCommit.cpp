#include "station/RefreshAfterCommit.h"

#include "database/SData.h"
#include "database/Station.h"

namespace {

constexpr int kLoopCategory = 1;

}  // namespace

QString RefreshAfterCommit(Station &station, std::initializer_list<int> stampIds, const std::function<void()> &refresh)
{
    try {
        refresh();
        return {};
    } catch (const std::exception &e) {
        const QString reason = SData::errorText(e);
        // A stamp this station has not seen makes the change check read its table again.
        for (const int id : stampIds)
            station.TableStamps[id] = DateTime();
        // A lost connection is said once, by the data module, and everything is read again once
        // the database is back.
        if (station.hasData() && station.data().noteFailure(e))
            return reason;
        station.AddLogbookEntry(QStringLiteral("Saved, but the display could not be read again - ") + reason,
                                kLoopCategory);
        return reason;
    }
}
