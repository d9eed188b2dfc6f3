#pragma once

// Reading a window the way a screen reader does: from the window's
// accessible interface down, child by child, through what each interface
// says of itself (role, name, value, text, states).

#include "platform/controls/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace AccessibleTree {

// Every interface below `root`, depth first. Table cells are left out: the
// tests read them through the table interface.
inline void walk(QAccessibleInterface *root, const std::function<void(QAccessibleInterface *)> &visit)
{
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (!child || child->role() == QAccessible::Cell)
            continue;
        visit(child);
        walk(child, visit);
    }
}

// The interface of the control named `name` as the reader reaches it from
// the window; nullptr when the tree does not lead to it.
inline QAccessibleInterface *find(QWidget *window, const QString &name)
{
    QAccessibleInterface *found = nullptr;
    walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface *a) {
        if (!found && a->object() && a->object()->objectName() == name)
            found = a;
    });
    return found;
}

inline QString text(QAccessibleInterface *a)
{
    QAccessibleTextInterface *t = a->textInterface();
    return t ? t->text(0, t->characterCount()) : QStringLiteral("<no text interface>");
}

// What is wrong with the window as a reader meets it: the window is no
// dialog or frame named by its title; a control a user works is nameless or
// shares its name with another; a label's text cannot be read; a popup menu
// is named by its choice or has none as value; a decoration is in the tree.
inline QStringList problems(QWidget *window)
{
    QStringList found;
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window);
    if (root->role() != QAccessible::Dialog && root->role() != QAccessible::Window)
        found << QStringLiteral("window role %1").arg(int(root->role()));
    if (root->text(QAccessible::Name) != window->windowTitle())
        found << QStringLiteral("window named \"%1\"").arg(root->text(QAccessible::Name));
    QHash<QString, QString> buttonNames;
    walk(root, [&](QAccessibleInterface *a) {
        auto *w = qobject_cast<QWidget *>(a->object());
        const QString id = w ? w->objectName() : QStringLiteral("?");
        const QString name = a->text(QAccessible::Name);
        if (w && Controls::isDecoration(w))
            found << id + QStringLiteral(": decoration in the tree");
        switch (a->role()) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::Table:
        case QAccessible::EditableText:
            if (name.trimmed().isEmpty())
                found << id + QStringLiteral(": no name");
            if (a->role() == QAccessible::PushButton && w && !w->isHidden()) {
                if (buttonNames.contains(name))
                    found << id + QStringLiteral(": named as ") + buttonNames[name];
                buttonNames.insert(name, id);
            }
            break;
        case QAccessible::ComboBox:
            if (auto *popup = qobject_cast<QComboBox *>(w)) {
                if (name.trimmed().isEmpty() || name == popup->currentText())
                    found << id + QStringLiteral(": named \"%1\"").arg(name);
                if (a->text(QAccessible::Value) != popup->currentText())
                    found << id + QStringLiteral(": value \"%1\"").arg(a->text(QAccessible::Value));
            }
            break;
        case QAccessible::StaticText:
        case QAccessible::StatusBar:
        case QAccessible::Link:
            if (auto *label = qobject_cast<QLabel *>(w)) {
                if (text(a) != label->text())
                    found << id + QStringLiteral(": text \"%1\"").arg(text(a));
                if (!label->text().isEmpty() && name.trimmed().isEmpty())
                    found << id + QStringLiteral(": no name");
            }
            break;
        default:
            break;
        }
    });
    return found;
}

// Records the kit's announcements while it lives, as an assistive
// technology would hear them: with what a reader reads, at that moment, of
// the object the event names (for a list's cell, the cell).
class Listener
{
public:
    struct Heard
    {
        QObject *object = nullptr;
        QAccessible::Event type = QAccessible::InvalidEvent;
        QString inserted; // text updates: the new text
        int child = -1;   // the cell's number in its list, -1: the object itself
        QAccessible::Role role = QAccessible::NoRole;
        bool checked = false;
        QString name;
        QString description;
        int row = -1, column = -1; // a cell's place among the visible cells
        int firstRow = -1, lastRow = -1; // a table's rows that changed
        int change = -1;                 // a table change's QAccessibleTableModelChangeEvent::ModelChangeType
        QAccessible::Id id = 0;          // the object, as the reader knows it
        // What a reader that keeps each object's name, until it hears that
        // the name changed, says of it (AT-SPI readers keep them so).
        QString spoken;
    };
    Listener()
    {
        heard().clear();
        keptNames().clear();
        Controls::setAnnouncementListener(&Listener::record);
    }
    ~Listener() { Controls::setAnnouncementListener(nullptr); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    static QList<Heard> &heard()
    {
        static QList<Heard> list;
        return list;
    }
    // The texts announced as the new text of `object`, oldest first.
    static QStringList textsOf(QObject *object)
    {
        QStringList texts;
        for (const Heard &h : heard())
            if (h.object == object && h.type == QAccessible::TextUpdated)
                texts << h.inserted;
        return texts;
    }
    // What a reader that keeps the names it read says of `a`: the name it
    // kept, else the name `a` gives now, kept from then on. It lets a name
    // go only where it is told that the name changed: the AT-SPI bridge
    // tells a reader so (it sends no new name, so the reader reads it again)
    // and tells it nothing of a table's data changing.
    static QString read(QAccessibleInterface *a)
    {
        const QAccessible::Id id = QAccessible::uniqueId(a);
        if (!keptNames().contains(id))
            keptNames().insert(id, a->text(QAccessible::Name));
        return keptNames().value(id);
    }
    static int count(QObject *object, QAccessible::Event type)
    {
        return static_cast<int>(of(object, type).size());
    }
    // What was heard of `object` (or a cell of it) as events of `type`, oldest first.
    static QList<Heard> of(QObject *object, QAccessible::Event type)
    {
        QList<Heard> found;
        for (const Heard &h : heard())
            if (h.object == object && h.type == type)
                found << h;
        return found;
    }

private:
    static QHash<QAccessible::Id, QString> &keptNames()
    {
        static QHash<QAccessible::Id, QString> names;
        return names;
    }
    static void record(QAccessibleEvent *event)
    {
        Heard h;
        h.object = event->object();
        h.type = event->type();
        h.child = event->child();
        if (event->type() == QAccessible::TextUpdated)
            h.inserted = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
        if (event->type() == QAccessible::TableModelChanged) {
            const auto *change = static_cast<QAccessibleTableModelChangeEvent *>(event);
            h.change = change->modelChangeType();
            h.firstRow = change->firstRow();
            h.lastRow = change->lastRow();
        }
        if (QAccessibleInterface *a = event->accessibleInterface()) {
            h.role = a->role();
            h.checked = a->state().checked;
            h.name = a->text(QAccessible::Name);
            h.description = a->text(QAccessible::Description);
            if (QAccessibleTableCellInterface *cell = a->tableCellInterface()) {
                h.row = cell->rowIndex();
                h.column = cell->columnIndex();
            }
            h.id = QAccessible::uniqueId(a);
            if (event->type() == QAccessible::NameChanged)
                keptNames().remove(h.id);
            h.spoken = read(a);
        }
        heard().append(h);
    }
};

// Records, while it lives, the controls a reader is told have the focus: the
// toolkit sends a reader a focus event for each control that takes the focus
// in the active window, and a reader starts to say each as it arrives.
class FocusListener
{
public:
    FocusListener()
    {
        m_connection = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget *, QWidget *now) {
            if (now && now->isActiveWindow())
                m_heard << now->objectName();
        });
    }
    ~FocusListener() { QObject::disconnect(m_connection); }
    FocusListener(const FocusListener &) = delete;
    FocusListener &operator=(const FocusListener &) = delete;

    // The object names of the focused controls, oldest first.
    QStringList heard() const { return m_heard; }

private:
    QMetaObject::Connection m_connection;
    QStringList m_heard;
};

} // namespace AccessibleTree
