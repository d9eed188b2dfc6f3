#pragma once

#include <QString>
#include <functional>

// One-line message boxes raised by code that has no window of its own (the
// first-run writers, the rule converter). The GUI installs a presenter that
// puts up a message box without waiting for it; without one the text goes to
// standard error, so the core stays usable headless and in tests.
namespace Messages {

using Presenter = std::function<void(const QString &text)>;

void setPresenter(Presenter presenter);
void show(const QString &text);

} // namespace Messages
