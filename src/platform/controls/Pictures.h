#pragma once

#include <QPixmap>

// The program's pictures, compiled in as resources. Each accessor loads its
// file at its first successful use and hands the same picture to every later
// caller; a picture that failed to load is looked for again at the next call
// and comes back empty meanwhile. GUI thread only.
namespace Pictures {

QPixmap PelmoriaInfoBG();    // "PelmoriaInfoBG.png": About window backdrop
QPixmap IconApp();           // "IconApp.tif": file list row icon of an application bundle
QPixmap IconDoc();           // "IconDoc.tif": row icon of any other file
QPixmap IconFol();           // "IconFol.tif": row icon of a folder
QPixmap IndicatorBanner();   // "IndicatorBanner.png": over the main window's indicator bar
QPixmap JobMonitorOverlay(); // "JobMonitorOverlay.png": over the main window's status area
QPixmap BX16x16();           // "BX-16x16.png": the small emblem
QPixmap BGCon();             // "BGCon.png": rule editor, date condition box
QPixmap BGAddWindow();       // "BGAddWindow.png": rule editor backdrop
QPixmap BGAS();              // "BGAS.png": preferences window, auto-sort page
QPixmap BGMainOP();          // "BGMainOP.png": preferences window, options page
QPixmap ICRO();              // "ICRO.png": preferences window, info icon

// Where the picture files are looked for (a resource folder, ending in "/").
QString folder();

} // namespace Pictures
