#pragma once

#include "controllers/GuiRunView.h"
#include "engine/SortThreadClass.h"
#include "engine/UndoThreadClass.h"
#include "rules/RuleTable.h"

#include <QObject>
#include <memory>

class BatchController;
struct MainSettings;

// What a window shows of a run: its status line, lights, rows and buttons,
// and the questions the run asks. GUI thread only.
class RunDisplay
{
public:
    virtual ~RunDisplay() = default;
    virtual void showStatusText(const QString &text) = 0;
    virtual void showPhaseLights(const PhaseLights &lights) = 0;
    // "Target Folder" texts of rows of the listed batch.
    virtual void showRowOutcomes(const std::vector<std::pair<int, QString>> &rows) = 0;
    virtual void scrollRows(int rows) = 0;
    virtual void showControlEnabled(RunControl control, bool enabled) = 0;
    // Questions and messages never wait: each puts its box up (not modal, so
    // the window goes on taking drops and commands) and returns; the box
    // calls `answered` (`closed`) once, when the user has answered it or when
    // closeOpenQuestions() closed it (then with Cancel / No).
    virtual void showMessageBox(const QString &text, std::function<void()> closed) = 0;
    virtual void showStopQuestion(const QString &text, std::function<void(StopAnswer)> answered) = 0;
    virtual void showReplaceQuestion(const ReplaceQuestion &question, std::function<void(ReplaceAnswer)> answered) = 0;
    // On quit: close the questions and messages that are open.
    virtual void closeOpenQuestions() = 0;
};

// The batch sort run and the undo run: one of them at a time, each started
// with snapshots (rule table, batch, settings) and reporting through one
// coalescing view. Reports of a batch that has since been replaced are
// dropped here, so the display only ever sees the listed batch's.
class RunController : public QObject, private RunViewSink
{
    Q_OBJECT
public:
    RunController(BatchController &batch, const MainSettings &settings, RuleStore &rules, QObject *parent = nullptr);
    ~RunController() override;

    void setDisplay(RunDisplay *display) { m_display = display; }

    // Sort does nothing while a run goes on or dropped items are still being taken.
    bool startSort();
    bool startUndo();
    // A stop request (Escape or "."): the sort asks whether to go on.
    void requestStop() { m_sortThread.StopSorting = true; }
    // On quit: answer open questions Cancel / No, stop the runs and wait for
    // them and for the intake. No run starts after it.
    void stopForQuit();

    // A run goes on, from its start until its last report has been applied.
    bool busy() const;
    bool sorting() const { return m_activeRun == ActiveRun::Sort; }
    // A run goes on that quits the program at its end (quit-after-sorting
    // was on when it started).
    bool endsInQuit() const { return busy() && m_runEndsInQuit; }

    // The one message of a run that could not be started ("Sort", "Undo",
    // "Auto Sort 1"...).
    static QString FailedStartText(const QString &what);

    SortThreadClass &SortThread() { return m_sortThread; }
    UndoThreadClass &UndoThread() { return m_undoThread; }
    GuiRunView &runView() { return *m_runView; }

signals:
    // The run's last report has been applied.
    void runFinished();
    // The run ended with the quit-after-sorting option on.
    void quitRequested();

private:
    void reportFailedStart(const QString &what);
    void applyStatusText(const QString &text) override;
    void applyPhaseLights(const PhaseLights &lights) override;
    void applyRowOutcomes(quint64 generation, const std::vector<std::pair<int, QString>> &rows) override;
    void applyScroll(quint64 generation, int rows) override;
    void applyControlEnabled(RunControl control, bool enabled) override;
    void applyUndoLog(std::shared_ptr<const UndoLog> log) override;
    void applyUndoFinished(quint64 generation) override;
    void applyQuit() override;
    void applyRunEnded() override;
    void showMessageBox(const QString &text, std::function<void()> closed) override;
    void showStopQuestion(const QString &text, std::function<void(StopAnswer)> answered) override;
    void showReplaceQuestion(const ReplaceQuestion &question, std::function<void(ReplaceAnswer)> answered) override;

    BatchController &m_batch;
    const MainSettings &m_settings;
    RuleStore &m_rules;
    RunDisplay *m_display = nullptr;
    bool m_quitting = false; // no run starts once the quit has begun
    // Declared before the threads: they report to it until they are joined.
    std::unique_ptr<GuiRunView> m_runView = std::make_unique<GuiRunView>(static_cast<RunViewSink &>(*this));
    SortThreadClass m_sortThread{*m_runView};
    UndoThreadClass m_undoThread{*m_runView};
    quint64 m_sortRunGeneration = 0; // the batch the running or last sort works on
    quint64 m_undoRunGeneration = 0; // the batch the running undo takes back
    enum class ActiveRun { None, Sort, Undo };
    ActiveRun m_activeRun = ActiveRun::None;
    bool m_runEndsInQuit = false;
};
