#include "platform/PartialRecords.h"

#include "platform/FaultInjection.h"

#include <fcntl.h>
#include <memory>
#include <sys/file.h>

// Copying items: file data (holes kept), links and folder trees. A file is
// written as an unnamed file where the file system allows; anything else
// under a partial-copy name that stays locked while it is written.
namespace FileOps::detail {

using FaultInjection::Op;

void setMark(Mark &m, const struct stat &st)
{
    m.type = st.st_mode & S_IFMT;
    m.size = st.st_size;
    m.mtimeNs = nanos(st.st_mtim);
    m.ctimeNs = nanos(st.st_ctim);
}

bool matches(const struct stat &st, const Mark &m)
{
    return (st.st_mode & S_IFMT) == m.type && st.st_size == m.size && nanos(st.st_mtim) == m.mtimeNs
        && nanos(st.st_ctim) == m.ctimeNs;
}

// The item and everything copied out of it are as the copy read them. A
// folder that got or lost an item shows it by its modification time. Each
// folder is looked into through a handle opened without following a link.
bool unchanged(const Spot &item, const Mark &m)
{
    struct stat st;
    if (::fstatat(item.dir, item.rel.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !matches(st, m))
        return false;
    if (m.items.empty())
        return true;
    Fd dir(::openat(item.dir, item.rel.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return false;
    for (const Mark &inner : m.items)
        if (!unchanged(Spot{dir.get(), inner.name, item.path + '/' + inner.name}, inner))
            return false;
    return true;
}

namespace {

// Never blocks (a named pipe swapped in meanwhile), never follows a link,
// never takes a terminal; what it opened is to be looked at on the handle.
int openFile(const Spot &source)
{
    return ::openat(source.dir, source.rel.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

} // namespace

int openSourceFile(const Spot &source, Fd &fd, QString *error, int folder)
{
    fd.reset();
    struct stat st;
    if (::fstatat(source.dir, source.rel.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (FaultInjection::shouldFail(Op::Open, dec(source.path))) {
        *error = failure("read", dec(source.path), kInjectedError);
        return kInjectedError;
    }
    {
        const OwnOpen own(folder, nameOf(source.rel));
        fd.reset(openFile(source));
    }
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        const int err = errno;
        fd.reset();
        if (err == ELOOP)
            return 0; // a link now: the copy takes it as one
        *error = failure("read", dec(source.path), err);
        return err;
    }
    if (!S_ISREG(st.st_mode))
        fd.reset();
    return 0;
}

namespace {

// Copies `length` bytes at `offset` of `in` to the same offset of `out`: by
// the kernel where it can, else through a buffer. Returns 0, an error, or
// kChanged when the source ends early.
int copyRange(int in, int out, off_t offset, qint64 length, bool &kernel, std::unique_ptr<char[]> &buffer,
              const std::function<int(qint64)> &afterChunk)
{
    constexpr qint64 kKernelChunk = qint64(1) << 30;
    constexpr qint64 kBuffer = qint64(4) << 20;
    off_t inPos = offset;
    off_t outPos = offset;
    while (length > 0) {
        ssize_t n;
        if (kernel) {
            n = ::copy_file_range(in, &inPos, out, &outPos, size_t(std::min(length, kKernelChunk)), 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernel = false;
                continue;
            }
        } else {
            if (!buffer)
                buffer.reset(new char[kBuffer]);
            n = ::pread(in, buffer.get(), size_t(std::min(length, kBuffer)), inPos);
            for (ssize_t written = 0; n > 0 && written < n;) {
                const ssize_t w = ::pwrite(out, buffer.get() + written, size_t(n - written), outPos + written);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno;
                }
                written += w;
            }
            if (n > 0) {
                inPos += n;
                outPos += n;
            }
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0 && kernel) {
            kernel = false; // some file systems end a kernel copy early: reading tells
            continue;
        }
        if (n == 0)
            return kChanged; // the source ended before its size
        length -= n;
        if (const int err = afterChunk(n))
            return err;
    }
    return 0;
}

// Copies the data of `in` (as `source` was when the copy began) to `out`,
// segment by segment, so holes stay holes: a sparse disk image must not fill
// the target disk. The first chunk of a file that is not small is at most half
// the file, so an injected failure leaves a half written copy behind, as a
// full disk would.
int copyData(int in, int out, const struct stat &source, const QString &hookPath)
{
    constexpr qint64 kSmall = 64 << 10;
    const qint64 size = source.st_size;
    // A small file whose blocks cover its size holds no hole worth keeping:
    // one range, without looking for holes.
    const bool noHoles = size <= kSmall && qint64(source.st_blocks) * 512 >= size;
    bool first = true;
    auto afterChunk = [&](qint64) -> int {
        if (first) {
            first = false;
            if (FaultInjection::shouldFail(Op::Copy, hookPath))
                return kInjectedError;
        }
        return 0;
    };
    bool kernel = true;
    std::unique_ptr<char[]> buffer;
    off_t pos = 0;
    off_t dataEnd = 0; // where the data written ends
    while (pos < size) {
        off_t data = noHoles ? pos : ::lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // a hole up to the end
            data = pos; // no hole support: all of it is data
        }
        if (data >= size)
            break;
        off_t hole = noHoles ? off_t(size) : ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        qint64 length = hole - data;
        // The first chunk: half the file at most.
        if (first && size > kSmall && length > size / 2) {
            const qint64 half = size / 2;
            if (const int err = copyRange(in, out, data, half, kernel, buffer, afterChunk))
                return err;
            data += off_t(half);
            length -= half;
        }
        if (const int err = copyRange(in, out, data, length, kernel, buffer, afterChunk))
            return err;
        pos = hole;
        dataEnd = hole;
    }
    if (first) // nothing was written: the seam still sees the step
        if (const int err = afterChunk(0))
            return err;
    // A trailing hole: the length comes from the size, not from data.
    if (dataEnd < size && ::ftruncate(out, off_t(size)) != 0)
        return errno;
    return 0;
}

// Times in 2-second steps, as FAT-like file systems store them.
void coarsen(struct timespec *t)
{
    t->tv_sec -= t->tv_sec % 2;
    t->tv_nsec = 0;
}

// Gives the new item the source's owner and group where the process may (as
// mv does): both, else the group alone; a refusal is no failure.
void keepOwner(int fd, const Spot *item, const struct stat &st)
{
    auto chown = [&](uid_t u, gid_t g) {
        return fd >= 0 ? ::fchown(fd, u, g) : ::fchownat(item->dir, item->rel.constData(), u, g, AT_SYMLINK_NOFOLLOW);
    };
    if (chown(st.st_uid, st.st_gid) != 0)
        chown(uid_t(-1), st.st_gid);
}

// The permissions of a copy: the source's, without a set-user-ID or
// set-group-ID bit towards another owner or group. `made` is the copy as it
// now is.
mode_t copyMode(const struct stat &source, const struct stat &made)
{
    return mode_t(carriedMode(source.st_mode & 07777, source.st_uid, source.st_gid, made.st_uid, made.st_gid));
}

// A drive mounted for every user (FAT, exFAT or FUSE mounted with umask=000
// and no uid=, a share that maps every user to one) gives every new item the
// owner its mount names, and only that owner may change an item's mode (and,
// through FUSE, its dates): the process is refused (EPERM) what it may do on
// its own items. Whether the copy, open at fd (or else at `item`), is so
// another's and `err` such a refusal.
bool refusedAsAnothers(int err, int fd, const Spot *item, const QString &hookPath)
{
    if (err != EPERM && err != EACCES)
        return false;
    if (FaultInjection::shouldFail(Op::MountOwner, hookPath))
        return true;
    struct stat made;
    const int r = fd >= 0 ? ::fstat(fd, &made) : ::fstatat(item->dir, item->rel.constData(), &made, AT_SYMLINK_NOFOLLOW);
    return r == 0 && made.st_uid != ::geteuid();
}

// Gives the copy, open at fd (or else at `item`), the permissions of a copy
// of `source`. Only a set-user-ID or set-group-ID bit needs to know who owns
// the copy. A copy its file system made another's keeps the mode that the
// file system gives it where the process may not change it, as with cp.
int setCopyMode(int fd, const Spot *item, const struct stat &source, const QString &hookPath)
{
    struct stat made = source;
    const bool setId = source.st_mode & (S_ISUID | S_ISGID);
    if (fd >= 0 ? setId && ::fstat(fd, &made) != 0
                : ::fstatat(item->dir, item->rel.constData(), &made, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const mode_t mode = copyMode(source, made);
    int err = 0;
    if (FaultInjection::shouldFail(Op::MountOwner, hookPath))
        err = EPERM;
    else if ((fd >= 0 ? ::fchmod(fd, mode) : ::fchmodat(item->dir, item->rel.constData(), mode, 0)) != 0)
        err = errno;
    return refusedAsAnothers(err, fd, item, hookPath) ? 0 : err;
}

// Gives the copy, open at fd (or else at `item`, its link itself with
// AT_SYMLINK_NOFOLLOW in `flags`), the source's dates. Where its file
// system made it another's and refuses them to the process, the copy is
// placed all the same with the dates it has, and the job says why.
int setCopyDates(int fd, const Spot *item, const struct timespec times[2], int flags, CopyJob &job)
{
    int err = 0;
    if (FaultInjection::shouldFail(Op::RefuseDates, job.hookPath))
        err = EPERM;
    else if ((fd >= 0 ? ::futimens(fd, times) : ::utimensat(item->dir, item->rel.constData(), times, flags)) != 0)
        err = errno;
    if (!refusedAsAnothers(err, fd, item, job.hookPath))
        return err;
    if (job.datesNotKept.isEmpty())
        job.datesNotKept = errorText(err);
    return 0;
}

// Before the top item of a copy of the source st is made under its
// partial-copy name at `item`: its announcement, so that a kill once the item
// is made leaves nothing that no record names. Returns 0 or the error.
// Whoever makes the item makes it exclusively: where the name is taken, the
// maker fails with EEXIST and the job's hold, announcement and all, is let go
// before another name is tried.
int announcePartial(const Spot &item, const struct stat &st, CopyJob &job)
{
    Mark source;
    setMark(source, st);
    job.lock = PartialHold::announce(item, job.finalName, source);
    if (!job.lock)
        return errno;
    return FaultInjection::shouldFail(Op::MakePartial, job.hookPath) ? kInjectedError : 0;
}

// Holds the lock of a partial copy: the top item of a copy, just made, is
// locked and recorded in full before anything is written into it, and stays
// so until it is renamed into place or removed. A lock dies with its process.
bool lockPartial(int fd, CopyJob &job)
{
    if (FaultInjection::shouldFail(Op::LockPartial, job.hookPath)) {
        errno = kInjectedError;
        return false;
    }
    return job.lock->claim(fd);
}

// The file a copied file's data goes into. At the top of a copy, an unnamed
// file in the target's folder where the file system has them: it gets a name
// only once it is complete, so no partial copy is ever seen or left behind by
// a crash (one that takes a partial-copy name for an exchange is locked and
// recorded before it is named). Else (below the top, or where O_TMPFILE is
// refused) the item itself, created exclusively; at the top, announced first.
// It is made with the permission bits of the source st and readable and
// writable by its maker, less the umask: its maker's read and write so that a
// start can still clear it away after a kill, until its exact mode is set.
// Where its owner is not this process and that mode cannot be set, the mode it
// was made with is the one it keeps, the owner's read and write included.
int openCopyFile(const Spot &item, bool top, const struct stat &st, CopyJob &job, bool *unnamed)
{
    const mode_t mode = (st.st_mode & 0777) | S_IRUSR | S_IWUSR;
    *unnamed = false;
    const Spot folder = folderSpot(item);
    if (top && !FaultInjection::shouldFail(Op::UnnamedFile, job.hookPath)
        && !FolderFacts::known(folder.facts, FolderFacts::kNoUnnamedFiles)) {
        const int fd = ::openat(folder.dir, folder.rel.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            *unnamed = true;
            return fd;
        }
        // Refused (EOPNOTSUPP, EISDIR, EINVAL... on file systems or kernels
        // without it): the named, locked and recorded partial copy. A real
        // failure (no space, no permission) shows again there. A refusal is
        // the file system's answer for good: the folder handles on it
        // remember it.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            FolderFacts::learn(folder.facts, FolderFacts::kNoUnnamedFiles);
    }
    if (top) {
        if (const int err = announcePartial(item, st, job)) {
            errno = err;
            return -1;
        }
    }
    return ::openat(item.dir, item.rel.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

// Copies the item at src to dst, which this call creates exclusively (EEXIST
// when something stands there; nothing is touched then). Records what it
// copied in `mark`. On failure a file or link it created is removed again; a
// folder is left to the caller (job.madeTop), who removes the whole tree.
// The items of a folder are read relative to its handle, opened without
// following a link.
int copyTree(const Spot &src, const Spot &dst, Mark &mark, CopyJob &job, bool top)
{
    struct stat st;
    // The caller's open source file is what is copied.
    const bool given = top && job.sourceFd >= 0;
    if (given ? ::fstat(job.sourceFd, &st) != 0
              : ::fstatat(src.dir, src.rel.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        job.error = failure("read", dec(src.path), err);
        return err;
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    const bool coarse = FaultInjection::shouldFail(Op::CoarseTimes, job.hookPath);
    if (coarse)
        coarsen(&times[1]);
    auto notAnItem = [&] {
        job.error = QStringLiteral("Cannot copy %1: not a file, folder or link").arg(dec(src.path));
        return EINVAL;
    };

    if (S_ISREG(st.st_mode)) {
        Fd own;
        if (!given) {
            if (FaultInjection::shouldFail(Op::Open, dec(src.path))) {
                job.error = failure("read", dec(src.path), kInjectedError);
                return kInjectedError;
            }
            own.reset(openFile(src));
            if (own.get() < 0 || ::fstat(own.get(), &st) != 0) {
                const int err = errno;
                job.error = failure("read", dec(src.path), err);
                return err;
            }
            if (!S_ISREG(st.st_mode))
                return notAnItem();
        }
        const int in = given ? job.sourceFd : own.get();
        struct timespec ftimes[2] = {st.st_atim, st.st_mtim};
        if (coarse)
            coarsen(&ftimes[1]);
        bool unnamed = false;
        Fd out(openCopyFile(dst, top, st, job, &unnamed));
        if (out.get() < 0) {
            const int err = errno;
            job.error = failure("create", job.hookPath, err);
            return err;
        }
        if (top && !unnamed)
            job.madeTop = true;
        int err = 0;
        const char *step = "copy to";
        if (top && !unnamed && !lockPartial(out.get(), job))
            err = errno, step = "lock";
        if (!err)
            err = copyData(in, out.get(), st, job.hookPath);
        // The source as it is now must be the source as the copy began.
        struct stat after;
        if (!err && (::fstat(in, &after) != 0 || after.st_size != st.st_size
                     || nanos(after.st_mtim) != nanos(st.st_mtim) || nanos(after.st_ctim) != nanos(st.st_ctim)))
            err = kChanged;
        if (!err && job.keepOwner)
            keepOwner(out.get(), nullptr, st);
        if (!err && (err = setCopyMode(out.get(), nullptr, st, job.hookPath)))
            step = "set the permissions of";
        if (!err && (err = setCopyDates(out.get(), nullptr, ftimes, 0, job)))
            step = "set the dates of";
        if (!err && job.durable) {
            if (FaultInjection::shouldFail(Op::Flush, job.hookPath))
                err = kInjectedError, step = "flush";
            else if (::fsync(out.get()) != 0)
                err = errno, step = "flush";
        }
        if (unnamed) {
            if (!err)
                job.unnamed = std::make_shared<Fd>(out.release()); // named once it is placed
        } else if (const int closeErr = out.close(); !err && closeErr) {
            err = closeErr, step = "write";
        }
        if (err) {
            if (!unnamed) // an unnamed file goes with its descriptor
                ::unlinkat(dst.dir, dst.rel.constData(), 0);
            if (top)
                job.madeTop = false;
            job.error = err == kChanged
                ? QStringLiteral("Cannot copy %1: it changed while it was being copied").arg(dec(src.path))
                : failure(step, job.hookPath, err);
            return err;
        }
        setMark(mark, st);
        return 0;
    }

    if (S_ISLNK(st.st_mode)) {
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        ssize_t n;
        while ((n = ::readlinkat(src.dir, src.rel.constData(), target.data(), size_t(target.size())))
               == target.size())
            target.resize(target.size() * 2);
        if (n < 0) {
            const int err = errno;
            job.error = failure("read the link", dec(src.path), err);
            return err;
        }
        target.truncate(n);
        if (FaultInjection::shouldFail(Op::Copy, job.hookPath)) {
            job.error = failure("copy to", job.hookPath, kInjectedError);
            return kInjectedError;
        }
        // A link cannot be locked: at the top of a copy its announcement
        // stays its only record, and the announcement's lock tells a sweep
        // whether its writer lives.
        if (top) {
            if (const int err = announcePartial(dst, st, job)) {
                job.error = failure("create", job.hookPath, err);
                return err;
            }
        }
        if (::symlinkat(target.constData(), dst.dir, dst.rel.constData()) != 0) {
            const int err = errno;
            job.error = failure("create", job.hookPath, err);
            return err;
        }
        if (job.keepOwner)
            keepOwner(-1, &dst, st);
        if (const int err = setCopyDates(-1, &dst, times, AT_SYMLINK_NOFOLLOW, job)) {
            ::unlinkat(dst.dir, dst.rel.constData(), 0);
            job.error = failure("set the dates of", job.hookPath, err);
            return err;
        }
        setMark(mark, st);
        return 0;
    }

    if (S_ISDIR(st.st_mode)) {
        std::vector<QByteArray> children;
        // Read through a handle, so a folder swapped for a link meanwhile is
        // not followed; its items are copied relative to it.
        Fd dir(::openat(src.dir, src.rel.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        {
            int err = dir.get() < 0 || ::fstat(dir.get(), &st) != 0 ? errno : 0;
            if (!err)
                err = listFolder(dir.get(), &children);
            if (err) {
                job.error = failure("read the folder", dec(src.path), err);
                return err;
            }
        }
        struct timespec dtimes[2] = {st.st_atim, st.st_mtim};
        if (coarse)
            coarsen(&dtimes[1]);
        if (top) {
            if (const int err = announcePartial(dst, st, job)) {
                job.error = failure("create", job.hookPath, err);
                return err;
            }
        }
        // Its maker's alone (less the umask) until its items are in and its
        // mode is set; where that mode is refused, it keeps this one.
        if (::mkdirat(dst.dir, dst.rel.constData(), 0700) != 0) {
            const int err = errno;
            job.error = failure("create", job.hookPath, err);
            return err;
        }
        if (top) {
            job.madeTop = true;
            Fd made(::openat(dst.dir, dst.rel.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (made.get() < 0 || !lockPartial(made.get(), job)) {
                const int err = errno;
                job.error = failure("lock", job.hookPath, err);
                return err;
            }
        }
        setMark(mark, st);
        mark.items.reserve(children.size());
        for (QByteArray &name : children) {
            Mark &item = mark.items.emplace_back();
            item.name = std::move(name);
            if (const int err = copyTree(Spot{dir.get(), item.name, src.path + '/' + item.name}, childOf(dst, item.name),
                                         item, job, false))
                return err;
        }
        int err = 0;
        const char *step = nullptr;
        if (job.keepOwner)
            keepOwner(-1, &dst, st);
        if ((err = setCopyMode(-1, &dst, st, job.hookPath)))
            step = "set the permissions of";
        if (!err && (err = setCopyDates(-1, &dst, dtimes, 0, job)))
            step = "set the dates of";
        if (!err && job.durable)
            if ((err = syncFolder(dst, job.hookPath)))
                step = "flush";
        if (err) {
            job.error = failure(step, job.hookPath, err);
            return err;
        }
        return 0;
    }

    return notAnItem();
}

// The folder `folder` is the folder st or lies somewhere inside it. Walks up
// by "..", which also leaves a file system mounted inside.
bool liesInside(const Spot &folder, const struct stat &st)
{
    int fd = ::openat(folder.dir, folder.rel.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat here;
    if (fd < 0 || ::fstat(fd, &here) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool inside = false;
    for (;;) {
        if (here.st_dev == st.st_dev && here.st_ino == st.st_ino) {
            inside = true;
            break;
        }
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        struct stat above;
        if (fd < 0 || ::fstat(fd, &above) != 0)
            break;
        if (above.st_dev == here.st_dev && above.st_ino == here.st_ino)
            break; // the root
        here = above;
    }
    if (fd >= 0)
        ::close(fd);
    return inside;
}

} // namespace

// Copies src under a fresh partial-copy name beside dst; returns that name.
// The copy stays locked (job.lock) until the caller lets go of the job. A
// file copied as an unnamed file is held by job.unnamed instead: the name
// returned then stands for nothing on disk (removing it finds nothing).
int copyToTemp(const Spot &src, const Spot &dst, CopyJob &job, Spot *temp)
{
    // A folder copied into itself would go on copying its own copy.
    struct stat st;
    if (::fstatat(src.dir, src.rel.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
        && liesInside(folderSpot(dst), st)) {
        job.error = QStringLiteral("Cannot place the folder %1 inside itself").arg(dec(src.path));
        return EINVAL;
    }
    sweepPartialCopies(folderSpot(dst));
    job.finalName = nameOf(dst.rel);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = tempSpot(dst, kPartialTag);
        job.mark = Mark();
        job.mark.name = nameOf(src.rel);
        job.madeTop = false;
        job.lock.reset();
        job.unnamed.reset();
        const int err = copyTree(src, *temp, job.mark, job, true);
        if (!err)
            return 0;
        if (job.madeTop) {
            discard(*temp);
            job.lock.reset();
            return err;
        }
        job.lock.reset();
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

int nameUnnamed(const CopyJob &job, const Spot &to, const QString &hookPath)
{
    if (FaultInjection::shouldFail(Op::Rename, hookPath))
        return kInjectedError;
    const int fd = job.unnamed ? job.unnamed->get() : -1;
    if (fd < 0)
        return EBADF;
    // Through /proc, which needs no privilege; the descriptor itself
    // (AT_EMPTY_PATH) where /proc is not to be had. linkat never replaces.
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, proc.constData(), to.dir, to.rel.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int err = errno;
    if (err == ENOENT && ::linkat(fd, "", to.dir, to.rel.constData(), AT_EMPTY_PATH) == 0)
        return 0;
    return err;
}

} // namespace FileOps::detail
