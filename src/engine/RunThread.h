#pragma once

#include "platform/FaultInjection.h"

#include <QString>
#include <atomic>
#include <functional>
#include <system_error>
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

    // False (and nothing happens) while a run is going on, and when no thread
    // could be made (the system is out of threads): startFailed() then tells
    // why, and the object is idle again, so a later start can succeed.
    bool start(std::function<void()> job)
    {
        bool idle = false;
        if (!m_running.compare_exchange_strong(idle, true))
            return false;
        m_startFailed = false;
        if (m_thread.joinable())
            m_thread.join();
        try {
            if (FaultInjection::shouldFail(FaultInjection::Op::StartThread, QString()))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            m_thread = std::thread([this, job = std::move(job)] {
                job();
                m_running = false;
            });
        } catch (const std::system_error &) {
            m_startFailed = true;
            m_running = false;
            return false;
        }
        return true;
    }

    // The last start was refused because no thread could be made.
    bool startFailed() const { return m_startFailed; }
    // The one message of a run that could not be started ("Sort", "Undo",
    // "Auto Sort 1"...).
    static QString failedStartText(const QString &what)
    {
        return QStringLiteral("%1 could not be started: the system cannot start another task at the moment. Please try again.")
            .arg(what);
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
    bool m_startFailed = false;
    std::thread m_thread;
};
