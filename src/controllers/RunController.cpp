#include "controllers/RunController.h"

#include "controllers/BatchController.h"
#include "settings/SettingsFiles.h"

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
    if (m_quitting || busy() || m_batch.intakeBusy())
        return false;
    auto batch = std::make_shared<BatchSnapshot>();
    batch->generation = m_batch.batchGeneration();
    batch->entries = m_batch.DateiListe();
    m_sortRunGeneration = batch->generation;
    if (!m_sortThread.start(SortRunInput{m_rules.current(), std::move(batch), m_settings.AutoQuitStatus})) {
        if (m_sortThread.startFailed())
            reportFailedStart(QStringLiteral("Sort"));
        return false;
    }
    m_activeRun = ActiveRun::Sort;
    m_runEndsInQuit = m_settings.AutoQuitStatus;
    return true;
}

bool RunController::startUndo()
{
    if (m_quitting || busy())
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
    showMessageBox(FailedStartText(what), [] {});
}

QString RunController::FailedStartText(const QString &what)
{
    return QStringLiteral("%1 could not be started: the system cannot start another task at the moment. Please try again.")
        .arg(what);
}

void RunController::stopForQuit()
{
    m_quitting = true;
    // Open questions are answered Cancel / No, the runs stop at their next
    // file, and the workers are joined before anything is torn down.
    m_runView->close();
    m_undoThread.StopUndo = true;
    m_sortThread.requestQuit();
    if (m_display)
        m_display->closeOpenQuestions();
    m_batch.cancelAndWait();
    m_sortThread.wait();
    m_undoThread.wait();
}

void RunController::applyRunEnded()
{
    m_activeRun = ActiveRun::None;
    emit runFinished();
}

void RunController::applyStatusText(const QString &text)
{
    // An undo whose batch a drop has replaced works on rows no longer listed:
    // its texts ("R e a d y" at its end among them) would overwrite what the
    // status line says of the new batch.
    if (m_activeRun == ActiveRun::Undo && m_undoRunGeneration != m_batch.batchGeneration())
        return;
    if (m_display)
        m_display->showStatusText(text);
}

void RunController::applyPhaseLights(const PhaseLights &lights)
{
    if (m_display)
        m_display->showPhaseLights(lights);
}

void RunController::applyRowOutcomes(quint64 generation, const std::vector<std::pair<int, QString>> &rows)
{
    // Rows of a batch that has since been replaced belong to nothing listed.
    if (m_display && generation == m_batch.batchGeneration())
        m_display->showRowOutcomes(rows);
}

void RunController::applyScroll(quint64 generation, int rows)
{
    if (m_display && generation == m_batch.batchGeneration())
        m_display->scrollRows(rows);
}

void RunController::applyControlEnabled(RunControl control, bool enabled)
{
    // A sort whose batch was replaced while it ran leaves the new batch
    // waiting: its end does not take the new batch's Sort button away, nor
    // offer to undo a log that no longer belongs to the list.
    // Only a sort enables Undo or disables Sort, so this tells it apart.
    const bool sortOfOldBatch = m_sortRunGeneration != 0 && m_sortRunGeneration != m_batch.batchGeneration();
    switch (control) {
    case RunControl::SortButton:
        if (sortOfOldBatch && !enabled && m_batch.AnzahlDatei > 0)
            return;
        break;
    case RunControl::UndoButton:
    case RunControl::EditUndo:
        if (sortOfOldBatch && enabled)
            return;
        break;
    case RunControl::PrefButton:
        break;
    }
    if (m_display)
        m_display->showControlEnabled(control, enabled);
}

void RunController::applyUndoLog(std::shared_ptr<const UndoLog> log) { m_batch.takeUndoLog(std::move(log)); }

void RunController::applyUndoFinished(quint64 generation) { m_batch.undoFinished(generation); }

void RunController::applyQuit() { emit quitRequested(); }

void RunController::showMessageBox(const QString &text, std::function<void()> closed)
{
    if (m_display)
        m_display->showMessageBox(text, std::move(closed));
    else
        closed();
}

void RunController::showStopQuestion(const QString &text, std::function<void(StopAnswer)> answered)
{
    if (m_display)
        m_display->showStopQuestion(text, std::move(answered));
    else
        answered(StopAnswer::No);
}

void RunController::showReplaceQuestion(const ReplaceQuestion &question, std::function<void(ReplaceAnswer)> answered)
{
    if (m_display)
        m_display->showReplaceQuestion(question, std::move(answered));
    else
        answered(ReplaceAnswer::Cancel);
}
