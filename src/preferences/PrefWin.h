#pragma once

#include "platform/controls/Controls.h"
#include "platform/controls/ReorderListBox.h"
#include "platform/controls/TabPanel.h"
#include "platform/controls/Widgets.h"

#include <QWidget>
#include <functional>
#include <vector>

class RuleStore;
class SettingsController;
class SlotController;
struct MainSettings;
struct PrefWinSettings;

// The preferences window: the rules on the "Rules" page (switched on and off,
// deleted, put in order), the options and the two watch slots on the
// "Options" and "Auto Sort" pages. At most one at a time: built, hidden and
// filled on its first use, destroyed when it closes, built anew next time.
//
// Its controls are built from the tables in PrefWinLayout.cpp, page by page;
// geometry is in window coordinates everywhere.
class PrefWin : public QWidget
{
    Q_OBJECT
public:
    // Where a table of controls is built: on the window or on a page.
    enum Parent { kWindow = -1, kRulesPage = 0, kOptionsPage = 1, kAutoSortPage = 2 };
    struct LayoutSection
    {
        int parent;
        std::span<const Controls::ControlDef> controls;
    };
    // The control tables in their order of building.
    static std::span<const LayoutSection> layoutSections();

    // The state the window shows and changes, owned by the application
    // object, which hands it over before the window is first made.
    struct Services
    {
        SettingsController *settings = nullptr;
        RuleStore *rules = nullptr;
        SlotController *watchSlots = nullptr;
    };
    static void setServices(Services services);
    static const Services &services();

    // The open window, or a new one (built and filled, still hidden).
    static PrefWin *instance();
    static PrefWin *existing();
    // Shows the window (building it when none is open) and brings it to the
    // front; `focusRuleList` also gives the rule list the keyboard focus.
    static PrefWin *showWindow(bool focusRuleList);

    // The row the rule actions work on: the list's selected row, -1 when none.
    int SelectedZeile = 0;
    // The extension of the rule the rule editor is opened for.
    QString TempEXT;

    // The notice of a changed rule order, and the one shown while it is saved.
    static const QString kOrderChangedText;
    static const QString kSavingOrderText;
    // The list's order has been changed and not yet saved.
    bool orderChanged() const { return m_orderChanged; }
    // The changed order is being saved (or was dropped): the notice says so
    // and nothing is pending any more.
    void showSavingOrder();

    // A control by name, from any page.
    QWidget *control(const QString &name) const;
    template <class T>
    T *get(const QString &name) const
    {
        return qobject_cast<T *>(control(name));
    }
    // Every control, in the order of building.
    std::vector<QWidget *> controlsInOrder() const;

#define PELMORIA_CONTROL(Type, Name) \
    Controls::Type *Name() const { return get<Controls::Type>(QStringLiteral(#Name)); }
    PELMORIA_CONTROL(TabPanel, TabMenu)
    PELMORIA_CONTROL(Label, PrefWinInfoDisplay)
    PELMORIA_CONTROL(PushButton, ButtDeleteAll)
    PELMORIA_CONTROL(PushButton, ButtDelete)
    PELMORIA_CONTROL(PushButton, ButtSave)
    PELMORIA_CONTROL(CheckBox, SubFolderStatusCheckBox)
    PELMORIA_CONTROL(CheckBox, AddFilesStatusCheckBox)
    PELMORIA_CONTROL(CheckBox, AutoQuitStatusCheckBox)
    PELMORIA_CONTROL(CheckBox, StartupStatusCheckBox)
    PELMORIA_CONTROL(Label, AS1FolderPath)
    PELMORIA_CONTROL(Label, AS2FolderPath)
    PELMORIA_CONTROL(CheckBox, AutoSort1CB)
    PELMORIA_CONTROL(CheckBox, AutoSort2CB)
    PELMORIA_CONTROL(RoundRectangle, bgAS1)
    PELMORIA_CONTROL(RoundRectangle, bgAS2)
    PELMORIA_CONTROL(Label, txtAS1)
    PELMORIA_CONTROL(Label, txtAS2)
    PELMORIA_CONTROL(PopupMenu, AS1TimeMenu)
    PELMORIA_CONTROL(PopupMenu, AS2TimeMenu)
    PELMORIA_CONTROL(CheckBox, AS1SubFolderCB)
    PELMORIA_CONTROL(CheckBox, AS2SubFolderCB)
    PELMORIA_CONTROL(Label, txtAS1NextSort)
    PELMORIA_CONTROL(Label, txtAS2NextSort)
    PELMORIA_CONTROL(Label, txtAS1LastSort)
    PELMORIA_CONTROL(Label, txtAS2LastSort)
    PELMORIA_CONTROL(PushButton, ButtChooseFolderAS1)
    PELMORIA_CONTROL(PushButton, ButtChooseFolderAS2)
    PELMORIA_CONTROL(PushButton, ButtLogFolderAS1)
    PELMORIA_CONTROL(PushButton, ButtLogFolderAS2)
    PELMORIA_CONTROL(ReorderListBox, RuleList)
    PELMORIA_CONTROL(Canvas, Canvas1)
    PELMORIA_CONTROL(Canvas, Canvas2)
    PELMORIA_CONTROL(Canvas, PrefWinInfoDisplayIcon)
    PELMORIA_CONTROL(PushButton, ButtSavePreferences)
    PELMORIA_CONTROL(PushButton, ResetButton)
    PELMORIA_CONTROL(PushButton, ButtCancelPreferences)
    PELMORIA_CONTROL(Line, Line1)
#undef PELMORIA_CONTROL

    // ---- handlers ----
    void TabMenu_Change();
    void ButtDeleteAll_Action();
    void ButtDelete_Action();
    void ButtSave_Action();
    bool RuleList_KeyDown(QKeyEvent *event);
    bool RuleList_CellBackgroundPaint(QPainter &g, const QSize &cell, int row, int column);
    void RuleList_DoubleClick();
    void RuleList_CellAction(int row, int column);
    bool RuleList_CellTextPaint(QPainter &g, const QSize &cell, int row, int column);
    bool RuleList_HeaderPressed(int column);
    bool RuleList_DragReorderRows(int newPosition, int parentRow);
    bool RuleList_CellClick(int row, int column, Qt::KeyboardModifiers modifiers);
    bool RuleList_MouseDown(const QPoint &point);
    void ButtSavePreferences_Action();
    void ButtCancelPreferences_Action();
    void ResetButton_Action();

    // The two watch-slot groups on the "Auto Sort" page run the same
    // handlers on their own controls; `slot` is 1 or 2.
    // AutoSortGroup1_DropObject / AutoSortGroup2_DropObject: the first
    // dropped item, when it is a folder, becomes the slot's folder.
    void AutoSortGroup_DropObject(int slot, const QStringList &items);
    // AutoSort1CB_Action / AutoSort2CB_Action: a slot can be on only while
    // its folder is there; the title pill follows.
    void AutoSortCB_Action(int slot);
    // AS1TimeMenu_Change / AS2TimeMenu_Change: the next-time preview.
    void TimeMenu_Change(int slot);
    // ButtChooseFolderAS1_Action / ButtChooseFolderAS2_Action.
    void ButtChooseFolder_Action(int slot);
    // ButtLogFolderAS1_Action / ButtLogFolderAS2_Action.
    void ButtLogFolder_Action(int slot);

    // The folder chooser of "Choose source folder": shown over `parent`
    // without blocking; `chosen` is called with the folder's path when the
    // user picks one, not at all when the chooser is cancelled. Tests
    // install their own; an empty one restores the desktop's dialog.
    using FolderChooser = std::function<void(QWidget *parent, std::function<void(const QString &folder)> chosen)>;
    static void setFolderChooser(FolderChooser chooser);
    void Event_Open();
    bool Event_MouseDown();
    bool Event_KeyDown(QKeyEvent *event);
    void Event_Close();

    // Gives the keyboard focus to the page shown: to the rule list on the
    // "Rules" page, where the window's handlers send it, and on another page
    // to its first control in reading order. A control of a hidden page never
    // takes the focus, so no key acts on what the user cannot see.
    void focusShownPage();

    // Refills the rule list from the rule files, in file-name order, with no
    // row selected.
    void GetRuleFiles();
    // Renames the rule files into the order of the list's rows, then rebuilds
    // the rule table and refills the list from what is on disk. False (and
    // reported) when a rename failed; the window then stays open.
    bool SaveRuleOrder();

    // Has the rule table rebuilt from the rule files and published whole.
    static void rebuildRuleTable();
    // The generic message window with three lines.
    static void showMessage(const QString &line1, const QString &line2, const QString &line3);
    // Has the file manager show a folder; a failure is told in a message box.
    void openFolder(const QString &folder);

    // The settings as the Options and Auto Sort pages now show them.
    MainSettings editedSettings() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    PrefWin();
    void Layout();
    void CreateControls();
    void bindHandlers();
    void nameControlsForAccessibility();
    void fillFromSettings(const PrefWinSettings &settings);

    // One watch slot's controls.
    struct SlotControls
    {
        Controls::RoundRectangle *group;
        Controls::Label *path;
        Controls::CheckBox *on;
        Controls::RoundRectangle *pill;
        Controls::Label *title;
        Controls::PopupMenu *interval;
        Controls::CheckBox *subfolders;
        Controls::Label *preview;
    };
    SlotControls slotControls(int slot) const;
    void bindSlotHandlers();
    // The slot whose group lies under a point of the "Auto Sort" page, or 0.
    int slotAt(const QPoint &pagePoint) const;
    // Shows a newly chosen or dropped folder as the slot's folder.
    void showSlotFolder(int slot, const QString &folder);
    // Save Changes' two checks; false (with the window's message shown and
    // the offending slot switched off here) when one fails.
    bool checkWatchedFolders();
    void followSelection();
    void markOrderChanged();
    // The window's own keys, also while the rule list has the focus.
    void windowKey(QKeyEvent *event);

    std::vector<Controls::ControlSet> m_sets;
    bool m_closeHandled = false;
    bool m_orderChanged = false;
};
