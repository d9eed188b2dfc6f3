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

qint64 nanosX(const struct statx_timestamp &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

Identity identityFrom(const struct statx &sx)
{
    Identity id;
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    id.size = qint64(sx.stx_size);
    id.mtimeNs = nanosX(sx.stx_mtime);
    id.ctimeNs = nanosX(sx.stx_ctime);
    id.btimeNs = (sx.stx_mask & STATX_BTIME) ? nanosX(sx.stx_btime) : 0;
    return id;
}

int statxOf(const QString &path, struct statx *sx)
{
    return ::statx(AT_FDCWD, enc(path).constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                   STATX_BASIC_STATS | STATX_BTIME, sx);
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
    if (statxOf(path, &sx) != 0)
        return f;
    const mode_t type = sx.stx_mode & S_IFMT;
    f.kind = type == S_IFREG ? Kind::File : type == S_IFDIR ? Kind::Folder : type == S_IFLNK ? Kind::SymLink : Kind::Other;
    f.modified = fromStatx(sx.stx_mtime);
    f.created = (sx.stx_mask & STATX_BTIME) ? fromStatx(sx.stx_btime) : f.modified;
    f.identity = identityFrom(sx);
    return f;
}

std::optional<Identity> identityOf(const QString &path)
{
    struct statx sx;
    if (statxOf(path, &sx) != 0)
        return std::nullopt;
    return identityFrom(sx);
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

unsigned carriedMode(unsigned mode, unsigned srcUid, unsigned srcGid, unsigned dstUid, unsigned dstGid)
{
    mode &= 07777;
    if (dstUid != srcUid)
        mode &= ~unsigned(S_ISUID);
    if (dstGid != srcGid)
        mode &= ~unsigned(S_ISGID);
    return mode;
}

bool mayFollowLink(unsigned linkOwner, unsigned folderOwner, unsigned currentUser)
{
    return linkOwner == currentUser || linkOwner == folderOwner;
}

SubfolderState subfolderState(const QString &folder, const QString &name, QString *reason)
{
    Fd dir(::open(enc(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat fst;
    if (dir.get() < 0 || ::fstat(dir.get(), &fst) != 0)
        return SubfolderState::Missing;
    const QByteArray n = enc(name);
    struct stat st;
    if (::fstatat(dir.get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? SubfolderState::Missing : SubfolderState::NotAFolder;
    if (S_ISDIR(st.st_mode))
        return SubfolderState::Folder;
    if (!S_ISLNK(st.st_mode))
        return SubfolderState::NotAFolder;
    if (!mayFollowLink(st.st_uid, fst.st_uid, ::geteuid())) {
        if (reason)
            *reason = QStringLiteral("The date folder %1 is a link of another user and is not followed.")
                          .arg((folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name));
        return SubfolderState::RefusedLink;
    }
    struct stat target;
    if (::fstatat(dir.get(), n.constData(), &target, 0) != 0 || !S_ISDIR(target.st_mode))
        return SubfolderState::NotAFolder;
    return SubfolderState::Folder;
}

} // namespace FileOps
