#pragma once

#include <QString>
#include <exception>
#include <utility>

// The one boundary of every event handler: a failure inside a handler is
// caught here, shown to the user as a plain message (through Messages), and
// the program goes on. Nothing thrown ever reaches Qt's event loop.
namespace EventGuard {

// Shows the plain message for a failure in `handler`.
void report(const char *handler, const QString &detail) noexcept;

template <class F>
bool run(const char *handler, F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception &e) {
        report(handler, QString::fromUtf8(e.what()));
    } catch (...) {
        report(handler, QString());
    }
    return false;
}

// Like run(), but silent: for handlers whose failures end them quietly.
template <class F>
bool runQuietly(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace EventGuard
