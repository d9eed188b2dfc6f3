#pragma once

#include "engine/ReplaceQuestion.h"
#include "platform/TextSpans.h"

#include <QString>
#include <memory>

class UndoLog;

// Which steps of the work on one file are going on: reading the file,
// finding its rule, writing it to its place. More than one may be going on.
struct RunPhases
{
    bool reading = false;
    bool ruling = false;
    bool writing = false;

    bool operator==(const RunPhases &) const = default;
};

enum class StopAnswer { Yes, No };

// What a run made of one row: the row's text, and where in it the text names
// a path of the row's item or of the folders the run worked in, so that a
// list short of room can shorten a path before the words that say what
// happened.
struct RowOutcome
{
    QString text;
    TextSpans paths;
};

// What a row adds for an item placed, or put back, whose file system refused
// it its dates (a drive mounted for every user): why.
inline QString datesNotKeptNote(const QString &why) { return QStringLiteral("its dates could not be kept: %1").arg(why); }

// What a run leaves behind when it ends.
struct RunSummary
{
    quint64 batchGeneration = 0; // the batch the run worked on
    // A sort: the undo log it filled, from which it can now be taken back.
    // An undo: null; the log it took back is spent.
    std::shared_ptr<const UndoLog> undoLog;
    bool undo = false;
    // The run ended as it should with quit-after-sorting on: the program quits.
    bool quit = false;
};

// What a batch sort run or an undo run says while it works, and what it asks.
// The run calls it from its own thread; the program's side carries the calls
// to the GUI thread. It says what happens, never how it is shown.
//
// Reports never block the run. Status and phases are states (only the latest
// counts), so the receiver may keep only the latest and apply row outcomes in
// batches, at its own pace. The run only reports a change: the same phases
// are not sent twice in a row.
//
// Questions and messages block the run until they are answered. On quit the
// program answers every pending and later one at once: Cancel, No, or closed.
class SortRunView
{
public:
    virtual ~SortRunView() = default;

    // ---- reports: a receiver takes the ones it needs ----
    // The first report of every run.
    virtual void runStarted() {}
    // What the run is doing now ("Sorting file 3 of 7").
    virtual void setStatusText(const QString &text) { (void)text; }
    virtual void setPhases(const RunPhases &phases) { (void)phases; }
    // What became of row `row` of the batch of generation `batchGeneration`.
    virtual void setRowOutcome(quint64 batchGeneration, int row, const RowOutcome &outcome)
    {
        (void)batchGeneration, (void)row, (void)outcome;
    }
    // The very last report of every run, after its end steps, also after a
    // failure (then without the quit).
    virtual void runEnded(const RunSummary &summary) { (void)summary; }

    // ---- questions: every receiver answers them ----

    // A message with one OK button and no title; returns once closed.
    virtual void showMessage(const QString &text) = 0;
    // The stop prompt: Yes and No, no title.
    virtual StopAnswer askContinue(const QString &text) = 0;
    virtual ReplaceAnswer askReplace(const ReplaceQuestion &question) = 0;
};
