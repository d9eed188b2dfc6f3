#pragma once

#include <atomic>
#include <functional>
#include <thread>

// One run at a time on a worker thread of its own. A start while a run is
// going on is refused, so a second "Sort" or "Undo" does nothing.
class RunThread
{
public:
    RunThread() = default;
    ~RunThread() { wait(); }
    RunThread(const RunThread &) = delete;
    RunThread &operator=(const RunThread &) = delete;

    // False (and nothing happens) while a run is going on.
    bool start(std::function<void()> job)
    {
        bool idle = false;
        if (!m_running.compare_exchange_strong(idle, true))
            return false;
        if (m_thread.joinable())
            m_thread.join();
        m_thread = std::thread([this, job = std::move(job)] {
            job();
            m_running = false;
        });
        return true;
    }

    bool isRunning() const { return m_running.load(); }

    // Waits until the run that is going on has ended.
    void wait()
    {
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};
