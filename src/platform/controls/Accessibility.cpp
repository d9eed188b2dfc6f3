#include "platform/controls/Accessibility.h"

#include "platform/controls/Widgets.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QTreeView>

#include <optional>

namespace Controls {

bool isDecoration(const QWidget *control)
{
    const auto *frame = qobject_cast<const GroupBox *>(control);
    if (!qobject_cast<const Canvas *>(control) && !qobject_cast<const RoundRectangle *>(control)
        && !qobject_cast<const Line *>(control) && !(frame && frame->title().isEmpty()))
        return false;
    for (const QObject *child : control->children())
        if (child->isWidgetType())
            return false; // a group: the controls inside it need it as their parent
    return true;
}

namespace {

// The columns a list box shows, in the order it shows them.
QList<int> shownColumns(const QTreeView *view)
{
    QList<int> columns;
    const QHeaderView *header = view->header();
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!view->isColumnHidden(c))
            columns.append(c);
    }
    return columns;
}

} // namespace

int accessibleCellIndex(const QTreeView *list, const QModelIndex &cell)
{
    const QList<int> columns = shownColumns(list);
    if (!cell.isValid() || columns.isEmpty())
        return -1;
    return cell.row() * static_cast<int>(columns.size()) + std::max(0, static_cast<int>(columns.indexOf(cell.column())));
}

namespace {

// A window or a plain panel of the kit. Its children are its controls,
// without the ones that only decorate.
class PanelAccessible : public QAccessibleWidget
{
public:
    PanelAccessible(QWidget *w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    int childCount() const override { return static_cast<int>(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = shownChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object())
            return -1;
        return static_cast<int>(shownChildren().indexOf(qobject_cast<QWidget *>(child->object())));
    }

private:
    QList<QWidget *> shownChildren() const
    {
        QList<QWidget *> list;
        for (QObject *o : widget()->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (w && !w->isWindow() && !isDecoration(w))
                list.append(w);
        }
        return list;
    }
};

// A picture or a rounded rectangle: a group of the controls it holds, or
// else a decoration (which its window leaves out of the tree).
class ShapeAccessible : public PanelAccessible
{
public:
    explicit ShapeAccessible(QWidget *w) : PanelAccessible(w, QAccessible::Grouping) {}
    QAccessible::Role role() const override
    {
        return isDecoration(widget()) ? QAccessible::Graphic : QAccessible::Grouping;
    }
};

// Text that the user reads but cannot edit or select, through the text
// interface: what a label shows, the row a popup menu shows.
class ShownText : public QAccessibleTextInterface
{
public:
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return shownText().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(shownText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

protected:
    virtual QString shownText() const = 0;
};

// A label: static text whose text is readable through the text interface.
// Named by its caption when it has one (a label that shows a chosen value),
// else by its text. A label on a pill or a light is on or off. The status
// line is a status bar, whose changes readers speak without being asked; a
// label pressed as a link is a link, with the press as its action.
class LabelAccessible : public QAccessibleWidget, public ShownText
{
public:
    explicit LabelAccessible(Label *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        if (label()->isStatusLine())
            return QAccessible::StatusBar;
        if (label()->isLink())
            return QAccessible::Link;
        return QAccessible::StaticText;
    }
    QStringList actionNames() const override
    {
        if (label()->isLink())
            return QStringList{pressAction()} + QAccessibleWidget::actionNames();
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && label()->isLink() && label()->isEnabled())
            label()->onMouseDown(label()->rect().center());
        else
            QAccessibleWidget::doAction(name);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return widget()->accessibleName().isEmpty() ? label()->text() : widget()->accessibleName();
        case QAccessible::Value:
            return label()->text();
        case QAccessible::Description:
            // Not every reader voices a label's checked state: say it.
            if (label()->isIndicator())
                return label()->isOn() ? QStringLiteral("on") : QStringLiteral("off");
            return QAccessibleWidget::text(t);
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (label()->isIndicator()) {
            s.checkable = true;
            s.checked = label()->isOn();
        }
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

private:
    QString shownText() const override { return label()->text(); }
    Label *label() const { return static_cast<Label *>(widget()); }
};

// A popup menu: named by the label it stands by (its accessible name), its
// value and its text the chosen row. Its one child is the list of rows.
class PopupMenuAccessible : public QAccessibleWidget, public ShownText
{
public:
    explicit PopupMenuAccessible(PopupMenu *popup) : QAccessibleWidget(popup, QAccessible::ComboBox) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return popup()->currentText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(popup()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == popup()->view() ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == showMenuAction() || name == pressAction())
            popup()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QString shownText() const override { return popup()->currentText(); }
    PopupMenu *popup() const { return static_cast<PopupMenu *>(widget()); }
};

class ListAccessible;

// One cell of a list box: the cell of one row and model column, found
// through a persistent index, so that it names its own row wherever the row
// moves. A cell whose row is gone (removed, or the rows were reset) is no
// longer valid and says nothing. It remembers the name it last gave a
// reader, so that a reader that keeps it can be told once it is no longer so.
class ListCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    ListCellAccessible(QAbstractItemView *view, const QModelIndex &index) : m_view(view), m_index(index) {}

    bool isValid() const override
    {
        return m_view && m_index.isValid() && m_index.model() == m_view->model();
    }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            m_nameRead = cellName(m_index);
            return *m_nameRead;
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_view->visualRect(m_index).intersected(m_view->viewport()->rect());
        return r.isEmpty() ? QRect() : QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override { return isValid() && m_view->selectionModel()->isSelected(m_index); }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override;
    int rowIndex() const override { return isValid() ? m_index.row() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    int modelColumn() const { return m_index.column(); }
    QModelIndex index() const { return m_index; }
    // True once the name a reader last read here is no longer the cell's;
    // the reader, told so, drops it, so the cell forgets it too.
    bool nameReadIsOld() const { return isValid() && m_nameRead && *m_nameRead != cellName(m_index); }
    void forgetNameRead() const { m_nameRead.reset(); }

private:
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
    mutable std::optional<QString> m_nameRead;
};

// A list box as a table of its visible columns only; the columns it keeps
// hidden for the program's own use are not there for the reader.
class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit ListAccessible(ListBox *list) : QAccessibleWidget(list, QAccessible::Table) {}
    ~ListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    int childCount() const override { return rowCount() * columnCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || columns == 0 || index >= childCount())
            return nullptr;
        return cellAt(index / columns, index % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QAccessibleTableCellInterface *cell = child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
        if (!cell || cell->table() != this || cell->columnIndex() < 0)
            return -1;
        return cell->rowIndex() * columnCount() + cell->columnIndex();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex i = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        const int column = shownColumns(view()).indexOf(i.column());
        return i.isValid() && column >= 0 ? cellAt(i.row(), column) : nullptr;
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        const QList<int> columns = shownColumns(view());
        if (row < 0 || row >= rowCount() || column < 0 || column >= columns.size())
            return nullptr;
        const quint64 key = cellKey(row, columns[column]);
        if (const auto found = m_cells.constFind(key); found != m_cells.cend())
            return QAccessible::accessibleInterface(*found);
        auto *cell = new ListCellAccessible(view(), view()->model()->index(row, columns[column], view()->rootIndex()));
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (int row : selectedRows())
            for (int c = 0; c < columnCount(); ++c)
                cells.append(cellAt(row, c));
        return cells;
    }
    QString columnDescription(int column) const override
    {
        const QList<int> columns = shownColumns(view());
        if (column < 0 || column >= columns.size() || !view()->model())
            return {};
        return view()->model()->headerData(columns[column], Qt::Horizontal).toString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return static_cast<int>(shownColumns(view()).size()); }
    int rowCount() const override { return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        if (view()->selectionModel())
            for (const QModelIndex &i : view()->selectionModel()->selectedRows())
                rows.append(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override { return select(row, QItemSelectionModel::Select); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return select(row, QItemSelectionModel::Deselect); }
    bool unselectColumn(int) override { return false; }
    // Rows were inserted, removed, reordered or reset. Each cell names the row
    // it was made for: a cell whose row moved is found at its new place, one
    // whose row is gone is dropped, so the reader meets a new cell there
    // instead of one it knows by another row's name. Asked again for the same
    // change, nothing more happens.
    void modelChange(QAccessibleTableModelChangeEvent *) override
    {
        QHash<quint64, QAccessible::Id> kept;
        for (auto i = m_cells.cbegin(); i != m_cells.cend(); ++i) {
            const auto *cell = static_cast<const ListCellAccessible *>(QAccessible::accessibleInterface(i.value()));
            const quint64 key = cell && cell->isValid() ? cellKey(cell->rowIndex(), cell->modelColumn()) : 0;
            if (cell && cell->isValid() && !kept.contains(key))
                kept.insert(key, i.value());
            else if (cell)
                QAccessible::deleteAccessibleInterface(i.value());
        }
        m_cells = std::move(kept);
    }

    // The cells of rows top..bottom (but `exceptRow`), model columns
    // left..right, whose name a reader read and that now say something else,
    // in reading order: only the cells a reader has met are asked, however
    // many rows changed.
    QList<QModelIndex> cellsReadWithOldNames(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                             int exceptRow) const
    {
        QList<QModelIndex> cells;
        for (QAccessible::Id id : std::as_const(m_cells)) {
            const auto *cell = static_cast<const ListCellAccessible *>(QAccessible::accessibleInterface(id));
            const QModelIndex i = cell ? cell->index() : QModelIndex();
            if (!i.isValid() || i.row() < topLeft.row() || i.row() > bottomRight.row() || i.row() == exceptRow
                || i.column() < topLeft.column() || i.column() > bottomRight.column()
                || view()->isColumnHidden(i.column()) || !cell->nameReadIsOld())
                continue;
            cell->forgetNameRead();
            cells.append(i);
        }
        std::sort(cells.begin(), cells.end());
        return cells;
    }

private:
    static quint64 cellKey(int row, int modelColumn) { return (quint64(quint32(row)) << 32) | quint32(modelColumn); }
    QTreeView *view() const { return static_cast<QTreeView *>(widget()); }
    bool select(int row, QItemSelectionModel::SelectionFlags how)
    {
        if (row < 0 || row >= rowCount() || !view()->selectionModel())
            return false;
        view()->selectionModel()->select(view()->model()->index(row, 0, view()->rootIndex()),
                                         how | QItemSelectionModel::Rows);
        return true;
    }
    mutable QHash<quint64, QAccessible::Id> m_cells;
};

QAccessible::State ListCellAccessible::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    const QModelIndex i = m_index;
    const Qt::ItemFlags flags = i.flags();
    s.selectable = (flags & Qt::ItemIsSelectable) != 0;
    s.selected = isSelected();
    s.disabled = !(flags & Qt::ItemIsEnabled) || !m_view->isEnabled();
    if (flags & Qt::ItemIsUserCheckable) {
        s.checkable = true;
        s.checked = i.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    // A list on a page that is not shown, or a cell scrolled away, is not
    // showing, whatever its place on the page would be.
    if (!m_view->isVisible() || columnIndex() < 0)
        s.invisible = true;
    else if (rect().isEmpty())
        s.offscreen = true;
    return s;
}

int ListCellAccessible::columnIndex() const
{
    const auto *tree = qobject_cast<const QTreeView *>(m_view.data());
    if (!isValid())
        return -1;
    return tree ? static_cast<int>(shownColumns(tree).indexOf(m_index.column())) : m_index.column();
}

QAccessibleInterface *kitAccessible(const QString &key, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    if (key == QLatin1String("Controls::Label"))
        return new LabelAccessible(static_cast<Label *>(w));
    if (key == QLatin1String("Controls::PopupMenu"))
        return new PopupMenuAccessible(static_cast<PopupMenu *>(w));
    if (key == QLatin1String("Controls::ListBox"))
        return new ListAccessible(static_cast<ListBox *>(w));
    if (key == QLatin1String("Controls::Canvas") || key == QLatin1String("Controls::RoundRectangle"))
        return new ShapeAccessible(w);
    // A window built on a plain widget: a dialog or a frame, named by its
    // title. A plain widget inside one is a panel of its controls.
    if (key == QLatin1String("QWidget")) {
        if (w->isWindow())
            return new PanelAccessible(w, (w->windowType() == Qt::Dialog) ? QAccessible::Dialog : QAccessible::Window);
        if (w->window() && w->window()->property(kKitWindowProperty).toBool())
            return new PanelAccessible(w, QAccessible::Client);
    }
    return nullptr;
}

AnnouncementListener &listener()
{
    static AnnouncementListener l = nullptr;
    return l;
}

void announce(QAccessibleEvent &event)
{
    if (listener())
        listener()(&event);
    if (QAccessible::isActive())
        QAccessible::updateAccessibility(&event);
}

} // namespace

void announceTextChange(QWidget *control, const QString &before, const QString &after)
{
    if (before == after)
        return;
    QAccessibleTextUpdateEvent event(control, 0, before, after);
    announce(event);
}

void announceCheckedChange(QWidget *control)
{
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(control, changed);
    announce(event);
}

void announceDescriptionChange(QWidget *control)
{
    QAccessibleEvent event(control, QAccessible::DescriptionChanged);
    announce(event);
}

void announceCellCheckChange(QTreeView *list, const QModelIndex &cell)
{
    const int child = accessibleCellIndex(list, cell);
    if (child < 0)
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent state(list, changed);
    state.setChild(child);
    announce(state);
    QAccessibleEvent name(list, QAccessible::NameChanged);
    name.setChild(child);
    announce(name);
}

void announceRowsChange(QTreeView *list, QAccessibleTableModelChangeEvent::ModelChangeType change, int first, int last)
{
    QAccessibleTableModelChangeEvent event(list, change);
    if (first >= 0) {
        event.setFirstRow(first);
        event.setLastRow(last);
    }
    // While assistive technology listens, the view has sent this change
    // itself, and the table has followed it. Else the table follows here, so
    // that whoever asks next meets the cells as they now stand.
    if (!QAccessible::isActive())
        if (QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list); table && table->tableInterface())
            table->tableInterface()->modelChange(&event);
    if (listener())
        listener()(&event);
}

void announceCellEvent(QTreeView *list, QAccessible::Event type, const QModelIndex &cell)
{
    const int child = accessibleCellIndex(list, cell);
    if (child < 0)
        return;
    QAccessibleEvent event(list, type);
    event.setChild(child);
    announce(event);
}

void announceCellsReadChange(QTreeView *list, const QModelIndex &topLeft, const QModelIndex &bottomRight, int exceptRow)
{
    const auto *table = dynamic_cast<const ListAccessible *>(QAccessible::queryAccessibleInterface(list));
    if (!table || !topLeft.isValid() || !bottomRight.isValid())
        return;
    for (const QModelIndex &cell : table->cellsReadWithOldNames(topLeft, bottomRight, exceptRow))
        announceCellEvent(list, QAccessible::NameChanged, cell);
}

void announceCurrentRowChange(QTreeView *list, const QList<QModelIndex> &cells)
{
    for (const QModelIndex &cell : cells)
        announceCellEvent(list, QAccessible::NameChanged, cell);
    if (!cells.isEmpty() && list->hasFocus())
        announceCellEvent(list, QAccessible::Focus, cells.first());
}

QString cellName(const QModelIndex &cell)
{
    const QString spoken = cell.data(Qt::AccessibleTextRole).toString();
    return spoken.isEmpty() ? cell.data(Qt::DisplayRole).toString() : spoken;
}

void installAccessibility()
{
    // Factories installed later are asked first: installed once the
    // application object stands, the kit's comes before the toolkit's own
    // for a plain widget.
    QAccessible::installFactory(kitAccessible);
}

void setAnnouncementListener(AnnouncementListener l) { listener() = l; }

} // namespace Controls
