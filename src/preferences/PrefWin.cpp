/*
 * Runs the preferences window, one at a time behind a QPointer: instance() builds it, registers it
 * with PrefWinHook and fills it from the settings and the rule files. Controls are built from the
 * layout sections into control sets and found by name, and each user event reaches its handler
 * through EventGuard. On the rule list, GetRuleFiles refills the rows from the rules folder, and
 * followSelection keeps SelectedZeile and the Delete button in step with the selection. Switching
 * a rule and saving the order write rule files, then rebuild the rule table through the services
 * given to setServices.
 */
#include "preferences/PrefWin.h"

#include "platform/controls/ReadingOrder.h"
#include "platform/controls/ScreenFit.h"

#include "ruleeditor/AddWin.h"
#include "rules/RuleTable.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/controls/AskUser.h"
#include "platform/controls/DesktopServices.h"
#include "platform/EventGuard.h"
#include "preferences/DeleteAllMessageWin.h"
#include "preferences/DeleteMessageWin.h"
#include "preferences/PrefWinSettings.h"
#include "preferences/RuleFileActions.h"
#include "preferences/RuleListRows.h"
#include "preferences/RuleOrderMessageWin.h"
#include "rules/RuleLoader.h"
#include "platform/controls/QuitRequest.h"
#include "platform/controls/MessageWin.h"
#include "platform/controls/PrefWinHook.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QUrl>

// markOrderChanged puts the first text in PrefWinInfoDisplay; showSavingOrder replaces it with the
// second.
const QString PrefWin::kOrderChangedText = QStringLiteral("The Rule Order has been changed.");
const QString PrefWin::kSavingOrderText = QStringLiteral("Saving the Rule Order ...");

namespace {

// A function-local static. With WA_DeleteOnClose the window is deleted when it closes and this
// QPointer turns null, so existing() returns null and instance() builds a new window.
QPointer<PrefWin> &theWindow()
{
    static QPointer<PrefWin> w;
    return w;
}

// Row backgrounds for RuleList_CellBackgroundPaint: even rows take the first colour, odd rows the
// second.
const QColor kEvenRow(255, 255, 255);
const QColor kOddRow(236, 243, 254);

// True for keys that only modify others. keyPressEvent hands them to QWidget and windowKey ignores
// them, so pressing Ctrl alone sets off no shortcut.
bool isModifierOnly(int key)
{
    switch (key) {
    case Qt::Key_Control: case Qt::Key_Shift: case Qt::Key_Alt: case Qt::Key_Meta:
    case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_Super_L: case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

// A stored interval that names no row to choose (out of range, or a
// separator) is shown as the first row rather than stopping the window.
void showInterval(Controls::PopupMenu *menu, int index)
{
    // Example: in a menu of 4 items, index 5 or -1 is shown as item 0, and index 2 is also shown
    // as 0 when item 2 has empty text.
    const bool choosable = index >= 0 && index < menu->count() && !menu->itemText(index).isEmpty();
    menu->setListIndex(choosable ? index : 0);
}

} // namespace

PrefWin *PrefWin::existing() { return theWindow(); }

PrefWin *PrefWin::instance()
{
    if (PrefWin *w = theWindow())
        return w;
    auto *w = new PrefWin;
    // theWindow is set before Event_Open runs, so existing() already returns this window while it
    // fills itself.
    theWindow() = w;
    PrefWinHook::setOpenWindow(w);
    w->Event_Open();
    return w;
}

PrefWin *PrefWin::showWindow(bool focusRuleList)
{
    // instance() may build the window. show, raise and activateWindow then bring it to the front,
    // whether it was new or already open.
    PrefWin *w = instance();
    w->show();
    w->raise();
    w->activateWindow();
    if (focusRuleList)
        w->focusShownPage();
    return w;
}

PrefWin::PrefWin()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // The window is deleted when it closes, which empties theWindow's QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PrefWin"));
    Layout();
    CreateControls();
}

void PrefWin::Layout()
{
    setWindowTitle(QStringLiteral("Preferences"));
    setFixedSize(800, 400);
    Controls::centreOnScreen(this);
}

void PrefWin::CreateControls()
{
    // Sections are built in the order layoutSections gives. A page section finds its parent
    // through TabMenu(), which searches only the sets built so far, so the section holding TabMenu
    // must come before any page section.
    for (const LayoutSection &section : layoutSections()) {
        QWidget *parent = section.parent == kWindow ? static_cast<QWidget *>(this) : TabMenu()->page(section.parent);
        m_sets.push_back(Controls::buildInside(this, parent, section.controls));
    }
    // The backdrops lie beneath the controls they frame.
    Canvas1()->lower();
    Canvas2()->lower();
    // RuleList columns 0 to 6 and 16 are centred; the other columns keep the list's default
    // alignment.
    const int centred[] = {0, 1, 2, 3, 4, 5, 6, 16};
    for (int c : centred)
        RuleList()->setColumnAlignment(c, Qt::AlignHCenter);
    // Naming and binding come after every section is built, because both look controls up by name
    // and would find nothing earlier.
    nameControlsForAccessibility();
    bindHandlers();
    Controls::finishWindow(this);
}

void PrefWin::nameControlsForAccessibility()
{
    // Controls without a text of their own get a readable name.
    static const std::pair<const char *, const char *> names[] = {
        {"TabMenu", "Preferences pages"},
        {"SubFolderStatusCheckBox", "Search subfolders for files too."},
        {"AddFilesStatusCheckBox", "On drop, add files to a batch."},
        {"AutoQuitStatusCheckBox", "Quit the Application automatically after the job is completed."},
        {"StartupStatusCheckBox", "Start the application at login."},
        {"RoundRectangle1", "Main Application Settings panel"},
        {"BGMainAppOptions", "Main Application Settings title"},
        {"RuleList", "Rules"},
        {"Canvas1", "Auto Sort backdrop"},
        {"Canvas2", "Options backdrop"},
        {"PrefWinInfoDisplayIcon", "Rule order notice"},
        {"Line1", "Separator line"},
    };
    // A name found in no set is skipped without error.
    for (const auto &[name, text] : names)
        if (QWidget *w = control(QString::fromUtf8(name)))
            w->setAccessibleName(QString::fromUtf8(text));
    // The tick columns read as words, not as the tick's character.
    RuleList()->listModel()->spokenText = [](const Controls::ListRow &row, int column) {
        return RuleListRow::spokenCell(row.cells, column);
    };
    // In each pattern, '#' is replaced by the slot number: for slot 2, "AS#TimeMenu" becomes
    // "AS2TimeMenu" and "bgTimeLastSortAS#1" becomes "bgTimeLastSortAS21".
    for (int slot = 1; slot <= 2; ++slot) {
        const QString n = QString::number(slot);
        const QString title = QStringLiteral("Auto Sort ") + n;
        const std::pair<QString, QString> slotNames[] = {
            {QStringLiteral("AutoSortGroup#"), title + QStringLiteral(" group")},
            {QStringLiteral("AS#FolderPathBG"), title + QStringLiteral(" folder box")},
            {QStringLiteral("AutoSort#CB"), title},
            {QStringLiteral("bgAS#"), title + QStringLiteral(" title")},
            {QStringLiteral("bgTimeLastSortAS#1"), title + QStringLiteral(" last sort time box")},
            {QStringLiteral("bgmonitor#"), title + QStringLiteral(" interval box")},
            {QStringLiteral("AS#TimeMenu"), title + QStringLiteral(": Monitor the source folder every")},
            {QStringLiteral("bgTimeLastSortAS#"), title + QStringLiteral(" last sort time")},
            {QStringLiteral("bgTimeNextSortAS#1"), title + QStringLiteral(" new sort time box")},
            {QStringLiteral("bgTimeNextSortAS#"), title + QStringLiteral(" next sort time")},
            {QStringLiteral("AS#SubFolderCB"), title + QStringLiteral(": Sort subfolders too.")},
            // The two slots' buttons read alike on the screen, where each
            // stands in its slot's box; a reader hears which slot they serve.
            {QStringLiteral("ButtChooseFolderAS#"), title + QStringLiteral(": Choose source folder")},
            {QStringLiteral("ButtLogFolderAS#"), title + QStringLiteral(": Log files")},
            // Labels that show a value are named by what the value is.
            {QStringLiteral("AS#FolderPath"), title + QStringLiteral(" source folder")},
            {QStringLiteral("txtAS#NextSort"), title + QStringLiteral(" next sort time")},
            {QStringLiteral("txtAS#LastSort"), title + QStringLiteral(" last sort time")},
        };
        for (const auto &[pattern, text] : slotNames)
            if (QWidget *w = control(QString(pattern).replace(QLatin1Char('#'), n)))
                w->setAccessibleName(text);
    }
}

void PrefWin::bindHandlers()
{
    // Every handler is wrapped in EventGuard::run under its handler's name, which labels the call
    // for the guard.
    TabMenu()->onChange = [this] { EventGuard::run("TabMenu_Change", [this] { TabMenu_Change(); }); };
    // onClick connects a button's clicked signal to a member-function pointer and passes the name
    // string to EventGuard along with it.
    auto onClick = [this](QPushButton *button, const char *name, void (PrefWin::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, name, handler] {
            EventGuard::run(name, [this, handler] { (this->*handler)(); });
        });
    };
    onClick(ButtDeleteAll(), "ButtDeleteAll_Action", &PrefWin::ButtDeleteAll_Action);
    onClick(ButtDelete(), "ButtDelete_Action", &PrefWin::ButtDelete_Action);
    onClick(ButtSave(), "ButtSave_Action", &PrefWin::ButtSave_Action);
    onClick(ButtSavePreferences(), "ButtSavePreferences_Action", &PrefWin::ButtSavePreferences_Action);
    onClick(ButtCancelPreferences(), "ButtCancelPreferences_Action", &PrefWin::ButtCancelPreferences_Action);
    onClick(ResetButton(), "ResetButton_Action", &PrefWin::ResetButton_Action);
    bindSlotHandlers();

    Controls::ReorderListBox *list = RuleList();
    // The list's own handling of a key goes on; the window's keys (Ctrl+W,
    // Ctrl+Q) work while the list has the focus too.
    list->onKeyDown = [this](QKeyEvent *e) {
        // Escape also reaches windowKey from here, so the list with the focus still answers it
        // through the Cancel button.
        EventGuard::run("RuleList_KeyDown", [&] { RuleList_KeyDown(e); });
        windowKey(e);
    };
    list->onCellBackgroundPaint = [this](QPainter &g, const QSize &cell, int row, int column) {
        // handled starts false and takes the handler's result; the paint handlers go through
        // runQuietly, and both of them return false.
        bool handled = false;
        EventGuard::runQuietly([&] { handled = RuleList_CellBackgroundPaint(g, cell, row, column); });
        return handled;
    };
    list->onCellTextPaint = [this](QPainter &g, const QSize &cell, int row, int column) {
        bool handled = false;
        EventGuard::runQuietly([&] { handled = RuleList_CellTextPaint(g, cell, row, column); });
        return handled;
    };
    list->onDoubleClick = [this] { EventGuard::run("RuleList_DoubleClick", [this] { RuleList_DoubleClick(); }); };
    list->listModel()->onCheckToggled = [this](int row, int column) {
        EventGuard::run("RuleList_CellAction", [&] { RuleList_CellAction(row, column); });
    };
    list->onHeaderPressed = [this](int column) {
        // The remaining list callbacks return what their handler returned; each of these handlers
        // in this file returns false.
        bool handled = false;
        EventGuard::run("RuleList_HeaderPressed", [&] { handled = RuleList_HeaderPressed(column); });
        return handled;
    };
    list->onDragReorderRows = [this](int newPosition, int parentRow) {
        bool handled = false;
        EventGuard::run("RuleList_DragReorderRows", [&] { handled = RuleList_DragReorderRows(newPosition, parentRow); });
        return handled;
    };
    list->onCellClick = [this](int row, int column, const QPoint &, Qt::KeyboardModifiers modifiers) {
        bool handled = false;
        EventGuard::run("RuleList_CellClick", [&] { handled = RuleList_CellClick(row, column, modifiers); });
        return handled;
    };
    list->onMouseDown = [this](const QPoint &point) {
        bool handled = false;
        EventGuard::run("RuleList_MouseDown", [&] { handled = RuleList_MouseDown(point); });
        return handled;
    };
    // A change of selection by mouse or key recomputes SelectedZeile and the Delete button's
    // state.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { EventGuard::run("RuleList selection", [this] { followSelection(); }); });
    // A row moved by a drag, a key or a heading keeps its selection, at its
    // new place: the rule actions follow it there.
    connect(list->listModel(), &QAbstractItemModel::layoutChanged, this,
            [this] { EventGuard::run("RuleList selection", [this] { followSelection(); }); });
}

QWidget *PrefWin::control(const QString &name) const
{
    // Sets are searched in building order and the first match wins, so a name repeated in two
    // sections resolves to the earlier one. The result is null when no set has the name.
    for (const Controls::ControlSet &set : m_sets)
        if (QWidget *w = set.widget(name))
            return w;
    return nullptr;
}

std::vector<QWidget *> PrefWin::controlsInOrder() const
{
    std::vector<QWidget *> all;
    // Controls come set by set, and each set in its own order.
    for (const Controls::ControlSet &set : m_sets)
        all.insert(all.end(), set.inOrder().begin(), set.inOrder().end());
    return all;
}

void PrefWin::showSavingOrder()
{
    // Only the flag and the text change; PrefWinInfoDisplay and its icon stay shown or hidden as
    // they were.
    m_orderChanged = false;
    PrefWinInfoDisplay()->setText(kSavingOrderText);
}

void PrefWin::rebuildRuleTable()
{
    // services().rules must have been set by setServices first: a default Services holds a null
    // RuleStore.
    services().rules->rebuild();
}

namespace {
PrefWin::Services &theServices()
{
    // One Services for the whole program, default-constructed with all three pointers null until
    // setServices replaces it.
    static PrefWin::Services s;
    return s;
}
} // namespace

void PrefWin::setServices(Services s) { theServices() = s; }

const PrefWin::Services &PrefWin::services() { return theServices(); }

void PrefWin::showMessage(const QString &line1, const QString &line2, const QString &line3)
{
    // All messages share one MessageWin, and each call overwrites its three lines.
    MessageWin *m = MessageWin::instance();
    m->txtMessage1()->setText(line1);
    m->txtMessage2()->setText(line2);
    m->txtMessage3()->setText(line3);
    m->showNotice();
}

void PrefWin::openFolder(const QString &folder)
{
    // Returns at once when the desktop accepted the folder's file URL; only a refused request
    // shows the box.
    if (DesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    // A plain message box, wide enough for the whole text (the one-line
    // notice would cut it off).
    auto *box = new QMessageBox(QMessageBox::NoIcon, QString(),
                                QStringLiteral("Can't open the folder.As the request sent to the file manager failed for "
                                               "some unknown reason."),
                                QMessageBox::Ok, this);
    // Escape answers the box with its Ok button.
    box->setEscapeButton(QMessageBox::Ok);
    Controls::askUser(box, {});
}

// ---- opening and closing ---------------------------------------------------

void PrefWin::Event_Open()
{
    // A failure ends the filling quietly; the window still opens.
    EventGuard::runQuietly([this] {
        // Settings are filled before the rule list, so a failure while filling the settings also
        // leaves the rule list unfilled.
        fillFromSettings(currentMainSettings());
        setWindowOpacity(0.99);
        GetRuleFiles();
    });
}

void PrefWin::fillFromSettings(const PrefWinSettings &settings)
{
    const MainSettings &s = settings.values;
    SubFolderStatusCheckBox()->setChecked(s.SubFolderStatus);
    AddFilesStatusCheckBox()->setChecked(s.AddFilesStatus);
    AutoQuitStatusCheckBox()->setChecked(s.AutoQuitStatus);
    StartupStatusCheckBox()->setChecked(s.AutoStartupStatus);
    // Slots 1 and 2 are filled alike from their SlotSettings. A folder that watchedFolderPresent
    // rejects is shown in kMissingFolderColour instead of black.
    for (int slot : {1, 2}) {
        const SlotSettings v = s.slot(slot);
        const SlotControls c = slotControls(slot);
        c.path->setText(v.path);
        c.path->setTextColor(watchedFolderPresent(v.path) ? QColor(Qt::black) : kMissingFolderColour);
        c.on->setChecked(v.on);
        showInterval(c.interval, v.menuIdx);
        c.subfolders->setChecked(v.subFolder);
    }
    const QString notSet = QStringLiteral("Not Set.");
    // Each last-sort label shows its slot's stored time only when the slot is on and a time is
    // stored; otherwise it reads "Not Set.".
    txtAS1LastSort()->setText(s.slot(1).on && settings.AS1NextSortTime ? prefDateText(*settings.AS1NextSortTime)
                                                                             : notSet);
    txtAS2LastSort()->setText(s.slot(2).on && settings.AS2NextSortTime ? prefDateText(*settings.AS2NextSortTime)
                                                                             : notSet);
}

void PrefWin::Event_Close()
{
    // m_closeHandled makes a second Event_Close on the same window do nothing.
    if (m_closeHandled)
        return;
    m_closeHandled = true;
}

void PrefWin::closeEvent(QCloseEvent *event)
{
    // The event is accepted before Event_Close runs, so the close goes ahead even when Event_Close
    // fails inside its guard.
    event->accept();
    EventGuard::run("Event_Close", [this] { Event_Close(); });
}

bool PrefWin::Event_KeyDown(QKeyEvent *event)
{
    // Only Ctrl combinations act; a key without Ctrl returns at once.
    if (!(event->modifiers() & Qt::ControlModifier))
        return false;
    if (event->key() == Qt::Key_W) {
        // Ctrl+W acts through the Cancel button rather than closing the window directly.
        ButtCancelPreferences()->push();
    } else if (event->key() == Qt::Key_Q) {
        // Ctrl+Q closes this window first, then asks the application to quit.
        close();
        QuitRequest::request();
    }
    return false;
}

void PrefWin::keyPressEvent(QKeyEvent *event)
{
    // A lone modifier goes to QWidget's default handling; every other key goes to windowKey.
    if (isModifierOnly(event->key())) {
        QWidget::keyPressEvent(event);
        return;
    }
    windowKey(event);
}

void PrefWin::windowKey(QKeyEvent *event)
{
    if (isModifierOnly(event->key()))
        return;
    // "Cancel" is the window's cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Only a bare Escape counts here. Shift+Escape falls through to Event_KeyDown, which
        // ignores it because Ctrl is not held.
        EventGuard::run("ButtCancelPreferences_Action", [this] { ButtCancelPreferences()->push(); });
        return;
    }
    EventGuard::run("Event_KeyDown", [&] { Event_KeyDown(event); });
}

bool PrefWin::Event_MouseDown()
{
    // A press on the window's own area, off any control, gives the focus back to the shown page.
    focusShownPage();
    return false;
}

void PrefWin::mousePressEvent(QMouseEvent *)
{
    EventGuard::run("Event_MouseDown", [this] { Event_MouseDown(); });
}

void PrefWin::TabMenu_Change()
{
    // Walking the tabs with the arrow keys keeps the focus on the tabs, so
    // that the next arrow chooses the next page.
    if (TabMenu()->choosingOnTabs())
        return;
    // Otherwise the focus moves onto the page that is now shown.
    focusShownPage();
}

void PrefWin::focusShownPage()
{
    const int page = TabMenu()->currentPage();
    if (page == kRulesPage) {
        RuleList()->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *shown = TabMenu()->page(page);
    if (!shown)
        return;
    // The first enabled control that is visible within the window gets the focus. When the page
    // has none, the focus stays where it was.
    for (QWidget *w : Controls::readingOrder(shown)) {
        if (w->isEnabled() && w->isVisibleTo(this)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void PrefWin::ButtCancelPreferences_Action()
{
    // With an unsaved row order, RuleOrderMessageWin asks first, and the window stays open for
    // now.
    if (orderChanged())
        RuleOrderMessageWin::showWindow(this);
    else
        close();
}

// ---- the rule list ---------------------------------------------------------

void PrefWin::GetRuleFiles()
{
    // Rows are read from the rules folder, and today's date is passed to readRows for building
    // them.
    const std::vector<RuleListRow::Row> rows = RuleListRow::readRows(Paths::rulesFolder(), Clock::now().date());
    std::vector<Controls::ListRow> listRows;
    listRows.reserve(rows.size());
    for (const RuleListRow::Row &r : rows)
        listRows.push_back(Controls::ListRow{r.cells, {}, r.on ? quint64(1) << RuleListRow::On : 0});
    RuleList()->setRows(std::move(listRows));
    // No row is selected after a refill, so followSelection sets SelectedZeile to -1 and disables
    // Delete. Delete All is enabled only while the list has rows.
    RuleList()->selectRow(-1);
    ButtDeleteAll()->setEnabled(RuleList()->rowCount() > 0);
    followSelection();
}

void PrefWin::followSelection()
{
    // SelectedZeile mirrors listIndex and is -1 when nothing is selected.
    SelectedZeile = RuleList()->listIndex();
    ButtDelete()->setEnabled(SelectedZeile >= 0);
}

bool PrefWin::RuleList_MouseDown(const QPoint &point)
{
    // A press on a row is left to the list's own selection handling.
    if (RuleList()->rowAt(point) < 0) {
        // A press where no row is selects none.
        RuleList()->selectRow(-1);
        followSelection();
    }
    return false;
}

bool PrefWin::RuleList_CellClick(int row, int column, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(column);
    RuleList()->setFocus();
    // The clicked row is the one the rule actions work on, also when the
    // click fell on its "On" box, which the list toggles without selecting.
    if (!RuleList()->isRowSelected(row))
        RuleList()->selectRow(row);
    followSelection();
    // The target folder opens only with both Ctrl and Shift held. A click with either one alone,
    // or with neither, just selects the row.
    if (!(modifiers & Qt::ControlModifier) || !(modifiers & Qt::ShiftModifier))
        return false;
    const QString target = RuleList()->cell(row, RuleListRow::TargetPath);
    // ruleTargetExists decides between opening the folder and asking the user for a new one.
    if (ruleTargetExists(target)) {
        openFolder(target);
    } else {
        showMessage(QStringLiteral("The Target Folder does not exist."),
                    QStringLiteral("Please choose a new Target Folder for this Rule."), QString());
    }
    return false;
}

bool PrefWin::RuleList_KeyDown(QKeyEvent *)
{
    // The arrow keys move the selection, which the rule actions follow.
    return false;
}

bool PrefWin::RuleList_CellBackgroundPaint(QPainter &g, const QSize &cell, int row, int)
{
    // Rows alternate: rows 0 and 2 get kEvenRow and row 1 gets kOddRow. The fill covers the whole
    // cell from its origin.
    g.fillRect(QRect(QPoint(0, 0), cell), row % 2 == 0 ? kEvenRow : kOddRow);
    return false;
}

bool PrefWin::RuleList_CellTextPaint(QPainter &, const QSize &, int, int) { return false; }

void PrefWin::RuleList_CellAction(int row, int column)
{
    // Only the On column's check is handled; toggles in other columns change nothing here.
    if (column != RuleListRow::On)
        return;
    Controls::ReorderListBox *list = RuleList();
    const QStringList cells = list->listModel()->rows().at(static_cast<size_t>(row)).cells;
    // asToggled is the state the click left, before any correction below.
    const bool asToggled = list->cellCheck(row, RuleListRow::On);
    // A rule whose target folder is missing cannot be switched on.
    if (!ruleTargetExists(cells.value(RuleListRow::TargetPath)))
        list->setCellCheck(row, RuleListRow::On, false);
    // on is the state actually written: a tick on a rule whose target folder is missing is written
    // as off.
    const bool on = list->cellCheck(row, RuleListRow::On);
    const QString ruleFile = cells.value(RuleListRow::RuleFilePath);
    // A changed file wins: the click is dropped, and the list and the table are refilled from disk
    // before the user is told.
    if (!ruleFile.isEmpty() && RuleFileActions::changedOnDisk(ruleFile, cells)) {
        // Written from this row, the rule would lose what was changed in
        // its file meanwhile: the list and the table show the disk instead.
        GetRuleFiles();
        rebuildRuleTable();
        showMessage(QStringLiteral("The Rule was changed outside this window and was not switched."),
                    QStringLiteral("The list now shows the Rules as they are."), QString());
        return;
    }
    // A row with no rule file writes nothing; only the table is rebuilt.
    if (!ruleFile.isEmpty()) {
        const WriteResult written = RuleFileActions::switchRule(ruleFile, cells, on);
        if (!written.ok()) {
            // On a failed write the box returns to !asToggled, the state before the click, so a
            // tick that failed is unticked again.
            list->setCellCheck(row, RuleListRow::On, !asToggled);
            showMessage(asToggled ? QStringLiteral("The Rule could not be switched on.")
                                  : QStringLiteral("The Rule could not be switched off."),
                        QStringLiteral("Its rule file could not be written and is as it was."), written.message);
            return;
        }
    }
    // The table is rebuilt after every successful write, so the switch takes effect at once.
    rebuildRuleTable();
}

void PrefWin::markOrderChanged()
{
    m_orderChanged = true;
    // SaveRuleOrder hides the notice and its icon again when saving fails.
    PrefWinInfoDisplay()->setText(kOrderChangedText);
    PrefWinInfoDisplay()->show();
    PrefWinInfoDisplayIcon()->show();
    update();
}

bool PrefWin::RuleList_HeaderPressed(int column)
{
    // Any header press counts as a change of order, whatever the column.
    markOrderChanged();
    if (column == RuleListRow::On) {
        // Sorted by "On", the active rules come first.
        Controls::ReorderListBox *list = RuleList();
        // Example: checked rows get "0" and unchecked ones "1", so a rising sort on that text puts
        // the checked rows first.
        for (int r = 0; r < list->rowCount(); ++r)
            list->setCell(r, RuleListRow::On,
                          list->cellCheck(r, RuleListRow::On) ? QStringLiteral("0") : QStringLiteral("1"));
    }
    return false;
}

bool PrefWin::RuleList_DragReorderRows(int, int)
{
    // A drag only marks the order as changed; nothing is written until SaveRuleOrder runs.
    markOrderChanged();
    return false;
}

bool PrefWin::SaveRuleOrder()
{
    Controls::ReorderListBox *list = RuleList();
    QStringList files;
    // The file paths are gathered in the rows' current order, which is the order saveRuleOrder
    // renames the files into.
    for (int r = 0; r < list->rowCount(); ++r)
        files.append(list->cell(r, RuleListRow::RuleFilePath));
    const RuleFileActions::OrderOutcome saved = RuleFileActions::saveRuleOrder(Paths::rulesFolder(), files);
    QString goneRule;
    // The gone rule's extension is looked up before the refill below, because the refill rebuilds
    // the rows from disk and that file's row disappears.
    if (!saved.missing.isEmpty())
        for (int r = 0; r < list->rowCount() && goneRule.isEmpty(); ++r)
            if (list->cell(r, RuleListRow::RuleFilePath) == saved.missing)
                goneRule = list->cell(r, RuleListRow::Extension);
    // The table and the list are reloaded whether or not the save succeeded, so both match what is
    // on disk.
    rebuildRuleTable();
    GetRuleFiles();
    if (saved.ok)
        return true;
    // The list now shows the order on disk: nothing is pending any more.
    showSavingOrder();
    PrefWinInfoDisplay()->hide();
    PrefWinInfoDisplayIcon()->hide();
    // A missing file is reported by extension and file name; any other failure reports how far the
    // renames got.
    if (!saved.missing.isEmpty()) {
        showMessage(QStringLiteral("The Rule Order could not be saved."),
                    QStringLiteral("The Rule for \"%1\" is gone: its file %2 was removed.")
                        .arg(goneRule, QFileInfo(saved.missing).fileName()),
                    QStringLiteral("The list now shows the Rules as they are."));
        return false;
    }
    // Example: with 5 rows of which 3 were renamed, the second line reads "3 of 5 rule files were
    // renamed; the list shows them as they are.".
    showMessage(QStringLiteral("The Rule Order could not be saved."),
                QStringLiteral("%1 of %2 rule files were renamed; the list shows them as they are.")
                    .arg(saved.renamed)
                    .arg(files.size()),
                saved.error);
    return false;
}

// ---- rule actions ----------------------------------------------------------

void PrefWin::ButtDelete_Action()
{
    const int row = SelectedZeile;
    // SelectedZeile is checked against the row count, so a stale index opens no question.
    if (row < 0 || row >= RuleList()->rowCount())
        return;
    // The file path is taken now, so the question stays tied to this rule even if the selection
    // changes afterwards.
    DeleteMessageWin::showWindow(this, RuleList()->cell(row, RuleListRow::RuleFilePath));
}

void PrefWin::ButtDeleteAll_Action() { DeleteAllMessageWin::showWindow(this); }

namespace {

// A saved rule shows in the list and takes effect at once: the list is
// refilled from the rule files, then the rule table rebuilt and published.
void linkEditor(PrefWin *prefs, AddWin *editor)
{
    // The callbacks hold a QPointer. Once the window is deleted, the row count reads 0 and no
    // refill is attempted, while the rule table is still rebuilt.
    QPointer<PrefWin> list(prefs);
    editor->setRuleListLink({[list] { return list ? list->RuleList()->rowCount() : 0; },
                             [list] {
                                 if (list)
                                     list->GetRuleFiles();
                                 PrefWin::rebuildRuleTable();
                             }});
}

} // namespace

void PrefWin::ButtSave_Action()
{
    // TempEXT is emptied, because a new rule has no extension yet.
    TempEXT.clear();
    // wasOpen is read before opening, so the closed signal is connected only when this call made
    // the editor.
    const bool wasOpen = AddWin::existing();
    AddWin *editor = AddWin::openForNewRule(this);
    // linkEditor runs on every press, whether the editor is new or was already open.
    if (editor)
        linkEditor(this, editor);
    if (editor && !wasOpen)
        connect(editor, &AddWin::closed, this, [this] { focusShownPage(); });
}

void PrefWin::RuleList_DoubleClick()
{
    // The editor shows what the list loaded: the rule's values come from the
    // cells of the row, its file and on/off state with them.
    const int r = SelectedZeile;
    Controls::ReorderListBox *list = RuleList();
    if (r < 0 || r >= list->rowCount())
        return; // a double-click that hit no rule opens nothing
    const auto cell = [list, r](int column) { return list->cell(r, column); };
    // Columns are read by fixed number: column 1 is the extension, which is kept in TempEXT too,
    // and columns 2, 4, 5, 6 and 16 are not read.
    TempEXT = cell(1);
    Rule rule;
    rule.XT = TempEXT;
    // CopyStatus is true only when the cell holds exactly "√"; any other text, empty included,
    // gives false.
    rule.CopyStatus = cell(3) == QStringLiteral("√");
    rule.TargetPath = cell(7);
    rule.KeyWordMain = cell(9);
    rule.KeyWordA1 = cell(10);
    rule.KeyWordA2 = cell(11);
    rule.KeyWordO1 = cell(12);
    rule.KeyWordO2 = cell(13);
    rule.CurrentDateMenu = cell(14);
    rule.CurrentDatePrefix = cell(15);
    rule.DateC = cell(17);
    rule.DateCMenu = cell(18);
    rule.DateM = cell(19);
    rule.DateMMenu = cell(20);
    rule.DateCRange = cell(21);
    rule.DateMRange = cell(22);
    rule.ConditionMenu = cell(23);
    rule.CurrentDateSuffix = cell(24);
    rule.AutoDateMenu = cell(25);
    rule.AutoDateSortMenu = cell(26);
    rule.AutoDatePrefix = cell(27);
    rule.AutoDateSuffix = cell(28);
    const bool wasOpen = AddWin::existing();
    // Cell 8 and the check state of column 0 go to the editor together with the rule.
    AddWin *editor = AddWin::openForChange(this, cell(8), list->cellCheck(r, 0), rule);
    if (editor)
        linkEditor(this, editor);
    if (editor && !wasOpen)
        connect(editor, &AddWin::closed, this, [this] { focusShownPage(); });
}
