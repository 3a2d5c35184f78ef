#pragma once

#include "database/Station.h"
#include "platform/Hook.h"

#include <functional>

// Holds the main window's menus disabled for the life of a long routine: calls lock(true) when
// made and lock(false) when the routine ends, however it ends. Without a lock function only the
// station's count of locks (Station::countUserInterfaceLock) follows.
class UserInterfaceLock {
public:
    UserInterfaceLock(const std::function<void(bool)> &lock, Station &station) : m_lock(lock), m_station(station)
    {
        set(true);
    }
    // A part's own lock hook: a required one left empty is reported.
    UserInterfaceLock(const Hook<void(bool)> &lock, Station &station) : m_lock(lock.function()), m_station(station)
    {
        lock.wired();
        set(true);
    }
    ~UserInterfaceLock() { set(false); }
    UserInterfaceLock(const UserInterfaceLock &) = delete;
    UserInterfaceLock &operator=(const UserInterfaceLock &) = delete;

private:
    void set(bool locked)
    {
        if (m_lock)
            m_lock(locked);
        else
            m_station.countUserInterfaceLock(locked);
    }

    const std::function<void(bool)> &m_lock;
    Station &m_station;
};
