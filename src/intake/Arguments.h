#pragma once

#include <QByteArray>
#include <QStringList>

// The command line. Every argument after the program's name is a file or
// folder to sort, whatever it looks like ("-platform" and "-reverse" are
// names like any other); one leading "--" is skipped. The GUI toolkit never
// sees them, so none of them can change how the program runs.
namespace Arguments {

struct OpenedItems
{
    QStringList paths;       // absolute paths, in command-line order
    int unrepresentable = 0; // arguments whose bytes are no valid UTF-8 name
    // The folder relative arguments were taken from; empty when none was
    // relative. A hand-over sends it once and the items below it by name.
    QString folder;
};

// Reads argv[1..argc-1] as raw bytes: relative paths are taken from
// `workingFolder` (the process's own when empty); an argument whose bytes, or
// whose absolute path's bytes, are not valid UTF-8 is counted, not taken.
// Empty arguments are passed over.
OpenedItems openedItems(int argc, const char *const *argv, const QByteArray &workingFolder = QByteArray());

// What the application object is built with: the program's name alone.
// Lives as long as the application object, which keeps both references.
struct ToolkitArguments
{
    explicit ToolkitArguments(char *programName);
    ToolkitArguments(const ToolkitArguments &) = delete;
    ToolkitArguments &operator=(const ToolkitArguments &) = delete;

    int argc = 1;
    char *argv[2] = {nullptr, nullptr};
};

} // namespace Arguments
