// Sorting engine benchmark, run by hand (see bench/README.md).
//
//   bench_sort [--files N] [--rounds R] [--dir FOLDER]
//       Takes N generated files (default 10000) in as a dropped folder (the
//       batch entries carry its folder trail, as a drop makes them; the walk
//       is timed with the run) and sorts them by 5 rules
//       (move, one file system) through the batch sort run without a window,
//       and times a bare rename() loop and a bare renameat() loop through
//       folder handles over identical workloads. Prints files per second for
//       each; the last two lines are ratio_vs_rename=<engine / rename> and
//       ratio_vs_renameat=<engine / renameat>.
//   bench_sort --copy [--size-mib M] [--rounds R] [--dir FOLDER]
//       Copies one M MiB file (default 1024) with the file layer and with cp;
//       the last line is copy_ratio_vs_cp=<file layer time / cp time>.
#include "engine/SortThreadClass.h"
#include "engine/UndoLog.h"
#include "intake/BatchIntake.h"
#include "platform/FileOps.h"
#include "SortWorkload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A window that shows nothing and answers nothing.
class NullView : public SortRunView
{
public:
    void runEnded(const RunSummary &summary) override { log = summary.undoLog; }
    void showMessage(const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    StopAnswer askContinue(const QString &) override { return StopAnswer::No; }
    ReplaceAnswer askReplace(const ReplaceQuestion &) override { return ReplaceAnswer::Cancel; }

    std::shared_ptr<const UndoLog> log;
};

double runEngine(const QString &root, int round, int count)
{
    const QString base = SortWorkload::make(root, QStringLiteral("engine%1").arg(round), QStringLiteral("Drop"), count);
    const auto rules = SortWorkload::rules(base);
    QElapsedTimer timer;
    timer.start();
    // The folder dropped as the user drops it, its walk timed with the run:
    // its entries carry its trail.
    auto batch = std::make_shared<BatchSnapshot>();
    batch->generation = 1;
    IntakeState state;
    batch->entries = takeItems({base + QStringLiteral("Drop")}, IntakeSource::Drop, IntakeSettings{}, state).batch;
    if (int(batch->entries.size()) != count || !batch->entries.front().trail())
        qFatal("the dropped folder was not taken whole");

    NullView view;
    SortThreadClass thread(view);
    thread.start({rules, batch, false});
    thread.wait();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (SortWorkload::countPlaced(base) != count || !view.log || view.log->size() != count)
        qFatal("the engine did not place every file");
    QDir(base).removeRecursively();
    return seconds;
}

int sortBenchmark(const QString &root, int count, int rounds)
{
    double engine = 1e9, bare = 1e9, bareAt = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double e = runEngine(root, round, count);
        const double r = SortWorkload::renameLoop(root, round, QStringLiteral("Drop"), count);
        const double a = SortWorkload::renameatLoop(root, round, QStringLiteral("Drop"), count);
        std::printf("round %d: engine %.1f ms, rename %.1f ms, renameat %.1f ms\n", round + 1, e * 1e3, r * 1e3,
                    a * 1e3);
        engine = std::min(engine, e);
        bare = std::min(bare, r);
        bareAt = std::min(bareAt, a);
    }
    std::printf("files: %d, rules: 5, move, one file system, a dropped folder, best of %d rounds\n", count, rounds);
    std::printf("engine: %.0f files/s (%.1f ms)\n", count / engine, engine * 1e3);
    std::printf("rename: %.0f files/s (%.1f ms)\n", count / bare, bare * 1e3);
    std::printf("renameat: %.0f files/s (%.1f ms)\n", count / bareAt, bareAt * 1e3);
    std::printf("ratio_vs_rename=%.2f\n", engine / bare);
    std::printf("ratio_vs_renameat=%.2f\n", engine / bareAt);
    return 0;
}

int copyBenchmark(const QString &root, qint64 mib, int rounds)
{
    const QString source = root + QStringLiteral("/big.bin");
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the source file");
        QByteArray block(4 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((quint32(i) * 2654435761u) >> 24);
        for (qint64 written = 0; written < mib << 20; written += block.size())
            if (f.write(block) != block.size())
                qFatal("cannot write the source file");
    }
    ::sync();
    const QString target = root + QStringLiteral("/copy.bin");
    double ours = 1e9, cp = 1e9;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        ::sync();
        timer.start();
        const FileOps::Result r = FileOps::copy(source, target);
        const double o = double(timer.nsecsElapsed()) / 1e9;
        if (!r.ok() || QFileInfo(target).size() != QFileInfo(source).size())
            qFatal("copy failed: %s", qPrintable(r.error));
        QFile::remove(target);

        ::sync();
        timer.restart();
        if (QProcess::execute(QStringLiteral("cp"), {source, target}) != 0)
            qFatal("cp failed");
        const double c = double(timer.nsecsElapsed()) / 1e9;
        QFile::remove(target);
        std::printf("round %d: file layer %.1f ms, cp %.1f ms\n", round + 1, o * 1e3, c * 1e3);
        ours = std::min(ours, o);
        cp = std::min(cp, c);
    }
    std::printf("copy of %lld MiB, best of %d rounds\n", static_cast<long long>(mib), rounds);
    std::printf("file layer: %.1f ms (%.0f MiB/s)\n", ours * 1e3, double(mib) / ours);
    std::printf("cp: %.1f ms (%.0f MiB/s)\n", cp * 1e3, double(mib) / cp);
    std::printf("copy_ratio_vs_cp=%.2f\n", ours / cp);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&](const QString &name, const QString &fallback) {
        return SortWorkload::optionValue(args, name, fallback);
    };
    const bool copyMode = args.contains(QStringLiteral("--copy"));
    const int rounds = value(QStringLiteral("--rounds"), QStringLiteral("3")).toInt();
    QTemporaryDir root(value(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/bench_sort-XXXXXX"));
    if (!root.isValid() || rounds < 1)
        qFatal("cannot set up the benchmark");
    if (copyMode)
        return copyBenchmark(root.path(), value(QStringLiteral("--size-mib"), QStringLiteral("1024")).toLongLong(), rounds);
    return sortBenchmark(root.path(), value(QStringLiteral("--files"), QStringLiteral("10000")).toInt(), rounds);
}
