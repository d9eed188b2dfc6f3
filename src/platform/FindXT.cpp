/*
 * Cuts a file name's extension at its last dot.
 */
#include "platform/FindXT.h"

QString FindXT(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}
