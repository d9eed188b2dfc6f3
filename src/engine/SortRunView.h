#pragma once

#include "engine/ReplaceQuestion.h"

#include <QString>
#include <memory>

class UndoLog;

// The fill of one of the three phase lights.
enum class Light : quint8 { Idle, Active };

struct LightColour
{
    int red, green, blue;
};
inline constexpr LightColour kIdleFill{214, 219, 191};
inline constexpr LightColour kActiveFill{220, 80, 0};

// The three lights of the main window: "Reading", "Ruling", "Writing".
struct PhaseLights
{
    Light BGRead = Light::Idle;
    Light BGSort = Light::Idle;
    Light BGWrite = Light::Idle;

    bool operator==(const PhaseLights &) const = default;
};

// The controls of the main window that a run switches on and off.
enum class RunControl {
    SortButton,
    UndoButton,
    PrefButton,
    EditUndo, // the automatic enabling of the Edit menu's Undo item
};

enum class StopAnswer { Yes, No };

// What a batch sort run shows and asks on the main window. The run calls it
// from its own thread; the main window implements it on the GUI thread.
//
// Reports never block the run. Each one sets one item of the window's state
// (the status line, the lights, a cell, the scroll position, a control), so
// the GUI may keep only the latest status and lights and apply rows and
// scrolling in batches, repainting at its own pace. The run only reports a
// change: the same lights are not sent twice in a row.
//
// Questions and messages block the run until they are answered. A GUI
// carries them to its thread (see QuestionRelay) and, when the program quits,
// answers every pending and later one at once: Cancel, No, or closed.
class SortRunView
{
public:
    virtual ~SortRunView() = default;

    // The status line (JobMonitorFeld).
    virtual void setStatusText(const QString &text) = 0;
    // The fills of BGRead, BGSort and BGWrite.
    virtual void setPhaseLights(const PhaseLights &lights) = 0;
    // Column 2 ("Target Folder") of row `row` of the file list. A GUI ignores
    // rows of a batch generation that is no longer the one it lists.
    virtual void setRowOutcome(quint64 batchGeneration, int row, const QString &text) = 0;
    // Moves the file list's scroll position on by `rows`.
    virtual void scrollFileList(quint64 batchGeneration, int rows) = 0;
    virtual void setControlEnabled(RunControl control, bool enabled) = 0;
    // At the end of a run: the undo log the run filled, which the last sort
    // can now be undone from (StatusUndo). A GUI keeps it only while the log's
    // batch generation is still the batch it lists.
    virtual void setUndoLog(std::shared_ptr<const UndoLog> log) = 0;
    // Quit after sorting.
    virtual void quitApplication() = 0;
    // The very last report of every run, after its end steps, also after a
    // failure: the window may start the next run once it has applied it.
    virtual void runEnded() {}

    // A message box with one OK button and no title; returns once closed.
    virtual void showMessage(const QString &text) = 0;
    // The stop prompt: Yes and No, with the question icon, no title.
    virtual StopAnswer askContinue(const QString &text) = 0;
    virtual ReplaceAnswer askReplace(const ReplaceQuestion &question) = 0;
};
