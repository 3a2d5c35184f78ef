/*
 * Clears a club folder of files left by interrupted copies and restricts access to what stays.
 * tidy first removes the archive skeleton and compaction target with their journals and temporary
 * copies, then restricts the folder and removes or restricts its own files by suffix. It then
 * walks the Archive, Compact and Data Backups folders recursively, doing the same and removing the
 * ".partial" folders after each walk. It returns the removed paths relative to the folder.
 */
#include "backup/ClubFolderTidy.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

const QString ClubFolderTidy::kArchiveFolder = QStringLiteral("Archive");
const QString ClubFolderTidy::kCompactFolder = QStringLiteral("Compact");
const QString ClubFolderTidy::kBackupFolder = QStringLiteral("Data Backups");
const QString ClubFolderTidy::kArchiveSkeleton = QStringLiteral("Empty.db");
const QString ClubFolderTidy::kCompactTarget = QStringLiteral("CompactCourts.db");
const QString ClubFolderTidy::kPartialSuffix = QStringLiteral(".partial");

namespace {

// The files of a copy under way: the file, its journal and the copy of it under its temporary name.
QStringList copyUnderWay(const QString &file)
{
    return {file, file + QStringLiteral("-journal"), file + ClubFolderTidy::kPartialSuffix};
}

}  // namespace

QStringList ClubFolderTidy::tidy(const QString &folder)
{
    const QDir dir(folder);
    QStringList removed;
    // Only files and links are removed; a removal that fails is left out of the result without an
    // error.
    const auto remove = [&](const QString &path) {
        const QFileInfo file(path);
        if ((file.isFile() || file.isSymLink()) && QFile::remove(path))
            removed << dir.relativeFilePath(path);
    };

    // Six paths, e.g. "Archive/Empty.db", "Archive/Empty.db-journal" and
    // "Archive/Empty.db.partial", then the same three for "Compact/CompactCourts.db".
    for (const QString &path : copyUnderWay(dir.filePath(kArchiveFolder + u'/' + kArchiveSkeleton))
                                   + copyUnderWay(dir.filePath(kCompactFolder + u'/' + kCompactTarget)))
        remove(path);

    // The folder itself and what lies in it, the archive, compaction and backup folders with
    // everything below them.
    PrivateFiles::restrict(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.fileName().endsWith(kPartialSuffix))
            remove(entry.filePath());
        else
            PrivateFiles::restrict(entry.filePath());
    }
    for (const QString &sub : {kArchiveFolder, kCompactFolder, kBackupFolder}) {
        const QString path = dir.filePath(sub);
        // A subfolder that is a link is skipped, so nothing it points to is restricted or removed.
        if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
            continue;
        PrivateFiles::restrict(path);
        QStringList unfinished;  // folders still under their temporary name (a failed backup's)
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            if (entry.isFile() && entry.fileName().endsWith(kPartialSuffix))
                remove(entry.filePath());
            else if (entry.isDir() && !entry.isSymLink() && entry.fileName().endsWith(kPartialSuffix))
                unfinished << entry.filePath();
            else
                PrivateFiles::restrict(entry.filePath());
        }
        // Removed after the walk, not during it; a ".partial" folder inside another is gone with
        // its parent, which the isDir check skips.
        for (const QString &folderPath : std::as_const(unfinished))
            if (QFileInfo(folderPath).isDir() && QDir(folderPath).removeRecursively())
                removed << dir.relativeFilePath(folderPath);
    }
    return removed;
}
