#include "reports/ui/SelectMemberDlg.h"

SelectMemberDlg::SelectMemberDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectMemberDlg"));
    setWindowTitle(QStringLiteral("Select Member"));
}
