#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The file operations of the sorting runs. Every operation checks every step
// and returns a plain failure text; none of them ever builds a command line.
//
// What the placements promise (the user's files come first):
// - a source is never deleted, truncated or overwritten before the item stands
//   complete at its target;
// - a new item is written under a temporary name in the target folder and
//   renamed into place, so the target name only ever shows a complete item;
// - an existing item is replaced by a rename over it; an existing folder is
//   renamed aside, and removed only once the new item stands (put back when
//   the placement fails);
// - a move on one file system is rename(2); across file systems the item is
//   copied, flushed to disk, renamed into place, and the source is removed
//   only when it did not change (size and modification time) since the copy
//   began, and then item by item, each only while it still is as it was
//   copied: whatever appeared or changed meanwhile stays;
// - a copy whose source grew or shrank while its data was copied fails;
// - a folder is never placed inside itself;
// - copies keep the modification time and the permissions; symbolic links are
//   moved and copied as links and never followed.
//
// The FaultInjection seam can make each step fail (Copy after part of the data
// is written, Flush, Rename, Remove, CreateFolder), make a move see another
// file system (CrossDevice) or make a no-replace rename take the way of file
// systems without one (NoReplaceRename). The path it is given is the
// placement's final target for Copy, Flush, CrossDevice and the renames into
// place (an item set aside is renamed under its temporary path), the item
// itself for Remove and the folder for CreateFolder.
namespace FileOps {

// What identifies one item on disk: enough to tell later whether the item at a
// path is still the one a run placed there.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0; // modification time, nanoseconds since the epoch

    bool operator==(const Identity &) const = default;
    bool sameItem(const Identity &other) const { return device == other.device && inode == other.inode; }
};

enum class Kind { None, File, Folder, SymLink, Other };

// What rule matching and placement need of one item, read with one system
// call and without following a symbolic link.
struct FileFacts
{
    QString path;
    QString name;       // the last part of the path
    QString extension;  // FindXT(name)
    Kind kind = Kind::None;
    QDateTime created;  // birth time, or the modification time where the file system keeps none
    QDateTime modified;
    Identity identity;

    bool exists() const { return kind != Kind::None; }
};

FileFacts readFacts(const QString &path);

// The identity of the item at path (the link itself for a link); nullopt when
// nothing stands there.
std::optional<Identity> identityOf(const QString &path);
// Anything stands at path (a dangling link counts).
bool exists(const QString &path);
// A folder stands at path (a link to a folder counts).
bool isFolder(const QString &path);

struct Result
{
    enum Status { Ok, Exists, Failed };
    Status status = Ok;
    QString error;              // plain failure text; empty when Ok
    // A move across file systems placed the item but left the source, or what
    // of a source folder could not go, where it was (it changed meanwhile, the
    // target folder could not be flushed, or it could not be removed); `error`
    // says why. The move failed: the placed item is a copy.
    bool sourceKept = false;
    // The item was placed by one rename on its own file system: it is the
    // source item itself, with the source's identity.
    bool renamed = false;

    bool ok() const { return status == Ok; }
};

// Moves the item at source to the path target, which must not exist (Exists
// when something stands there, also when it appears meanwhile).
Result move(const QString &source, const QString &target);
// Copies the item at source to the path target, which must not exist.
Result copy(const QString &source, const QString &target);
// Puts the item at source (moved, or copied when copyOnly) at target in place
// of the item that stands there. On failure the existing item and the source
// are as they were.
Result replace(const QString &source, const QString &target, bool copyOnly);
// Creates one folder (its parent must exist). Exists when something already
// stands at path.
Result createFolder(const QString &path);
// Removes the item at path: a file, a link (not what it points to) or a folder
// with everything in it. A link is never followed, also one that takes the
// place of a folder while it is being removed.
Result remove(const QString &path);

} // namespace FileOps
