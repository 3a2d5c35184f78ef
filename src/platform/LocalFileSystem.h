#pragma once

#include <QString>

// Whether a folder lies on a file system of this computer rather than on a network share
// (NFS, CIFS/SMB, sshfs and other FUSE mounts, 9p, AFS, Ceph, Lustre ...). A folder that cannot
// be examined counts as not local.
bool isLocalFileSystem(const QString &folder);
