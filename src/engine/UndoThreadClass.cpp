#include "engine/UndoThreadClass.h"

#include "engine/UndoLog.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString notTakenBack(const QString &why) { return QStringLiteral("Not taken back: ") + why; }

bool lstatOf(const QString &path, struct stat &st) { return ::lstat(QFile::encodeName(path).constData(), &st) == 0; }

// Removes what of a copy still matches its original, deepest items first:
// a file only while the original beside it has the same size and
// modification time (copies keep both), a link only while it points where
// the original's link points, a folder only once it is empty. Anything the
// user changed or added in the copy stays. True when the copy is gone.
bool removeMatchingCopy(const QString &copy, const QString &original)
{
    struct stat c {};
    struct stat o {};
    if (!lstatOf(copy, c))
        return true;
    if (!lstatOf(original, o) || (c.st_mode & S_IFMT) != (o.st_mode & S_IFMT))
        return false;
    // Never the original itself, whatever was swapped in along the way.
    if (c.st_dev == o.st_dev && c.st_ino == o.st_ino)
        return false;
    const QByteArray copyName = QFile::encodeName(copy);
    if (S_ISDIR(c.st_mode)) {
        bool all = true;
        const QStringList children = QDir(copy).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                           | QDir::NoDotAndDotDot);
        for (const QString &child : children)
            all = removeMatchingCopy(copy + QLatin1Char('/') + child, original + QLatin1Char('/') + child) && all;
        // rmdir never takes a folder that still holds something.
        return all && ::rmdir(copyName.constData()) == 0;
    }
    if (S_ISLNK(c.st_mode)) {
        if (QFile::symLinkTarget(copy) != QFile::symLinkTarget(original))
            return false;
        return ::unlink(copyName.constData()) == 0;
    }
    if (!S_ISREG(c.st_mode) || c.st_size != o.st_size || c.st_mtim.tv_sec != o.st_mtim.tv_sec
        || c.st_mtim.tv_nsec != o.st_mtim.tv_nsec)
        return false;
    return ::unlink(copyName.constData()) == 0;
}

// Takes one placed entry back; returns the row's text.
QString takeBack(const UndoEntry &entry)
{
    const std::optional<FileOps::Identity> now = FileOps::identityOf(entry.placedPath);
    if (!now)
        return notTakenBack(QStringLiteral("the placed file is no longer there."));
    if (!now->sameItem(entry.identity))
        return notTakenBack(QStringLiteral("another item stands where the file was placed."));

    if (entry.copy) {
        // Remove only the copy the sort made, and only while the very original
        // it was made from still stands: never the last copy of a file.
        const bool isFolder = FileOps::isFolder(entry.placedPath) && !QFileInfo(entry.placedPath).isSymLink();
        if (!isFolder && !(*now == entry.identity))
            return notTakenBack(QStringLiteral("the copy was changed after the sort."));
        const std::optional<FileOps::Identity> original = FileOps::identityOf(entry.sourcePath);
        if (!original || !entry.sourceIdentity || !original->sameItem(*entry.sourceIdentity))
            return notTakenBack(QStringLiteral("the original is gone, so the copy was kept."));
        if (!removeMatchingCopy(entry.placedPath, entry.sourcePath))
            return notTakenBack(QStringLiteral("the copy was changed after the sort; what differs was kept."));
        return UndoThreadClass::kCopyRemoved;
    }
    // A moved file goes back under its old name, but never over anything.
    if (FileOps::exists(entry.sourcePath))
        return notTakenBack(QStringLiteral("an item of the same name stands where the file came from."));
    if (!FileOps::isFolder(QFileInfo(entry.sourcePath).absolutePath()))
        return notTakenBack(QStringLiteral("the folder it came from is gone."));
    const FileOps::Result r = FileOps::move(entry.placedPath, entry.sourcePath);
    if (r.status == FileOps::Result::Exists)
        return notTakenBack(QStringLiteral("an item of the same name stands where the file came from."));
    if (!r.ok())
        return notTakenBack(r.error);
    if (r.sourceKept)
        return notTakenBack(QStringLiteral("the file was copied back but also kept where it was placed."));
    return UndoThreadClass::kMovedBack;
}

} // namespace

bool UndoThreadClass::start(UndoRunInput input)
{
    if (m_thread.isRunning())
        return false;
    StopUndo = false;
    return m_thread.start([this, input = std::move(input)] { Event_Run(input); });
}

void UndoThreadClass::Event_Run(const UndoRunInput &input)
{
    UndoRunView &view = m_view;
    const UndoLog emptyLog;
    const UndoLog &log = input.log ? *input.log : emptyLog;
    const quint64 generation = log.batchGeneration();
    const int n = log.size();

    PhaseLights lights;
    auto light = [&](Light PhaseLights::*which, Light state) {
        lights.*which = state;
        view.setPhaseLights(lights);
    };

    try {
        for (int i = 0; i < n && !StopUndo; ++i) {
            const UndoEntry &entry = log.at(i);
            view.setStatusText(QStringLiteral("File %1 of %2").arg(i + 1).arg(n));
            light(&PhaseLights::BGRead, Light::Active);
            if (!entry.placed) {
                light(&PhaseLights::BGRead, Light::Idle);
                continue;
            }
            lights.BGRead = Light::Idle;
            light(&PhaseLights::BGSort, Light::Active);
            lights.BGSort = Light::Idle;
            light(&PhaseLights::BGWrite, Light::Active);

            QString text;
            try {
                text = takeBack(entry);
            } catch (const std::exception &e) {
                // One entry's failure ends that entry only.
                text = notTakenBack(QString::fromLocal8Bit(e.what()));
            } catch (...) {
                text = notTakenBack(QStringLiteral("an unexpected failure."));
            }
            view.setRowOutcome(generation, i, text);
            view.scrollFileList(generation, 1);
            light(&PhaseLights::BGWrite, Light::Idle);
        }
    } catch (...) {
        // The end steps below are taken whatever happened.
    }

    // Date subfolders the sort made go again once they are empty; a folder
    // that holds anything now is left alone.
    for (int i = n - 1; i >= 0; --i)
        if (!log.at(i).createdFolder.isEmpty())
            QDir().rmdir(log.at(i).createdFolder);

    try {
        view.undoFinished(generation);
        view.setStatusText(QStringLiteral("R e a d y"));
        view.setControlEnabled(RunControl::UndoButton, false);
        view.setControlEnabled(RunControl::EditUndo, false);
        if (input.AutoQuitStatus && !StopUndo)
            view.quitApplication();
    } catch (...) {
    }
    try {
        view.runEnded();
    } catch (...) {
    }
}
