#pragma once

// The pieces the parts of the file layer share: descriptors, path bytes,
// failure texts, the renames and the record of what a copy read. Not for use
// outside src/platform.

#include "platform/FileOps.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QString>

#include <functional>
#include <map>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileOps {
// Takes over the open folder descriptor fd (O_PATH), opened by `path`.
FolderHandle adoptFolder(int fd, const QString &path);
} // namespace FileOps

namespace FileOps::detail {

class ReplaceGroup;
class RecordedGroups;

// An injected failure looks like a failing disk.
constexpr int kInjectedError = EIO;
// The source differs from what it was when the copy began (size,
// modification or change time): it was written to meanwhile.
constexpr int kChanged = -1;

// The tags of this program's temporary names, which show their role: a copy
// being written (locked while its writer lives), and an item set aside (old
// item of a replacement, recorded in the journal first).
inline constexpr const char *kPartialTag = ".part";
inline constexpr const char *kAsideTag = ".aside";

inline QByteArray enc(const QString &path) { return QFile::encodeName(path); }
inline QString dec(const QByteArray &path) { return QFile::decodeName(path); }

QString errorText(int err);
QString failure(const char *what, const QString &path, int err);
Result failed(const QString &text);
Result fromErrno(const char *what, const QString &path, int err);

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    // Takes over fd, closing the one held before.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Hands the descriptor over: it is no longer closed here.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes and reports the result, which for a written file can be the
    // first sign of a failed write.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

inline qint64 nanos(const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// One name inside a folder: not empty, not "." or "..", no "/".
inline bool isSingleName(const QByteArray &n) { return !n.isEmpty() && n != "." && n != ".." && !n.contains('/'); }

// Whether the file system of the open item fd may not keep an item's inode
// number and birth time for the item's life (FileSystemKind.cpp): true for
// FAT-like sticks, overlays, network and FUSE file systems and any other not
// known to keep them. `path` is for the fault seam. `facts`: the folder
// handle's (FolderFacts, FolderHandle::State::FileSystem), where fd is a
// folder held open: its file system is then asked once while it is held.
bool unstableInodes(int fd, const QByteArray &path, std::atomic<quint64> *facts = nullptr);
// The same from the file system's type (statfs f_type): true where it keeps
// them.
bool lastingType(quint64 fsType);
// Whether the open item fd is one its file system gives the owner its mount
// names, not the user who made it (FileOps::ownerGivenByMount: the kernel's
// FAT, exFAT and NTFS drivers and root's FUSE driver of a block device, for
// an item of the very owner its mount names). `path` is for the fault seam
// (MountOwner).
bool mountOwned(int fd, const QString &path);

// What tells the volume that holds the open item fd from any other, where
// device numbers do not (two cards in one reader slot, or one after the
// other under one loop device, get the same number): for FAT, exFAT and
// NTFS, the serial number and size written in the volume's boot sector when
// it was formatted (read from the mounted device, or where it cannot be read
// the serial number the system's device database took from it and the
// device's size). Empty where the mount names no volume (another kind of
// file system, no device behind it: an overlay, a network share); nullopt
// where it names one that cannot be read now (a user who may read neither the
// device nor a device database), which tells nothing either way. Read once
// per mount where the kernel numbers mounts for good (Linux 6.8 and later),
// and with `memo` (a folder handle's, FolderHandle::State::FileSystem) once
// while a folder on it is held open, on any kernel; what could not be read is
// asked again.
std::optional<QByteArray> volumeOf(int fd, FolderHandle::State::Volume *memo = nullptr);
// What tells the file system of the open item fd from any other where it
// keeps inode numbers, the card it is on (FileOps::Kept::volume): for ext2, ext3, ext4 and Btrfs the id statfs gives, which the
// kernel makes of the UUID written at the format (read from the mounted file
// system, not from its device; on Btrfs with the subvolume's number). Empty for any other file system, whose id
// tells no more than its device number, and where it cannot be asked.
QByteArray fileSystemId(int fd);
// That id as the card of a folder on it: on ext2/3/4 for every folder; on
// Btrfs only for one whose marks every card shares (a stick's top folder),
// where nothing else tells it: later kernels mix the device number into a
// Btrfs id, or give a copy mounted beside its original a passing one, and a
// user's folder there is told by its birth time whatever its device number.
QByteArray cardOfFolder(const QByteArray &fileSystemId, bool marksEveryCardShares);
// The kernel's number for the mount that holds the open item fd, which it
// gives no other mount while it runs; 0 where the kernel has none such
// (before Linux 6.8; the fault seam's UniqueMountId withholds it).
quint64 mountOf(int fd);
// What tells this run of the system from any other (the kernel's boot
// number), read once; empty where it cannot be read.
QByteArray bootId();
// The generation number of the item `rel` in the open folder dir (rel "."
// for the folder itself), which ext2/3/4 change whenever they hand out an
// inode number again: what tells a new item under a freed number from the
// old one where no birth time is kept. Nullopt for a link or anything else
// that is no file or folder, for an item that cannot be opened for reading,
// or where the file system has none.
std::optional<quint32> generationAt(int dir, const char *rel);

QByteArray folderOf(const QByteArray &path);
inline QByteArray nameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }
QByteArray withoutEndSlash(QByteArray path);

// Where an item of a placement stands: `rel` inside the open folder `dir`, or
// the path `rel` itself where dir is AT_FDCWD. Through a folder handle, every
// step of a placement acts on the folder the handle was opened on, whatever is
// renamed or swapped for a link in its path meanwhile. `path` is the item's
// full path, for texts and the set-aside journal.
struct Spot
{
    int dir = AT_FDCWD;
    QByteArray rel;
    QByteArray path;
    // For the open folder itself (rel "."): its handle's mark that it was
    // looked through for partial copies already; none for any other spot.
    std::atomic<bool> *swept = nullptr;
    // For the open folder itself or an item right in it, reached through its
    // handle: what was learnt of the folder's file system (FolderFacts); none
    // for a spot reached by path.
    std::atomic<quint64> *facts = nullptr;
    // For the open folder itself or an item right in it, reached through its
    // handle: the record of the replaces made in it through that handle
    // (SetAsideJournal.h), made durable once for them all.
    std::shared_ptr<ReplaceGroup> *replaces = nullptr;
    // For the open folder itself or an item right in it, reached through its
    // handle: the volume the folder is on, read once while it is held.
    FolderHandle::State::Volume *volume = nullptr;
    // For the open folder itself or an item right in it, reached through a
    // handle a run keeps: that run's records of replaces (RecordedFolders).
    RecordedGroups *recorded = nullptr;
};
inline Spot spotOf(const QByteArray &path) { return {AT_FDCWD, path, path}; }

// What a folder's file system is, learnt once while a folder on it is held
// open (FolderHandle::State::FileSystem): a file system's type cannot change
// under a folder held open, and neither can what that type allows. Flags in
// the low half, the file system's type (statfs f_type) in the high half.
namespace FolderFacts {
inline constexpr quint64 kTypeAsked = 1;      // its type is known (in the high half)
inline constexpr quint64 kNoUnnamedFiles = 4; // it refuses unnamed files (O_TMPFILE)
inline constexpr quint64 kNoLinks = 8; // it refuses a second name for a file (link(2))
inline constexpr quint64 kNoExchange = 16; // it refused to exchange two items (renameat2 RENAME_EXCHANGE)
// Whether `fact` is known to hold (false where nothing is kept).
inline bool known(const std::atomic<quint64> *facts, quint64 fact)
{
    return facts && (facts->load(std::memory_order_relaxed) & fact) == fact;
}
inline void learn(std::atomic<quint64> *facts, quint64 fact)
{
    if (facts)
        facts->fetch_or(fact, std::memory_order_relaxed);
}
// The file system's type, once kTypeAsked is known.
inline quint64 fsType(const std::atomic<quint64> *facts) { return facts ? facts->load(std::memory_order_relaxed) >> 32 : 0; }
inline quint64 typeFact(quint64 fsType) { return (fsType & 0xffffffffu) << 32; }
} // namespace FolderFacts
// The item `name` inside the folder s.
inline Spot childOf(const Spot &s, const QByteArray &name) { return {s.dir, s.rel + '/' + name, s.path + '/' + name}; }
// The item `name` beside s, in the same folder.
Spot besideOf(const Spot &s, const QByteArray &name);
// The folder that holds s.
Spot folderSpot(const Spot &s);

// A hidden name in the folder of `beside`, unlikely to be taken; the callers
// create it exclusively and pick another one when it is.
Spot tempSpot(const Spot &beside, const char *tag);

// Returns 0 and the names in the open folder fd (its handle stays usable for
// the *at calls), or the error.
int listFolder(int fd, std::vector<QByteArray> *names);

// Renames from to to (replacing what stands there unless noReplace); returns
// 0 or the error. hookPath is what the fault seam is asked about.
int renameItem(const Spot &from, const Spot &to, bool noReplace, const QString &hookPath);
int syncFolder(const Spot &folder, const QString &hookPath);

// One item of a copied source as the copy read it; a folder lists the items
// that were copied out of it.
struct Mark
{
    QByteArray name;
    mode_t type = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    std::vector<Mark> items;
};

void setMark(Mark &m, const struct stat &st);
bool matches(const struct stat &st, const Mark &m);
// The item and everything copied out of it are as the copy read them.
bool unchanged(const Spot &item, const Mark &m);

// The identity of the item (the link itself for a link); nullopt when
// nothing stands there.
std::optional<Identity> identityAt(const Spot &item);

// Removal (FileRemove.cpp).
int removeTree(const Spot &item, bool ownTree, QString *error);
void discard(const Spot &temp);

// What is left of a source whose items were removed one by one.
struct Leftover
{
    bool any = false;
    QString why; // the first reason
    void keep(const QString &reason)
    {
        if (!any)
            why = reason;
        any = true;
    }
};

// Whether some process holds a file open for writing.
enum class Writing {
    No,
    Yes,
    // No lease to be had: another user's file, a file system without leases,
    // where its file system gives files real owners. Taken as Yes wherever a
    // source would be removed on its strength.
    CannotTell,
    // Only a look at every process could tell, and this one runs where not
    // all are in sight (a container, a sandbox). Taken as Yes likewise.
    OutOfSight,
};
// Asks the lease about the open file fd (opened read-only), shown as `shown`
// (the path for the fault seam: RefuseLease, MountOwner). Where only a look at
// the processes could tell (a stick mounted for every user), No: for a
// question that writingAt asks again before anything rests on it.
Writing openForWriting(int fd, const QString &shown);
// The same for the file `name` of the open folder `parent`, while it still
// is the item `st` (else CannotTell), where needed by a look at the
// processes.
Writing writingAt(int parent, const QByteArray &name, const struct stat &st, const QString &shown);
// Whether this process sees the processes of the whole system in /proc.
bool seesEveryProcess();
// Whether a process this one may look into holds the file `name` (the item
// st) of the open folder `parent` open for writing: Yes or No, else
// CannotTell, or OutOfSight where the processes of the system are not all in
// sight (WriterLook.cpp).
Writing seenOpenForWriting(int parent, const QByteArray &name, const struct stat &st, const QString &shown);
// Watches the folder open at `folder` and its files `names`, which the
// calling thread's run is about to take, where only a look at the processes
// could tell their writers (FileOps::expectToTake).
void expectSources(int folder, const std::vector<QByteArray> &names);
// Held around an open of the source `name` (its last name) in the open
// folder `folder` (-1 where the caller has none at hand) that this run
// makes, so that the watch of that folder tells it from another program's
// (WriterLook.cpp).
class OwnOpen
{
public:
    OwnOpen(int folder, const QByteArray &name);
    ~OwnOpen();
    OwnOpen(const OwnOpen &) = delete;
    OwnOpen &operator=(const OwnOpen &) = delete;

private:
    int m_folder;
    QByteArray m_name;
};
// Why a file some process may still write into (w: Yes or CannotTell) was
// kept where it is; `shown` is its path.
QString keptWhileWritten(Writing w, const QString &shown);

// Removes what of the copied source m (named m.name in the open folder
// `parent`) is still as it was copied; a file some process may still write
// into stays. What is kept and why goes into `left`.
void removeCopied(int parent, const Mark &m, const QString &shown, Leftover &left);
QByteArray lockedFolder(int parent, const Mark &m, const QByteArray &path);

class PartialHold;

// Copying (FileCopy.cpp).
struct CopyJob
{
    QString hookPath; // the final target, for the fault seam and for texts
    QByteArray finalName; // the copy's name once it is complete, in the folder it is written in
    bool durable = false;
    Mark mark;        // what was copied, as it was read
    QString error;
    bool madeTop = false; // the top item was created (and is this job's to remove)
    bool keepOwner = false; // give the copy the source's owner and group where the process may
    // The source file, opened by the caller (see openSourceFile): the copy
    // reads this very descriptor. -1: the copy opens the source itself.
    int sourceFd = -1;
    std::shared_ptr<PartialHold> lock; // holds the partial copy's lock and record
    // A move to another file system that replaces an item: where its source
    // stands, for the replace's record with `mark` (a start then tells that
    // the move was not finished).
    QByteArray movedFrom;
    // Where the file system has them, a copied file is written as an unnamed
    // file in the target's folder and only named once complete: then this
    // holds it, the partial-copy name the copy returns stands for nothing on
    // disk, and nothing needs recording or sweeping.
    std::shared_ptr<Fd> unnamed;
    // Why the dates of the copy (or of an item in it) are not the source's:
    // its file system made it another's and refused them to the process.
    // Empty where every date was kept.
    QString datesNotKept;
};

// Gives the complete unnamed copy of `job` the name `to`, which must be free
// (EEXIST when it is not; nothing is replaced). Asks the fault seam (Rename)
// with hookPath. Returns 0 or the error.
int nameUnnamed(const CopyJob &job, const Spot &to, const QString &hookPath);

int copyToTemp(const Spot &source, const Spot &dst, CopyJob &job, Spot *temp);

// Opens the source item as a copy reads it, when it is a file: without
// blocking, following a link or taking a terminal (the seam's Open step
// first). Returns 0 with fd open on a file; 0 with fd not open for anything
// else (the copy looks at it itself); or an error, with `error` set.
// `folder`: the open folder that holds the source, where the caller has it
// (OwnOpen).
int openSourceFile(const Spot &source, Fd &fd, QString *error, int folder = -1);

// The errors by which a file system refuses to exchange two items.
inline bool cannotExchange(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }
// Exchanges the items at a and b, which must both exist and stand in one
// folder (the callers exchange an item with one beside it under a hidden
// name). Returns 0 or the error. The kernel's refusal (cannotExchange) is the
// file system's answer: where b was reached through a folder handle, it is
// remembered with what that handle's device learnt (FolderFacts::kNoExchange),
// so that later replaces through any folder held open there do not try again.
// The fault seam asks with hookPath: its Exchange refuses with EINVAL,
// unremembered, as a file system without exchanges does, and its Rename fails
// with EIO.
int exchangeItems(const Spot &a, const Spot &b, const QString &hookPath);

// Removes one item without recursion: a file or link, or a folder only when
// it is empty. Asks the fault seam (Remove) with `shown`.
int removeOne(const Spot &item, const QString &shown);

} // namespace FileOps::detail
