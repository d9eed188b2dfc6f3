#pragma once

#include "platform/FileOps.h"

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
// repeatable order. Each run makes one and calls it on its own thread.
//
// What counts as an item:
// - every entry whose name does not begin with "." (hidden), in each folder
//   in the rule loader's order (code unit by code unit), so two runs over the
//   same folder take the same files in the same order;
// - a folder whose name ends in ".app" (any letter case) is one item and is
//   never entered; scanning the folder alone takes it even when hidden;
// - a symbolic link is one item of its own, whatever it points to (also
//   nothing); it is never followed, nor entered;
// - with subfolders, every other folder is entered where it stands among its
//   parent's entries (depth first), hidden folders too; without, such
//   folders are passed over;
// - never taken, never entered: a name that is not valid UTF-8 (it could not
//   be named again to move it, so it stays where it is) and the program's own
//   temporary and set-aside items (OwnItems.h).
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

    // A name that counts as an application bundle when it names a folder.
    static bool isAppBundleName(const QString &name);
};
