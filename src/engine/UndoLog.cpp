/*
 * Fills the undo log one entry per handled batch file, in the order the run calls it. A placed
 * file records its new name and folder, its origin record and its identity. A file that was not
 * placed stores the marker as both name and folder.
 */
#include "engine/UndoLog.h"

void UndoLog::AddPlaced(const QString &name, const QString &folderPath, const FileOps::Source &source,
                        std::shared_ptr<const FileOps::ItemFolder> origin, bool copy,
                        const std::optional<FileOps::Identity> &identity, const QString &createdFolder,
                        bool datesKept)
{
    std::optional<FileOps::Identity> original;
    // For a copy, the original's identity is read at this moment, through the folder handle in
    // `source`. A move leaves it empty.
    if (copy)
        original = FileOps::identityOf(source.folder, source.name);
    m_entries.push_back(UndoEntry{true, name, folderPath, std::move(origin), source.name, copy,
                                  identity.value_or(FileOps::Identity{}), identity.has_value(), createdFolder,
                                  original, datesKept});
}

void UndoLog::AddNotPlaced()
{
    UndoEntry e;
    e.Name = kNotPlaced;
    e.Pfad = kNotPlaced;
    m_entries.push_back(std::move(e));
}
