#include "platform/FileOpsInternal.h"

#include "platform/FaultInjection.h"

#include <fcntl.h>
#include <unistd.h>

// Placing items: move, copy and replace, built from the copy and removal
// parts.
namespace FileOps {

using namespace detail;
using FaultInjection::Op;

namespace {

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

} // namespace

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

} // namespace FileOps
