#include "platform/FileOpsInternal.h"

#include "platform/FaultInjection.h"

#include <QFile>

#include <cstring>
#include <map>
#include <mutex>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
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
bool unstableInodes(int fd, const QByteArray &path, std::atomic<quint64> *facts)
{
    if (FaultInjection::shouldFail(FaultInjection::Op::UnstableInodes, dec(path)))
        return true;
    if (FolderFacts::known(facts, FolderFacts::kTypeAsked))
        return !lastingType(FolderFacts::fsType(facts));
    // On a stick the question goes to its driver, which counts the free space
    // as well: asked once while a folder on it is held.
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return true;
    const quint64 type = quint64(fs.f_type) & 0xffffffffu;
    FolderFacts::learn(facts, FolderFacts::kTypeAsked | FolderFacts::typeFact(type));
    return !lastingType(type);
}

namespace {

constexpr quint64 kFatType = 0x4d44;          // FAT (msdos, vfat)
constexpr quint64 kExfatType = 0x2011bab0;    // exFAT
constexpr quint64 kNtfsType = 0x5346544e;     // NTFS
constexpr quint64 kNtfs3Type = 0x7366746e;    // NTFS (ntfs3)
constexpr quint64 kFuseType = 0x65735546;

// The fields after the separator of the system's mount table's line for the
// mount of device number dev: its type, its source, its super options.
// Empty where it has none.
QByteArrayList mountFields(dev_t dev)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wanted = QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev));
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QByteArrayList f = line.split(' ');
        const qsizetype dash = f.indexOf("-");
        if (f.size() > 2 && f[2] == wanted && dash > 0)
            return f.mid(dash + 1);
    }
    return {};
}

// A field of the system's mount table for the mount of device number dev:
// `afterDash` 1 for its type, 2 for its source.
QByteArray mountField(dev_t dev, int afterDash) { return mountFields(dev).value(afterDash - 1); }

// What a mount's super options give `key` (as "uid=1000"): nullopt where
// they do not name it, -1 where its value is no number.
std::optional<qint64> optionNumber(const QByteArray &superOptions, const QByteArray &key)
{
    for (const QByteArray &option : superOptions.split(',')) {
        if (!option.startsWith(key + '='))
            continue;
        bool ok = false;
        const uint n = option.mid(key.size() + 1).toUInt(&ok);
        return ok ? qint64(n) : -1;
    }
    return std::nullopt;
}

} // namespace

} // namespace FileOps::detail

namespace FileOps {

// The kernel's FAT, exFAT and NTFS drivers give every item the owner of
// their uid= option (FAT and exFAT leave it out of the table for root; an
// NTFS driver may give items their own owners, and one that names none
// there is taken to). A FUSE driver of a stick's block device (`fuseblk`:
// exFAT, NTFS) names the user it serves, user_id=, which only root can be
// for a block device unless a user started a set-user-ID driver: such a
// driver may give its user's own files their real owner, so only root's
// counts. Whether a file there has a real owner all the same (NTFS through
// ntfs-3g with `permissions` or a user mapping, or ntfs3 with owners kept in
// the files, which the mount table shows nowhere) shows only where its owner
// is another than the one the mount names: a file of that very owner
// (root's, where root mounted ntfs-3g so) counts as the mount's.
// Other FUSE file systems (a passthrough, a share over SSH) and network
// shares may keep each user's own.
bool ownerGivenByMount(quint64 fsType, const QByteArray &mountType, const QByteArray &superOptions, unsigned owner)
{
    qint64 named = -1;
    switch (fsType) {
    case detail::kFatType:
    case detail::kExfatType:
        named = detail::optionNumber(superOptions, "uid").value_or(0);
        break;
    case detail::kNtfsType:
    case detail::kNtfs3Type:
        named = detail::optionNumber(superOptions, "uid").value_or(-1);
        break;
    case detail::kFuseType:
        if (mountType == "fuseblk" && detail::optionNumber(superOptions, "user_id") == 0)
            named = 0;
        break;
    default:
        break;
    }
    return named >= 0 && named == qint64(owner);
}

} // namespace FileOps

namespace FileOps::detail {

bool mountOwned(int fd, const QString &path)
{
    if (FaultInjection::shouldFail(FaultInjection::Op::MountOwner, path))
        return true;
    struct statfs fs;
    struct stat st;
    if (::fstatfs(fd, &fs) != 0 || ::fstat(fd, &st) != 0)
        return false;
    const quint64 type = quint64(fs.f_type) & 0xffffffffu;
    if (type != kFatType && type != kExfatType && type != kNtfsType && type != kNtfs3Type && type != kFuseType)
        return false;
    const QByteArrayList fields = mountFields(st.st_dev);
    return ownerGivenByMount(type, fields.value(0), fields.value(2), st.st_uid);
}

} // namespace FileOps::detail

namespace FileOps::detail {

namespace {

quint32 le32(const unsigned char *b) { return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24; }
quint64 le64(const unsigned char *b) { return quint64(le32(b)) | quint64(le32(b + 4)) << 32; }
quint16 le16(const unsigned char *b) { return quint16(b[0] | b[1] << 8); }

// The serial number and size a boot sector carries (FAT12/16/32, exFAT,
// NTFS); empty for any other.
QByteArray volumeFromBootSector(const unsigned char *b)
{
    auto hex = [](quint64 v) { return QByteArray::number(v, 16); };
    if (std::memcmp(b + 3, "EXFAT   ", 8) == 0)
        return "exfat:" + hex(le32(b + 100)) + ':' + QByteArray::number(le64(b + 72));
    if (std::memcmp(b + 3, "NTFS    ", 8) == 0)
        return "ntfs:" + hex(le64(b + 72)) + ':' + QByteArray::number(le64(b + 40));
    const quint32 sectors = le16(b + 19) ? le16(b + 19) : le32(b + 32);
    if (std::memcmp(b + 82, "FAT32   ", 8) == 0 && b[66] == 0x29)
        return "fat:" + hex(le32(b + 67)) + ':' + QByteArray::number(sectors);
    if (b[38] == 0x29 && std::memcmp(b + 54, "FAT", 3) == 0)
        return "fat:" + hex(le32(b + 39)) + ':' + QByteArray::number(sectors);
    return {};
}

// The source a mount of device number dev was made from, as the system's
// mount table names it (a FUSE mount of a stick names the stick's device, a
// network share its server, an overlay its type).
QByteArray mountSource(dev_t dev) { return mountField(dev, 2); }

// What the device database took from the block device dev: its file
// system's serial number, with the device's size in sectors.
QByteArray volumeFromDeviceDatabase(dev_t dev)
{
    const QByteArray id = QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev));
    QFile facts(QString::fromLatin1("/run/udev/data/b" + id));
    QFile size(QString::fromLatin1("/sys/dev/block/" + id + "/size"));
    if (!facts.open(QIODevice::ReadOnly) || !size.open(QIODevice::ReadOnly))
        return {};
    QByteArray uuid;
    for (const QByteArray &line : facts.readAll().split('\n'))
        if (line.startsWith("E:ID_FS_UUID="))
            uuid = line.mid(13);
    const QByteArray sectors = size.readAll().trimmed();
    return uuid.isEmpty() || sectors.isEmpty() ? QByteArray() : "uuid:" + uuid + ':' + sectors;
}

} // namespace

namespace {

// The volume of the mount of device number devNumber; empty where it names
// none (no device behind it: an overlay, a network share, a FUSE file system
// of its own; or another kind of file system), nullopt where it could not be
// read now (a device or image the user may not read, with no device database
// to tell it).
std::optional<QByteArray> readVolume(dev_t devNumber)
{
    const QByteArray source = mountSource(devNumber);
    // Only a local path names a device or an image; "//server/share" names a
    // share.
    if (!source.startsWith('/') || source.startsWith("//"))
        return QByteArray();
    struct stat dev;
    if (::stat(source.constData(), &dev) != 0)
        return std::nullopt;
    if (!S_ISBLK(dev.st_mode) && !S_ISREG(dev.st_mode))
        return QByteArray(); // such as /dev/fuse
    if (FaultInjection::shouldFail(FaultInjection::Op::ReadVolume, dec(source)))
        return std::nullopt;
    Fd device(::open(source.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    unsigned char boot[512];
    if (device.get() >= 0 && ::pread(device.get(), boot, sizeof boot, 0) == ssize_t(sizeof boot))
        return volumeFromBootSector(boot);
    if (!S_ISBLK(dev.st_mode))
        return std::nullopt;
    // Not readable by everyone: what the system read from it at plug-in.
    const QByteArray told = volumeFromDeviceDatabase(dev.st_rdev);
    return told.isEmpty() ? std::nullopt : std::optional(told);
}

// The kernel's number for one mount, never given to another mount while the
// system runs (newer kernels only).
constexpr unsigned kUniqueMountId = 0x4000U; // STATX_MNT_ID_UNIQUE

// The device of the open item fd and, where the kernel has one, the lasting
// number of its mount (else 0). False when fd cannot be asked.
bool deviceAndMount(int fd, dev_t *dev, quint64 *mount)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kUniqueMountId, &sx) != 0)
        return false;
    *dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    const bool unique = (sx.stx_mask & kUniqueMountId)
        && !FaultInjection::shouldFail(FaultInjection::Op::UniqueMountId, QString());
    *mount = unique ? sx.stx_mnt_id : 0;
    return true;
}

// What a mount's volume is cannot change while it is mounted: where the
// kernel names mounts for good, asked once per mount, so a stick's table and
// boot sector are not read for every folder. What could not be read is asked
// again next time.
std::optional<QByteArray> volumeOfMount(int fd)
{
    dev_t dev = 0;
    quint64 mount = 0;
    if (!deviceAndMount(fd, &dev, &mount))
        return std::nullopt;
    if (mount == 0)
        return readVolume(dev);
    static std::mutex mutex;
    static std::map<quint64, QByteArray> known;
    {
        std::lock_guard lock(mutex);
        if (const auto it = known.find(mount); it != known.end())
            return it->second;
    }
    const std::optional<QByteArray> volume = readVolume(dev);
    if (volume) {
        std::lock_guard lock(mutex);
        known.emplace(mount, *volume);
    }
    return volume;
}

} // namespace

std::optional<QByteArray> volumeOf(int fd, FolderHandle::State::Volume *memo)
{
    if (!memo)
        return volumeOfMount(fd);
    // The folders held open on the file system keep what was read (a volume,
    // or that its mount names none), which on a kernel without lasting mount
    // numbers is the only place it is kept: its mount cannot go while one is
    // held.
    std::lock_guard lock(memo->mutex);
    if (!memo->known) {
        const std::optional<QByteArray> volume = volumeOfMount(fd);
        if (!volume)
            return std::nullopt;
        memo->id = *volume;
        memo->known = true;
    }
    return memo->id;
}

quint64 mountOf(int fd)
{
    dev_t dev = 0;
    quint64 mount = 0;
    return deviceAndMount(fd, &dev, &mount) ? mount : 0;
}

QByteArray fileSystemId(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return {};
    const quint64 type = quint64(fs.f_type) & 0xffffffffu;
    if (type != 0xef53 && type != 0x9123683e) // ext2/3/4, Btrfs
        return {};
    quint32 id[2];
    static_assert(sizeof id == sizeof fs.f_fsid);
    std::memcpy(id, &fs.f_fsid, sizeof id);
    if (id[0] == 0 && id[1] == 0)
        return {};
    return (type == 0xef53 ? "ext:" : "btrfs:") + QByteArray::number(id[0], 16) + ':' + QByteArray::number(id[1], 16);
}

QByteArray cardOfFolder(const QByteArray &fileSystemId, bool marksEveryCardShares)
{
    return marksEveryCardShares || fileSystemId.startsWith("ext:") ? fileSystemId : QByteArray();
}

QByteArray bootId()
{
    static const QByteArray id = [] {
        QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }();
    return id;
}

std::optional<quint32> generationAt(int dir, const char *rel)
{
    int generation = 0;
    // A folder open for reading (as a walk holds it) answers itself.
    if (std::strcmp(rel, ".") == 0 && ::ioctl(dir, FS_IOC_GETVERSION, &generation) == 0)
        return quint32(generation);
    // The ioctl wants the item open for reading, which for a device or a
    // pipe would be an act on it: only a file or folder is opened, and only
    // the very item looked at (reopened through its O_PATH handle).
    const Fd at(::openat(dir, rel, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return std::nullopt;
    const QByteArray reopen = "/proc/self/fd/" + QByteArray::number(at.get());
    const Fd item(::open(reopen.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (item.get() < 0 || ::ioctl(item.get(), FS_IOC_GETVERSION, &generation) != 0)
        return std::nullopt;
    return quint32(generation);
}

} // namespace FileOps::detail
