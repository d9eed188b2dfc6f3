#include "platform/FileOpsInternal.h"

#include "platform/FaultInjection.h"

#include <fcntl.h>
#include <memory>
#include <sys/sendfile.h>

// Copying items: file data, links and folder trees, under a temporary name.
namespace FileOps::detail {

using FaultInjection::Op;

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

namespace {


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

} // namespace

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

} // namespace FileOps::detail
