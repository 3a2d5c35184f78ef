#pragma once

// The backups a routine asks for (BackupService::BackupDataBase, and the hooks that stand for it
// in the parts below the backups): to the backup server's share, to the local disk, or to a
// folder the person picks.
namespace BackupKind {
enum Kind : int { RemoteServer = 1, LocalDisk = 2, UserSelected = 3 };
}  // namespace BackupKind
