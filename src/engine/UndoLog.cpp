#include "engine/UndoLog.h"

void UndoLog::AddPlaced(const QString &name, const QString &folderPath, const QString &sourcePath, bool copy,
                        const std::optional<FileOps::Identity> &identity, const QString &createdFolder)
{
    m_entries.push_back(UndoEntry{true, name, folderPath, sourcePath, folderPath + name, copy,
                                  identity.value_or(FileOps::Identity{}), identity.has_value(), createdFolder,
                                  copy ? FileOps::identityOf(sourcePath) : std::nullopt});
}

void UndoLog::AddNotPlaced()
{
    UndoEntry e;
    e.Name = kNotPlaced;
    e.Pfad = kNotPlaced;
    m_entries.push_back(std::move(e));
}
