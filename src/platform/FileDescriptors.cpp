#include "platform/FileOpsInternal.h"
#include "platform/OwnItems.h"

#include "platform/FaultInjection.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <stdio.h>
#include <sys/resource.h>


// The low-level pieces: descriptors, failure texts, folder listing, renames
// and flushes.
namespace FileOps::detail {

using FaultInjection::Op;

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

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray withoutEndSlash(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

Spot besideOf(const Spot &s, const QByteArray &name)
{
    const QByteArray path = folderOf(s.path) + '/' + name;
    if (!s.rel.contains('/'))
        return {s.dir, s.dir == AT_FDCWD ? path : name, path, nullptr, s.facts, s.replaces, s.volume, s.recorded};
    return {s.dir, folderOf(s.rel) + '/' + name, path};
}

Spot folderSpot(const Spot &s)
{
    if (!s.rel.contains('/')) {
        if (s.dir != AT_FDCWD)
            return {s.dir, QByteArrayLiteral("."), folderOf(s.path), s.swept, s.facts, s.replaces, s.volume,
                    s.recorded};
        return {s.dir, folderOf(s.rel), folderOf(s.path)};
    }
    return {s.dir, folderOf(s.rel), folderOf(s.path)};
}

namespace {

QByteArray tempName(const char *tag)
{
    const quint64 r = QRandomGenerator::global()->generate64();
    return OwnItems::kTemporaryPrefix + QByteArray::number(r, 36) + tag;
}

} // namespace

Spot tempSpot(const Spot &beside, const char *tag) { return besideOf(beside, tempName(tag)); }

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

namespace {

// For file systems that refuse a rename that must not replace anything. A
// file or link takes its new name with link(2), which never replaces an item
// that stands there (a link is linked itself, not what it points to), and then
// gives up the old name. A folder cannot be linked: it is looked for first and
// renamed; rename(2) never puts a folder over a file or over a folder that
// holds anything.
//
// Whether the file system has links is learnt once while a folder on it is
// held: a refusal counts as the file system's only for an item the process
// owns (or for root), which no protection of links holds back, and once the
// rename shows that the item is not immutable either.
int renameWithoutReplacing(const Spot &from, const Spot &to)
{
    struct stat st;
    bool linksRefused = false;
    if (FolderFacts::known(to.facts, FolderFacts::kNoLinks)) {
        // Straight to the look first.
    } else if (::fstatat(from.dir, from.rel.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    } else if (!S_ISDIR(st.st_mode)) {
        if (::linkat(from.dir, from.rel.constData(), to.dir, to.rel.constData(), 0) == 0) {
            // Give up the old name only while it still names this item. One
            // saved there a moment ago is another file and stays; this item
            // already stands under its new name.
            struct stat still;
            if (::fstatat(from.dir, from.rel.constData(), &still, AT_SYMLINK_NOFOLLOW) != 0
                || still.st_dev != st.st_dev || still.st_ino != st.st_ino)
                return 0;
            if (::unlinkat(from.dir, from.rel.constData(), 0) == 0)
                return 0;
            const int err = errno;
            // Back to where it was: drop the new name, if it still is this item.
            struct stat now;
            if (::fstatat(to.dir, to.rel.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
                && now.st_ino == st.st_ino)
                ::unlinkat(to.dir, to.rel.constData(), 0);
            return err;
        }
        const int err = errno;
        // Only a file system without links as well is left to the look first.
        if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EMLINK)
            return err;
        linksRefused = err != EMLINK && to.facts && (err != EPERM || st.st_uid == ::geteuid() || ::geteuid() == 0);
    }
    struct stat there;
    if (::fstatat(to.dir, to.rel.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    if (::renameat(from.dir, from.rel.constData(), to.dir, to.rel.constData()) != 0)
        return errno;
    if (linksRefused)
        FolderFacts::learn(to.facts, FolderFacts::kNoLinks);
    return 0;
}

} // namespace

int renameItem(const Spot &from, const Spot &to, bool noReplace, const QString &hookPath)
{
    if (FaultInjection::shouldFail(Op::Rename, hookPath))
        return kInjectedError;
    if (!noReplace)
        return ::renameat(from.dir, from.rel.constData(), to.dir, to.rel.constData()) == 0 ? 0 : errno;
    if (!FaultInjection::shouldFail(Op::NoReplaceRename, hookPath)) {
        if (::renameat2(from.dir, from.rel.constData(), to.dir, to.rel.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        const int err = errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
            return err;
    }
    return renameWithoutReplacing(from, to);
}

int syncFolder(const Spot &folder, const QString &hookPath)
{
    if (FaultInjection::shouldFail(Op::Flush, hookPath))
        return kInjectedError;
    Fd fd(::openat(folder.dir, folder.rel.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    if (::fsync(fd.get()) != 0)
        return errno;
    return fd.close();
}

int exchangeItems(const Spot &a, const Spot &b, const QString &hookPath)
{
    if (FaultInjection::shouldFail(Op::Exchange, hookPath))
        return EINVAL;
    if (FaultInjection::shouldFail(Op::Rename, hookPath))
        return kInjectedError;
    if (::renameat2(a.dir, a.rel.constData(), b.dir, b.rel.constData(), RENAME_EXCHANGE) == 0)
        return 0;
    const int err = errno;
    // The file system's word, kept with b's folder handle for its file
    // system: it cannot exchange. EINVAL would also answer an exchange of a
    // folder with an item inside it, which says nothing of the file system;
    // but a and b always stand side by side in one folder, so neither holds
    // the other.
    if (cannotExchange(err))
        FolderFacts::learn(b.facts, FolderFacts::kNoExchange);
    return err;
}

int removeOne(const Spot &item, const QString &shown)
{
    if (FaultInjection::shouldFail(Op::Remove, shown))
        return kInjectedError;
    if (::unlinkat(item.dir, item.rel.constData(), 0) == 0)
        return 0;
    if (errno != EISDIR)
        return errno;
    // Never takes a folder that holds anything.
    return ::unlinkat(item.dir, item.rel.constData(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

} // namespace FileOps::detail

namespace FileOps {

namespace {

// The limit the process started with, which the children it forks get back.
struct rlimit g_startLimit = {};

void restoreStartLimit() { ::setrlimit(RLIMIT_NOFILE, &g_startLimit); }

} // namespace

void raiseDescriptorLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
            return;
        g_startLimit = limit;
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            ::pthread_atfork(nullptr, nullptr, restoreStartLimit);
    });
}

qsizetype foldersKeptPerRun()
{
    static const qsizetype kept = [] {
        constexpr qsizetype kFewest = 64;
        constexpr qsizetype kMost = 65536;
        constexpr rlim_t kForTheRest = 1024;
        raiseDescriptorLimit();
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return kFewest;
        if (limit.rlim_cur == RLIM_INFINITY)
            return kMost;
        if (limit.rlim_cur <= kForTheRest)
            return kFewest;
        return qsizetype(std::clamp<rlim_t>((limit.rlim_cur - kForTheRest) / 8, kFewest, kMost));
    }();
    return kept;
}

} // namespace FileOps
