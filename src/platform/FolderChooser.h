#pragma once

#include <QString>

// Asks the user where to write something: a save dialog in which a folder name is typed or
// picked. The window layer implements it; tests answer for the user.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // The dialog starts in `initialFolder` (empty: wherever the dialog starts by itself) with
    // `proposedName` filled in. Returns the full path chosen, or an empty text when the user
    // cancelled.
    virtual QString chooseFolder(const QString &initialFolder, const QString &proposedName) = 0;
};
