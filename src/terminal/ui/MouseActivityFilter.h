#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class Kiosk;

// Mouse movement over the main window and any of its controls counts as the operator's activity
// (Kiosk::MouseMover). Moves over the program's other windows, keys and cards do not count.
// The filter switches mouse tracking on for the main window and its controls, so a move without a
// button pressed is reported too.
class MouseActivityFilter : public QObject {
public:
    MouseActivityFilter(Kiosk &kiosk, QWidget *mainWindow, QObject *parent = nullptr);
    ~MouseActivityFilter() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void track(QWidget *widget);

    Kiosk &m_kiosk;
    QPointer<QWidget> m_main;
};
