#pragma once

#include <functional>

class QWidget;

// What the rest of the program needs of the preferences window: showing it
// and closing it when it is open. The preferences window installs itself
// here; until it does, there is never one open and showing it does nothing.
namespace PrefWinHook {

// The open preferences window, or null.
QWidget *openWindow();
void setOpenWindow(QWidget *window);

// Closes the preferences window when one is open (a quit asked from another
// window). The close changes nothing else: the rule-count label follows the
// rule store's announcements, not the window.
void closeIfOpen();

// Shows the preferences window (building it when none is open) and brings it
// to the front; `focusRuleList` also gives its rule list the keyboard focus.
using Shower = std::function<void(bool focusRuleList)>;
void setShower(Shower shower);
void show(bool focusRuleList);

} // namespace PrefWinHook
