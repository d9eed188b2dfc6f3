#pragma once

#include <QAction>
#include <QHash>
#include <QMenuBar>
#include <functional>

// The application's one menu bar: File and Edit. The main window owns it: it
// takes it as its own menu bar (and so its parent), binds its handlers to
// items by name and sets the items' states. The application object only
// builds it early, as the start-up order has it.
//
// Each item has an automatic-enabling flag. Whenever the menus are brought up
// to date (before a menu opens and before a key shortcut is matched), every
// item starts as its flag says, and then the main window's menu-update
// handler may change items.
class Menu : public QMenuBar
{
    Q_OBJECT
public:
    // The one menu bar, built on first use.
    static Menu *instance();
    static Menu *existing();
    ~Menu() override;

    // The item (or, for "FileMenu" and "EditMenu", the menu's own action) of
    // that name; null for a name the menu bar does not hold.
    QAction *item(const QString &name) const;
    QMenu *menu(const QString &name) const;
    QStringList itemNames(const QString &menuName) const; // in menu order

    bool autoEnable(const QString &name) const { return m_autoEnable.value(name, false); }
    void setAutoEnable(const QString &name, bool on);

    // Brings every item's enabled state up to date.
    void refresh();
    // The main window's menu-update handler, run at the end of every refresh.
    std::function<void()> enableMenuItems;

private:
    Menu();
    void Untitled1(); // File menu
    void Untitled2(); // Edit menu
    void addItems(QMenu *menu, const char *menuName);

    QHash<QString, QAction *> m_items;
    QHash<QString, QMenu *> m_menus;
    QHash<QString, bool> m_autoEnable;
    bool m_refreshing = false;
    QObject *m_shortcutWatcher = nullptr;
};
