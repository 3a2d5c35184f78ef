#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Whether the program can open its window, decided before the application object is made, so
// that a machine without a display gets one line that says what happened and what to do instead
// of the window system's abort.
namespace DisplayCheck {

// Reads an environment variable (empty when unset).
using Environment = std::function<QByteArray(const char *name)>;

// The one line to print when no window can be opened, empty when the platform may try: a platform
// named in QT_QPA_PLATFORM other than the X and Wayland ones (offscreen, vnc, ...) is left to
// itself; otherwise DISPLAY or WAYLAND_DISPLAY must name a display.
QString missingDisplay(const Environment &environment);

// The one line for a window system that could not be opened although a display was named.
QString unusableDisplay(const Environment &environment);

// The process's own environment.
QByteArray processEnvironment(const char *name);

// Makes the application object through `make`. The window system's complaints while it starts
// are held back; when it cannot start at all, the one line of unusableDisplay() is printed and
// the process ends with exit code 1 instead of the window system's abort. When it starts, the
// held-back messages are passed on as usual.
void guardStart(const std::function<void()> &make);

}  // namespace DisplayCheck
