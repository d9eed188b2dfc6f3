#pragma once

#include "engine/RunThread.h"
#include "engine/SortRunView.h"

#include <atomic>
#include <memory>

class UndoLog;

struct UndoRunInput
{
    std::shared_ptr<const UndoLog> log; // the last sort's log; null or empty: nothing to take back
    bool AutoQuitStatus = false;
};

// The undo run: takes the last batch sort back. A copy is removed only while
// it is still the copy the sort made and its original still stands; a moved
// file goes back only where nothing stands now, and only into the very folder
// it came from (the one the sort held, checked by device, inode and birth time
// down from where it was dropped). Anything else is left where it is, and its row says
// why. Nothing is ever overwritten, and a symbolic link is removed or moved as
// itself, never followed.
class UndoThreadClass
{
public:
    explicit UndoThreadClass(SortRunView &view) : m_view(view) {}

    // Ends a run at its next entry (the program is quitting). Cleared when a
    // run starts.
    std::atomic<bool> StopUndo{false};

    bool start(UndoRunInput input);
    bool isRunning() const { return m_thread.isRunning(); }
    // The last start was refused because no thread could be made.
    bool startFailed() const { return m_thread.startFailed(); }
    void wait() { m_thread.wait(); }

    // The whole run, on the calling thread.
    void Event_Run(const UndoRunInput &input);

    static inline const QString kCopyRemoved = QStringLiteral("Copy of the file has been removed.");
    static inline const QString kMovedBack = QStringLiteral("The file has been moved back.");

private:
    SortRunView &m_view;
    RunThread m_thread;
};
