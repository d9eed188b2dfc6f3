#pragma once

#include "platform/FileOps.h"

#include <QString>
#include <atomic>
#include <memory>
#include <vector>

// The one walk through a folder whose items a run sorts: a dropped folder
// taken into the batch and a watch slot's scan both take their items from
// here, so the two agree on what an item is.
namespace FileOps {

// An application bundle: a folder whose name's extension (FindXT) is "app",
// letter case ignored as the rule matching ignores it in extensions.
bool isAppBundleName(const QString &name);

struct WalkedItem
{
    // Its folder: the path, and the folders it was found in down to its own
    // (what a run checks, and opens, before it acts on the item). Items of
    // one folder share it.
    std::shared_ptr<const ItemFolder> folder;
    QString name;
    bool bundle = false; // a folder taken whole as one item

    QString path() const { return folder->path + name; }
};

struct FolderWalk
{
    // The walked folder itself could be opened and read. When it could not,
    // nothing was found; a folder below it that cannot be read is passed
    // over.
    bool read = false;
    std::vector<WalkedItem> items;
    // Items that would be taken but whose name, or a folder name on the way
    // down to them, is no valid UTF-8: they could not be named again to be
    // placed, so they are only counted.
    int unrepresentable = 0;
};

// Walks `folder` (a link there is followed: it is the user's choice) and, with
// withSubfolders, every folder below it. What is taken:
// - in each folder, the entries in code unit order of their names, a
//   subfolder's items where the subfolder stands (depth first);
// - every entry whose name does not begin with "." (hidden): files, links
//   (whatever they point to, also nothing; never followed nor entered) and
//   anything else that is no folder;
// - application bundles, each as one item and never entered; a hidden one
//   only when the walk stays in the walked folder;
// - with subfolders, every other folder is entered, hidden ones and those
//   whose name is no text too; without, they are passed over;
// - never taken, never entered: the program's own temporary items (OwnItems.h).
// Each folder below the walked one is opened relative to the folder above,
// never through a link; the walk holds one descriptor per level it is in.
// `stop`, when set, ends the walk early with what was found so far.
FolderWalk walkFolder(const QString &folder, bool withSubfolders, const std::atomic<bool> *stop = nullptr);

} // namespace FileOps
