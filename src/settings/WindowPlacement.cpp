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

// The screen whose available area keeps the stored corner, else the main one.
const ScreenArea *screenFor(QPoint stored, const std::vector<ScreenArea> &screens, int mainScreen, bool *kept)
{
    const auto holder = std::find_if(screens.begin(), screens.end(),
                                     [&](const ScreenArea &s) { return reachable(stored, s.available); });
    *kept = holder != screens.end();
    if (*kept)
        return &*holder;
    return &screens.at(size_t(std::clamp(mainScreen, 0, int(screens.size()) - 1)));
}

} // namespace

std::optional<QRect> mainWindowArea(QPoint stored, const std::vector<ScreenArea> &screens, int mainScreen)
{
    if (screens.empty())
        return std::nullopt;
    bool kept = false;
    return screenFor(stored, screens, mainScreen, &kept)->available;
}

QPoint placeMainWindow(QPoint stored, const std::vector<ScreenArea> &screens, int mainScreen, QSize window)
{
    if (screens.empty())
        return stored;
    bool kept = false;
    const ScreenArea *area = screenFor(stored, screens, mainScreen, &kept);
    QPoint corner = stored;
    if (!kept) {
        const QRect &g = area->geometry;
        corner = {g.x() + half(g.width()), std::max(g.y() + half(g.height()), area->available.y())};
    }
    if (window.isEmpty())
        return corner;
    // The window with its title bar above it, kept inside the area.
    const QPoint title(0, kTitleAllowance);
    const QRect frame(corner - title, window + QSize(0, kTitleAllowance));
    return keepInside(frame, area->available) + title;
}
