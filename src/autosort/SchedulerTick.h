#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

// The watch slots' scheduler tick, as a decision without side effects: the
// GUI side's one-second timers (AS1Timer, AS2Timer, both running the same
// WeckerClass tick) call DecideTick() with the slots' state and the clock,
// then carry out what it returns, in this order, on the GUI thread:
//
//   1. display: when `visible`, the next due time is shown with `text`;
//      otherwise it is not shown (the text stays). Each slot's `standing`
//      that is set is what the slot now shows; an unset one stays as it is.
//   2. slot 1, then slot 2, by `action`:
//      - Start: start the slot's run (WatchSlotThread::start with the run's
//        snapshots), set the slot's next sort time to `nextSortTime` and
//        enable the slot's timer;
//      - DisableTimer: stop the slot's timer;
//      - TakeBack: set the slot's next sort time to `nextSortTime`;
//      - None, Refused, NotReached: nothing.
//
// A slot whose run is still going on (or waits for an answer) is not started
// again: it is Refused, its next sort time stays, and, as the slots are
// always handled in order, slot 2 is then NotReached in that tick. The next
// tick after the run has ended starts it.
namespace SchedulerTick {

// What one slot is, as the tick reads it.
struct SlotState
{
    bool on = false;                       // AutoSort1Status / AutoSort2Status
    std::optional<QDateTime> nextSortTime; // AS1NextSortTime / AS2NextSortTime; unset until armed
    int menuIdx = 0;                       // AS1MenuIDX / AS2MenuIDX
    bool runActive = false;                // the slot's run is going on or waits for an answer
};

// How a slot stands, as the main window shows it.
enum class SlotStanding {
    DueFirst, // the slot whose time is shown (both, when both are due at once)
    DueLater, // the other slot, when both are on with different times
    Off,      // a slot that is off (set by the tick while the other is on, and by a run)
    OnAgain,  // set by a run whose slot was switched on again while it said its folder was missing
};


struct Display
{
    bool visible = false; // the next due time is shown (true) or not (false)
    QString text;         // the next due time's new text when visible
    std::array<std::optional<SlotStanding>, 2> standing; // slot 1, slot 2; unset: unchanged
};

enum class SlotAction {
    None,         // on and not yet due (or on without a next sort time)
    Start,        // due: start its run, set nextSortTime, enable its timer
    DisableTimer, // the slot is off
    Refused,      // due, but its run is still going on: tried again next tick
    NotReached,   // the tick ended at a refused slot before this one
    TakeBack,     // not due, but its time lies more than one interval ahead
                  // (the clock was set back): set it to `nextSortTime`
};

struct SlotDecision
{
    SlotAction action = SlotAction::None;
    QDateTime nextSortTime; // for Start and TakeBack: one interval from the tick's now
};

struct Decision
{
    Display display;
    std::array<SlotDecision, 2> slot; // slot 1, slot 2
};

// One tick at `now` (read once for both slots). A slot that is on but has
// no next sort time is not due.
Decision DecideTick(const std::array<SlotState, 2> &states, const QDateTime &now);

// The next due time's text for a time: "HH:MM  DD/MM/YY" (two blanks), with the
// last two digits of the year.
QString NextSortTimeText(const QDateTime &t);

} // namespace SchedulerTick
