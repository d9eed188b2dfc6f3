// The preferences window's "Auto Sort" page: the two watch-slot groups with
// their folder (dropped or chosen), on/off box, interval and its next-time
// preview, and the log folder. These handlers change only the window's
// controls; "Save Changes" carries them over to the program.
#include "preferences/PrefWin.h"

#include "autosort/NextSortTime.h"
#include "intake/BatchIntake.h"
#include "platform/Clock.h"
#include "platform/EventGuard.h"
#include "platform/Paths.h"
#include "platform/controls/Choosers.h"
#include "platform/controls/DesktopServices.h"
#include "preferences/PrefWinSettings.h"
#include "settings/SettingsFiles.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {

PrefWin::FolderChooser &installedChooser()
{
    static PrefWin::FolderChooser chooser;
    return chooser;
}

// The first dropped item, read from the bytes of the drop's URL list, as the
// rule editor takes a folder: none when its name is no valid UTF-8 (a later
// item never stands in for it).
QStringList droppedPaths(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    const FirstDroppedItem first = firstDroppedItem(mime->data(QStringLiteral("text/uri-list")));
    return first.path ? QStringList{*first.path} : QStringList{};
}

bool holdsFolder(const QStringList &paths)
{
    return std::any_of(paths.begin(), paths.end(), [](const QString &p) { return QFileInfo(p).isDir(); });
}

const char *slotHandlerName(int slot, const char *first, const char *second) { return slot == 1 ? first : second; }

} // namespace

void PrefWin::setFolderChooser(FolderChooser chooser) { installedChooser() = std::move(chooser); }

PrefWin::SlotControls PrefWin::slotControls(int slot) const
{
    if (slot == 1)
        return {get<Controls::RoundRectangle>(QStringLiteral("AutoSortGroup1")), AS1FolderPath(), AutoSort1CB(), bgAS1(),
                txtAS1(), AS1TimeMenu(), AS1SubFolderCB(), txtAS1NextSort()};
    return {get<Controls::RoundRectangle>(QStringLiteral("AutoSortGroup2")), AS2FolderPath(), AutoSort2CB(), bgAS2(),
            txtAS2(), AS2TimeMenu(), AS2SubFolderCB(), txtAS2NextSort()};
}

void PrefWin::bindSlotHandlers()
{
    for (int slot : {1, 2}) {
        const SlotControls c = slotControls(slot);
        connect(c.on, &QCheckBox::toggled, this, [this, slot] {
            EventGuard::run(slotHandlerName(slot, "AutoSort1CB_Action", "AutoSort2CB_Action"),
                            [this, slot] { AutoSortCB_Action(slot); });
        });
        c.interval->onChange = [this, slot] {
            EventGuard::run(slotHandlerName(slot, "AS1TimeMenu_Change", "AS2TimeMenu_Change"),
                            [this, slot] { TimeMenu_Change(slot); });
        };
        const char *chooseName = slotHandlerName(slot, "ButtChooseFolderAS1_Action", "ButtChooseFolderAS2_Action");
        connect(get<Controls::PushButton>(QStringLiteral("ButtChooseFolderAS%1").arg(slot)), &QPushButton::clicked, this,
                [this, slot, chooseName] { EventGuard::run(chooseName, [this, slot] { ButtChooseFolder_Action(slot); }); });
        const char *logName = slotHandlerName(slot, "ButtLogFolderAS1_Action", "ButtLogFolderAS2_Action");
        connect(get<Controls::PushButton>(QStringLiteral("ButtLogFolderAS%1").arg(slot)), &QPushButton::clicked, this,
                [this, slot, logName] { EventGuard::run(logName, [this, slot] { ButtLogFolder_Action(slot); }); });
        // The popup's own opening: it selects the row it shows, so the
        // preview is there as soon as the window is built.
        c.interval->setListIndex(c.interval->listIndex());
    }
    // Folders dropped on a slot's group: the page takes the drop, since the
    // group's labels and buttons lie on top of it, and hands it to the group
    // under the pointer.
    QWidget *page = TabMenu()->page(kAutoSortPage);
    page->setAcceptDrops(true);
    page->installEventFilter(this);
}

int PrefWin::slotAt(const QPoint &pagePoint) const
{
    for (int slot : {1, 2})
        if (slotControls(slot).group->geometry().contains(pagePoint))
            return slot;
    return 0;
}

bool PrefWin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != TabMenu()->page(kAutoSortPage))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *e = static_cast<QDragEnterEvent *>(event);
        if (holdsFolder(droppedPaths(e->mimeData())))
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        if (slotAt(e->position().toPoint()) != 0)
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        const int slot = slotAt(e->position().toPoint());
        if (slot == 0) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        const QStringList paths = droppedPaths(e->mimeData());
        EventGuard::run(slotHandlerName(slot, "AutoSortGroup1_DropObject", "AutoSortGroup2_DropObject"),
                        [&] { AutoSortGroup_DropObject(slot, paths); });
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void PrefWin::AutoSortGroup_DropObject(int slot, const QStringList &items)
{
    // The window the folder was dropped on comes to the front.
    raise();
    activateWindow();
    // Only the first item counts, and only when it is a folder.
    if (items.isEmpty() || !QFileInfo(items.first()).isDir())
        return;
    showSlotFolder(slot, items.first());
}

void PrefWin::ButtChooseFolder_Action(int slot)
{
    QPointer<PrefWin> self(this);
    auto chosen = [self, slot](const QString &folder) {
        if (!self || folder.isEmpty())
            return;
        EventGuard::run(slotHandlerName(slot, "ButtChooseFolderAS1_Action", "ButtChooseFolderAS2_Action"),
                        [&] { self->showSlotFolder(slot, folder); });
    };
    if (installedChooser())
        installedChooser()(this, chosen);
    else
        Choosers::chooseFolder(get<Controls::PushButton>(QStringLiteral("ButtChooseFolderAS%1").arg(slot)), chosen,
                               slotControls(slot).path->text());
}

void PrefWin::showSlotFolder(int slot, const QString &folder)
{
    // Stored as folders are: absolute, ending with the separator.
    const QString path = Paths::asFolderPath(QFileInfo(folder).absoluteFilePath());
    Controls::Label *label = slotControls(slot).path;
    label->setText(path);
    if (!path.isEmpty())
        label->setTextColor(Qt::black);
}

void PrefWin::AutoSortCB_Action(int slot)
{
    const SlotControls c = slotControls(slot);
    if (watchedFolderPresent(c.path->text())) {
        const bool on = c.on->isChecked();
        c.title->setEnabled(on);
        c.pill->setEnabled(on);
        c.path->setTextColor(Qt::black);
        return;
    }
    // No folder, no watching: the box is cleared again at once.
    c.on->setChecked(false);
    c.title->setEnabled(false);
    c.pill->setEnabled(false);
    c.path->setTextColor(kMissingFolderColour);
}

void PrefWin::TimeMenu_Change(int slot)
{
    const SlotControls c = slotControls(slot);
    const int row = c.interval->listIndex();
    // Separator rows, no row at all: the preview stays as it was.
    if (!isIntervalRow(row))
        return;
    // The same table and arithmetic as the scheduler's, so the preview is
    // the time a save now would set.
    c.preview->setText(prefDateText(GetNextSortTime(row, Clock::now())));
}

void PrefWin::ButtLogFolder_Action(int slot)
{
    const QString folder = Paths::logFolder() + QStringLiteral("AutoSort-%1").arg(slot);
    if (!QFileInfo::exists(folder)) {
        showMessage(QStringLiteral("The Log file folder does not exist."), QString(), QString());
        return;
    }
    openFolder(folder);
}
