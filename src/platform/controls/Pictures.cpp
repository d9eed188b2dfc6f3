/*
 * Supplies the program's pictures: a macro gives each accessor its own function-local static
 * pixmap, and cached() fills it from folder() plus the file name. The file's existence is checked
 * before loading. When the file is missing or fails to load, the pixmap stays null and is returned
 * empty, and the next call tries again.
 */
#include "platform/controls/Pictures.h"

#include <QFileInfo>

namespace Pictures {

QString folder() { return QStringLiteral(":/pictures/"); }

namespace {

// One cached picture per accessor. Loading is retried until it succeeds;
// after that the same picture (same cache key) is handed out for good.
QPixmap cached(QPixmap &cache, const char *fileName)
{
    if (!cache.isNull())
        return cache;
    const QString path = folder() + QLatin1String(fileName);
    if (QFileInfo::exists(path))
        cache.load(path);
    return cache;
}

} // namespace

// Each expansion declares its own static cache, so no two accessors share a pixmap, even if they
// name the same file.
#define PELMORIA_PICTURE(accessor, file)                                                                               \
    QPixmap accessor()                                                                                                 \
    {                                                                                                                  \
        static QPixmap cache;                                                                                          \
        return cached(cache, file);                                                                                    \
    }

PELMORIA_PICTURE(PelmoriaInfoBG, "PelmoriaInfoBG.png")
PELMORIA_PICTURE(IconApp, "IconApp.tif")
PELMORIA_PICTURE(IconDoc, "IconDoc.tif")
PELMORIA_PICTURE(IconFol, "IconFol.tif")
PELMORIA_PICTURE(IndicatorBanner, "IndicatorBanner.png")
PELMORIA_PICTURE(JobMonitorOverlay, "JobMonitorOverlay.png")
PELMORIA_PICTURE(BX16x16, "BX-16x16.png")
PELMORIA_PICTURE(BGCon, "BGCon.png")
PELMORIA_PICTURE(BGAddWindow, "BGAddWindow.png")
PELMORIA_PICTURE(BGAS, "BGAS.png")
PELMORIA_PICTURE(BGMainOP, "BGMainOP.png")
PELMORIA_PICTURE(ICRO, "ICRO.png")

#undef PELMORIA_PICTURE

} // namespace Pictures
