#pragma once

#include "engine/UndoLog.h"
#include "intake/BatchIntake.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

struct MainSettings;

// The batch of files waiting to be sorted, the intake that fills it and the
// undo log of its last sort. GUI thread only; the file-system walk of an
// intake runs on a worker of its own, one intake after the other. The main
// window lists the batch and shows what the signals say.
class BatchController : public QObject
{
    Q_OBJECT
public:
    // `settings` gives the add-to-batch and subfolder options at each intake's start.
    explicit BatchController(const MainSettings &settings, QObject *parent = nullptr);
    ~BatchController() override;

    // ---- the batch (DateiPfadListeArray, DateiNameListeArray) ----
    const BatchEntries &DateiListe() const { return *m_batch; }
    std::shared_ptr<const BatchEntries> batchSnapshot() const { return m_batch; }
    // Changes whenever the batch is replaced or changed, so a run's reports
    // and its undo log are taken only for the batch they belong to.
    quint64 batchGeneration() const { return m_generation; }
    // The batch's item count, which "Sort" tests: 0 after an undo, while the
    // undone rows are still listed.
    int AnzahlDatei = 0;
    // How many items were opened with the program; "Timer1" sorts them.
    int DragDropAppQuit = 0;

    // ---- the undo log of the last batch sort (UndoNameArray, UndoPfadArray) ----
    // Empty while nothing can be undone; always the log of the listed batch.
    const std::shared_ptr<const UndoLog> &UndoListe() const { return m_undoLog; }
    bool StatusUndo = false;

    // ---- intake ----
    // Queues items dropped on the window or opened with the program;
    // `unrepresentable` items were left out before (their names are no valid
    // UTF-8), and the intake ends by saying how many were left out in all.
    void takeItems(const QStringList &paths, IntakeSource source, int unrepresentable = 0);
    // An intake runs or waits.
    bool intakeBusy() const { return m_intakeBusy || !m_intakeQueue.empty(); }
    // Whether a batch is waiting to be sorted when an intake starts (the
    // window's Sort button is on and no sort works on the batch).
    std::function<bool()> batchWaiting = [] { return false; };
    // "Sort" once every queued intake has been applied.
    void sortAfterIntake() { m_sortAfterIntake = true; }

    // ---- changes from the window and the runs ----
    // Removes rows (any order) from the batch.
    void removeRows(const std::vector<int> &rows);
    // Discards the waiting batch; the undo log stays as it is.
    void clearBatch();
    // A finished sort's log, taken only when it belongs to the listed batch.
    void takeUndoLog(std::shared_ptr<const UndoLog> log);
    // An undo ended: the undone batch stays listed, with nothing left to sort.
    void undoFinished(quint64 generation);

    // On quit: abandon the running intake and wait for its worker.
    void cancelAndWait();

signals:
    // The intake's walk began on a single folder's subfolders.
    void searchingSubfolders();
    // An intake replaced the batch (listed anew from `source`); statusText,
    // when not empty, is the status line's new text.
    void batchReplaced(IntakeSource source, const QString &statusText);
    // An intake has been applied (or had nothing to take).
    void intakeFinished();
    // Items opened with the program have all been taken: sort them now.
    void sortRequested();

private:
    struct IntakeRequest
    {
        QStringList paths;
        IntakeSource source;
        int unrepresentable = 0;
    };
    void startNextIntake();
    void applyIntake(const IntakeOutcome &outcome);
    void setBatch(BatchEntries entries);

    const MainSettings &m_settings;
    std::shared_ptr<const BatchEntries> m_batch = std::make_shared<const BatchEntries>();
    quint64 m_generation = 1;
    std::shared_ptr<const UndoLog> m_undoLog = std::make_shared<UndoLog>();

    std::deque<IntakeRequest> m_intakeQueue;
    bool m_intakeBusy = false;
    IntakeRequest m_currentIntake;
    quint64 m_intakeGeneration = 0; // the batch the running intake started from
    std::shared_ptr<std::atomic<bool>> m_intakeCancel = std::make_shared<std::atomic<bool>>(false);
    bool m_sortAfterIntake = false;
    QPointer<QThread> m_intakeThread;
};
