#pragma once

#include "engine/SortRunView.h"
#include "engine/UndoLog.h"
#include "intake/BatchIntake.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

struct MainSettings;

struct RunSummary;

// What the last run made of a row: the "Target Folder" text (empty until a
// run comes to it) and where it names paths.
struct BatchRowOutcome
{
    const QString &text;
    TextSpans paths;
};

// One row of the batch as it stands: the entry and its outcome.
struct BatchRow
{
    const BatchEntry &entry;
    BatchRowOutcome outcome;
};

// The batch of files waiting to be sorted, its rows' outcomes, the intake
// that fills it and the undo log of its last sort. GUI thread only; the
// file-system walk of an intake runs on a worker of its own, one intake after
// the other. Windows list the rows and follow the signals; nothing else keeps
// a copy of them.
class BatchController : public QObject
{
    Q_OBJECT
public:
    // `settings` gives the add-to-batch and subfolder options at each intake's start.
    explicit BatchController(const MainSettings &settings, QObject *parent = nullptr);
    ~BatchController() override;

    // ---- the batch (DateiPfadListeArray, DateiNameListeArray) ----
    int rowCount() const { return static_cast<int>(m_outcomeTexts.size()); }
    BatchRow row(int r) const
    {
        return BatchRow{m_batch->entries[size_t(r)], {m_outcomeTexts[size_t(r)], m_outcomePaths.value(r)}};
    }
    // The entries as they stand (a copy).
    BatchEntries DateiListe() const;
    // What the rows were listed from: items opened with the program show
    // their bundles as folders.
    IntakeSource listedFrom() const { return m_listedFrom; }
    // Changes whenever the batch is replaced, so a run's outcomes and its
    // undo log are taken only for the batch they belong to.
    quint64 batchGeneration() const { return m_generation; }
    // The batch as a run works on it: the very entries the rows list, shared.
    std::shared_ptr<const BatchSnapshot> snapshot() const { return m_batch; }
    // The batch's item count (AnzahlDatei), which "Sort" tests: 0 after an
    // undo, while the undone rows are still listed.
    int anzahlDatei() const { return AnzahlDatei; }
    // How many items were opened with the program (DragDropAppQuit);
    // "Timer1" sorts them.
    int dragDropAppQuit() const { return DragDropAppQuit; }
    // Items were opened with the program (before their intake is queued).
    void countOpenedItems(int count) { DragDropAppQuit += count; }

    // ---- the undo log of the last batch sort (UndoNameArray, UndoPfadArray) ----
    // Empty while nothing can be undone; always the log of the listed batch.
    const std::shared_ptr<const UndoLog> &UndoListe() const { return m_undoLog; }
    // The log holds a sort of the listed batch that can be taken back (StatusUndo).
    bool statusUndo() const { return StatusUndo; }

    // ---- what can be done now ----
    // A batch waits to be sorted: listed and not yet sorted, nor emptied.
    bool canSort() const { return m_waiting; }
    // The last sort of the listed batch can be taken back (no sort goes on).
    bool canUndo() const { return StatusUndo && !m_sortGoing; }

    // ---- intake ----
    // Queues items dropped on the window or opened with the program;
    // `unrepresentable` items were left out before (their names are no valid
    // UTF-8), and the intake ends by saying how many were left out in all.
    void takeItems(const QStringList &paths, IntakeSource source, int unrepresentable = 0);
    // An intake runs or waits.
    bool intakeBusy() const { return m_intakeBusy || !m_intakeQueue.empty(); }
    // "Sort" once every queued intake has been applied.
    void sortAfterIntake() { m_sortAfterIntake = true; }

    // ---- changes from the window and the runs ----
    // Lists `entries` as the batch, a new batch generation (the intake's
    // end). A new batch starts an empty undo log; entries added to the
    // batch keep the log it has. statusText goes with the announcement.
    void listBatch(BatchEntries entries, IntakeSource source, bool newBatch = true,
                   const QString &statusText = QString());
    // Whether rows may leave the batch now: it waits to be sorted, and no
    // intake or sort works on it. Row i and undo entry i describe the same
    // file only as long as no row leaves a sorted batch.
    bool canRemoveRows() const { return m_waiting && !m_sortGoing && !intakeBusy(); }
    // Removes rows (any order, duplicates and rows it does not have allowed)
    // from the batch; the remaining rows keep their order and outcomes.
    // Refused (false, nothing changes) unless canRemoveRows().
    bool removeRows(const std::vector<int> &rows);
    // Discards the waiting batch; the undo log stays as it is. Refused
    // (false, nothing changes) unless canRemoveRows().
    bool clearBatch();
    // What runs made of rows; taken only for the listed batch.
    void takeOutcomes(quint64 generation, const std::vector<std::pair<int, RowOutcome>> &outcomes);
    // A run ended: a sort leaves its log (and the batch sorted), an undo
    // spends it. Taken only as far as it belongs to the listed batch.
    void takeRunEnd(const RunSummary &summary);
    // A finished sort's log, taken only when it belongs to the listed batch.
    void takeUndoLog(std::shared_ptr<const UndoLog> log);

    // On quit: abandon the running intake and wait for its worker.
    void cancelAndWait();

signals:
    // The intake's walk began on a single folder's subfolders.
    void searchingSubfolders();
    // Every row is about to be replaced, and has been (a new batch generation).
    void rowsAboutToBeReplaced();
    void rowsReplaced();
    // A new batch is listed (an intake's end); statusText, when not empty,
    // is what the status line says now.
    void batchReplaced(const QString &statusText);
    // Rows first..last are about to go, and have gone.
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    // Outcomes of `count` rows between first and last came in.
    void outcomesChanged(int first, int last, int count);
    // What canSort() or canUndo() says may have changed.
    void stateChanged();
    // An intake has been applied (or had nothing to take).
    void intakeFinished();
    // Items opened with the program have all been taken: sort them now.
    void sortRequested();

private:
    // Only the run controller starts a sort of the listed batch.
    friend class RunController;
    // A sort of the listed batch has begun.
    void sortStarted() { m_sortGoing = true; }

    struct IntakeRequest
    {
        QStringList paths;
        IntakeSource source;
        int unrepresentable = 0;
    };
    // Starts the queued intakes until one runs; one that gets no thread is
    // told and passed over.
    void startNextIntake();
    // Starts the front request's walk on a worker; false when the system
    // gives no thread for it.
    bool startIntake();
    void applyIntake(IntakeOutcome outcome);
    void setBatch(BatchEntries entries, IntakeSource source);

    const MainSettings &m_settings;
    // The rows: the entries, which runs share as their snapshot (its
    // generation is the listed batch's), and each row's outcome: its text,
    // and the paths in it for the few rows whose text names any, so a row
    // that names none costs its text alone.
    std::shared_ptr<BatchSnapshot> m_batch = std::make_shared<BatchSnapshot>();
    std::vector<QString> m_outcomeTexts;
    QHash<int, TextSpans> m_outcomePaths;
    // The counters under the names the program's design gives them; only
    // this owner changes them.
    int AnzahlDatei = 0;
    int DragDropAppQuit = 0;
    bool StatusUndo = false;
    IntakeSource m_listedFrom = IntakeSource::Drop;
    quint64 m_generation = 1;
    bool m_waiting = false;   // listed and not yet sorted
    bool m_sortGoing = false; // a sort works on the listed batch
    std::shared_ptr<const UndoLog> m_undoLog = std::make_shared<UndoLog>();

    std::deque<IntakeRequest> m_intakeQueue;
    bool m_intakeBusy = false;
    IntakeRequest m_currentIntake;
    quint64 m_intakeGeneration = 0; // the batch the running intake started from
    std::shared_ptr<std::atomic<bool>> m_intakeCancel = std::make_shared<std::atomic<bool>>(false);
    bool m_sortAfterIntake = false;
    int m_refusedIntakes = 0; // refused since the last time the user was told
    QPointer<QThread> m_intakeThread;
};
