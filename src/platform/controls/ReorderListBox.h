#pragma once

#include "platform/controls/Widgets.h"

#include <QPainter>
#include <vector>

// A list box whose order is the user's: a press on a heading sorts the rows by
// that column's texts (again on the same heading: the other way round), and a
// row dragged with the mouse is moved to where it is dropped. Rows move whole
// on the list's own model, hidden cells included, and one row at most is
// selected; a click on the selected row (Ctrl held or not) keeps it selected.
// Check-box cells stand centred and hold no visible text; a toggle
// by the user reaches the model's onCheckToggled, one set by the program
// (setCellCheck) does not.
//
// The keyboard does what the mouse does: Return (or Enter) on the selected
// row acts as a double-click on it, and Alt+Up / Alt+Down move the selected
// row one place up or down as a drag that drops it there does (the drag
// handler is asked first, and the row stays selected, current and in view; a
// reader hears it at its new place).
//
// Every handler with a boolean result returns true when it has handled the
// event, so that the list skips its own handling of it.
namespace Controls {

class ReorderListBox : public ListBox
{
    Q_OBJECT
public:
    explicit ReorderListBox(QWidget *parent = nullptr);

    void setColumnAlignment(int column, Qt::Alignment alignment);
    Qt::Alignment columnAlignment(int column) const;

    // The row under a point of the list's visible rows area, -1 where no row is.
    int rowAt(const QPoint &point) const;
    // Sorts the rows by the texts of `column` (letter case aside); rows whose
    // texts are equal keep their order.
    void sortByColumn(int column, Qt::SortOrder order);
    // Moves row `from` to stand before row `before` (rowCount() to put it last).
    void moveRow(int from, int before);
    void selectRow(int row);

    std::function<bool(const QPoint &point)> onMouseDown;
    std::function<bool(int row, int column, const QPoint &point, Qt::KeyboardModifiers modifiers)> onCellClick;
    std::function<void()> onDoubleClick;
    std::function<bool(int column)> onHeaderPressed;
    // `before`: the row the dragged row is dropped in front of; `parentRow`
    // is -1, the list being flat.
    std::function<bool(int before, int parentRow)> onDragReorderRows;
    // Paint one cell; the painter's origin is the cell's top-left corner.
    std::function<bool(QPainter &painter, const QSize &cell, int row, int column)> onCellBackgroundPaint;
    std::function<bool(QPainter &painter, const QSize &cell, int row, int column)> onCellTextPaint;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    void headerPressed(int column);
    // The row keys above.
    enum class RowKey { None, Open, MoveUp, MoveDown };
    static RowKey rowKey(const QKeyEvent *event);
    // Moves row `from` to stand before row `before`, as a drop there does.
    void dropRow(int from, int before);
    // Makes the row that was moved to `row` the selected and current one.
    void showMovedRow(int row);
    int dropRowAt(const QPoint &point) const;

    std::vector<Qt::Alignment> m_alignments;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_pressRow = -1;
    QPoint m_pressPoint;
    bool m_dragging = false;
    int m_dropBefore = -1;
};

// The kit's maker for Kind::ReorderListBox.
QWidget *createReorderListBox(QWidget *window, const ControlDef &def);

} // namespace Controls
