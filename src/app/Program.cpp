#include "app/Program.h"

#include "mainwindow/MainWin.h"
#include "platform/FileTypes.h"
#include "platform/SingleInstance.h"
#include "platform/EventGuard.h"
#include "app/App.h"
#include "intake/Arguments.h"

#include <QDir>

namespace Program {

// The start-up, in its fixed order: the two file types, the application
// object with its menu bar, the main window with its controls and timers,
// then the event loop, in which the application's open handler runs before
// the main window's. Files and folders named on the command line are opened
// with the program; when Pelmoria already runs for this user, they are
// handed to it and this process ends.
int run(int argc, char *argv[], const Options &options)
{
    FileTypes::_Initialize();
    // Every argument is an item to sort; the toolkit sees none of them.
    const Arguments::OpenedItems opened = Arguments::openedItems(argc, argv);
    Arguments::ToolkitArguments toolkit(argc > 0 ? argv[0] : nullptr);
    App app(toolkit.argc, toolkit.argv);

    SingleInstance single;
    if (options.singleInstance) {
        switch (SingleInstance::sendToRunning(opened.paths, opened.unrepresentable)) {
        case SingleInstance::Handover::Delivered:
            return 0;
        case SingleInstance::Handover::NoAnswer:
            // A second window would sort the same items twice.
            qWarning("Pelmoria is running but did not take the items; try again in a moment.");
            return 1;
        case SingleInstance::Handover::NoInstance:
            break;
        }
        // Without the socket Pelmoria still works; it just cannot take items
        // from a later start.
        single.listen();
    }

    app.installMessagePresenter();
    if (options.beforeLaunch)
        options.beforeLaunch(app);
    app.launch();
    QObject::connect(&app, &App::opened, &app, [&app, opened] {
        if (!opened.paths.isEmpty() || opened.unrepresentable > 0)
            app.Event_OpenDocuments(opened.paths, opened.unrepresentable);
    });
    QObject::connect(&single, &SingleInstance::pathsReceived, &app,
                     [&app](const QStringList &paths, int unrepresentable) {
                         EventGuard::run("Event_OpenDocuments", [&] {
                             if (MainWin *w = MainWin::existing()) {
                                 w->show();
                                 w->BringAppToTheFront();
                             }
                             app.Event_OpenDocuments(paths, unrepresentable);
                         });
                     });
    return app.run();
}

} // namespace Program
