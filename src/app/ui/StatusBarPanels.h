#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <array>

class CourtPanelsModel;
class QLabel;
class QStatusBar;

// The panels of the main window's status bar, left to right: the clock, the USB board's state,
// the loop heartbeat (it flashes with every session pass), the computer ("Master [..]" or
// "Slave [..]" with the version, red while the master is offline), the lasting warnings (white on
// red: the club's files reached over a share; a warning the club must act on, until an operator
// has clicked it), the three doors "A1", "A2", "A3" (lime while a door is open) and the day/night
// sensor. Every panel keeps to one line: the status bar never changes its height.
class StatusBarPanels : public QObject {
    Q_OBJECT
public:
    explicit StatusBarPanels(QStatusBar *bar);

    QLabel *DateTimePanel() const { return m_dateTime; }
    QLabel *USBPanel() const { return m_usb; }
    QLabel *StatusTimeOutPanel() const { return m_heartbeat; }
    QLabel *ComputerPanel() const { return m_computer; }
    QLabel *AccessPanel(int door) const { return door >= 1 && door <= 3 ? m_access[std::size_t(door - 1)] : nullptr; }
    QLabel *DayNightPanel() const { return m_dayNight; }
    QLabel *ShareWarningPanel() const { return m_shareWarning; }
    QLabel *StandingWarningPanel() const { return m_standingWarning; }
    QLabel *StationAlertPanel() const { return m_alert; }

    // The panels of the doors, the day/night sensor and the board follow the court panels model.
    void bindPanels(CourtPanelsModel *panels);

    void clear();
    // The computer panel: the text, on red when `alarm` is set, else on the button face.
    void showComputer(const QString &text, bool alarm);
    // A lasting warning in white on red, beside the computer panel.
    void showShareWarning(const QString &text);
    // The warnings the club must act on (none: the panel is hidden); a click on the panel is
    // told by standingWarningClicked.
    void showStandingWarnings(const QStringList &warnings);
    // The station's state while it lasts (the club database cannot be reached, no master runs,
    // writes fail), in white on red in the computer panel's place, on one line (a longer text ends
    // in an ellipsis and is read whole in the tool tip); empty: hidden, the computer panel back. A
    // panel of its own, not the status bar's message: the message would hide the clock and the
    // heartbeat.
    void showAlert(const QString &text);
    QString alertText() const;
    // One session pass ran: the heartbeat panel swaps between green and the button face.
    void toggleHeartbeat();
    void clearHeartbeat();

Q_SIGNALS:
    void standingWarningClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyPanels();

    QPointer<CourtPanelsModel> m_panels;
    QLabel *m_dateTime;
    QLabel *m_usb;
    QLabel *m_heartbeat;
    // The heartbeat panel's two looks, made once, and whether it shows the green one.
    QPalette m_heartbeatFace;
    QPalette m_heartbeatLit;
    bool m_heartbeatOn = false;
    QLabel *m_computer;
    std::array<QLabel *, 3> m_access{};
    QLabel *m_dayNight;
    QLabel *m_shareWarning;
    QLabel *m_standingWarning;
    QLabel *m_alert;
};
