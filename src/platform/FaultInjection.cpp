/*
 * Holds the test hook that the file layer asks before each operation. install replaces the hook
 * under a mutex; shouldFail copies it under the lock and calls it outside, and an atomic flag
 * skips the lock when no hook is installed.
 */
#include "platform/FaultInjection.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace FaultInjection {

namespace {
std::mutex hookMutex;
std::shared_ptr<Hook> currentHook;
std::atomic<bool> installed{false};
} // namespace

void install(Hook hook)
{
    std::lock_guard lock(hookMutex);
    currentHook = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
    installed = static_cast<bool>(currentHook);
}

bool shouldFail(Op op, const QString &path)
{
    if (!installed.load(std::memory_order_relaxed))
        return false;
    std::shared_ptr<Hook> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = currentHook;
    }
    // The hook runs without the lock held, so it may itself call install without deadlocking.
    return hook && (*hook)(op, path);
}

} // namespace FaultInjection
