#pragma once

#include <functional>

// Every way out of the program (the Quit menu item, Ctrl+Q in a window, a
// run's quit-after-sorting) asks here; the application object answers by
// closing the main window, whose close handling quits.
namespace QuitRequest {

void setHandler(std::function<void()> handler);
void request();

} // namespace QuitRequest
