// Small-copy benchmark, run by hand (see bench/README.md).
//
//   bench_copy [--files N[,N...]] [--rounds R] [--dir FOLDER]
//       Copies N small files (default 10000 and 100000) into five target
//       folders with the file layer's copy through the target folders'
//       handles (as a sorting run places a copy), and times a bare loop of
//       open, copy_file_range and close over an identical workload (paths
//       prepared beforehand) that keeps the permissions and the modification
//       time as the file layer does (open, fstat, open, copy_file_range,
//       futimens, close, close). Best of R rounds (default 3). The last line for
//       each count is copy_ratio_vs_copy_file_range=<file layer / bare loop>.
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "SortWorkload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int countIn(const QString &base)
{
    return SortWorkload::countPlaced(base);
}

double fileLayer(const QString &root, int round, int count)
{
    const QString base = SortWorkload::make(root, QStringLiteral("layer%1").arg(round), QStringLiteral("Drop"), count);
    std::vector<FileOps::FolderHandle> targets;
    for (const char *t : SortWorkload::kTargets)
        targets.push_back(FileOps::FolderHandle::open(base + QLatin1String(t)));
    std::vector<QString> sources, names;
    sources.reserve(size_t(count));
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        names.push_back(SortWorkload::fileName(i));
        sources.push_back(base + QStringLiteral("Drop/") + names.back());
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const FileOps::Result r = FileOps::copy(sources[size_t(i)], targets[size_t(i % 5)], names[size_t(i)]);
        if (!r.ok())
            qFatal("copy failed: %s", qPrintable(r.error));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (countIn(base) != count)
        qFatal("the file layer did not place every copy");
    QDir(base).removeRecursively();
    return seconds;
}

double bareLoop(const QString &root, int round, int count)
{
    const QString base = SortWorkload::make(root, QStringLiteral("bare%1").arg(round), QStringLiteral("Drop"), count);
    std::vector<std::pair<std::string, std::string>> copies;
    copies.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        copies.emplace_back(
            QFile::encodeName(base + QStringLiteral("Drop/") + SortWorkload::fileName(i)).toStdString(),
            QFile::encodeName(base + QLatin1String(SortWorkload::kTargets[i % 5]) + QLatin1Char('/')
                              + SortWorkload::fileName(i))
                .toStdString());
    QElapsedTimer timer;
    timer.start();
    for (const auto &[from, to] : copies) {
        // A copy as the program keeps it: the source's permissions and
        // modification time.
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (in < 0 || ::fstat(in, &st) != 0)
            qFatal("open failed");
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
        if (out < 0)
            qFatal("open failed");
        for (;;) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (n < 0)
                qFatal("copy_file_range failed");
            if (n == 0)
                break;
        }
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::futimens(out, times) != 0)
            qFatal("futimens failed");
        ::close(in);
        if (::close(out) != 0)
            qFatal("close failed");
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (countIn(base) != count)
        qFatal("the bare loop did not place every copy");
    QDir(base).removeRecursively();
    return seconds;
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
    const QStringList counts = value(QStringLiteral("--files"), QStringLiteral("10000,100000")).split(QLatin1Char(','));
    QTemporaryDir root(value(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/bench_copy-XXXXXX"));
    if (!root.isValid() || rounds < 1)
        qFatal("cannot set up the benchmark");
    // A settings folder of its own, where the file layer keeps its journal,
    // as a running program has one.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    if (!QDir().mkpath(Paths::settingsFolder()))
        qFatal("cannot make the settings folder");
    for (const QString &c : counts) {
        const int count = c.toInt();
        if (count < 1)
            qFatal("bad file count");
        double layer = 1e9, bare = 1e9;
        for (int round = 0; round < rounds; ++round) {
            const double l = fileLayer(root.path(), round, count);
            const double b = bareLoop(root.path(), round, count);
            std::printf("files %d, round %d: file layer %.1f ms, copy_file_range %.1f ms\n", count, round + 1, l * 1e3,
                        b * 1e3);
            layer = std::min(layer, l);
            bare = std::min(bare, b);
        }
        std::printf("files: %d of 100 bytes, copy into five folder handles, best of %d rounds\n", count, rounds);
        std::printf("file layer: %.0f files/s (%.1f ms)\n", count / layer, layer * 1e3);
        std::printf("copy_file_range: %.0f files/s (%.1f ms)\n", count / bare, bare * 1e3);
        std::printf("copy_ratio_vs_copy_file_range=%.2f\n", layer / bare);
        std::fflush(stdout);
    }
    return 0;
}
