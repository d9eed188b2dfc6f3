#pragma once

#include <QDateTime>
#include <functional>

// The current date and time for everything that names folders or plans runs
// by the calendar. Tests replace it to put a run on a chosen day, or on both
// sides of midnight.
namespace Clock {

using Source = std::function<QDateTime()>;

// The local date and time now (or the installed source's answer).
QDateTime now();

// Installs a source for now() (an empty source restores the system clock).
void setSource(Source source);

// Installs a source for the lifetime of the guard.
class Scope
{
public:
    explicit Scope(Source source) { setSource(std::move(source)); }
    ~Scope() { setSource({}); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace Clock
