#pragma once

class App;

// Switches for the project's own scripts, read from the environment and
// otherwise without effect:
//   PELMORIA_SCREENSHOTS=<folder>  writes mainwindow.png, about.png and
//                                  message.png there once the main window
//                                  is shown, then quits (scripts/screenshot.sh)
//   PELMORIA_STARTUP_PROBE=1       prints the time at which the main window
//                                  was first drawn, then quits (bench/)
namespace DeveloperHooks {

void markProcessStart();
void install(App &app);

} // namespace DeveloperHooks
