#pragma once

#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

// Where the main window opens. The stored position is the corner of the
// window's client area (below the title bar), the point the window system is
// asked for at the next start, so a position round-trips whatever frame a
// window manager puts around it.

// One screen of the desktop, in virtual-desktop pixels: its whole area and
// the part that panels and docks leave free.
struct ScreenArea
{
    QRect geometry;
    QRect available;
};

// The stored corner is kept when the window's top lies within the available
// area of some screen (its title bar can be reached there): the top between
// that area's top and 20 pixels above its bottom, the left from 580 pixels
// left of the area to 20 pixels before its right end. Otherwise the window is
// centred on the main screen (`screens[mainScreen]`): left (W - 660) / 2 and
// top (H - 660) / 2, made whole downwards, but never above that screen's
// available area. Without screens the stored corner stays.
//
// Given the window's size (its client area, below the corner), the place is then
// brought inside the available area of its screen (mainWindowArea), with room
// for a title bar above the client area (kTitleAllowance, as every other
// window has), so that no part of the window or its title bar starts off the
// screen, whatever the display scale: a window larger than the room keeps its
// title bar at the area's top-left corner.
QPoint placeMainWindow(QPoint stored, const std::vector<ScreenArea> &screens, int mainScreen = 0,
                       QSize window = QSize());

// The available area of the screen the main window opens on for `stored`:
// the screen that keeps the stored corner, else the main screen; none
// without screens. The window's content scrolls when the window and its
// title bar are larger than this area.
std::optional<QRect> mainWindowArea(QPoint stored, const std::vector<ScreenArea> &screens, int mainScreen = 0);
