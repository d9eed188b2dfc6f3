/*
 * Fits windows of fixed designed size to the screen they open on. centreOnScreen centres a window
 * on the whole screen, then uses keepInside to pull its framed rectangle (size plus title
 * allowance) into the available area. fitToScreen compares the designed size with the room the
 * available area leaves. When the window is too large, it moves every child control into a content
 * widget of the designed size. That widget goes into an area built by scrollContent, and the
 * window shrinks to that area. scrollContent keeps the focused control in view. finishWindow
 * chains the Tab order and centres the window again only when it now scrolls.
 */
#include "platform/controls/ScreenFit.h"

#include "platform/AreaFit.h"
#include "platform/controls/ReadingOrder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace Controls {

namespace {

QScreen *screenOf(const QWidget *window)
{
    // A window not yet placed may have no screen; the primary one stands in, and callers still
    // check for null when there is no screen at all.
    QScreen *s = window->screen();
    return s ? s : QGuiApplication::primaryScreen();
}

QSize frameSize(const QWidget *window)
{
    // Only the height grows, by the title bar's allowance; the width is the widget's own.
    return window->size() + QSize(0, kTitleAllowance);
}

} // namespace

void centreOnScreen(QWidget *window)
{
    QScreen *screen = screenOf(window);
    if (!screen)
        return;
    const QRect s = screen->geometry();
    // For a 1920x1080 screen at the origin and an 800x600 window, the designed corner is (560,
    // 240).
    const QPoint designed(s.x() + (s.width() - window->width()) / 2, s.y() + (s.height() - window->height()) / 2);
    window->move(keepInside(QRect(designed, frameSize(window)), screen->availableGeometry()));
}

bool fitToScreen(QWidget *window)
{
    QScreen *screen = screenOf(window);
    if (!screen)
        return false;
    const QSize designed = window->size();
    const QSize frame = frameSize(window);
    // frame minus designed is (0, kTitleAllowance), so the room is the available area less the
    // title bar. With 1280x720 available and an allowance of 30, the room is 1280x690, and a
    // 1000x700 window is too high.
    const QSize room = screen->availableGeometry().size() - (frame - designed);
    if (designed.width() <= room.width() && designed.height() <= room.height())
        return false;

    auto *content = new QWidget;
    content->setObjectName(window->objectName() + QStringLiteral(".content"));
    content->setProperty(kWindowContentProperty, true);
    content->setFixedSize(designed);
    // A copy taken before the loop, since each setParent below takes a child out of the window's
    // own list.
    const QObjectList children = window->children();
    for (QObject *o : children) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow())
            continue;
        // Reparenting hides a widget, so only those that showed before are shown again; hidden
        // ones stay hidden.
        const bool hidden = w->isHidden();
        w->setParent(content); // keeps its place; later children stay above earlier ones
        if (!hidden)
            w->show();
    }
    QScrollArea *area = scrollContent(content, room);
    area->setObjectName(window->objectName() + QStringLiteral(".scroll"));
    area->setParent(window);
    // The window takes the area's size, which fits inside the room.
    window->setFixedSize(area->size());
    area->move(0, 0);
    area->show();
    // Moving the controls into the content widget chained them in the order
    // they were made: the Tab chain is set again, in reading order, for the
    // controls where they now are.
    setReadingOrder(window);
    return true;
}

QScrollArea *scrollContent(QWidget *content, QSize room)
{
    const QSize designed = content->size();
    auto *area = new QScrollArea;
    area->setObjectName(content->objectName() + QStringLiteral(".scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(content);
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    const bool tooHigh = designed.height() > room.height();
    const bool tooWide = designed.width() > room.width();
    // The bar is added to the direction that does not overflow. For 1000x700 content, a 1280x690
    // room and a 16-pixel bar, the area is 1016x690: the extra width holds the vertical bar, so no
    // horizontal bar is needed.
    area->setFixedSize(std::min(designed.width() + (tooHigh ? bar : 0), room.width()),
                       std::min(designed.height() + (tooWide ? bar : 0), room.height()));
    // A control larger than the view (the main window's file list) shows
    // its top-left part, where it begins, rather than its middle.
    QObject::connect(qApp, &QApplication::focusChanged, area, [area = QPointer<QScrollArea>(area)](QWidget *, QWidget *now) {
        // The QPointer skips an area already destroyed. Focus outside this content is ignored.
        if (!area || !now || !area->widget() || !area->widget()->isAncestorOf(now))
            return;
        // The whole control is brought in first where it fits. Then its top-left corner is brought
        // in, so a control larger than the view shows where it begins.
        area->ensureWidgetVisible(now, 8, 8);
        const QPoint corner = now->mapTo(area->widget(), QPoint(0, 0));
        area->ensureVisible(corner.x(), corner.y(), 8, 8);
    });
    return area;
}

void finishWindow(QWidget *window)
{
    setReadingOrder(window);
    // Only a window that fitToScreen put into a scroll area is centred again, since its size
    // changed.
    if (fitToScreen(window))
        centreOnScreen(window);
}

} // namespace Controls
