#include "platform/FileOpsInternal.h"

#include "platform/FaultInjection.h"

#include <sys/vfs.h>

// What a file system keeps of an item for the item's whole life, told from
// the file system's type.
namespace FileOps::detail {

// File systems that may not keep inode numbers across mounts (FAT-like, exFAT,
// NTFS, FUSE, SMB, NFS, overlays, and any other not known to keep them): a
// partial copy on a stick that was unplugged and plugged again has another
// inode number than its record says, and a user's item there may have the
// recorded one. FAT-like sticks hand out new numbers even while mounted, once
// the kernel has dropped an item from its caches, and an overlay gives a folder
// of its lower layer a new birth time when it is first written to. The ones
// listed keep an item's inode number and its birth time (where they keep one)
// for as long as the item lives.
bool lastingType(quint64 fsType)
{
    switch (fsType) {
    case 0xef53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683e: // Btrfs
    case 0xf2f52010: // F2FS
    case 0x01021994: // tmpfs
    case 0x858458f6: // ramfs
    case 0x3153464a: // JFS
    case 0x52654973: // ReiserFS
    case 0x2fc12fc1: // ZFS
    case 0xca451a4e: // bcachefs
    case 0x3434:     // NILFS
        return true;
    default:
        return false;
    }
}

// Where the file system cannot be asked, it is taken for one that does not
// keep them. `path` is for the fault seam.
bool unstableInodes(int fd, const QByteArray &path)
{
    if (FaultInjection::shouldFail(FaultInjection::Op::UnstableInodes, dec(path)))
        return true;
    struct statfs fs;
    return ::fstatfs(fd, &fs) != 0 || !lastingType(quint64(fs.f_type));
}

} // namespace FileOps::detail
