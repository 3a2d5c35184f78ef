#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Starts and ends the desktop's screen saver. On an X11 or Wayland desktop that has
// xdg-screensaver it is used (it knows the desktop's own screen saver); on X11 without it, the X
// server's screen saver through xset; elsewhere (a console, the offscreen platform of the tests)
// there is none and both calls do nothing.
//
// The tools are started as programs with their arguments, never through a shell, and never
// waited for: the monitoring loop asks to end the screen saver before every key of the player
// keypad and must not stall on it. Whatever the tool then does (for example when no screen saver
// is configured) is not examined.
class ScreenSaver {
public:
    struct Command {
        QString program;  // full path of the tool
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };

    // What the layer asks of the system; each may be replaced (tests).
    struct Environment {
        // The window system the program runs on ("xcb", "wayland", "offscreen" ...); empty: the
        // application's platform name.
        QString platformName;
        // The full path of a program found on the search path; empty when it is not there.
        std::function<QString(const QString &name)> findExecutable;
        // Starts a program with its arguments, detached; answers whether it started.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    };

    ScreenSaver();
    explicit ScreenSaver(Environment environment);

    // Starts the configured screen saver. True when a tool was started.
    bool activate();
    // Ends a running screen saver as a key press would (and restarts the idle count). True when a
    // tool was started.
    bool deactivate();

    // The commands activate() and deactivate() would start; none where the platform has no tool.
    std::optional<Command> activateCommand() const { return command(true); }
    std::optional<Command> deactivateCommand() const { return command(false); }

private:
    std::optional<Command> command(bool activate) const;
    bool run(const std::optional<Command> &command);

    Environment m_env;
};
