// Watch-slot benchmark, run by hand (see bench/README.md).
//
//   bench_autosort [--files N] [--rounds R] [--dir FOLDER]
//       Sorts a watched folder of N generated files (default 10000) by 5 move
//       rules on one file system in one watch-slot run, log included, and
//       times a bare rename() loop over an identical workload. The last line
//       is ratio_vs_rename=<slot run time / rename time>.
#include "autosort/AutoSortLog.h"
#include "autosort/WatchSlotThread.h"
#include "SortWorkload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A main window that shows nothing and answers nothing.
class NullView : public WatchSlotView
{
public:
    void showMessage(int, const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    ReplaceAnswer askReplace(int, const ReplaceQuestion &) override { return ReplaceAnswer::Cancel; }
    void switchSlotOff(int) override {}
    bool isSlotOn(int) override { return false; }
};

double runSlot(const QString &root, int round, int count)
{
    const QString base = SortWorkload::make(root, QStringLiteral("slot%1").arg(round), QStringLiteral("Watched"), count);
    const auto rules = SortWorkload::rules(base);
    NullView view;
    AutoSortLog log(1);
    WatchSlotThread thread(1, view, log);
    QElapsedTimer timer;
    timer.start();
    if (!thread.start({rules, base + QStringLiteral("Watched/"), false}))
        qFatal("the slot run did not start");
    thread.wait();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (SortWorkload::countPlaced(base) != count || !log.LogFileText().isEmpty())
        qFatal("the slot run did not place and log every file");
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
    const int count = value(QStringLiteral("--files"), QStringLiteral("10000")).toInt();
    const int rounds = value(QStringLiteral("--rounds"), QStringLiteral("3")).toInt();
    QTemporaryDir root(value(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/bench_autosort-XXXXXX"));
    if (!root.isValid() || rounds < 1 || count < 1)
        qFatal("cannot set up the benchmark");
    // The slot's log goes into the temporary folder, not the user's settings.
    QDir().mkpath(root.path() + QStringLiteral("/config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));

    double slot = 1e9, bare = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double s = runSlot(root.path(), round, count);
        const double r = SortWorkload::renameLoop(root.path(), round, QStringLiteral("Watched"), count);
        std::printf("round %d: slot run %.1f ms, rename %.1f ms\n", round + 1, s * 1e3, r * 1e3);
        slot = std::min(slot, s);
        bare = std::min(bare, r);
    }
    std::printf("files: %d, rules: 5, move, one file system, one watch-slot run, best of %d rounds\n", count, rounds);
    std::printf("slot run: %.0f files/s (%.1f ms)\n", count / slot, slot * 1e3);
    std::printf("rename: %.0f files/s (%.1f ms)\n", count / bare, bare * 1e3);
    std::printf("ratio_vs_rename=%.2f\n", slot / bare);
    return 0;
}
