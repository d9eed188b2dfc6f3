// "Replace all" benchmark, run by hand (see bench/README.md).
//
//   bench_replace [--files N] [--rounds R] [--dir FOLDER] [--source-dir FOLDER] [--date-subfolder | --months M]
//       Moves N files of 100 bytes (default 1000) with the file layer's
//       replace into a folder that holds an item of each name already, as a
//       sorting run places them once the user answered "Replace all": the
//       source reached through its folder's handle, the target folder held
//       open as a handle. Against a bare loop over an identical workload:
//       rename() over the old item where source and target share a file
//       system; where --source-dir lies on another one than --dir, a bare
//       durable move (open, fstat, open a new file beside the target,
//       copy_file_range, futimens, fsync, close, close, rename over the old
//       item, unlink the source). Best of R rounds (default 5); the last line
//       is ratio_vs_rename=<file layer / rename> (one file system) or
//       ratio_vs_bare_move=<file layer / bare move> (across).
//       With --date-subfolder the items go into the target folder's subfolder
//       named after today's year and month, which holds the old items: the
//       file layer's loop finds it for every file as a sorting run does
//       (DateFolderNamer::GetDestinationFolder under a rule with that date
//       subfolder, the run's TargetFolders kept for the loop), the bare loop
//       renames into it by path.
//
//   bench_replace --months M [other options]
//       The same into date subfolders named after each file's own year and
//       month (its modification time), under five rules, one per extension,
//       each with its own target folder: file i goes to rule i % 5 and month
//       (i / 5) % M, so the run meets 5 x M date subfolders in rotation, each
//       holding the old items of its files. The file layer's loop finds the
//       date subfolder for every file as a sorting run does (its facts read
//       beforehand), the bare loop renames into it by path.
//
// Before and after each timed loop the program asks for a path that does not
// exist, /bench_replace-mark/<what>, so that a trace (strace -f -o) can tell
// the file layer's loop from the set-up: bench/replace_calls.sh counts the
// system calls a file between those marks.
#include "engine/DateFolderNamer.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "SortWorkload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void mark(const char *what)
{
    const std::string path = std::string("/bench_replace-mark/") + what;
    ::faccessat(AT_FDCWD, path.c_str(), F_OK, 0);
}

void writeFiles(const QString &folder, int count, const QByteArray &data)
{
    if (!QDir().mkpath(folder))
        qFatal("cannot make %s", qPrintable(folder));
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QLatin1Char('/') + SortWorkload::fileName(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qFatal("cannot write the workload");
    }
}

// The date subfolder of --date-subfolder: today's year and month, as a rule
// with the pattern "1" of the "today" mode names it.
QString todaysFolder()
{
    return *DateFolderNamer::MakeDateFolderName(QStringLiteral("2"), QStringLiteral("1"), QDate::currentDate(),
                                                QString(), QString());
}

// The month of file i under --months M: the 15th at noon, (i / 5) % M months
// after January 2010.
QDateTime monthOf(int i, int months)
{
    return QDateTime(QDate(2010, 1, 15).addMonths((i / 5) % months), QTime(12, 0));
}

// A round's folders: the sources in <sourceRoot>/<tag>/Drop, and the folder
// that holds the old items of the same names, <targetRoot>/<tag>/Target, or
// with a date subfolder, its subfolder of that name; with --months, the five
// target folders <targetRoot>/<tag>/<rule's folder> and their date subfolders.
struct Workload
{
    QString drop, target, subfolder;
    int months = 0;

    Workload(const QString &sourceRoot, const QString &targetRoot, const QString &tag, int count,
             const QString &sub, int monthCount)
        : drop(sourceRoot + QLatin1Char('/') + tag + QStringLiteral("/Drop")),
          target(targetRoot + QLatin1Char('/') + tag + QStringLiteral("/Target")), subfolder(sub), months(monthCount)
    {
        writeFiles(drop, count, QByteArray(100, 'n'));
        for (int i = 0; i < count; ++i) {
            const QString name = SortWorkload::fileName(i);
            QFile old(into(i) + QLatin1Char('/') + name);
            if (!QDir().mkpath(into(i)) || !old.open(QIODevice::WriteOnly) || old.write(QByteArray(100, 'o')) != 100)
                qFatal("cannot write the workload");
            if (months == 0)
                continue;
            QFile f(drop + QLatin1Char('/') + name);
            if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(monthOf(i, months), QFileDevice::FileModificationTime))
                qFatal("cannot date the workload");
        }
        ::sync();
    }
    // The target folder of rule t (with --months).
    QString ruleFolder(int t) const
    {
        return QFileInfo(target).path() + QLatin1Char('/') + QLatin1String(SortWorkload::kTargets[t]);
    }
    // The folder that holds file i's old item.
    QString into(int i) const
    {
        if (months > 0)
            return ruleFolder(i % 5) + QLatin1Char('/') + monthOf(i, months).toString(QStringLiteral("yyyy-MM"));
        return subfolder.isEmpty() ? target : target + QLatin1Char('/') + subfolder;
    }
    // Checks that every new file replaced its old one and left its source,
    // and removes both sides.
    void done(int count, const char *who) const
    {
        if (!QDir(drop).entryList(QDir::Files | QDir::Hidden).isEmpty())
            qFatal("%s did not replace every file", who);
        QSet<QString> folders;
        for (int i = 0; i < count; ++i) {
            folders.insert(into(i));
            QFile f(into(i) + QLatin1Char('/') + SortWorkload::fileName(i));
            if (!f.open(QIODevice::ReadOnly) || f.readAll() != QByteArray(100, 'n'))
                qFatal("%s left an old item", who);
        }
        qsizetype placed = 0;
        for (const QString &folder : folders)
            placed += QDir(folder).entryList(QDir::Files | QDir::Hidden).size();
        if (placed != count)
            qFatal("%s left something beside the files", who);
        QDir(QFileInfo(drop).path()).removeRecursively();
        QDir(QFileInfo(target).path()).removeRecursively();
    }
};

double fileLayer(const QString &sourceRoot, const QString &targetRoot, int round, int count, const QString &subfolder,
                 int months)
{
    const Workload w(sourceRoot, targetRoot, QStringLiteral("layer%1").arg(round), count, subfolder, months);
    const FileOps::FolderHandle drop = FileOps::FolderHandle::open(w.drop);
    const FileOps::FolderHandle target = months > 0 ? FileOps::FolderHandle() : FileOps::FolderHandle::open(w.target);
    if (!drop.isOpen() || (months == 0 && !target.isOpen()))
        qFatal("cannot open the folders");
    // The rule of --date-subfolder: its date is today's, so the file's own
    // facts are not read for it. Those of --months: one a target folder, by
    // the file's modification date.
    std::vector<Rule> rules(months > 0 ? 5 : 1);
    for (size_t t = 0; t < rules.size(); ++t) {
        Rule &rule = rules[t];
        rule.TargetPath = months > 0 ? w.ruleFolder(int(t)) : w.target;
        rule.AutoDateMenu = QLatin1String(months > 0 ? "5" : "2");
        rule.CurrentDateMenu = QStringLiteral("1");
        rule.AutoDateSortMenu = QStringLiteral("1");
    }
    DateFolderNamer::TargetFolders targets;
    std::vector<FileOps::FileFacts> sources;
    sources.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString name = SortWorkload::fileName(i);
        if (months > 0) {
            sources.push_back(FileOps::readFacts(drop, name));
            continue;
        }
        FileOps::FileFacts facts;
        facts.path = w.drop + QLatin1Char('/') + name;
        facts.name = name;
        facts.folder = drop;
        sources.push_back(facts);
    }
    mark("file-layer-begin");
    QElapsedTimer timer;
    timer.start();
    for (size_t i = 0; i < sources.size(); ++i) {
        const FileOps::FileFacts &facts = sources[i];
        DateFolderNamer::Destination d;
        if (!subfolder.isEmpty() || months > 0) {
            d = DateFolderNamer::GetDestinationFolder(rules[i % rules.size()], facts, &targets);
            if (d.status != DateFolderNamer::Destination::Found)
                qFatal("no date subfolder");
        }
        const FileOps::Result r
            = FileOps::replace(facts.source(), d.folder.isOpen() ? d.folder : target, facts.name, false);
        if (!r.ok())
            qFatal("replace failed: %s", qPrintable(r.error));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    mark("file-layer-end");
    w.done(count, "the file layer");
    return seconds;
}

// A bare rename() over each old item (one file system), or a bare durable
// move across file systems.
double bareLoop(const QString &sourceRoot, const QString &targetRoot, int round, int count, bool across,
                const QString &subfolder, int months)
{
    const Workload w(sourceRoot, targetRoot, QStringLiteral("bare%1").arg(round), count, subfolder, months);
    struct Move
    {
        std::string from, to, temp;
    };
    std::vector<Move> moves;
    moves.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString name = SortWorkload::fileName(i);
        const QString into = w.into(i);
        moves.push_back({QFile::encodeName(w.drop + QLatin1Char('/') + name).toStdString(),
                         QFile::encodeName(into + QLatin1Char('/') + name).toStdString(),
                         QFile::encodeName(into + QStringLiteral("/.new-") + name).toStdString()});
    }
    char buffer[64 << 10];
    bool kernel = true;
    QElapsedTimer timer;
    timer.start();
    for (const Move &m : moves) {
        if (!across) {
            if (std::rename(m.from.c_str(), m.to.c_str()) != 0)
                qFatal("rename failed");
            continue;
        }
        SortWorkload::bareCopy(m.from, m.temp, kernel, buffer, true);
        if (std::rename(m.temp.c_str(), m.to.c_str()) != 0 || ::unlink(m.from.c_str()) != 0)
            qFatal("move failed");
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    w.done(count, "the bare loop");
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
    const int count = value(QStringLiteral("--files"), QStringLiteral("1000")).toInt();
    const int rounds = value(QStringLiteral("--rounds"), QStringLiteral("5")).toInt();
    const QString dir = value(QStringLiteral("--dir"), QDir::tempPath());
    QTemporaryDir root(dir + QStringLiteral("/bench_replace-XXXXXX"));
    QTemporaryDir sourceRoot(value(QStringLiteral("--source-dir"), dir) + QStringLiteral("/bench_replace-src-XXXXXX"));
    if (!root.isValid() || !sourceRoot.isValid() || count < 1 || rounds < 1)
        qFatal("cannot set up the benchmark");
    struct stat a, b;
    if (::stat(QFile::encodeName(root.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(sourceRoot.path()).constData(), &b) != 0)
        qFatal("cannot set up the benchmark");
    const bool across = a.st_dev != b.st_dev;
    // A settings folder of its own, where the file layer keeps its journal,
    // as a running program has one.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    if (!QDir().mkpath(Paths::settingsFolder()))
        qFatal("cannot make the settings folder");
    const QString subfolder = args.contains(QStringLiteral("--date-subfolder")) ? todaysFolder() : QString();
    const int months = value(QStringLiteral("--months"), QStringLiteral("0")).toInt();
    if (months < 0 || (months > 0 && !subfolder.isEmpty()))
        qFatal("--months takes a count and does not go with --date-subfolder");
    const char *bareName = across ? "bare move" : "rename";
    double layer = 1e9, bare = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double l = fileLayer(sourceRoot.path(), root.path(), round, count, subfolder, months);
        const double r = bareLoop(sourceRoot.path(), root.path(), round, count, across, subfolder, months);
        std::printf("round %d: file layer %.1f ms, %s %.1f ms\n", round + 1, l * 1e3, bareName, r * 1e3);
        layer = std::min(layer, l);
        bare = std::min(bare, r);
    }
    const QString into = months > 0 ? QStringLiteral("%1 date subfolders (5 rules, %2 months in rotation) found for each file")
                                          .arg(5 * months).arg(months)
        : subfolder.isEmpty() ? QStringLiteral("one folder handle")
                              : QStringLiteral("a date subfolder found for each file");
    std::printf("files: %d, \"Replace all\" move into %s, %s, best of %d rounds\n", count, qPrintable(into),
                across ? "across file systems" : "one file system", rounds);
    std::printf("file layer: %.0f files/s (%.1f ms)\n", count / layer, layer * 1e3);
    std::printf("%s: %.0f files/s (%.1f ms)\n", bareName, count / bare, bare * 1e3);
    std::printf("%s=%.2f\n", across ? "ratio_vs_bare_move" : "ratio_vs_rename", layer / bare);
    std::fflush(stdout);
    return 0;
}
