#pragma once

#include <QAccessible>
#include <QString>

class QModelIndex;
class QTreeView;
class QWidget;

// What assistive technology (a screen reader, through AT-SPI) reads of the
// kit's windows and controls. The kit's accessible interfaces are installed
// when the first window is built (installAccessibility). They give:
// - every top-level window a dialog or frame role named by its title;
// - labels their current text as text and value, a label named by a caption
//   (its accessible name) keeping that caption, and every change of a label's
//   text announced; a label on a pill or light its on/off state, a change of
//   it announced with the description that says it; a window's status line
//   the role of a status bar, so that readers speak what it says next; a
//   label with a mouse-down handler that takes the focus the role of a link,
//   pressed through its action;
// - popup menus their label as name and their choice as value;
// - list boxes only their visible columns, and cells that report themselves
//   showing only while the list really shows them; a check-box cell announces
//   each new checked state itself; a cell names the row it was made for
//   wherever that row moves, and goes when its row goes (a removal, a new
//   batch), so a reader never hears one row by another's name; a cell of the
//   current row announces a new text, and takes the focus while the list
//   has it; any other cell whose name a reader read announces that it says
//   something new, so a reader that keeps what it read (as AT-SPI readers
//   do) reads it anew, and cells no reader met cost nothing;
// - pictures, pills and lines that only decorate no place in the tree.
namespace Controls {

// Set by the kit on every window it builds controls in: its plain panels
// (content, pages) then leave decorations out of the tree as well.
inline constexpr char kKitWindowProperty[] = "controlsKitWindow";

// Installs the kit's accessible interfaces; again: nothing happens.
void installAccessibility();

// Announces that a control's shown text changed from `before` to `after`.
void announceTextChange(QWidget *control, const QString &before, const QString &after);
// Announces that a control's checked (on/off) state changed.
void announceCheckedChange(QWidget *control);
// Announces that a control's description changed.
void announceDescriptionChange(QWidget *control);
// Announces that a list box's check-box cell was ticked or cleared: its
// checked state and its name (heading and state) on the cell itself.
void announceCellCheckChange(QTreeView *list, const QModelIndex &cell);

// Announces that a list box's rows changed: rows first..last inserted or
// removed, or every row (a reset, a new order). The list's cells follow.
void announceRowsChange(QTreeView *list, QAccessibleTableModelChangeEvent::ModelChangeType change, int first = -1,
                        int last = -1);
// Announces the focus or a selection change on a list box's cell.
void announceCellEvent(QTreeView *list, QAccessible::Event type, const QModelIndex &cell);
// Announces a new name on each cell of rows topLeft..bottomRight (but
// `exceptRow`, the current row, which tells its own), model columns
// topLeft..bottomRight, whose name a reader read and that now says something
// else: a reader that keeps the names it read (AT-SPI readers do; the bridge
// tells them a name changed, and nothing of a table's data changing) drops
// the old one. The cost follows the cells a reader met, not the rows.
void announceCellsReadChange(QTreeView *list, const QModelIndex &topLeft, const QModelIndex &bottomRight, int exceptRow);
// Announces that `cells` of the list's current row say something new (a run
// wrote the row's outcome): each cell's new name, so that a reader that met
// it reads it anew; and, while the list has the focus, the focus on the
// first of them, so that a reader on the row reads what it now says, also
// where no key moves it (a list of one row).
void announceCurrentRowChange(QTreeView *list, const QList<QModelIndex> &cells);

// What a reader reads as a list box cell's name: the text the model gives
// for readers, else the text shown.
QString cellName(const QModelIndex &cell);

// For tests: hears every announcement the kit makes, also where no
// assistive technology listens (offscreen). nullptr: none.
using AnnouncementListener = void (*)(QAccessibleEvent *event);
void setAnnouncementListener(AnnouncementListener listener);

// A list box cell's number among the cells assistive technology sees (the
// visible columns only, row by row); a cell of a hidden column counts as its
// row's first visible cell.
int accessibleCellIndex(const QTreeView *list, const QModelIndex &cell);

// True for a control that only decorates (a backdrop picture, a pill behind a
// label, a line, a frame without a title) and holds no other control: it is
// left out of the tree.
bool isDecoration(const QWidget *control);

} // namespace Controls
