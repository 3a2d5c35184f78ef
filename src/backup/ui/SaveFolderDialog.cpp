#include "backup/ui/SaveFolderDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

QString SaveFolderDialog::chooseFolder(const QString &initialFolder, const QString &proposedName)
{
    QWidget *parent = m_parent ? m_parent : QApplication::activeWindow();
    const QString start = initialFolder.isEmpty() ? proposedName : QDir(initialFolder).filePath(proposedName);
    // The filter shows folders only; an existing folder may be chosen without a question.
    return QFileDialog::getSaveFileName(parent, QString(), start, QStringLiteral("Folder (*.)"), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}
