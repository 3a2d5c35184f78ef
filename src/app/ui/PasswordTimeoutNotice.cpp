/*
 * Builds the non-modal notice shown after the password dialog timed out, and keeps the keyboard to
 * itself while it is open. The dialog takes strong focus while its Close button never does. The
 * key handlers accept every key so none passes on. Only a real release of Return, Enter or Escape
 * closes the notice, and the event override consumes shortcut overrides before any shortcut can
 * fire.
 */
#include "app/ui/PasswordTimeoutNotice.h"

#include "app/ui/PasswordDlg.h"
#include "platform/GuardedConnect.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

const QString PasswordTimeoutNotice::kText =
    QStringLiteral("No password was entered within 30 seconds: nobody is logged in, the station shows "
                   "the court display only.\n\nTo log in as an operator, double-click the small \"Court\" "
                   "panel left of the court names and enter your password.\n\nPress Enter to close "
                   "this notice.");

PasswordTimeoutNotice::PasswordTimeoutNotice(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordTimeoutNotice"));
    setWindowTitle(PasswordDlg::kCaption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Closing deletes the notice, so the caller keeps no ownership and must not use a pointer to
    // it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    m_text = new QLabel(kText, this);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(360);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    // The keys stay with the notice itself: no child takes the focus.
    m_close->setFocusPolicy(Qt::NoFocus);
    // Not auto-default, so Enter never presses the button; Enter is handled only in
    // keyReleaseEvent.
    m_close->setAutoDefault(false);
    connectGuarded(m_close, &QPushButton::clicked, this, &QDialog::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    setFocusPolicy(Qt::StrongFocus);
}

namespace {

bool closesTheNotice(const QKeyEvent *event)
{
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

void PasswordTimeoutNotice::keyPressEvent(QKeyEvent *event)
{
    // Every press is consumed, Enter's included; the close waits for the release.
    event->accept();
}

void PasswordTimeoutNotice::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    // A held key sends auto-repeated releases; only the real release closes, so a key still held
    // from the password cannot close the notice early.
    if (!event->isAutoRepeat() && closesTheNotice(event))
        close();
}

bool PasswordTimeoutNotice::event(QEvent *event)
{
    // Shortcuts of the main window (its menus' accelerators) are not reached from here either.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override and returning true stops the event here, before Qt looks for a
        // matching shortcut.
        event->accept();
        return true;
    }
    return QDialog::event(event);
}
