#include "courts/PresentSessions.h"

#include "database/Dataset.h"

#include <exception>

namespace {

const QString kCourt = QStringLiteral("Court");
const QString kActive = QStringLiteral("Active");

// The query's condition narrowed to the running and waiting sessions. A condition the query
// selects part by part is narrowed part by part: every part then has a condition on "Active", so
// the engine reads each through that index, in one statement without a list of keys to build.
FilterExpr presentCondition(const FilterExpr &selection)
{
    FilterExpr states;
    for (TSessionStatus status :
         {TSessionStatus::Pending, TSessionStatus::Active, TSessionStatus::Automatic, TSessionStatus::ConfirmedBooking})
        states = states.isEmpty() ? FilterExpr::eq(kActive, int(status))
                                  : states || FilterExpr::eq(kActive, int(status));
    if (selection.kind() != FilterExpr::Kind::AnyOf)
        return selection && states;
    FilterExpr narrowed;
    for (const FilterExpr &part : selection.children())
        narrowed = narrowed.isEmpty() ? (part && states) : narrowed || (part && states);
    return narrowed;
}

}  // namespace

PresentSessions::PresentSessions() = default;
PresentSessions::~PresentSessions() = default;

bool PresentSessions::read(const Dataset &usageQuery)
{
    // A pass that wrote on a court reads again in any case (its write may have failed).
    const bool wrote = !m_written.empty();
    m_written.clear();
    const bool changed = m_version.changed(usageQuery.database());
    try {
        const FilterExpr condition = presentCondition(usageQuery.baseFilter());
        const QString order = usageQuery.orderFields().join(u';');
        if (m_copy && m_copy->isActive() && m_copy->baseFilter() == condition && m_copy->indexFieldNames() == order
            && m_copy->database().connectionName() == usageQuery.database().connectionName()) {
            // Nothing was written anywhere since the last read: the copy is as the rows are.
            if (m_known && !changed && !wrote)
                return true;
            m_known = false;
            m_copy->requery();
        } else {
            m_known = false;
            m_copy = std::make_unique<Dataset>(usageQuery.database(), usageQuery.tableName());
            m_copy->setFieldDefs(usageQuery.fieldDefs());
            m_copy->setStaticCopy(true);
            m_copy->setReadOnly(true);
            m_copy->setIndexFieldNames(order);
            m_copy->setBaseFilter(condition);
            m_copy->open();
        }
        // The courts and states present, from the copy itself (the read is the pass's one statement).
        m_states.clear();
        const int court = m_copy->fieldByName(kCourt).index();
        const int active = m_copy->fieldByName(kActive).index();
        for (int row = 0, rows = m_copy->recordCount(); row < rows; ++row)
            m_states.insert({m_copy->valueAt(row, court).toInt(), m_copy->valueAt(row, active).toInt()});
        m_known = true;
    } catch (const std::exception &) {
        // Opened afresh at the next read.
        m_known = false;
        m_states.clear();
        m_copy.reset();
        m_version.forget();
    }
    return m_known;
}

bool PresentSessions::mayHave(int court, TSessionStatus status) const
{
    return !m_known || m_states.count({court, int(status)}) > 0;
}

Dataset *PresentSessions::servesCourt(int court)
{
    return m_known && m_written.count(court) == 0 ? m_copy.get() : nullptr;
}
