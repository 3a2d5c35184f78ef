#pragma once

#include "terminal/LogonView.h"

#include <QDialog>
#include <QFont>
#include <map>
#include <optional>

class LogonController;
class WindowKeyboard;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;

// The log-on window of the court terminal, "Player Logon": member number and PIN, the member's
// details and balances, the option list and the inputs of a session request, the message panel,
// and on the right the club information and the member's status lists. Created hidden at start-up
// with the other windows; setController() joins it to the terminal's LogonController, which
// decides everything it shows.
//
// It is driven by key events posted to its focused input (the player keypad) as much as by a
// keyboard: digits type into the inputs, Tab and Enter move to the next input (leaving, and so
// checking, the current one), Esc ends the log-on or goes back to the main menu, and the arrow
// keys move in the option list. The focused input is always the controller's active control, also
// while the window is hidden or not the active window.
class CourtLogonForm : public QDialog, public LogonView {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 782;
    static constexpr int kClientHeight = 513;

    explicit CourtLogonForm(QWidget *parent = nullptr);
    ~CourtLogonForm() override;

    // The terminal's logic (not owned); null detaches the window.
    void setController(LogonController *controller);
    LogonController *controller() const { return m_controller; }
    // A stay-on-top window (the default), or a normal one while a development environment runs.
    void setStayOnTop(bool stayOnTop);
    // The window takes the keyboard (a booking or account window has just closed over it), with
    // or without a window manager: its active input gets the keys typed next.
    void takeKeyboard();

    // The widget of a part of the window (null for None).
    QWidget *widget(LogonItem item) const;
    QLineEdit *lineEdit(LogonItem item) const;
    QListWidget *MemberOptionsList() const { return m_optionsList; }
    QListWidget *MemberStatusListBox() const { return m_memberStatusList; }
    QListWidget *FutureStatusListBox() const { return m_futureStatusList; }
    QTextEdit *RichEdit() const { return m_richEdit; }
    QLabel *label(LogonItem item) const;
    // The on-screen key of a keypad key number (1 to 16; null when there is none).
    QWidget *keyPanel(int keyNumber) const;

    // --- LogonView ---
    void setVisible(LogonItem item, bool visible) override;
    bool isVisible(LogonItem item) const override;
    void setEnabled(LogonItem item, bool enabled) override;
    bool isEnabled(LogonItem item) const override;
    void setText(LogonItem item, const QString &text) override;
    QString text(LogonItem item) const override;
    void setAlert(LogonItem item, bool alert) override;
    void setFocus(LogonItem item) override;
    void setLines(LogonItem item, const QStringList &lines) override;
    int currentRow(LogonItem item) const override;
    void setCurrentRow(LogonItem item, int row) override;
    void moveErrorPanel(int left, int top, int height) override;
    void setPlayerInformation(const QString &text, int color, const QString &font) override;
    void showWindow() override;
    void hideWindow() override;
    bool windowVisible() const override;
    bool isActiveForm() const override;
    void bringToFront() override;
    void processMessages() override;

    using QDialog::isEnabled;
    using QDialog::isVisible;
    using QDialog::setEnabled;
    using QDialog::setFocus;
    using QDialog::setVisible;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    QLineEdit *addEdit(QWidget *parent, LogonItem item, const QString &name, int maxLength, bool password);
    QLabel *addLabel(QWidget *parent, const QString &text, const QRect &geometry, const QString &name = {});
    QFrame *addPanel(LogonItem item, const QString &name, const QRect &geometry);
    void addKey(QWidget *parent, const QString &caption, int keyNumber, const QRect &geometry);
    void onFocusChanged(QWidget *old, QWidget *now);
    LogonItem itemOf(const QObject *object) const;

    LogonController *m_controller = nullptr;
    std::map<LogonItem, QWidget *> m_items;
    std::map<LogonItem, QList<QWidget *>> m_companions;  // captions shown and hidden with an input
    std::map<int, QWidget *> m_keys;
    QListWidget *m_optionsList = nullptr;
    QListWidget *m_memberStatusList = nullptr;
    QListWidget *m_futureStatusList = nullptr;
    QTextEdit *m_richEdit = nullptr;
    std::optional<QFont> m_informationFont;  // the window's own font of the information text
    QFrame *m_errorPanel = nullptr;
    bool m_placed = false;
    bool m_reflagging = false;  // setStayOnTop is making the window anew
    WindowKeyboard *m_keyboard = nullptr;
};
