#include "platform/FileOpsInternal.h"

#include "platform/FaultInjection.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/vfs.h>

// Removing items: whole trees through folder handles, and what of a moved
// source is still as it was copied.
namespace FileOps {
namespace detail {

using FaultInjection::Op;

namespace {

// Removes the item `name` of the open folder `parent`, with everything in it.
// Each folder is read and emptied through a handle opened without following
// links, so a folder swapped for a link meanwhile leads nowhere else.
// `ownTree`: the item is this program's own temporary copy, whose folders may
// carry the read-only permissions of the source; they are opened up first.
int removeAt(int parent, const QByteArray &name, const QString &shown, bool ownTree, QString *error)
{
    if (FaultInjection::shouldFail(Op::Remove, shown)) {
        *error = failure("remove", shown, kInjectedError);
        return kInjectedError;
    }
    int err = 0;
    // An item that turns from folder into something else between two looks is
    // looked at again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::unlinkat(parent, name.constData(), 0) == 0)
            return 0;
        err = errno;
        if (err != EISDIR)
            break;
        if (ownTree)
            ::fchmodat(parent, name.constData(), S_IRWXU, AT_SYMLINK_NOFOLLOW); // what fails shows below
        Fd dir(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0) {
            err = errno;
            if (err == ENOTDIR || err == ELOOP)
                continue;
            break;
        }
        std::vector<QByteArray> names;
        if ((err = listFolder(dir.get(), &names))) {
            *error = failure("read the folder", shown, err);
            return err;
        }
        for (const QByteArray &child : names)
            if ((err = removeAt(dir.get(), child, shown + QLatin1Char('/') + dec(child), ownTree, error)))
                return err;
        dir.close();
        if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0)
            return 0;
        err = errno;
        break;
    }
    if (err == EISDIR)
        err = EBUSY;
    *error = failure("remove", shown, err);
    return err;
}

} // namespace

int removeTree(const Spot &item, bool ownTree, QString *error)
{
    const Spot s{item.dir, withoutEndSlash(item.rel), withoutEndSlash(item.path)};
    const QByteArray name = nameOf(s.rel);
    if (name.isEmpty() || name == "." || name == "..") {
        *error = failure("remove", dec(item.path), EINVAL);
        return EINVAL;
    }
    const Spot folder = folderSpot(s);
    Fd parent(::openat(folder.dir, folder.rel.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        const int err = errno;
        *error = failure("remove", dec(s.path), err);
        return err;
    }
    return removeAt(parent.get(), name, dec(s.path), ownTree, error);
}

// Removes this program's own temporary item, whatever permissions it carries.
void discard(const Spot &temp)
{
    QString ignored;
    removeTree(temp, true, &ignored);
}

namespace {

// The inode number of the system's first process-ID namespace, the one the
// kernel starts in, on every Linux since 3.8 (PROC_PID_INIT_INO).
constexpr ino_t kInitialPidNamespace = 0xEFFFFFFCU;

} // namespace

// Whether this process sees the processes of the whole system in /proc: only
// from the system's first process-ID namespace. In one of its own (a
// container, a sandbox such as bubblewrap or Flatpak makes, `unshare -p`),
// the processes outside it are hidden. The namespace is told by its file
// /proc/self/ns/pid, whose inode on the kernel's namespace file system is
// the namespace's number, whatever /proc it is reached through (the NSpid
// line of /proc/self/status starts at the namespace of the /proc mount,
// which in a sandbox with a /proc of its own is the sandbox's). Where that
// file cannot be read (no /proc, or the /proc of a namespace this process
// is not in), not. Asked anew each time: a test's child may have entered a
// namespace of its own after its parent asked.
bool seesEveryProcess()
{
    if (FaultInjection::shouldFail(Op::OwnPidNamespace, QString()))
        return false;
    const Fd ns(::open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC));
    struct stat st;
    struct statfs fs;
    return ns.get() >= 0 && ::fstatfs(ns.get(), &fs) == 0 && quint64(fs.f_type) == NSFS_MAGIC
        && ::fstat(ns.get(), &st) == 0 && st.st_ino == kInitialPidNamespace;
}

// A read lease is refused exactly while the file is open for writing; it is
// taken and given back at once. A lease is only granted on one's own file (or
// with CAP_LEASE) and only by file systems that have them: any other refusal
// says nothing either way. Where the file system gave the file the owner its
// mount names (a stick mounted for every user, through the kernel's driver or
// root's FUSE one: mountOwned), the lease refused for that owner (EACCES)
// says nothing of a writer: a writer there is told by what this process can
// see, the user's own processes (what writes into a file while it is copied
// shows in its dates: the callers look at them), and only where it sees
// every process (else CannotTell). Another user's program that writes the
// file is not seen, nor by mv, and the file is moved. Elsewhere, and for a
// file system without leases, no other test can see another user's writer
// (their processes' descriptors are hidden from this one), so that stays
// CannotTell. Nullopt where only a look at the processes can tell.
std::optional<Writing> leaseSays(int fd, const QString &shown)
{
    // A lease broken in the instant it is held raises SIGIO, which would end
    // the program; this program has no use for SIGIO.
    static std::once_flag quiet;
    std::call_once(quiet, [] { std::signal(SIGIO, SIG_IGN); });
    int err = EACCES;
    if (!FaultInjection::shouldFail(Op::RefuseLease, shown)) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            return Writing::No;
        }
        err = errno;
    }
    if (err == EAGAIN)
        return Writing::Yes;
    if (err != EACCES || !mountOwned(fd, shown))
        return Writing::CannotTell;
    return std::nullopt;
}

Writing openForWriting(int fd, const QString &shown) { return leaseSays(fd, shown).value_or(Writing::No); }

Writing writingAt(int parent, const QByteArray &name, const struct stat &st, const QString &shown)
{
    {
        Fd fd;
        {
            const OwnOpen own(parent, name);
            fd.reset(::openat(parent, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        }
        struct stat now;
        if (fd.get() < 0 || ::fstat(fd.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
            return Writing::CannotTell;
        if (const std::optional<Writing> lease = leaseSays(fd.get(), shown))
            return *lease;
    }
    return seenOpenForWriting(parent, name, st, shown);
}

QString keptWhileWritten(Writing w, const QString &shown)
{
    if (w == Writing::Yes)
        return QStringLiteral("%1 is still being written and was kept").arg(shown);
    if (w == Writing::OutOfSight)
        return QStringLiteral("%1 was kept: the program runs where it cannot see every other program, so one may "
                              "still be writing it")
            .arg(shown);
    return QStringLiteral("%1 was kept: another program may still be writing it").arg(shown);
}

// Removes the copied item m (named m.name in the open folder `parent`) only
// while it is as the copy read it, and of a folder only the items copied out
// of it; the folder itself goes with rmdir(2), which never takes one that
// still holds anything. So whatever changed or appeared since the copy stays,
// with the folders that hold it. A file some process may still write into
// stays too, also one that has not changed for a long while: a paused
// download goes on into its open file, and what it writes into a removed
// file is lost.
void removeCopied(int parent, const Mark &m, const QString &shown, Leftover &left)
{
    if (FaultInjection::shouldFail(Op::Remove, shown)) {
        left.keep(failure("remove", shown, kInjectedError));
        return;
    }
    struct stat st;
    if (::fstatat(parent, m.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        if (err != ENOENT) // gone already: nothing of it is left
            left.keep(failure("remove", shown, err));
        return;
    }
    auto changed = [&] { left.keep(QStringLiteral("%1 changed after it was copied").arg(shown)); };
    if ((st.st_mode & S_IFMT) != m.type) {
        changed();
        return;
    }
    if (m.type != S_IFDIR) {
        Writing w = Writing::No;
        if (!matches(st, m)) {
            changed();
        } else if (m.type == S_IFREG && (w = writingAt(parent, m.name, st, shown)) != Writing::No) {
            left.keep(keptWhileWritten(w, shown));
        } else if (::unlinkat(parent, m.name.constData(), 0) != 0) {
            const int err = errno;
            if (err != ENOENT)
                left.keep(failure("remove", shown, err));
        }
        return;
    }
    {
        // The names are known: the folder need not be readable, and it is
        // never followed if it became a link.
        Fd dir(::openat(parent, m.name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0) {
            const int err = errno;
            if (err == ENOTDIR || err == ELOOP)
                changed();
            else if (err != ENOENT)
                left.keep(failure("remove", shown, err));
            return;
        }
        for (const Mark &item : m.items)
            removeCopied(dir.get(), item, shown + QLatin1Char('/') + dec(item.name), left);
    }
    if (::unlinkat(parent, m.name.constData(), AT_REMOVEDIR) != 0) {
        const int err = errno;
        if (err == ENOTEMPTY || err == EEXIST)
            left.keep(QStringLiteral("%1 holds items that were not copied").arg(shown));
        else if (err != ENOENT)
            left.keep(failure("remove", shown, err));
    }
}

// The first folder of the copied source tree m (named m.name in the open
// folder `parent`, shown as `path`) that cannot be emptied; empty when there
// is none. Looked
// for before anything is removed, so a source with a read-only folder in it
// is kept whole rather than left half removed.
QByteArray lockedFolder(int parent, const Mark &m, const QByteArray &path)
{
    if (m.type != S_IFDIR)
        return {};
    // Looked into through handles, never through a link.
    Fd dir(::openat(parent, m.name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0 || ::faccessat(dir.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return path;
    for (const Mark &item : m.items)
        if (QByteArray locked = lockedFolder(dir.get(), item, path + '/' + item.name); !locked.isEmpty())
            return locked;
    return {};
}

} // namespace detail

using namespace detail;

Result remove(const QString &path)
{
    QString error;
    if (removeTree(spotOf(enc(path)), false, &error))
        return failed(error);
    return {};
}

namespace {

QByteArray linkTextAt(int parent, const QByteArray &name, qint64 size)
{
    QByteArray text(qsizetype(size > 0 ? size : 255) + 1, Qt::Uninitialized);
    ssize_t n;
    while ((n = ::readlinkat(parent, name.constData(), text.data(), size_t(text.size()))) == text.size())
        text.resize(text.size() * 2);
    if (n < 0)
        return {};
    text.truncate(n);
    return text;
}

// The copy (checked as `c`) holds the very bytes of the original (checked as
// `o`): both are read side by side, through descriptors that must still be
// those items, up to the first difference, and the copy must not have
// changed meanwhile. A file that cannot be read counts as differing, and
// `why` says why it was kept.
bool sameContent(const Spot &copy, const struct stat &c, const Spot &original, const struct stat &o, QString &why)
{
    Fd copyFd, origFd;
    QString error;
    const auto isChecked = [](const Fd &fd, const struct stat &checked) {
        struct stat st;
        return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && st.st_dev == checked.st_dev
            && st.st_ino == checked.st_ino && st.st_size == checked.st_size;
    };
    if (openSourceFile(copy, copyFd, &error) != 0 || openSourceFile(original, origFd, &error) != 0) {
        if (why.isEmpty())
            why = error;
        return false;
    }
    if (!isChecked(copyFd, c) || !isChecked(origFd, o))
        return false;
    bool same = false, copyFailed = false;
    if (const int err = compareBytes(copyFd.get(), origFd.get(), &same, &copyFailed)) {
        if (why.isEmpty())
            why = failure("read", dec(copyFailed ? copy.path : original.path), err);
        return false;
    }
    if (!same)
        return false;
    // Written to while it was read: what it holds now was not compared.
    struct stat after;
    return ::fstat(copyFd.get(), &after) == 0 && after.st_size == c.st_size
        && nanos(after.st_mtim) == nanos(c.st_mtim) && nanos(after.st_ctim) == nanos(c.st_ctim);
}

// Removes what of the copy `copyName` (in the open folder copyParent) still
// matches the original `origName` (in origParent, shown as origShown);
// deepest items first. Returns false when anything was kept; `why` gets the
// first removal or read that failed (a changed item is kept without a
// failure).
bool removeCopyAt(int copyParent, const QByteArray &copyName, int origParent, const QByteArray &origName,
                  const QString &shown, const QString &origShown, const CopyCheck &check, QString &why)
{
    struct stat c, o;
    if (::fstatat(copyParent, copyName.constData(), &c, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (::fstatat(origParent, origName.constData(), &o, AT_SYMLINK_NOFOLLOW) != 0
        || (c.st_mode & S_IFMT) != (o.st_mode & S_IFMT))
        return false;
    // Never the original itself, whatever was swapped in along the way.
    if (c.st_dev == o.st_dev && c.st_ino == o.st_ino)
        return false;
    bool all = true;
    int flags = 0;
    if (S_ISDIR(c.st_mode)) {
        Fd copyDir(::openat(copyParent, copyName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Fd origDir(::openat(origParent, origName.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::vector<QByteArray> names;
        if (copyDir.get() < 0 || origDir.get() < 0 || listFolder(copyDir.get(), &names) != 0)
            return false;
        for (const QByteArray &child : names)
            all = removeCopyAt(copyDir.get(), child, origDir.get(), child, shown + QLatin1Char('/') + dec(child),
                               origShown + QLatin1Char('/') + dec(child), check, why)
                && all;
        flags = AT_REMOVEDIR; // never takes a folder that still holds something
    } else if (S_ISLNK(c.st_mode)) {
        // A copied link says what the original says, relative or not.
        const QByteArray copyText = linkTextAt(copyParent, copyName, c.st_size);
        all = !copyText.isEmpty() && copyText == linkTextAt(origParent, origName, o.st_size);
    } else if (S_ISREG(c.st_mode)) {
        switch (check(c, o)) {
        case CopyMatch::Changed: all = false; break;
        case CopyMatch::Same: break;
        case CopyMatch::ByContent:
            all = sameContent(Spot{copyParent, copyName, enc(shown)}, c, Spot{origParent, origName, enc(origShown)}, o,
                              why);
            break;
        }
    } else {
        all = false;
    }
    if (!all)
        return false;
    if (FaultInjection::shouldFail(Op::Remove, shown)) {
        if (why.isEmpty())
            why = failure("remove", shown, kInjectedError);
        return false;
    }
    if (::unlinkat(copyParent, copyName.constData(), flags) != 0) {
        const int err = errno;
        if (err == ENOENT)
            return true;
        if (why.isEmpty() && err != ENOTEMPTY && err != EEXIST)
            why = failure("remove", shown, err);
        return false;
    }
    return true;
}

} // namespace

namespace {

// Reads up to `size` bytes of fd at `offset`, fewer only where the file
// ends. Returns how many, or -1 with errno set.
ssize_t readAt(int fd, char *to, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, to + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

int compareBytes(int a, int b, bool *same, bool *failedA)
{
    constexpr size_t kChunk = size_t(256) << 10;
    const std::unique_ptr<char[]> buffer(new char[2 * kChunk]);
    char *const bytesA = buffer.get();
    char *const bytesB = buffer.get() + kChunk;
    *same = false;
    for (off_t at = 0;; at += off_t(kChunk)) {
        const ssize_t n = readAt(a, bytesA, kChunk, at);
        if (n < 0) {
            *failedA = true;
            return errno;
        }
        const ssize_t m = readAt(b, bytesB, kChunk, at);
        if (m < 0) {
            *failedA = false;
            return errno;
        }
        if (n != m || std::memcmp(bytesA, bytesB, size_t(n)) != 0)
            return 0;
        if (size_t(n) < kChunk)
            break;
    }
    *same = true;
    return 0;
}

Result removeCopy(const FolderHandle &copyFolder, const QString &copyName, const FolderHandle &originalFolder,
                  const QString &originalName, const CopyCheck &sameAsOriginal)
{
    const QString shown = copyFolder.path() + copyName;
    if (!copyFolder.isOpen())
        return fromErrno("remove", shown, ENOENT);
    if (!originalFolder.isOpen())
        return fromErrno("read", originalFolder.path() + originalName, ENOENT);
    if (!isSingleName(enc(copyName)) || !isSingleName(enc(originalName)))
        return fromErrno("remove", shown, EINVAL);
    QString why;
    if (removeCopyAt(copyFolder.handle(), enc(copyName), originalFolder.handle(), enc(originalName), shown,
                     originalFolder.path() + originalName, sameAsOriginal, why))
        return {};
    return failed(why);
}

} // namespace FileOps
