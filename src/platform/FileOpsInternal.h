#pragma once

// The pieces the parts of the file layer share: descriptors, path bytes,
// failure texts, the renames and the record of what a copy read. Not for use
// outside src/platform.

#include "platform/FileOps.h"

#include <QByteArray>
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
    // handle: what the handle learnt of the folder's file system (FolderFacts);
    // none for a spot reached by path.
    std::atomic<unsigned> *facts = nullptr;
};
inline Spot spotOf(const QByteArray &path) { return {AT_FDCWD, path, path}; }

// What a folder's file system is, learnt once per folder handle
// (FolderHandle::State::facts): a file system's type cannot change under a
// folder held open, and neither can what that type allows.
namespace FolderFacts {
inline constexpr unsigned kInodesAsked = 1;   // whether it keeps inode numbers is known:
inline constexpr unsigned kUnstableInodes = 2; // it may not keep them across mounts
inline constexpr unsigned kNoUnnamedFiles = 4; // it refuses unnamed files (O_TMPFILE)
inline constexpr unsigned kNoLinks = 8; // it refuses a second name for a file (link(2))
// Whether `fact` is known to hold (false where nothing is kept).
inline bool known(const std::atomic<unsigned> *facts, unsigned fact)
{
    return facts && (facts->load(std::memory_order_relaxed) & fact) == fact;
}
inline void learn(std::atomic<unsigned> *facts, unsigned fact)
{
    if (facts)
        facts->fetch_or(fact, std::memory_order_relaxed);
}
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
    // No lease to be had: another user's file, a file system without leases.
    // Taken as Yes wherever a source would be removed on its strength.
    CannotTell,
};
// Asks about the open file fd (opened read-only).
Writing openForWriting(int fd);
// The same for the file `name` of the open folder `parent`, while it still
// is the item `st` (else CannotTell).
Writing writingAt(int parent, const QByteArray &name, const struct stat &st);
// Why a file some process may still write into (w: Yes or CannotTell) was
// kept where it is; `shown` is its path.
QString keptWhileWritten(Writing w, const QString &shown);

// Removes what of the copied source m (named m.name in the open folder
// `parent`) is still as it was copied; a file some process may still write
// into stays. What is kept and why goes into `left`.
void removeCopied(int parent, const Mark &m, const QString &shown, Leftover &left);
QByteArray lockedFolder(int parent, const Mark &m, const QByteArray &path);

// A partial copy's claim while it is written: its lock, and its record in
// the journal folder (device and inode; its folder as the kernel knows it and
// its unique name, for file systems that do not keep inode numbers across
// mounts), which is what lets a later sweep tell the program's own leftover
// from a user's item of such a name.
//
// An item made under a partial-copy name is announced first: a record that
// names it by folder and name, locked by its writer, is written before the
// item is made, so a kill at any point leaves nothing that no record names.
// Once the item is made and locked, the full record takes the announcement's
// place. A copied link cannot be locked: its announcement stays its record
// while it is held, and follows it when it is renamed. Letting go removes the
// records, then the locks.
class PartialHold
{
public:
    // Announces the partial copy about to be made at `item`, a fresh name
    // that the caller then makes exclusively (letting go of the hold when
    // the name is taken). Null when the folder cannot be opened.
    static std::shared_ptr<PartialHold> announce(const Spot &item);
    // Locks the open item fd (a copy's top item, just made, or an unnamed
    // file about to be named) and records it under `path`. Nothing is held
    // when either fails.
    static std::shared_ptr<PartialHold> take(int fd, const QByteArray &path);
    // Locks and records the announced item, now made and open as fd; the
    // announcement goes once the full record is written. False when the
    // item cannot be locked.
    bool claim(int fd);
    // Renames the held item, standing at `from`, to the fresh partial-copy
    // name `to` (never replacing). A record naming it at `to` is written
    // first, and the one naming its old place goes once it is renamed, so a
    // kill in between leaves nothing that no record names. Returns 0 or the
    // error; on an error the item stays where it was, recorded as it was.
    int moveTo(const Spot &from, const Spot &to, const QString &hookPath);
    ~PartialHold();
    PartialHold(const PartialHold &) = delete;
    PartialHold &operator=(const PartialHold &) = delete;

private:
    PartialHold() = default;
    void dropAnnouncement();
    QByteArray m_path;
    int m_lock = -1;
    QByteArray m_record;
    int m_announcementLock = -1;
    QByteArray m_announcement;
    // How the announcement named the item (its folder as the kernel knew it,
    // and its name) and whether its file system may not keep inode numbers:
    // what its full record says.
    QByteArray m_recorded;
    bool m_unstable = true;
};

// The recorded partial copies: their record files by device and inode, and
// by the path they were written under (the folder as the kernel knew it, and
// the unique name); the announcements of items about to be made, by that
// path. With `tidy` (at start, before any copy is written), records whose
// copy no longer stands at the path it was written under are removed, and
// so are announcements whose item never came (unless their writer still
// holds them).
struct PartialRecords
{
    std::map<std::pair<quint64, quint64>, QByteArray> byInode;
    std::map<QByteArray, QByteArray> byPath;
    std::map<QByteArray, QByteArray> announced;
};
PartialRecords readPartialRecords(bool tidy = false);

// Copying (FileCopy.cpp).
struct CopyJob
{
    QString hookPath; // the final target, for the fault seam and for texts
    bool durable = false;
    Mark mark;        // what was copied, as it was read
    QString error;
    bool madeTop = false; // the top item was created (and is this job's to remove)
    bool keepOwner = false; // give the copy the source's owner and group where the process may
    // The source file, opened by the caller (see openSourceFile): the copy
    // reads this very descriptor. -1: the copy opens the source itself.
    int sourceFd = -1;
    std::shared_ptr<PartialHold> lock; // holds the partial copy's lock and record
    // Where the file system has them, a copied file is written as an unnamed
    // file in the target's folder and only named once complete: then this
    // holds it, the partial-copy name the copy returns stands for nothing on
    // disk, and nothing needs recording or sweeping.
    std::shared_ptr<Fd> unnamed;
};

// Gives the complete unnamed copy of `job` the name `to`, which must be free
// (EEXIST when it is not; nothing is replaced). Asks the fault seam (Rename)
// with hookPath. Returns 0 or the error.
int nameUnnamed(const CopyJob &job, const Spot &to, const QString &hookPath);

// The path the kernel knows the open folder fd by now (links resolved), or
// an empty array when it cannot say.
QByteArray presentFolderPath(int fd);

int copyToTemp(const Spot &source, const Spot &dst, CopyJob &job, Spot *temp);

// Opens the source item as a copy reads it, when it is a file: without
// blocking, following a link or taking a terminal (the seam's Open step
// first). Returns 0 with fd open on a file; 0 with fd not open for anything
// else (the copy looks at it itself); or an error, with `error` set.
int openSourceFile(const Spot &source, Fd &fd, QString *error);

// Removes the partial copies in folder whose writer is gone (their lock is
// free, or for a link its announcement's lock), and nothing else. A folder is
// looked through again only while it held a partial copy that was still being
// written; a folder reached through a handle that looked through it already
// is not looked at at all.
void sweepPartialCopies(const Spot &folder);

// Exchanges the items at a and b (both must exist). Returns 0, or EINVAL
// (among others) where the file system cannot exchange.
int exchangeItems(const Spot &a, const Spot &b, const QString &hookPath);

// Removes one item without recursion: a file or link, or a folder only when
// it is empty. Asks the fault seam (Remove) with `shown`.
int removeOne(const Spot &item, const QString &shown);

// One record of the set-aside journal, on disk before the set-aside happens.
//
// The item set aside is mostly a user's old item, which a start after a crash
// puts back. A replacing copy is set aside too, before it is exchanged with
// the old item: its record says it is this program's own copy (`ownCopy`,
// where it stands before the set-aside), which a start removes instead, its
// source being intact. Once the two are exchanged the set-aside name holds
// the old item, so the start tells the copy by its device and inode, where
// the file system keeps them; where it does not, the record becomes a plain
// set-aside before the exchange is tried (beforeExchange).
class JournalRecord
{
public:
    JournalRecord() = default;
    ~JournalRecord() = default;
    JournalRecord(const JournalRecord &) = delete;
    JournalRecord &operator=(const JournalRecord &) = delete;
    // Writes and flushes the record that the item at original (or the own
    // copy at ownCopy) will stand at aside. Returns 0 or the error (with a
    // text).
    int write(const QByteArray &aside, const QByteArray &original, QString *error, const Spot *ownCopy = nullptr);
    // The own copy's set-aside name may hold the old item from now on. Where
    // the record knows the copy by its name alone, it is written again as a
    // plain set-aside, on disk before this returns 0.
    int beforeExchange(QString *error);
    // The set-aside is over (put back, removed or reported): the record goes.
    void clear();

private:
    QByteArray m_path;
    QByteArray m_aside;
    QByteArray m_original;
    bool m_ownByName = false; // the record of an own copy, known by its name alone
};

} // namespace FileOps::detail
