#include "terminal/ui/CourtLogonForm.h"

CourtLogonForm::CourtLogonForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CourtLogonForm"));
    setWindowTitle(QStringLiteral("Player Logon"));
}
