// Walk benchmark, run by hand (see bench/README.md).
//
//   bench_walk [--files N[,N...]] [--layout flat|tree] [--rounds R] [--dir FOLDER]
//       For each count (default 10000,100000,1000000) generates empty files,
//       all in one folder (flat, the default) or 1,000 to a folder (tree), and
//       times, best of R rounds (default 3): the file layer's walk alone, the
//       whole intake of the folder as a drop with "Subfolder" on takes it (walk
//       and batch order), and a bare walk (openat, readdir, no order) of the
//       same tree. Prints microseconds a file for each; the last line for each
//       count is intake_us_per_file=<x>. Compare the figures across counts: a
//       walk that grows with the files keeps its cost per file.
#include "intake/BatchIntake.h"
#include "platform/FolderWalk.h"
#include "SortWorkload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPerFolder = 1000;

// <root>/Drop with `count` empty files, flat or 1,000 to a folder.
QString makeTree(const QString &root, int count, bool tree)
{
    const QString drop = root + QStringLiteral("/Drop");
    QDir().mkpath(drop);
    const int top = ::open(QFile::encodeName(drop).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int folder = top;
    for (int i = 0; i < count; ++i) {
        if (tree && i % kPerFolder == 0) {
            if (folder != top)
                ::close(folder);
            const std::string name = "d" + std::to_string(i / kPerFolder);
            ::mkdirat(top, name.c_str(), 0755);
            folder = ::openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        const int fd = ::openat(folder, QFile::encodeName(SortWorkload::fileName(i)).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            qFatal("cannot write the workload");
        ::close(fd);
    }
    if (folder != top)
        ::close(folder);
    ::close(top);
    return drop;
}

// The floor: every entry of every folder read once, folders entered
// relative to the folder above, nothing ordered or kept.
long bareWalk(int fd)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir)
        return 0;
    long files = 0;
    while (const dirent *d = ::readdir(dir)) {
        if (d->d_name[0] == '.')
            continue;
        if (d->d_type == DT_DIR)
            files += bareWalk(::openat(::dirfd(dir), d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        else
            ++files;
    }
    ::closedir(dir);
    return files;
}

template<typename F>
double best(int rounds, F &&f)
{
    double b = 1e9;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        f();
        b = std::min(b, double(timer.nsecsElapsed()) / 1e3);
    }
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&](const QString &name, const QString &fallback) {
        return SortWorkload::optionValue(args, name, fallback);
    };
    const int rounds = value(QStringLiteral("--rounds"), QStringLiteral("3")).toInt();
    const bool tree = value(QStringLiteral("--layout"), QStringLiteral("flat")) == QLatin1String("tree");
    const QStringList counts
        = value(QStringLiteral("--files"), QStringLiteral("10000,100000,1000000")).split(QLatin1Char(','));
    const QString dir = value(QStringLiteral("--dir"), QDir::tempPath());
    if (rounds < 1)
        qFatal("cannot set up the benchmark");
    for (const QString &c : counts) {
        const int count = c.toInt();
        QTemporaryDir root(dir + QStringLiteral("/bench_walk-XXXXXX"));
        if (count < 1 || !root.isValid())
            qFatal("cannot set up the benchmark");
        const QString drop = makeTree(root.path(), count, tree);
        // One walk first, so every timing sees the folders cached.
        const QByteArray at = QFile::encodeName(drop);
        if (bareWalk(::open(at.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) != count)
            qFatal("the bare walk did not find every file");

        const double bare = best(rounds, [&] { bareWalk(::open(at.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); });
        const double walk = best(rounds, [&] {
            if (FileOps::walkFolder(drop, true).items.size() != size_t(count))
                qFatal("the walk did not find every file");
        });
        const double intake = best(rounds, [&] {
            const IntakeOutcome out
                = takeItems({drop}, IntakeSource::Drop, IntakeSettings{false, true, nullptr}, IntakeState{});
            if (out.batch.size() != size_t(count))
                qFatal("the intake did not take every file");
        });
        std::printf("files: %d, %s, best of %d rounds\n", count, tree ? "1,000 to a folder" : "one folder", rounds);
        std::printf("bare walk: %.1f ms, %.3f us a file\n", bare / 1e3, bare / count);
        std::printf("file layer walk: %.1f ms, %.3f us a file\n", walk / 1e3, walk / count);
        std::printf("intake: %.1f ms, %.3f us a file\n", intake / 1e3, intake / count);
        std::printf("intake_us_per_file=%.3f\n", intake / count);
        std::fflush(stdout);
    }
    return 0;
}
