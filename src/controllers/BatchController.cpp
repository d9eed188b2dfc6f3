#include "controllers/BatchController.h"

#include "engine/RunThread.h"
#include "engine/SortRunView.h"
#include "platform/EventGuard.h"
#include "platform/Messages.h"
#include "settings/SettingsFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

BatchController::BatchController(const MainSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

BatchController::~BatchController() { cancelAndWait(); }

void BatchController::setBatch(BatchEntries entries, IntakeSource source)
{
    emit rowsAboutToBeReplaced();
    ++m_generation;
    m_listedFrom = source;
    // A run may still hold the old entries; the new ones are a snapshot of
    // their own.
    m_batch = std::make_shared<BatchSnapshot>(BatchSnapshot{m_generation, std::move(entries)});
    m_outcomeTexts.assign(m_batch->entries.size(), QString());
    m_outcomePaths.clear();
    emit rowsReplaced();
}

BatchEntries BatchController::DateiListe() const { return m_batch->entries; }

void BatchController::takeItems(const QStringList &paths, IntakeSource source, int unrepresentable)
{
    m_intakeQueue.push_back(IntakeRequest{paths, source, unrepresentable});
    if (!m_intakeBusy)
        startNextIntake();
}

void BatchController::startNextIntake()
{
    while (!m_intakeQueue.empty() && !m_intakeBusy) {
        if (startIntake())
            return;
        // No thread could be had for it: its items are not taken, the user
        // is told (once for every intake refused in the same moment), and
        // the intake goes on with the next request as if this one had found
        // nothing.
        if (m_refusedIntakes++ == 0)
            QTimer::singleShot(0, this, [this] {
                m_refusedIntakes = 0;
                Messages::show(RunThread::failedStartText(QStringLiteral("Taking in the items")));
            });
        emit intakeFinished();
        if (m_intakeQueue.empty() && m_sortAfterIntake) {
            m_sortAfterIntake = false;
            emit sortRequested();
        }
    }
}

bool BatchController::startIntake()
{
    const IntakeRequest request = m_intakeQueue.front();
    m_intakeQueue.pop_front();
    m_currentIntake = request;
    m_intakeGeneration = m_generation;

    const IntakeSettings settings{m_settings.AddFilesStatus, m_settings.SubFolderStatus, m_intakeCancel.get()};
    IntakeState state;
    state.AnzahlDatei = AnzahlDatei;
    state.batchWaiting = m_waiting && !m_sortGoing;
    state.undoLogEmpty = m_undoLog->isEmpty();

    // The walk works on the snapshot of the batch it started from: the batch
    // may change while it runs.
    QPointer<BatchController> self(this);
    QThread *thread = QThread::create([self, request, settings, state, batch = m_batch]() mutable {
        state.batch = &batch->entries;
        IntakeOutcome outcome;
        try {
            outcome = ::takeItems(request.paths, request.source, settings, state);
        } catch (...) {
            // Nothing is taken; the window goes on with the next intake.
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, outcome = std::move(outcome)]() mutable {
                if (self)
                    EventGuard::run("RefillFileList", [&] { self->applyIntake(std::move(outcome)); });
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // QThread::start says nothing when the system refuses a thread: it is
    // then neither running nor finished, and would never report back.
    if (!FaultInjection::shouldFail(FaultInjection::Op::StartThread, request.paths.value(0)))
        thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        delete thread;
        return false;
    }
    m_intakeBusy = true;
    m_intakeThread = thread;

    if (settings.SubFolderStatus && request.paths.size() == 1) {
        const QFileInfo info(request.paths.front());
        if (info.isDir() && (request.source == IntakeSource::AppIcon || !isAppBundleName(info.fileName())))
            emit searchingSubfolders();
    }
    return true;
}

void BatchController::applyIntake(IntakeOutcome outcome)
{
    m_intakeBusy = false;
    m_intakeThread = nullptr;
    if (outcome.changed && !outcome.newBatch && m_intakeGeneration != m_generation) {
        // The batch it was to join changed meanwhile: take the items again.
        m_intakeQueue.push_front(m_currentIntake);
        startNextIntake();
        return;
    }
    if (outcome.changed)
        listBatch(std::move(outcome.batch), outcome.source, outcome.newBatch, outcome.statusText);
    // Said once the batch is listed, and outside this handler, so the
    // message never holds up the next intake.
    if (const int left = m_currentIntake.unrepresentable + outcome.unrepresentable; left > 0)
        QTimer::singleShot(0, this, [left] { Messages::show(unrepresentableText(left)); });
    emit intakeFinished();
    if (m_intakeQueue.empty() && m_sortAfterIntake) {
        m_sortAfterIntake = false;
        emit sortRequested();
    }
    startNextIntake();
}

void BatchController::listBatch(BatchEntries entries, IntakeSource source, bool newBatch,
                                const QString &statusText)
{
    setBatch(std::move(entries), source);
    if (newBatch)
        m_undoLog = std::make_shared<UndoLog>(m_generation);
    AnzahlDatei = rowCount();
    StatusUndo = false;
    m_waiting = rowCount() > 0;
    emit batchReplaced(statusText);
    emit stateChanged();
}

bool BatchController::removeRows(const std::vector<int> &rows)
{
    // A window's question can be answered after the batch it asked about
    // was sorted (the start timer's Sort) or while an intake joins it: rows
    // taken out then would part the rows from their undo entries.
    if (!canRemoveRows())
        return false;
    // The same batch, less some rows: its generation stays. Runs work on
    // snapshots of their own, so the rows go in place, a run of rows at a
    // time from the bottom up.
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(), [&](int r) { return r < 0 || r >= rowCount(); }),
                 sorted.end());
    // A run or an intake that took the batch keeps it as it was.
    if (m_batch.use_count() > 1)
        m_batch = std::make_shared<BatchSnapshot>(*m_batch);
    BatchEntries &entries = m_batch->entries;
    for (auto last = sorted.rbegin(); last != sorted.rend();) {
        auto first = last;
        while (std::next(first) != sorted.rend() && *std::next(first) == *first - 1)
            ++first;
        emit rowsAboutToBeRemoved(*first, *last);
        entries.erase(entries.begin() + *first, entries.begin() + *last + 1);
        m_outcomeTexts.erase(m_outcomeTexts.begin() + *first, m_outcomeTexts.begin() + *last + 1);
        if (!m_outcomePaths.isEmpty()) {
            // The rows below move up by as many rows.
            QHash<int, TextSpans> moved;
            for (auto p = m_outcomePaths.cbegin(); p != m_outcomePaths.cend(); ++p)
                if (p.key() < *first || p.key() > *last)
                    moved.insert(p.key() > *last ? p.key() - (*last - *first + 1) : p.key(), p.value());
            m_outcomePaths = std::move(moved);
        }
        emit rowsRemoved(*first, *last);
        last = std::next(first);
    }
    AnzahlDatei = std::max(0, AnzahlDatei - static_cast<int>(sorted.size()));
    if (AnzahlDatei == 0)
        m_waiting = false;
    emit stateChanged();
    return true;
}

bool BatchController::clearBatch()
{
    if (!canRemoveRows())
        return false;
    setBatch({}, m_listedFrom);
    AnzahlDatei = 0;
    m_waiting = false;
    emit stateChanged();
    return true;
}

void BatchController::takeOutcomes(quint64 generation, const std::vector<std::pair<int, RowOutcome>> &outcomes)
{
    // Outcomes of a batch that has since been replaced belong to nothing listed.
    if (generation != m_generation)
        return;
    int first = rowCount();
    int last = -1;
    int count = 0;
    for (const auto &[r, outcome] : outcomes) {
        if (r < 0 || r >= rowCount())
            continue;
        m_outcomeTexts[size_t(r)] = outcome.text;
        if (outcome.paths.isEmpty())
            m_outcomePaths.remove(r);
        else
            m_outcomePaths.insert(r, outcome.paths);
        first = std::min(first, r);
        last = std::max(last, r);
        ++count;
    }
    if (count > 0)
        emit outcomesChanged(first, last, count);
}

void BatchController::takeRunEnd(const RunSummary &summary)
{
    if (summary.undo) {
        // The undone batch stays listed, with nothing left to sort.
        StatusUndo = false;
        if (summary.batchGeneration == m_generation) {
            m_undoLog = std::make_shared<UndoLog>(m_generation);
            AnzahlDatei = 0;
        }
    } else {
        m_sortGoing = false;
        // A sort whose batch was replaced while it ran leaves the new batch
        // waiting and offers no undo of a log that is no longer listed.
        if (summary.batchGeneration == m_generation)
            m_waiting = false;
        takeUndoLog(summary.undoLog);
    }
    emit stateChanged();
}

void BatchController::takeUndoLog(std::shared_ptr<const UndoLog> log)
{
    if (!log || log->batchGeneration() != m_generation)
        return;
    m_undoLog = std::move(log);
    StatusUndo = true;
    emit stateChanged();
}

void BatchController::cancelAndWait()
{
    *m_intakeCancel = true;
    if (m_intakeThread)
        m_intakeThread->wait();
}
