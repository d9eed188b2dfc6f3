/*
 * Builds the application's single menu bar from a static table of item definitions: one File menu
 * and one Edit menu, with each action stored by name in a lookup hash next to its
 * automatic-enabling flag. refresh applies those flags to every item that is not a separator, then
 * runs the main window's enableMenuItems callback. It runs on construction, before each menu
 * opens, from setAutoEnable, and on Ctrl or Alt shortcut-override key events caught by an
 * application-wide event filter. Quit goes through QuitRequest, and the editing items forward to
 * the focused text field's own slot, each wrapped in EventGuard. The instance sits behind a
 * guarded pointer, so a deleted bar is built again on the next instance() call.
 */
#include "mainwindow/Menu.h"

#include "platform/EventGuard.h"
#include "platform/controls/QuitRequest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

enum class ItemKind { Plain, ApplicationMenu, Preferences, Quit };

struct ItemDef
{
    const char *menu;
    const char *name;
    const char *text;
    ItemKind kind;
    const char *shortcut; // nullptr: none set; "": set empty
    // The state each refresh starts the item from; refresh skips separators, so their flag has no
    // effect.
    bool autoEnable;
};

// Ctrl stands for the Command key.
constexpr ItemDef kItems[] = {
    {"FileMenu", "AboutPelmoriaMenu", "About Pelmoria ...", ItemKind::ApplicationMenu, "Ctrl+I", true},
    {"FileMenu", "Sep", "-", ItemKind::ApplicationMenu, nullptr, false},
    {"FileMenu", "PreferencesMenu", "Preferences ...", ItemKind::Preferences, "Ctrl+,", true},
    {"FileMenu", "SortMenu", "Sort", ItemKind::Plain, "Ctrl+S", true},
    {"FileMenu", "FileQuit", "Quit", ItemKind::Quit, "Ctrl+Q", true},
    {"EditMenu", "EditUndo", "&Undo", ItemKind::Plain, "Ctrl+Z", false},
    {"EditMenu", "UntitledMenu1", "-", ItemKind::Plain, nullptr, false},
    {"EditMenu", "EditCut", "&Cut", ItemKind::Plain, "Ctrl+X", true},
    {"EditMenu", "EditCopy", "&Copy", ItemKind::Plain, "Ctrl+C", true},
    {"EditMenu", "EditPaste", "&Paste", ItemKind::Plain, "Ctrl+V", true},
    {"EditMenu", "EditClear", "Clear", ItemKind::Plain, "", false},
    {"EditMenu", "UntitledSeparator", "-", ItemKind::Plain, nullptr, true},
    {"EditMenu", "EditSelectAll", "&Select All", ItemKind::Plain, "Ctrl+A", true},
};

// On macOS, Qt may move an item with a role other than NoRole into the application menu; Plain
// items stay where the table puts them.
QAction::MenuRole roleOf(ItemKind kind)
{
    switch (kind) {
    case ItemKind::ApplicationMenu: return QAction::ApplicationSpecificRole;
    case ItemKind::Preferences: return QAction::PreferencesRole;
    case ItemKind::Quit: return QAction::QuitRole;
    case ItemKind::Plain: break;
    }
    return QAction::NoRole;
}

// The editing items do what the focused text field does with its own keys.
void editInFocusedField(const char *slot)
{
    // focusWidget() may be null, and qobject_cast of null gives null, so with no focus, or with
    // focus on another kind of widget, the item does nothing.
    QWidget *focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        QMetaObject::invokeMethod(focus, slot);
}

// Key shortcuts are matched right after the focus widget has seen the
// shortcut-override event, so refreshing then keeps the shortcuts' enabled
// states current.
class ShortcutWatcher : public QObject
{
public:
    // Parented to the menu bar, so it is destroyed with it; qApp must already exist when the first
    // Menu is built.
    ShortcutWatcher(Menu *menu) : QObject(menu), m_menu(menu) { qApp->installEventFilter(this); }
    ~ShortcutWatcher() override
    {
        // At shutdown the application object may already be gone, leaving no filter to remove.
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only Ctrl- or Alt-modified keys trigger a refresh, so plain typing does not run one on
        // every keystroke; returning false lets every event go on as usual.
        if (event->type() == QEvent::ShortcutOverride
            && (static_cast<QKeyEvent *>(event)->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            m_menu->refresh();
        return false;
    }

private:
    Menu *m_menu;
};

QPointer<Menu> &theMenu()
{
    // QPointer clears itself when the Menu is deleted, so instance() then builds a fresh one and
    // existing() returns null.
    static QPointer<Menu> m;
    return m;
}

} // namespace

Menu *Menu::instance()
{
    if (!theMenu())
        theMenu() = new Menu;
    return theMenu();
}

// Never builds: null before instance() is first called or after the bar is destroyed.
Menu *Menu::existing() { return theMenu(); }

Menu::Menu()
{
    setObjectName(QStringLiteral("Menu"));
    // Items must be in m_items before refresh runs, and refresh must run last so the items start
    // from their flags.
    Untitled1();
    Untitled2();
    m_shortcutWatcher = new ShortcutWatcher(this);
    refresh();
}

Menu::~Menu() = default;

void Menu::Untitled1()
{
    QMenu *file = addMenu(QStringLiteral("&File"));
    file->menuAction()->setObjectName(QStringLiteral("FileMenu"));
    // The menu's own action is stored under the menu's name, so item("FileMenu") finds it; refresh
    // skips these two names so they are never disabled.
    m_menus.insert(QStringLiteral("FileMenu"), file);
    m_items.insert(QStringLiteral("FileMenu"), file->menuAction());
    addItems(file, "FileMenu");
}

void Menu::Untitled2()
{
    QMenu *edit = addMenu(QStringLiteral("&Edit"));
    edit->menuAction()->setObjectName(QStringLiteral("EditMenu"));
    m_menus.insert(QStringLiteral("EditMenu"), edit);
    m_items.insert(QStringLiteral("EditMenu"), edit->menuAction());
    addItems(edit, "EditMenu");
}

void Menu::addItems(QMenu *menu, const char *menuName)
{
    // Walks the whole table for each menu, so items appear in table order.
    for (const ItemDef &def : kItems) {
        if (qstrcmp(def.menu, menuName) != 0)
            continue;
        const QString name = QString::fromUtf8(def.name);
        // A "-" text makes a separator, which still gets a name and a hash entry, so itemNames
        // lists it.
        QAction *action = qstrcmp(def.text, "-") == 0 ? menu->addSeparator() : menu->addAction(QString::fromUtf8(def.text));
        action->setObjectName(name);
        action->setMenuRole(roleOf(def.kind));
        if (def.shortcut)
            action->setShortcut(QKeySequence(QString::fromUtf8(def.shortcut)));
        m_items.insert(name, action);
        m_autoEnable.insert(name, def.autoEnable);
    }
    connect(menu, &QMenu::aboutToShow, this, &Menu::refresh);

    // Wiring is done after the loop because item() only finds names already inserted.
    if (qstrcmp(menuName, "FileMenu") == 0) {
        // Every way out goes through the main window's close handling.
        connect(item(QStringLiteral("FileQuit")), &QAction::triggered, this,
                [] { EventGuard::run("FileQuit", [] { QuitRequest::request(); }); });
    } else {
        // These are slot names that QLineEdit, QTextEdit and QPlainTextEdit share, invoked by
        // name; EditUndo and EditClear get no handler here.
        const std::pair<const char *, const char *> edits[] = {
            {"EditCut", "cut"}, {"EditCopy", "copy"}, {"EditPaste", "paste"}, {"EditSelectAll", "selectAll"}};
        for (const auto &[itemName, slot] : edits) {
            // Before C++20 a lambda cannot capture a structured binding, hence this plain copy of
            // the pointer.
            const char *s = slot;
            connect(item(QString::fromUtf8(itemName)), &QAction::triggered, this,
                    [s] { EventGuard::run("Edit menu", [s] { editInFocusedField(s); }); });
        }
    }
}

QAction *Menu::item(const QString &name) const { return m_items.value(name, nullptr); }

QMenu *Menu::menu(const QString &name) const { return m_menus.value(name, nullptr); }

// For an unknown menu name the list is empty.
QStringList Menu::itemNames(const QString &menuName) const
{
    QStringList names;
    if (QMenu *m = menu(menuName))
        for (QAction *a : m->actions())
            names.append(a->objectName());
    return names;
}

// An entry is added even for a name with no item; refresh walks m_items, so such an entry changes
// nothing.
void Menu::setAutoEnable(const QString &name, bool on)
{
    m_autoEnable.insert(name, on);
    refresh();
}

void Menu::refresh()
{
    // Guards against re-entry, for example when enableMenuItems calls setAutoEnable, which calls
    // refresh again.
    if (m_refreshing)
        return;
    m_refreshing = true;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (it.key() == QLatin1String("FileMenu") || it.key() == QLatin1String("EditMenu") || it.value()->isSeparator())
            continue;
        // Every table item has a flag entry; any other name reads false and would be disabled.
        it.value()->setEnabled(autoEnable(it.key()));
    }
    // Runs after the flags are applied, so the handler's changes override them; EventGuard catches
    // a throw, so m_refreshing is still reset.
    if (enableMenuItems)
        EventGuard::run("Event_EnableMenuItems", enableMenuItems);
    m_refreshing = false;
}
