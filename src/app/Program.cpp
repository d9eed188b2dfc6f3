#include "app/Program.h"

#include "mainwindow/MainWin.h"
#include "platform/FileOps.h"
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

// How long a later start waits for the running Pelmoria of its settings: for
// a place in its queue and its answer, or, while it takes no more items (it
// quits once its sort ends), for it to let go of its settings.
constexpr int kHandoverPatienceMs = 30000;

enum class Start { RunHere, HandedOver, NotTaken };

// Either this process becomes the one Pelmoria of its settings folder (it
// holds the lock), or the running one takes the items. Two starts at the same
// moment cannot both win the lock; a start whose items are refused waits for
// the lock and then sorts them itself. `why` is the last answer of a start
// that did neither.
Start handOverOrLock(SingleInstance &single, const Arguments::OpenedItems &opened, SingleInstance::Handover *why)
{
    QElapsedTimer waited;
    waited.start();
    *why = SingleInstance::Handover::NoInstance;
    for (;;) {
        if (single.tryLock())
            return Start::RunHere;
        const qint64 left = kHandoverPatienceMs - waited.elapsed();
        if (left <= 0)
            return Start::NotTaken;
        *why = SingleInstance::sendToRunning(opened.paths, opened.unrepresentable, single.socketPath(),
                                             opened.folder, int(left));
        switch (*why) {
        case SingleInstance::Handover::Delivered:
            return Start::HandedOver;
        case SingleInstance::Handover::TooLarge:
        case SingleInstance::Handover::NoAnswer: // it waited all the time there was
            return Start::NotTaken;
        case SingleInstance::Handover::Refused:    // it quits soon: its lock is waited for
        case SingleInstance::Handover::NoInstance: // it is starting, or quitting
        case SingleInstance::Handover::Dropped:    // its queue was full of others: nothing was taken
            break;
        }
        QThread::msleep(100);
    }
}

// What a start whose items were not taken says: the true reason, and that
// nothing of it was taken (nor ever will be).
const char *notTakenText(SingleInstance::Handover why)
{
    switch (why) {
    case SingleInstance::Handover::Refused:
        return "Pelmoria is running and quits once its sort has ended, so it takes no more items; it had not quit "
               "after 30 seconds. The items were not taken: open them again once it has quit.";
    case SingleInstance::Handover::NoAnswer:
        return "Pelmoria is running but did not answer within 30 seconds. The items were not taken.";
    case SingleInstance::Handover::TooLarge:
        return "The items are more than one hand-over to the running Pelmoria can carry. They were not taken.";
    case SingleInstance::Handover::Dropped:
        return "Pelmoria is running but closed every connection before it answered. The items were not taken.";
    case SingleInstance::Handover::NoInstance:
    case SingleInstance::Handover::Delivered:
        break;
    }
    return "Pelmoria is running but does not listen for items from a later start. The items were not taken.";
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
    // Runs keep the folders they place into open (FileOps::foldersKeptPerRun):
    // the descriptors the process may hold are settled before any thread runs.
    FileOps::raiseDescriptorLimit();
    FileTypes::_Initialize();
    // Every argument is an item to sort; the toolkit sees none of them.
    const Arguments::OpenedItems opened = Arguments::openedItems(argc, argv);
    Arguments::ToolkitArguments toolkit(argc > 0 ? argv[0] : nullptr);
    App app(toolkit.argc, toolkit.argv);

    // One window per settings folder, whatever path leads to it.
    QDir().mkpath(Paths::preferencesFolder());
    SingleInstance single(Paths::preferencesFolder());
    // Without the socket Pelmoria still works; it just cannot take items
    // from a later start.
    const bool oneInstance = options.singleInstance && single.usable();
    if (oneInstance) {
        SingleInstance::Handover why{};
        switch (handOverOrLock(single, opened, &why)) {
        case Start::HandedOver:
            return 0;
        case Start::NotTaken:
            // A second window would sort the same items twice.
            qWarning("%s", notTakenText(why));
            return 1;
        case Start::RunHere:
            break;
        }
    }

    // A logout, a shutdown or the closed terminal that started the program is
    // a quit like Ctrl+Q: open questions answered, runs stopped after the
    // file they are placing, logs written, the window position stored. (A
    // lost display ends the process from inside the toolkit, without a quit;
    // the watch slots' logs are written as their runs go for that.) The
    // handlers stand before the socket lets anything outside see the program:
    // a signal that comes before the event loop runs waits in their pipe and
    // is the same quit once the loop reads it. A start that hands its items
    // over, or gives up, ends by such a signal as any program does.
    QuitSignals quitSignals([] { EventGuard::run("QuitSignal", [] { App::requestQuit(); }); });
    if (oneInstance) {
        // A window that quits once its run ends would drop them unsorted.
        single.acceptPaths = [&app](const QStringList &, int) {
            return !app.quitting() && !app.runs().endsInQuit();
        };
        // Announced only once the later start has been told they are taken.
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
        if (single.listen() && options.listening)
            options.listening();
    }

    app.installMessagePresenter();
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
