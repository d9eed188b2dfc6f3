#pragma once

#include <QWidget>
#include <vector>

// Full keyboard access: every enabled control of a window is a Tab stop, and
// Tab and Shift+Tab go through them the way the window reads, top to bottom
// and, within a line, left to right. A control inside a group (a rounded
// rectangle, a group box, a tab page) is reached with the rest of its group,
// so Tab never jumps out of a group and back. Controls that are hidden or
// disabled keep their place and are passed over while they are.
namespace Controls {

// The Tab stops of `root` (a window or its content) in reading order.
std::vector<QWidget *> readingOrder(QWidget *root);

// Chains the Tab stops of `root` in reading order. Call it once the window's
// controls are built.
void setReadingOrder(QWidget *root);

} // namespace Controls
