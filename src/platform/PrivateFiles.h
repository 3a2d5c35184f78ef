#pragma once

#include <QString>

// The club's files hold the members' PINs and balances and the mail password, so they are for
// the program's user alone: files 0600, folders 0700. That goes for the databases and their
// journals, the settings file, backups, archives and compaction copies alike.
namespace PrivateFiles {

// From now on every file and folder this process makes is its user's only (umask 077). The
// program and the setup tool call it first thing.
void restrictNewFiles();

// Takes every right of group and others from an existing file or folder; the owner's rights stay
// as they are. A symbolic link is left alone. False when it cannot (not the owner, a file
// system without Unix rights).
bool restrict(const QString &path);

// Makes a folder (and its parents) where it is missing and restricts it; false when it cannot be
// made (a folder that cannot be restricted still counts as made).
bool makeFolder(const QString &path);

}  // namespace PrivateFiles
