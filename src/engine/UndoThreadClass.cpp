#include "engine/UndoThreadClass.h"

#include "engine/UndoLog.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace {

QString notTakenBack(const QString &why) { return QStringLiteral("Not taken back: ") + why; }

// Takes one placed entry back; returns the row's text.
QString takeBack(const UndoEntry &entry)
{
    const std::optional<FileOps::Identity> now = FileOps::identityOf(entry.placedPath);
    if (!now)
        return notTakenBack(QStringLiteral("the placed file is no longer there."));
    if (!now->sameItem(entry.identity))
        return notTakenBack(QStringLiteral("another item stands where the file was placed."));

    if (entry.copy) {
        // Remove only the very copy the sort made, and only while its original
        // still stands: never the last copy of a file.
        if (!(*now == entry.identity))
            return notTakenBack(QStringLiteral("the copy was changed after the sort."));
        if (!FileOps::exists(entry.sourcePath))
            return notTakenBack(QStringLiteral("the original is gone, so the copy was kept."));
        const FileOps::Result r = FileOps::remove(entry.placedPath);
        return r.ok() ? UndoThreadClass::kCopyRemoved : notTakenBack(r.error);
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

    for (int i = 0; i < n; ++i) {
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
        }
        view.setRowOutcome(generation, i, text);
        view.scrollFileList(generation, 1);
        light(&PhaseLights::BGWrite, Light::Idle);
    }

    // Date subfolders the sort made go again once they are empty; a folder
    // that holds anything now is left alone.
    for (int i = n - 1; i >= 0; --i)
        if (!log.at(i).createdFolder.isEmpty())
            QDir().rmdir(log.at(i).createdFolder);

    view.undoFinished(generation);
    view.setStatusText(QStringLiteral("R e a d y"));
    view.setControlEnabled(RunControl::UndoButton, false);
    view.setControlEnabled(RunControl::EditUndo, false);
    if (input.AutoQuitStatus)
        view.quitApplication();
}
