#pragma once

#include "platform/FileOps.h"

#include <QString>
#include <memory>
#include <vector>

enum class ItemKind { File, Folder, AppBundle };

// One file of the batch: DateiPfadListeArray(j) and DateiNameListeArray(j),
// with the kind of item the intake found (for the row picture).
struct BatchEntry
{
    QString path;
    QString name;
    ItemKind kind = ItemKind::File;
    // The folders it was found in (inside a dropped folder: the walked folder
    // down to its own; handed over by itself: its own folder), which Sort
    // checks are still those before it acts on the item, and acts through.
    // An entry without one is not sorted.
    std::shared_ptr<const FileOps::FolderTrail> trail{};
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
