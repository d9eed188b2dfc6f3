#pragma once

#include "engine/SortThreadClass.h"
#include "engine/UndoLog.h"
#include "engine/UndoThreadClass.h"
#include "mainwindow/BatchIntake.h"
#include "mainwindow/GuiRunView.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Widgets.h"
#include "rules/RuleTable.h"

#include <QDateTime>
#include <QMainWindow>
#include <QTimer>
#include <QPointer>
#include <QThread>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The main window: one for the life of the process, and the holder of the
// state the whole program shares (settings flags, watch slots, batch, undo
// log, rule table). GUI thread only: runs work on snapshots and report back.
//
// Its controls are built from the table in MainWinLayout.cpp; the content
// area below the menu bar is 800 x 350 and every control stands at its
// designed place in it.
class FileListModel;

class MainWin : public QMainWindow, private RunViewSink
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
    // Empty while nothing can be undone; always the log of the listed batch.
    std::shared_ptr<const UndoLog> UndoListe = std::make_shared<UndoLog>();
    // Changes whenever the batch is replaced or changed, so a run's reports
    // and its undo log are taken only for the batch they belong to.
    quint64 batchGeneration() const { return m_batchGeneration; }
    FileListModel *fileListModel() const { return m_fileList; }

    // ---- batch intake ----
    // Items dropped on the window (Event_DropObject) or opened with the
    // program (GoWeiter) become the batch; the file-system walk runs off the
    // GUI thread, one intake after the other.
    // `unrepresentable` items were left out before the intake (their names
    // are no valid UTF-8); the intake ends by saying how many were left out.
    void Event_DropObject(const QStringList &paths, int unrepresentable = 0);
    void takeItems(const QStringList &paths, IntakeSource source, int unrepresentable = 0);
    bool intakeBusy() const { return m_intakeBusy; }
    // Asks to remove the selected rows (Backspace in the file list).
    void FileListeBox_KeyUp(int key);
    void FileListeBox_DoubleClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    bool FileListeBox_CellClick(int row, int column, Qt::KeyboardModifiers modifiers);
    // Removes the selected rows from the batch ("Ok" of DeleteMessageZeile).
    void removeSelectedRows();
    bool runBusy() const;

    SortThreadClass &SortThread() { return m_sortThread; }
    UndoThreadClass &UndoThread() { return m_undoThread; }
    GuiRunView &runView() { return *m_runView; }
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

    // Runs and what they report (MainWinRuns.cpp).
    void setUpRuns();
    void startSortRun();
    void startUndoRun();
    void stopRunsForQuit();
    void applyStatusText(const QString &text) override;
    void applyPhaseLights(const PhaseLights &lights) override;
    void applyRowOutcomes(quint64 generation, const std::vector<std::pair<int, QString>> &rows) override;
    void applyScroll(quint64 generation, int rows) override;
    void applyControlEnabled(RunControl control, bool enabled) override;
    void applyUndoLog(std::shared_ptr<const UndoLog> log) override;
    void applyUndoFinished(quint64 generation) override;
    void applyQuit() override;
    void applyRunEnded() override;
    void showMessageBox(const QString &text) override;
    StopAnswer showStopQuestion(const QString &text) override;
    ReplaceAnswer showReplaceQuestion(const ReplaceQuestion &question) override;

    // Batch intake (MainWinIntake.cpp).
    struct IntakeRequest
    {
        QStringList paths;
        IntakeSource source;
        int unrepresentable = 0;
    };
    void setUpFileList();
    void startNextIntake();
    void applyIntake(const IntakeOutcome &outcome);
    void newBatchGeneration() { ++m_batchGeneration; }

    FileListModel *m_fileList = nullptr;
    quint64 m_batchGeneration = 1;
    // Declared before the threads: they report to it until they are joined.
    std::unique_ptr<GuiRunView> m_runView = std::make_unique<GuiRunView>(static_cast<RunViewSink &>(*this));
    SortThreadClass m_sortThread{*m_runView};
    UndoThreadClass m_undoThread{*m_runView};
    quint64 m_sortRunGeneration = 0; // the batch the running or last sort works on
    // One run at a time, from its start until its last report is applied:
    // a sort and an undo never work on the same files together.
    enum class ActiveRun { None, Sort, Undo };
    ActiveRun m_activeRun = ActiveRun::None;
    std::deque<IntakeRequest> m_intakeQueue;
    bool m_intakeBusy = false;
    IntakeRequest m_currentIntake;
    quint64 m_intakeGeneration = 0; // the batch the running intake started from
    std::shared_ptr<std::atomic<bool>> m_intakeCancel = std::make_shared<std::atomic<bool>>(false);
    bool m_sortAfterIntake = false; // Timer1 came while the opened items were still being taken
    QPointer<QThread> m_intakeThread;
};
