/*
 * The kit's basic widgets and its list box. Label, RoundRectangle and Line draw themselves. Label
 * also tells screen readers of text and indicator changes, and turns presses and
 * Space/Return/Enter into onMouseDown. ListBoxModel holds each row's cell texts, a picture for
 * column 0 and one check bit per column. ListBox shows that model as a flat, fixed-height tree
 * view. Its setters check the cell with checkCell, change the model's rows in place and then call
 * rowChanged. The resulting dataChanged reaches ListBox::dataChanged, which compares the current
 * row against m_currentRowNames (filled in currentChanged) to tell a reader what changed.
 */
#include "platform/controls/Widgets.h"

#include "platform/controls/Accessibility.h"
#include "platform/controls/PathFit.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Controls {

Label::Label(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAutoFillBackground(false);
}

void Label::setTextColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::WindowText, color);
    p.setColor(QPalette::Inactive, QPalette::WindowText, color);
    // Disabled, the text keeps its colour, dimmed as a disabled pill is.
    QColor dimmed = color;
    // An opaque colour becomes 45% opaque; a half-transparent one becomes 22.5%.
    dimmed.setAlphaF(color.alphaF() * 0.45f);
    p.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    setPalette(p);
}

void Label::setText(const QString &text)
{
    const QString before = QLabel::text();
    QLabel::setText(text);
    announceTextChange(this, before, text);
}

void Label::setIndicator(bool on)
{
    // The first call always counts as a change, since the label had no indicator before, even when
    // `on` matches m_on.
    const bool changed = !m_indicator || m_on != on;
    m_indicator = true;
    m_on = on;
    if (changed) {
        announceCheckedChange(this);
        // The description says "on" or "off" too: a reader that keeps what
        // it read before must read it anew.
        announceDescriptionChange(this);
    }
}

void Label::setEngraved(bool on)
{
    m_engraved = on;
    update();
}

void Label::paintEvent(QPaintEvent *event)
{
    if (!m_engraved) {
        QLabel::paintEvent(event);
    } else {
        QPainter p(this);
        // The shadow copy is drawn one pixel lower in translucent black, and then the text in the
        // palette colour over it.
        const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
        p.setPen(QColor(0, 0, 0, 120));
        p.drawText(rect().translated(0, 1), flags, text());
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(rect(), flags, text());
    }
    if (hasFocus()) {
        // The style's focus frame around the text, so a keyboard user sees
        // which link Space would press.
        QPainter p(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        const QRect textRect = style()->itemTextRect(fontMetrics(), rect(), int(alignment()), isEnabled(), text());
        // The style's rectangle for the text, widened by 2 pixels on either side and clipped to
        // the label.
        focus.rect = textRect.adjusted(-2, 0, 2, 0).intersected(rect());
        focus.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void Label::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Only unmodified Space, Return or Enter act, and only on a label with a press handler. The
    // handler gets the label's centre as if it were clicked there.
    if (onMouseDown && event->modifiers() == Qt::NoModifier
        && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        onMouseDown(rect().center());
        return;
    }
    QLabel::keyPressEvent(event);
}

void Label::mousePressEvent(QMouseEvent *event)
{
    if (!onMouseDown) {
        QLabel::mousePressEvent(event); // not ours: let the window have it
        return;
    }
    // The press is accepted so it does not reach the parent window.
    event->accept();
    onMouseDown(event->position().toPoint());
}

PushButton::PushButton(QWidget *parent) : QPushButton(parent)
{
    // No button of this program is the default or the cancel button: Return
    // and Escape press none of them.
    setAutoDefault(false);
    setDefault(false);
}

CheckBox::CheckBox(QWidget *parent) : QCheckBox(parent) {}

PopupMenu::PopupMenu(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, [this](int) {
        if (onChange)
            onChange();
    });
}

void PopupMenu::setRows(const QStringList &rows)
{
    // Clearing and refilling emits no signals. onChange runs only from activated, which the user's
    // choice emits.
    const QSignalBlocker blocker(this);
    clear();
    for (const QString &row : rows) {
        if (row == QLatin1String("-"))
            insertSeparator(count()); // cannot be chosen by the user
        else
            addItem(row);
    }
}

QString PopupMenu::rowText(int row) const
{
    if (row < 0 || row >= count())
        return QString();
    // Rows added by insertSeparator carry "separator" as their accessible description, so rowText
    // gives back the "-" that setRows was given.
    if (itemData(row, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator"))
        return QStringLiteral("-");
    return itemText(row);
}

void PopupMenu::setListIndex(int row)
{
    // Unlike a user's choice through activated, a choice by code also runs onChange here.
    setCurrentIndex(row);
    if (onChange)
        onChange();
}

Canvas::Canvas(QWidget *parent) : QWidget(parent)
{
    // Presses pass through the canvas to what lies under it, and it never takes focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void Canvas::setBackdrop(const QPixmap &picture)
{
    m_backdrop = picture;
    update();
}

void Canvas::paintEvent(QPaintEvent *)
{
    if (m_backdrop.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, m_backdrop);
}

RoundRectangle::RoundRectangle(QWidget *parent) : QWidget(parent) {}

void RoundRectangle::setFillColor(const QColor &color)
{
    // The same colour triggers no repaint.
    if (m_fill == color)
        return;
    m_fill = color;
    update();
}

void RoundRectangle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled rectangle shows dimmed, as the text on it does.
    if (!isEnabled())
        p.setOpacity(0.45);
    QRectF r = QRectF(rect());
    if (m_border.isValid()) {
        p.setPen(QPen(m_border, 1));
        // A 1-pixel pen is centred on the path, so the rectangle shrinks by half a pixel to keep
        // the border inside the widget.
        r.adjust(0.5, 0.5, -0.5, -0.5);
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(m_fill);
    // The corner oval is given as its full width and height; an oval larger
    // than the box gives a capsule.
    const qreal rx = std::min<qreal>(m_corner.width() / 2.0, r.width() / 2.0);
    const qreal ry = std::min<qreal>(m_corner.height() / 2.0, r.height() / 2.0);
    p.drawRoundedRect(r, rx, ry);
}

Line::Line(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Line::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(m_color, m_width, Qt::SolidLine, Qt::FlatCap));
    // A square or wider widget draws a horizontal line through its middle; a taller one draws a
    // vertical line.
    if (width() >= height())
        p.drawLine(0, height() / 2, width(), height() / 2);
    else
        p.drawLine(width() / 2, 0, width() / 2, height());
}

GroupBox::GroupBox(QWidget *parent) : QGroupBox(parent) {}

// ---- list box ----------------------------------------------------------

void ListBoxModel::setColumns(std::span<const ListColumn> columns)
{
    beginResetModel();
    m_columns.clear();
    for (const ListColumn &c : columns)
        m_columns.push_back({QString::fromUtf8(c.heading), (c.flags & ColumnCheckBox) != 0});
    endResetModel();
}

int ListBoxModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ListBoxModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ListBoxModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ListRow &row = m_rows[static_cast<size_t>(index.row())];
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // A row may have fewer cells than there are columns; the missing ones read as empty.
        return c < row.cells.size() ? row.cells[c] : QString();
    case Qt::DecorationRole:
        if (c == 0 && !row.picture.isNull())
            return row.picture;
        return {};
    case Qt::CheckStateRole:
        if (m_columns[static_cast<size_t>(c)].checkBox)
            return (row.checks >> c) & 1u ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::AccessibleTextRole:
        // A check-box cell reads as its heading and state, not as its text.
        if (m_columns[static_cast<size_t>(c)].checkBox)
            return m_columns[static_cast<size_t>(c)].heading + ((row.checks >> c) & 1u ? QStringLiteral(": on")
                                                                                      : QStringLiteral(": off"));
        // Cells other than check boxes read as spokenText gives them, or as their display text
        // where it is not set.
        if (spokenText)
            return spokenText(row, c);
        return {};
    default:
        return {};
    }
}

bool ListBoxModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the check state of a check-box column can be set through the model; anything else
    // returns false.
    if (role != Qt::CheckStateRole || !index.isValid() || !m_columns[static_cast<size_t>(index.column())].checkBox)
        return false;
    ListRow &row = m_rows[static_cast<size_t>(index.row())];
    // Column 3 is bit 8 (binary 1000).
    const quint64 bit = quint64(1) << index.column();
    const bool on = value.toInt() == Qt::Checked;
    row.checks = on ? (row.checks | bit) : (row.checks & ~bit);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // onCheckToggled runs only on this path. ListBox::setCellCheck changes the mask directly and
    // does not call it.
    if (onCheckToggled)
        onCheckToggled(index.row(), index.column());
    return true;
}

QVariant ListBoxModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columnCount())
        return m_columns[static_cast<size_t>(section)].heading;
    return {};
}

Qt::ItemFlags ListBoxModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_columns[static_cast<size_t>(index.column())].checkBox)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void ListBoxModel::replaceRows(std::vector<ListRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ListBoxModel::insertRow(int row, ListRow r)
{
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, std::move(r));
    endInsertRows();
}

void ListBoxModel::removeRow(int row)
{
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void ListBoxModel::rowChanged(int row, int column, const QList<int> &roles)
{
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, roles);
}

// `order[i]` is the old row that stands at place i afterwards. The whole order is checked to be a
// permutation before any row moves, so a bad order throws invalid_argument and leaves the rows as
// they were. For order {2, 0, 1}, newRowOf becomes {1, 2, 0}.
void ListBoxModel::reorderRows(const std::vector<int> &order)
{
    const size_t n = m_rows.size();
    std::vector<int> newRowOf(n, -1);
    if (order.size() != n)
        throw std::invalid_argument("row order of the wrong length");
    for (size_t i = 0; i < n; ++i) {
        const int old = order[i];
        if (old < 0 || static_cast<size_t>(old) >= n || newRowOf[static_cast<size_t>(old)] >= 0)
            throw std::invalid_argument("row order that is no permutation");
        newRowOf[static_cast<size_t>(old)] = static_cast<int>(i);
    }
    // Views save their persistent indexes on this signal. The indexes are moved to their rows' new
    // places before layoutChanged, so the selection and current row follow the rows they stood on.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<ListRow> rows;
    rows.reserve(n);
    for (int old : order)
        rows.push_back(std::move(m_rows[static_cast<size_t>(old)]));
    m_rows = std::move(rows);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before)
        after.append(index(newRowOf[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

namespace {

// Every row has the list's default height, whatever its font. A cell whose
// text names paths (kPathSpansRole) shortens the paths before its words.
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    // The delegate's parent must be a non-const QObject; the list itself is only read through
    // m_list.
    RowHeightDelegate(const ListBox *list) : QStyledItemDelegate(const_cast<ListBox *>(list)), m_list(list) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // The width comes from the style; the height is always the list's, so every row matches
        // uniformRowHeights.
        s.setHeight(m_list->defaultRowHeight());
        return s;
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TextSpans paths = index.data(kPathSpansRole).value<TextSpans>();
        if (paths.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // The room the style gives the text: its rectangle less a margin on
        // either side. Text that fits there the style draws as it is.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // The text is fitted to this width only where the cell names paths; other cells keep the
        // style's own eliding.
        const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).width() - 2 * margin;
        opt.text = fitAroundPaths(opt.text, paths, QFontMetricsF(opt.font), room);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

private:
    const ListBox *m_list;
};
} // namespace

namespace {

// The heading row's end above the vertical scroll bar, drawn as an empty
// heading, so that the scroll bar runs beside the rows only and nothing laid
// over the heading's corner stands on it.
class HeadingCorner : public QWidget
{
public:
    explicit HeadingCorner(QHeaderView *header) : m_header(header)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // The corner is as high as the heading, or 0 when the heading is hidden, so it never
        // covers the scroll bar for nothing.
        return {0, m_header && !m_header->isHidden() ? m_header->sizeHint().height() : 0};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = rect();
        option.position = QStyleOptionHeader::End;
        style()->drawControl(QStyle::CE_Header, &option, &p, this);
    }

private:
    QPointer<QHeaderView> m_header;
};

} // namespace

ListBox::ListBox(QWidget *parent) : QTreeView(parent), m_model(new ListBoxModel(this))
{
    // Added at the top of the vertical scroll bar's area, the corner pushes the bar down to start
    // beside the first row.
    m_headingCorner = new HeadingCorner(header());
    addScrollBarWidget(m_headingCorner, Qt::AlignTop);
    setModel(m_model);
    // Models set later through setSourceModel are hooked up again there; this hooks up the list's
    // own model.
    announceRowChanges(m_model);
    setItemDelegate(new RowHeightDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // keeps large lists fast
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem); // scroll position counts rows
    setTextElideMode(Qt::ElideMiddle);
    setAllColumnsShowFocus(true);
    // Headings do not react to presses here, and the columns keep fixed, unmovable widths.
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->setMinimumSectionSize(0); // narrow columns keep their designed width
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ListBox::setColumns(std::span<const ListColumn> columns)
{
    // The columns are kept so that applyColumns can apply them again to a model set later.
    m_columns.assign(columns.begin(), columns.end());
    m_model->setColumns(columns);
    applyColumns();
}

void ListBox::setSourceModel(QAbstractItemModel *model)
{
    // cell, setCell and the other row setters still work on the list's own model, not on this one.
    setModel(model);
    announceRowChanges(model);
    announceRowsChange(this, QAccessibleTableModelChangeEvent::ModelReset);
    applyColumns();
}

void ListBox::announceRowChanges(QAbstractItemModel *model)
{
    // The last model's connections go first, so a model no longer shown cannot announce rows.
    for (const QMetaObject::Connection &c : std::as_const(m_rowChangeConnections))
        disconnect(c);
    using Change = QAccessibleTableModelChangeEvent;
    m_rowChangeConnections = {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { announceRowsChange(this, Change::RowsInserted, first, last); }),
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { announceRowsChange(this, Change::RowsRemoved, first, last); }),
        connect(model, &QAbstractItemModel::modelReset, this, [this] { announceRowsChange(this, Change::ModelReset); }),
        // A new order (a sort, a moved row) is a reset to the reader, as in
        // the toolkit's own views.
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { announceRowsChange(this, Change::ModelReset); }),
    };
}

void ListBox::applyColumns()
{
    // Only the columns given to setColumns are sized or hidden; a wider source model keeps its
    // other columns as they are.
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const int c = static_cast<int>(i);
        header()->resizeSection(c, m_columns[i].width);
        setColumnHidden(c, (m_columns[i].flags & ColumnHidden) != 0);
    }
}

void ListBox::setDefaultRowHeight(int height)
{
    m_rowHeight = height;
    // Uniform row heights are cached by the view; relaying the items takes the new height from the
    // delegate's sizeHint.
    doItemsLayout();
}

void ListBox::checkCell(int row, int column) const
{
    // Every row setter and getter below throws out_of_range for a cell outside the model, before
    // touching the row.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        throw std::out_of_range("list box cell " + std::to_string(row) + "," + std::to_string(column));
}

// New rows have no picture and no box ticked.
void ListBox::addRow(const QStringList &cells) { m_model->insertRow(rowCount(), ListRow{cells, {}, 0}); }

void ListBox::insertRow(int row, const QStringList &cells)
{
    // `row` equal to rowCount() is allowed and appends the row.
    if (row < 0 || row > rowCount())
        throw std::out_of_range("list box row " + std::to_string(row));
    m_model->insertRow(row, ListRow{cells, {}, 0});
}

void ListBox::setRows(std::vector<ListRow> rows) { m_model->replaceRows(std::move(rows)); }

void ListBox::removeRow(int row)
{
    checkCell(row, 0);
    m_model->removeRow(row);
}

void ListBox::deleteAllRows() { m_model->replaceRows({}); }

QString ListBox::cell(int row, int column) const
{
    checkCell(row, column);
    const QStringList &cells = m_model->rows()[static_cast<size_t>(row)].cells;
    return column < cells.size() ? cells[column] : QString();
}

void ListBox::setCell(int row, int column, const QString &text)
{
    checkCell(row, column);
    QStringList &cells = m_model->rows()[static_cast<size_t>(row)].cells;
    while (cells.size() <= column)
        cells.append(QString());
    cells[column] = text;
    m_model->rowChanged(row, column);
}

bool ListBox::cellCheck(int row, int column) const
{
    checkCell(row, column);
    return (m_model->rows()[static_cast<size_t>(row)].checks >> column) & 1u;
}

void ListBox::setCellCheck(int row, int column, bool checked)
{
    checkCell(row, column);
    quint64 &checks = m_model->rows()[static_cast<size_t>(row)].checks;
    const quint64 bit = quint64(1) << column;
    const quint64 before = checks;
    checks = checked ? (checks | bit) : (checks & ~bit);
    // An unchanged state emits nothing, and onCheckToggled is not called.
    if (checks != before)
        m_model->rowChanged(row, column, {Qt::CheckStateRole});
}

void ListBox::setRowPicture(int row, const QPixmap &picture)
{
    checkCell(row, 0);
    m_model->rows()[static_cast<size_t>(row)].picture = picture;
    m_model->rowChanged(row, 0);
}

int ListBox::listIndex() const
{
    // The lowest selected row, or -1 when no row is selected.
    int lowest = -1;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        if (lowest < 0 || i.row() < lowest)
            lowest = i.row();
    return lowest;
}

bool ListBox::isRowSelected(int row) const
{
    return selectionModel()->isRowSelected(row, {});
}

void ListBox::meetReaderOnFirstShownRow(int column)
{
    // Only when the list has the focus, no current cell and at least one row.
    if (!hasFocus() || currentIndex().isValid() || !model() || model()->rowCount(rootIndex()) == 0)
        return;
    // The row at the top of the viewport, not the list's first: a current
    // row out of sight would take the list away from where the user is.
    const QModelIndex top = indexAt(QPoint(0, 0));
    const QModelIndex cell = top.isValid() ? model()->index(top.row(), column, top.parent())
                                           : model()->index(0, column, rootIndex());
    if (!cell.isValid() || isColumnHidden(column))
        return;
    // A new current index is scrolled into view, the whole of its cell: a
    // cell reaching past the list's edge would move it sideways. The list
    // stays where it was.
    const int vertical = verticalScrollBar()->value();
    // The scroll values are saved before the current index is set and restored after it.
    const int horizontal = horizontalScrollBar()->value();
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

int ListBox::scrollPosition() const { return verticalScrollBar()->value(); }

void ListBox::setScrollPosition(int row) { verticalScrollBar()->setValue(row); }

void ListBox::updateGeometries()
{
    QTreeView::updateGeometries();
    // The heading may have changed height (a new font): the scroll bar follows.
    if (m_headingCorner)
        m_headingCorner->updateGeometry();
}

void ListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Not QTreeView's: it numbers the cells over every column, hidden ones
    // too, and would point a reader at the wrong cell.
    QAbstractItemView::currentChanged(current, previous);
    for (const QModelIndex &i : {previous, current}) {
        if (!i.isValid())
            continue;
        // The previous and the new current row are both repainted across the full viewport width,
        // since all columns show the focus.
        QRect row = visualRect(i); // the whole row shows the focus
        row.setLeft(0);
        row.setWidth(viewport()->width());
        viewport()->update(row);
    }
    // The current row's cell names are cached so dataChanged can tell which of them changed later.
    m_currentRowNames.clear();
    for (const auto &[cell, name] : currentRowNames())
        m_currentRowNames << name;
    if (current.isValid() && hasFocus())
        announceCellEvent(this, QAccessible::Focus, current);
}

QList<QPair<QModelIndex, QString>> ListBox::currentRowNames() const
{
    QList<QPair<QModelIndex, QString>> names;
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !model())
        return names;
    // Cells are taken in the header's visual order, with hidden columns skipped, as a reader meets
    // them.
    for (int v = 0; v < header()->count(); ++v) {
        const int c = header()->logicalIndex(v);
        if (isColumnHidden(c))
            continue;
        const QModelIndex cell = model()->index(current.row(), c, rootIndex());
        names.append({cell, cellName(cell)});
    }
    return names;
}

void ListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    // Only the first cell of each change is announced; a row selection names its row once.
    const std::pair<QModelIndex, QAccessible::Event> changes[] = {
        {selected.indexes().value(0), QAccessible::SelectionAdd},
        {deselected.indexes().value(0), QAccessible::SelectionRemove},
    };
    for (const auto &[cell, type] : changes)
        if (cell.isValid())
            announceCellEvent(this, type, cell);
}

void ListBox::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    // An empty role list means every role changed, texts included.
    const bool texts = roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::AccessibleTextRole);
    const int currentRow = currentIndex().row();
    if (currentRow >= topLeft.row() && currentRow <= bottomRight.row()) {
        // What the current row's cells say now, against what a reader last
        // met there: a reader hears the texts that changed (a box's new
        // state it hears below).
        const QStringList before = std::exchange(m_currentRowNames, {});
        QList<QModelIndex> changed;
        for (const auto &[cell, name] : currentRowNames()) {
            // Names are compared by place: the i-th visible cell against the i-th name read
            // before. value() gives an empty string past the end, so a cell that newly shows
            // counts as changed.
            if (name != before.value(m_currentRowNames.size()))
                changed << cell;
            m_currentRowNames << name;
        }
        if (texts)
            announceCurrentRowChange(this, changed);
    }
    // The other rows: a reader that read one before keeps what it read
    // until it is told that it changed.
    if (texts)
        announceCellsReadChange(this, topLeft, bottomRight, currentRow);
    if (!roles.contains(Qt::CheckStateRole))
        return;
    // Each visible check-box cell in the changed range has its new state announced.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        for (int c = topLeft.column(); c <= bottomRight.column(); ++c) {
            const QModelIndex cell = model()->index(r, c, rootIndex());
            if (!isColumnHidden(c) && (cell.flags() & Qt::ItemIsUserCheckable))
                announceCellCheckChange(this, cell);
        }
    }
}

void ListBox::keyPressEvent(QKeyEvent *event)
{
    // onKeyDown sees every key before the tree view handles it, and the view handles it anyway.
    // The event is then accepted so it does not go on to the parent.
    if (onKeyDown)
        onKeyDown(event);
    QTreeView::keyPressEvent(event);
    if (onKeyDown)
        event->accept();
}

} // namespace Controls
