#pragma once

#include <QString>

class App;

// What the developer tool adds to the program for the project's own scripts.
namespace DeveloperHooks {

// Starts the clock that the start-up probe reports against.
void markProcessStart();
// Once the main window is shown, writes mainwindow.png, about.png,
// message.png, the rule editor (editor-new.png, editor-change.png,
// editor-change-range.png), the main window with a kept file's row
// (mainwindow-kept.png) and with a replace question open into folder, then
// quits (scripts/screenshot.sh).
void installScreenshots(App &app, const QString &folder);
// Prints the time at which the main window was first drawn, then quits
// (bench/bench_startup.sh).
void installStartupProbe(App &app);
// Once the main window is open, makes the watch slots that are armed due at
// once instead of one interval on, so their first run starts at the next tick
// (the program's tests of a quit during a slot run).
void installSlotsDueAtOnce(App &app);
// Once the main window is open, opens an "Info" window (`kind`: rule-order,
// delete-rule, delete-all, delete-rows, notice), prints "info-window-open"
// when it is on screen, then, `quitAfterMs` later, quits by `road`: "menu"
// (File > Quit), "key" (Ctrl+Q in the Info window) or anything else (nothing:
// the caller sends a signal). The program's tests that every quit ends the
// process.
void installInfoWindow(App &app, const QString &kind, const QString &road, int quitAfterMs);

} // namespace DeveloperHooks
