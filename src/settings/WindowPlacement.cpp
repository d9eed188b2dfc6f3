#include "settings/WindowPlacement.h"

#include "platform/AreaFit.h"

#include <algorithm>
#include <cmath>

namespace {

// The window is 800 wide; 220 pixels of it stay on the screen at the left
// limit, 20 at the right and bottom limits.
constexpr int kLeftOvershoot = 580;
constexpr int kEdgeMargin = 20;
constexpr int kCentringSize = 660;

bool reachable(QPoint corner, const QRect &area)
{
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    return corner.y() >= area.y() && corner.y() <= bottom - kEdgeMargin && corner.x() >= area.x() - kLeftOvershoot
           && corner.x() <= right - kEdgeMargin;
}

int half(int length) { return static_cast<int>(std::floor((length - kCentringSize) / 2.0)); }

} // namespace

QPoint placeMainWindow(QPoint stored, const std::vector<ScreenArea> &screens, int mainScreen, QSize window)
{
    if (screens.empty())
        return stored;
    const auto holder = std::find_if(screens.begin(), screens.end(),
                                     [&](const ScreenArea &s) { return reachable(stored, s.available); });
    QPoint corner = stored;
    const ScreenArea *area = holder != screens.end() ? &*holder : nullptr;
    if (!area) {
        area = &screens.at(size_t(std::clamp(mainScreen, 0, int(screens.size()) - 1)));
        const QRect &g = area->geometry;
        corner = {g.x() + half(g.width()), std::max(g.y() + half(g.height()), area->available.y())};
    }
    if (window.isEmpty())
        return corner;
    return keepInside(QRect(corner, window), area->available);
}
