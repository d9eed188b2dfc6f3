#include "platform/FileOpsInternal.h"

#include "platform/FaultInjection.h"

#include <algorithm>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <unordered_map>
#include <unordered_set>

// Telling a file's writer by the processes this one may look into, where no
// lease can tell it (a drive that gives every file the one owner its mount
// names). A look reads every descriptor of every such process, so it is paid
// once per folder a run takes files from, however many files the folder
// holds: from just before that look on, the kernel tells (inotify) who opens
// and closes the folder's files, and a file that nobody held at the look and
// that only readers opened since, all of whom closed it again, has no writer.
namespace FileOps::detail {

namespace {

bool isNumber(const QByteArray &name)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the processes this one may look into hold open on the file system
// dev: the inode numbers of the files open for writing, and of those open at
// all. Nullopt where not even this process can be looked into, or where the
// processes of the system are not all in sight. The link of each descriptor
// in /proc/<pid>/fd carries its access in its mode (owner write for one open
// for writing); each is followed to its file by what the kernel holds of it
// (no file system is asked: one that hangs would hang the run). Another
// user's processes are hidden from a plain user, and so are the user's own
// that the system keeps from being looked into.
struct Held
{
    std::unordered_set<ino_t> writing;
    std::unordered_set<ino_t> open;
};

std::optional<Held> lookAtProcesses(dev_t dev, const QString &shown)
{
    FaultInjection::shouldFail(FaultInjection::Op::LookAtProcesses, shown); // a seam point only
    if (!seesEveryProcess())
        return std::nullopt;
    Fd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<QByteArray> pids;
    if (proc.get() < 0 || listFolder(proc.get(), &pids) != 0)
        return std::nullopt;
    const QByteArray self = QByteArray::number(::getpid());
    bool selfSeen = false;
    Held held;
    for (const QByteArray &pid : pids) {
        if (!isNumber(pid))
            continue;
        const Fd fds(::openat(proc.get(), (pid + "/fd").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<QByteArray> names;
        if (fds.get() < 0 || listFolder(fds.get(), &names) != 0)
            continue;
        selfSeen = selfSeen || pid == self;
        for (const QByteArray &name : names) {
            struct stat link;
            struct statx file;
            if (::fstatat(fds.get(), name.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0
                || ::statx(fds.get(), name.constData(), AT_STATX_DONT_SYNC, STATX_INO, &file) != 0
                || makedev(file.stx_dev_major, file.stx_dev_minor) != dev)
                continue;
            held.open.insert(ino_t(file.stx_ino));
            if (link.st_mode & S_IWUSR)
                held.writing.insert(ino_t(file.stx_ino));
        }
    }
    if (!selfSeen)
        return std::nullopt;
    return held;
}

// The folders a run has taken files from, each watched from just before its
// look on. One per thread: a run has a thread of its own, so the watches go
// with the run, and the opens and closes another run of this program makes
// count as any other program's.
class FolderWatch
{
public:
    // Whether a process holds the file `name` (the item st) of the open
    // folder `parent` open for writing. This thread holds no descriptor of
    // its own on the file while it asks.
    std::optional<bool> openForWriting(int parent, const QByteArray &name, const struct stat &st,
                                       const QString &shown)
    {
        struct stat dir;
        if (::fstat(parent, &dir) != 0 || dir.st_dev != st.st_dev)
            return fullLook(st, shown);
        if (m_fd.get() < 0)
            m_fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (m_fd.get() < 0)
            return fullLook(st, shown);
        takeEvents();
        for (auto &[wd, folder] : m_folders) {
            if (folder.dev != dir.st_dev || folder.ino != dir.st_ino)
                continue;
            const auto it = folder.names.find(name);
            const bool untouched = it == folder.names.end() || (it->second.open == 0 && !it->second.unsure);
            if (untouched && !folder.held.count(st.st_ino))
                return false;
            return fullLook(st, shown);
        }
        // Watched before the look, so that nothing opened between the two
        // goes untold.
        const QByteArray at = "/proc/self/fd/" + QByteArray::number(parent);
        const int wd = ::inotify_add_watch(m_fd.get(), at.constData(), kEvents);
        if (wd < 0)
            return fullLook(st, shown);
        const std::optional<Held> held = lookAtProcesses(st.st_dev, shown);
        if (!held) {
            ::inotify_rm_watch(m_fd.get(), wd);
            m_folders.erase(wd);
            return std::nullopt;
        }
        Folder &folder = m_folders[wd];
        folder = Folder{dir.st_dev, dir.st_ino, held->open, {}};
        return held->writing.count(st.st_ino) > 0;
    }

private:
    static constexpr uint32_t kEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY | IN_MOVED_FROM
        | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ONLYDIR;

    // What befell a name of a watched folder since its look: how many of its
    // opens are not closed yet, and whether anything but a reader's open and
    // close befell it (a write, a close of a descriptor open for writing, a
    // close whose open came before the watch, a rename, a removal).
    struct Name
    {
        int open = 0;
        bool unsure = false;
    };
    struct Folder
    {
        dev_t dev = 0;
        ino_t ino = 0;
        std::unordered_set<ino_t> held; // what was open at the look
        std::unordered_map<QByteArray, Name> names;
    };

    static std::optional<bool> fullLook(const struct stat &st, const QString &shown)
    {
        const std::optional<Held> held = lookAtProcesses(st.st_dev, shown);
        if (!held)
            return std::nullopt;
        return held->writing.count(st.st_ino) > 0;
    }

    void takeEvents()
    {
        alignas(struct inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = ::read(m_fd.get(), buf, sizeof buf);
            if (n <= 0)
                return; // EAGAIN: nothing more for now
            for (const char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<const struct inotify_event *>(p);
                p += sizeof(struct inotify_event) + e->len;
                take(*e);
            }
        }
    }

    void take(const struct inotify_event &e)
    {
        if (e.mask & IN_Q_OVERFLOW) {
            // Events were lost: every folder is watched and looked at anew.
            m_fd.reset();
            m_folders.clear();
            return;
        }
        const auto folder = m_folders.find(e.wd);
        if (folder == m_folders.end())
            return;
        if (e.mask & IN_IGNORED) { // the folder is gone, or its file system
            m_folders.erase(folder);
            return;
        }
        if (e.len == 0 || (e.mask & IN_ISDIR))
            return;
        Name &name = folder->second.names[QByteArray(e.name)];
        if (e.mask & IN_OPEN)
            ++name.open;
        if (e.mask & IN_CLOSE_NOWRITE) {
            if (name.open > 0)
                --name.open;
            else
                name.unsure = true; // opened before the watch
        }
        if (e.mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE))
            name.unsure = true;
    }

    Fd m_fd;
    std::unordered_map<int, Folder> m_folders; // by watch
};

} // namespace

std::optional<bool> seenOpenForWriting(int parent, const QByteArray &name, const struct stat &st,
                                       const QString &shown)
{
    thread_local FolderWatch watch;
    return watch.openForWriting(parent, name, st, shown);
}

} // namespace FileOps::detail
