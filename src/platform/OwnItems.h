#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The items this program itself leaves beside a user's files for a moment: a
// copy still being written, an old item set aside while a new one takes its
// place. The file layer names them all with this prefix (a hidden name, so
// file managers keep them out of sight); whoever walks a user's folder must
// never take them or enter them, or a run could sort away a half-written copy
// or the item it is about to put back.
namespace OwnItems {

inline constexpr char kTemporaryPrefix[] = ".pelmoria-";

inline bool isOwnTemporaryName(QStringView name)
{
    return name.startsWith(QLatin1String(kTemporaryPrefix));
}

inline bool isOwnTemporaryName(QByteArrayView name)
{
    return name.startsWith(kTemporaryPrefix);
}

} // namespace OwnItems
