#include "platform/FileOps.h"

#include "platform/FaultInjection.h"
#include "platform/FindXT.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace FileOps {

namespace {

using FaultInjection::Op;

// An injected failure looks like a failing disk.
constexpr int kInjectedError = EIO;
// The data copied differs in length from the size the source had when the
// copy began: it was written to (or cut short) meanwhile.
constexpr int kSizeChanged = -1;

QByteArray enc(const QString &path) { return QFile::encodeName(path); }
QString dec(const QByteArray &path) { return QFile::decodeName(path); }

QString errorText(int err)
{
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(err, buf, sizeof buf));
}

QString failure(const char *what, const QString &path, int err)
{
    return QStringLiteral("Cannot %1 %2: %3").arg(QLatin1String(what), path, errorText(err));
}

Result failed(const QString &text)
{
    Result r;
    r.status = Result::Failed;
    r.error = text;
    return r;
}

Result fromErrno(const char *what, const QString &path, int err)
{
    Result r = failed(failure(what, path, err));
    if (err == EEXIST)
        r.status = Result::Exists;
    return r;
}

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

qint64 nanos(const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray nameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

QByteArray withoutEndSlash(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// A hidden name in the folder of `beside`, unlikely to be taken; the callers
// create it exclusively and pick another one when it is.
QByteArray tempPath(const QByteArray &beside, const char *tag)
{
    const quint64 r = QRandomGenerator::global()->generate64();
    return folderOf(beside) + "/.pelmoria-" + QByteArray::number(r, 36) + tag;
}

// One item of a copied source as the copy read it; a folder lists the items
// that were copied out of it.
struct Mark
{
    QByteArray name;
    mode_t type = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    std::vector<Mark> items;
};

void setMark(Mark &m, const struct stat &st)
{
    m.type = st.st_mode & S_IFMT;
    m.size = st.st_size;
    m.mtimeNs = nanos(st.st_mtim);
}

bool matches(const struct stat &st, const Mark &m)
{
    return (st.st_mode & S_IFMT) == m.type && st.st_size == m.size && nanos(st.st_mtim) == m.mtimeNs;
}

// The item at path and everything copied out of it are as the copy read them.
// A folder that got or lost an item shows it by its modification time.
bool unchanged(const QByteArray &path, const Mark &m)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !matches(st, m))
        return false;
    for (const Mark &item : m.items)
        if (!unchanged(path + '/' + item.name, item))
            return false;
    return true;
}

// Returns 0 and the names in the open folder fd (its handle stays usable for
// the *at calls), or the error.
int listFolder(int fd, std::vector<QByteArray> *names)
{
    // fdopendir takes the handle over: it gets a copy of its own.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return errno;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        const int err = errno;
        ::close(own);
        return err;
    }
    int err = 0;
    for (;;) {
        errno = 0;
        const struct dirent *e = ::readdir(dir);
        if (!e) {
            err = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names->emplace_back(e->d_name);
    }
    ::closedir(dir);
    return err;
}

// For file systems that refuse a rename that must not replace anything. A
// file or link takes its new name with link(2), which never replaces an item
// that stands there (a link is linked itself, not what it points to), and then
// gives up the old name. A folder cannot be linked: it is looked for first and
// renamed; rename(2) never puts a folder over a file or over a folder that
// holds anything.
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) == 0) {
            if (::unlink(from.constData()) == 0)
                return 0;
            const int err = errno;
            // Back to where it was: drop the new name, if it still is this item.
            struct stat now;
            if (::lstat(to.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
                ::unlink(to.constData());
            return err;
        }
        const int err = errno;
        // Only a file system without links as well is left to the look first.
        if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EMLINK)
            return err;
    }
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

int renameItem(const QByteArray &from, const QByteArray &to, bool noReplace, const QString &hookPath)
{
    if (FaultInjection::shouldFail(Op::Rename, hookPath))
        return kInjectedError;
    if (!noReplace)
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    if (!FaultInjection::shouldFail(Op::NoReplaceRename, hookPath)) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        const int err = errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
            return err;
    }
    return renameWithoutReplacing(from, to);
}

int syncFolder(const QByteArray &folder, const QString &hookPath)
{
    if (FaultInjection::shouldFail(Op::Flush, hookPath))
        return kInjectedError;
    Fd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    if (::fsync(fd.get()) != 0)
        return errno;
    return fd.close();
}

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

int removeTree(const QByteArray &path, bool ownTree, QString *error)
{
    const QByteArray p = withoutEndSlash(path);
    const QByteArray name = nameOf(p);
    if (name.isEmpty() || name == "." || name == "..") {
        *error = failure("remove", dec(path), EINVAL);
        return EINVAL;
    }
    Fd parent(::open(folderOf(p).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        const int err = errno;
        *error = failure("remove", dec(p), err);
        return err;
    }
    return removeAt(parent.get(), name, dec(p), ownTree, error);
}

// Removes this program's own temporary item, whatever permissions it carries.
void discard(const QByteArray &temp)
{
    QString ignored;
    removeTree(temp, true, &ignored);
}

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

// Removes the copied item m (named m.name in the open folder `parent`) only
// while it is as the copy read it, and of a folder only the items copied out
// of it; the folder itself goes with rmdir(2), which never takes one that
// still holds anything. So whatever changed or appeared since the copy stays,
// with the folders that hold it.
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
        if (!matches(st, m)) {
            changed();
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

// The first folder of a copied source tree that cannot be emptied (or, for
// the tree's top, the folder that holds it); empty when there is none. Looked
// for before anything is removed, so a source with a read-only folder in it
// is kept whole rather than left half removed.
QByteArray lockedFolder(const QByteArray &path, const Mark &m)
{
    if (m.type != S_IFDIR)
        return {};
    if (::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return path;
    for (const Mark &item : m.items)
        if (QByteArray locked = lockedFolder(path + '/' + item.name, item); !locked.isEmpty())
            return locked;
    return {};
}

// Copies the data of `in` to `out` until the end of `in`. The kernel copies
// where it can (no trip through user memory); otherwise a large buffer. The
// copy must come to `size` bytes: a source that grew or shrank meanwhile
// gives kSizeChanged.
int copyData(int in, int out, qint64 size, const QString &hookPath)
{
    // The first chunk is half the file, so an injected failure leaves a half
    // written copy behind, as a full disk would.
    bool first = true;
    auto chunkLength = [&](size_t most) -> size_t {
        if (first && size > 1)
            return size_t(size / 2);
        return most;
    };
    auto afterChunk = [&]() -> int {
        if (first) {
            first = false;
            if (FaultInjection::shouldFail(Op::Copy, hookPath))
                return kInjectedError;
        }
        return 0;
    };

    constexpr size_t kKernelChunk = size_t(1) << 30;
    enum { CopyRange, SendFile, ReadWrite } how = CopyRange;
    std::unique_ptr<char[]> buffer;
    constexpr size_t kBuffer = size_t(4) << 20;
    qint64 done = 0;

    for (;;) {
        ssize_t n = 0;
        if (how == CopyRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, chunkLength(kKernelChunk), 0);
            if (n < 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                how = SendFile;
                continue;
            }
        } else if (how == SendFile) {
            n = ::sendfile(out, in, nullptr, chunkLength(kKernelChunk));
            if (n < 0 && done == 0 && (errno == EINVAL || errno == ENOSYS)) {
                how = ReadWrite;
                continue;
            }
        } else {
            if (!buffer)
                buffer.reset(new char[kBuffer]);
            n = ::read(in, buffer.get(), chunkLength(kBuffer));
            if (n > 0) {
                for (ssize_t written = 0; written < n;) {
                    const ssize_t w = ::write(out, buffer.get() + written, size_t(n - written));
                    if (w < 0) {
                        if (errno == EINTR)
                            continue;
                        return errno;
                    }
                    written += w;
                }
            }
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0) {
            // Some file systems end a kernel copy early; reading tells whether
            // the source really ends here. Both offsets are where the kernel
            // copy left them.
            if (how != ReadWrite && done != size) {
                how = ReadWrite;
                continue;
            }
            if (const int err = afterChunk())
                return err;
            return done == size ? 0 : kSizeChanged;
        }
        done += n;
        if (const int err = afterChunk())
            return err;
    }
}

struct CopyJob
{
    QString hookPath; // the final target, for the fault seam and for texts
    bool durable = false;
    Mark mark;        // what was copied, as it was read
    QString error;
    bool madeTop = false; // the top item was created (and is this job's to remove)
};

// Copies the item at src to dst, which this call creates exclusively (EEXIST
// when something stands there; nothing is touched then). Records what it
// copied in `mark`. On failure a file or link it created is removed again; a
// folder is left to the caller (job.madeTop), who removes the whole tree.
int copyTree(const QByteArray &src, const QByteArray &dst, Mark &mark, CopyJob &job, bool top)
{
    struct stat st;
    if (::lstat(src.constData(), &st) != 0) {
        const int err = errno;
        job.error = failure("read", dec(src), err);
        return err;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};

    if (S_ISREG(st.st_mode)) {
        Fd in(::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
            const int err = errno;
            job.error = failure("read", dec(src), err);
            return err;
        }
        const struct timespec ftimes[2] = {st.st_atim, st.st_mtim};
        Fd out(::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            const int err = errno;
            job.error = failure("create", job.hookPath, err);
            return err;
        }
        int err = copyData(in.get(), out.get(), st.st_size, job.hookPath);
        const char *step = "copy to";
        if (!err && ::fchmod(out.get(), st.st_mode & 07777) != 0)
            err = errno, step = "set the permissions of";
        if (!err && ::futimens(out.get(), ftimes) != 0)
            err = errno, step = "set the dates of";
        if (!err && job.durable) {
            if (FaultInjection::shouldFail(Op::Flush, job.hookPath))
                err = kInjectedError, step = "flush";
            else if (::fsync(out.get()) != 0)
                err = errno, step = "flush";
        }
        if (const int closeErr = out.close(); !err && closeErr)
            err = closeErr, step = "write";
        if (err) {
            ::unlink(dst.constData());
            job.error = err == kSizeChanged
                ? QStringLiteral("Cannot copy %1: it changed while it was being copied").arg(dec(src))
                : failure(step, job.hookPath, err);
            return err;
        }
        setMark(mark, st);
        return 0;
    }

    if (S_ISLNK(st.st_mode)) {
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        ssize_t n;
        while ((n = ::readlink(src.constData(), target.data(), size_t(target.size()))) == target.size())
            target.resize(target.size() * 2);
        if (n < 0) {
            const int err = errno;
            job.error = failure("read the link", dec(src), err);
            return err;
        }
        target.truncate(n);
        if (FaultInjection::shouldFail(Op::Copy, job.hookPath)) {
            job.error = failure("copy to", job.hookPath, kInjectedError);
            return kInjectedError;
        }
        if (::symlink(target.constData(), dst.constData()) != 0) {
            const int err = errno;
            job.error = failure("create", job.hookPath, err);
            return err;
        }
        if (::utimensat(AT_FDCWD, dst.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            ::unlink(dst.constData());
            job.error = failure("set the dates of", job.hookPath, err);
            return err;
        }
        setMark(mark, st);
        return 0;
    }

    if (S_ISDIR(st.st_mode)) {
        std::vector<QByteArray> children;
        {
            // Read through a handle, so a folder swapped for a link meanwhile
            // is not followed.
            Fd dir(::open(src.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            int err = dir.get() < 0 || ::fstat(dir.get(), &st) != 0 ? errno : 0;
            if (!err)
                err = listFolder(dir.get(), &children);
            if (err) {
                job.error = failure("read the folder", dec(src), err);
                return err;
            }
        }
        const struct timespec dtimes[2] = {st.st_atim, st.st_mtim};
        if (::mkdir(dst.constData(), 0700) != 0) {
            const int err = errno;
            job.error = failure("create", job.hookPath, err);
            return err;
        }
        if (top)
            job.madeTop = true;
        setMark(mark, st);
        mark.items.reserve(children.size());
        for (QByteArray &name : children) {
            Mark &item = mark.items.emplace_back();
            item.name = std::move(name);
            if (const int err = copyTree(src + '/' + item.name, dst + '/' + item.name, item, job, false))
                return err;
        }
        int err = 0;
        const char *step = nullptr;
        if (::chmod(dst.constData(), st.st_mode & 07777) != 0)
            err = errno, step = "set the permissions of";
        if (!err && ::utimensat(AT_FDCWD, dst.constData(), dtimes, 0) != 0)
            err = errno, step = "set the dates of";
        if (!err && job.durable)
            if ((err = syncFolder(dst, job.hookPath)))
                step = "flush";
        if (err) {
            job.error = failure(step, job.hookPath, err);
            return err;
        }
        return 0;
    }

    job.error = QStringLiteral("Cannot copy %1: not a file, folder or link").arg(dec(src));
    return EINVAL;
}

// The folder `folder` is the folder st or lies somewhere inside it. Walks up
// by "..", which also leaves a file system mounted inside.
bool liesInside(const QByteArray &folder, const struct stat &st)
{
    int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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

// Copies src under a fresh temporary name beside dst; returns that name.
int copyToTemp(const QByteArray &source, const QByteArray &dst, CopyJob &job, QByteArray *temp)
{
    const QByteArray src = withoutEndSlash(source);
    // A folder copied into itself would go on copying its own copy.
    struct stat st;
    if (::lstat(src.constData(), &st) == 0 && S_ISDIR(st.st_mode) && liesInside(folderOf(dst), st)) {
        job.error = QStringLiteral("Cannot place the folder %1 inside itself").arg(dec(src));
        return EINVAL;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = tempPath(dst, ".part");
        job.mark = Mark();
        job.mark.name = nameOf(src);
        job.madeTop = false;
        const int err = copyTree(src, *temp, job.mark, job, true);
        if (!err)
            return 0;
        if (job.madeTop) {
            discard(*temp);
            return err;
        }
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

// Copies src to dst by way of a temporary name. With `durable` the copy is on
// disk before it is renamed into place.
Result copyInto(const QByteArray &src, const QByteArray &dst, const QString &target, bool durable, bool noReplace)
{
    CopyJob job{target, durable, {}, {}};
    QByteArray temp;
    if (copyToTemp(src, dst, job, &temp))
        return failed(job.error);
    if (const int err = renameItem(temp, dst, noReplace, target)) {
        discard(temp);
        return fromErrno("put the copy at", target, err);
    }
    return {};
}

// A move to another file system: copy, flush, rename into place, then remove
// what of the source is still as it was copied.
Result moveAcross(const QByteArray &source, const QByteArray &dst, const QString &target, bool noReplace)
{
    const QByteArray src = withoutEndSlash(source);
    struct stat st;
    if (noReplace && ::lstat(dst.constData(), &st) == 0)
        return fromErrno("move to", target, EEXIST);
    CopyJob job{target, true, {}, {}};
    QByteArray temp;
    if (copyToTemp(src, dst, job, &temp))
        return failed(job.error);
    if (!unchanged(src, job.mark)) {
        discard(temp);
        return failed(QStringLiteral("Cannot move %1: it changed while it was being copied").arg(dec(src)));
    }
    if (const int err = renameItem(temp, dst, noReplace, target)) {
        discard(temp);
        return fromErrno("put the copy at", target, err);
    }
    // From here the item stands complete at the target: whatever fails now
    // leaves the source, or what is left of it, where it was.
    Result r;
    if (const int err = syncFolder(folderOf(dst), target)) {
        r.sourceKept = true;
        r.error = failure("flush the folder of", target, err);
        return r;
    }
    if (!unchanged(src, job.mark)) {
        r.sourceKept = true;
        r.error = QStringLiteral("%1 changed while it was being moved and was kept").arg(dec(src));
        return r;
    }
    if (job.mark.type == S_IFDIR) {
        const QByteArray above = folderOf(src);
        const QByteArray locked = ::faccessat(AT_FDCWD, above.constData(), W_OK | X_OK, AT_EACCESS) != 0
            ? above
            : lockedFolder(src, job.mark);
        if (!locked.isEmpty()) {
            r.sourceKept = true;
            r.error = QStringLiteral("Cannot remove %1: %2 is read-only").arg(dec(src), dec(locked));
            return r;
        }
    }
    Fd holder(::open(folderOf(src).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (holder.get() < 0) {
        r.sourceKept = true;
        r.error = failure("remove", dec(src), errno);
        return r;
    }
    Leftover left;
    removeCopied(holder.get(), job.mark, dec(src), left);
    if (left.any) {
        r.sourceKept = true;
        r.error = left.why;
    }
    return r;
}

Result placeNew(const QString &source, const QString &target, bool copyOnly, bool durable)
{
    const QByteArray src = enc(source);
    const QByteArray dst = enc(target);
    if (copyOnly)
        return copyInto(src, dst, target, durable, true);
    const int err = FaultInjection::shouldFail(Op::CrossDevice, target) ? EXDEV : renameItem(src, dst, true, target);
    if (err == EXDEV)
        return moveAcross(src, dst, target, true);
    if (err == ENOENT)
        return fromErrno("move", source, err);
    if (err)
        return fromErrno("move to", target, err);
    Result r;
    r.renamed = true;
    return r;
}

QDateTime fromStatx(const struct statx_timestamp &t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

} // namespace

FileFacts readFacts(const QString &path)
{
    FileFacts f;
    f.path = path;
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    f.name = path.mid(slash + 1, end - slash - 1);
    f.extension = FindXT(f.name);

    struct statx sx;
    if (::statx(AT_FDCWD, enc(path).constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_BASIC_STATS | STATX_BTIME, &sx)
        != 0)
        return f;
    const mode_t type = sx.stx_mode & S_IFMT;
    f.kind = type == S_IFREG ? Kind::File : type == S_IFDIR ? Kind::Folder : type == S_IFLNK ? Kind::SymLink : Kind::Other;
    f.modified = fromStatx(sx.stx_mtime);
    f.created = (sx.stx_mask & STATX_BTIME) ? fromStatx(sx.stx_btime) : f.modified;
    f.identity.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    f.identity.inode = sx.stx_ino;
    f.identity.size = qint64(sx.stx_size);
    f.identity.mtimeNs = qint64(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    return f;
}

std::optional<Identity> identityOf(const QString &path)
{
    struct stat st;
    if (::lstat(enc(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), nanos(st.st_mtim)};
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(enc(path).constData(), &st) == 0;
}

bool isFolder(const QString &path)
{
    struct stat st;
    return ::stat(enc(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result move(const QString &source, const QString &target) { return placeNew(source, target, false, false); }

Result copy(const QString &source, const QString &target) { return placeNew(source, target, true, false); }

Result replace(const QString &source, const QString &target, bool copyOnly)
{
    const QByteArray src = enc(source);
    const QByteArray dst = enc(target);
    struct stat sst, dstat;
    if (::lstat(src.constData(), &sst) != 0)
        return fromErrno("read", source, errno);
    if (::lstat(dst.constData(), &dstat) != 0) {
        if (errno != ENOENT)
            return fromErrno("read", target, errno);
        return placeNew(source, target, copyOnly, false);
    }
    if (sst.st_dev == dstat.st_dev && sst.st_ino == dstat.st_ino)
        return failed(QStringLiteral("Cannot replace %1 with itself").arg(target));

    if (!S_ISDIR(sst.st_mode) && !S_ISDIR(dstat.st_mode)) {
        // One rename over the old item: it is there until the new one stands.
        if (copyOnly)
            return copyInto(src, dst, target, true, false);
        const int err = FaultInjection::shouldFail(Op::CrossDevice, target) ? EXDEV : renameItem(src, dst, false, target);
        if (err == EXDEV)
            return moveAcross(src, dst, target, false);
        if (err)
            return fromErrno("move to", target, err);
        Result r;
        r.renamed = true;
        return r;
    }

    // A folder is involved, and rename(2) cannot put one in place of the
    // other: set the old item aside, place the new one, then remove the old.
    QByteArray aside;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        aside = tempPath(dst, ".old");
        err = renameItem(dst, aside, true, dec(aside));
    }
    if (err)
        return fromErrno("set aside", target, err);
    Result r = placeNew(source, target, copyOnly, true);
    if (!r.ok()) {
        if (const int back = renameItem(aside, dst, true, target))
            r.error += QStringLiteral("; the old item is kept as %1 (%2)").arg(dec(aside), errorText(back));
        return r;
    }
    QString error;
    if (removeTree(aside, false, &error) && r.error.isEmpty())
        r.error = error;
    return r;
}

Result createFolder(const QString &path)
{
    if (FaultInjection::shouldFail(Op::CreateFolder, path))
        return fromErrno("create the folder", path, kInjectedError);
    if (::mkdir(enc(path).constData(), 0777) != 0)
        return fromErrno("create the folder", path, errno);
    return {};
}

Result remove(const QString &path)
{
    QString error;
    if (removeTree(enc(path), false, &error))
        return failed(error);
    return {};
}

} // namespace FileOps
