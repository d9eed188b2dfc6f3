#pragma once

#include <QString>

// The two kinds of dropped item that drop targets accept: "fold" (a folder)
// and "special/any" (any file-system item). Mac type and creator codes have no
// meaning here and only describe the types.
struct FileType
{
    QString name;
    QString extensions;
    QString macType;
    QString macCreator;
};

namespace FileTypes {

// The types, set up by _Initialize before any window opens.
extern FileType pSpecialFolder;
extern FileType pSpecialAny;

void _Initialize();

// Does a drop target that accepts `accepted` ("fold" or "special/any") take
// the item at `path`? Symbolic links count as what they are, not as what they
// point to, except that a link to a folder is still no folder of its own.
bool accepts(const QString &accepted, const QString &path);

// "fold": the item is a folder.
bool isDroppedFolder(const QString &path);
// "special/any": any existing item (a dangling link still is an item).
bool isAnyItem(const QString &path);

} // namespace FileTypes
