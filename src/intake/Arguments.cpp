/*
 * Turns the raw argument bytes into absolute, decoded paths. Relative arguments are joined to a
 * working folder, which is looked up only when one first needs it. The toolkit is given a program
 * name alone.
 */
#include "intake/Arguments.h"

#include "platform/FileNameBytes.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace Arguments {

namespace {

// The working folder, up to 2 MiB long (as much as a hand-over carries).
QByteArray currentFolder()
{
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE while the buffer is too small, and the buffer then doubles: 4096,
    // 8192, up to 2 MiB, the last size tried. Any other error gives an empty result.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return QByteArray();
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

char fallbackName[] = "pelmoria";

} // namespace

OpenedItems openedItems(int argc, const char *const *argv, const QByteArray &workingFolder)
{
    OpenedItems out;
    int first = 1;
    // Only argv[1] is checked, so a later "--" is taken as a name.
    if (argc > 1 && argv[1] && QByteArrayView(argv[1]) == "--")
        first = 2;
    QByteArray folder = workingFolder;
    for (int i = first; i < argc; ++i) {
        if (!argv[i] || !*argv[i])
            continue;
        QByteArray path(argv[i]);
        if (!path.startsWith('/')) {
            if (folder.isEmpty())
                folder = currentFolder();
            if (folder.isEmpty())
                continue; // the working folder is gone: the item cannot be found
            path = folder + (folder.endsWith('/') ? "" : "/") + path;
            // This is set from the first relative argument whose folder decodes. A folder that
            // does not decode leaves it empty, and the next relative argument tries again.
            if (out.folder.isEmpty())
                out.folder = FileNameBytes::decode(folder).value_or(QString());
        }
        if (const auto text = FileNameBytes::decode(path))
            out.paths << *text;
        else
            ++out.unrepresentable;
    }
    return out;
}

ToolkitArguments::ToolkitArguments(char *programName)
{
    // A null or empty name falls back to a fixed one, so argv[0] is never null. argv[1] stays null
    // as the list's end.
    argv[0] = programName && *programName ? programName : fallbackName;
}

} // namespace Arguments
