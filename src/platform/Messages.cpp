/*
 * Keeps one process-wide presenter behind a mutex; show copies it under the lock, then calls it,
 * or qWarning when none is set.
 */
#include "platform/Messages.h"

#include <QDebug>
#include <mutex>

namespace Messages {

namespace {
std::mutex presenterMutex;
Presenter presenter;
} // namespace

void setPresenter(Presenter p)
{
    std::lock_guard lock(presenterMutex);
    presenter = std::move(p);
}

void show(const QString &text)
{
    Presenter p;
    {
        std::lock_guard lock(presenterMutex);
        // Called only after the lock is released, so a presenter may itself call show or
        // setPresenter without deadlocking.
        p = presenter;
    }
    if (p)
        p(text);
    else
        qWarning().noquote() << text;
}

} // namespace Messages
