#pragma once

#include <QPoint>
#include <QRect>
#include <algorithm>

// The top-left corner that keeps `window` inside `area`: moved in from the
// right and bottom edges first, then from the left and top, so that a window
// larger than the area shows its top-left part, where its title bar is.
inline QPoint keepInside(const QRect &window, const QRect &area)
{
    const int x = std::min(window.x(), area.x() + area.width() - window.width());
    const int y = std::min(window.y(), area.y() + area.height() - window.height());
    return {std::max(x, area.x()), std::max(y, area.y())};
}
