#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Shown when the operator's password dialog confirmed itself after its 30 s: it says that nobody
// is logged in and how to log in, and it takes the keyboard until it is closed, so that a
// password typed after the time-out reaches nothing else (not the court display's log-on button,
// not the member log-on, not a log). Every key is swallowed; releasing Enter, Return or Escape
// closes the notice (on the release, so that no half of the key reaches the window below), as
// does its Close button. It does not hold the program: the monitoring loop goes on behind it.
class PasswordTimeoutNotice : public QDialog {
    Q_OBJECT
public:
    static const QString kText;

    explicit PasswordTimeoutNotice(QWidget *parent);

    QLabel *textLabel() const { return m_text; }
    QPushButton *closeButton() const { return m_close; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QLabel *m_text = nullptr;
    QPushButton *m_close = nullptr;
};
