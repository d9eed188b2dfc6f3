#pragma once

#include "platform/AreaFit.h"

#include <QPoint>
#include <QRect>
#include <QSize>

class QScrollArea;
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

// For a window that keeps parts of its own around its content (the main
// window's menu bar): puts `content`, a widget of fixed size, into a new
// scroll area of at most `room`, grown by the scroll bar that one direction
// needs where there is room, so that the other needs none. The area is no
// Tab stop and keeps the focused control in view. The caller puts the area
// where the content was and then sets the content's reading order again (a
// move between windows leaves the Tab chain in the order of the move).
QScrollArea *scrollContent(QWidget *content, QSize room);

// Once a window's controls are built: its Tab stops chained in reading
// order (ReadingOrder.h), then the window fitted to its screen and kept
// inside the available area.
void finishWindow(QWidget *window);

// Marks the widget that holds a window's controls in place of the window.
constexpr const char *kWindowContentProperty = "controlsWindowContent";

// The title bar's allowance, the same for every window (platform/AreaFit.h).
using ::kTitleAllowance;

} // namespace Controls
