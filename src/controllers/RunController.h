#pragma once

#include "controllers/RunRelay.h"
#include "engine/SortThreadClass.h"
#include "engine/UndoThreadClass.h"
#include "rules/RuleTable.h"

#include <QObject>
#include <memory>
#include <mutex>

class BatchController;
struct MainSettings;

// The batch sort run and the undo run: one of them at a time, each started
// with snapshots (rule table, batch, settings). What they report comes here
// through the relay: outcomes and ends go to the batch controller, the rest
// is announced. Reports of a batch that has since been replaced are dropped
// on the way, so windows only ever hear of the listed batch's.
class RunController : public QObject, private SortRunView
{
    Q_OBJECT
public:
    RunController(BatchController &batch, const MainSettings &settings, RuleStore &rules, QObject *parent = nullptr);
    ~RunController() override;

    void setQuestions(RunQuestions *questions) { m_questions = questions; }

    // Sort does nothing unless a batch waits to be sorted (canSort()), nor
    // while a run goes on or dropped items are still being taken.
    bool startSort();
    // Undo does nothing unless the last sort can be taken back (canUndo()),
    // nor while a run goes on.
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
    // What the status line says and which phases are going on, as the runs
    // last reported them.
    const QString &statusText() const { return m_statusText; }
    const RunPhases &phases() const { return m_phases; }

    SortThreadClass &SortThread() { return m_sortThread; }
    UndoThreadClass &UndoThread() { return m_undoThread; }

signals:
    // A run's first report has been applied.
    void runBegan();
    // A run's last report has been applied (the batch controller has its end).
    void runFinished();
    void statusTextChanged(const QString &text);
    void phasesChanged(const RunPhases &phases);
    // The run ended with the quit-after-sorting option on.
    void quitRequested();

private:
    void reportFailedStart(const QString &what);
    // What the runs report and ask (their threads).
    void runStarted() override;
    void setStatusText(const QString &text) override;
    void setPhases(const RunPhases &phases) override;
    void setRowOutcome(quint64 batchGeneration, int row, const RowOutcome &outcome) override;
    void runEnded(const RunSummary &summary) override;
    void showMessage(const QString &text) override;
    StopAnswer askContinue(const QString &text) override;
    ReplaceAnswer askReplace(const ReplaceQuestion &question) override;

    void takePendingOutcomes();

    BatchController &m_batch;
    const MainSettings &m_settings;
    RuleStore &m_rules;
    RunQuestions *m_questions = nullptr; // null: every question is answered Cancel / No
    bool m_quitting = false; // no run starts once the quit has begun
    QString m_statusText;
    RunPhases m_phases;
    // Outcomes reported and not yet applied, in order; the relay applies them
    // in one go at most every few dozen milliseconds.
    std::mutex m_outcomesMutex;
    std::vector<std::pair<quint64, std::pair<int, RowOutcome>>> m_pendingOutcomes;
    // The road of the batch sort's and the undo's reports and questions (the
    // watch slots take the slot controller's). Declared before the threads:
    // they report to it until they are joined.
    RunRelay m_relay;
    SortThreadClass m_sortThread{*this};
    UndoThreadClass m_undoThread{*this};
    quint64 m_undoRunGeneration = 0; // the batch the running undo takes back
    enum class ActiveRun { None, Sort, Undo };
    ActiveRun m_activeRun = ActiveRun::None;
    bool m_runEndsInQuit = false;
};
