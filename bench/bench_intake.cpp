// Intake of one dropped folder of 100,000 files (subfolder search on), timed
// against a plain QDirIterator walk of the same folder in the same run.
// Prints both times, the ratio and the peak memory of the process.
// Run: build/bench/bench_intake [file count]
#include "intake/BatchIntake.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Drop/");
    constexpr int kPerFolder = 1000;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("d%1/").arg(i / kPerFolder);
        if (i % kPerFolder == 0)
            QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("file-%1.dat").arg(i));
        f.open(QIODevice::WriteOnly);
    }

    // Warm the directory cache once so both timings see the same state.
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        it.next();

    QElapsedTimer t;
    t.start();
    qsizetype walked = 0;
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        walked += it.fileInfo().isFile();
    }
    const double walkMs = t.nsecsElapsed() / 1e6;

    t.restart();
    const IntakeOutcome out = takeItems({root}, IntakeSource::Drop, IntakeSettings{false, true}, IntakeState{});
    const double intakeMs = t.nsecsElapsed() / 1e6;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files=%d walked=%lld taken=%zu\n", count, static_cast<long long>(walked), out.batch.size());
    std::printf("qdiriterator_ms=%.1f\n", walkMs);
    std::printf("intake_ms=%.1f\n", intakeMs);
    std::printf("peak_rss_mb=%.1f\n", usage.ru_maxrss / 1024.0);
    std::printf("ratio_vs_qdiriterator=%.2f\n", intakeMs / walkMs);
    return out.batch.size() == size_t(count) ? 0 : 1;
}
