#pragma once

// The workload the sorting benchmarks share: N small files spread over five
// extensions in one source folder, five empty target folders, five move
// rules, and a bare rename() loop over the same files to compare against.
#include "rules/RuleTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace SortWorkload {

// The bare loops' copy of one file, as the program keeps a copy: its data (by
// the kernel, until it refuses to copy between two file systems: then, as
// the file layer does, through `buffer` from that refusal on), permissions
// and modification time; with `sync`, flushed before it is closed.
inline void bareCopy(const std::string &from, const std::string &to, bool &kernel, char (&buffer)[64 << 10], bool sync)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || ::fstat(in, &st) != 0)
        qFatal("open failed");
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0)
        qFatal("open failed");
    for (;;) {
        ssize_t n = kernel ? ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0) : -1;
        if (n < 0 && kernel && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
            kernel = false;
            continue;
        }
        if (!kernel && (n = ::read(in, buffer, sizeof buffer)) > 0 && ::write(out, buffer, size_t(n)) != n)
            qFatal("write failed");
        if (n < 0)
            qFatal("copy failed");
        if (n == 0)
            break;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::futimens(out, times) != 0 || (sync && ::fsync(out) != 0))
        qFatal("flush failed");
    ::close(in);
    if (::close(out) != 0)
        qFatal("close failed");
}

// The value after the option `name` on the command line, or `fallback`.
inline QString optionValue(const QStringList &args, const QString &name, const QString &fallback)
{
    const qsizetype at = args.indexOf(name);
    return at > 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

inline const char *const kExtensions[] = {"jpg", "mp3", "zip", "html", "mov"};
inline const char *const kTargets[] = {"Pictures", "Music", "Downloads", "Sites", "Movies"};

inline QString fileName(int i)
{
    return QStringLiteral("file-%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(kExtensions[i % 5]);
}

// <root>/<tag>/ with `count` files of `size` bytes (100 unless told) in its
// folder `source` and the five empty target folders; returns that base folder,
// ending with "/".
inline QString make(const QString &root, const QString &tag, const QString &source, int count, int size = 100)
{
    const QString base = root + QLatin1Char('/') + tag + QLatin1Char('/');
    QDir().mkpath(base + source);
    for (const char *t : kTargets)
        QDir().mkpath(base + QLatin1String(t));
    const QByteArray data(size, 'x');
    for (int i = 0; i < count; ++i) {
        QFile f(base + source + QLatin1Char('/') + fileName(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qFatal("cannot write the workload");
    }
    return base;
}

inline int countPlaced(const QString &base)
{
    int n = 0;
    for (const char *t : kTargets)
        n += int(QDir(base + QLatin1String(t)).entryList(QDir::Files).size());
    return n;
}

// One active move rule per extension, into its target folder under `base`.
inline std::shared_ptr<RuleTable> rules(const QString &base)
{
    auto table = std::make_shared<RuleTable>();
    for (int r = 0; r < 5; ++r) {
        Rule rule;
        rule.Status = true;
        rule.XT = QLatin1String(kExtensions[r]);
        rule.TargetPath = base + QLatin1String(kTargets[r]) + QLatin1Char('/');
        rule.AutoDateMenu = QStringLiteral("0");
        rule.ConditionMenu = QStringLiteral("0");
        table->rules.push_back(rule);
    }
    return table;
}

// Seconds a bare rename() loop takes to put an identical workload in place.
inline double renameLoop(const QString &root, int round, const QString &source, int count)
{
    const QString base = make(root, QStringLiteral("rename%1").arg(round), source, count);
    std::vector<std::pair<std::string, std::string>> moves;
    moves.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        moves.emplace_back(QFile::encodeName(base + source + QLatin1Char('/') + fileName(i)).toStdString(),
                           QFile::encodeName(base + QLatin1String(kTargets[i % 5]) + QLatin1Char('/') + fileName(i))
                               .toStdString());
    QElapsedTimer timer;
    timer.start();
    for (const auto &[from, to] : moves) {
        if (std::rename(from.c_str(), to.c_str()) != 0)
            qFatal("rename failed");
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (countPlaced(base) != count)
        qFatal("the rename loop did not place every file");
    QDir(base).removeRecursively();
    return seconds;
}

// Seconds a bare renameat() loop takes to put an identical workload in place
// through folder handles opened once: the floor of a run that acts relative to
// the folders it holds open.
inline double renameatLoop(const QString &root, int round, const QString &source, int count)
{
    const QString base = make(root, QStringLiteral("renameat%1").arg(round), source, count);
    std::vector<std::string> names;
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        names.push_back(QFile::encodeName(fileName(i)).toStdString());
    QElapsedTimer timer;
    timer.start();
    const int from = ::open(QFile::encodeName(base + source).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int to[5];
    for (int t = 0; t < 5; ++t)
        to[t] = ::open(QFile::encodeName(base + QLatin1String(kTargets[t])).constData(),
                       O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < count; ++i) {
        const char *name = names[size_t(i)].c_str();
        if (::renameat(from, name, to[i % 5], name) != 0)
            qFatal("renameat failed");
    }
    ::close(from);
    for (int fd : to)
        ::close(fd);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (countPlaced(base) != count)
        qFatal("the renameat loop did not place every file");
    QDir(base).removeRecursively();
    return seconds;
}

} // namespace SortWorkload
