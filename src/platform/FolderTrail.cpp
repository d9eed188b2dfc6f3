#include "platform/FileOpsInternal.h"

#include <climits>
#include <sys/sysmacros.h>

// Opening again the folders a run walked, and checking they still are the
// ones walked.
namespace FileOps {

using namespace detail;

namespace {

// Device, inode number and birth time of the folder at `path` from `dir`
// (`flags` as statx takes them).
bool readMark(int dir, const char *path, int flags, FolderMark *mark)
{
    struct statx sx;
    if (::statx(dir, path, flags | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0
        || !(sx.stx_mask & STATX_INO))
        return false;
    mark->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    mark->inode = sx.stx_ino;
    mark->btimeNs = (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec : 0;
    return true;
}

// The path of the open folder fd with every link resolved, as the kernel
// names the folder it opened.
bool readRealPath(int fd, FolderMark *mark)
{
    char path[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), path, sizeof path);
    if (n <= 0 || size_t(n) == sizeof path)
        return false;
    mark->realPath = QByteArray(path, n);
    return true;
}

// The mark of the open folder fd; `walked`: of the walked folder itself.
// Folders on one device share one file system and one volume: what the file
// system keeps, and the volume, are asked once, and taken over from
// `sameSystem` (a mark read afresh, never a recorded one: a card in another's
// place has its device number) where that mark's device is this one's. The
// generation number is the folder's own, read only where the file system keeps
// inode numbers but no birth time. The volume is the card: its file system's
// id where inode numbers last (a copy of a stick carries every folder's
// marks, but not its UUID), else its serial number and size.
bool markAt(int fd, bool walked, const FolderMark *sameSystem, FolderMark *mark)
{
    if (!readMark(fd, "", AT_EMPTY_PATH, mark))
        return false;
    const bool shared = sameSystem && sameSystem->device == mark->device;
    mark->lasting = shared ? sameSystem->lasting : !unstableInodes(fd, QByteArray());
    // A volume that cannot be read is left out: the device and the path tell
    // the folder then, as where the mount names none.
    mark->generation = mark->lasting && mark->btimeNs == 0 ? generationAt(fd, ".") : std::nullopt;
    if (shared)
        mark->volume = sameSystem->volume;
    else
        mark->volume = mark->lasting ? fileSystemId(fd) : volumeOf(fd).value_or(QByteArray());
    if (mark->lasting)
        mark->volume = cardOfFolder(mark->volume, everyCardShares(mark->kept()));
    mark->realPath.clear();
    return mark->lasting || !walked || readRealPath(fd, mark);
}

} // namespace

bool FolderTrail::markOf(int fd, FolderMark *mark, const FolderMark *above)
{
    return markAt(fd, false, above, mark);
}

std::shared_ptr<const FolderTrail> FolderTrail::rootedAt(const QString &path, int fd)
{
    auto trail = std::make_shared<FolderTrail>();
    trail->root = path;
    trail->marks.resize(1);
    if (!markAt(fd, true, nullptr, &trail->marks[0]))
        return nullptr;
    return trail;
}

std::shared_ptr<const FolderTrail> FolderTrail::ofFolder(const QString &path)
{
    const Fd folder(::open(enc(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder.get() < 0 ? nullptr : rootedAt(path, folder.get());
}

std::shared_ptr<const FolderTrail> FolderTrail::into(const QString &name, const FolderMark &mark) const
{
    auto next = std::make_shared<FolderTrail>(*this);
    next->names << name;
    next->marks.push_back(mark);
    return next;
}

namespace {

// Takes over the open folder fd as a handle when it is the folder `mark`
// (`walked`: the walked folder's own; `above`: the mark just read of the level
// above, null for the walked folder); closes it otherwise.
bool adoptIfMarked(int fd, const QString &path, const FolderMark &mark, bool walked, const FolderMark *above,
                   std::vector<FolderHandle> &levels, std::vector<FolderMark> &found)
{
    FolderMark now;
    if (fd < 0)
        return false;
    if (!markAt(fd, walked, above, &now) || !mark.sameFolder(now)) {
        ::close(fd);
        return false;
    }
    FolderHandle h = adoptFolder(fd, path);
    h.state()->device = now.device;
    h.state()->inode = now.inode;
    levels.push_back(std::move(h));
    found.push_back(std::move(now));
    return true;
}

} // namespace

void TrailCursor::clear()
{
    m_levels.clear();
    m_found.clear();
    m_trail.reset();
    m_ready = false;
}

const FolderHandle &TrailCursor::folder() const { return m_ready ? m_levels.back() : m_none; }

int TrailCursor::enter(const std::shared_ptr<const FolderTrail> &trail)
{
    if (!trail || trail->marks.size() != size_t(trail->names.size()) + 1) {
        clear();
        return 0;
    }
    if (m_ready && trail == m_trail)
        return -1;
    m_ready = false;
    // The levels held that this trail shares: the same walked folder, then
    // the same names with the same marks.
    size_t keep = 0;
    if (m_trail && !m_levels.empty() && m_trail->root == trail->root
        && m_trail->marks[0].sameFolder(trail->marks[0])) {
        keep = 1;
        while (keep < m_levels.size() && keep <= size_t(trail->names.size())
               && m_trail->names[qsizetype(keep) - 1] == trail->names[qsizetype(keep) - 1]
               && m_trail->marks[keep].sameFolder(trail->marks[keep]))
            ++keep;
    }
    m_levels.erase(m_levels.begin() + qsizetype(keep), m_levels.end());
    m_found.erase(m_found.begin() + qsizetype(keep), m_found.end());
    m_trail = trail;
    bool fresh = keep == 0;
    if (keep > 0) {
        // The walked folder's path must still lead to the folder held: one
        // look for each new folder of a run, so a walked folder renamed away
        // or swapped for a link is noticed as it is without a cursor.
        // Where the file system keeps inode numbers and birth times, one look
        // at the path tells, but for a birth time every card has; elsewhere
        // the folder is opened to read its generation number, its file
        // system's id, or its real path. Its file system and volume are
        // the held walked folder's where the device is: the handle held keeps
        // that volume mounted, so no other card can have its device number.
        const FolderMark &walked = trail->marks[0];
        const QByteArray root = enc(trail->root);
        FolderMark now; // lasting, as a folder on the walked one's device is where that one's is
        bool read = false;
        if (walked.lasting && walked.btimeNs != 0 && !everyCardShares(walked.kept())) {
            read = readMark(AT_FDCWD, root.constData(), 0, &now);
        } else {
            const Fd fd(::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            read = fd.get() >= 0 && markAt(fd.get(), true, &m_found.front(), &now);
        }
        // The stick put in again under another device number: its card may
        // still tell the very folder, but the handles held are on its old
        // mount, gone or lazily unmounted, and no item may be reached through
        // them; every level is opened afresh on the mount that stands at the
        // path now, where its card tells the folder as for a cursor that held
        // none.
        const bool replugged = read && now.device != m_found.front().device;
        if (replugged || !read || !walked.sameFolder(now)) {
            clear();
            if (!replugged)
                return 0;
            m_trail = trail;
            fresh = true;
        }
    }
    if (fresh
        && !adoptIfMarked(::open(enc(trail->root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC), trail->root,
                          trail->marks[0], true, nullptr, m_levels, m_found)) {
        return 0;
    }
    // Each level below is opened relative to the one above, never through a
    // link, and must be the very folder walked.
    for (size_t level = m_levels.size(); level <= size_t(trail->names.size()); ++level) {
        const QString &name = trail->names[qsizetype(level) - 1];
        const int fd = ::openat(m_levels.back().handle(), enc(name).constData(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (!adoptIfMarked(fd, m_levels.back().path() + name, trail->marks[level], false, &m_found.back(), m_levels,
                           m_found))
            return int(level);
    }
    m_ready = true;
    return -1;
}

} // namespace FileOps
