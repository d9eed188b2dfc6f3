#pragma once

#include "engine/UndoLog.h"
#include "mainwindow/BatchIntake.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Widgets.h"
#include "rules/RuleTable.h"

#include <QDateTime>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

// The main window: one for the life of the process, and the holder of the
// state the whole program shares (settings flags, watch slots, batch, undo
// log, rule table). GUI thread only: runs work on snapshots and report back.
//
// Its controls are built from the table in MainWinLayout.cpp; the content
// area below the menu bar is 800 x 350 and every control stands at its
// designed place in it.
class MainWin : public QMainWindow
{
    Q_OBJECT
public:
    // The one main window, created with its controls on first use.
    static MainWin *instance();
    static MainWin *existing();
    ~MainWin() override;

    // ---- settings flags (loaded when the window opens) ----
    bool AddFilesStatus = false;
    bool SubFolderStatus = false;
    bool AutoStartupStatus = false;
    bool AutoQuitStatus = false;

    // ---- watch slots ----
    bool AutoSort1Status = false;
    bool AutoSort2Status = false;
    int AS1MenuIDX = 0;
    int AS2MenuIDX = 0;
    std::optional<QDateTime> AS1NextSortTime;
    std::optional<QDateTime> AS2NextSortTime;
    QString AS1Path;
    QString AS2Path;
    bool AS1SubFolder = false;
    bool AS2SubFolder = false;
    QString LogFileText_1;
    QString LogFileText_2;

    // ---- batch and undo log ----
    // The batch (DateiPfadListeArray, DateiNameListeArray): row i of the file
    // list is entry i. The items of a drop being taken in live in the intake.
    BatchEntries DateiListe;
    // The undo log of the last batch sort (UndoNameArray, UndoPfadArray).
    UndoLog UndoListe;
    bool StatusUndo = false;

    // ---- rule table ----
    void RuleArrayAufbauen();
    int GetAnzahlAktiverRules() const;
    int ruleCount() const;
    RuleTableSnapshot ruleTable() const { return m_rules.current(); }
    RuleStore &ruleStore() { return m_rules; }

    // ---- where the runs plug in ----
    struct Runs
    {
        std::function<void()> startSort = {};         // the batch sort run on its worker thread
        std::function<void()> startUndo = {};         // the undo run on its worker thread
        std::function<void()> requestStop = {};       // sets the sort thread's StopSorting
        std::function<void()> stopForQuit = {};       // answer open questions, stop and join the workers
        std::function<void(int slot)> watchTick = {}; // AS1Timer / AS2Timer ticks (slot 1 or 2)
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

    QDateTime GetNextSortTime(int index) const;
    // Asks the desktop to refresh an item. File managers watch the file
    // system themselves, so there is nothing to send.
    static void UpdateFolder(const QString &item) { Q_UNUSED(item); }
    void BringAppToTheFront();

    // Colours of the pills and lights.
    static QColor settingOnColor() { return QColor(131, 134, 117); }
    static QColor pillOffColor() { return QColor(205, 205, 180); }
    static QColor slotOnColor() { return QColor(153, 102, 51); }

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
    QTimer *AS1Timer() const { return m_as1Timer; }
    QTimer *AS2Timer() const { return m_as2Timer; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    MainWin();
    void Layout();
    void CreateControls();
    void AddMenuHandlers();

    enum class OpenFailure { None, Other, OutOfRange };
    OpenFailure openWindow();
    OpenFailure placeWindow();
    OpenFailure loadSettings();
    void armWatchSlots();
    void colourPills();
    void storePosition();

    QWidget *m_content = nullptr;
    Controls::ControlSet m_controls;
    QTimer *m_timer1 = nullptr;
    QTimer *m_as1Timer = nullptr;
    QTimer *m_as2Timer = nullptr;
    RuleStore m_rules;
    Runs m_runs;
    bool m_closeHandled = false;
};
