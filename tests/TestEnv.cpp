/*
 * Gives each test a private home and config folder, file helpers, and ways to run code in a forked
 * child, which reports a complaint string over a pipe where empty means success. The child may run
 * as the user nobody, under a file size limit, or in a process-ID namespace of its own.
 * PausedWriter keeps a file half-written by another user until finish() lets it go on.
 * FolderSwapper and FolderSwapRace keep exchanging a folder with a link to another folder while a
 * sort runs, then check where the files went.
 */
#include "TestEnv.h"

#include "controllers/SettingsController.h"
#include "platform/FaultInjection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QDirIterator>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// HOME and XDG_CONFIG_HOME are saved before being pointed into m_dir, so the destructor can put
// them back. With test mode off, QStandardPaths builds its paths from these variables.
TestEnv::TestEnv() : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
{
    QDir().mkpath(m_dir.path() + QStringLiteral("/home"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/config"));
    qputenv("HOME", (m_dir.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
    QStandardPaths::setTestModeEnabled(false);
}

TestEnv::~TestEnv()
{
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

// Both paths end in a slash, so callers append names directly.
QString TestEnv::home() const { return m_dir.path() + QStringLiteral("/home/"); }
QString TestEnv::config() const { return m_dir.path() + QStringLiteral("/config/"); }

QString TestEnv::makeHomeFolder(const QString &relative) const
{
    const QString path = home() + relative;
    QDir().mkpath(path);
    // makeHomeFolder("Pictures") gives home() + "Pictures/"; "Pictures/" comes back unchanged.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString TestEnv::makeSettingsFolder() const
{
    const QString path = config() + QStringLiteral("com.Pelmoria.Prefs/");
    QDir().mkpath(path);
    return path;
}

void TestEnv::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed open ends the whole test program, not just the test. Truncate drops any earlier
    // contents.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

QByteArray TestEnv::readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Lets others into the temporary folder and gives home, config and everything under them to
// nobody. lchown changes links themselves, not what they point to. Errors are not checked.
void TestEnv::handOverToNobody() const
{
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    for (const QString &top : {home(), config()}) {
        ::lchown(QFile::encodeName(top).constData(), kNobody, kNobody);
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ::lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody);
    }
}

void TestEnv::limitFileSize(qint64 bytes)
{
    // Past the limit a write would raise SIGXFSZ and kill the process; with it ignored, the write
    // fails instead. Soft and hard limits are set alike.
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

namespace {

QString takeLimits(const TestEnv::ChildLimits &limits)
{
    // Without root, asNobody is skipped. Groups are dropped before the gid, and the gid before the
    // uid, since after setuid the rest could no longer change. Getting root back afterwards counts
    // as a complaint.
    if (limits.asNobody && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(TestEnv::kNobody) != 0 || ::setuid(TestEnv::kNobody) != 0)
            return QStringLiteral("the child could not become the user nobody");
        if (::setuid(0) == 0)
            return QStringLiteral("the child could take root back");
    }
    // A negative fileSizeLimit means no limit. An empty return means every limit was taken.
    if (limits.fileSizeLimit >= 0)
        TestEnv::limitFileSize(limits.fileSizeLimit);
    return {};
}

// Tells the parent of inChild() through `channel` why the child could not
// do what it was to do, and ends the child.
[[noreturn]] void endChild(int channel, const QString &complaint)
{
    const QByteArray text = complaint.toUtf8();
    ssize_t unused = ::write(channel, text.constData(), size_t(text.size()));
    Q_UNUSED(unused);
    ::_exit(0);
}

// What `unshare -p -f --mount-proc` does before it runs its program: a
// process-ID namespace and a mount namespace of its own (whose mounts are
// seen nowhere else), and in them a first process that mounts a /proc of
// the namespace's own. Returns in that first process; the one that made it
// waits for its end and ends the same way.
void enterOwnPidNamespace(int channel)
{
    // errno is saved before any string is built. The complaint is kNoPidNamespace, then the failed
    // step, then the system's error text.
    const auto fail = [channel](const char *step) {
        const int err = errno;
        endChild(channel, QString::fromLatin1(TestEnv::kNoPidNamespace) + QLatin1String(step)
                              + QStringLiteral(": ") + qt_error_string(err));
    };
    // A new PID namespace holds only processes forked after unshare, hence the fork below.
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
        fail("unshare");
    // Recursively private mounts keep the /proc mount below out of the mount namespace the test
    // was started in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("making the mounts private");
    const pid_t first = ::fork();
    if (first < 0)
        fail("fork");
    // This middle process closes its copy of the write end, waits for the first process, and exits
    // with its code, or 128 plus the signal number if a signal ended it.
    if (first > 0) {
        ::close(channel);
        int status = 0;
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    }
    // The new /proc lists only the namespace's processes.
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        fail("mounting /proc");
}

} // namespace

// Runs body in a forked child and returns its complaint. The parent reads until end of file, which
// comes once every copy of the write end is closed, then reaps the child.
QString TestEnv::inChild(const std::function<QString()> &body, const ChildLimits &limits)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("no pipe to a child");
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return QStringLiteral("no child process");
    }
    if (pid == 0) {
        ::close(channel[0]);
        // The namespace comes before takeLimits, because unshare and mount need the privileges
        // that asNobody gives up.
        if (limits.ownPidNamespace)
            enterOwnPidNamespace(channel[1]);
        QString complaint = takeLimits(limits);
        if (complaint.isEmpty()) {
            // Exceptions are caught here so they become complaints instead of unwinding through
            // the child's copy of the test runner.
            try {
                complaint = body();
            } catch (const std::exception &e) {
                complaint = QStringLiteral("the child threw: ") + QString::fromUtf8(e.what());
            } catch (...) {
                complaint = QStringLiteral("the child threw");
            }
        }
        const QByteArray text = complaint.toUtf8();
        ssize_t unused = ::write(channel[1], text.constData(), size_t(text.size()));
        Q_UNUSED(unused);
        // No destructors, no exit handlers: the parent's objects are not the child's to clean up.
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray text;
    char buffer[4096];
    // A read cut short by a signal is retried; end of file or an error ends the loop.
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A crash or nonzero exit, including one passed on by the namespace's middle process, becomes
    // a complaint carrying whatever text arrived.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the child ended abnormally (status %1): %2").arg(status).arg(QString::fromUtf8(text));
    return QString::fromUtf8(text);
}

// The child becomes `user`, creates path, writes the first half, sends a byte on `ready`, blocks
// until finish() sends on `go`, then writes the rest. For 7 bytes, 3 come first and 4 later.
// m_paused is true only if the ready byte arrived. If the child dies first, its end of `ready`
// closes and the read sees end of file.
PausedWriter::PausedWriter(const QString &path, const QByteArray &data, unsigned user)
{
    int ready[2], go[2];
    if (::pipe(ready) != 0)
        return;
    // The go-ahead goes over a socket, which can be written without SIGPIPE
    // once the writer is gone (it failed to start, or a test failed before
    // letting it go on): a writer that failed is a failed test, not the end
    // of the whole suite.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, go) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        // Every failure in the child exits with 2, which finish() reports.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(2);
        // As a program the user started: its user may look into it (a
        // change of user alone would keep it closed, as for a set-user-ID
        // program).
        ::prctl(PR_SET_DUMPABLE, 1);
        // O_EXCL makes the writer fail when a file already stands at path.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const qsizetype half = data.size() / 2;
        if (fd < 0 || ::write(fd, data.constData(), size_t(half)) != half)
            ::_exit(2);
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        const qsizetype rest = data.size() - half;
        if (::write(fd, data.constData() + half, size_t(rest)) != rest || ::close(fd) != 0)
            ::_exit(2);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    m_go = go[1];
    char byte = 0;
    m_paused = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
}

// After the first call m_pid is -1, so the call from the destructor only returns "no writer".
QString PausedWriter::finish()
{
    if (m_pid <= 0)
        return QStringLiteral("no writer");
    if (m_go >= 0) {
        const char byte = 'g';
        const ssize_t unused = ::send(m_go, &byte, 1, MSG_NOSIGNAL);
        Q_UNUSED(unused);
        ::close(m_go);
        m_go = -1;
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the writer failed (status %1)").arg(status);
    return {};
}

PausedWriter::~PausedWriter() { finish(); }

// The change reaches the owner only through replace(), with a whole copy of the settings.
void editSettings(SettingsController &owner, const std::function<void(MainSettings &)> &change)
{
    MainSettings s = owner.current();
    change(s);
    owner.replace(s);
}

// folder "/x/in" gets a link "/x/in.swap" to linkTarget; the exchange then swaps the two names
// atomically, so "/x/in" becomes the link. The link step fails if "/x/in.swap" already exists.
bool exchangeFolderWithLink(const QString &folder, const QString &linkTarget)
{
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray link = path + ".swap";
    return ::symlink(QFile::encodeName(linkTarget).constData(), link.constData()) == 0
        && ::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0;
}

// The thread waits until m_go or m_stop is set, then exchanges folder and link until m_stop,
// counting each exchange that succeeds. Each success flips which name holds the link.
FolderSwapper::FolderSwapper(const QString &folder, const QString &linkTarget)
    : m_folder(QFile::encodeName(folder)), m_link(QFile::encodeName(folder + QStringLiteral(".swap")))
{
    if (::symlink(QFile::encodeName(linkTarget).constData(), m_link.constData()) != 0)
        qFatal("cannot make the link to swap in");
    m_thread = std::thread([this] {
        while (!m_go && !m_stop)
            std::this_thread::yield();
        while (!m_stop)
            if (::renameat2(AT_FDCWD, m_folder.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE) == 0)
                ++m_swaps;
    });
}

FolderSwapper::~FolderSwapper()
{
    m_stop = true;
    m_thread.join();
    struct stat st;
    // After an odd number of swaps the link sits at the folder's name; one more exchange puts the
    // real folder back before the link is removed.
    if (::lstat(m_folder.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        ::renameat2(AT_FDCWD, m_folder.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE);
    ::unlink(m_link.constData());
}

FolderSwapRace::FolderSwapRace(const QString &swappedFolder, const QString &secretFolder)
    : swapped(swappedFolder), secret(secretFolder)
{
    for (int i = 0; i < kFiles; ++i) {
        // i = 7 gives "f0007.jpg"; both folders hold the same names with different contents, so a
        // file taken from the wrong folder shows by what it holds.
        const QString name = QStringLiteral("f%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        TestEnv::writeFile(swapped + name, "the inbox's");
        TestEnv::writeFile(secret + name, "private");
    }
}

long FolderSwapRace::race(const std::function<void()> &sort)
{
    // Both folders are expected to end in a slash, which chopped(1) removes for the renames.
    FolderSwapper swapper(swapped.chopped(1), secret.chopped(1));
    // Swapping starts at the first Place operation the sort reports; the hook returns false for
    // every operation.
    FaultInjection::Scope seam([&](FaultInjection::Op op, const QString &) {
        if (op == FaultInjection::Op::Place)
            swapper.start();
        return false;
    });
    sort();
    // The count shows whether any swap happened during the sort at all.
    return swapper.swaps();
}

void FolderSwapRace::checkNothingRedirected(const QString &target, int *placed)
{
    const auto files = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    const QStringList privateFiles = files(secret);
    // QCOMPARE returns from this function on failure, so *placed is set only if every check before
    // it passed.
    QCOMPARE(privateFiles.size(), kFiles);
    for (const QString &name : privateFiles)
        QCOMPARE(TestEnv::readFile(secret + name), QByteArray("private"));
    const QStringList inTarget = files(target);
    for (const QString &name : inTarget)
        QCOMPARE(TestEnv::readFile(target + name), QByteArray("the inbox's"));
    // Files in target plus those left in the swapped folder must add up to kFiles: none lost or
    // duplicated.
    QCOMPARE(inTarget.size() + files(swapped).size(), kFiles);
    *placed = int(inTarget.size());
    // The run holds the swapped folder open from before its first placement
    // and acts on every file of it through that handle, so every one of the
    // inbox's files is placed: a run that redirected nothing by placing
    // nothing fails here.
    QCOMPARE(*placed, kFiles);
}
