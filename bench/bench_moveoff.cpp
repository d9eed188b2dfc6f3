// Moves off a stick mounted for every user, run by hand as root (see bench/README.md).
//
//   bench_moveoff [--files N] [--size B] [--holders P] [--held F] [--rounds R] [--dir FOLDER]
//                 [--folders K[,K...]] [--reader-folders K] [--reader-pauses MS[,MS...]]
//       Makes two exFAT sticks mounted through FUSE: one by root for every
//       user (allow_other,umask=0: every file root's, so no lease is granted
//       to a plain user), one as the user's own (uid= and gid= the user's:
//       leases are granted). Starts P programs of the user's (default 200),
//       each holding F files open (default 100; every second one for
//       writing), as a desktop with a browser and an editor open does. Then,
//       as the user (nobody), moves N photos (default 1000) of B bytes
//       (default 100 KiB) spread over K folders (1, 100 and 1,000 in turn)
//       off each stick into a folder on the main disk with the file layer's
//       move, named ahead and taken file by file as a sorting run does, and
//       the same photos with one `mv` run; then the same in 3 folders (or
//       --reader-folders) while a program of the user's reads the photos
//       round and round, as fast as it can and pausing 20 ms after each (or
//       the pauses given), as one that makes thumbnails. Best of R rounds
//       (default 3) of each; prints milliseconds a file.
#include "BenchStick.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "SortWorkload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kUser = 65534; // nobody

// A process that changed its user is kept from being looked into until it
// says otherwise; the user's programs can be.
void becomeTheUser()
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0
        || ::prctl(PR_SET_DUMPABLE, 1) != 0)
        ::_exit(111);
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

void handOver(const QString &path)
{
    if (::chown(QFile::encodeName(path).constData(), kUser, kUser) != 0)
        qFatal("cannot hand %s to the user", qPrintable(path));
}

// The user's programs: each holds `held` files of its own open (every second
// one for writing) until it is ended.
struct Holders
{
    std::vector<pid_t> pids;

    void start(const QString &folder, int count, int held)
    {
        for (int i = 0; i < held; ++i) {
            const QString file = folder + QStringLiteral("/held-%1").arg(i);
            writeFile(file, QByteArray("held"));
            handOver(file);
        }
        for (int p = 0; p < count; ++p) {
            int ready[2];
            if (::pipe(ready) != 0)
                qFatal("no pipe");
            const pid_t pid = ::fork();
            if (pid == 0) {
                becomeTheUser();
                std::vector<int> fds;
                for (int i = 0; i < held; ++i) {
                    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/held-%1").arg(i));
                    fds.push_back(::open(file.constData(), i % 2 ? O_WRONLY | O_APPEND : O_RDONLY));
                }
                if (::write(ready[1], "r", 1) != 1)
                    ::_exit(1);
                for (;;)
                    ::pause();
            }
            ::close(ready[1]);
            char c;
            if (pid < 0 || ::read(ready[0], &c, 1) != 1)
                qFatal("a holding program did not start");
            ::close(ready[0]);
            pids.push_back(pid);
        }
    }
    ~Holders()
    {
        for (const pid_t pid : pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
    }
};

// Photos 0..count-1 of `size` bytes spread over `folders` folders of
// `folder` (made), as root writes them on the stick; their paths.
QStringList photos(const QString &folder, int count, int size, int folders)
{
    const QByteArray data(size, 'p');
    QStringList paths;
    for (int f = 0; f < folders; ++f)
        if (!QDir().mkpath(folder + QStringLiteral("/%1").arg(f, 4, 10, QLatin1Char('0'))))
            qFatal("cannot make %s", qPrintable(folder));
    for (int i = 0; i < count; ++i) {
        paths << folder + QStringLiteral("/%1/IMG_%2.jpg").arg(i % folders, 4, 10, QLatin1Char('0')).arg(i, 5, 10,
                                                                                                  QLatin1Char('0'));
        writeFile(paths.last(), data);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A program of the user's that reads the photos round and round, as a photo
// manager or an indexer does, until it is ended.
struct Reader
{
    pid_t pid = -1;

    void start(const QStringList &paths, int pauseMs)
    {
        std::vector<QByteArray> files;
        for (const QString &path : paths)
            files.push_back(QFile::encodeName(path));
        pid = ::fork();
        if (pid == 0) {
            becomeTheUser();
            static char buf[1 << 16];
            for (;;)
                for (const QByteArray &file : files) {
                    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    while (::read(fd, buf, sizeof buf) > 0) {
                    }
                    ::close(fd);
                    if (pauseMs > 0)
                        ::usleep(useconds_t(pauseMs) * 1000);
                }
        }
        if (pid < 0)
            qFatal("no reader");
    }
    ~Reader()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Runs `body` as the user in a child; the seconds it took, or a failure.
double asTheUser(const std::function<bool()> &body)
{
    int out[2];
    if (::pipe(out) != 0)
        qFatal("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        becomeTheUser();
        QElapsedTimer t;
        t.start();
        const bool ok = body();
        const double seconds = t.nsecsElapsed() / 1e9;
        if (!ok || ::write(out[1], &seconds, sizeof seconds) != ssize_t(sizeof seconds))
            ::_exit(1);
        ::_exit(0);
    }
    ::close(out[1]);
    double seconds = -1;
    const bool got = pid > 0 && ::read(out[0], &seconds, sizeof seconds) == ssize_t(sizeof seconds);
    ::close(out[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("the run as the user failed");
    return seconds;
}

struct Layout
{
    int folders = 1;
    bool reader = false;
    int readerPauseMs = 0; // the reader's pause after each photo, as one that makes a thumbnail of each
};

// One road: the file layer's moves off `stick`, or one `mv` run. The file
// layer's moves name the photos ahead, folder by folder, and then take them
// one by one on one thread, as a sorting run does.
double moveOff(const QString &stick, const QString &home, int round, int count, int size, const Layout &layout,
               bool withMv)
{
    const QString from = stick + QStringLiteral("/DCIM-%1").arg(round);
    const QStringList paths = photos(from, count, size, layout.folders);
    const QString to = home + QStringLiteral("/Pictures-%1-%2").arg(withMv ? "mv" : "layer").arg(round);
    if (!QDir().mkpath(to))
        qFatal("cannot make the target folder");
    handOver(to);
    Reader reader;
    if (layout.reader)
        reader.start(paths, layout.readerPauseMs);
    const double seconds = asTheUser([&] {
        if (withMv) {
            std::vector<QByteArray> args{"mv", "-t", QFile::encodeName(to)};
            for (const QString &path : paths)
                args.push_back(QFile::encodeName(path));
            std::vector<char *> argv;
            for (QByteArray &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            const pid_t mv = ::fork();
            if (mv == 0) {
                ::execvp("mv", argv.data());
                ::_exit(127);
            }
            int status = 0;
            return mv > 0 && ::waitpid(mv, &status, 0) == mv && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        {
            FileOps::TakingAhead ahead;
            QString folder;
            std::shared_ptr<const FileOps::FolderTrail> trail;
            for (const QString &path : paths) {
                const int slash = path.lastIndexOf(QLatin1Char('/'));
                if (path.left(slash) != folder) {
                    folder = path.left(slash);
                    trail = FileOps::FolderTrail::ofFolder(folder);
                }
                ahead.add(trail, path.mid(slash + 1));
            }
        }
        for (const QString &path : paths) {
            const FileOps::Result r
                = FileOps::move(path, to + QLatin1Char('/') + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
            if (!r.ok()) {
                std::fprintf(stderr, "%s\n", qPrintable(r.error));
                return false;
            }
        }
        return true;
    });
    if (QDir(to).entryList(QDir::Files).size() != count)
        qFatal("not every photo was moved");
    QDir(to).removeRecursively();
    QDir(from).removeRecursively();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&](const QString &name, const QString &fallback) {
        return SortWorkload::optionValue(args, name, fallback).toInt();
    };
    const int count = value(QStringLiteral("--files"), QStringLiteral("1000"));
    const int size = value(QStringLiteral("--size"), QStringLiteral("102400"));
    const int holders = value(QStringLiteral("--holders"), QStringLiteral("200"));
    const int held = value(QStringLiteral("--held"), QStringLiteral("100"));
    const int rounds = value(QStringLiteral("--rounds"), QStringLiteral("3"));
    QTemporaryDir root(SortWorkload::optionValue(args, QStringLiteral("--dir"), QDir::tempPath())
                       + QStringLiteral("/bench_moveoff-XXXXXX"));
    if (::geteuid() != 0)
        qFatal("run as root: it mounts two sticks and runs the moves as nobody");
    if (!root.isValid() || count < 1 || size < 0 || holders < 0 || held < 0 || rounds < 1)
        qFatal("cannot set up the benchmark");
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString home = root.path() + QStringLiteral("/home");
    if (!QDir().mkpath(home + QStringLiteral("/held")))
        qFatal("cannot make the home folder");
    handOver(home);
    handOver(home + QStringLiteral("/held"));
    // A settings folder of the user's, where the file layer keeps its journal.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
    if (!QDir().mkpath(Paths::settingsFolder()))
        qFatal("cannot make the settings folder");
    handOver(home + QStringLiteral("/config"));
    handOver(Paths::settingsFolder());
    const int mib = std::max(64, int(qint64(count) * size * 2 >> 20) + 32);
    BenchStick::ExfatStick everyone, own;
    if (const QString why = everyone.make(root.path(), mib, QStringLiteral("everyone"),
                                          QStringLiteral("allow_other,umask=0"));
        !why.isEmpty())
        qFatal("no stick: %s", qPrintable(why));
    if (const QString why = own.make(root.path(), mib, QStringLiteral("own"),
                                     QStringLiteral("allow_other,uid=65534,gid=65534,umask=022"));
        !why.isEmpty())
        qFatal("no stick: %s", qPrintable(why));
    Holders programs;
    programs.start(home + QStringLiteral("/held"), holders, held);

    // The layouts: the photos in 1, 100 and 1,000 folders (or --folders),
    // then in a few folders while a program of the user's reads them round
    // and round (--reader-folders, 0 for none).
    std::vector<Layout> layouts;
    for (const QString &n : SortWorkload::optionValue(args, QStringLiteral("--folders"), QStringLiteral("1,100,1000"))
                                .split(QLatin1Char(','), Qt::SkipEmptyParts))
        layouts.push_back({std::clamp(n.toInt(), 1, count), false});
    if (const int few = value(QStringLiteral("--reader-folders"), QStringLiteral("3")); few > 0)
        for (const QString &pause : SortWorkload::optionValue(args, QStringLiteral("--reader-pauses"),
                                                              QStringLiteral("0,20"))
                                        .split(QLatin1Char(','), Qt::SkipEmptyParts))
            layouts.push_back({std::clamp(few, 1, count), true, std::max(0, pause.toInt())});

    std::printf("%d photos of %d bytes moved off an exFAT stick (FUSE) onto the main disk as nobody, beside %d "
                "programs of nobody's holding %d files each; best of %d rounds\n",
                count, size, holders, held, rounds);
    for (const Layout &layout : layouts) {
        struct Road
        {
            const char *name;
            const QString *stick;
            bool mv;
            double best = 1e9;
        };
        Road roads[] = {{"file layer, stick mounted for every user", &everyone.mountPoint, false},
                        {"file layer, the user's own stick", &own.mountPoint, false},
                        {"mv, stick mounted for every user", &everyone.mountPoint, true}};
        const QByteArray title = QStringLiteral("%1 folder(s)%2")
                                     .arg(layout.folders)
                                     .arg(layout.reader ? QStringLiteral(", a reader going round, pausing %1 ms after each photo")
                                                              .arg(layout.readerPauseMs)
                                                        : QString())
                                     .toUtf8();
        for (int round = 0; round < rounds; ++round) {
            for (Road &road : roads) {
                const double s = moveOff(*road.stick, home, round, count, size, layout, road.mv);
                std::printf("%s, round %d, %s: %.1f ms\n", title.constData(), round + 1, road.name, s * 1e3);
                std::fflush(stdout);
                road.best = std::min(road.best, s);
            }
        }
        for (const Road &road : roads)
            std::printf("%s, %s: %.1f ms, %.2f ms a file\n", title.constData(), road.name, road.best * 1e3,
                        road.best * 1e3 / count);
        std::printf("%s: ratio_vs_own_stick=%.2f\n", title.constData(), roads[0].best / roads[1].best);
        std::printf("%s: ratio_vs_mv=%.2f\n", title.constData(), roads[0].best / roads[2].best);
        std::fflush(stdout);
    }
    return 0;
}
