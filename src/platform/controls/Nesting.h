#pragma once

#include "platform/controls/Controls.h"

#include <span>

// Windows whose controls lie inside other controls: a rounded rectangle or a
// canvas that holds labels, fields and further groups. A contained control is
// shown and hidden with its container, moves with it and is drawn over it.
//
// Rows keep the designed geometry in window coordinates, as plain control
// tables do; building turns it into the container's coordinates.
namespace Controls {

// Settings of a text field row (Kind::TextField).
struct FieldDef
{
    int maxLength = 0;           // 0: no limit
    bool digitsOnly = false;     // digit places only ("##", "####")
    const char *refused = "";    // characters that never enter the field
};

struct NestedDef
{
    const char *container;       // the name of an earlier row, or nullptr for the window
    ControlDef control;
    const char *accessibleName = nullptr; // for controls without a caption of their own
    FieldDef field = {};
    int lineWidth = 0;           // lines: thickness in pixels (0: one pixel)
    int selectedRow = 0;         // popup menus: the designed row
};

// Builds the rows in order, like build(), and puts each control into its
// container. The design values are all applied here, before any handler of
// the window is bound. A canvas that holds controls lets the mouse reach them.
ControlSet buildNested(QWidget *window, std::span<const NestedDef> table);

// A control's top-left corner in the coordinates of its window's content.
QPoint windowPosition(const QWidget *control);
// Moves a control (with everything inside it) so that its top lies at `top`
// in window coordinates; its left stays.
void setWindowTop(QWidget *control, int top);

} // namespace Controls
