#pragma once

#include <QString>

class App;

// What the developer tool adds to the program for the project's own scripts.
namespace DeveloperHooks {

// Starts the clock that the start-up probe reports against.
void markProcessStart();
// Once the main window is shown, writes mainwindow.png, about.png,
// message.png and the rule editor (editor-new.png, editor-change.png,
// editor-change-range.png) into folder, then quits (scripts/screenshot.sh).
void installScreenshots(App &app, const QString &folder);
// Prints the time at which the main window was first drawn, then quits
// (bench/bench_startup.sh).
void installStartupProbe(App &app);
// Once the main window is open, makes the watch slots that are armed due at
// once instead of one interval on, so their first run starts at the next tick
// (the program's tests of a quit during a slot run).
void installSlotsDueAtOnce(App &app);

} // namespace DeveloperHooks
