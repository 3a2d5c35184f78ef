#include "platform/LocalFileSystem.h"

#include <QFile>
#include <sys/vfs.h>

namespace {

// Magic numbers of statfs f_type for file systems that live on another computer.
constexpr unsigned long kNetworkTypes[] = {
    0x6969UL,      // NFS
    0xFF534D42UL,  // CIFS
    0xFE534D42UL,  // SMB2
    0x517BUL,      // SMB
    0x65735546UL,  // FUSE (sshfs, rclone, gvfs ...)
    0x01021997UL,  // 9p / v9fs
    0x5346414FUL,  // AFS
    0x6B414653UL,  // kAFS
    0x00C36400UL,  // Ceph
    0x0BD00BD0UL,  // Lustre
    0x47504653UL,  // GPFS
    0x013111A8UL,  // IBRIX
    0x73757245UL,  // Coda
};

}  // namespace

bool isLocalFileSystem(const QString &folder)
{
    struct statfs st {};
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty() || ::statfs(path.constData(), &st) != 0)
        return false;
    const unsigned long type = static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFUL;
    for (unsigned long t : kNetworkTypes)
        if (t == type)
            return false;
    return true;
}
