#include "platform/FileOpsInternal.h"
#include "platform/FindXT.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Reading what stands at a path.
namespace FileOps {

using namespace detail;

namespace {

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

} // namespace FileOps
