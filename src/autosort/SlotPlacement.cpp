#include "autosort/SlotPlacement.h"

#include "engine/FilePlacer.h"
#include "platform/FaultInjection.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// The item of the source's name in the open folder is not this process's
// own (a drive mounted for every user gives every item the owner its mount
// names): a copy the slot made there may have been refused the source's dates
// (the file layer places it all the same), so its date tells nothing.
bool datesMayBeRefused(const FileOps::FolderHandle &folder, const QString &name)
{
    if (FaultInjection::shouldFail(FaultInjection::Op::MountOwner, folder.path() + name))
        return true;
    struct stat st;
    return ::fstatat(folder.handle(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && st.st_uid != ::geteuid();
}

// Opens a regular file for reading without following a link, blocking or
// taking a terminal; -1 where it is anything else or cannot be opened.
int openFileToRead(int dir, const QByteArray &name, struct stat *st)
{
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The file of the source's name in the open folder holds the source's very
// bytes, read through descriptors of both as they stand now (the source must
// still be the file the run found), up to the first difference. A file that
// cannot be read to its end is not taken for a copy.
bool holdsTheSourcesBytes(const FileOps::FolderHandle &folder, const FileOps::FileFacts &source)
{
    const QByteArray name = QFile::encodeName(source.name);
    struct stat ss, ts;
    const int sourceDir = source.folder.handle() >= 0 ? source.folder.handle() : AT_FDCWD;
    const int in = openFileToRead(sourceDir, sourceDir == AT_FDCWD ? QFile::encodeName(source.path) : name, &ss);
    if (in < 0)
        return false;
    const int there = openFileToRead(folder.handle(), name, &ts);
    const FileOps::Identity &id = source.identity;
    bool same = there >= 0 && quint64(ss.st_dev) == id.device && quint64(ss.st_ino) == id.inode
        && ss.st_size == id.size && ts.st_size == id.size;
    bool alike = false, failedSource = false;
    same = same && FileOps::compareBytes(in, there, &alike, &failedSource) == 0 && alike;
    ::close(in);
    if (there >= 0)
        ::close(there);
    return same;
}

// The item of the source's name in the folder is a copy this slot made of it
// earlier: it has the source's size and modification time. A file system
// that keeps times in whole seconds (FAT in 2-second steps) gives the copy a
// time up to 2 seconds off; anywhere else the time must be the very same, or
// a user's file that merely has a whole-second time near the source's would
// be taken for the copy and replaced without a question. Where the copy may
// have been refused the source's dates, an item's time is the time of its
// making, so a time that matches proves nothing there (a user's file made in
// the same second as the source has it): there it is the copy only while it
// holds the source's very bytes. The bytes are read only there, and only for
// an item of the source's size.
bool isEarlierCopy(const FileOps::FolderHandle &folder, const FileOps::FileFacts &source)
{
    const std::optional<FileOps::Identity> there = FileOps::identityOf(folder, source.name);
    if (!there || there->size != source.identity.size)
        return false;
    if (datesMayBeRefused(folder, source.name))
        return holdsTheSourcesBytes(folder, source);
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
    // (copies keep it), or where the drive may have refused the copy that
    // time, the source's bytes alone (isEarlierCopy). Anything else of that name is asked about as under a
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
