#pragma once

#include "platform/controls/Controls.h"
#include "platform/TextSpans.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <functional>
#include <vector>

// The control classes of the kit. Handlers are plain callbacks that the
// owning window binds after building its table; each window wraps them in its
// event boundary, so no callback runs unguarded from here.
namespace Controls {

// A single- or multi-line text. Transparent, so a pill or backdrop behind it
// stays visible around the text. Only a label with a mouse-down handler takes
// the press; others leave it to the window beneath.
class Label : public QLabel
{
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);
    // Sets the text and announces the change to assistive technology.
    void setText(const QString &text);
    void setTextColor(const QColor &color);
    // A label on a pill or a light: on or off, as its fill shows. A change
    // is announced to assistive technology, with the description that says it.
    void setIndicator(bool on);
    bool isIndicator() const { return m_indicator; }
    bool isOn() const { return m_on; }
    void setEngraved(bool on);
    // The window's status line: read as a status bar, so that a screen
    // reader speaks each new text.
    void setStatusLine(bool on) { m_statusLine = on; }
    bool isStatusLine() const { return m_statusLine; }
    // A label with a mouse-down handler that takes the focus is a link: it is
    // pressed with Space or Return too, and read as a link.
    std::function<void(const QPoint &)> onMouseDown;
    bool isLink() const { return onMouseDown && (focusPolicy() & Qt::TabFocus); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_engraved = false;
    bool m_statusLine = false;
    bool m_indicator = false;
    bool m_on = false;
};

// A push button. push() acts like a click: only while the button is enabled.
class PushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PushButton(QWidget *parent = nullptr);
    void push() { click(); }
};

class CheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit CheckBox(QWidget *parent = nullptr);
};

// A popup menu whose rows may include separators ("-") that cannot be
// chosen. Its change handler runs on every set of the row, also when the row
// stays the same, and when the user chooses a row (again).
class PopupMenu : public QComboBox
{
    Q_OBJECT
public:
    explicit PopupMenu(QWidget *parent = nullptr);
    void setRows(const QStringList &rows);
    int listIndex() const { return currentIndex(); }
    void setListIndex(int row);
    // A row's text as designed: "-" for a separator, "" for no such row.
    QString rowText(int row) const;
    QString selectedText() const { return rowText(currentIndex()); }
    std::function<void()> onChange;
};

// A backdrop picture drawn from the top-left corner. Mouse presses and drops
// pass through to what lies beneath, so a canvas laid over other controls
// never hides them from the user's hand.
class Canvas : public QWidget
{
    Q_OBJECT
public:
    explicit Canvas(QWidget *parent = nullptr);
    void setBackdrop(const QPixmap &picture);
    QPixmap backdrop() const { return m_backdrop; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_backdrop;
};

// A rounded rectangle ("pill") with a fill colour, an optional one-pixel
// border and a corner oval, dimmed while disabled. A new fill shows at the
// next repaint.
class RoundRectangle : public QWidget
{
    Q_OBJECT
public:
    explicit RoundRectangle(QWidget *parent = nullptr);
    void setFillColor(const QColor &color);
    QColor fillColor() const { return m_fill; }
    void setBorderColor(const QColor &color) { m_border = color; update(); }
    void setCornerOval(const QSize &oval) { m_corner = oval; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill = Qt::white;
    QColor m_border; // invalid: no border
    QSize m_corner;
};

// A horizontal or vertical line across its box, whichever side is longer.
class Line : public QWidget
{
    Q_OBJECT
public:
    explicit Line(QWidget *parent = nullptr);
    void setColor(const QColor &color) { m_color = color; update(); }
    void setWidth(int pixels) { m_width = pixels; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = Qt::black;
    int m_width = 1;
};

class GroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit GroupBox(QWidget *parent = nullptr);
};

// The parts of a list box cell's text that name a path (TextSpans, in text
// order), for a model that knows them. Short of room, the cell shortens
// these in their middle before any other words, so a text that names a long
// path before saying what became of it still says that; a cell without them
// is cut in its middle. Readers get the whole text either way.
inline constexpr int kPathSpansRole = Qt::UserRole + 1;

// One row of a list box: its cell texts, an optional picture in the first
// column and the states of its check-box cells.
struct ListRow
{
    QStringList cells;
    QPixmap picture;
    quint64 checks = 0; // bit c: the check box of column c is ticked
};

class ListBoxModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setColumns(std::span<const ListColumn> columns);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    std::vector<ListRow> &rows() { return m_rows; }
    const std::vector<ListRow> &rows() const { return m_rows; }
    void replaceRows(std::vector<ListRow> rows);
    void insertRow(int row, ListRow r);
    void removeRow(int row);
    void rowChanged(int row, int column, const QList<int> &roles = {});
    // Puts the rows in a new order: row n becomes what row order[n] was. Each
    // row moves whole (hidden cells and check boxes too), and the selection
    // and current row stay with the rows they were on.
    void reorderRows(const std::vector<int> &order);

    std::function<void(int row, int column)> onCheckToggled;
    // What a screen reader reads for a cell that is no check box, where its
    // shown text says too little (a tick); an empty text: the shown text.
    std::function<QString(const ListRow &row, int column)> spokenText;

private:
    struct Column
    {
        QString heading;
        bool checkBox = false;
    };
    std::vector<Column> m_columns;
    std::vector<ListRow> m_rows;
};

// A flat, multi-selection list with fixed column widths, headings that do
// not sort, hidden columns and check-box cells. Rows live in a model, so
// large lists stay fast. Reaching a row or column that the list does not have
// throws std::out_of_range.
class ListBox : public QTreeView
{
    Q_OBJECT
public:
    explicit ListBox(QWidget *parent = nullptr);

    void setColumns(std::span<const ListColumn> columns);
    // Shows another model's rows under the designed columns (widths, hidden
    // columns, headings' behaviour stay). The row and cell functions below
    // work on the list's own model only.
    void setSourceModel(QAbstractItemModel *model);
    void setDefaultRowHeight(int height);
    int defaultRowHeight() const { return m_rowHeight; }

    int rowCount() const { return m_model->rowCount(); }
    int columnCount() const { return m_model->columnCount(); }
    void addRow(const QStringList &cells);
    void insertRow(int row, const QStringList &cells);
    void setRows(std::vector<ListRow> rows);
    void removeRow(int row);
    void deleteAllRows();

    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    bool cellCheck(int row, int column) const;
    void setCellCheck(int row, int column, bool checked);
    void setRowPicture(int row, const QPixmap &picture);

    // The lowest selected row, -1 when none is selected.
    int listIndex() const;
    bool isRowSelected(int row) const;
    // Where the list has the keyboard and no row is current (its rows came
    // in beneath it: a drop, a hand-over), makes the cell in `column` of the
    // first row shown current, selecting nothing and scrolling nowhere: a
    // reader is taken there and reads what that cell says now, as a reader
    // on a row hears its new text, and the list stays where it was.
    void meetReaderOnFirstShownRow(int column);
    // The first row shown at the top, as a count of rows.
    int scrollPosition() const;
    void setScrollPosition(int row);

    ListBoxModel *listModel() const { return m_model; }

    // Runs before the list's own handling of a key; the key then goes no
    // further than the list, so the window sees each key once.
    std::function<void(QKeyEvent *)> onKeyDown;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;
    // Tell assistive technology of the current and selected cell in the
    // list's own numbering of its visible cells.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    // A check-box cell ticked or cleared (by the user or the program) tells
    // assistive technology its new state; a cell of the current row that
    // says something new tells it the new text, and so does a cell of any
    // other row whose text a reader read.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;

private:
    void checkCell(int row, int column) const;
    // The names a reader reads in the current row's visible cells, in the
    // order shown.
    QList<QPair<QModelIndex, QString>> currentRowNames() const;
    // Tells assistive technology whenever the model's rows are inserted,
    // removed, reordered or reset.
    void announceRowChanges(QAbstractItemModel *model);
    QList<QMetaObject::Connection> m_rowChangeConnections;
    QWidget *m_headingCorner = nullptr;
    void applyColumns();
    ListBoxModel *m_model;
    std::vector<ListColumn> m_columns;
    int m_rowHeight = 20;
    // The current row's cell names as a reader last met them.
    QStringList m_currentRowNames;
};

} // namespace Controls
