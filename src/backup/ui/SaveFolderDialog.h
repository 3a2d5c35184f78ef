#pragma once

#include "platform/FolderChooser.h"

class QWidget;

// Asks for a folder in the platform's save dialog, over the active window: the user types or
// picks the name of the folder to write into.
class SaveFolderDialog final : public FolderChooser {
public:
    explicit SaveFolderDialog(QWidget *parent = nullptr) : m_parent(parent) {}
    QString chooseFolder(const QString &initialFolder, const QString &proposedName) override;

private:
    QWidget *m_parent;
};
