#include "controllers/BatchController.h"

#include "platform/EventGuard.h"
#include "platform/Messages.h"
#include "settings/SettingsFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

BatchController::BatchController(const MainSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

BatchController::~BatchController() { cancelAndWait(); }

void BatchController::setBatch(BatchEntries entries)
{
    ++m_generation;
    m_batch = std::make_shared<const BatchEntries>(std::move(entries));
}

void BatchController::takeItems(const QStringList &paths, IntakeSource source, int unrepresentable)
{
    m_intakeQueue.push_back(IntakeRequest{paths, source, unrepresentable});
    if (!m_intakeBusy)
        startNextIntake();
}

void BatchController::startNextIntake()
{
    if (m_intakeQueue.empty())
        return;
    const IntakeRequest request = m_intakeQueue.front();
    m_intakeQueue.pop_front();
    m_intakeBusy = true;
    m_currentIntake = request;
    m_intakeGeneration = m_generation;

    const IntakeSettings settings{m_settings.AddFilesStatus, m_settings.SubFolderStatus, m_intakeCancel.get()};
    IntakeState state;
    state.AnzahlDatei = AnzahlDatei;
    state.sortEnabled = batchWaiting();
    state.undoLogEmpty = m_undoLog->isEmpty();

    if (settings.SubFolderStatus && request.paths.size() == 1) {
        const QFileInfo info(request.paths.front());
        if (info.isDir() && (request.source == IntakeSource::AppIcon || !isAppBundleName(info.fileName())))
            emit searchingSubfolders();
    }

    // The walk works on the snapshot of the batch it started from: the batch
    // may change while it runs.
    QPointer<BatchController> self(this);
    QThread *thread = QThread::create([self, request, settings, state, batch = m_batch]() mutable {
        state.batch = batch.get();
        IntakeOutcome outcome;
        try {
            outcome = ::takeItems(request.paths, request.source, settings, state);
        } catch (...) {
            // Nothing is taken; the window goes on with the next intake.
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, outcome = std::move(outcome)] {
                if (self)
                    EventGuard::run("RefillFileList", [&] { self->applyIntake(outcome); });
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_intakeThread = thread;
    thread->start();
}

void BatchController::applyIntake(const IntakeOutcome &outcome)
{
    m_intakeBusy = false;
    m_intakeThread = nullptr;
    if (outcome.changed && !outcome.newBatch && m_intakeGeneration != m_generation) {
        // The batch it was to join changed meanwhile: take the items again.
        m_intakeQueue.push_front(m_currentIntake);
        startNextIntake();
        return;
    }
    if (outcome.changed) {
        setBatch(outcome.batch);
        if (outcome.newBatch)
            m_undoLog = std::make_shared<UndoLog>(m_generation);
        AnzahlDatei = static_cast<int>(m_batch->size());
        StatusUndo = false;
        emit batchReplaced(outcome.source, outcome.statusText);
    }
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

void BatchController::removeRows(const std::vector<int> &rows)
{
    // The same batch, less some rows: its generation stays.
    auto entries = std::make_shared<BatchEntries>(*m_batch);
    ::removeRows(*entries, rows);
    m_batch = std::move(entries);
    AnzahlDatei = std::max(0, AnzahlDatei - static_cast<int>(rows.size()));
}

void BatchController::clearBatch()
{
    setBatch({});
    AnzahlDatei = 0;
}

void BatchController::takeUndoLog(std::shared_ptr<const UndoLog> log)
{
    if (!log || log->batchGeneration() != m_generation)
        return;
    m_undoLog = std::move(log);
    StatusUndo = true;
}

void BatchController::undoFinished(quint64 generation)
{
    StatusUndo = false;
    if (generation != m_generation)
        return;
    m_undoLog = std::make_shared<UndoLog>(m_generation);
    AnzahlDatei = 0;
}

void BatchController::cancelAndWait()
{
    *m_intakeCancel = true;
    if (m_intakeThread)
        m_intakeThread->wait();
}
