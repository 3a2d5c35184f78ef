#include "terminal/ui/PlayerAccountForm.h"

PlayerAccountForm::PlayerAccountForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PlayerAccountForm"));
    setWindowTitle(QStringLiteral("Member Lights Account"));
}
