#include "controllers/RunController.h"

#include "controllers/BatchController.h"
#include "settings/SettingsFiles.h"

namespace {
// The order in which a flush applies the latest state of each kind.
enum StateKey { OutcomesKey, PhasesKey, StatusKey };
} // namespace

RunController::RunController(BatchController &batch, const MainSettings &settings, RuleStore &rules, QObject *parent)
    : QObject(parent), m_batch(batch), m_settings(settings), m_rules(rules)
{
}

RunController::~RunController() { stopForQuit(); }

bool RunController::busy() const
{
    return m_activeRun != ActiveRun::None || m_sortThread.isRunning() || m_undoThread.isRunning();
}

bool RunController::startSort()
{
    // Only a batch that waits is sorted: a sorted, undone or emptied one
    // would be run again and its undo log replaced by one of nothing.
    if (m_quitting || busy() || m_batch.intakeBusy() || !m_batch.canSort())
        return false;
    if (!m_sortThread.start(SortRunInput{m_rules.current(), m_batch.snapshot(), m_settings.AutoQuitStatus})) {
        if (m_sortThread.startFailed())
            reportFailedStart(QStringLiteral("Sort"));
        return false;
    }
    m_batch.sortStarted();
    m_activeRun = ActiveRun::Sort;
    m_runEndsInQuit = m_settings.AutoQuitStatus;
    return true;
}

bool RunController::startUndo()
{
    // Only a sort that can still be taken back is: anything else would run
    // an undo of nothing and mark the rows as undone.
    if (m_quitting || busy() || !m_batch.canUndo())
        return false;
    m_undoRunGeneration = m_batch.UndoListe()->batchGeneration();
    if (!m_undoThread.start(UndoRunInput{m_batch.UndoListe(), m_settings.AutoQuitStatus})) {
        if (m_undoThread.startFailed())
            reportFailedStart(QStringLiteral("Undo"));
        return false;
    }
    m_activeRun = ActiveRun::Undo;
    m_runEndsInQuit = m_settings.AutoQuitStatus;
    return true;
}

// A run whose thread could not be made never began: nothing of the batch or
// the undo log changed, no run counts as going on, and the user learns why
// once; pressing the button again tries anew.
void RunController::reportFailedStart(const QString &what)
{
    m_activeRun = ActiveRun::None;
    if (m_questions)
        m_questions->showMessageBox(RunThread::failedStartText(what), [] {});
}

void RunController::stopForQuit()
{
    m_quitting = true;
    // The runs are told to stop before their open questions are answered
    // Cancel / No, so a run that gets its answer stops at its next file; the
    // workers are joined before anything is torn down.
    m_undoThread.StopUndo = true;
    m_sortThread.requestQuit();
    m_relay.close();
    if (m_questions)
        m_questions->closeOpenQuestions();
    m_batch.cancelAndWait();
    m_sortThread.wait();
    m_undoThread.wait();
}

// ---- what the runs report (their threads), applied on the GUI thread -------

void RunController::runStarted()
{
    m_relay.post([this] { emit runBegan(); });
}

void RunController::setStatusText(const QString &text)
{
    m_relay.postLatest(StatusKey, [this, text] {
        // An undo whose batch a drop has replaced works on rows no longer
        // listed: its texts ("R e a d y" at its end among them) would
        // overwrite what the status line says of the new batch.
        if (m_activeRun == ActiveRun::Undo && m_undoRunGeneration != m_batch.batchGeneration())
            return;
        m_statusText = text;
        emit statusTextChanged(text);
    });
}

void RunController::setPhases(const RunPhases &phases)
{
    m_relay.postLatest(PhasesKey, [this, phases] {
        m_phases = phases;
        emit phasesChanged(phases);
    });
}

void RunController::setRowOutcome(quint64 batchGeneration, int row, const RowOutcome &outcome)
{
    {
        std::lock_guard lock(m_outcomesMutex);
        m_pendingOutcomes.emplace_back(batchGeneration, std::pair(row, outcome));
    }
    m_relay.postLatest(OutcomesKey, [this] { takePendingOutcomes(); });
}

void RunController::takePendingOutcomes()
{
    std::vector<std::pair<quint64, std::pair<int, RowOutcome>>> pending;
    {
        std::lock_guard lock(m_outcomesMutex);
        pending.swap(m_pendingOutcomes);
    }
    // One change per batch generation in a row.
    std::vector<std::pair<int, RowOutcome>> rows;
    for (size_t i = 0; i < pending.size(); ++i) {
        rows.push_back(std::move(pending[i].second));
        if (i + 1 == pending.size() || pending[i + 1].first != pending[i].first) {
            m_batch.takeOutcomes(pending[i].first, rows);
            rows.clear();
        }
    }
}

void RunController::runEnded(const RunSummary &summary)
{
    m_relay.post([this, summary] {
        takePendingOutcomes();
        m_batch.takeRunEnd(summary);
        if (summary.quit)
            emit quitRequested();
        m_activeRun = ActiveRun::None;
        emit runFinished();
    });
}

// ---- questions: the run waits for the answer, the window's box does not -----

void RunController::showMessage(const QString &text) { m_relay.showMessage(m_questions, text); }

StopAnswer RunController::askContinue(const QString &text) { return m_relay.askContinue(m_questions, text); }

ReplaceAnswer RunController::askReplace(const ReplaceQuestion &question)
{
    return m_relay.askReplace(m_questions, question);
}
