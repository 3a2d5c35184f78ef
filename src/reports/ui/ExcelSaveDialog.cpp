/*
 * Asks for a path to save an Excel workbook with a Qt save dialog, opening in the given folder
 * when it exists, and returns the chosen path or an empty string.
 */
#include "reports/ui/ExcelSaveDialog.h"

#include <QDir>
#include <QFileDialog>

QString AskExcelSaveFile(QWidget *parent, const QString &proposedName, const QString &startFolder)
{
    QFileDialog dialog(parent, QStringLiteral("Select Path to Save File"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Excel Workbook (*.xlsx)"));
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    if (!startFolder.isEmpty() && QDir(startFolder).exists())
        dialog.setDirectory(startFolder);
    // The proposed name gets the extension added, so "Members" is offered as "Members.xlsx".
    dialog.selectFile(proposedName + QStringLiteral(".xlsx"));
    // Cancelling, or accepting with nothing selected, yields an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
