#include "autosort/SlotPlacement.h"

#include "engine/FilePlacer.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace SlotPlacement {

namespace {

// A real folder (not a link to one) of that name in the open folder, with
// anything in it.
bool folderHoldsSomething(const FileOps::FolderHandle &folder, const QString &name)
{
    const int fd = ::openat(folder.handle(), QFile::encodeName(name).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT && errno != ENOTDIR && errno != ELOOP; // cannot tell: keep it
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return true; // cannot tell: keep it
    }
    bool found = false;
    while (const dirent *e = ::readdir(dir)) {
        const char *n = e->d_name;
        if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

const QString kFolderInTheWay = QStringLiteral("A folder of that name that holds items is in the way.");

} // namespace

Result PlaceFile(const FileOps::FileFacts &source, const QString &entryName, const FileOps::FolderHandle &destination,
                 bool copyRule, int &conflictState, const AskReplace &ask)
{
    // The file layer asks `decide` before it replaces anything, except once
    // "Replace all" was chosen: only then is the target looked at first.
    if (!copyRule && conflictState == 2 && folderHoldsSomething(destination, source.name))
        return {Outcome::NotPlaced, kFolderInTheWay};

    // Copy rules replace without a question and leave the run's conflict
    // state alone; it is only read and changed for move rules.
    FilePlacer::ConflictState copyState = 0;
    FilePlacer::ConflictState &state = copyRule ? copyState : conflictState;
    bool folderInTheWay = false;
    const FilePlacer::ReplaceDecision decide = [&](const QString &name) {
        const ReplaceAnswer answer = copyRule ? ReplaceAnswer::Yes : ask(name);
        // A question may have been open a long time: look at the target now.
        if (answer != ReplaceAnswer::Cancel && folderHoldsSomething(destination, source.name)) {
            // Not replaced, but the answer still holds for the run.
            state = answer == ReplaceAnswer::ReplaceAll ? 2 : 1;
            folderInTheWay = true;
            return ReplaceAnswer::Cancel;
        }
        return answer;
    };
    const FilePlacer::Placement p
        = FilePlacer::PlaceFile(source, entryName, destination, copyRule, state, decide);
    switch (p.result) {
    case FilePlacer::Placement::Placed:
        if (p.sourceKept && !copyRule)
            return {Outcome::PlacedAsCopy, p.failure};
        return {Outcome::Placed, {}};
    case FilePlacer::Placement::Cancelled:
        if (folderInTheWay)
            return {Outcome::NotPlaced, kFolderInTheWay};
        return {Outcome::Cancelled, {}};
    case FilePlacer::Placement::NotPlaced: break;
    }
    return {Outcome::NotPlaced, p.failure};
}

} // namespace SlotPlacement
