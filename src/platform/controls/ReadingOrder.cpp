#include "platform/controls/ReadingOrder.h"

#include "platform/controls/TabPanel.h"

#include <QScrollBar>
#include <algorithm>

namespace Controls {

namespace {

bool isTabStop(const QWidget *w) { return (w->focusPolicy() & Qt::TabFocus) != 0; }

bool holdsTabStop(const QWidget *w)
{
    if (isTabStop(w))
        return true;
    const QList<QWidget *> inside = w->findChildren<QWidget *>();
    return std::any_of(inside.begin(), inside.end(), [](const QWidget *c) { return isTabStop(c); });
}

// The child widgets of `container` that are or hold Tab stops, in reading
// order: sorted by their tops, gathered into lines (a control whose top lies
// within the first control of the line belongs to it), each line read from
// the left. Pictures and fills behind the controls take no part.
std::vector<QWidget *> childrenInReadingOrder(const QWidget *container)
{
    std::vector<QWidget *> children;
    for (QObject *o : container->children())
        if (auto *w = qobject_cast<QWidget *>(o);
            w && !w->isWindow() && !qobject_cast<QScrollBar *>(w) && holdsTabStop(w))
            children.push_back(w);
    std::stable_sort(children.begin(), children.end(), [](const QWidget *a, const QWidget *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    std::vector<QWidget *> ordered;
    ordered.reserve(children.size());
    for (size_t first = 0; first < children.size();) {
        const int lineBottom = children[first]->y() + std::max(children[first]->height(), 1);
        size_t end = first + 1;
        while (end < children.size() && children[end]->y() < lineBottom)
            ++end;
        std::stable_sort(children.begin() + long(first), children.begin() + long(end),
                         [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
        ordered.insert(ordered.end(), children.begin() + long(first), children.begin() + long(end));
        first = end;
    }
    return ordered;
}

void collect(const QWidget *container, std::vector<QWidget *> &stops)
{
    // A tab panel reads its tabs first, then its pages in tab order.
    if (auto *panel = qobject_cast<const TabPanel *>(container)) {
        if (isTabStop(panel->tabBar()))
            stops.push_back(panel->tabBar());
        for (int i = 0; i < panel->pageCount(); ++i)
            collect(panel->page(i), stops);
        return;
    }
    for (QWidget *w : childrenInReadingOrder(container)) {
        if (isTabStop(w))
            stops.push_back(w); // its own parts (a menu's list, a list's header) are its business
        else
            collect(w, stops);
    }
}

} // namespace

std::vector<QWidget *> readingOrder(QWidget *root)
{
    std::vector<QWidget *> stops;
    collect(root, stops);
    return stops;
}

void setReadingOrder(QWidget *root)
{
    const std::vector<QWidget *> stops = readingOrder(root);
    if (stops.empty())
        return;
    // Tab from the window itself (a window that keeps the focus to itself
    // when it opens) goes to the first control: the chain starts right after
    // the window.
    if (root->isWindow()) {
        const Qt::FocusPolicy policy = root->focusPolicy();
        root->setFocusPolicy(Qt::StrongFocus); // the toolkit chains only widgets that take the focus
        QWidget::setTabOrder(root, stops.front());
        root->setFocusPolicy(policy);
    }
    for (size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

} // namespace Controls
