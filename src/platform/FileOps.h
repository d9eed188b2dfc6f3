#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct stat;

// The file operations of the sorting runs. Every operation checks every step
// and returns a plain failure text; none of them ever builds a command line.
//
// What the placements promise (the user's files come first):
// - a source is never deleted, truncated or overwritten before the item stands
//   complete at its target;
// - a new item is written under a temporary name in the target folder and
//   renamed into place, so the target name only ever shows a complete item;
// - an existing item only ever stands at its own name or under one of the
//   program's hidden names that the set-aside journal recorded before the
//   item was taken there: a replace by a copy writes a record of its own; the
//   moves on one file system into a folder share that folder's replace
//   record, written once, and note each move in it before it acts. Where the
//   file system keeps inode numbers and has not refused an exchange through
//   a folder held open on its device, the new item is first taken under such
//   a name (a copy from its partial-copy name, a move's source from where it
//   stands) and then exchanged with the old item (renameat2
//   RENAME_EXCHANGE), which so takes that name; elsewhere, and once an exchange is refused, the old item
//   is set aside under such a name first and the new item renamed in. The old
//   item is then removed without recursion: a folder that holds anything is
//   never replaced, and an old item that cannot be removed is kept under its
//   hidden name and reported;
// - a copied file is written as an unnamed file (O_TMPFILE) and named only
//   once it is complete, so no partial copy ever shows (one that replaces an
//   item is locked and recorded before it takes a partial-copy name for the
//   exchange); where the file system has no unnamed files, and for folders and
//   links, a copy is written under a partial-copy name, announced in a record
//   before it is made, and (but for a link, whose announcement stays its
//   record) locked (flock) and recorded in full before anything is written
//   into it; where no record can be written it is still made, and no sweep
//   ever takes it. Such a copy left by a writer that is gone (a file or folder
//   only announced, only while empty) is removed by the sweep before a
//   placement into its folder (which looks at a folder once, and again only
//   while a copy in it was still being written; through a handle that looked
//   already, not at all) and by a start in every folder a record names once
//   that very folder is there; nothing else under such a name is touched;
// - a move on one file system is rename(2); across file systems the item is
//   copied, flushed to disk, renamed into place, and the source is removed
//   only when it did not change (size, modification and change time) since the copy
//   began, and then item by item, each only while it still is as it was
//   copied: whatever appeared or changed meanwhile stays; a file still open
//   for writing is kept, and so is one where that cannot be told (another
//   user's file, a file system without leases), however long it has been
//   unchanged: a writer may go on after any pause. Where the file system
//   gave the file the owner its mount names (a stick's FAT, exFAT or NTFS,
//   through the kernel's driver or root's FUSE one: ownerGivenByMount), a
//   lease refused for that owner tells nothing: there a writer is told by
//   the processes this one may look into, where it sees them all (not from
//   a process-ID namespace of its own), and another user's is not seen;
// - a copy whose source changed while its data was copied (size,
//   modification or change time) fails;
// - a source is opened without blocking, following links or taking a
//   terminal, and must be a file, folder or link on the open handle;
// - a folder is never placed inside itself;
// - copies keep the modification time, the permissions (never a set-user-ID
//   or set-group-ID bit towards another owner or group) and holes; a move
//   across file systems keeps owner and group where the process may; symbolic
//   links are moved and copied as links and never followed. A copy that its
//   file system made another's (a drive mounted for every user) keeps the
//   mode the file system gives where the process may not change it, and is
//   placed without the source's dates where they are refused, the result
//   saying so (Result::datesNotKept).
//
// The FaultInjection seam can make each step fail (Copy after part of the data
// is written, Flush, Rename, Remove, CreateFolder), make a move see another
// file system (CrossDevice), make a no-replace rename, an exchange or an
// unnamed file take the way of file systems without one (NoReplaceRename,
// Exchange, UnnamedFile), make a folder's file system one that keeps no inode
// numbers (UnstableInodes) or the kernel one without lasting mount numbers
// (UniqueMountId), make a stick's volume one that cannot be read (ReadVolume),
// make a file system one whose items are all the owner's its mount names
// (MountOwner: a copy there is another's, its mode refused), refuse a copy
// its dates (RefuseDates) or a source its lease (RefuseLease), put the
// process in a process-ID namespace of its own, as a sandbox does
// (OwnPidNamespace), or store times as coarse file systems do (CoarseTimes); it
// is told when a source is about to be opened (Open, which a test helper
// pauses at; failing it fails the open), when a placement begins (Place) and
// when the top item of a copy under a partial-copy name is about to be made
// and then locked (MakePartial, LockPartial). The path it is given is the
// placement's final target for Place, Copy, Flush, CoarseTimes, UnnamedFile,
// MakePartial, LockPartial, CrossDevice, Exchange and RefuseDates, and for the renames
// into place and an old item's way back to its name; a rename under one of
// the program's hidden names, and a move's source's way back out of one, get
// that hidden path, and a start's renames the path the item goes back to
// (NoReplaceRename is asked with Rename's path). A journal record is flushed
// with its own path, then its folder's. Open gets the source, Remove the
// item itself, CreateFolder the folder, UnstableInodes the folder asked about
// (an empty path where a start asks about a record's folder), UniqueMountId
// and OwnPidNamespace none, ReadVolume the device or image the mount was made from, RefuseLease
// the source, MountOwner a copy's final target or a source asked for its
// lease. WriteFile, SetPermissions and StartThread are steps of the settings
// files and the runs.
namespace FileOps {

namespace detail {
class ReplaceGroup;
class RecordedGroups;
}

// What a file system keeps of an item (file or folder) that tells it, over
// time, from any other item: what tellApart compares.
struct Kept
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 btimeNs = 0; // birth time; 0 where the file system keeps none
    // Where the file system keeps inode numbers but no birth time (ext2, ext3,
    // ext4 made with 128-byte inodes): the inode's generation number, which
    // the file system changes whenever it hands out the number again. None
    // where it keeps one, and where it cannot be read (detail::generationAt).
    std::optional<quint32> generation;
    // The card that holds the item, which tells it from another card under
    // the same device number (a card swapped for another in one reader slot
    // or loop device, a copy given another UUID or serial number) and the
    // same card under another (put in again): where the file system keeps no
    // inode numbers, its serial number and size (detail::volumeOf); where it
    // keeps them, the file system's own id where it names one
    // (detail::cardOfFolder: ext2/3/4; Btrfs for a top folder). Empty where unknown (an
    // overlay, a network share, a file system that names none) or not read:
    // the device number tells then.
    QByteArray volume;
};

// Marks that the format of a medium, not the file system at work, gave the
// item, so that every card of its kind has the same (lasting file systems
// only): a birth time in whole seconds, which a formatting tool writes for
// the items it makes (the root folder, lost+found; the kernel keeps
// nanoseconds), or, where no birth time is kept, the generation number 0 of
// an item the formatting tool made (the kernel draws one at random for every
// item it makes). On ext2, ext3 and ext4 the root folder of every card so
// looks alike: inode 2, with its generation number 0 (128-byte inodes) or
// the second of its format as its birth time; on Btrfs, inode 256 with the
// second of its format.
inline bool everyCardShares(const Kept &k)
{
    if (k.btimeNs != 0)
        return k.btimeNs % 1000000000 == 0;
    return k.generation && *k.generation == 0;
}

// The one rule that tells an item (file or folder) seen now from the one
// recorded earlier, by what both have in common. Every identity and folder
// mark the program keeps is compared by it, and so are the items of a
// replace's record (detail::identityOfMarks, which lets a medium plugged in
// again keep its item under another device number where a birth time or a
// generation number tells it)
// and a record's folder where its file system keeps inode numbers
// (detail::FolderRecord::seen; elsewhere its volume, mount or path tells
// it). The partial-copy records are not: a full record holds its copy's device
// and inode alone, compared directly (PartialRecords.cpp). A sweep looks a
// record up by those two, or by the copy's folder, name and inode number (a
// medium put in again under another device number; where inode numbers do not
// last, by its folder and name alone) and takes an item for the program's own copy only under one
// of its partial-copy names, drawn at random, and with its lock free: that,
// not a birth time, tells it from a new item under a freed number. A start
// keeps such a record while an item stands at its name in the record's very
// folder, with its inode number where inode numbers last (the device number is
// not compared: that folder's medium, plugged in again, may have another).
// `lasting`: the file system keeps an item's inode number (and its birth time
// or generation number, where it keeps one) for the item's life (ext4, XFS,
// Btrfs, tmpfs and the like; see lastingIdentities).
//
// In this order:
// - where the volume (the card) is known on both sides, another volume:
//   Different (another card, also one under the device number of the one
//   recorded, or a copy of it given another UUID or serial number); the same
//   volume under another device number is that card, put in again; where it
//   is not known on both sides, another device: Different;
// - where lasting, another inode number: Different; the same one with a birth
//   time on both sides: Same when the times agree, else Different (a removed
//   item's inode number is handed out again, often to the next item made
//   nearby); without birth times, the same with the generation numbers;
//   where those marks agree but are ones every card shares (everyCardShares:
//   a stick's root folder), only a volume known on both sides tells: Same,
//   else Untold;
// - otherwise Untold: the caller decides by its other facts, and where it has
//   none that tell an item from a new one (a folder on a file system that
//   keeps inode numbers but neither birth times nor generation numbers, such
//   as ramfs), the item counts as another, never as the same.
// Where not lasting, inode numbers and birth times tell nothing: a FAT-like
// stick hands out new inode numbers once the kernel has forgotten an item, an
// overlay gives a folder of its lower layer a new birth time when it is first
// written to; the item is then known by where it stands on that volume.
enum class Told { Same, Different, Untold };
// The first step of tellApart: the same card where both sides know it,
// whatever the device numbers; else the same device.
inline bool onSameCard(const Kept &recorded, const Kept &now)
{
    if (!recorded.volume.isEmpty() && !now.volume.isEmpty())
        return recorded.volume == now.volume;
    return recorded.device == now.device;
}
inline Told tellApart(bool lasting, const Kept &recorded, const Kept &now)
{
    const bool cards = !recorded.volume.isEmpty() && !now.volume.isEmpty();
    if (!onSameCard(recorded, now))
        return Told::Different;
    if (lasting) {
        if (recorded.inode != now.inode)
            return Told::Different;
        bool told = false, same = false, shared = false;
        if (recorded.btimeNs != 0 && now.btimeNs != 0) {
            told = true;
            same = recorded.btimeNs == now.btimeNs;
            shared = everyCardShares(Kept{0, 0, recorded.btimeNs, std::nullopt, {}});
        } else if (recorded.generation && now.generation) {
            told = true;
            same = *recorded.generation == *now.generation;
            shared = everyCardShares(Kept{0, 0, 0, recorded.generation, {}});
        }
        if (told && !(same && shared))
            return same ? Told::Same : Told::Different;
        if (told)
            return cards ? Told::Same : Told::Untold;
    }
    return Told::Untold;
}

// What identifies one item on disk: enough to tell later whether the item at a
// path is still the one a run placed there.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0; // modification time, nanoseconds since the epoch
    qint64 ctimeNs = 0; // change time
    qint64 btimeNs = 0; // birth time; 0 where the file system keeps none
    // Read only where it counts: for a file or folder reached through a
    // folder handle on a file system that keeps inode numbers but no birth
    // times (Kept::generation). None elsewhere.
    std::optional<quint32> generation;
    // The card that holds the item (Kept::volume), read only where it counts:
    // for the item a sort placed, and the item standing in its place at the
    // Undo (cardOf), so that the stick put in again under another device
    // number still holds it and a copy of the stick does not. Empty elsewhere
    // and where unknown: the device number tells then.
    QByteArray volume;

    bool operator==(const Identity &) const = default;
    Kept kept() const { return Kept{device, inode, btimeNs, generation, volume}; }
    // The same inode on the same card (where both know it, else the same
    // device): the item may still have changed.
    bool sameInode(const Identity &other) const { return onSameCard(other.kept(), kept()) && inode == other.inode; }
    // The very item that was recorded, not a new one that reuses a freed
    // inode number, by tellApart (`other` is the recorded one); where that
    // leaves it open, by its change time, which a new item shares only when
    // made within the file system's time step, or, where the file system
    // keeps no inode numbers (`lasting` false), by the size and modification
    // time it was recorded with.
    bool sameItem(const Identity &other, bool lasting = true) const
    {
        switch (tellApart(lasting, other.kept(), kept())) {
        case Told::Same: return true;
        case Told::Different: return false;
        case Told::Untold: break;
        }
        return lasting ? ctimeNs == other.ctimeNs : size == other.size && mtimeNs == other.mtimeNs;
    }
    // The recorded item, unchanged since: the same item with every time and
    // its size the same (the generation, read only on some reads, counts
    // through sameItem), or where the file system keeps no inode numbers,
    // what sameItem compares.
    bool unchanged(const Identity &other, bool lasting = true) const
    {
        if (!lasting)
            return sameItem(other, false);
        return sameItem(other) && size == other.size && mtimeNs == other.mtimeNs && ctimeNs == other.ctimeNs
            && btimeNs == other.btimeNs;
    }
};

enum class Kind { None, File, Folder, SymLink, Other };

// A folder held open to place items into: whatever is placed through it lands
// in the folder it was opened on, also when that folder is renamed, or its
// name taken by a link to somewhere else, meanwhile. Copies share the handle.
class FolderHandle
{
public:
    FolderHandle() = default;
    // Opens the folder at path; a link there is followed (it is the user's
    // own setting). Not open when no folder stands there.
    static FolderHandle open(const QString &path);

    bool isOpen() const { return m_state != nullptr; }
    // The descriptor (O_PATH), for *at calls; -1 when not open.
    int handle() const { return m_state ? m_state->fd : -1; }
    // The path it was opened by, ending with "/": for texts, the journal of
    // set-aside items and the undo log.
    const QString &path() const { return m_path; }
    // The folder that `path` leads to now (a link followed) is the very folder
    // held open: what a run that keeps the handle for many files checks before
    // each one, so that it places exactly where opening afresh would. False
    // for a handle not made by open() or openSubfolder(), and for one that
    // openSubfolder() opened through a link.
    bool standsAt(const QString &path) const;
    // The same, for a path already in the file system's encoding: a run that
    // checks the same path before every file encodes it once.
    bool standsAt(const QByteArray &encodedPath) const;
    // The item `encodedName` (one name) in the open folder `parent` is this
    // very folder, itself and not a link to it: the same check for a date
    // subfolder kept by a run, made relative to its target folder's handle.
    // False for a handle openSubfolder() opened through a link, and for one
    // not made by open() or openSubfolder().
    bool standsIn(const FolderHandle &parent, const QByteArray &encodedName) const;

    // What the file layer learns about the open folder while placing into it,
    // shared by the copies of the handle. Not for use outside the file layer.
    struct State
    {
        int fd = -1;
        quint64 device = 0; // of the folder, where open() or openSubfolder() read it
        quint64 inode = 0;
        // The folder was looked through for partial copies and held none that
        // was still being written: this handle does not look again.
        std::atomic<bool> swept{false};
        // The record of the replaces made through this handle, made durable
        // once for them all and removed with the handle (file layer's), unless
        // the run that holds the handle keeps it (RecordedFolders).
        std::shared_ptr<detail::ReplaceGroup> replaces;
        // The records of the run that opened the handle to place into
        // (RecordedFolders::serve); none for a handle no run keeps.
        std::shared_ptr<detail::RecordedGroups> recorded;
        // The volume the folder is on (detail::volumeOf), once read: on a
        // stick reading it means the mount table and the boot sector (file
        // layer's).
        struct Volume
        {
            std::mutex mutex;
            bool known = false;
            QByteArray id;
        };
        // What the folder's file system is, asked of it once: the file
        // layer's FolderFacts (its type and what it refuses; 0 until
        // something was learnt) and its volume. Neither can change under a
        // folder held open, and a device number names one file system at a
        // time: the handles that open() and openSubfolder() (but through a
        // link) hold open at once on one device share it, whatever folders
        // they were opened on. Never null.
        struct FileSystem
        {
            std::atomic<quint64> facts{0};
            Volume volume;
            // Its id (detail::fileSystemId), once read: the card of an item
            // on it where it keeps inode numbers (cardOf).
            Volume id;
        };
        std::shared_ptr<FileSystem> system = std::make_shared<FileSystem>();
        ~State();
    };
    State *state() const { return m_state.get(); }

private:
    friend FolderHandle adoptFolder(int fd, const QString &path);
    std::shared_ptr<State> m_state;
    QString m_path;
};

// How many folders one run keeps open between items besides its rules' target
// folders: the date subfolders a sort or a watch slot places into, the folders
// undo takes items back from. What the file layer does once per folder handle
// (the sweep of a folder's partial copies) is so done once per folder for a
// run that meets no more folders than this, in whatever order; one that meets
// more starts over. Each folder kept holds its descriptor, and each record of
// "Replace all" moves a run keeps one more (RecordedFolders: at most twice
// this many, the folders kept giving way to them), and a sort or an undo and
// both watch slots may run at once: so a run keeps an eighth of the
// descriptors the process may hold beyond the first 1,024, which stay with the
// rest of the program (the toolkit, sockets, walks, copies); at least 64, at
// most 65,536. Read once; the first call raises the limit
// (raiseDescriptorLimit).
qsizetype foldersKeptPerRun();

// The durable records of the "Replace all" moves one run makes (a folder's
// replace record, written and flushed once for every such move into it), by
// the folder each was written for: its device, its inode number and what
// tells it from a folder that took that number later (its birth time, or
// where none is kept its generation number), with every other mark its
// record keeps, not by the handle it was written through. A folder the run
// opens again, after it let go of its handle, is given the record written for
// it, once its marks, read afresh, show it to be that very folder; where its
// marks cannot tell (a file system that keeps no inode numbers, or neither
// birth times nor generation numbers), the record is written again. A record
// stays while the run keeps it or a handle holds it. Each record kept holds a
// descriptor (its lock): a run keeps at most twice foldersKeptPerRun() and
// starts over past that. One per run; copies share the records.
class RecordedFolders
{
public:
    RecordedFolders();
    // `folder`, opened by the run to place into, finds the record of its
    // replaces here and leaves it here.
    void serve(const FolderHandle &folder) const;
    // How many records are kept.
    qsizetype size() const;

private:
    std::shared_ptr<detail::RecordedGroups> m_groups;
};

// Raises the process's soft limit of open descriptors to its hard limit, once
// (under systemd typically from 1,024 to 524,288). A child it starts through
// fork() afterwards (as the toolkit starts the program that opens a file) gets
// the soft limit back as it was: a program written for the usual limit may
// not cope with descriptors past 1,023 (select). The program calls it at its
// start, before any thread runs.
void raiseDescriptorLimit();

// An item to place: `name` inside the open folder `folder`, every step on it
// (its facts, the copy's source, the rename, the removal of the source, the
// lease test) acting relative to the folder's handle, so a folder on its path
// swapped for a link meanwhile redirects nothing; or, where no folder is
// open, the item at `path`. Otherwise the path is for texts only.
struct Source
{
    FolderHandle folder;
    QString name;
    QString path;
};

// What rule matching and placement need of one item, read with one system
// call and without following a symbolic link.
struct FileFacts
{
    QString path;
    QString name;       // the last part of the path
    QString extension;  // FindXT(name)
    Kind kind = Kind::None;
    // Birth time, or the modification time where the file system keeps none.
    // Both in UTC as read: take toLocalTime() before asking for the calendar day.
    QDateTime created;
    QDateTime modified;
    Identity identity;
    // The open folder the facts were read in, when they were read through
    // its handle: placing the item then acts through the same handle.
    FolderHandle folder;

    bool exists() const { return kind != Kind::None; }
    // The item these facts are of, for placing it.
    Source source() const { return Source{folder, name, path}; }
};

FileFacts readFacts(const QString &path);
// The facts of the item `name` (one name, no "/") in the open folder, read
// relative to its handle without following a link; `path` is the folder's
// path and the name.
FileFacts readFacts(const FolderHandle &folder, const QString &name);

// The identity of the item at path (the link itself for a link); nullopt when
// nothing stands there.
std::optional<Identity> identityOf(const QString &path);
// Anything stands at path (a dangling link counts).
bool exists(const QString &path);
// A folder stands at path (a link to a folder counts).
bool isFolder(const QString &path);

struct Result
{
    enum Status {
        Ok,         // placed
        // Placed as a copy, the original kept: a move across file systems
        // placed the item but left the source, or what of a source folder
        // could not go, where it was (it changed meanwhile, the target folder
        // could not be flushed, or it could not be removed); `error` says why.
        SourceKept,
        // Placed, but the old item it replaced could not be removed: it is
        // kept as `leftover`; `error` says why.
        Leftover,
        Exists,     // something stands at the target; nothing was done
        Failed,     // not placed; `error` says why
    };
    Status status = Ok;
    QString error;              // plain failure text; empty when Ok
    QString leftover;           // the path the old item is kept under (Leftover)
    // The item was placed by renaming the source on its own file system: it
    // is the source item itself.
    bool renamed = false;
    // The identity of the placed item, read back after its final rename.
    std::optional<Identity> placed;
    // Placed, but not with the source's dates: the file system made the copy
    // another's (a drive mounted for every user) and refused the process
    // its dates, or those of an item in it. Why; empty where they were kept.
    QString datesNotKept;

    // Placed without anything left over.
    bool ok() const { return status == Ok; }
    // The item stands at the target, whatever was left over.
    bool isPlaced() const { return status == Ok || status == SourceKept || status == Leftover; }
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
// The same, into the open folder `folder` under `name` (one name, no "/"):
// every step acts relative to the handle, never by the folder's path.
Result move(const QString &source, const FolderHandle &folder, const QString &name);
Result copy(const QString &source, const FolderHandle &folder, const QString &name);
Result replace(const QString &source, const FolderHandle &folder, const QString &name, bool copyOnly);
// The same for a source inside an open folder: the source too is reached
// only through its folder's handle.
Result move(const Source &source, const FolderHandle &folder, const QString &name);
Result copy(const Source &source, const FolderHandle &folder, const QString &name);
Result replace(const Source &source, const FolderHandle &folder, const QString &name, bool copyOnly);
std::optional<Identity> identityOf(const FolderHandle &folder, const QString &name);
// Whether the file system of the open folder keeps its items' inode numbers
// (and their birth times or generation numbers, where it keeps them) for their
// life: the `lasting` of Identity::sameItem for the items in it. Asked of the
// file system once while a folder on it is held (FolderHandle::State). False
// for a folder not open.
bool lastingIdentities(const FolderHandle &folder);
// The card (Identity::volume) that holds `item`, found in the open folder
// `folder`: where its file system keeps inode numbers, the file system's id
// as detail::cardOfFolder takes it for an item with those marks; elsewhere
// the volume's serial number and size; either read once while a folder on
// it is held. Empty where the file system names none or it cannot be read,
// and for a folder not open.
QByteArray cardOf(const FolderHandle &folder, const Identity &item);
// Creates one folder (its parent must exist). Exists when something already
// stands at path.
Result createFolder(const QString &path);
// Removes the item at path: a file, a link (not what it points to) or a folder
// with everything in it. A link is never followed, also one that takes the
// place of a folder while it is being removed.
Result remove(const QString &path);

// Removes the copy `copyName` in the open folder `copyFolder` that this
// program made of `originalName` in the open folder `originalFolder`, through
// the handles and without following links: a file only while
// `sameAsOriginal` says it still matches the original's item beside it, a
// link only while its link text is the original's, a folder only once it is
// empty. Whatever differs stays. Where the check says the marks cannot tell
// (ByContent), a file goes only while it holds the very bytes of the
// original: both are read through descriptors of the items checked (the
// seam's Open step first), up to the first difference, and one that cannot
// be read is kept, the error its failure. Each removal goes through the fault
// seam (Remove) with the copy's path. Ok when the copy is gone.
enum class CopyMatch {
    Changed,   // the file differs from the original's: it stays
    Same,      // the file is the copy
    ByContent, // its marks match, but a rewrite within their time step would leave them so
};
using CopyCheck = std::function<CopyMatch(const struct ::stat &copy, const struct ::stat &original)>;
Result removeCopy(const FolderHandle &copyFolder, const QString &copyName, const FolderHandle &originalFolder,
                  const QString &originalName, const CopyCheck &sameAsOriginal);
// Reads the open files a and b side by side from their starts, up to the
// first difference: `same` where they hold the very same bytes to their
// ends. Returns 0, or the error of the read that failed (`failedA` telling
// whose).
int compareBytes(int a, int b, bool *same, bool *failedA);

// What a start does, before anything else touches the files, with what
// placements stopped before they could finish (the program was killed, the
// machine went down) left behind. First the partial-copy records: those whose
// copy is found gone from their very folder, or whose announced item never
// came there, go, and every folder a remaining record names is swept
// (sweepPartialCopies) once it is found to be that very folder. On a stick
// whose volume could not be read only the copy tells its folder: a record
// goes where the complete copy stands under its final name, and where neither
// it nor the partial copy stands, it stays and the user is told once (after
// the rest) where the half-written copy is if it is on the stick. Then each
// set-aside record whose writer is gone, in the very folder it names, by what
// stands under its hidden name: nothing, and the record goes; the new item (a
// replacing copy or a move's source, not yet exchanged), and a copy goes, a
// move's source goes back; the old item, unchanged, and where the target holds
// the new item the replace is finished and the old item removed, where the
// target is empty the old item goes back, and where another item stands there
// the old item is kept; anything else, the old item changed included, is kept
// under its hidden name. An item under a replace record's hidden name that no
// note names is kept too. What is kept is told with where it is. Where the
// folder cannot be seen (a stick that is out, another card) or told from
// another one, the record stays for a later start, and the user is told once.
// A move that a replace record notes as over is passed over, and nothing is
// said of it. A whole record, of a replace or of a partial copy, of a kind
// this version does not read (another version wrote it) stays as it is, told
// once with the items under hidden names that it names.
// Returns the lines to tell the user; empty when there was nothing to say.
QStringList recoverSetAsides();
// The folder the journal lives in: .TempFolder in the settings folder.
QString journalFolder();

// What stands under `name` in `folder`, for a date subfolder: a symbolic
// link there is followed only under mayFollowLink (with `reason` set when it
// is not).
enum class SubfolderState { Missing, Folder, RefusedLink, NotAFolder };
SubfolderState subfolderState(const QString &folder, const QString &name, QString *reason = nullptr);

// Opens the date subfolder `name` of the open folder `parent`, relative to
// its handle, and makes it when it is missing (the fault seam's CreateFolder).
// A link there is followed only under mayFollowLink, and only while it is
// still the very link that was judged once the folder is open; anything
// else is opened without following a link. `state` is Folder when `folder`
// is open, Missing when the folder could not be made or opened.
struct Subfolder
{
    SubfolderState state = SubfolderState::Missing;
    FolderHandle folder;
    bool created = false; // this call made it
    QString reason;       // why a link is not followed
};
Subfolder openSubfolder(const FolderHandle &parent, const QString &name);

// What tells one folder from another over time, by tellApart: on a card
// that names itself, that card (whatever its device number) with the folder's
// own marks; else its device with them. Its change
// and modification times and its size move with every item placed into it or
// taken out, so nothing else counts: where the file system keeps inode numbers
// but neither birth times nor generation numbers, a folder seen again counts
// as another, and so does one whose marks every card shares where no file
// system id tells it (everyCardShares); where it keeps no inode numbers, a
// folder is known by where it stands on its volume. The walked folder's mark holds its path with every
// link resolved for that (the levels below are reached by name from it), so a
// link put in its place does not pass for it.
struct FolderMark
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 btimeNs = 0; // 0 where the file system keeps none
    // Where lasting and no birth time is kept (Kept::generation).
    std::optional<quint32> generation;
    // The card (Kept::volume): where not lasting its serial number and size,
    // where lasting its file system's id; read once per walked folder and
    // taken over by the levels below on its device.
    QByteArray volume;
    bool lasting = true; // its file system keeps inode numbers
    QByteArray realPath; // the walked folder's, where !lasting; else empty

    Kept kept() const { return Kept{device, inode, btimeNs, generation, volume}; }
    // `now` is the folder this mark was taken of, read afresh.
    bool sameFolder(const FolderMark &now) const
    {
        if (lasting != now.lasting || realPath != now.realPath)
            return false;
        switch (tellApart(lasting, kept(), now.kept())) {
        case Told::Same: return true;
        case Told::Different: return false;
        case Told::Untold: break;
        }
        // Nothing kept tells a folder made again under the freed number.
        return !lasting;
    }
};

// The folders an item was found in when a run walked a folder: the walked
// folder and each subfolder down to the item's own, by their marks. A
// run opens them again with a TrailCursor before it acts on the item, so a
// folder swapped for a link (or renamed away) after the walk redirects
// nothing. Items of one folder share one trail.
struct FolderTrail
{
    QString root;      // the walked folder's path; a link there is followed, as the walk did
    QStringList names; // the subfolders below root, one name each, down to the item's folder
    std::vector<FolderMark> marks; // root's first, then one per name

    // The mark of the open folder fd, a level below the walked folder; false
    // when it cannot be read. `above`: the mark of the folder it was opened
    // in, read afresh (never one recorded earlier), whose file system and
    // volume it shares where their devices are the same.
    static bool markOf(int fd, FolderMark *mark, const FolderMark *above = nullptr);
    // The trail of the folder open at fd, opened by `path`, as a walked folder
    // of its own; null when its mark cannot be read.
    static std::shared_ptr<const FolderTrail> rootedAt(const QString &path, int fd);
    // The trail of the folder at `path` as it stands now (a link there is
    // followed, as a walked folder's is): what an item handed over by itself
    // carries, so that a run acts on it only while its folder is still the
    // one it was handed over in. Null when no folder stands there.
    static std::shared_ptr<const FolderTrail> ofFolder(const QString &path);
    // A trail one level further down, into the subfolder `name` with `mark`.
    std::shared_ptr<const FolderTrail> into(const QString &name, const FolderMark &mark) const;
};

// The folder an item stands in, shared by every item of the batch or scan
// found there, so an item needs only its own name beside it.
struct ItemFolder
{
    QString path; // the folder's path as text, ending with "/"
    // The folder as the intake or a scan found it: the walked folder and the
    // levels down to it for an item found by a walk, the folder itself for an
    // item handed over by itself. Null when it could not be read: nothing is
    // done to such an item.
    std::shared_ptr<const FolderTrail> trail;
};

// The folder of the item a run works on, held open: what the run acts
// through, item after item (and what the undo run puts an item back into).
// For a trail it opens the walked folder by its path and each level below
// relative to the level above, never through a link, and checks each against
// the trail's mark. The folders it holds serve
// the next item of the same folder without a look; for another folder the
// walked folder's path is looked at once (it must still lead to the folder
// held) and only the levels below what the two trails share are opened anew;
// every level is, where that path now leads to another device number (a
// stick put in again: the handles held are on its old mount).
// It holds one descriptor per level of the current folder. One per run, used
// by one thread.
class TrailCursor
{
public:
    // Opens the item folder of `trail`: -1 when every level still is the
    // folder walked (folder() is then that folder); otherwise the first level
    // that is not, 0 being the walked folder itself (folder() is not open).
    // A null trail is a folder that cannot be entered (0).
    int enter(const std::shared_ptr<const FolderTrail> &trail);
    // The folder entered last.
    const FolderHandle &folder() const;

private:
    void clear();

    std::vector<FolderHandle> m_levels;          // the walked folder first
    std::vector<FolderMark> m_found;             // their marks as read when they were opened
    std::shared_ptr<const FolderTrail> m_trail;  // what m_levels were checked against
    bool m_ready = false;                        // m_levels lead down to the folder entered last
    FolderHandle m_none;
};

// Names, before a run's first move, the files it is about to take, in the
// run's order: each by its folder's trail and its name. Where only a look at
// the user's programs can tell whether a file is still being written (a drive
// mounted for every user, whose files no lease of the user's answers for),
// their folders and the files themselves are watched from then on, for the
// calling thread (the run's): one look then serves them all, and a program
// that only reads them asks for no other. Elsewhere nothing is watched.
class TakingAhead
{
public:
    TakingAhead() = default;
    TakingAhead(const TakingAhead &) = delete;
    TakingAhead &operator=(const TakingAhead &) = delete;
    ~TakingAhead() { flush(); }
    void add(const std::shared_ptr<const FolderTrail> &trail, const QString &name);

private:
    void flush();

    TrailCursor m_cursor;
    std::shared_ptr<const FolderTrail> m_trail;
    bool m_watching = false;
    std::vector<QByteArray> m_names;
};

// --- Pure rules, kept apart so they can be tested for every case ---

// The permission bits a copy of an item with `mode`, owned by srcUid:srcGid,
// gets when the copy is owned by dstUid:dstGid: everything but a set-user-ID
// bit towards another owner or a set-group-ID bit towards another group.
unsigned carriedMode(unsigned mode, unsigned srcUid, unsigned srcGid, unsigned dstUid, unsigned dstGid);

// Whether a symbolic link standing where a date subfolder belongs may be
// followed: only a link of the current user or of the target folder's owner.
bool mayFollowLink(unsigned linkOwner, unsigned folderOwner, unsigned currentUser);

// Whether an item owned by `owner` has that owner because its file system
// gives every item the owner its mount names, as on a drive mounted for
// every user, rather than from a person: `fsType` is the file system's type
// (statfs), `mountType` and `superOptions` are its mount's type and super
// options in the system's mount table (/proc/self/mountinfo). Only the
// kernel's FAT, exFAT and NTFS drivers (uid=) and root's FUSE driver of a
// block device (fuseblk, user_id=0) name one; an item of another owner
// there has a real one.
bool ownerGivenByMount(quint64 fsType, const QByteArray &mountType, const QByteArray &superOptions, unsigned owner);

} // namespace FileOps
