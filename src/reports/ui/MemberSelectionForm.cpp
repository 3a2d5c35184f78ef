#include "reports/ui/MemberSelectionForm.h"

MemberSelectionForm::MemberSelectionForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MemberSelectionForm"));
    setWindowTitle(QStringLiteral("Set Criteria for Report"));
}
