/*
 * Decides, before the application object exists, whether a window can be opened, and guards the
 * making of that object. missingDisplay and unusableDisplay both read the platform through
 * platformOf and end their one line with the same advice. guardStart installs holdMessage as Qt's
 * message handler only while make() runs. During that time ordinary messages are stored in a
 * vector that guardStart owns, and a fatal one prints unusableDisplay's line and ends the process.
 * After make() returns, the previous handler is restored and the stored messages are replayed in
 * order.
 */
#include "app/DisplayCheck.h"

#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace DisplayCheck {

namespace {

const QString kWhatToDo =
    QStringLiteral("start it from a desktop session (X or Wayland), or set QT_QPA_PLATFORM=offscreen to run it "
                   "without a window.");

QString platformOf(const Environment &environment)
{
    // Only the part before the first colon counts, lowercased: "XCB:foo" gives "xcb" and
    // "Wayland-EGL" gives "wayland-egl"; unset gives empty.
    return QString::fromLocal8Bit(environment("QT_QPA_PLATFORM")).trimmed().section(u':', 0, 0).toLower();
}

}  // namespace

QString missingDisplay(const Environment &environment)
{
    const QString platform = platformOf(environment);
    // An empty platform lets Qt try both X and Wayland, so either variable being set is enough.
    const bool x = platform.isEmpty() || platform == QLatin1String("xcb");
    const bool wayland = platform.isEmpty() || platform.startsWith(QLatin1String("wayland"));
    if (!x && !wayland)
        return {};
    if (x && !environment("DISPLAY").trimmed().isEmpty())
        return {};
    if (wayland && !environment("WAYLAND_DISPLAY").trimmed().isEmpty())
        return {};
    // With QT_QPA_PLATFORM=wayland-egl, DISPLAY set and WAYLAND_DISPLAY empty, x is false, the
    // DISPLAY test is skipped, and the reason is "WAYLAND_DISPLAY is not set".
    const QString what = platform.isEmpty() ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
                         : x                ? QStringLiteral("DISPLAY is not set")
                                            : QStringLiteral("WAYLAND_DISPLAY is not set");
    return QStringLiteral("tessoran: no display to show the window on (%1); %2").arg(what, kWhatToDo);
}

QString unusableDisplay(const Environment &environment)
{
    QString platform = platformOf(environment);
    if (platform.isEmpty())
        platform = QStringLiteral("the default");
    const QString display = QString::fromLocal8Bit(environment("DISPLAY"));
    return QStringLiteral("tessoran: the window system could not be opened (platform %1, DISPLAY \"%2\"); %3")
        .arg(platform, display, kWhatToDo);
}

QByteArray processEnvironment(const char *name)
{
    return qgetenv(name);
}

namespace {

// File, function and category are owned copies, so they stay valid until replay.
struct Held {
    QtMsgType type;
    int line;
    QString text;
    QByteArray file;
    QByteArray function;
    QByteArray category;
};

std::vector<Held> *g_held = nullptr;
QtMessageHandler g_previous = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        QTextStream(stderr) << unusableDisplay(processEnvironment) << Qt::endl;
        std::fflush(stderr);
        // std::_Exit ends the process at once, so Qt never reaches its abort after a fatal
        // message.
        std::_Exit(1);
    }
    // Nothing is stored outside guardStart's window.
    if (!g_held)
        return;
    g_held->push_back(Held{type, context.line, text, QByteArray(context.file), QByteArray(context.function),
                           QByteArray(context.category)});
}

}  // namespace

void guardStart(const std::function<void()> &make)
{
    std::vector<Held> held;
    g_held = &held;
    g_previous = qInstallMessageHandler(holdMessage);
    make();
    // The old handler is restored before g_held is cleared, so holdMessage never stores into the
    // local vector after it is gone.
    qInstallMessageHandler(g_previous);
    g_held = nullptr;
    for (const Held &h : held) {
        // Empty byte arrays turn back into null pointers, the form the context had when it was
        // captured.
        const QMessageLogContext context(h.file.isEmpty() ? nullptr : h.file.constData(), h.line,
                                         h.function.isEmpty() ? nullptr : h.function.constData(),
                                         h.category.isEmpty() ? nullptr : h.category.constData());
        qt_message_output(h.type, context, h.text);
    }
}

}  // namespace DisplayCheck
