/*
 * Chooses a screen-saver tool from the platform name and the tools found on the search path, then
 * starts it detached. Any Environment hook left empty falls back to QStandardPaths or QProcess, so
 * callers may replace just one of them.
 */
#include "platform/ScreenSaver.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

ScreenSaver::ScreenSaver() : ScreenSaver(Environment{}) {}

ScreenSaver::ScreenSaver(Environment environment) : m_env(std::move(environment))
{
    if (!m_env.findExecutable)
        m_env.findExecutable = [](const QString &name) { return QStandardPaths::findExecutable(name); };
    if (!m_env.startDetached)
        m_env.startDetached = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
}

std::optional<ScreenSaver::Command> ScreenSaver::command(bool activate) const
{
    const QString platform = m_env.platformName.isEmpty() ? QGuiApplication::platformName() : m_env.platformName;
    const bool x11 = platform == QLatin1String("xcb");
    const bool wayland = platform.startsWith(QLatin1String("wayland"));
    if (!x11 && !wayland)
        return std::nullopt;

    // xdg-screensaver is tried first on both X11 and Wayland. xset talks to the X server, so it is
    // a fallback only on X11.
    const QString xdg = m_env.findExecutable(QStringLiteral("xdg-screensaver"));
    if (!xdg.isEmpty())
        return Command{xdg, {activate ? QStringLiteral("activate") : QStringLiteral("reset")}};
    if (x11) {
        const QString xset = m_env.findExecutable(QStringLiteral("xset"));
        if (!xset.isEmpty())
            return Command{xset,
                           {QStringLiteral("s"), activate ? QStringLiteral("activate") : QStringLiteral("reset")}};
    }
    return std::nullopt;
}

bool ScreenSaver::run(const std::optional<Command> &command)
{
    // With no tool for the platform nothing is started, and both activate() and deactivate()
    // answer false.
    if (!command)
        return false;
    // The answer says only that the program started; its exit status is never seen.
    return m_env.startDetached(command->program, command->arguments);
}

bool ScreenSaver::activate()
{
    return run(command(true));
}

bool ScreenSaver::deactivate()
{
    return run(command(false));
}
