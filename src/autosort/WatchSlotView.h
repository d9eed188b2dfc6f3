#pragma once

#include "autosort/SchedulerTick.h"
#include "engine/ReplaceQuestion.h"

#include <QString>

// What a watch-slot run says and asks, and the one change to the slot's
// settings it may ask for. The run calls it from its own worker thread; the
// slot controller carries it to the GUI thread (through the relay every run
// uses), and tests implement it with a fake. `slot` is 1 or 2.
//
// Blocking calls wait until the GUI thread has carried them out; on quit the
// GUI answers every pending and later one at once (showMessage returns,
// askReplace gives Cancel, isSlotOn gives false). While a run waits in one of
// them it counts as running, so the tick does not start the slot again.
//
// Reports (setSlotStanding, writingEnded) never block; the GUI applies them
// in the order they came, after the blocking calls made before them.
class WatchSlotView
{
public:
    virtual ~WatchSlotView() = default;

    // ---- blocking ----
    // A message box with one OK button and no title; returns once closed.
    virtual void showMessage(int slot, const QString &text) = 0;
    // The replace question (caution icon, message, explanation, "Yes",
    // "Replace all" and the cancel button); returns the button pressed.
    virtual ReplaceAnswer askReplace(int slot, const ReplaceQuestion &question) = 0;
    // The watched folder is missing: switch the slot off for this session
    // (AutoSort1Status / AutoSort2Status = false; the settings file keeps its
    // value). The next tick then stops the slot's timer.
    virtual void switchSlotOff(int slot) = 0;
    // Whether the slot is on now (the user may have switched it on again
    // while the missing-folder message was open).
    virtual bool isSlotOn(int slot) = 0;

    // ---- reports: a receiver takes the ones it needs ----
    // How the slot stands now.
    virtual void setSlotStanding(int slot, SchedulerTick::SlotStanding standing) { (void)slot, (void)standing; }
    // The run stopped writing the file it was placing: the replace question
    // was cancelled.
    virtual void writingEnded(int slot) { (void)slot; }
    // The very last call of every run, also after a failure.
    virtual void runEnded(int slot) { (void)slot; }
};
