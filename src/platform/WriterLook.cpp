#include "platform/FileOpsInternal.h"

#include "platform/FaultInjection.h"

#include <algorithm>
#include <map>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <unordered_map>
#include <unordered_set>

// Telling a file's writer by the processes this one may look into, where no
// lease can tell it (a drive that gives every file the one owner its mount
// names). A look reads every descriptor of every such process, so it is paid
// once for all the folders a run takes files from on a drive, however many
// files and folders: from just before that look on, the kernel tells
// (inotify) who opens, writes, renames or removes their files. A file that no
// process held open for writing at the look, and that nobody but this run
// opened, wrote, renamed or removed since, has no writer. Any other file asks
// for one new look, which serves every folder watched on that drive again.
// Opens cannot be counted against closes: inotify folds an event into an
// identical one just before it that nobody has read yet, and two opens made
// at the same moment on two processors may be folded into one whatever the
// watches, so a reader's close could hide a writer's open.
//
// The run's own opens of a source are told by reading the watch right before
// and right after each (OwnOpen): one open of that name in that very folder
// among the events after is the run's. A file the run names ahead
// (FileOps::expectToTake) gets a watch of its own beside its folder's, so
// each open of it comes as two events on two watches, and another program's
// open that lands while the run opens the file is folded into the run's only
// where both are made at the same moment, not wherever the other came first
// in that while (on a FUSE stick an open takes milliseconds).
namespace FileOps::detail {

namespace {

// Where the user owns the folder open at fd (a stick of the user's own) or
// may take any lease (root), the lease answers for its files and nothing
// need be watched.
bool leasesMayBeRefused(int fd, struct stat *dir)
{
    return ::geteuid() != 0 && ::fstat(fd, dir) == 0 && dir->st_uid != ::geteuid();
}

bool isNumber(const QByteArray &name)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The inode numbers of the files on one file system that the processes this
// one may look into hold open for writing.
using Held = std::unordered_set<ino_t>;

// Looks at the processes this one may look into for the files they hold open
// for writing on the file system dev. Nullopt where not even this process can
// be looked into, or where the processes of the system are not all in sight
// (`why` then says which). Each descriptor in /proc/<pid>/fd is followed to
// its file by what the kernel holds of it (AT_STATX_DONT_SYNC: no file system
// is asked about it, so one that hangs does not hang the run), and for those
// on dev the mode of the link tells an open for writing (owner write).
// Another user's processes are hidden from a plain user, and so are the
// user's own that the system keeps from being looked into.
std::optional<Held> lookAtProcesses(dev_t dev, const QString &shown, Writing *why)
{
    FaultInjection::shouldFail(FaultInjection::Op::LookAtProcesses, shown); // a seam point only
    *why = Writing::CannotTell;
    if (!seesEveryProcess()) {
        *why = Writing::OutOfSight;
        return std::nullopt;
    }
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
            struct statx file;
            struct stat link;
            if (::statx(fds.get(), name.constData(), AT_STATX_DONT_SYNC, STATX_INO, &file) == 0
                && makedev(file.stx_dev_major, file.stx_dev_minor) == dev
                && ::fstatat(fds.get(), name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && (link.st_mode & S_IWUSR))
                held.insert(ino_t(file.stx_ino));
        }
    }
    if (!selfSeen)
        return std::nullopt;
    return held;
}

// The folders and files a run takes on drives where only a look tells a
// writer, each watched from before the look that serves it. One per thread:
// a run has a thread of its own, so the watches go with the run, and the
// opens another run of this program makes count as any other program's.
class WriterWatch
{
public:
    static WriterWatch &ofThisThread()
    {
        thread_local WriterWatch watch;
        return watch;
    }

    void expect(int folder, const std::vector<QByteArray> &names)
    {
        struct stat dir;
        if (names.empty() || !leasesMayBeRefused(folder, &dir) || !ready())
            return;
        takeEvents({});
        const int wd = watchFolder(folder, dir);
        if (wd < 0)
            return;
        for (const QByteArray &name : names)
            watchFile(wd, folder, name);
    }

    // Whether a process holds the file `name` (the item st) of the open
    // folder `parent` open for writing.
    Writing openForWriting(int parent, const QByteArray &name, const struct stat &st, const QString &shown)
    {
        struct stat dir;
        if (::fstat(parent, &dir) != 0 || dir.st_dev != st.st_dev || !ready())
            return lookForOne(st, shown);
        takeEvents({});
        const int wd = watchFolder(parent, dir);
        if (wd < 0)
            return lookForOne(st, shown);
        if (quiet(m_folders[wd], name, st))
            return Writing::No;
        // The file is watched by itself from before the new look on, so that
        // another program's open of it is not folded into the run's own.
        watchFile(wd, parent, name);
        return lookAgain(st, shown);
    }

    // Around each open of a file `name` of the open folder `folder` this run
    // makes while it watches folders: what came before is another program's,
    // and of what comes with it one open of that name in that folder is the
    // run's own.
    void beforeOwn()
    {
        if (!m_folders.empty())
            takeEvents({});
    }
    void afterOwnOpen(int folder, const QByteArray &name)
    {
        struct stat dir;
        if (m_folders.empty())
            return;
        if (folder < 0 || ::fstat(folder, &dir) != 0) {
            takeEvents({});
            return;
        }
        takeEvents(Own{dir.st_dev, dir.st_ino, name});
    }

private:
    static constexpr uint32_t kFolderEvents = IN_OPEN | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO
        | IN_CREATE | IN_DELETE | IN_ONLYDIR;
    // A file's own watch need only break up its folder's opens.
    static constexpr uint32_t kFileEvents = IN_OPEN | IN_DONT_FOLLOW;

    struct File
    {
        int wd = -1;          // its own watch
        ino_t ino = 0;        // the file that watch is on
        bool unsure = false;  // another program opened, wrote, renamed or removed it since the last look
    };
    // The run's own open just made: the name in the folder (dev, ino).
    struct Own
    {
        dev_t dev = 0;
        ino_t ino = 0;
        QByteArray name;
    };
    struct Folder
    {
        dev_t dev = 0;
        ino_t ino = 0;
        bool looked = false; // a look at its drive began after its watch stood
        std::unordered_map<QByteArray, File> files;
    };

    bool ready()
    {
        if (m_fd.get() < 0)
            m_fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (m_fd.get() >= 0 && m_fileWatchesLeft < 0)
            m_fileWatchesLeft = fileWatchesAtMost();
        return m_fd.get() >= 0;
    }

    // At most a quarter of the user's inotify watches, so that the desktop's
    // own watchers are not starved by a big run.
    static int fileWatchesAtMost()
    {
        const Fd f(::open("/proc/sys/fs/inotify/max_user_watches", O_RDONLY | O_CLOEXEC));
        char buf[32] = {};
        const ssize_t n = f.get() >= 0 ? ::read(f.get(), buf, sizeof buf - 1) : -1;
        return n > 0 ? std::max(0, QByteArray(buf, int(n)).trimmed().toInt() / 4) : 0;
    }

    // The watch of the open folder fd (the item dir), made where needed; -1
    // where none can be had.
    int watchFolder(int fd, const struct stat &dir)
    {
        const std::pair<dev_t, ino_t> key{dir.st_dev, dir.st_ino};
        if (const auto known = m_byFolder.find(key); known != m_byFolder.end())
            return known->second;
        const QByteArray at = "/proc/self/fd/" + QByteArray::number(fd);
        const int wd = ::inotify_add_watch(m_fd.get(), at.constData(), kFolderEvents);
        if (wd < 0)
            return -1;
        Folder &folder = m_folders[wd];
        if (folder.dev != dir.st_dev || folder.ino != dir.st_ino) {
            m_byFolder.erase({folder.dev, folder.ino});
            folder = Folder{dir.st_dev, dir.st_ino, false, {}};
        }
        m_byFolder[key] = wd;
        return wd;
    }

    // Gives the file `name` of the watched folder wd (open at fd) a watch of
    // its own, where it has none yet and the budget allows. The file is
    // looked at before and after, so the watch is known to be on it.
    void watchFile(int wd, int fd, const QByteArray &name)
    {
        File &file = m_folders[wd].files[name];
        struct stat before, after;
        if (m_fileWatchesLeft <= 0
            || ::fstatat(fd, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)
            || (file.wd >= 0 && file.ino == before.st_ino))
            return;
        const QByteArray at = "/proc/self/fd/" + QByteArray::number(fd) + '/' + name;
        const int fileWd = ::inotify_add_watch(m_fd.get(), at.constData(), kFileEvents);
        if (fileWd < 0) {
            if (errno == ENOSPC)
                m_fileWatchesLeft = 0;
            return;
        }
        if (::fstatat(fd, name.constData(), &after, AT_SYMLINK_NOFOLLOW) != 0 || after.st_ino != before.st_ino
            || after.st_dev != before.st_dev) {
            ::inotify_rm_watch(m_fd.get(), fileWd);
            return;
        }
        if (m_fileWatches.emplace(fileWd, std::make_pair(wd, name)).second)
            --m_fileWatchesLeft;
        else
            m_fileWatches[fileWd] = {wd, name}; // another name of the same file
        file.wd = fileWd;
        file.ino = before.st_ino;
    }

    // Whether nothing since the last look at the folder's drive can have
    // given the file `name` (the item st) a writer.
    bool quiet(const Folder &folder, const QByteArray &name, const struct stat &st) const
    {
        const auto look = m_looks.find(folder.dev);
        if (!folder.looked || look == m_looks.end() || look->second.count(st.st_ino))
            return false;
        const auto f = folder.files.find(name);
        return f == folder.files.end() || !f->second.unsure;
    }

    // A new look at the drive of st, which serves every folder watched there.
    Writing lookAgain(const struct stat &st, const QString &shown)
    {
        takeEvents({}); // what came so far came before the look
        Writing why = Writing::CannotTell;
        std::optional<Held> held = lookAtProcesses(st.st_dev, shown, &why);
        if (!held)
            return why;
        const bool writing = held->count(st.st_ino) > 0;
        m_looks[st.st_dev] = std::move(*held);
        for (auto &[wd, folder] : m_folders) {
            if (folder.dev != st.st_dev)
                continue;
            folder.looked = true;
            for (auto &[name, file] : folder.files)
                file.unsure = false;
        }
        return writing ? Writing::Yes : Writing::No;
    }

    // Where no watch can be had: a look for this file alone.
    Writing lookForOne(const struct stat &st, const QString &shown) const
    {
        Writing why = Writing::CannotTell;
        const std::optional<Held> held = lookAtProcesses(st.st_dev, shown, &why);
        if (!held)
            return why;
        return held->count(st.st_ino) ? Writing::Yes : Writing::No;
    }

    // `own`: the run's own open just made, whose first event among those
    // read is the run's; none where own.name is empty.
    void takeEvents(const Own &own)
    {
        // The run's own open comes once on its folder's watch and, for a
        // file with its own watch, once on that.
        Taken ownTaken{own.name.isEmpty(), own.name.isEmpty()};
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
            // Room was left: all that had come is read.
            if (size_t(n) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buf)
                return;
        }
    }

    struct Taken
    {
        bool onFolder = false;
        bool onFile = false;
    };

    bool isOwn(const Folder &folder, const QByteArray &name, const Own &own) const
    {
        return name == own.name && folder.dev == own.dev && folder.ino == own.ino;
    }

    void take(const struct inotify_event &e, const Own &own, Taken &ownTaken)
    {
        if (e.mask & IN_Q_OVERFLOW) {
            // Events were lost: every folder waits for a new look.
            for (auto &[wd, folder] : m_folders)
                folder.looked = false;
            return;
        }
        if (const auto file = m_fileWatches.find(e.wd); file != m_fileWatches.end()) {
            const auto folder = m_folders.find(file->second.first);
            if (folder == m_folders.end())
                return;
            const auto f = folder->second.files.find(file->second.second);
            if (f == folder->second.files.end() || f->second.wd != e.wd)
                return;
            if (e.mask & IN_IGNORED) { // the file is gone
                f->second.wd = -1;
                m_fileWatches.erase(file);
                ++m_fileWatchesLeft;
            } else if (!ownTaken.onFile && isOwn(folder->second, f->first, own)) {
                ownTaken.onFile = true;
            } else {
                // Its folder's watch tells the same open, but not one made
                // through another name of the file in another folder.
                f->second.unsure = true;
            }
            return;
        }
        const auto folder = m_folders.find(e.wd);
        if (folder == m_folders.end())
            return;
        if (e.mask & IN_IGNORED) { // the folder is gone, or its file system
            m_byFolder.erase({folder->second.dev, folder->second.ino});
            m_folders.erase(folder);
            return;
        }
        if (e.len == 0 || (e.mask & IN_ISDIR))
            return;
        const QByteArray name(e.name);
        if (!ownTaken.onFolder && (e.mask & IN_OPEN) && isOwn(folder->second, name, own)) {
            ownTaken.onFolder = true;
            return;
        }
        folder->second.files[name].unsure = true;
    }

    Fd m_fd;
    std::unordered_map<int, Folder> m_folders;                        // by watch
    std::map<std::pair<dev_t, ino_t>, int> m_byFolder;                // the watch of each folder
    std::unordered_map<int, std::pair<int, QByteArray>> m_fileWatches; // a file's own watch: its folder's, its name
    std::unordered_map<dev_t, Held> m_looks;                          // the last look at each drive
    int m_fileWatchesLeft = -1;
};

} // namespace

Writing seenOpenForWriting(int parent, const QByteArray &name, const struct stat &st, const QString &shown)
{
    return WriterWatch::ofThisThread().openForWriting(parent, name, st, shown);
}

void expectSources(int folder, const std::vector<QByteArray> &names)
{
    WriterWatch::ofThisThread().expect(folder, names);
}

OwnOpen::OwnOpen(int folder, const QByteArray &name) : m_folder(folder), m_name(name)
{
    WriterWatch::ofThisThread().beforeOwn();
}
OwnOpen::~OwnOpen() { WriterWatch::ofThisThread().afterOwnOpen(m_folder, m_name); }

} // namespace FileOps::detail

namespace FileOps {

void TakingAhead::add(const std::shared_ptr<const FolderTrail> &trail, const QString &name)
{
    if (!trail || trail != m_trail) {
        flush();
        m_trail = trail;
        struct stat dir;
        m_watching = m_cursor.enter(trail) < 0 && detail::leasesMayBeRefused(m_cursor.folder().handle(), &dir);
    }
    if (m_watching)
        m_names.push_back(detail::enc(name));
}

void TakingAhead::flush()
{
    if (m_watching && !m_names.empty())
        detail::expectSources(m_cursor.folder().handle(), m_names);
    m_names.clear();
}

} // namespace FileOps
