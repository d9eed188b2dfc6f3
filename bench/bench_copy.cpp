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
//
//   bench_copy --exfat [--image-mib M] [--files N] [--size B] [--rounds R] [--dir FOLDER]
//       The same onto an exFAT stick: as root, makes an image of M MiB
//       (default 512), puts it on a loop device, mounts it through FUSE and
//       copies N files (default 2000) of B bytes (default 1024) from the
//       main disk into five folders on it, where the file layer writes each
//       copy under a partial-copy name that it announces, locks and records.
//       The image goes when the run ends.
//
//   --date-subfolder (with either of the above)
//       Copies into each target folder's subfolder named after today's year
//       and month instead: the file layer's loop finds it for every file as a
//       sorting run does (DateFolderNamer::GetDestinationFolder under five
//       rules with that date subfolder, the run's TargetFolders kept for the
//       loop), the bare loop copies into it by path.
//
//   bench_copy --exfat --undo [--months M] [--image-mib M] [--files N] [--size B] [--rounds R] [--dir FOLDER]
//       An undo of copies on such a stick: copies N files (default 2000)
//       from the main disk into five folders on the stick as above, recording
//       each in an undo log as a sort does, and times the undo run that
//       removes the copies again (on its worker's code, without a window).
//       Best of R rounds (default 3); the last line is undo_ms=<best>.
//       With --months M the copies go into date subfolders of the five
//       folders, named after a year and month: copy i into folder i % 5's
//       month (i / 5) % M, so the undo meets 5 x M folders in rotation.
#include "engine/DateFolderNamer.h"
#include "engine/UndoLog.h"
#include "engine/UndoThreadClass.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "BenchStick.h"
#include "SortWorkload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The date subfolder of --date-subfolder: today's year and month, as a rule
// with the pattern "1" of the "today" mode names it.
QString todaysFolder()
{
    return *DateFolderNamer::MakeDateFolderName(QStringLiteral("2"), QStringLiteral("1"), QDate::currentDate(),
                                                QString(), QString());
}

// Where a round copies from and to: the source folder "Drop" and the five
// target folders under `base`, or with a target root of its own (a stick) the
// target folders there, under the same tag; with a date subfolder, its
// subfolder of that name in each (made beforehand, for both loops).
struct Workload
{
    QString base;    // holds Drop
    QString targets; // holds the five target folders
    QString subfolder;

    Workload(const QString &root, const QString &targetRoot, const QString &tag, int count, int size,
             const QString &sub = QString())
        : base(SortWorkload::make(root, tag, QStringLiteral("Drop"), count, size)), targets(base), subfolder(sub)
    {
        if (!targetRoot.isEmpty())
            targets = targetRoot + QLatin1Char('/') + tag + QLatin1Char('/');
        for (int t = 0; t < 5; ++t)
            if (!QDir().mkpath(into(t)))
                qFatal("cannot make the target folders");
    }
    QString source(int i) const { return base + QStringLiteral("Drop/") + SortWorkload::fileName(i); }
    // The target folder t, or its date subfolder: where its copies go.
    QString into(int t) const
    {
        const QString folder = targets + QLatin1String(SortWorkload::kTargets[t]);
        return subfolder.isEmpty() ? folder : folder + QLatin1Char('/') + subfolder;
    }
    QString target(int i) const { return into(i % 5) + QLatin1Char('/') + SortWorkload::fileName(i); }
    // Checks that every copy was placed, and removes both sides.
    void done(int count, const char *who) const
    {
        int placed = 0;
        for (int t = 0; t < 5; ++t)
            placed += int(QDir(into(t)).entryList(QDir::Files).size());
        if (placed != count)
            qFatal("%s did not place every copy", who);
        QDir(base).removeRecursively();
        QDir(targets).removeRecursively();
    }
};

double fileLayer(const QString &root, const QString &targetRoot, int round, int count, int size,
                 const QString &subfolder)
{
    const Workload w(root, targetRoot, QStringLiteral("layer%1").arg(round), count, size, subfolder);
    std::vector<FileOps::FolderHandle> targets;
    for (const char *t : SortWorkload::kTargets)
        targets.push_back(FileOps::FolderHandle::open(w.targets + QLatin1String(t)));
    // The rules of --date-subfolder: their date is today's, so the files' own
    // facts are not read for them.
    std::vector<Rule> dated(5);
    for (int t = 0; t < 5; ++t) {
        dated[size_t(t)].TargetPath = w.targets + QLatin1String(SortWorkload::kTargets[t]);
        dated[size_t(t)].AutoDateMenu = QStringLiteral("2");
        dated[size_t(t)].CurrentDateMenu = QStringLiteral("1");
    }
    const FileOps::FileFacts noFacts;
    DateFolderNamer::TargetFolders kept;
    std::vector<QString> sources, names;
    sources.reserve(size_t(count));
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        names.push_back(SortWorkload::fileName(i));
        sources.push_back(w.source(i));
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        DateFolderNamer::Destination d;
        if (!subfolder.isEmpty()) {
            d = DateFolderNamer::GetDestinationFolder(dated[size_t(i % 5)], noFacts, &kept);
            if (d.status != DateFolderNamer::Destination::Found)
                qFatal("no date subfolder");
        }
        const FileOps::FolderHandle &into = subfolder.isEmpty() ? targets[size_t(i % 5)] : d.folder;
        const FileOps::Result r = FileOps::copy(sources[size_t(i)], into, names[size_t(i)]);
        if (!r.ok())
            qFatal("copy failed: %s", qPrintable(r.error));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    w.done(count, "the file layer");
    return seconds;
}

double bareLoop(const QString &root, const QString &targetRoot, int round, int count, int size,
                const QString &subfolder)
{
    const Workload w(root, targetRoot, QStringLiteral("bare%1").arg(round), count, size, subfolder);
    std::vector<std::pair<std::string, std::string>> copies;
    copies.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        copies.emplace_back(QFile::encodeName(w.source(i)).toStdString(), QFile::encodeName(w.target(i)).toStdString());
    // Between file systems the kernel may refuse to copy (EXDEV); then, as
    // the file layer does, through a buffer, from the first refusal on.
    bool kernel = true;
    char buffer[64 << 10];
    QElapsedTimer timer;
    timer.start();
    for (const auto &[from, to] : copies) {
        SortWorkload::bareCopy(from, to, kernel, buffer, false);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    w.done(count, "the bare loop");
    return seconds;
}

// What an undo run says, kept to the count of copies it removed; it is asked
// nothing.
class CountingView : public SortRunView
{
public:
    int removed = 0;
    QString firstOther; // the first row that is not a removed copy

    void setRowOutcome(quint64, int, const RowOutcome &outcome) override
    {
        if (outcome.text == UndoThreadClass::kCopyRemoved)
            ++removed;
        else if (firstOther.isEmpty())
            firstOther = outcome.text;
    }
    void showMessage(const QString &) override {}
    StopAnswer askContinue(const QString &) override { return StopAnswer::Yes; }
    ReplaceAnswer askReplace(const ReplaceQuestion &) override { return ReplaceAnswer::Cancel; }
};

// Copies `count` files into the five target folders as a sort does (through
// the source folder's and the targets' handles, each copy recorded in an undo
// log), or with `months` into their date subfolders in rotation, then times the
// undo run that takes them back.
double undoOfCopies(const QString &root, const QString &targetRoot, int round, int count, int size, int months)
{
    const Workload w(root, targetRoot, QStringLiteral("undo%1").arg(round), count, size);
    const auto folderOf = [&](int i) {
        const QString folder = w.into(i % 5);
        if (months == 0)
            return folder;
        return folder + QDate(2010, 1, 1).addMonths((i / 5) % months).toString(QStringLiteral("/yyyy-MM"));
    };
    QHash<QString, FileOps::FolderHandle> targets;
    for (int i = 0; i < count; ++i) {
        const QString folder = folderOf(i);
        if (targets.contains(folder))
            continue;
        QDir().mkpath(folder);
        const FileOps::FolderHandle handle = FileOps::FolderHandle::open(folder);
        if (!handle.isOpen())
            qFatal("cannot make the date subfolders");
        targets.insert(folder, handle);
    }
    const QString drop = w.base + QStringLiteral("Drop/");
    const FileOps::FolderHandle dropFolder = FileOps::FolderHandle::open(drop);
    const auto origin = std::make_shared<const FileOps::ItemFolder>(
        FileOps::ItemFolder{drop, FileOps::FolderTrail::ofFolder(drop)});
    auto log = std::make_shared<UndoLog>(1);
    log->reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = SortWorkload::fileName(i);
        const FileOps::Source source{dropFolder, name, drop + name};
        const FileOps::FolderHandle target = targets.value(folderOf(i));
        const FileOps::Result r = FileOps::copy(source, target, name);
        if (!r.ok())
            qFatal("copy failed: %s", qPrintable(r.error));
        log->AddPlaced(name, target.path(), source, origin, true, r.placed);
    }
    targets.clear();
    CountingView view;
    UndoThreadClass undo(view);
    // Marks for a trace (strace -f -o), outside the timing: a look at a path
    // that does not exist before and after the undo.
    ::faccessat(AT_FDCWD, "/bench_copy-mark/undo-begin", F_OK, 0);
    QElapsedTimer timer;
    timer.start();
    undo.Event_Run({log, false});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ::faccessat(AT_FDCWD, "/bench_copy-mark/undo-end", F_OK, 0);
    if (view.removed != count)
        qFatal("the undo removed %d of %d copies (%s)", view.removed, count, qPrintable(view.firstOther));
    QDir(w.base).removeRecursively();
    QDir(w.targets).removeRecursively();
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
    const bool exfat = args.contains(QStringLiteral("--exfat"));
    const int rounds = value(QStringLiteral("--rounds"), QStringLiteral("3")).toInt();
    const QStringList counts = value(QStringLiteral("--files"), exfat ? QStringLiteral("2000") : QStringLiteral("10000,100000"))
                                   .split(QLatin1Char(','));
    const int size = value(QStringLiteral("--size"), exfat ? QStringLiteral("1024") : QStringLiteral("100")).toInt();
    const int imageMib = value(QStringLiteral("--image-mib"), QStringLiteral("512")).toInt();
    QTemporaryDir root(value(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/bench_copy-XXXXXX"));
    if (!root.isValid() || rounds < 1 || size < 0 || imageMib < 1)
        qFatal("cannot set up the benchmark");
    BenchStick::ExfatStick stick;
    QString targetRoot; // empty: the targets lie beside the source
    if (exfat) {
        if (const QString why = stick.make(root.path(), imageMib); !why.isEmpty())
            qFatal("no exFAT stick: %s", qPrintable(why));
        targetRoot = stick.mountPoint;
    }
    // A settings folder of its own, where the file layer keeps its journal,
    // as a running program has one.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    if (!QDir().mkpath(Paths::settingsFolder()))
        qFatal("cannot make the settings folder");
    if (args.contains(QStringLiteral("--undo"))) {
        if (!exfat)
            qFatal("--undo goes with --exfat");
        const int count = counts.value(0).toInt();
        const int months = value(QStringLiteral("--months"), QStringLiteral("0")).toInt();
        if (count < 1 || months < 0)
            qFatal("bad file or month count");
        double best = 1e9;
        for (int round = 0; round < rounds; ++round) {
            const double u = undoOfCopies(root.path(), targetRoot, round, count, size, months);
            std::printf("files %d, round %d: undo %.1f ms\n", count, round + 1, u * 1e3);
            best = std::min(best, u);
        }
        std::printf("undo of %d copies of %d bytes on a %d MiB exFAT stick (FUSE)%s, best of %d rounds\n", count, size,
                    imageMib,
                    months > 0 ? qPrintable(QStringLiteral(" in %1 date subfolders (5 folders, %2 months in rotation)")
                                                .arg(5 * months).arg(months))
                               : "",
                    rounds);
        std::printf("undo_ms=%.1f\n", best * 1e3);
        return 0;
    }
    const QString subfolder = args.contains(QStringLiteral("--date-subfolder")) ? todaysFolder() : QString();
    for (const QString &c : counts) {
        const int count = c.toInt();
        if (count < 1)
            qFatal("bad file count");
        double layer = 1e9, bare = 1e9;
        for (int round = 0; round < rounds; ++round) {
            const double l = fileLayer(root.path(), targetRoot, round, count, size, subfolder);
            const double b = bareLoop(root.path(), targetRoot, round, count, size, subfolder);
            std::printf("files %d, round %d: file layer %.1f ms, copy_file_range %.1f ms\n", count, round + 1, l * 1e3,
                        b * 1e3);
            layer = std::min(layer, l);
            bare = std::min(bare, b);
        }
        std::printf("files: %d of %d bytes, copy into five %s%s, best of %d rounds\n", count, size,
                    subfolder.isEmpty() ? "folder handles" : "date subfolders found for each file",
                    exfat ? qPrintable(QStringLiteral(" on a %1 MiB exFAT stick (FUSE)").arg(imageMib)) : "", rounds);
        std::printf("file layer: %.0f files/s (%.1f ms)\n", count / layer, layer * 1e3);
        std::printf("copy_file_range: %.0f files/s (%.1f ms)\n", count / bare, bare * 1e3);
        std::printf("copy_ratio_vs_copy_file_range=%.2f\n", layer / bare);
        std::fflush(stdout);
    }
    return 0;
}
