#include "database/DeferredStamps.h"

#include <QSqlDriver>
#include <QVariant>

#include <algorithm>

namespace {

// The property of the connection's driver that names the gathering on it.
constexpr const char *kGatheringProperty = "tessoranDeferredStamps";

DeferredStamps *gatheringOf(const QSqlDriver *driver)
{
    if (!driver)
        return nullptr;
    const QVariant value = driver->property(kGatheringProperty);
    return value.isValid() ? reinterpret_cast<DeferredStamps *>(value.value<quintptr>()) : nullptr;
}

void setGathering(QSqlDriver *driver, DeferredStamps *gathering)
{
    if (driver)
        driver->setProperty(kGatheringProperty,
                            gathering ? QVariant::fromValue(quintptr(gathering)) : QVariant());
}

} // namespace

DeferredStamps::DeferredStamps(QSqlDatabase db) : m_db(std::move(db))
{
    QSqlDriver *driver = m_db.driver();
    if (driver && !gatheringOf(driver)) {
        setGathering(driver, this);
        m_gathering = true;
    }
}

DeferredStamps::~DeferredStamps()
{
    if (m_gathering)
        setGathering(m_db.driver(), nullptr);
}

bool DeferredStamps::gather(const QSqlDatabase &db, int tableId, const Writer &writer)
{
    DeferredStamps *gathering = gatheringOf(db.driver());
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
    if (!m_gathering)
        return;
    std::vector<std::pair<int, Writer>> stamps;
    stamps.swap(m_stamps);
    // The writers write for themselves while these are written.
    setGathering(m_db.driver(), nullptr);
    struct GatherAgain {
        DeferredStamps *self;
        ~GatherAgain() { setGathering(self->m_db.driver(), self); }
    } again{this};
    for (const auto &[tableId, writer] : stamps)
        writer(tableId);
}
