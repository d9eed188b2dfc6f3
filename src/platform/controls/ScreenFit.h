#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Windows at any display scale. The windows have fixed designed sizes; with a
// large scale factor or a small screen a window can be larger than the part
// of the screen that panels leave free. Such a window still opens inside that
// area, and its controls scroll into view, so every one stays reachable.
namespace Controls {

// Centres `window` on its screen as designed (on the whole screen) and then
// keeps it inside the screen's available area.
void centreOnScreen(QWidget *window);

// When `window` (a plain widget window of fixed size whose controls are its
// direct children) is larger than its screen's available area, its controls
// move into a scroll area of the size that fits, and the focused control is
// always scrolled into view. Otherwise nothing changes. Returns whether the
// window scrolls.
bool fitToScreen(QWidget *window);

// Once a window's controls are built: its Tab stops chained in reading
// order (ReadingOrder.h), then the window fitted to its screen and kept
// inside the available area.
void finishWindow(QWidget *window);

// Marks the widget that holds a window's controls in place of the window.
constexpr const char *kWindowContentProperty = "controlsWindowContent";

// The title bar a window manager puts above a window, allowed for before the
// window is shown (when its frame is not known yet). Side borders are a pixel
// or none and are not counted.
constexpr int kTitleAllowance = 30;

} // namespace Controls
