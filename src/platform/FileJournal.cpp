#include "platform/FileOpsInternal.h"
#include "platform/OwnItems.h"

#include "platform/FaultInjection.h"
#include "platform/Paths.h"

#include <QDir>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/vfs.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

// The set-aside journal and the cleaning up after a placement that was
// stopped half-way (the program killed, the machine down).
//
// Each set-aside gets one small record file in the settings folder's
// .TempFolder, written and flushed before the item is renamed aside, removed
// once the set-aside is over. A record holds the two paths as bytes, each
// ended by a NUL (a path may hold any other byte); the record of the
// program's own copy holds its device, inode and how its file system keeps
// inode numbers after them.
namespace FileOps {

namespace detail {

namespace {

constexpr char kRecordMagic[] = "pelmoria-set-aside";
constexpr char kOwnCopyMagic[] = "pelmoria-set-aside-own-copy";
constexpr char kRecordPrefix[] = "set-aside-";
constexpr char kUnstableFlag[] = "unstable-inodes";
constexpr char kStableFlag[] = "stable-inodes";

bool unstableInodes(int fd, const QByteArray &path);

QByteArray journalFolderBytes() { return enc(journalFolder()); }

// The journal's folder, made when the settings folder is there (never the
// settings folder itself: its absence marks a first start).
int ensureJournalFolder()
{
    const QByteArray folder = journalFolderBytes();
    if (::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

struct SetAside
{
    QByteArray aside;
    QByteArray original;
    bool own = false; // the program's own copy, not an old item
    quint64 dev = 0;
    quint64 ino = 0;
    bool unstable = false; // its file system may not keep inode numbers
};

bool readRecord(const QByteArray &path, SetAside *r)
{
    Fd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    QByteArray bytes;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buf, n);
        if (bytes.size() > 3 * 65536)
            return false;
    }
    const QList<QByteArray> parts = bytes.split('\0');
    // magic, aside, original, [for an own copy: device, inode, how its file
    // system keeps inode numbers,] and the empty rest after the last NUL
    r->own = parts.size() == 7 && parts[0] == kOwnCopyMagic;
    if (!(r->own || (parts.size() == 4 && parts[0] == kRecordMagic)) || !parts.last().isEmpty()
        || parts[1].isEmpty() || parts[2].isEmpty())
        return false;
    r->aside = parts[1];
    r->original = parts[2];
    if (r->own) {
        r->dev = parts[3].toULongLong();
        r->ino = parts[4].toULongLong();
        r->unstable = parts[5] == kUnstableFlag;
    }
    return true;
}

QString recordFailure(const QByteArray &original, int err)
{
    return QStringLiteral("Cannot record the set-aside of %1 in %2: %3")
        .arg(dec(original), journalFolder(), errorText(err));
}

} // namespace

int JournalRecord::write(const QByteArray &aside, const QByteArray &original, QString *error, const Spot *ownCopy)
{
    QByteArray bytes = QByteArray(kRecordMagic) + '\0' + aside + '\0' + original + '\0';
    int err = 0;
    m_ownByName = false;
    if (ownCopy) {
        Fd item(::openat(ownCopy->dir, ownCopy->rel.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (item.get() < 0 || ::fstat(item.get(), &st) != 0) {
            err = errno;
        } else {
            m_ownByName = unstableInodes(item.get(), aside);
            bytes = QByteArray(kOwnCopyMagic) + '\0' + aside + '\0' + original + '\0'
                + QByteArray::number(quint64(st.st_dev)) + '\0' + QByteArray::number(quint64(st.st_ino)) + '\0'
                + (m_ownByName ? kUnstableFlag : kStableFlag) + '\0';
        }
    }
    const QByteArray folder = journalFolderBytes();
    if (!err)
        err = ensureJournalFolder();
    for (int attempt = 0; !err && attempt < 100; ++attempt) {
        m_path = folder + '/' + kRecordPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        Fd fd(::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            err = errno;
            if (err == EEXIST) {
                err = 0;
                continue;
            }
            break;
        }
        for (qsizetype done = 0; !err && done < bytes.size();) {
            const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno != EINTR)
                err = errno;
            else if (n > 0)
                done += n;
        }
        if (!err && FaultInjection::shouldFail(FaultInjection::Op::Flush, dec(m_path)))
            err = kInjectedError;
        if (!err && ::fsync(fd.get()) != 0)
            err = errno;
        if (const int closeErr = fd.close(); !err)
            err = closeErr;
        if (!err)
            err = syncFolder(spotOf(folder), dec(folder));
        if (err) {
            ::unlink(m_path.constData());
            m_path.clear();
        }
        break;
    }
    if (err) {
        m_ownByName = false;
        if (error)
            *error = recordFailure(original, err);
        return err;
    }
    m_aside = aside;
    m_original = original;
    return 0;
}

int JournalRecord::beforeExchange(QString *error)
{
    if (!m_ownByName)
        return 0;
    // The plain record is on disk before the own one goes, and the own one is
    // gone for good before anything is exchanged: a start that finds both
    // looks at the own one first, which still names the copy.
    JournalRecord plain;
    if (const int err = plain.write(m_aside, m_original, error))
        return err;
    const QByteArray folder = journalFolderBytes();
    int err = ::unlink(m_path.constData()) == 0 ? 0 : errno;
    m_path = plain.m_path;
    plain.m_path.clear();
    m_ownByName = false;
    if (!err)
        err = syncFolder(spotOf(folder), dec(folder));
    if (err && error)
        *error = recordFailure(m_original, err);
    return err;
}

void JournalRecord::clear()
{
    m_ownByName = false;
    if (m_path.isEmpty())
        return;
    ::unlink(m_path.constData());
    m_path.clear();
}

namespace {

constexpr char kPartialMagic[] = "pelmoria-partial";
constexpr char kAnnouncedMagic[] = "pelmoria-partial-announced";
constexpr char kPartialPrefix[] = "partial-";

// File systems that may not keep inode numbers across mounts (FAT-like, exFAT,
// NTFS, FUSE, SMB, NFS, overlays, and any other not known to keep them): a
// partial copy on a stick that was unplugged and plugged again has another
// inode number than its record says, and a user's item there may have the
// recorded one. There it is known by its folder and its unique name only.
// Where the file system cannot be asked, it is taken for one of those.
// `path` is for the fault seam.
bool unstableInodes(int fd, const QByteArray &path)
{
    if (FaultInjection::shouldFail(FaultInjection::Op::UnstableInodes, dec(path)))
        return true;
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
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
        return false;
    default:
        return true;
    }
}

// The folder part of a path the kernel gives for an open item.
QByteArray folderPart(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return (folder.endsWith('/') ? folder : folder + '/') + name;
}

// Writes `bytes` as a partial-copy record under a fresh name in the journal
// folder; returns its path, or an empty array when it could not be written.
// With `lock`, the record is locked before it holds anything and stays so,
// its descriptor handed over in *lock: whoever finds it locked knows that
// its writer lives.
QByteArray writePartialRecord(const QByteArray &bytes, int *lock = nullptr)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray record = journalFolderBytes() + '/' + kPartialPrefix
            + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        Fd out(::open(record.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        if ((lock && ::flock(out.get(), LOCK_EX | LOCK_NB) != 0)
            || ::write(out.get(), bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size())
            || (!lock && out.close() != 0)) {
            ::unlink(record.constData());
            return {};
        }
        if (lock)
            *lock = out.release();
        return record;
    }
    return {};
}

// Whether the writer of an announcement is gone: nobody holds its lock. One
// that is gone meanwhile gave way to its full record (or was let go).
bool announcerGone(const QByteArray &record)
{
    Fd fd(::open(record.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// Writes the full record of the item st (locked by its writer), named by
// `recorded` (its folder as the kernel knows it, and its name) on a file
// system that keeps inode numbers or not. Returns the record's path, or an
// empty array.
QByteArray writeFullRecord(const struct stat &st, const QByteArray &recorded, bool unstable)
{
    const QByteArray bytes = QByteArray(kPartialMagic) + '\0' + QByteArray::number(quint64(st.st_dev)) + '\0'
        + QByteArray::number(quint64(st.st_ino)) + '\0' + recorded + '\0' + (unstable ? kUnstableFlag : kStableFlag)
        + '\0';
    return writePartialRecord(bytes);
}

// Writes the full record of the open item fd (locked by its writer) under
// the name it has, or is about to take, in its folder: the last name of
// `path`. Returns the record's path, or an empty array.
QByteArray writeFullRecord(int fd, const QByteArray &path)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {};
    // The path as the kernel knows the item's folder (links resolved), which
    // is how a sweep finds it where inode numbers are not kept. An unnamed
    // file about to be named shows as "<folder>/#<inode> (deleted)": its
    // folder part holds all the same.
    QByteArray recorded = path;
    {
        char buf[4096];
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(proc.constData(), buf, sizeof buf);
        if (n > 0 && size_t(n) < sizeof buf && buf[0] == '/')
            recorded = joined(folderPart(QByteArray(buf, n)), nameOf(path));
    }
    return writeFullRecord(st, recorded, unstableInodes(fd, recorded));
}

} // namespace

QByteArray presentFolderPath(int fd)
{
    char buf[4096];
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(proc.constData(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf || buf[0] != '/')
        return {};
    const QByteArray path(buf, n);
    return path.endsWith(" (deleted)") ? QByteArray() : path;
}

namespace {

// The folder `item` stands in, opened; -1 (errno set) when it cannot be.
int openFolderOf(const Spot &item)
{
    const Spot at = folderSpot(item);
    return ::openat(at.dir, at.rel.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// unstableInodes of the open folder `folder`, its file system asked once per
// folder handle where `facts` holds the handle's note (the seam is asked
// every time). An answer of "cannot be asked" is kept too: it counts as "may
// not keep them", the safe side.
bool unstableInodesOf(int folder, const QByteArray &path, std::atomic<unsigned> *facts)
{
    if (!facts)
        return unstableInodes(folder, path);
    if (FaultInjection::shouldFail(FaultInjection::Op::UnstableInodes, dec(path)))
        return true;
    if (!FolderFacts::known(facts, FolderFacts::kInodesAsked))
        FolderFacts::learn(facts, FolderFacts::kInodesAsked
                               | (unstableInodes(folder, path) ? FolderFacts::kUnstableInodes : 0u));
    return FolderFacts::known(facts, FolderFacts::kUnstableInodes);
}

// Writes the announcement of the item about to stand at `item` in the open
// folder `folder`, locked by this writer (its descriptor in *lock). Returns
// the record's path, or an empty array; *recorded and *unstable say how it
// names the item, for its full record.
QByteArray writeAnnouncement(int folder, const Spot &item, int *lock, QByteArray *recorded, bool *unstable)
{
    // Named as the sweep names it: the folder as the kernel knows it.
    const QByteArray present = presentFolderPath(folder);
    *recorded = present.isEmpty() ? item.path : joined(present, nameOf(item.rel));
    *unstable = unstableInodesOf(folder, *recorded, item.facts);
    const QByteArray bytes =
        QByteArray(kAnnouncedMagic) + '\0' + *recorded + '\0' + (*unstable ? kUnstableFlag : kStableFlag) + '\0';
    return writePartialRecord(bytes, lock);
}

QByteArray writeAnnouncement(int folder, const Spot &item, int *lock)
{
    QByteArray recorded;
    bool unstable = true;
    return writeAnnouncement(folder, item, lock, &recorded, &unstable);
}

} // namespace

std::shared_ptr<PartialHold> PartialHold::announce(const Spot &item)
{
    // The folder held open by a handle is used as it is; else it is opened.
    const Spot at = folderSpot(item);
    Fd opened;
    if (at.dir == AT_FDCWD || at.rel != ".") {
        opened.reset(openFolderOf(item));
        if (opened.get() < 0)
            return nullptr;
    }
    const int folder = opened.get() >= 0 ? opened.get() : at.dir;
    // The name is not looked up before it is announced. The caller makes the
    // item exclusively right after (O_EXCL, mkdirat, symlinkat), which refuses
    // a taken name, and on that refusal lets go of this hold, the
    // announcement first; while this writer lives, the announcement's lock
    // keeps every sweep off it. So an announcement could outlive its writer
    // naming an item the program did not make (which a sweep would then take
    // while empty) only if an item stood at the name already and the program
    // was killed between this record and that refusal. No item stands there:
    // the name is one of the program's own temporary names, which no
    // placement gives an item, with 64 bits just drawn from a securely seeded
    // random source; an item could carry it only by carrying those bits
    // before they were drawn. A look-up would not make that surer (an item
    // could still come between the look and the record), and it is one more
    // question for the disk per copy, which on a stick goes to its driver.
    std::shared_ptr<PartialHold> hold(new PartialHold);
    hold->m_path = item.path;
    // Without a journal the item is still made, and written under its lock
    // unrecorded: were it left over, no sweep would take it, the safe side.
    // The journal's folder is made only when the record finds it missing.
    hold->m_announcement = writeAnnouncement(folder, item, &hold->m_announcementLock, &hold->m_recorded,
                                             &hold->m_unstable);
    if (hold->m_announcement.isEmpty() && errno == ENOENT && ensureJournalFolder() == 0)
        hold->m_announcement = writeAnnouncement(folder, item, &hold->m_announcementLock, &hold->m_recorded,
                                                 &hold->m_unstable);
    return hold;
}

std::shared_ptr<PartialHold> PartialHold::take(int fd, const QByteArray &path)
{
    std::shared_ptr<PartialHold> hold(new PartialHold);
    hold->m_path = path;
    return hold->claim(fd) ? hold : nullptr;
}

bool PartialHold::claim(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    m_lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_lock < 0)
        return false;
    // Without a record the copy is still written under its lock; were it
    // left over, no sweep would take it: the safe side. Not flushed either,
    // for the same reason. An announced item is recorded in full as its
    // announcement named it, in the journal's folder it was written to a
    // moment ago.
    if (!m_announcement.isEmpty())
        m_record = writeFullRecord(st, m_recorded, m_unstable);
    else if (ensureJournalFolder() != 0)
        return true;
    else
        m_record = writeFullRecord(fd, m_path);
    // Recorded in full, and locked: the announcement has done its part. Only
    // now, so that a record names the item throughout. Were the full record
    // not written, the announcement still names the item while it is empty.
    if (!m_record.isEmpty())
        dropAnnouncement();
    return true;
}

int PartialHold::moveTo(const Spot &from, const Spot &to, const QString &hookPath)
{
    // Never recorded (no journal): it stays so, the safe side.
    const bool recorded = !m_record.isEmpty() || !m_announcement.isEmpty();
    QByteArray record;
    int announcementLock = -1;
    if (recorded) {
        // A record must never name what this program did not make.
        struct stat st;
        if (::fstatat(to.dir, to.rel.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return EEXIST;
        // An item that cannot be locked (a link) is only ever announced: it
        // is announced again under its new name.
        errno = 0;
        if (m_lock >= 0) {
            record = writeFullRecord(m_lock, to.path);
        } else if (const Fd folder(openFolderOf(to)); folder.get() >= 0) {
            record = writeAnnouncement(folder.get(), to, &announcementLock);
        }
        if (record.isEmpty())
            return errno ? errno : EIO;
    }
    if (const int err = renameItem(from, to, true, hookPath)) {
        if (!record.isEmpty())
            ::unlink(record.constData());
        if (announcementLock >= 0)
            ::close(announcementLock);
        return err;
    }
    if (!m_record.isEmpty())
        ::unlink(m_record.constData());
    m_path = to.path;
    dropAnnouncement();
    if (m_lock >= 0) {
        m_record = record;
    } else {
        m_announcement = record;
        m_announcementLock = announcementLock;
    }
    return 0;
}

void PartialHold::dropAnnouncement()
{
    if (!m_announcement.isEmpty())
        ::unlink(m_announcement.constData());
    m_announcement.clear();
    if (m_announcementLock >= 0)
        ::close(m_announcementLock);
    m_announcementLock = -1;
}

PartialHold::~PartialHold()
{
    if (!m_record.isEmpty())
        ::unlink(m_record.constData());
    dropAnnouncement();
    if (m_lock >= 0)
        ::close(m_lock);
}

namespace {

// At start: whether the copy a record names may still stand where it was
// written (else it was renamed into place, set aside or removed, or for an
// announcement never made, and the record is done with). Where inode numbers
// are not kept across mounts, the copy under its recorded name counts, and
// so does a folder that is not there now, where the record says it was
// written on such a file system: its medium may be unplugged. `inode`
// (device and inode) is none for an announcement: its item has none yet, and
// counts by its name alone.
bool stillStands(const QByteArray &path, const std::optional<std::pair<quint64, quint64>> &inode,
                 bool recordedUnstable)
{
    struct stat st;
    const bool there = ::lstat(path.constData(), &st) == 0;
    if (there && (!inode || (quint64(st.st_dev) == inode->first && quint64(st.st_ino) == inode->second)))
        return true;
    Fd folder(::open(folderPart(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno != ENOENT)
            return true; // cannot tell: keep it
        // No folder: a medium that is not plugged in, or a folder that is
        // gone for good. Only a record from an unstable file system is kept.
        return recordedUnstable;
    }
    return there && (recordedUnstable || unstableInodes(folder.get(), folderPart(path)));
}

// Whether the item st, under the set-aside name of an own copy's record in
// the open folder, is that copy. Where inode numbers are kept, by its device
// and inode: once the copy is exchanged with the old item, the old item
// stands under that name, and it has its own. Where they are not, by the name
// alone: such a record gives way to a plain set-aside before the copy is
// exchanged.
bool ownCopyStands(int folder, const struct stat &st, const SetAside &r)
{
    if (r.unstable)
        return true;
    return !unstableInodes(folder, r.aside) && quint64(st.st_dev) == r.dev && quint64(st.st_ino) == r.ino;
}

} // namespace

PartialRecords readPartialRecords(bool tidy)
{
    PartialRecords out;
    const QByteArray folder = journalFolderBytes();
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<QByteArray> names;
    if (dir.get() < 0 || listFolder(dir.get(), &names) != 0)
        return out;
    for (const QByteArray &name : names) {
        if (!name.startsWith(kPartialPrefix))
            continue;
        Fd fd(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        char buf[8192];
        const ssize_t n = fd.get() < 0 ? -1 : ::read(fd.get(), buf, sizeof buf);
        if (n <= 0)
            continue;
        const QList<QByteArray> parts = QByteArray(buf, n).split('\0');
        const QByteArray record = folder + '/' + name;
        // An announcement: magic, path, how the file system keeps inodes, and
        // the empty rest. One its writer still holds is being made.
        if (parts.size() == 4 && parts[0] == kAnnouncedMagic && parts[3].isEmpty() && !parts[1].isEmpty()) {
            if (tidy && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0
                && !stillStands(parts[1], std::nullopt, parts[2] == kUnstableFlag)) {
                ::unlinkat(dir.get(), name.constData(), 0);
                continue;
            }
            out.announced[parts[1]] = record;
            continue;
        }
        bool okDev = false, okIno = false;
        // magic, device, inode, path, [how the file system keeps inodes,] and
        // the empty rest after the last NUL
        if ((parts.size() != 5 && parts.size() != 6) || parts[0] != kPartialMagic || !parts.last().isEmpty()) {
            if (tidy)
                ::unlinkat(dir.get(), name.constData(), 0);
            continue;
        }
        const quint64 dev = parts[1].toULongLong(&okDev);
        const quint64 ino = parts[2].toULongLong(&okIno);
        if (okDev && okIno)
            out.byInode[{dev, ino}] = record;
        if (!parts[3].isEmpty())
            out.byPath[parts[3]] = record;
        const bool recordedUnstable = parts.size() == 6 && parts[4] == kUnstableFlag;
        if (tidy && !(okDev && okIno && stillStands(parts[3], std::pair(dev, ino), recordedUnstable)))
            ::unlinkat(dir.get(), name.constData(), 0);
    }
    return out;
}

void sweepPartialCopies(const Spot &folder)
{
    // Folders known to hold no partial copy of a gone writer, by path, device,
    // inode and birth time (an inode number alone may be reused by a new
    // folder): a folder is looked through once, and again only while a copy
    // in it was still being written.
    static std::mutex mutex;
    static std::set<std::tuple<QByteArray, quint64, quint64, qint64>> clean;

    // Through a handle that looked already, nothing is asked of the disk.
    if (folder.swept && folder.swept->load(std::memory_order_acquire))
        return;

    // One look by path decides in the common case, where the folder is known.
    struct statx sx;
    if (::statx(folder.dir, folder.rel.constData(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return;
    const auto key = std::make_tuple(folder.path, quint64(sx.stx_dev_major) << 32 | sx.stx_dev_minor, quint64(sx.stx_ino),
                                     (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec
                                                                 : qint64(0));
    {
        std::lock_guard lock(mutex);
        if (clean.count(key)) {
            if (folder.swept)
                folder.swept->store(true, std::memory_order_release);
            return;
        }
    }
    Fd dir(::openat(folder.dir, folder.rel.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || st.st_ino != sx.stx_ino)
        return;
    std::vector<QByteArray> names;
    if (listFolder(dir.get(), &names) != 0)
        return;
    bool busy = false;
    // Only a partial copy this program recorded is its own: an item that
    // merely has such a name (a user's, another program's) is never touched.
    std::optional<PartialRecords> recorded;
    std::optional<bool> unstable;
    std::optional<QByteArray> present;
    for (const QByteArray &name : names) {
        if (!OwnItems::isOwnTemporaryName(name) || !name.endsWith(kPartialTag))
            continue;
        if (!recorded)
            recorded = readPartialRecords();
        if (!present)
            present = presentFolderPath(dir.get());
        const QByteArray presentPath = present->isEmpty() ? QByteArray() : joined(*present, name);
        // A copied link, which cannot be locked, is the program's own once
        // its announcement's writer is gone.
        struct stat lst;
        if (::fstatat(dir.get(), name.constData(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode)) {
            const auto announced = recorded->announced.find(presentPath);
            if (announced == recorded->announced.end())
                continue;
            if (!announcerGone(announced->second))
                busy = true;
            else if (removeOne({dir.get(), name, folder.path + '/' + name}, dec(folder.path + '/' + name)) == 0)
                ::unlink(announced->second.constData());
            continue;
        }
        // Only a file or a folder can hold a lock; anything else is left.
        Fd item(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat ist;
        if (item.get() < 0 || ::fstat(item.get(), &ist) != 0 || !(S_ISREG(ist.st_mode) || S_ISDIR(ist.st_mode)))
            continue;
        if (::flock(item.get(), LOCK_EX | LOCK_NB) != 0) {
            busy = true; // its writer is at work
            continue;
        }
        // Still the item that is locked now, under the lock.
        struct stat now;
        if (::fstatat(dir.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != ist.st_dev
            || now.st_ino != ist.st_ino)
            continue;
        // Where inode numbers are kept, by device and inode; where they may
        // not be, by its folder as the kernel knows it now and its unique
        // name only, since after a new mount a user's item may carry the
        // inode number a record holds.
        if (!unstable)
            unstable = unstableInodes(dir.get(), folder.path);
        QByteArray record;
        if (!*unstable) {
            if (const auto byInode = recorded->byInode.find({quint64(ist.st_dev), quint64(ist.st_ino)});
                byInode != recorded->byInode.end())
                record = byInode->second;
        } else if (const auto byPath = recorded->byPath.find(presentPath); byPath != recorded->byPath.end()) {
            record = byPath->second;
        }
        if (record.isEmpty()) {
            // Announced, but its writer stopped before it locked the item and
            // recorded it in full. It is the program's own once that writer
            // is gone (the announcement's lock is free), and only while empty:
            // nothing is written into it before its full record.
            const auto announced = recorded->announced.find(presentPath);
            if (announced == recorded->announced.end())
                continue;
            if (!announcerGone(announced->second)) {
                busy = true;
                continue;
            }
            if (S_ISREG(ist.st_mode) && ist.st_size != 0)
                continue;
            if (removeOne({dir.get(), name, folder.path + '/' + name}, dec(folder.path + '/' + name)) == 0)
                ::unlink(announced->second.constData());
            continue;
        }
        QString ignored;
        if (removeTree({dir.get(), name, folder.path + '/' + name}, true, &ignored) == 0)
            ::unlink(record.constData());
    }
    if (!busy) {
        std::lock_guard lock(mutex);
        clean.insert(key);
        if (folder.swept)
            folder.swept->store(true, std::memory_order_release);
    }
}

} // namespace detail

using namespace detail;

QString journalFolder() { return Paths::settingsFolder() + QStringLiteral(".TempFolder"); }

QStringList recoverSetAsides()
{
    readPartialRecords(true);
    QStringList told;
    const QByteArray folder = journalFolderBytes();
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return told;
    std::vector<QByteArray> names;
    if (listFolder(dir.get(), &names) != 0)
        return told;
    std::sort(names.begin(), names.end());
    std::vector<std::pair<QByteArray, SetAside>> records;
    for (const QByteArray &name : names) {
        if (!name.startsWith(kRecordPrefix))
            continue;
        const QByteArray record = folder + '/' + name;
        SetAside r;
        if (!readRecord(record, &r)) {
            ::unlink(record.constData());
            continue;
        }
        records.emplace_back(record, r);
    }
    // The own copies first: one may be named by a plain record as well, if
    // the program stopped while its record was being written again before an
    // exchange, and it is still the copy then.
    std::stable_partition(records.begin(), records.end(), [](const auto &r) { return r.second.own; });
    for (const auto &[record, r] : records) {
        // Looked for in its folder. While the folder cannot be seen (a stick
        // that is out, a medium not mounted) or cannot be read, nothing can be
        // told, and the record stays for a later start: the item may be back
        // then. An item gone from a folder that is there is done with.
        const QByteArray name = nameOf(r.aside);
        Fd holder(::open(folderPart(r.aside).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (holder.get() < 0)
            continue;
        struct stat st;
        if (::fstatat(holder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                ::unlink(record.constData());
            continue;
        }
        if (r.own && ownCopyStands(holder.get(), st, r)) {
            // The program's own copy, whose source is intact: it goes, and
            // there is nothing to tell. Kept for a later start if it cannot.
            QString ignored;
            if (removeTree({holder.get(), name, r.aside}, true, &ignored) == 0)
                ::unlink(record.constData());
            continue;
        }
        const int err = renameItem(spotOf(r.aside), spotOf(r.original), true, dec(r.original));
        if (err == 0)
            told << QStringLiteral("%1 was put back.").arg(dec(r.original));
        else
            told << QStringLiteral("%1 is kept as %2 (%3).")
                        .arg(dec(r.original), dec(r.aside),
                             err == EEXIST ? QStringLiteral("its name is taken") : errorText(err));
        ::unlink(record.constData());
    }
    return told;
}

} // namespace FileOps
