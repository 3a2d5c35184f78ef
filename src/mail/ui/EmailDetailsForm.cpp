#include "mail/ui/EmailDetailsForm.h"

EmailDetailsForm::EmailDetailsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EmailDetailsForm"));
    setWindowTitle(QStringLiteral("General Emails"));
}
