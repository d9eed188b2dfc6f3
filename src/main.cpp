#include "platform/FileTypes.h"
#include "startup/App.h"
#include "startup/DeveloperHooks.h"

// The start-up, in its fixed order: the two file types, the application
// object with its menu bar, the main window with its controls and timers,
// then the event loop, in which the application's open handler runs before
// the main window's.
int main(int argc, char *argv[])
{
    DeveloperHooks::markProcessStart();
    FileTypes::_Initialize();
    App app(argc, argv);
    app.installMessagePresenter();
    DeveloperHooks::install(app);
    app.launch();
    return app.run();
}
