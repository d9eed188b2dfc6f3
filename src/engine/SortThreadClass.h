#pragma once

#include "engine/Batch.h"
#include "engine/RunThread.h"
#include "engine/SortRunView.h"
#include "rules/RuleTable.h"

#include <QString>
#include <atomic>
#include <memory>
#include <vector>

// What a batch sort run works on, fixed when it starts.
struct SortRunInput
{
    RuleTableSnapshot rules;
    std::shared_ptr<const BatchSnapshot> batch;
    bool AutoQuitStatus = false;
};

// The batch sort run: carries each file of the batch through rule matching,
// the destination folder and placement, and fills an undo log of its own.
class SortThreadClass
{
public:
    // The view must outlive the run.
    explicit SortThreadClass(SortRunView &view);
    // Waits for a run that is going on. On quit, answer the run's questions
    // first (QuestionRelay::close) and set StopSorting, so it ends at the
    // next file.
    ~SortThreadClass();
    SortThreadClass(const SortThreadClass &) = delete;
    SortThreadClass &operator=(const SortThreadClass &) = delete;

    // The stop request: may be set from any thread at any moment; a run
    // answers it at the start of the next file.
    std::atomic<bool> StopSorting{false};
    // The program is quitting: the run ends at the next file, and a run that
    // is only starting ends too (a start clears StopSorting, never this).
    void requestQuit()
    {
        m_quitRequested = true;
        StopSorting = true;
    }

    // Starts a run on a worker thread; false (and nothing happens) while a run
    // is going on.
    bool start(SortRunInput input);
    bool isRunning() const { return m_thread.isRunning(); }
    // The last start was refused because no thread could be made.
    bool startFailed() const { return m_thread.startFailed(); }
    // Waits until the run that is going on has ended.
    void wait() { m_thread.wait(); }

    // The whole run, on the calling thread.
    void Event_Run(const SortRunInput &input);

private:
    SortRunView &m_view;
    std::atomic<bool> m_quitRequested{false};
    RunThread m_thread;
};
