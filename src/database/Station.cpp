/*
 * Implements the station's wait, which serves window events only while no club write is open, plus
 * the counted menu lock, the routine dialogs that stand aside once a cancel is asked, and the exit
 * that a hook can intercept.
 */
#include "database/Station.h"

#include "database/OpenWrites.h"
#include "database/SData.h"
#include "platform/EventWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <cstdlib>
#include <stdexcept>

Station::Station(Clock &clock, Dialogs &dialogs) : m_clock(clock), m_dialogs(dialogs)
{
    waitMilliSec = [this](int ms) {
        const EventWait wait;
        const auto serveWindow = [this] {
            if (!m_data || !OpenWrites::active(m_data->ADOConnection()))
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        };
        serveWindow();
        if (ms <= 0)
            return;
        const std::int64_t end = m_clock.monotonicMs() + ms;
        // Sleeps in slices of at most 10 ms and serves the window after each one, until the
        // monotonic end passes: 25 ms sleeps 10, then 10, then the 5 left.
        for (std::int64_t left = ms; left > 0; left = end - m_clock.monotonicMs()) {
            QThread::msleep(std::uint64_t(left < 10 ? left : 10));
            serveWindow();
        }
    };
}

Station::~Station() = default;

bool Station::countUserInterfaceLock(bool lock)
{
    if (lock) {
        UserInterfaceLocked = true;
        return m_userInterfaceLocks++ == 0;
    }
    // An unlock with no lock open leaves both the count and the flag unchanged.
    if (m_userInterfaceLocks == 0)
        return false;
    if (--m_userInterfaceLocks > 0)
        return false;
    UserInterfaceLocked = false;
    return true;
}

void Station::RoutineDialogs::message(Kind kind, const QString &text)
{
    if (m_routines.cancelRequested())
        return;
    const PersonWait wait(m_routines);
    m_dialogs.message(kind, text);
}

Dialogs::Answer Station::RoutineDialogs::ask(const QString &text)
{
    if (m_routines.cancelRequested())
        return Answer::No;
    const PersonWait wait(m_routines);
    return m_dialogs.ask(text);
}

SData &Station::data() const
{
    if (!m_data)
        throw std::logic_error("Station has no data module");
    return *m_data;
}

void Station::exitProgram(int code)
{
    terminating = true;
    exitCode = code;
    // With a hook, control returns to the caller; terminating and exitCode are already set.
    if (exitHook)
        exitHook(code);
    else
        std::exit(code);
}
