#include "autosort/SlotPlacement.h"

#include "engine/FilePlacer.h"
#include "platform/FaultInjection.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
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

constexpr qint64 kSecond = 1000000000;

// The folder's file system keeps times in whole seconds (or coarser), so a
// copy's modification time can be up to 2 seconds off its source's: one of
// the known kinds (FAT, HFS), or one whose kernel-set change time of `there`
// has no fraction of a second (an ext2/3 without nanoseconds; no program can
// set a change time). The fault seam's CoarseTimes stands for such a file
// system in tests.
bool keepsWholeSeconds(const FileOps::FolderHandle &folder, const QString &name, const FileOps::Identity &there)
{
    if (FaultInjection::shouldFail(FaultInjection::Op::CoarseTimes, folder.path() + name))
        return true;
    struct statfs fs;
    if (::fstatfs(folder.handle(), &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x4d44: // FAT (msdos, vfat): 2-second steps
        case 0x4244: // HFS
        case 0x482b: // HFS+
            return true;
        default: break;
        }
    }
    return there.ctimeNs % kSecond == 0;
}

// The item of the source's name in the folder has the source's size and
// modification time: a copy this slot made of it earlier. A file system that
// keeps times in whole seconds (FAT in 2-second steps) gives the copy a time
// up to 2 seconds off; anywhere else the time must be the very same, or a
// user's file that merely has a whole-second time near the source's would be
// taken for the copy and replaced without a question.
bool isEarlierCopy(const FileOps::FolderHandle &folder, const FileOps::FileFacts &source)
{
    const std::optional<FileOps::Identity> there = FileOps::identityOf(folder, source.name);
    if (!there || there->size != source.identity.size)
        return false;
    if (there->mtimeNs == source.identity.mtimeNs)
        return true;
    return there->mtimeNs % kSecond == 0 && std::llabs(there->mtimeNs - source.identity.mtimeNs) < 2 * kSecond
        && keepsWholeSeconds(folder, source.name, *there);
}

const QString kFolderInTheWay = QStringLiteral("A folder of that name that holds items is in the way.");

} // namespace

Result PlaceFile(const FileOps::FileFacts &source, const QString &entryName, const FileOps::FolderHandle &destination,
                 bool copyRule, int &conflictState, const AskReplace &ask)
{
    // The file layer asks `decide` before it replaces anything, except once
    // "Replace all" was chosen: only then is the target looked at first.
    if (!copyRule && conflictState == 2 && folderHoldsSomething(destination, source.name))
        return {Outcome::NotPlaced, kFolderInTheWay, {}};

    // A copy rule renews its own earlier copy without a question, so a slot
    // can copy the same file at every run; what stands there is taken for
    // that copy only while it has the source's size and modification time
    // (copies keep it). Anything else of that name is asked about as under a
    // move rule, with the run's conflict state. The file layer is handed a
    // state of its own for copy rules, so it always asks `decide`.
    FilePlacer::ConflictState copyState = 0;
    FilePlacer::ConflictState &state = copyRule ? copyState : conflictState;
    bool folderInTheWay = false;
    const FilePlacer::ReplaceDecision decide = [&](const QString &name) {
        ReplaceAnswer answer;
        if (!copyRule) {
            answer = ask(name);
        } else if (isEarlierCopy(destination, source)) {
            answer = ReplaceAnswer::Yes;
        } else if (conflictState == 2) {
            answer = ReplaceAnswer::ReplaceAll;
        } else {
            answer = ask(name);
            if (answer != ReplaceAnswer::Cancel)
                conflictState = answer == ReplaceAnswer::ReplaceAll ? 2 : 1;
        }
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
            return {Outcome::PlacedAsCopy, p.failure, p.datesNotKept};
        return {Outcome::Placed, {}, p.datesNotKept};
    case FilePlacer::Placement::Cancelled:
        if (folderInTheWay)
            return {Outcome::NotPlaced, kFolderInTheWay, {}};
        return {Outcome::Cancelled, {}, {}};
    case FilePlacer::Placement::NotPlaced: break;
    }
    return {Outcome::NotPlaced, p.failure, {}};
}

} // namespace SlotPlacement
