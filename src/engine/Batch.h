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
    // its last "/"; with no trail, so Sort leaves it (a listing alone).
    BatchEntry(const QString &path, QString itemName, ItemKind itemKind = ItemKind::File)
        : folder(std::make_shared<const FileOps::ItemFolder>(FileOps::ItemFolder{folderPathOf(path), nullptr})),
          name(std::move(itemName)), kind(itemKind)
    {
    }

    // Its folder's path and the folders it was found in (inside a dropped
    // folder: the walked folder down to its own; handed over by itself: its
    // own folder), which Sort checks are still those before it acts on the
    // item, and acts through. An entry without a trail is not sorted.
    std::shared_ptr<const FileOps::ItemFolder> folder;
    QString name;
    ItemKind kind = ItemKind::File;

    // The folder part of `path`: all before and with its last "/".
    static QString folderPathOf(const QString &path) { return path.left(path.lastIndexOf(QLatin1Char('/')) + 1); }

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
