#include "database/StationRoutines.h"

#include "database/Station.h"

#include <algorithm>

const QString StationRoutines::kBusyText =
    QStringLiteral("Another routine is running (%1) - start this once it has ended.");

void StationRoutines::requestCancel()
{
    if (m_cancel.exchange(true))
        return;
    // A copy: a routine's own machinery may end it meanwhile.
    const std::vector<Entry *> begun = m_routines;
    for (Entry *entry : begun)
        if (entry->onCancel)
            entry->onCancel();
}

RoutineAtWork::RoutineAtWork(Station &station, const QString &name, std::function<void()> onCancel, Start start)
    : m_routines(station.routines())
{
    // An event served inside the wait of a routine at work (a click while it copies or walks)
    // starts no routine of its own meanwhile. A routine that waits for a person (its preview, a
    // question) is not at work: what the person starts from there runs, as a routine of its own.
    if (start == Start::Event && m_routines.atWork() && EventWait::level() > m_routines.m_routines.back()->eventLevel) {
        station.dialogs().information(StationRoutines::kBusyText.arg(m_routines.inHand()));
        return;
    }
    m_entry.name = name;
    m_entry.eventLevel = EventWait::level();
    m_entry.onCancel = std::move(onCancel);
    m_routines.m_routines.push_back(&m_entry);
    m_begun = true;
    if (m_routines.cancelRequested() && m_entry.onCancel)
        m_entry.onCancel();
}

RoutineAtWork::~RoutineAtWork()
{
    if (m_begun)
        std::erase(m_routines.m_routines, &m_entry);
}

StationRoutines::Entry *StationRoutines::askingRoutine()
{
    // Only the routine's own question sets it aside: one asked at its own level, not from an
    // event served inside one of its waits.
    if (!running() || EventWait::level() != m_routines.back()->eventLevel)
        return nullptr;
    return m_routines.back();
}

PersonWait::PersonWait(StationRoutines &routines) : m_entry(routines.askingRoutine())
{
    if (m_entry)
        ++m_entry->personWaits;
}

PersonWait::PersonWait(const RoutineAtWork &routine) : m_entry(routine.m_begun ? &routine.m_entry : nullptr)
{
    if (m_entry)
        ++m_entry->personWaits;
}

PersonWait::~PersonWait()
{
    if (m_entry)
        --m_entry->personWaits;
}
