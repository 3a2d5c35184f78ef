#pragma once

#include "station/PasswordPrompt.h"
#include "platform/IntervalTimer.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

// The operator's "Password Verification" dialog. One dialog serves the attempts of one log-in:
// each attempt clears the field and shows the dialog modally. Its timer fires 30 s after the
// dialog was made and every 30 s after that, across the attempts: it clears the field and
// presses OK, so a dialog nobody answers logs in the terminal-only user; `onTimedOut` then runs
// once the dialog has closed (the main window shows the outcome there and keeps the keys that the
// operator may still be typing away from everything else).
class PasswordDlg : public QDialog, public PasswordPrompt {
    Q_OBJECT
public:
    static constexpr int kConfirmIntervalMs = 30000;
    static const QString kCaption;  // "Password Verification"
    static const QString kPrompt;   // "Please enter your password"

    // `timer` drives the confirmation (default: a QTimer).
    explicit PasswordDlg(QWidget *parent = nullptr, std::unique_ptr<IntervalTimer> timer = {});
    ~PasswordDlg() override;

    // PasswordPrompt.
    std::optional<QString> ask() override;

    // The confirmation: empty field, OK.
    void Timer1Timer();
    // The last attempt was ended by the confirmation.
    bool timedOut() const { return m_timedOut; }
    // Runs after an attempt that the confirmation ended, when the dialog has closed.
    std::function<void()> onTimedOut;

    QLineEdit *Password() const { return m_password; }
    QPushButton *OKBtn() const { return m_ok; }
    QPushButton *CancelBtn() const { return m_cancel; }
    QLabel *PromptLabel() const { return m_label; }
    IntervalTimer &Timer1() const { return *m_timer; }

private:
    QLabel *m_label = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    std::unique_ptr<IntervalTimer> m_timer;
    bool m_timedOut = false;
};
