/*
 * Builds the password dialog and runs its attempts. ask clears the field, shows the dialog
 * modally, and returns the typed text on OK or nothing on Cancel. A repeating timer, started once
 * in the constructor, calls Timer1Timer. That empties the field and clicks OK, so an unanswered
 * attempt returns an empty password and sets the flag that makes ask run onTimedOut.
 */
#include "app/ui/PasswordDlg.h"
#include "platform/GuardedConnect.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

const QString PasswordDlg::kCaption = QStringLiteral("Password Verification");
const QString PasswordDlg::kPrompt = QStringLiteral("Please enter your password");

PasswordDlg::PasswordDlg(QWidget *parent, std::unique_ptr<IntervalTimer> timer)
    : QDialog(parent), m_timer(timer ? std::move(timer) : std::make_unique<QtIntervalTimer>())
{
    setWindowTitle(kCaption);
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_label = new QLabel(kPrompt, this);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    // One "*" for each character typed, whatever the style's own password character.
    m_password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    m_label->setBuddy(m_password);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connectGuarded(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connectGuarded(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_password);
    layout->addLayout(buttons);
    // Wide enough for the whole caption in the window's title bar beside its buttons.
    setMinimumWidth(std::max(320, fontMetrics().horizontalAdvance(kCaption) * 3 / 2 + 140));

    m_timer->start(kConfirmIntervalMs, [this] { Timer1Timer(); });
}

PasswordDlg::~PasswordDlg()
{
    // Stopped before the members go, since the timer's callback captures this and would otherwise
    // reach a dialog being destroyed.
    m_timer->stop();
}

std::optional<QString> PasswordDlg::ask()
{
    m_password->clear();
    m_password->setFocus();
    // Reset for each attempt, so timedOut reports only the latest one.
    m_timedOut = false;
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    // A time-out clicks OK, so exec has returned Accepted; the hook runs only now, once the dialog
    // has closed, and the emptied text is still returned.
    if (m_timedOut && onTimedOut)
        onTimedOut();
    return m_password->text();
}

void PasswordDlg::Timer1Timer()
{
    m_timedOut = true;
    // Cleared before the click, so the accepted attempt carries an empty password, not whatever
    // was half typed.
    m_password->clear();
    m_ok->click();
}
