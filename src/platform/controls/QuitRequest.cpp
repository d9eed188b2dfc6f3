/*
 * Keeps one handler in a function-local static; request() calls it and does nothing until one is
 * set.
 */
#include "platform/controls/QuitRequest.h"

namespace QuitRequest {

namespace {
std::function<void()> &handler()
{
    static std::function<void()> h;
    return h;
}
} // namespace

void setHandler(std::function<void()> h) { handler() = std::move(h); }

void request()
{
    if (handler())
        handler()();
}

} // namespace QuitRequest
