#pragma once

#include <QString>
#include <QStringList>

// What the start-up, the close and the restart ask of the main window. The main window
// implements it; a test uses the defaults, which do nothing.
class MainView {
public:
    enum class WindowState { Normal, Maximized, Minimized };

    virtual ~MainView() = default;

    // Creation: the Courts, Timers and System Activity pages active; the hardware byte labels,
    // player and time panels and the header panels of the court display empty.
    virtual void prepareOnCreate() {}
    // First activation: the busy panel reset and the mail connection panel sized and centred.
    virtual void ResetBusyPanel() {}
    // Court panels 1 to 10 show their hints (on the master only).
    virtual void showCourtHints(bool show) { (void)show; }
    // The Internet Activity page (internet log open) and the Exception Reporting page.
    virtual void showOptionalPages(bool internetActivity, bool exceptionReporting)
    {
        (void)internetActivity;
        (void)exceptionReporting;
    }
    // The Courts page shown, the log-on button focused, the Club page of the configuration and
    // the first database of the Field Settings page selected.
    virtual void showStartPages() {}
    virtual void setMainTitle(const QString &title) { (void)title; }
    virtual void setComputerPanel(const QString &text) { (void)text; }
    // A warning that stays on the status bar (the club's files are reached over a share).
    virtual void showShareWarning(const QString &text) { (void)text; }
    // The warnings the club must act on that no operator has seen yet (none: nothing shown).
    virtual void showStandingWarnings(const QStringList &warnings) { (void)warnings; }

    // The log-on button of the Courts page takes the focus when nobody of the office is logged in
    // and the terminal's log-on window is hidden.
    virtual void FocusLogonButton() {}
    // The key setup page of the configuration (Hardware, KeyPads) is the page shown.
    virtual bool KeySetupPageShowing() const { return false; }

    // Asks the window to close; the close rules decide whether it does.
    virtual void requestClose() {}
    virtual WindowState windowState() const { return WindowState::Normal; }
    // Ends the application's event loop.
    virtual void quitApplication() {}
};
