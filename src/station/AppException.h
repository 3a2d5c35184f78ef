#pragma once

#include "platform/Hook.h"

#include <QString>
#include <exception>
#include <functional>

class Station;

// The application's handler of unhandled exceptions: every exception that reaches it becomes
// three logbook lines in category 9 ("EXCEPTION - " + the exception's class, its message, the
// class of the sender), then the user-interface thread pauses one second. When the exception
// ended the monitoring loop, the loop is entered again. It never shows a message; a silent abort
// is neither shown nor logged. An error that shows the club database lost (SData::noteFailure) is
// that state, not an exception: the data module says it once, and the handler writes nothing and
// does not pause.
class AppException {
public:
    static constexpr int kCategory = 9;
    static constexpr int kPauseMs = 1000;

    explicit AppException(Station &station);

    // Installed or removed for a while (a field validation shows its refusal as a plain message
    // instead; the configuration mode leaves exceptions to the platform's error box).
    bool isInstalled() const { return m_installed; }
    void install() { m_installed = true; }
    void remove() { m_installed = false; }

    // --- hooks set by the layers above ---
    // The pause: the thread sleeps without processing messages. Default: QThread::msleep.
    std::function<void(int ms)> sleep;
    struct Hooks {
        // Whether the monitoring loop has run before and is no longer running (the exception
        // ended it), and how it is entered again (the log-on in progress discarded first).
        Hook<bool()> loopEnded{"loopEnded"};
        Hook<void()> reenterLoop{"reenterLoop"};
        auto all() { return listHooks(*this, loopEnded, reenterLoop); }
    };
    Hooks &hooks() { return m_hooks; }
    // Handles one exception. Returns normally in every case. While the handler is removed the
    // exception's message is shown as an error instead (the platform's error box), unlogged; an
    // exception that ended the monitoring loop enters it again either way.
    void handle(std::exception_ptr error, const QString &senderClass);

    // The class name and message of an exception, as the logbook lines show them.
    static QString className(std::exception_ptr error);
    static QString message(std::exception_ptr error);
    // True for the silent abort.
    static bool isSilent(std::exception_ptr error);

private:
    // Whether the error shows the connection to the club's databases lost (noted by the data
    // module, which says it once).
    bool connectionLost(std::exception_ptr error) const;

    Hooks m_hooks;
    Station &m_station;
    bool m_installed = true;
};
