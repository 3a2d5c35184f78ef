#pragma once

#include "database/ConnectionScope.h"

#include <QSqlDatabase>

#include <functional>
#include <utility>
#include <vector>

// The change stamps of one write, gathered while it runs and written once each just before it
// commits (the outermost WriteTransaction keeps one), rather than two statements for every row the
// write changes, and never lost for a write made inside another routine's. While one lives,
// the stamps asked for on its connection are gathered (TableStamps asks through gather()); nested
// gatherings on one connection: the outermost gathers, the inner ones stand aside.
//
// A stamp only tells the other stations to read a table again, so one kept for an item the batch
// dropped costs a needless read there and nothing else; a gathering ended without
// writeGathered() drops its stamps with the writes they belonged to.
class DeferredStamps {
public:
    using Writer = std::function<void(int tableId)>;

    explicit DeferredStamps(QSqlDatabase db);

    // True when a gathering on `db`'s connection took the stamp of `tableId`, to be written later
    // by `writer`; false when the caller is to write it now.
    static bool gather(const QSqlDatabase &db, int tableId, const Writer &writer);

    // Writes each stamp gathered so far once, in the order first asked, then gathers afresh.
    void writeGathered();

private:
    ConnectionScope<DeferredStamps> m_scope;
    std::vector<std::pair<int, Writer>> m_stamps;
};
