#pragma once

#include <QString>
#include <QStringList>

// What the master does for its data folder at every start.
//
// The club's files become their user's only: a club made before that rule had its databases,
// settings, backups and archives readable by every user of the PC, and they hold the members'
// PINs and the mail password.
//
// What an archive or a compaction that was killed half-way left behind goes: the skeleton of the
// archive ("Archive/Empty.db", a full copy of the club database until it is emptied), the
// compaction's target ("Compact/CompactCourts.db"), their journals, and every copy or backup
// folder still under its temporary name ("*.partial") in the folder, its archive and compaction
// folders and its backups. None of them is a file anyone may use, and each holds the same PINs and passwords.
// Only the master runs the archive and compaction of its folder, and it tidies before it runs
// anything, so nothing it removes can be in use.
class ClubFolderTidy {
public:
    static const QString kArchiveFolder;    // "Archive"
    static const QString kCompactFolder;    // "Compact"
    static const QString kBackupFolder;     // "Data Backups"
    static const QString kArchiveSkeleton;  // "Empty.db"
    static const QString kCompactTarget;    // "CompactCourts.db"
    static const QString kPartialSuffix;    // ".partial"

    // Tidies `folder`; returns the files it removed, as paths within the folder.
    static QStringList tidy(const QString &folder);
};
