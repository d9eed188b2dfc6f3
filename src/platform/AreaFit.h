#pragma once

#include <QPoint>
#include <QRect>
#include <algorithm>

// The title bar a window manager puts above a window, allowed for before the
// window is shown (when its frame is not known yet). Side borders are a pixel
// or none and are not counted. Every window, the main one too, keeps this
// much room above its client area inside the screen's available area.
constexpr int kTitleAllowance = 30;

// The top-left corner that keeps `window` inside `area`: moved in from the
// right and bottom edges first, then from the left and top, so that a window
// larger than the area shows its top-left part, where its title bar is.
inline QPoint keepInside(const QRect &window, const QRect &area)
{
    const int x = std::min(window.x(), area.x() + area.width() - window.width());
    const int y = std::min(window.y(), area.y() + area.height() - window.height());
    return {std::max(x, area.x()), std::max(y, area.y())};
}
