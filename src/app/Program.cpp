#include "app/Program.h"

#include "mainwindow/MainWin.h"
#include "platform/FileTypes.h"
#include "platform/SingleInstance.h"
#include "platform/EventGuard.h"
#include "platform/Paths.h"
#include "platform/QuitSignals.h"
#include "app/App.h"
#include "intake/Arguments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

namespace Program {

namespace {

// How long a later start waits for a running Pelmoria that takes no more
// items (it quits once its sort ends) to let go of its settings.
constexpr int kHandoverWaitMs = 6000;

enum class Start { RunHere, HandedOver, NotTaken };

// Either this process becomes the one Pelmoria of its settings folder (it
// holds the lock), or the running one takes the items. Two starts at the same
// moment cannot both win the lock; a start whose items are refused waits for
// the lock and then sorts them itself.
Start handOverOrLock(SingleInstance &single, const Arguments::OpenedItems &opened)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (single.tryLock())
            return Start::RunHere;
        if (SingleInstance::sendToRunning(opened.paths, opened.unrepresentable, single.socketPath())
            == SingleInstance::Handover::Delivered)
            return Start::HandedOver;
        if (waited.elapsed() >= kHandoverWaitMs)
            return Start::NotTaken;
        QThread::msleep(100);
    }
}

} // namespace

// The start-up, in its fixed order: the two file types, the application
// object with its menu bar, the main window with its controls and timers,
// then the event loop, in which the application's open handler runs before
// the main window's. Files and folders named on the command line are opened
// with the program; when Pelmoria already runs with the same settings, they
// are handed to it and this process ends.
int run(int argc, char *argv[], const Options &options)
{
    FileTypes::_Initialize();
    // Every argument is an item to sort; the toolkit sees none of them.
    const Arguments::OpenedItems opened = Arguments::openedItems(argc, argv);
    Arguments::ToolkitArguments toolkit(argc > 0 ? argv[0] : nullptr);
    App app(toolkit.argc, toolkit.argv);

    // One window per settings folder, whatever path leads to it.
    QDir().mkpath(Paths::preferencesFolder());
    SingleInstance single(Paths::preferencesFolder());
    if (options.singleInstance && single.usable()) {
        switch (handOverOrLock(single, opened)) {
        case Start::HandedOver:
            return 0;
        case Start::NotTaken:
            // A second window would sort the same items twice.
            qWarning("Pelmoria is running but did not take the items; try again in a moment.");
            return 1;
        case Start::RunHere:
            break;
        }
        // Without the socket Pelmoria still works; it just cannot take items
        // from a later start.
        single.acceptPaths = [&app](const QStringList &paths, int unrepresentable) {
            // A window that quits once its run ends would drop them unsorted.
            if (app.quitting() || app.runs().endsInQuit())
                return false;
            EventGuard::run("Event_OpenDocuments", [&] {
                if (MainWin *w = MainWin::existing()) {
                    w->show();
                    w->BringAppToTheFront();
                }
                app.Event_OpenDocuments(paths, unrepresentable);
            });
            return true;
        };
        single.listen();
    }

    app.installMessagePresenter();
    // A logout, a shutdown or the closed terminal that started the program is
    // a quit like Ctrl+Q: open questions answered, runs stopped after the
    // file they are placing, logs written, the window position stored. (A
    // lost display ends the process from inside the toolkit, without a quit;
    // the watch slots' logs are written as their runs go for that.)
    QuitSignals quitSignals([] { EventGuard::run("QuitSignal", [] { App::requestQuit(); }); });
    if (options.beforeLaunch)
        options.beforeLaunch(app);
    app.launch();
    QObject::connect(&app, &App::opened, &app, [&app, opened] {
        if (!opened.paths.isEmpty() || opened.unrepresentable > 0)
            app.Event_OpenDocuments(opened.paths, opened.unrepresentable);
    });
    return app.run();
}

} // namespace Program
