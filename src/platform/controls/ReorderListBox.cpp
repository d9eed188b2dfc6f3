/*
 * A list box whose rows are reordered by dragging or by Alt+Up/Alt+Down, sorted by header clicks,
 * and toggled through centred check boxes. CellDelegate paints each cell and lets the owner's
 * paint hooks draw first. A press on a row arms a drag, a move past the start distance begins it,
 * and the release passes source and target to dropRow. The Alt keys reach dropRow too, so both
 * paths go through moveRow, the model's reorderRows and showMovedRow.
 */
#include "platform/controls/ReorderListBox.h"

#include "platform/controls/Accessibility.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <numeric>

namespace Controls {

namespace {

// A cell is a check cell because of its user-checkable flag, not its column, so any column whose
// items carry that flag draws and toggles a box.
bool isCheckColumn(const QModelIndex &index)
{
    return (index.flags() & Qt::ItemIsUserCheckable) != 0;
}

// Draws the cells: the list's background handler first, then the cell as the
// style draws it (selection highlight, text), a check box centred in its cell.
class CellDelegate : public QStyledItemDelegate
{
public:
    explicit CellDelegate(ReorderListBox *list) : QStyledItemDelegate(list), m_list(list) {}

    // Every row takes the list's default row height, whatever height the style would suggest.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(m_list->defaultRowHeight());
        return s;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const int row = index.row();
        const int column = index.column();
        // Hooks draw in cell coordinates: clipped to the cell and translated to its corner, they
        // paint from (0,0) over opt.rect.size(). Save and restore keep this setup from affecting
        // later drawing.
        if (m_list->onCellBackgroundPaint) {
            painter->save();
            painter->setClipRect(opt.rect);
            painter->translate(opt.rect.topLeft());
            m_list->onCellBackgroundPaint(*painter, opt.rect.size(), row, column);
            painter->restore();
        }
        opt.displayAlignment = m_list->columnAlignment(column) | Qt::AlignVCenter;
        if (m_list->onCellTextPaint) {
            painter->save();
            painter->setClipRect(opt.rect);
            painter->translate(opt.rect.topLeft());
            const bool drawn = m_list->onCellTextPaint(*painter, opt.rect.size(), row, column);
            painter->restore();
            // When the text hook has drawn the text, the style gets an empty text, so it paints
            // only the background and the highlight.
            if (drawn)
                opt.text.clear();
        }
        QStyle *style = m_list->style();
        if (!isCheckColumn(index)) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, m_list);
            return;
        }
        // A check cell is first drawn as an empty item, then its box is drawn alone in the centred
        // rectangle. A partially checked state is drawn as Off.
        const Qt::CheckState state = opt.checkState;
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, m_list);
        QStyleOptionViewItem check(opt);
        check.rect = checkRect(option);
        check.state &= ~QStyle::State_HasFocus;
        check.state |= state == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, m_list);
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (!isCheckColumn(index))
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        bool toggle = false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(event);
            // Only left-button events inside the box count. A click elsewhere in the cell returns
            // false, so the view treats it as an ordinary row click.
            if (me->button() != Qt::LeftButton || !checkRect(option).contains(me->position().toPoint()))
                return false;
            if (event->type() != QEvent::MouseButtonRelease)
                return true; // the press and a double-click belong to the box: no toggle yet
            toggle = true;
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
            break;
        }
        default:
            break;
        }
        if (!toggle)
            return false;
        // Any state other than Checked becomes Checked. The model's setData result is returned, so
        // a refused change leaves the event unhandled.
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

private:
    // Centres a box of the style's indicator size: a 60×20 cell at (100,40) with a 13×13 indicator
    // gives x = 100 + 47/2 = 123 and y = 40 + 7/2 = 43.
    QRect checkRect(const QStyleOptionViewItem &option) const
    {
        QStyle *style = m_list->style();
        const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, m_list);
        const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, m_list);
        const QRect &r = option.rect;
        return QRect(r.x() + (r.width() - w) / 2, r.y() + (r.height() - h) / 2, w, h);
    }

    ReorderListBox *m_list;
};

} // namespace

// onDoubleClick is read at each double-click, so it may be set after construction.
ReorderListBox::ReorderListBox(QWidget *parent) : ListBox(parent)
{
    setItemDelegate(new CellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &ReorderListBox::headerPressed);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) {
        if (onDoubleClick)
            onDoubleClick();
    });
}

// Negative columns are ignored. The table grows with left alignment, so setting column 3 on an
// empty table leaves columns 0 to 2 left-aligned. The delegate reads the table at paint time,
// hence the repaint.
void ReorderListBox::setColumnAlignment(int column, Qt::Alignment alignment)
{
    if (column < 0)
        return;
    if (static_cast<size_t>(column) >= m_alignments.size())
        m_alignments.resize(static_cast<size_t>(column) + 1, Qt::AlignLeft);
    m_alignments[static_cast<size_t>(column)] = alignment;
    viewport()->update();
}

Qt::Alignment ReorderListBox::columnAlignment(int column) const
{
    if (column < 0 || static_cast<size_t>(column) >= m_alignments.size())
        return Qt::AlignLeft;
    return m_alignments[static_cast<size_t>(column)];
}

int ReorderListBox::rowAt(const QPoint &point) const
{
    const QModelIndex i = indexAt(point);
    return i.isValid() ? i.row() : -1;
}

// Cell texts are compared case-insensitively, and a missing cell counts as empty text. The stable
// sort keeps rows with equal texts in their present order in either direction, and the resulting
// permutation goes to the model's reorderRows.
void ReorderListBox::sortByColumn(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return;
    const std::vector<ListRow> &rows = listModel()->rows();
    std::vector<int> newOrder(rows.size());
    std::iota(newOrder.begin(), newOrder.end(), 0);
    auto text = [&](int r) {
        const QStringList &cells = rows[static_cast<size_t>(r)].cells;
        return column < cells.size() ? cells[column] : QString();
    };
    std::stable_sort(newOrder.begin(), newOrder.end(), [&](int a, int b) {
        const int c = QString::compare(text(a), text(b), Qt::CaseInsensitive);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    listModel()->reorderRows(newOrder);
}

// before counts in the numbering before the move and must lie from 0 to rowCount(); anything else
// throws. With 5 rows, from 1 and before 4: erasing 1 leaves 0,2,3,4. That shifted the target
// down, so 1 goes in at index 3, giving 0,2,3,1,4.
void ReorderListBox::moveRow(int from, int before)
{
    const int n = rowCount();
    if (from < 0 || from >= n || before < 0 || before > n)
        throw std::out_of_range("list box row move " + std::to_string(from) + " to " + std::to_string(before));
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    order.erase(order.begin() + from);
    order.insert(order.begin() + (before > from ? before - 1 : before), from);
    listModel()->reorderRows(order);
}

void ReorderListBox::selectRow(int row)
{
    if (row < 0 || row >= rowCount()) {
        clearSelection();
        setCurrentIndex({});
        return;
    }
    setCurrentIndex(model()->index(row, 0));
    selectionModel()->select(model()->index(row, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// onHeaderPressed may take the click by returning true. Otherwise only a repeat click on a column
// sorted ascending turns it descending; a new column, or one already descending, sorts ascending.
void ReorderListBox::headerPressed(int column)
{
    if (onHeaderPressed && onHeaderPressed(column))
        return;
    m_sortOrder = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                               : Qt::AscendingOrder;
    m_sortColumn = column;
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, m_sortOrder);
    sortByColumn(column, m_sortOrder);
}

// Gives the before-row for a point: the row under it, or the next row when the point is in that
// row's lower half. x is fixed at 1 so points beside the cells still hit a row. With 20-pixel rows
// from 0, row 1 spans 20 to 39 with its centre at 29, so y = 25 gives 1 and y = 35 gives 2.
int ReorderListBox::dropRowAt(const QPoint &point) const
{
    const QModelIndex i = indexAt(QPoint(1, point.y()));
    if (!i.isValid())
        return point.y() < 0 ? 0 : rowCount();
    const QRect r = visualRect(i);
    return point.y() < r.center().y() ? i.row() : i.row() + 1;
}

// Every press clears the drag state, and onMouseDown may consume the press first. Only a left
// press on a row arms a drag. onCellClick hears of presses on cells after the base class has
// handled the selection.
void ReorderListBox::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    m_dragging = false;
    m_pressRow = -1;
    if (onMouseDown && onMouseDown(point))
        return;
    ListBox::mousePressEvent(event);
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return;
    if (event->button() == Qt::LeftButton) {
        m_pressRow = index.row();
        m_pressPoint = point;
    }
    if (onCellClick)
        onCellClick(index.row(), index.column(), point, event->modifiers());
}

QItemSelectionModel::SelectionFlags ReorderListBox::selectionCommand(const QModelIndex &index,
                                                                     const QEvent *event) const
{
    // The selected row is the one the window's actions work on: a Ctrl-click
    // on it must not leave the list with none.
    const bool click = event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease);
    if (click && index.isValid() && selectionModel()->isSelected(index))
        return QItemSelectionModel::NoUpdate;
    return ListBox::selectionCommand(index, event);
}

void ReorderListBox::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    // The drag begins once a left-button move from the pressed point reaches the platform's
    // start-drag distance, measured as a Manhattan length.
    if (m_pressRow >= 0 && (event->buttons() & Qt::LeftButton) && !m_dragging
        && (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
        m_dragging = true;
    if (!m_dragging) {
        ListBox::mouseMoveEvent(event);
        return;
    }
    // The dragged row stays selected; a line shows where it would go.
    m_dropBefore = dropRowAt(point);
    viewport()->update();
    event->accept();
}

// All drag state and the view's own state are reset, and the drop line is erased, before any move
// is made.
void ReorderListBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        m_pressRow = -1;
        ListBox::mouseReleaseEvent(event);
        return;
    }
    const int from = m_pressRow;
    const int before = dropRowAt(event->position().toPoint());
    m_dragging = false;
    m_pressRow = -1;
    m_dropBefore = -1;
    setState(NoState);
    viewport()->update();
    event->accept();
    // Dropping a row before itself or before the next row leaves the order unchanged: row 2
    // dropped before row 2 or row 3 stays at 2.
    if (from < 0 || from >= rowCount() || before == from || before == from + 1)
        return; // dropped where it was
    dropRow(from, before);
}

// onDragReorderRows, given the target and -1, may take the move by returning true. Otherwise the
// moved row lands at before, less one when moving down, because its own removal shifted the rows
// below it.
void ReorderListBox::dropRow(int from, int before)
{
    if (onDragReorderRows && onDragReorderRows(before, -1))
        return;
    moveRow(from, before);
    showMovedRow(before > from ? before - 1 : before);
}

// Each selection-model call is made only when it would change something. The focus announcement is
// sent only while the list has keyboard focus.
void ReorderListBox::showMovedRow(int row)
{
    const QModelIndex cell = model()->index(row, std::max(0, currentIndex().column()));
    const bool focusStays = currentIndex() == cell;
    const bool selectionStays = isRowSelected(row) && selectionModel()->selectedRows().size() == 1;
    if (!selectionStays)
        selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!focusStays)
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    // The selection and the focus went with the row, so nothing changed
    // them: a reader is told where the row now stands, and reads it there.
    if (selectionStays)
        announceCellEvent(this, QAccessible::SelectionAdd, cell);
    if (focusStays && hasFocus())
        announceCellEvent(this, QAccessible::Focus, cell);
}

// The keypad modifier is masked off so that keypad Enter counts. Any other modifier combination
// makes the key None, which is left to the base class.
ReorderListBox::RowKey ReorderListBox::rowKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier)
        return RowKey::Open;
    if (key == Qt::Key_Up && modifiers == Qt::AltModifier)
        return RowKey::MoveUp;
    if (key == Qt::Key_Down && modifiers == Qt::AltModifier)
        return RowKey::MoveDown;
    return RowKey::None;
}

void ReorderListBox::keyPressEvent(QKeyEvent *event)
{
    const RowKey rowKeyPressed = rowKey(event);
    if (rowKeyPressed == RowKey::None) {
        ListBox::keyPressEvent(event);
        return;
    }
    // These keys are accepted before onKeyDown runs, and the list still acts after the hook,
    // whatever the hook did.
    event->accept();
    // The window's key handler sees these keys first, as it sees the list's
    // other keys.
    if (onKeyDown)
        onKeyDown(event);
    const int row = listIndex();
    if (row < 0)
        return;
    if (rowKeyPressed == RowKey::Open) {
        if (onDoubleClick)
            onDoubleClick();
        return;
    }
    // One place up: before the row above; one place down: before the row
    // after the one below. At either end the row stays where it is.
    const int before = rowKeyPressed == RowKey::MoveUp ? row - 1 : row + 2;
    // With 4 rows, Alt+Down on row 3 gives 5 and stops, while on row 2 it gives 4, the end. Alt+Up
    // on row 0 gives -1.
    if (before < 0 || before > rowCount())
        return;
    dropRow(row, before);
    const int now = listIndex();
    if (now >= 0)
        scrollTo(model()->index(now, 0));
}

// The drop line is drawn only during a drag: at the target row's top, or just below the last row
// for a drop at the end, or at 0 in an empty list.
void ReorderListBox::paintEvent(QPaintEvent *event)
{
    ListBox::paintEvent(event);
    if (!m_dragging || m_dropBefore < 0)
        return;
    int y = 0;
    if (m_dropBefore < rowCount())
        y = visualRect(model()->index(m_dropBefore, 0)).top();
    else if (rowCount() > 0)
        y = visualRect(model()->index(rowCount() - 1, 0)).bottom() + 1;
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.drawLine(0, y, viewport()->width(), y);
}

// The row height replaces the default only when it is positive.
QWidget *createReorderListBox(QWidget *window, const ControlDef &def)
{
    auto *w = new ReorderListBox(window);
    w->setColumns(def.columns);
    if (def.rowHeight > 0)
        w->setDefaultRowHeight(def.rowHeight);
    return w;
}

} // namespace Controls
