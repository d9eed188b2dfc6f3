#include "engine/UndoThreadClass.h"

#include "engine/UndoLog.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <exception>
#include <map>
#include <sys/stat.h>

namespace {

QString notTakenBack(const QString &why) { return QStringLiteral("Not taken back: ") + why; }

qint64 timeNs(const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The coarsest time step of the file systems copies land on (FAT's two
// seconds).
constexpr qint64 kTimeStepNs = 2000000000LL;

// Two times that are the same, allowing for a copy on a file system that
// stores coarse times (FAT-like in 2-second or 10-millisecond steps, network
// shares in whole seconds): the copy's time is then below the original's by
// less than two seconds and falls on such a step.
bool sameTime(const struct timespec &copy, const struct timespec &original)
{
    const qint64 c = timeNs(copy);
    const qint64 o = timeNs(original);
    return c == o || (c <= o && o - c < kTimeStepNs && copy.tv_nsec % 10000000 == 0);
}

// A file of a copy still matches the original's file beside it: copies keep
// the size and the modification time.
bool copiedFileMatches(const struct stat &copy, const struct stat &original)
{
    return copy.st_size == original.st_size && sameTime(copy.st_mtim, original.st_mtim);
}

// The folders the sort placed items in, held open while the run takes their
// items back, as the sort held them (as many as FileOps::foldersKeptPerRun()
// allows): what a folder's file system keeps is asked of it once while a
// folder on it is held (a question that on a stick goes to its driver), not
// once per item. A folder held serves only while its path still leads to it,
// as opening it afresh would.
class PlacedFolders
{
public:
    FileOps::FolderHandle open(const QString &path)
    {
        const auto held = m_held.find(path);
        if (held != m_held.end()) {
            if (held->second.folder.standsAt(held->second.at))
                return held->second.folder;
            m_held.erase(held);
        }
        FileOps::FolderHandle folder = FileOps::FolderHandle::open(path);
        if (!folder.isOpen())
            return folder;
        // Each folder held holds a descriptor: past the share of the
        // process's descriptors a run may hold, it starts over.
        if (m_held.size() >= size_t(FileOps::foldersKeptPerRun()))
            m_held.clear();
        m_held.emplace(path, Held{folder, QFile::encodeName(path)});
        return folder;
    }

private:
    struct Held
    {
        FileOps::FolderHandle folder;
        QByteArray at;
    };
    std::map<QString, Held> m_held;
};

// Takes one placed entry back; returns the row's text. The placed item is
// looked at and acted on through one handle of the folder it was placed in;
// the folder it came from is reached only through `origins`, which opens it
// again level by level without following a link and checks each level
// against what the sort recorded. So a folder on either side exchanged for a
// link since the sort redirects nothing.
QString takeBack(const UndoEntry &entry, FileOps::TrailCursor &origins, PlacedFolders &placed)
{
    if (!entry.identityKnown)
        return notTakenBack(QStringLiteral("the placed item could not be identified after the sort, so it was left alone."));
    const FileOps::FolderHandle placedFolder = placed.open(entry.Pfad);
    FileOps::FileFacts now = FileOps::readFacts(placedFolder, entry.Name);
    if (!now.exists())
        return notTakenBack(QStringLiteral("the placed file is no longer there."));
    // Its card, not its device number, tells the stick it was placed on,
    // wherever the card was put in again; another card in its place (a copy
    // with another UUID or serial number) holds another item. Where either
    // side knows no card, the device number tells.
    now.identity.volume = FileOps::cardOf(placedFolder, now.identity);
    // Where the file system keeps no inode numbers (a FAT-like stick hands
    // out new ones once the kernel has forgotten an item), the item is known
    // by its place, size and modification time.
    const bool lasting = FileOps::lastingIdentities(placedFolder);
    const QString another = QStringLiteral("another item stands where the file was placed.");
    if (lasting && !now.identity.sameInode(entry.identity))
        return notTakenBack(another);
    // The same inode number alone may be a new item that reuses it.
    if (!now.identity.sameItem(entry.identity, lasting))
        return notTakenBack(lasting ? QStringLiteral("the item where the file was placed cannot be confirmed as the sorted one, so it was left alone.")
                                    : another);

    if (origins.enter(entry.originTrail()) >= 0) {
        // Whether anything stands at its path only chooses the words; nothing
        // is done there.
        if (FileOps::exists(QFileInfo(entry.sourcePath()).absolutePath()))
            return notTakenBack(QStringLiteral("the folder it came from has changed."));
        return notTakenBack(entry.copy ? QStringLiteral("the original is gone, so the copy was kept.")
                                       : QStringLiteral("the folder it came from is gone."));
    }
    const FileOps::FolderHandle &origin = origins.folder();
    const QString &name = entry.sourceName;

    if (entry.copy) {
        // Remove only the copy the sort made, and only while the very original
        // it was made from still stands: never the last copy of a file.
        if (now.kind != FileOps::Kind::Folder && !now.identity.unchanged(entry.identity, lasting))
            return notTakenBack(QStringLiteral("the copy was changed after the sort."));
        const std::optional<FileOps::Identity> original = FileOps::identityOf(origin, name);
        if (!original || !entry.sourceIdentity
            || !original->sameItem(*entry.sourceIdentity, FileOps::lastingIdentities(origin)))
            return notTakenBack(QStringLiteral("the original is gone, so the copy was kept."));
        // A drive that refused the copy its original's dates gave each file
        // of it a date of its own: only a file copy, still the very item the
        // sort left, is known as the copy then. The files of a folder's copy
        // cannot be told from ones changed since, and stay.
        if (!entry.datesKept && now.kind == FileOps::Kind::Folder)
            return notTakenBack(QStringLiteral("the drive did not keep the dates of the copy's files, so they cannot be "
                                               "told from changed ones; the copy was kept."));
        const FileOps::Identity &left = entry.identity;
        bool byContent = false;
        const auto matches = [&entry, &left, &byContent](const struct stat &copy, const struct stat &original) {
            const bool marks = entry.datesKept
                ? copiedFileMatches(copy, original)
                : copy.st_size == original.st_size && copy.st_size == left.size
                    && timeNs(copy.st_mtim) == left.mtimeNs && timeNs(copy.st_ctim) == left.ctimeNs;
            if (!marks)
                return FileOps::CopyMatch::Changed;
            // A rewrite in place gives a file the time it was made, in its
            // file system's time step, as both its modification and its
            // change time. Where the drive refused the copy its dates, its
            // marks are such times of its own (in whole seconds on such a
            // drive), and where a copy's two times lie within two seconds, a
            // rewrite in that step would leave them as they are: there the
            // copy's content, against the original's, tells the very copy.
            if (!entry.datesKept || std::llabs(timeNs(copy.st_mtim) - timeNs(copy.st_ctim)) < kTimeStepNs) {
                byContent = true;
                return FileOps::CopyMatch::ByContent;
            }
            return FileOps::CopyMatch::Same;
        };
        const FileOps::Result removed = FileOps::removeCopy(placedFolder, entry.Name, origin, name, matches);
        if (!removed.error.isEmpty())
            return notTakenBack(removed.error);
        if (!removed.ok())
            return notTakenBack(byContent && now.kind != FileOps::Kind::Folder
                                    ? QStringLiteral("the copy no longer holds what the original holds, so it was kept.")
                                    : QStringLiteral("the copy was changed after the sort; what differs was kept."));
        return UndoThreadClass::kCopyRemoved;
    }
    // A moved file goes back under its old name, but never over anything.
    const QString sameName = QStringLiteral("an item of the same name stands where the file came from.");
    if (FileOps::identityOf(origin, name))
        return notTakenBack(sameName);
    const FileOps::Result r
        = FileOps::move(FileOps::Source{placedFolder, entry.Name, entry.placedPath()}, origin, name);
    if (r.status == FileOps::Result::Exists)
        return notTakenBack(sameName);
    if (!r.isPlaced())
        return notTakenBack(r.error);
    // Put back without its dates (onto a drive that refuses them), the row
    // says so, as the sort's row does.
    const QString datesNote
        = r.datesNotKept.isEmpty() ? QString() : QStringLiteral(" (") + datesNotKeptNote(r.datesNotKept) + QLatin1Char(')');
    if (r.status == FileOps::Result::SourceKept)
        return notTakenBack(QStringLiteral("the file was copied back but also kept where it was placed") + datesNote
                            + QLatin1Char('.'));
    if (!datesNote.isEmpty())
        return UndoThreadClass::kMovedBack.chopped(1) + datesNote + QLatin1Char('.');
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
    SortRunView &view = m_view;
    const UndoLog emptyLog;
    const UndoLog &log = input.log ? *input.log : emptyLog;
    const quint64 generation = log.batchGeneration();
    const int n = log.size();

    RunPhases phases;
    auto phase = [&](bool RunPhases::*which, bool going) {
        phases.*which = going;
        view.setPhases(phases);
    };

    try {
        view.runStarted();
        {
            // Where a writer of a file to be moved back can only be told by a
            // look at the user's programs (a stick mounted for every user),
            // one look then serves the whole run.
            FileOps::TakingAhead ahead;
            QString folder;
            std::shared_ptr<const FileOps::FolderTrail> trail;
            for (int i = 0; i < n; ++i) {
                const UndoEntry &entry = log.at(i);
                if (!entry.placed || entry.copy)
                    continue;
                if (!trail || entry.Pfad != folder) {
                    folder = entry.Pfad;
                    trail = FileOps::FolderTrail::ofFolder(folder);
                }
                ahead.add(trail, entry.Name);
            }
        }
        FileOps::TrailCursor origins;
        PlacedFolders placed;
        for (int i = 0; i < n && !StopUndo; ++i) {
            const UndoEntry &entry = log.at(i);
            view.setStatusText(QStringLiteral("File %1 of %2").arg(i + 1).arg(n));
            phase(&RunPhases::reading, true);
            if (!entry.placed) {
                phase(&RunPhases::reading, false);
                continue;
            }
            phases.reading = false;
            phase(&RunPhases::ruling, true);
            phases.ruling = false;
            phase(&RunPhases::writing, true);

            QString text;
            try {
                text = takeBack(entry, origins, placed);
            } catch (const std::exception &e) {
                // One entry's failure ends that entry only.
                text = notTakenBack(QString::fromLocal8Bit(e.what()));
            } catch (...) {
                text = notTakenBack(QStringLiteral("an unexpected failure."));
            }
            // Failure texts name the placed item, or a folder on either side.
            const QStringList named{entry.placedPath(), entry.Pfad, entry.sourcePath(), entry.sourceFolder()};
            view.setRowOutcome(generation, i, RowOutcome{text, spansOf(text, named)});
            phase(&RunPhases::writing, false);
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
        view.setStatusText(QStringLiteral("R e a d y"));
    } catch (...) {
    }
    // The log is spent (StatusUndo false, the log empty) and the batch count
    // is 0 while its rows stay listed, so "Sort" has nothing left to sort.
    try {
        view.runEnded(RunSummary{generation, nullptr, true, input.AutoQuitStatus && !StopUndo});
    } catch (...) {
    }
}
