#include "platform/FileOpsInternal.h"
#include "platform/FaultInjection.h"
#include "platform/FindXT.h"

#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Reading what stands at a path.
namespace FileOps {

using namespace detail;

namespace {

// In UTC: working out the local time costs a look at the time zone file each
// time, and most files are matched and placed without their dates.
QDateTime fromStatx(const struct statx_timestamp &t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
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

int statxAt(int dir, const QByteArray &path, struct statx *sx)
{
    return ::statx(dir, path.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                   sx);
}

int statxOf(const QString &path, struct statx *sx) { return statxAt(AT_FDCWD, enc(path), sx); }

// Where the file system keeps inode numbers but no birth times, what tells
// the item `rel` of the open folder dir from a new one under its freed number:
// its generation number. Asked only of a file or folder reached through a
// folder handle, whose file system (`facts`) is asked once while it is held; an
// identity read by path goes without, and is told by its change time.
void addGeneration(Identity &id, const struct statx &sx, int dir, const QByteArray &rel, std::atomic<quint64> *facts)
{
    const mode_t type = sx.stx_mode & S_IFMT;
    if (id.btimeNs != 0 || dir == AT_FDCWD || !facts || (type != S_IFREG && type != S_IFDIR)
        || unstableInodes(dir, QByteArray(), facts))
        return;
    id.generation = generationAt(dir, rel.constData());
}

} // namespace

namespace detail {

std::optional<Identity> identityAt(const Spot &item)
{
    struct statx sx;
    if (statxAt(item.dir, item.rel, &sx) != 0)
        return std::nullopt;
    Identity id = identityFrom(sx);
    addGeneration(id, sx, item.dir, item.rel, item.rel.contains('/') ? nullptr : item.facts);
    return id;
}

} // namespace detail

FolderHandle::State::~State()
{
    // Let go of the file system's record first: while anything still holds
    // it, a handle holds that file system open (joinFileSystem).
    system.reset();
    if (fd >= 0)
        ::close(fd);
}

namespace {

// Gives the folder open at `state`, found on its device, the record of what
// the file layer learnt of the file system of the other handles open on that
// device now, or, where none is, a record of its own that later ones join: a
// device number names one file system at a time, and theirs cannot go while
// they hold it open, so the folder lies on that very file system. So its type,
// what it refuses and a stick's volume are asked once while any folder on it
// is held, however many folders a run opens there.
void joinFileSystem(FolderHandle::State &state)
{
    static std::mutex mutex;
    static std::map<quint64, std::weak_ptr<FolderHandle::State::FileSystem>> held;
    std::lock_guard lock(mutex);
    if (const auto it = held.find(state.device); it != held.end()) {
        if (auto system = it->second.lock())
            state.system = std::move(system);
        else
            it->second = state.system;
        return;
    }
    std::erase_if(held, [](const auto &entry) { return entry.second.expired(); });
    held.emplace(state.device, state.system);
}

} // namespace

FolderHandle adoptFolder(int fd, const QString &path)
{
    FolderHandle h;
    h.m_state = std::make_shared<FolderHandle::State>();
    h.m_state->fd = fd;
    h.m_path = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    return h;
}

FolderHandle FolderHandle::open(const QString &path)
{
    const int fd = ::open(enc(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    FolderHandle h = adoptFolder(fd, path);
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        h.m_state->device = st.st_dev;
        h.m_state->inode = st.st_ino;
        joinFileSystem(*h.m_state);
    }
    return h;
}

bool FolderHandle::standsAt(const QString &path) const { return standsAt(enc(path)); }

bool FolderHandle::standsAt(const QByteArray &encodedPath) const
{
    if (!m_state || m_state->inode == 0)
        return false;
    struct stat st;
    return ::stat(encodedPath.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == m_state->device
        && st.st_ino == m_state->inode;
}

bool FolderHandle::standsIn(const FolderHandle &parent, const QByteArray &encodedName) const
{
    if (!m_state || m_state->inode == 0 || !parent.isOpen())
        return false;
    // The handle holds its folder's inode, so on a local file system no
    // other folder can be given its number while it is open. On a network
    // share the server may give it to a folder made anew in the removed one's
    // place: placing through the kept handle then fails, and nothing goes
    // anywhere else.
    struct stat st;
    return ::fstatat(parent.handle(), encodedName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
        && st.st_dev == m_state->device && st.st_ino == m_state->inode;
}

std::optional<Identity> identityOf(const FolderHandle &folder, const QString &name)
{
    const QByteArray n = enc(name);
    if (!folder.isOpen() || !isSingleName(n))
        return std::nullopt;
    return identityAt({folder.handle(), n, enc(folder.path() + name), nullptr, &folder.state()->system->facts});
}

bool lastingIdentities(const FolderHandle &folder)
{
    return folder.isOpen() && !unstableInodes(folder.handle(), enc(folder.path()), &folder.state()->system->facts);
}

QByteArray cardOf(const FolderHandle &folder, const Identity &item)
{
    if (!folder.isOpen())
        return {};
    FolderHandle::State::FileSystem &system = *folder.state()->system;
    if (!lastingIdentities(folder))
        return volumeOf(folder.handle(), &system.volume).value_or(QByteArray());
    // A run asks for the card of every item it places or takes back: the
    // file system is asked once while a folder on it is held.
    QByteArray id;
    {
        std::lock_guard lock(system.id.mutex);
        if (!system.id.known) {
            system.id.id = fileSystemId(folder.handle());
            system.id.known = true;
        }
        id = system.id.id;
    }
    return cardOfFolder(id, everyCardShares(item.kept()));
}

namespace {

// Fills in what statx read of the item.
void setFacts(FileFacts &f, const struct statx &sx)
{
    const mode_t type = sx.stx_mode & S_IFMT;
    f.kind = type == S_IFREG ? Kind::File : type == S_IFDIR ? Kind::Folder : type == S_IFLNK ? Kind::SymLink : Kind::Other;
    f.modified = fromStatx(sx.stx_mtime);
    f.created = (sx.stx_mask & STATX_BTIME) ? fromStatx(sx.stx_btime) : f.modified;
    f.identity = identityFrom(sx);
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
    if (statxOf(path, &sx) == 0)
        setFacts(f, sx);
    return f;
}

FileFacts readFacts(const FolderHandle &folder, const QString &name)
{
    FileFacts f;
    f.path = folder.path() + name;
    f.name = name;
    f.extension = FindXT(name);
    const QByteArray n = enc(name);
    struct statx sx;
    f.folder = folder;
    if (folder.isOpen() && isSingleName(n) && statxAt(folder.handle(), n, &sx) == 0) {
        setFacts(f, sx);
        addGeneration(f.identity, sx, folder.handle(), n, &folder.state()->system->facts);
    }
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

namespace {

// What the item `st` in the folder `folder` is as a date subfolder, before a
// link is followed: Folder for a folder and for a link that may be followed.
SubfolderState judge(const struct stat &st, const struct stat &folder, const QString &path, QString *reason)
{
    if (S_ISDIR(st.st_mode))
        return SubfolderState::Folder;
    if (!S_ISLNK(st.st_mode))
        return SubfolderState::NotAFolder;
    if (!mayFollowLink(st.st_uid, folder.st_uid, ::geteuid())) {
        if (reason)
            *reason = QStringLiteral("The date folder %1 is a link of another user and is not followed.").arg(path);
        return SubfolderState::RefusedLink;
    }
    return SubfolderState::Folder;
}

// The same item as b. A link never changes once made, so a link with b's
// inode, owner and change time is b itself; a folder's change time moves with
// every item placed into it, so a folder is known by its inode.
bool sameItem(const struct stat &a, const struct stat &b)
{
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino || (a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return false;
    return !S_ISLNK(a.st_mode) || (a.st_uid == b.st_uid && nanos(a.st_ctim) == nanos(b.st_ctim));
}

} // namespace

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
    const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    const SubfolderState state = judge(st, fst, path, reason);
    if (state != SubfolderState::Folder || !S_ISLNK(st.st_mode))
        return state;
    struct stat target;
    if (::fstatat(dir.get(), n.constData(), &target, 0) != 0 || !S_ISDIR(target.st_mode))
        return SubfolderState::NotAFolder;
    return SubfolderState::Folder;
}

Subfolder openSubfolder(const FolderHandle &parent, const QString &name)
{
    Subfolder r;
    const QByteArray n = enc(name);
    const QString path = parent.path() + name;
    struct stat fst;
    if (!parent.isOpen() || !isSingleName(n) || ::fstat(parent.handle(), &fst) != 0)
        return r;
    // An item that changes between the look and the open is looked at again,
    // a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        if (::fstatat(parent.handle(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                r.state = SubfolderState::NotAFolder;
                return r;
            }
            if (FaultInjection::shouldFail(FaultInjection::Op::CreateFolder, path))
                return r;
            if (::mkdirat(parent.handle(), n.constData(), 0777) == 0)
                r.created = true;
            else if (errno != EEXIST) // else another run made it a moment ago
                return r;
            continue;
        }
        r.state = judge(st, fst, path, &r.reason);
        if (r.state != SubfolderState::Folder)
            return r;
        const bool link = S_ISLNK(st.st_mode);
        Fd fd(::openat(parent.handle(), n.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
        // Checked again once open: a folder must be the very folder looked
        // at, a link still the very link that was judged.
        struct stat again;
        const bool unchanged = link
            ? ::fstatat(parent.handle(), n.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 && sameItem(again, st)
            : fd.get() >= 0 && ::fstat(fd.get(), &again) == 0 && sameItem(again, st);
        if (unchanged && fd.get() >= 0) {
            r.folder = adoptFolder(fd.release(), path);
            // A folder reached through a link is judged again whenever it is
            // opened: it is left without the marks that standsIn() checks.
            if (!link) {
                r.folder.state()->device = again.st_dev;
                r.folder.state()->inode = again.st_ino;
                joinFileSystem(*r.folder.state());
            }
            return r;
        }
        if (unchanged) {
            r.state = SubfolderState::NotAFolder; // a link that leads to no folder
            return r;
        }
        r.state = SubfolderState::Missing; // it changed meanwhile: looked at again
    }
    return r;
}

} // namespace FileOps
