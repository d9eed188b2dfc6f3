#pragma once

#include "platform/FileOps.h"
#include "platform/FolderWalk.h"

#include <QString>
#include <atomic>
#include <memory>
#include <vector>

// One item a watch-slot run will try to sort.
struct ScanEntry
{
    QString Pfad; // absolute path (DateiPfadArray)
    QString Name; // its name (DateiNameArray)
    // The folders it was found in, as scanned; the run checks them before it
    // acts on the item.
    std::shared_ptr<const FileOps::FolderTrail> trail{};
};

// The scan of a watch slot's folder: collects the items to sort, in a
// repeatable order, by the one folder walk of the file layer
// (FileOps::walkFolder, which says what counts as an item; a name that is no
// valid UTF-8 could not be named again to move it, so it stays where it is).
// Each run makes one and calls it on its own thread.
class AutoSortThreadClass
{
public:
    // DateiPfadArray and DateiNameArray as one list.
    std::vector<ScanEntry> Dateien;

    // Empties the list and fills it from `folder`, with every folder below it
    // when withSubfolders. False when `folder` itself cannot be read (what was
    // found is then empty); a subfolder that cannot be read is passed over.
    // `stop`, when set, ends the walk early.
    bool GetFilesToSort(const QString &folder, bool withSubfolders, const std::atomic<bool> *stop = nullptr);

    // Appends the items of `folder` and of every folder below it. False when
    // `folder` cannot be read.
    bool SubfolderLoop(const QString &folder, const std::atomic<bool> *stop = nullptr);

private:
    bool take(FileOps::FolderWalk walk);
};
