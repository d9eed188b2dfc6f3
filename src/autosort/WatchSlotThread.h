#pragma once

#include "autosort/AutoSortLog.h"
#include "autosort/WatchSlotView.h"
#include "engine/RunThread.h"
#include "rules/RuleTable.h"

#include <QString>
#include <atomic>
#include <chrono>

// What a watch-slot run works on, taken by the GUI thread when the tick
// starts it; nothing the GUI changes later reaches a run that is going on.
struct WatchSlotRunInput
{
    RuleTableSnapshot rules; // the rule table as published when the run starts
    QString folder;          // AS1Path / AS2Path
    bool withSubfolders = false; // AS1SubFolder / AS2SubFolder
};

// The run of one watch slot (AS1Thread / AS2Thread; Thread_Run is
// AS1Thread_Run / AS2Thread_Run): scans the watched folder, sorts each file
// by the first rule that takes it into the rule's target folder or date
// subfolder, and records each placed file in the slot's log, which is written
// to the day's log file after the last file.
//
// The GUI side keeps one object per slot, with one AutoSortLog per slot that
// outlives the runs, and:
//   - starts a run from the tick (start(); false while one is going on);
//   - on quit: answers the open questions (QuestionRelay::close), sets
//     StopRequested, waits for the run (wait()), then calls
//     AutoSortLog::FlushPending, so pending log text is not lost.
// A process that ends without that quit, through exit() (the toolkit ends
// the program so when the display goes away), still logs every file a run
// placed: an exit hook stops the runs that go on, lets each finish the file
// it is placing, and writes their logs (see finishAtExit).
class WatchSlotThread
{
public:
    // `slot` is 1 or 2. The view and the log must outlive the object.
    WatchSlotThread(int slot, WatchSlotView &view, AutoSortLog &log);
    // Waits for a run that is going on (answer its questions first).
    ~WatchSlotThread();
    WatchSlotThread(const WatchSlotThread &) = delete;
    WatchSlotThread &operator=(const WatchSlotThread &) = delete;

    // The stop request: may be set from any thread at any moment; the run
    // finishes the file it is placing and ends, leaving its log text pending.
    // Cleared by start().
    std::atomic<bool> StopRequested{false};

    int slot() const { return m_slot; }

    // Starts a run on a worker thread; false (and nothing happens) while a run
    // is going on, also while it waits for an answer.
    bool start(WatchSlotRunInput input);
    bool isRunning() const { return m_thread.isRunning(); }
    // The last start was refused because no thread could be made.
    bool startFailed() const { return m_thread.startFailed(); }
    // Waits until the run that is going on has ended.
    void wait() { m_thread.wait(); }

    // The whole run, on the calling thread.
    void Thread_Run(const WatchSlotRunInput &input);

    // The texts of the slot.
    QString messageHeading() const;   // "Auto Sort <slot> Message:"
    QString questionOpening() const;  // "Auto Sort <slot> Message:  The file ''"

    // The watched folder can be sorted: an absolute path that names a folder
    // (a link to one counts). Arming at start asks the same.
    static bool folderUsable(const QString &path);

    // What the exit hook does for every run object alive: stops the runs
    // that go on, waits until none is between starting a file and logging
    // it (not for a run waiting on a question, which no one answers now, and
    // at most `patience`), then writes every log as a quit does and sends the
    // lines of any file still placed after that straight to the log's file.
    static void finishAtExit(std::chrono::milliseconds patience);

private:
    // `vanished` counts the items gone since the scan.
    void sortFiles(const WatchSlotRunInput &input, int &vanished);
    // The slot's folder is missing: off until the next start, one message.
    void switchOffAsMissing(const QString &text);

    const int m_slot;
    WatchSlotView &m_view;
    AutoSortLog &m_log;
    RunThread m_thread;
    // The run is working on one file, from the moment it takes it up until
    // its lines are in the log; false while it waits on a question.
    std::atomic<bool> m_placing{false};
};
