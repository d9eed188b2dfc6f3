/*
 * Turns a window's ControlDef table into widgets. build walks the table in order and calls create,
 * which picks the widget class for the row's kind and applies the fields only that kind uses.
 * build then applies the fields every control shares (name, font, geometry, enabled state,
 * visibility) and records the widget. The resulting ControlSet finds widgets later by object name,
 * which is how windows bind their behaviour after building.
 */
#include "platform/controls/Controls.h"

#include "platform/controls/Accessibility.h"
#include "platform/controls/ReorderListBox.h"
#include "platform/controls/TabPanel.h"
#include "platform/controls/TextField.h"
#include "platform/controls/Widgets.h"

#include <QFontDatabase>

namespace Controls {

// Every requested family is followed by the same fallbacks. A size of 0 or less keeps the default
// size. Bold is always set, so a FontDef with bold false turns bold off.
QFont makeFont(const FontDef &def)
{
    QFont font;
    if (def.family) {
        // The designed faces are rarely installed on Linux. Nimbus Sans has
        // Helvetica's metrics and keeps the designed texts inside their boxes;
        // DejaVu Sans is the last resort.
        font.setFamilies({QString::fromUtf8(def.family), QStringLiteral("Nimbus Sans"),
                          QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
    }
    if (def.pixelSize > 0)
        font.setPixelSize(def.pixelSize);
    font.setBold(def.bold);
    return font;
}

// A linear scan in which the first match wins, so a second control with the same name can never be
// found. An unknown name gives nullptr, and get<T> then returns null as well.
QWidget *ControlSet::widget(const QString &name) const
{
    for (QWidget *w : m_widgets)
        if (w->objectName() == name)
            return w;
    return nullptr;
}

namespace {

// Center takes precedence over right, and right over left. For example, AlignLeft | AlignRight
// gives right alignment. Any of the three also centres the text vertically.
Qt::Alignment alignment(unsigned flags, Qt::Alignment fallback)
{
    if (flags & AlignCenter)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    if (flags & AlignRight)
        return Qt::AlignRight | Qt::AlignVCenter;
    if (flags & AlignLeft)
        return Qt::AlignLeft | Qt::AlignVCenter;
    return fallback;
}

QWidget *create(QWidget *window, const ControlDef &def)
{
    const QString text = QString::fromUtf8(def.text);
    switch (def.kind) {
    case Kind::Label: {
        auto *w = new Label(window);
        w->setText(text);
        w->setAlignment(alignment(def.flags, Qt::AlignLeft | Qt::AlignVCenter));
        w->setWordWrap((def.flags & MultiLine) != 0);
        // A textColor of 0 keeps the style's colour, which is why black has to be given with its
        // alpha byte.
        if (def.textColor)
            w->setTextColor(QColor::fromRgb(def.textColor));
        w->setEngraved((def.flags & Engraved) != 0);
        w->setStatusLine((def.flags & StatusLine) != 0);
        return w;
    }
    case Kind::PushButton: {
        auto *w = new PushButton(window);
        w->setText(text);
        return w;
    }
    case Kind::CheckBox: {
        auto *w = new CheckBox(window);
        w->setText(text);
        w->setChecked((def.flags & Checked) != 0);
        return w;
    }
    case Kind::PopupMenu: {
        auto *w = new PopupMenu(window);
        // Empty text leaves the popup with no rows. Otherwise each line of the text becomes one
        // row.
        if (!text.isEmpty())
            w->setRows(text.split(QLatin1Char('\n')));
        return w;
    }
    case Kind::ListBox: {
        auto *w = new ListBox(window);
        w->setColumns(def.columns);
        // A rowHeight of 0 keeps the list box's own row height.
        if (def.rowHeight > 0)
            w->setDefaultRowHeight(def.rowHeight);
        return w;
    }
    case Kind::Canvas: {
        auto *w = new Canvas(window);
        // The function is called once, here, and its picture is handed to the canvas.
        if (def.backdrop)
            w->setBackdrop(def.backdrop());
        return w;
    }
    case Kind::RoundRectangle: {
        auto *w = new RoundRectangle(window);
        // A colour of 0 means none was asked for, so the widget keeps its own colour.
        if (def.fill)
            w->setFillColor(QColor::fromRgb(def.fill));
        if (def.border)
            w->setBorderColor(QColor::fromRgb(def.border));
        w->setCornerOval(def.corner);
        return w;
    }
    case Kind::Line: {
        auto *w = new Line(window);
        if (def.border)
            w->setColor(QColor::fromRgb(def.border));
        return w;
    }
    case Kind::GroupBox: {
        auto *w = new GroupBox(window);
        w->setTitle(text);
        return w;
    }
    // These three kinds have their own factories, which read the ControlDef themselves.
    case Kind::TabPanel:
        return createTabPanel(window, def);
    case Kind::ReorderListBox:
        return createReorderListBox(window, def);
    case Kind::TextField:
        return createTextField(window, def);
    }
    return nullptr;
}

} // namespace

ControlSet build(QWidget *window, std::span<const ControlDef> table)
{
    ControlSet set;
    set.m_widgets.reserve(table.size());
    installAccessibility();
    // The property goes on the top-level window, even when `window` is a content widget inside it.
    window->window()->setProperty(kKitWindowProperty, true);
    for (const ControlDef &def : table) {
        QWidget *w = create(window, def);
        w->setObjectName(QString::fromUtf8(def.name));
        // Without a family or a size the control keeps the font it gets from its parent.
        if (def.font.family || def.font.pixelSize > 0)
            w->setFont(makeFont(def.font));
        w->setGeometry(def.geometry);
        w->setEnabled((def.flags & Disabled) == 0);
        // Widgets created after their parent is visible are not shown automatically, so each
        // control is shown explicitly. A Hidden control is hidden explicitly so that showing the
        // window does not show it.
        if (def.flags & Hidden)
            w->setVisible(false); // stays hidden when the window is shown
        else
            w->show();
        // Push order is table order, and inOrder() returns the controls in that order.
        set.m_widgets.push_back(w);
    }
    return set;
}

} // namespace Controls
