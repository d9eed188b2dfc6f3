#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>
#include <span>
#include <vector>

// The controls kit: windows describe their controls as data tables (kind,
// name, geometry, text, font, flags, colours) and build them here. Behaviour
// is bound afterwards by the window, by control name.
//
// Geometry is always in window coordinates (the designed left, top, width and
// height); every control is a direct child of the window's content widget.
// Creation order is stacking order: a later control lies above an earlier one.
namespace Controls {

enum class Kind {
    Label, PushButton, CheckBox, PopupMenu, ListBox, Canvas, RoundRectangle, Line, GroupBox,
    TabPanel,       // pages named by the text's lines (TabPanel.h)
    ReorderListBox, // a list whose rows the user sorts and drags (ReorderListBox.h)
    TextField,      // a one-line text field with entry filters (TextField.h)
};

enum Flag : unsigned {
    Disabled = 1u << 0,
    Hidden = 1u << 1,
    AlignLeft = 1u << 2,
    AlignCenter = 1u << 3,
    AlignRight = 1u << 4,
    MultiLine = 1u << 5,
    Checked = 1u << 7,   // check boxes
    Engraved = 1u << 8,  // labels: a dark one-pixel shadow under the text, so light text reads on a light fill
    StatusLine = 1u << 9, // labels: the window's status line, read as a status bar (Label::setStatusLine)
};

// A font as family and size in pixels (the designed point sizes are used as
// pixel sizes so that text fits the designed boxes).
struct FontDef
{
    const char *family = nullptr; // nullptr: the widget's default font
    int pixelSize = 0;
    bool bold = false;
};

QFont makeFont(const FontDef &def);

// One column of a list box.
struct ListColumn
{
    const char *heading;
    int width;
    unsigned flags = 0; // ColumnHidden, ColumnCheckBox
};
enum ColumnFlag : unsigned { ColumnHidden = 1u << 0, ColumnCheckBox = 1u << 1 };

// One row of a window's control table.
struct ControlDef
{
    Kind kind;
    const char *name;
    QRect geometry;                    // window coordinates
    const char *text = "";             // label, button and check-box text; popup rows separated by "\n", "-" a separator
    FontDef font = {};
    unsigned flags = 0;
    QRgb textColor = 0;                // 0: the style's colour
    QRgb fill = 0;                     // rounded rectangles: fill at creation
    QRgb border = 0;                   // rounded rectangles, lines, 0: none
    QSize corner = {};                 // rounded rectangles: corner oval width x height
    QPixmap (*backdrop)() = nullptr;   // canvases: picture accessor
    std::span<const ListColumn> columns = {}; // list boxes
    int rowHeight = 0;                 // list boxes: default row height
};

// The built controls of one window, by name and in creation order.
class ControlSet
{
public:
    QWidget *widget(const QString &name) const;
    template <class T>
    T *get(const QString &name) const
    {
        return qobject_cast<T *>(widget(name));
    }
    const std::vector<QWidget *> &inOrder() const { return m_widgets; }

private:
    friend ControlSet build(QWidget *, std::span<const ControlDef>);
    std::vector<QWidget *> m_widgets;
};

// Creates the controls of `table` as children of `window`, in table order.
ControlSet build(QWidget *window, std::span<const ControlDef> table);

} // namespace Controls
