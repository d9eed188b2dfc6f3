#include "platform/controls/Nesting.h"

#include "platform/controls/ScreenFit.h"
#include "platform/controls/TextField.h"
#include "platform/controls/Widgets.h"

#include <stdexcept>
#include <vector>

namespace Controls {

ControlSet buildNested(QWidget *window, std::span<const NestedDef> table)
{
    std::vector<ControlDef> plain;
    plain.reserve(table.size());
    for (const NestedDef &row : table)
        plain.push_back(row.control);
    ControlSet set = build(window, plain);

    for (const NestedDef &row : table) {
        QWidget *w = set.widget(QString::fromUtf8(row.control.name));
        if (row.accessibleName)
            w->setAccessibleName(QString::fromUtf8(row.accessibleName));
        if (auto *field = qobject_cast<TextField *>(w)) {
            if (row.field.maxLength > 0)
                field->setMaxLength(row.field.maxLength);
            field->setDigitsOnly(row.field.digitsOnly);
            field->setRefusedCharacters(QString::fromUtf8(row.field.refused));
        }
        if (auto *popup = qobject_cast<PopupMenu *>(w))
            popup->setCurrentIndex(row.selectedRow); // no handler is bound yet
        if (auto *line = qobject_cast<Line *>(w); line && row.lineWidth > 0)
            line->setWidth(row.lineWidth);

        if (!row.container)
            continue;
        QWidget *container = set.widget(QString::fromUtf8(row.container));
        if (!container || container == w)
            throw std::logic_error(std::string("control table: no container ") + row.container);
        // Children of a canvas must take the mouse, so the canvas must too;
        // where it shows nothing but its picture, presses fall through to the
        // controls beneath as before.
        if (qobject_cast<Canvas *>(container))
            container->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        const bool hidden = w->isHidden();
        const QPoint origin = windowPosition(container);
        w->setParent(container); // on top of the container's earlier children
        w->move(row.control.geometry.topLeft() - origin);
        if (!hidden)
            w->show();
    }
    return set;
}

QPoint windowPosition(const QWidget *control)
{
    QPoint p;
    // Up to the window, or to the widget that holds its controls when they
    // scroll (its own place changes as they do).
    for (const QWidget *w = control; w && !w->isWindow() && !w->property(kWindowContentProperty).toBool();
         w = w->parentWidget())
        p += w->pos();
    return p;
}

void setWindowTop(QWidget *control, int top)
{
    const int parentTop = control->parentWidget() ? windowPosition(control->parentWidget()).y() : 0;
    control->move(control->x(), top - parentTop);
}

} // namespace Controls
