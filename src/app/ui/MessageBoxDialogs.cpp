/*
 * Implements Dialogs with modal QMessageBox calls. Each box is parented to the application's
 * active window and titled with the application's display name.
 */
#include "app/ui/MessageBoxDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QWidget *owner()
{
    return QApplication::activeWindow();
}

QString caption()
{
    return QApplication::applicationDisplayName();
}

}  // namespace

void MessageBoxDialogs::message(Kind kind, const QString &text)
{
    switch (kind) {
    case Kind::Information:
        QMessageBox::information(owner(), caption(), text);
        break;
    case Kind::Warning:
        QMessageBox::warning(owner(), caption(), text);
        break;
    case Kind::Error:
    // A confirmation shows the same critical box as an error.
    case Kind::Confirmation:
        QMessageBox::critical(owner(), caption(), text);
        break;
    }
}

Dialogs::Answer MessageBoxDialogs::ask(const QString &text)
{
    // No is the default button, so pressing Enter without choosing answers No.
    const auto answer =
        QMessageBox::question(owner(), caption(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Any result other than Yes, such as closing the box, counts as No.
    return answer == QMessageBox::Yes ? Answer::Yes : Answer::No;
}
