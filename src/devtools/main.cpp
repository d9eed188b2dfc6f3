#include "devtools/DeveloperHooks.h"
#include "app/App.h"
#include "app/Program.h"

#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

// pelmoria_dev: Pelmoria with one developer switch in front of its usual
// arguments.
//   pelmoria_dev --screenshots FOLDER [ITEM...]
//   pelmoria_dev --startup-probe [ITEM...]
//   pelmoria_dev --slots-due-at-once [ITEM...]
//   pelmoria_dev --info-window KIND ROAD [ITEM...]
//   pelmoria_dev --sigterm-once-listening [ITEM...]
// PELMORIA_DEV_QUIT_AFTER_MS sets how long --info-window waits between
// telling that its window is open and quitting (200 ms if unset).
// --sigterm-once-listening sends the process SIGTERM the moment its socket
// for later starts listens, as a logout may (the program's tests that such a
// signal is a quit).
int main(int argc, char *argv[])
{
    DeveloperHooks::markProcessStart();
    if (argc < 2)
        return std::fprintf(stderr, "usage: %s --screenshots FOLDER | --startup-probe | --slots-due-at-once | --info-window KIND ROAD | --sigterm-once-listening [ITEM...]\n", argv[0]), 2;

    Program::Options options;
    std::vector<char *> rest{argv[0]};
    int first = 2;
    if (std::strcmp(argv[1], "--screenshots") == 0 && argc >= 3) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        first = 3;
        // A screenshot run must not hand its start to a Pelmoria that runs.
        options.singleInstance = false;
        options.beforeLaunch = [folder](App &app) { DeveloperHooks::installScreenshots(app, folder); };
    } else if (std::strcmp(argv[1], "--startup-probe") == 0) {
        options.beforeLaunch = [](App &app) { DeveloperHooks::installStartupProbe(app); };
    } else if (std::strcmp(argv[1], "--slots-due-at-once") == 0) {
        options.beforeLaunch = [](App &app) { DeveloperHooks::installSlotsDueAtOnce(app); };
    } else if (std::strcmp(argv[1], "--info-window") == 0 && argc >= 4) {
        const QString kind = QString::fromLocal8Bit(argv[2]);
        const QString road = QString::fromLocal8Bit(argv[3]);
        bool given = false;
        const int quitAfterMs = qEnvironmentVariableIntValue("PELMORIA_DEV_QUIT_AFTER_MS", &given);
        first = 4;
        options.beforeLaunch = [kind, road, quitAfterMs, given](App &app) {
            DeveloperHooks::installInfoWindow(app, kind, road, given ? quitAfterMs : 200);
        };
    } else if (std::strcmp(argv[1], "--sigterm-once-listening") == 0) {
        options.listening = [] { std::raise(SIGTERM); };
    } else {
        return std::fprintf(stderr, "unknown switch %s\n", argv[1]), 2;
    }
    for (int i = first; i < argc; ++i)
        rest.push_back(argv[i]);
    rest.push_back(nullptr);
    int restCount = static_cast<int>(rest.size()) - 1;
    return Program::run(restCount, rest.data(), options);
}
