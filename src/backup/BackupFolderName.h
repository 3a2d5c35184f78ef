#pragma once

#include "platform/DateTime.h"

#include <QDate>
#include <QString>

// The names of backup folders. A dated backup (remote server or local disk) is made in a folder
// "Backup-YYYY-MM-DD HHhMMm " + the reason, for example "Backup-2026-03-07 23h05m End of Day";
// the removal of expired backups reads the date back from that name. A folder the user picks
// is proposed as "Backup YYYY-MM-DD User" (a blank, not a dash: it is never removed).
class BackupFolderName {
public:
    static const QString kPrefix;  // "Backup-"

    // "Backup-" + year + "-" + month + "-" + day + " " + hour + "h" + minute + "m " + reason.
    static QString make(DateTime when, const QString &reason);
    // "Backup " + year + "-" + month + "-" + day + " User".
    static QString userProposal(DateTime when);

    // Whether the name claims to be a dated backup (it begins with "Backup-").
    static bool hasPrefix(const QString &name);
    // The date of a folder named by make(): the whole pattern must be there and the date and
    // time must exist. False for anything else (the date is then left alone).
    static bool parse(const QString &name, QDate *date);
};
