#include "platform/FileOps.h"

#include "platform/FaultInjection.h"
#include "rules/FindXT.h"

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

// A hidden name in the folder of `beside`, unlikely to be taken; the callers
// create it exclusively and pick another one when it is.
QByteArray tempPath(const QByteArray &beside, const char *tag)
{
    const quint64 r = QRandomGenerator::global()->generate64();
    return folderOf(beside) + "/.pelmoria-" + QByteArray::number(r, 36) + tag;
}

// One item of a copied source, as it was when the copy read it.
struct Mark
{
    QByteArray relative;
    mode_t type;
    qint64 size;
    qint64 mtimeNs;
};
using Signature = std::vector<Mark>;

bool unchanged(const QByteArray &root, const Signature &signature)
{
    for (const Mark &m : signature) {
        struct stat st;
        if (::lstat(root + m.relative, &st) != 0)
            return false;
        if ((st.st_mode & S_IFMT) != m.type || st.st_size != m.size || nanos(st.st_mtim) != m.mtimeNs)
            return false;
    }
    return true;
}

int renameItem(const QByteArray &from, const QByteArray &to, bool noReplace, const QString &hookPath)
{
    if (FaultInjection::shouldFail(Op::Rename, hookPath))
        return kInjectedError;
    if (noReplace) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        const int err = errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
            return err;
        // A file system without no-replace renames: test, then rename.
        struct stat st;
        if (::lstat(to.constData(), &st) == 0)
            return EEXIST;
    }
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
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

int removeTree(const QByteArray &path, QString *error)
{
    const QString qpath = dec(path);
    if (FaultInjection::shouldFail(Op::Remove, qpath)) {
        *error = failure("remove", qpath, kInjectedError);
        return kInjectedError;
    }
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        *error = failure("remove", qpath, errno);
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.constData()) != 0) {
            const int err = errno;
            *error = failure("remove", qpath, err);
            return err;
        }
        return 0;
    }
    std::vector<QByteArray> children;
    {
        DIR *dir = ::opendir(path.constData());
        if (!dir) {
            const int err = errno;
            *error = failure("read the folder", qpath, err);
            return err;
        }
        while (struct dirent *e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            children.push_back(path + '/' + e->d_name);
        }
        ::closedir(dir);
    }
    for (const QByteArray &child : children) {
        if (const int err = removeTree(child, error))
            return err;
    }
    if (::rmdir(path.constData()) != 0) {
        const int err = errno;
        *error = failure("remove", qpath, err);
        return err;
    }
    return 0;
}

// Copies the data of `in` to `out` until the end of `in`. The kernel copies
// where it can (no trip through user memory); otherwise a large buffer.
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
        if (n == 0)
            return afterChunk();
        done += n;
        if (const int err = afterChunk())
            return err;
    }
}

struct CopyJob
{
    QString hookPath; // the final target, for the fault seam and for texts
    bool durable = false;
    Signature signature;
    QString error;
};

// Copies the item at src to dst, which this call creates exclusively (EEXIST
// when something stands there; nothing is touched then). On any other failure
// whatever it created is removed again.
int copyTree(const QByteArray &src, const QByteArray &dst, const QByteArray &relative, CopyJob &job)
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
            job.error = failure(step, job.hookPath, err);
            return err;
        }
        job.signature.push_back({relative, S_IFREG, st.st_size, nanos(st.st_mtim)});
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
        job.signature.push_back({relative, S_IFLNK, st.st_size, nanos(st.st_mtim)});
        return 0;
    }

    if (S_ISDIR(st.st_mode)) {
        std::vector<QByteArray> children;
        {
            DIR *dir = ::opendir(src.constData());
            if (!dir) {
                const int err = errno;
                job.error = failure("read the folder", dec(src), err);
                return err;
            }
            while (struct dirent *e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                children.emplace_back(e->d_name);
            }
            ::closedir(dir);
        }
        if (::mkdir(dst.constData(), 0700) != 0) {
            const int err = errno;
            job.error = failure("create", job.hookPath, err);
            return err;
        }
        int err = 0;
        for (const QByteArray &name : children) {
            err = copyTree(src + '/' + name, dst + '/' + name, relative + '/' + name, job);
            if (err)
                break;
        }
        const char *step = nullptr;
        if (!err && ::chmod(dst.constData(), st.st_mode & 07777) != 0)
            err = errno, step = "set the permissions of";
        if (!err && ::utimensat(AT_FDCWD, dst.constData(), times, 0) != 0)
            err = errno, step = "set the dates of";
        if (!err && job.durable)
            if ((err = syncFolder(dst, job.hookPath)))
                step = "flush";
        if (err) {
            if (step)
                job.error = failure(step, job.hookPath, err);
            QString ignored;
            removeTree(dst, &ignored);
            return err;
        }
        job.signature.push_back({relative, S_IFDIR, st.st_size, nanos(st.st_mtim)});
        return 0;
    }

    job.error = QStringLiteral("Cannot copy %1: not a file, folder or link").arg(dec(src));
    return EINVAL;
}

// Copies src under a fresh temporary name beside dst; returns that name.
int copyToTemp(const QByteArray &src, const QByteArray &dst, CopyJob &job, QByteArray *temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = tempPath(dst, ".part");
        job.signature.clear();
        const int err = copyTree(src, *temp, QByteArray(), job);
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
        QString ignored;
        removeTree(temp, &ignored);
        return fromErrno("put the copy at", target, err);
    }
    return {};
}

// A move to another file system: copy, flush, rename into place, then remove
// the source if it is still what was copied.
Result moveAcross(const QByteArray &src, const QByteArray &dst, const QString &target, bool noReplace)
{
    struct stat st;
    if (noReplace && ::lstat(dst.constData(), &st) == 0)
        return fromErrno("move to", target, EEXIST);
    CopyJob job{target, true, {}, {}};
    QByteArray temp;
    if (copyToTemp(src, dst, job, &temp))
        return failed(job.error);
    QString ignored;
    if (!unchanged(src, job.signature)) {
        removeTree(temp, &ignored);
        return failed(QStringLiteral("Cannot move %1: it changed while it was being copied").arg(dec(src)));
    }
    if (const int err = renameItem(temp, dst, noReplace, target)) {
        removeTree(temp, &ignored);
        return fromErrno("put the copy at", target, err);
    }
    // From here the item stands complete at the target: whatever fails now
    // leaves the source where it was.
    Result r;
    if (const int err = syncFolder(folderOf(dst), target)) {
        r.sourceKept = true;
        r.error = failure("flush the folder of", target, err);
        return r;
    }
    if (!unchanged(src, job.signature)) {
        r.sourceKept = true;
        r.error = QStringLiteral("%1 changed while it was being moved and was kept").arg(dec(src));
        return r;
    }
    const bool folder = ::lstat(src.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    QString error;
    if (removeTree(src, &error)) {
        // A file or link is either removed or not; a folder may have lost part
        // of its items, and then no longer counts as kept.
        r.sourceKept = !folder;
        r.error = error;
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
    if (removeTree(aside, &error) && r.error.isEmpty())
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
    if (removeTree(enc(path), &error))
        return failed(error);
    return {};
}

} // namespace FileOps
