/*
 * Keeps a gathering on a connection's driver under a named property through ConnectionScope.
 * gather() finds that gathering and records one writer per table, keeping the first one asked.
 * writeGathered() takes the list and pauses the scope, so writers calling gather() are told to
 * write at once. It then runs the writers and resumes the scope even if one of them throws.
 */
#include "database/DeferredStamps.h"

#include <QScopeGuard>
#include <algorithm>

namespace {

// The property of the connection's driver that names the gathering on it.
constexpr const char *kGatheringProperty = "tessoranDeferredStamps";

}  // namespace

DeferredStamps::DeferredStamps(QSqlDatabase db) : m_scope(std::move(db), kGatheringProperty, this) {}

bool DeferredStamps::gather(const QSqlDatabase &db, int tableId, const Writer &writer)
{
    DeferredStamps *gathering = ConnectionScope<DeferredStamps>::of(db.driver(), kGatheringProperty);
    if (!gathering || !writer)
        return false;
    const auto asked = std::find_if(gathering->m_stamps.begin(), gathering->m_stamps.end(),
                                    [tableId](const auto &stamp) { return stamp.first == tableId; });
    if (asked == gathering->m_stamps.end())
        gathering->m_stamps.emplace_back(tableId, writer);
    return true;
}

void DeferredStamps::writeGathered()
{
    if (!m_scope.serving())
        return;
    std::vector<std::pair<int, Writer>> stamps;
    stamps.swap(m_stamps);
    // The writers write for themselves while these are written.
    m_scope.pause();
    const auto again = qScopeGuard([this] { m_scope.resume(this); });
    for (const auto &[tableId, writer] : stamps)
        writer(tableId);
}
