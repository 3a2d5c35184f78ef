#pragma once

#include <QString>

// What the stations' coordination shows on the main window. The main window implements it; the
// defaults show nothing (tests, a station without windows).
class StationStatusView {
public:
    virtual ~StationStatusView() = default;

    // The computer panel of the status bar: the text on red when `alarm` is set (the master is
    // offline), otherwise on the button-face colour.
    virtual void showComputerPanel(const QString &text, bool alarm)
    {
        (void)text;
        (void)alarm;
    }
    // Hides the terminal booking window, the log-on window and the member form where they are
    // shown (the master asks for exclusive use of the club database).
    virtual void hideSessionWindows() {}
    // The busy panel, yellow, with its label. With a progress maximum above 0 its progress bar is
    // shown with that maximum at position 0 and the label is blue at size 12.
    virtual void showBusyPanel(const QString &text, int progressMaximum)
    {
        (void)text;
        (void)progressMaximum;
    }
    virtual void setBusyProgress(int position) { (void)position; }
    virtual void hideBusyPanel() {}
    // The station's writes keep failing: the text stays on the status bar until it is called
    // again with an empty text (writes work again).
    virtual void showWriteFailure(const QString &text) { (void)text; }
    // The club database cannot be reached: the text stays on the status bar until it is called
    // again with an empty text (reconnected).
    virtual void showConnectionState(const QString &text) { (void)text; }
    // No station runs as master: the text stays on the status bar until it is called again with
    // an empty text (a master runs).
    virtual void showMasterAlert(const QString &text) { (void)text; }
};
