/*
 * Sets up the two drop-target types and tells whether a dropped path suits one, matching the
 * accepted string against either its name or its Mac type code.
 */
#include "platform/FileTypes.h"

#include <QFileInfo>

namespace FileTypes {

FileType pSpecialFolder;
FileType pSpecialAny;

void _Initialize()
{
    pSpecialFolder = FileType{QStringLiteral("special/folder"), QString(), QStringLiteral("fold"),
                              QStringLiteral("MACS")};
    pSpecialAny = FileType{QStringLiteral("special/any"), QString(), QStringLiteral("????"),
                           QStringLiteral("????")};
}

bool isDroppedFolder(const QString &path)
{
    const QFileInfo info(path);
    // isDir follows links, so a link to a folder is refused.
    return info.isDir() && !info.isSymLink();
}

bool isAnyItem(const QString &path)
{
    const QFileInfo info(path);
    // exists follows links; isSymLink keeps a dangling link.
    return info.exists() || info.isSymLink();
}

bool accepts(const QString &accepted, const QString &path)
{
    if (accepted == pSpecialFolder.macType || accepted == pSpecialFolder.name)
        return isDroppedFolder(path);
    if (accepted == pSpecialAny.name || accepted == pSpecialAny.macType)
        return isAnyItem(path);
    return false;
}

} // namespace FileTypes
