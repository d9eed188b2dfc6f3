/*
 * Fills Dateien from a single FileOps::walkFolder call, recursive or not, copying each item's
 * path, name and folder trail. The result says whether the top folder could be read; SubfolderLoop
 * appends without clearing.
 */
#include "autosort/AutoSortThreadClass.h"

bool AutoSortThreadClass::GetFilesToSort(const QString &folder, bool withSubfolders, const std::atomic<bool> *stop)
{
    Dateien.clear();
    return withSubfolders ? SubfolderLoop(folder, stop) : take(FileOps::walkFolder(folder, false, stop));
}

bool AutoSortThreadClass::SubfolderLoop(const QString &folder, const std::atomic<bool> *stop)
{
    return take(FileOps::walkFolder(folder, true, stop));
}

bool AutoSortThreadClass::take(FileOps::FolderWalk walk)
{
    Dateien.reserve(Dateien.size() + walk.items.size());
    for (FileOps::WalkedItem &item : walk.items)
        Dateien.push_back({item.path(), std::move(item.name), item.folder->trail});
    return walk.read;
}
