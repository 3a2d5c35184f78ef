#include "office/ui/MemberDetailsForm.h"

MemberDetailsForm::MemberDetailsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MemberDetailsForm"));
    setWindowTitle(QStringLiteral("Member Details"));
}
