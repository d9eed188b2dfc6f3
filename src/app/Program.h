#pragma once

#include <functional>

class App;

// The whole run of the program, shared by `pelmoria` and the developer tool.
namespace Program {

struct Options
{
    // Hand the items to a running Pelmoria and take items from later starts.
    bool singleInstance = true;
    // Called once the application object is ready, before the start-up runs.
    std::function<void(App &)> beforeLaunch;
    // Called the moment the socket for later starts listens, before the
    // application's start-up and its event loop.
    std::function<void()> listening;
};

int run(int argc, char *argv[], const Options &options = {});

} // namespace Program
