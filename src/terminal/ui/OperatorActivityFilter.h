#pragma once

#include <QObject>

class Kiosk;

// A person's input in any of the program's windows counts as the operator's activity
// (Kiosk::MouseMover): a key pressed, a mouse button, the wheel, and mouse movement over any of
// its windows (the filter switches mouse tracking on for every widget, so a move without a button
// pressed is reported too). Only input from the window system counts: the keys the program sends
// itself from a player's keypad keep no operator logged in.
class OperatorActivityFilter : public QObject {
public:
    explicit OperatorActivityFilter(Kiosk &kiosk, QObject *parent = nullptr);
    ~OperatorActivityFilter() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Kiosk &m_kiosk;
};
