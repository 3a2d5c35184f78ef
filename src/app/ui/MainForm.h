#pragma once

#include "app/MainView.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class StationApp;

// The club program's one main window: the courts, the members, the configuration and the data
// browser share it. It shows; the start-up, close and restart rules are the station's
// (StationApp), which it calls from its creation, its first activation and its close request.
class MainForm : public QMainWindow, public MainView {
    Q_OBJECT
public:
    explicit MainForm(StationApp &app, QWidget *parent = nullptr);
    ~MainForm() override;

    // Called when the application is to end (the window closed or the program restarting).
    std::function<void()> onQuit;

    // --- MainView ---
    void prepareOnCreate() override;
    void ResetBusyPanel() override;
    void setMainTitle(const QString &title) override;
    void setComputerPanel(const QString &text) override;
    void requestClose() override;
    WindowState windowState() const override;
    void quitApplication() override;

    // Brings the window to the front, restored when minimised (a second copy asked for it).
    void raiseWindow();

    // The status bar.
    QLabel *DateTimePanel() const { return m_dateTimePanel; }
    QLabel *StatusTimeOutPanel() const { return m_statusTimeOutPanel; }
    QLabel *ComputerPanel() const { return m_computerPanel; }
    QLabel *TestExceptPanel() const { return m_testExceptPanel; }
    // The menu items of this window's own routines; which of them a user sees is decided by
    // the user level.
    QAction *ExitMenu() const { return m_exitAction; }
    QAction *Restart1() const { return m_restartAction; }

    // The 500 ms clock tick: the date and time in the clock panel.
    void DateTimerTimer();
    // One session pass ran: the heartbeat panel changes colour.
    void toggleHeartbeat();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    StationApp &m_app;
    QTimer m_dateTimer;
    QLabel *m_dateTimePanel = nullptr;
    QLabel *m_statusTimeOutPanel = nullptr;
    QLabel *m_computerPanel = nullptr;
    QLabel *m_testExceptPanel = nullptr;
    QLabel *m_busyPanel = nullptr;
    QMenu *m_maintenanceMenu = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_restartAction = nullptr;
    bool m_activationQueued = false;
};
