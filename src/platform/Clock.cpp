/*
 * Gives the current time from an installed source function, or else from the system clock.
 * setSource swaps a shared pointer under a mutex; now() copies that pointer under the same mutex
 * and calls it outside the lock, so a source replaced meanwhile stays alive until the call
 * finishes.
 */
#include "platform/Clock.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Clock {

namespace {
std::mutex sourceMutex;
std::shared_ptr<Source> currentSource;
std::atomic<bool> installed{false};
} // namespace

QDateTime now()
{
    // The atomic flag lets the usual case, with no source installed, skip the mutex.
    if (installed.load(std::memory_order_relaxed)) {
        std::shared_ptr<Source> source;
        {
            std::lock_guard lock(sourceMutex);
            source = currentSource;
        }
        if (source)
            return (*source)();
    }
    return QDateTime::currentDateTime();
}

void setSource(Source source)
{
    std::lock_guard lock(sourceMutex);
    currentSource = source ? std::make_shared<Source>(std::move(source)) : nullptr;
    installed = static_cast<bool>(currentSource);
}

} // namespace Clock
