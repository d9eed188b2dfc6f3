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
// the folder's files. A file that no process held open for writing at the
// look, and that nobody but this run opened since, nor wrote, nor renamed,
// has no writer. The run's own opens are told by asking the kernel right
// before and right after each (OwnOpen): inotify folds an open into one just
// before it that nobody has read yet, so an open that is not told apart from
// the run's own is one made in the very instant the run opens the file.
namespace FileOps::detail {

namespace {

bool isNumber(const QByteArray &name)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The inode numbers of the files on the file system dev that the processes
// this one may look into hold open for writing. Nullopt where not even this
// process can be looked into, or where the processes of the system are not
// all in sight. The link of each descriptor in /proc/<pid>/fd carries its
// access in its mode (owner write for one open for writing), so only those
// are followed to their file, by what the kernel holds of it (no file system
// is asked: one that hangs would hang the run). Another user's processes are
// hidden from a plain user, and so are the user's own that the system keeps
// from being looked into.
using Held = std::unordered_set<ino_t>;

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
            if (::fstatat(fds.get(), name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && (link.st_mode & S_IWUSR)
                && ::statx(fds.get(), name.constData(), AT_STATX_DONT_SYNC, STATX_INO, &file) == 0
                && makedev(file.stx_dev_major, file.stx_dev_minor) == dev)
                held.insert(ino_t(file.stx_ino));
        }
    }
    if (!selfSeen)
        return std::nullopt;
    return held;
}

// The folders a run has taken files from, each watched from just before its
// look on. One per thread: a run has a thread of its own, so the watches go
// with the run, and the opens another run of this program makes count as any
// other program's.
class FolderWatch
{
public:
    static FolderWatch &ofThisThread()
    {
        thread_local FolderWatch watch;
        return watch;
    }

    // Whether a process holds the file `name` (the item st) of the open
    // folder `parent` open for writing.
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
        takeEvents({});
        for (auto &[wd, folder] : m_folders) {
            if (folder.dev != dir.st_dev || folder.ino != dir.st_ino)
                continue;
            if (!folder.unsure.count(name) && !folder.writing.count(st.st_ino))
                return false;
            return fullLook(st, shown);
        }
        // Watched before the look, so that nothing opened between the two
        // goes untold.
        const QByteArray at = "/proc/self/fd/" + QByteArray::number(parent);
        const int wd = ::inotify_add_watch(m_fd.get(), at.constData(), kEvents);
        if (wd < 0)
            return fullLook(st, shown);
        std::optional<Held> held = lookAtProcesses(st.st_dev, shown);
        if (!held) {
            ::inotify_rm_watch(m_fd.get(), wd);
            m_folders.erase(wd);
            return std::nullopt;
        }
        const bool writing = held->count(st.st_ino) > 0;
        m_folders[wd] = Folder{dir.st_dev, dir.st_ino, std::move(*held), {}};
        return writing;
    }

    // Around each open of a file `name` this run makes while it watches
    // folders: what came before is another program's, and of what comes with
    // it one open of that name is the run's own.
    void beforeOwnOpen()
    {
        if (!m_folders.empty())
            takeEvents({});
    }
    void afterOwnOpen(const QByteArray &name)
    {
        if (!m_folders.empty())
            takeEvents(name);
    }

private:
    static constexpr uint32_t kEvents = IN_OPEN | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE
        | IN_DELETE | IN_ONLYDIR;

    struct Folder
    {
        dev_t dev = 0;
        ino_t ino = 0;
        Held writing; // what was open for writing at the look
        // The names that another program opened since the look, or that
        // were written, renamed or removed: a file there is looked for alone.
        std::unordered_set<QByteArray> unsure;
    };

    static std::optional<bool> fullLook(const struct stat &st, const QString &shown)
    {
        const std::optional<Held> held = lookAtProcesses(st.st_dev, shown);
        if (!held)
            return std::nullopt;
        return held->count(st.st_ino) > 0;
    }

    // `own`: the name of the file this run has just opened, whose first open
    // among the events is the run's; empty for none.
    void takeEvents(const QByteArray &own)
    {
        bool ownTaken = own.isEmpty();
        alignas(struct inotify_event) char buf[16384];
        while (m_fd.get() >= 0) {
            const ssize_t n = ::read(m_fd.get(), buf, sizeof buf);
            if (n <= 0)
                return; // EAGAIN: nothing more for now
            for (const char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<const struct inotify_event *>(p);
                p += sizeof(struct inotify_event) + e->len;
                take(*e, own, ownTaken);
            }
        }
    }

    void take(const struct inotify_event &e, const QByteArray &own, bool &ownTaken)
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
        const QByteArray name(e.name);
        if ((e.mask & IN_OPEN) && !ownTaken && name == own) {
            ownTaken = true;
            return;
        }
        folder->second.unsure.insert(name);
    }

    Fd m_fd;
    std::unordered_map<int, Folder> m_folders; // by watch
};

} // namespace

std::optional<bool> seenOpenForWriting(int parent, const QByteArray &name, const struct stat &st,
                                       const QString &shown)
{
    return FolderWatch::ofThisThread().openForWriting(parent, name, st, shown);
}

OwnOpen::OwnOpen(const QByteArray &name) : m_name(name) { FolderWatch::ofThisThread().beforeOwnOpen(); }
OwnOpen::~OwnOpen() { FolderWatch::ofThisThread().afterOwnOpen(m_name); }

} // namespace FileOps::detail
