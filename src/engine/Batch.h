#pragma once

#include "platform/FileOps.h"

#include <QString>
#include <memory>
#include <vector>

enum class ItemKind { File, Folder, AppBundle };

// One file of the batch: DateiPfadListeArray(j) and DateiNameListeArray(j),
// with the kind of item the intake found (for the row picture). The path is
// kept once for every item of a folder: an entry holds its folder's record
// and its own name.
struct BatchEntry
{
    BatchEntry() = default;
    BatchEntry(std::shared_ptr<const FileOps::ItemFolder> itemFolder, QString itemName, ItemKind itemKind)
        : folder(std::move(itemFolder)), name(std::move(itemName)), kind(itemKind)
    {
    }
    // An item named by its path, whose folder is what the path names before
    // its last "/".
    BatchEntry(const QString &path, QString itemName, ItemKind itemKind = ItemKind::File)
        : folder(std::make_shared<const FileOps::ItemFolder>(
            FileOps::ItemFolder{path.left(path.lastIndexOf(QLatin1Char('/')) + 1), nullptr})),
          name(std::move(itemName)), kind(itemKind)
    {
    }

    // For an item found inside a dropped folder it carries the folders it was
    // found in, which Sort checks are still the ones walked before it acts on
    // the item.
    std::shared_ptr<const FileOps::ItemFolder> folder;
    QString name;
    ItemKind kind = ItemKind::File;

    QString folderPath() const { return folder ? folder->path : QString(); }
    QString path() const { return folderPath() + name; }
    std::shared_ptr<const FileOps::FolderTrail> trail() const { return folder ? folder->trail : nullptr; }
};

using BatchEntries = std::vector<BatchEntry>;

// The batch as it stood when a run started. The generation tells the GUI
// whether the rows and the undo log of a run still belong to the batch it
// lists.
struct BatchSnapshot
{
    quint64 generation = 0;
    BatchEntries entries;
};
