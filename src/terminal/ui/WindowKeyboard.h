#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

// Gives a terminal window the keyboard, with or without a window manager: at once when the window
// is on the screen, otherwise as soon as it is. Without a window manager (a kiosk often runs
// without one) nobody hands the keyboard on: a window asked for it before it is on the screen
// never gets it, and a window that closes leaves it nowhere, so every terminal window takes it
// when it opens and the log-on window takes it back when one of the others closes.
class WindowKeyboard final : public QObject {
    Q_OBJECT
public:
    explicit WindowKeyboard(QWidget *window);

    // The window takes the keyboard, and its focused input (or the window itself) the keys.
    void take();
    // The window hides: a take still waiting for the screen is given up.
    void cancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeNow();

    QWidget *m_window;
    QPointer<QWindow> m_watched;
    bool m_waiting = false;
};
