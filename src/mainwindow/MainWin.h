#pragma once

#include "controllers/RunController.h"
#include "controllers/SlotController.h"
#include "intake/BatchIntake.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Widgets.h"
#include "settings/WindowPlacement.h"

#include <QDateTime>
#include <QMainWindow>
#include <QTimer>
#include <functional>

class BatchController;
class FileListModel;
class QScrollArea;
class RuleStore;
class SettingsController;

// The main window: one for the life of the process. It shows the batch, the
// runs, the options and the watch slots, and forwards the user's intents to
// their owners: the settings, the batch controller, the run controller and
// the slot controller, which the application object builds and hands over
// (setServices) before the window is first made.
//
// Its controls are built from the table in MainWinLayout.cpp; the content
// area below the menu bar is 800 x 350 and every control stands at its
// designed place in it. Where the window and its title bar are larger than
// the screen's free area (a large display scale), the content scrolls.
class MainWin : public QMainWindow, private RunQuestions
{
    Q_OBJECT
public:
    // What the window works with, owned by the application object.
    struct Services
    {
        SettingsController *settings = nullptr;
        BatchController *batch = nullptr;
        RunController *runs = nullptr;
        SlotController *watchSlots = nullptr;
        RuleStore *rules = nullptr;
        // The quit begins (false when one is already under way), and ends.
        std::function<bool()> beginQuit = [] { return true; };
        std::function<void()> quitNow = [] {};
        // A run asked to quit (quit-after-sorting): close the window.
        std::function<void()> requestQuit = [] {};
        std::function<void()> showAbout = [] {};
        std::function<void(bool focusRuleList)> showPreferences = [](bool) {};
    };
    static void setServices(Services services);

    // How the window's place is set and read. The position file holds the
    // corner of the client area (below the title bar): that is what the next
    // start asks the window system for, so the place round-trips whatever
    // frame a window manager draws around the window. Tests put in a window
    // system with a frame of their own.
    struct Placement
    {
        std::function<void(QWidget &window, QPoint clientCorner)> moveClientCorner;
        std::function<QPoint(const QWidget &window)> clientCorner;
        std::function<std::vector<ScreenArea>()> screens;
        int mainScreen = 0;
    };
    static Placement desktopPlacement();
    // An empty member falls back to the desktop's.
    static void setPlacement(Placement placement);

    // The one main window, created with its controls on first use.
    static MainWin *instance();
    static MainWin *existing();
    ~MainWin() override;

    FileListModel *fileListModel() const { return m_fileList; }

    // ---- batch intake ----
    // Items dropped on the window (Event_DropObject); the batch controller
    // takes them in. `unrepresentable` items were left out before the intake
    // (their names are no valid UTF-8); the intake ends by saying how many.
    void Event_DropObject(const QStringList &paths, int unrepresentable = 0);
    // Asks to remove the selected rows (Backspace in the file list, without
    // Ctrl, Alt or Meta: `modifiers` are those held at the key's press or
    // its release).
    void FileListeBox_KeyUp(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void FileListeBox_DoubleClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    bool FileListeBox_CellClick(int row, int column, Qt::KeyboardModifiers modifiers);
    // Removes the selected rows from the batch ("Ok" of DeleteMessageZeile).
    void removeSelectedRows();

    // ---- where the runs plug in ----
    // The commands' way to the runs; the application object points them at
    // the run and slot controllers, tests at fakes.
    struct Runs
    {
        std::function<void()> startSort = {};   // the batch sort run on its worker thread
        std::function<void()> startUndo = {};   // the undo run on its worker thread
        std::function<void()> requestStop = {}; // sets the sort thread's StopSorting
        std::function<void()> stopForQuit = {}; // answer open questions, stop and join the workers
    };
    void setRuns(Runs runs) { m_runs = std::move(runs); }

    // ---- window events and commands ----
    void Event_Open();
    void Event_Close();
    bool Event_KeyDown(QKeyEvent *event);
    void Event_EnableMenuItems();
    void SortButton_Action();
    void UndoButton_Action();
    void PrefButton_Action();
    bool _PreferencesMenu_Action();
    bool _SortMenu_Action();
    bool _AboutPelmoriaMenu_Action();
    bool _EditUndo_Action();
    void Timer1_Action();

    // Asks the desktop to refresh an item. File managers watch the file
    // system themselves, so there is nothing to send.
    static void UpdateFolder(const QString &item) { Q_UNUSED(item); }
    void BringAppToTheFront();
    // The rule-count line (txtRuleInfo) from the rule table as it stands;
    // shown again whenever the rule store announces a new table.
    void showRuleCount();
    // The six pills from the settings as they stand; painted again whenever
    // the settings' owner announces a changed option or slot.
    void colourPills();
    // Sets every command's state (Sort, Undo, Preferences, the menus) from
    // the batch and run controllers, on each of their announcements.
    void updateCommands();

    // ---- questions and messages (MainWinRuns.cpp) ----
    // The window's boxes for the runs' questions, also for the watch slots'.
    // None of them waits or is modal: each shows its box over the window and
    // returns; the box calls `answered` once (Cancel / No when it was closed
    // without an answer, as on quit). A run's thread reaches them through
    // RunRelay, whose reply function is what `answered` gets.
    void showMessageBox(const QString &text, std::function<void()> closed) override;
    void showStopQuestion(const QString &text, std::function<void(StopAnswer)> answered) override;
    void showReplaceQuestion(const ReplaceQuestion &question, std::function<void(ReplaceAnswer)> answered) override;
    // On quit: closes every box put up by the window, answering Cancel / No.
    void closeOpenQuestions() override;

    // Colours of the pills and lights.
    static QColor settingOnColor() { return QColor(131, 134, 117); }
    static QColor pillOffColor() { return QColor(205, 205, 180); }
    static QColor slotOnColor() { return QColor(153, 102, 51); }
    // A slot pill's fill for how the slot stands.
    static QColor slotStandingColor(SchedulerTick::SlotStanding standing);
    // A phase light's fill.
    static QColor phaseColor(bool going);

    // ---- controls ----
    QWidget *content() const { return m_content; }
    const Controls::ControlSet &controls() const { return m_controls; }
    static std::span<const Controls::ControlDef> layoutTable();

#define PELMORIA_CONTROL(Type, Name) \
    Controls::Type *Name() const { return m_controls.get<Controls::Type>(QStringLiteral(#Name)); }
    PELMORIA_CONTROL(ListBox, FileListeBox)
    PELMORIA_CONTROL(PushButton, SortButton)
    PELMORIA_CONTROL(PushButton, UndoButton)
    PELMORIA_CONTROL(PushButton, PrefButton)
    PELMORIA_CONTROL(RoundRectangle, BGAnzeige)
    PELMORIA_CONTROL(Label, txtRuleInfo)
    PELMORIA_CONTROL(RoundRectangle, BGaq)
    PELMORIA_CONTROL(Label, txtAQ)
    PELMORIA_CONTROL(RoundRectangle, BGaf)
    PELMORIA_CONTROL(Label, txtAF1)
    PELMORIA_CONTROL(RoundRectangle, BGAS2)
    PELMORIA_CONTROL(Label, txtAS2)
    PELMORIA_CONTROL(RoundRectangle, BGAS1)
    PELMORIA_CONTROL(Label, txtAS1)
    PELMORIA_CONTROL(RoundRectangle, BGNextSortTime)
    PELMORIA_CONTROL(Label, txtNextSortTime)
    PELMORIA_CONTROL(RoundRectangle, BGas)
    PELMORIA_CONTROL(Label, txtAS)
    PELMORIA_CONTROL(RoundRectangle, BGSubFolder)
    PELMORIA_CONTROL(Label, SubFolderFeld)
    PELMORIA_CONTROL(RoundRectangle, Rectangle1)
    PELMORIA_CONTROL(Label, JobMonitorFeld)
    PELMORIA_CONTROL(RoundRectangle, BGRead)
    PELMORIA_CONTROL(Label, ReadDisplay)
    PELMORIA_CONTROL(RoundRectangle, BGSort)
    PELMORIA_CONTROL(Label, SortDisplay)
    PELMORIA_CONTROL(RoundRectangle, BGWrite)
    PELMORIA_CONTROL(Label, WriteDisplay)
    PELMORIA_CONTROL(Canvas, Canvas3)
    PELMORIA_CONTROL(Canvas, Canvas1)
    PELMORIA_CONTROL(Canvas, Canvas2)
#undef PELMORIA_CONTROL


    QTimer *Timer1() const { return m_timer1; }

signals:
    // An intake has been applied to the batch and the list.
    void intakeFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    MainWin();
    void Layout();
    void CreateControls();
    void AddMenuHandlers();

    enum class OpenFailure { None, Other, OutOfRange };
    OpenFailure openWindow();
    OpenFailure placeWindow();
    // Puts the content into a scroll area when the window is larger than `room`.
    void scrollWhenLargerThan(QSize room);
    void followOwners();
    void storePosition();
    bool runBusy() const;

    // What the runs show (MainWinRuns.cpp).
    void connectRuns();
    void showStatusText(const QString &text);
    void showPhases(const RunPhases &phases);
    void showNextSortTime(bool visible, const QString &text);
    void showSlotStanding(int slot, SchedulerTick::SlotStanding standing);
    // Pushes Sort when a batch waits to be sorted.
    void pushSort();

    // The batch list (MainWinIntake.cpp).
    void setUpFileList();
    void showBatch(const QString &statusText);

    Services m_services;
    SettingsController &m_settings;
    BatchController &m_batch;
    RunController &m_runController;
    SlotController &m_slots;
    QWidget *m_content = nullptr;
    QScrollArea *m_contentScroll = nullptr; // only where the content scrolls
    Controls::ControlSet m_controls;
    QTimer *m_timer1 = nullptr;
    Runs m_runs;
    bool m_closeHandled = false;
    // The modifiers Backspace went down with in the file list: Ctrl let go
    // before the key is still Ctrl+Backspace.
    Qt::KeyboardModifiers m_backspaceModifiers;
    FileListModel *m_fileList = nullptr;
};
