#pragma once

#include "engine/QuestionRelay.h"
#include "engine/UndoThreadClass.h"

#include <QElapsedTimer>
#include <QObject>
#include <mutex>
#include <variant>
#include <vector>

// What the main window does with a run's reports, on the GUI thread.
class RunViewSink
{
public:
    virtual ~RunViewSink() = default;
    virtual void applyStatusText(const QString &text) = 0;
    virtual void applyPhaseLights(const PhaseLights &lights) = 0;
    // Rows of one batch generation; the sink ignores a generation it no longer lists.
    virtual void applyRowOutcomes(quint64 generation, const std::vector<std::pair<int, QString>> &rows) = 0;
    virtual void applyScroll(quint64 generation, int rows) = 0;
    virtual void applyControlEnabled(RunControl control, bool enabled) = 0;
    virtual void applyUndoLog(std::shared_ptr<const UndoLog> log) = 0;
    virtual void applyUndoFinished(quint64 generation) = 0;
    virtual void applyQuit() = 0;
    // The run's last report has been applied.
    virtual void applyRunEnded() = 0;
    // Questions and messages: each puts its box up and returns at once; the
    // box calls `answered` (`closed`) once the user has answered it.
    virtual void showMessageBox(const QString &text, std::function<void()> closed) = 0;
    virtual void showStopQuestion(const QString &text, std::function<void(StopAnswer)> answered) = 0;
    virtual void showReplaceQuestion(const ReplaceQuestion &question, std::function<void(ReplaceAnswer)> answered) = 0;
};

// The runs' view of the main window. Called from a run's thread, it collects
// the reports and hands them to the GUI thread at most every few dozen
// milliseconds: the status line and the lights as their latest state, row
// texts in one batch per flush. Everything else (controls, the undo log, the
// end of a run, quitting, questions) keeps its order with the reports before
// it. Questions block the run until the GUI answers (the GUI thread itself
// never waits for them); after close() they get Cancel / No at once.
class GuiRunView : public QObject, public UndoRunView
{
    Q_OBJECT

public:
    // `sink` lives on the GUI thread, as does this object.
    explicit GuiRunView(RunViewSink &sink, QObject *parent = nullptr);

    // On quit: answer open and later questions at once.
    void close() { m_relay.close(); }
    // Applies everything collected so far (GUI thread).
    void flushNow();

    void setStatusText(const QString &text) override;
    void setPhaseLights(const PhaseLights &lights) override;
    void setRowOutcome(quint64 batchGeneration, int row, const QString &text) override;
    void scrollFileList(quint64 batchGeneration, int rows) override;
    void setControlEnabled(RunControl control, bool enabled) override;
    void setUndoLog(std::shared_ptr<const UndoLog> log) override;
    void undoFinished(quint64 batchGeneration) override;
    void quitApplication() override;
    void runEnded() override;
    void showMessage(const QString &text) override;
    StopAnswer askContinue(const QString &text) override;
    ReplaceAnswer askReplace(const ReplaceQuestion &question) override;

    static constexpr int kFlushIntervalMs = 40;

private:
    struct Coalesced
    {
        std::optional<QString> status;
        std::optional<PhaseLights> lights;
        quint64 generation = 0;
        std::vector<std::pair<int, QString>> rows;
        int scroll = 0;
    };
    using Step = std::variant<Coalesced, std::function<void(RunViewSink &)>>;

    // The caller holds m_mutex.
    Coalesced &tail();
    Coalesced &coalesced(quint64 generation);
    void apply(Step &step);
    void push(std::function<void(RunViewSink &)> step);
    void schedule();

    RunViewSink &m_sink;
    QuestionRelay m_relay;
    std::mutex m_mutex;
    std::vector<Step> m_steps;
    bool m_flushPosted = false;
    QElapsedTimer m_sinceFlush; // GUI thread only
};
