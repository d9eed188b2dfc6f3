#include "platform/PartialRecords.h"
#include "platform/SetAsideJournal.h"

#include "platform/FaultInjection.h"
#include "platform/OwnItems.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>


// Placing items: move, copy and replace, built from the copy and removal
// parts.
namespace FileOps {

using namespace detail;
using FaultInjection::Op;

namespace {

// What the file system of dst's folder allows a replace: `lasting`, it keeps
// inode numbers (a start after a kill tells two items apart by them);
// `exchange`, it may exchange two items, where it keeps inode numbers and has
// not refused an exchange through this folder handle before. Asked once per
// folder handle.
struct Road
{
    bool lasting = false;
    bool exchange = false;
};

Road roadAt(const Spot &dst)
{
    const Spot at = folderSpot(dst);
    Fd opened;
    int folder = at.dir;
    if (at.dir == AT_FDCWD || at.rel != ".") {
        opened.reset(::openat(at.dir, at.rel.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        folder = opened.get();
    }
    const std::optional<quint64> type = folder >= 0 ? fileSystemType(folder, at.facts) : std::nullopt;
    Road road;
    road.lasting = type && keepsInodes(*type, at.path);
    road.exchange = road.lasting && !FolderFacts::known(at.facts, FolderFacts::kNoExchange);
    return road;
}

// Renames `from` to a fresh set-aside name beside `beside`, recorded in the
// journal first as `kind` (Old: from is the user's item at beside; Own: this
// program's own complete copy, which will take beside's place). `incoming`
// and `old`: the new and the old item as they stand. Returns 0 or the error
// (with `error` set).
int setAside(const Spot &from, const Spot &beside, JournalRecord::Kind kind, const ItemMark &incoming,
             const ItemMark &old, JournalRecord &record, Spot *aside, QString *error)
{
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        *aside = tempSpot(beside, kAsideTag);
        // A start acts on what such a record names: it never names what
        // stands there already.
        struct stat st;
        if (::fstatat(aside->dir, aside->rel.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if ((err = record.write(kind, *aside, beside, incoming, old, error)))
            return err;
        err = renameItem(from, *aside, true, dec(aside->path));
        if (err)
            record.clear();
    }
    if (err)
        *error = failure("set aside", dec(from.path), err);
    return err;
}

// The old item, now at `old`, goes without recursion: a folder only while it
// is empty. What cannot go is kept, and the result says where.
void removeOld(const Spot &old, Result &r)
{
    if (const int err = removeOne(old, dec(old.path))) {
        r.status = Result::Leftover;
        r.leftover = dec(old.path);
        r.error = QStringLiteral("the old item could not be removed (%1)").arg(errorText(err));
    }
}

// The old item of a copy's replace, now under its set-aside name at `old`,
// goes, and the record with it. One that cannot go stays there, and the
// result says so; its record stays for the next start, which tries again and
// tells the user.
Result finishCopy(const Spot &old, JournalRecord &record)
{
    Result r;
    removeOld(old, r);
    if (r.status != Result::Leftover)
        record.clear();
    return r;
}

// Puts this program's complete copy at `incoming`, under a partial-copy name
// held (locked and recorded) by its hold, in place of the item at dst where
// nothing can be exchanged: the old item is set aside (recorded with both
// items), the copy renamed in, the old one removed. The copy is never set
// aside, so a start never takes it for the user's; a sweep removes it after
// a kill.
Result copyWithoutExchange(const Spot &incoming, const Spot &dst, const QString &target, bool lasting,
                           const MovedSource &moved)
{
    JournalRecord record(moved);
    QString error;
    Spot aside;
    if (setAside(dst, dst, JournalRecord::Kind::Old, ItemMark::at(incoming, lasting), ItemMark::at(dst, lasting),
                 record, &aside, &error)) {
        discard(incoming);
        return failed(error);
    }
    const int err = renameItem(incoming, dst, true, target);
    if (err) {
        discard(incoming);
        if (const int back = renameItem(aside, dst, true, target)) {
            // The old item stays recorded: the next start puts it back.
            return failed(failure("put the new item at", target, err)
                          + QStringLiteral("; the old item is kept as %1 (%2)").arg(dec(aside.path), errorText(back)));
        }
        record.clear();
        return fromErrno("put the new item at", target, err);
    }
    return finishCopy(aside, record);
}

// Puts this program's complete copy at `item` in place of the item at dst.
// `staged` holds it (locked and recorded under its partial-copy name; a
// link, which cannot be locked, announced). Where the file system can, the
// copy is set aside under a name recorded as the program's own, then
// exchanged with the old item, which so never stands under a name that the
// cleaning up of partial copies would take; a start tells the two apart by
// device, inode and birth time. Elsewhere copyWithoutExchange.
Result copyIn(const Spot &item, PartialHold *staged, const Spot &dst, const QString &target,
              const MovedSource &moved)
{
    const Road road = roadAt(dst);
    if (!road.exchange)
        return copyWithoutExchange(item, dst, target, road.lasting, moved);
    JournalRecord record(moved);
    QString error;
    Spot incoming;
    if (setAside(item, dst, JournalRecord::Kind::Own, ItemMark::at(item, true), ItemMark::at(dst, true), record,
                 &incoming, &error)) {
        discard(item); // this program's own copy: nothing of the user's
        return failed(error);
    }
    const int err = exchangeItems(incoming, dst, target);
    if (err == 0)
        return finishCopy(incoming, record);
    if (!cannotExchange(err)) {
        discard(incoming);
        record.clear();
        return fromErrno("put the new item at", target, err);
    }
    // Back under a partial-copy name (its lock is still held, and its record
    // names the new name before it takes it): it is no set-aside.
    Spot partial;
    int back = EEXIST;
    for (int attempt = 0; attempt < 100 && back == EEXIST; ++attempt) {
        partial = tempSpot(dst, kPartialTag);
        back = staged->moveTo(incoming, partial, dec(partial.path));
    }
    if (back) {
        discard(incoming);
        record.clear();
        return fromErrno("put the new item at", target, err);
    }
    record.clear();
    return copyWithoutExchange(partial, dst, target, road.lasting, moved);
}

// The old item of a move, now under its group's name at `aside`, goes, and
// the move is over. One that cannot go stays there, and the result says so;
// the group's record then stays for the next start, which tries again and
// tells the user. It is never put under the source's name, where it would
// pass for the unsorted source.
Result removeOldOf(const Spot &aside, ReplaceGroup &group)
{
    Result r;
    removeOld(aside, r);
    if (r.status == Result::Leftover)
        group.keep();
    else
        group.over(aside);
    return r;
}

// A move failed with everything where it was before: it is over where
// nothing stands under its group's name at `aside`. A rename that failed
// half-way may have left the item under both names; then the record stays
// for the next start, which keeps the one under the hidden name and says so.
void overUnlessLeft(const Spot &aside, ReplaceGroup &group)
{
    struct stat st;
    if (::fstatat(aside.dir, aside.rel.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        group.over(aside);
    else
        group.keep();
}

// A move on one file system that replaces the item at dst with the source
// at src. Its folder's replace record (ReplaceGroup), durable once for every
// such move into the folder, gives it a name that a start finds by the
// record alone; it notes what it is about to do before it acts, and notes
// again once it is over, so that a start says nothing of it. Where the
// file system can, the source is renamed to that name and exchanged with the
// old item, so the target never stands empty, and the old item, now under
// that name, is removed; elsewhere the old item is renamed to that name, the
// source renamed in, and the old item removed. The old item never stands
// under the source's name, where it would pass for the unsorted source.
Result moveIn(const Spot &src, const Spot &dst, const QString &target, int *errOut)
{
    Road road = roadAt(dst);
    const std::shared_ptr<ReplaceGroup> group = ReplaceGroup::of(folderSpot(dst));
    if (!group)
        return failed(QStringLiteral("Cannot record the replace of %1 in %2: %3")
                          .arg(target, journalFolder(), errorText(errno ? errno : EIO)));
    const ItemMark incoming = ItemMark::at(src, road.lasting);
    const ItemMark old = ItemMark::at(dst, road.lasting);
    const QByteArray source = presentPath(src);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Spot aside = group->asideFor(dst);
        if (const int err = group->note(aside, dst, source, incoming, old, road.exchange))
            return fromErrno("record the replace of", target, err);
        if (road.exchange) {
            if (const int err = renameItem(src, aside, true, dec(aside.path))) {
                overUnlessLeft(aside, *group);
                if (errOut)
                    *errOut = err;
                return fromErrno("move", dec(src.path), err);
            }
            const int err = exchangeItems(aside, dst, target);
            if (err == 0)
                return removeOldOf(aside, *group);
            // The source goes back where it was, untouched.
            if (const int back = renameItem(aside, src, true, dec(aside.path))) {
                group->keep();
                return failed(failure("put the new item at", target, err)
                              + QStringLiteral("; the source is kept as %1 (%2)").arg(dec(aside.path), errorText(back)));
            }
            group->over(aside);
            if (!cannotExchange(err)) {
                if (errOut)
                    *errOut = err;
                return fromErrno("put the new item at", target, err);
            }
            road.exchange = false; // once more, without an exchange
            continue;
        }
        if (const int err = renameItem(dst, aside, true, dec(aside.path))) {
            overUnlessLeft(aside, *group);
            return failed(failure("set aside", target, err));
        }
        if (const int err = renameItem(src, dst, true, target)) {
            if (const int back = renameItem(aside, dst, true, target)) {
                group->keep();
                return failed(failure("put the new item at", target, err)
                              + QStringLiteral("; the old item is kept as %1 (%2)").arg(dec(aside.path), errorText(back)));
            }
            group->over(aside);
            if (errOut)
                *errOut = err;
            return fromErrno(err == ENOENT ? "move" : "put the new item at", err == ENOENT ? dec(src.path) : target,
                             err);
        }
        return removeOldOf(aside, *group);
    }
    return fromErrno("put the new item at", target, EINVAL);
}

// Names the complete unnamed copy of job `temp`, a partial-copy name, so that
// it can be exchanged with an old item. It is locked and recorded before the
// name shows, as a partial copy written under that name would be.
int nameForExchange(CopyJob &job, const Spot &temp)
{
    job.lock = PartialHold::take(job.unnamed->get(), temp.path, job.finalName, job.mark);
    if (!job.lock)
        return errno ? errno : ENOLCK;
    // Not yet the rename into place: the seam is told the temporary path.
    const int err = nameUnnamed(job, temp, dec(temp.path));
    if (err)
        job.lock.reset();
    return err;
}

// Puts this program's complete copy at temp in place: at the free name dst,
// or (replace) in place of the item there. An unnamed copy (job.unnamed) is
// given the name dst, or for a replacement first the name temp.
Result putCopyInPlace(CopyJob &job, const Spot &temp, const Spot &dst, const QString &target, bool replace)
{
    if (job.unnamed) {
        const int err = replace ? nameForExchange(job, temp) : nameUnnamed(job, dst, target);
        if (err)
            return fromErrno("put the copy at", target, err);
        if (!replace)
            return {};
    }
    if (replace) {
        MovedSource moved;
        if (!job.movedFrom.isEmpty()) {
            moved.path = job.movedFrom;
            moved.mark.type = job.mark.type;
            moved.mark.size = job.mark.size;
            moved.mark.mtimeNs = job.mark.mtimeNs;
        }
        return copyIn(temp, job.lock.get(), dst, target, moved);
    }
    if (const int err = renameItem(temp, dst, true, target)) {
        discard(temp);
        return fromErrno("put the copy at", target, err);
    }
    return {};
}

// A placed copy whose file system refused it its dates says so.
Result withDatesNote(Result r, const CopyJob &job)
{
    if (r.isPlaced())
        r.datesNotKept = job.datesNotKept;
    return r;
}

// Copies src to dst by way of a partial copy. With `durable` the copy is on
// disk before it is put in place.
Result copyInto(const Spot &src, const Spot &dst, const QString &target, bool durable, bool replace)
{
    CopyJob job;
    job.hookPath = target;
    job.durable = durable;
    Spot temp;
    if (copyToTemp(src, dst, job, &temp))
        return failed(job.error);
    // A copy whose source changed while it was read is not placed.
    if (!unchanged(src, job.mark)) {
        discard(temp);
        return failed(QStringLiteral("Cannot copy %1: it changed while it was being copied").arg(dec(src.path)));
    }
    return withDatesNote(putCopyInPlace(job, temp, dst, target, replace), job);
}

// A move to another file system: copy, flush, put in place, then remove what
// of the source is still as it was copied. A file that some process may still
// write into is not moved: where the lease test says so, and where it cannot
// tell (another user's file, a file system without leases, where files have
// real owners), since a writer may go on after any pause, and what it writes
// into a removed source is lost.
Result moveAcross(const Spot &src, const Spot &dst, const QString &target, bool replace)
{
    struct stat st;
    if (!replace && ::fstatat(dst.dir, dst.rel.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return fromErrno("move to", target, EEXIST);
    // Asked before the copy, and again before the copy takes the target's
    // name, so the target never shows a half-written file under the real
    // name; the removal asks once more. What is asked about is the descriptor
    // the copy reads. Where only a look at every process of the user's could
    // tell (a stick mounted for every user), that look waits until the copy
    // is made: a file written meanwhile is kept then.
    CopyJob job;
    Fd in;
    // The source is asked about, and goes, relative to the folder that
    // holds it, opened once for its open, the question and its removal.
    const Spot above = folderSpot(src);
    Fd holder(::openat(above.dir, above.rel.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int holderErr = holder.get() < 0 ? errno : 0;
    if (openSourceFile(src, in, &job.error, holder.get()))
        return failed(job.error);
    if (in.get() >= 0) {
        if (const Writing w = openForWriting(in.get(), dec(src.path)); w != Writing::No)
            return failed(keptWhileWritten(w, dec(src.path)));
    }
    job.hookPath = target;
    job.durable = true;
    job.keepOwner = true;
    job.sourceFd = in.get();
    if (replace)
        job.movedFrom = presentPath(src);
    Spot temp;
    if (copyToTemp(src, dst, job, &temp))
        return failed(job.error);
    if (!unchanged(src, job.mark)) {
        discard(temp);
        return failed(QStringLiteral("Cannot move %1: it changed while it was being copied").arg(dec(src.path)));
    }
    // A file the copy opened itself (the item changed meanwhile) cannot be
    // asked about.
    if (job.mark.type == S_IFREG) {
        struct stat st;
        const bool known = in.get() >= 0 && holder.get() >= 0 && ::fstat(in.get(), &st) == 0;
        if (const Writing w = known ? writingAt(holder.get(), nameOf(src.rel), st, dec(src.path)) : Writing::CannotTell;
            w != Writing::No) {
            discard(temp);
            return failed(keptWhileWritten(w, dec(src.path)));
        }
    }
    Result r = withDatesNote(putCopyInPlace(job, temp, dst, target, replace), job);
    if (!r.isPlaced())
        return r;
    // From here the item stands complete at the target: whatever fails now
    // leaves the source, or what is left of it, where it was.
    auto keepSource = [&](const QString &why) {
        if (r.status == Result::Leftover)
            r.error = why + QStringLiteral("; ") + r.error;
        else
            r.error = why;
        r.status = Result::SourceKept;
        return r;
    };
    if (const int err = syncFolder(folderSpot(dst), target))
        return keepSource(failure("flush the folder of", target, err));
    if (!unchanged(src, job.mark))
        return keepSource(QStringLiteral("%1 changed while it was being moved and was kept").arg(dec(src.path)));
    if (holder.get() < 0)
        return keepSource(failure("remove", dec(src.path), holderErr));
    if (job.mark.type == S_IFDIR) {
        const QByteArray locked = ::faccessat(holder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0
            ? above.path
            : lockedFolder(holder.get(), job.mark, src.path);
        if (!locked.isEmpty())
            return keepSource(QStringLiteral("Cannot remove %1: %2 is read-only").arg(dec(src.path), dec(locked)));
    }
    Leftover left;
    removeCopied(holder.get(), job.mark, dec(src.path), left);
    if (left.any)
        return keepSource(left.why);
    return r;
}

Result withIdentity(Result r, const Spot &dst)
{
    if (r.isPlaced())
        r.placed = identityAt(dst);
    return r;
}

// The seam point at the start of a placement: a test may change the
// destination folder here, between finding it and placing into it.
// Also refuses a target under the program's reserved temporary names: an item
// placed there would look like the program's own leftover.
// `name` is the last name of target, encoded.
bool placementStopped(const QString &target, const QByteArray &name, Result *r)
{
    if (OwnItems::isOwnTemporaryName(name)) {
        *r = failed(QStringLiteral("Cannot place %1: the name is kept for the program's own temporary items")
                        .arg(target));
        return true;
    }
    if (!FaultInjection::shouldFail(Op::Place, target))
        return false;
    *r = fromErrno("place", target, kInjectedError);
    return true;
}

bool placementStopped(const QString &target, Result *r)
{
    return placementStopped(target, nameOf(withoutEndSlash(enc(target))), r);
}

// The source item at its path.
Spot pathSpot(const QString &path)
{
    const QByteArray p = withoutEndSlash(enc(path));
    return {AT_FDCWD, p, p};
}

// Where the source stands: `name` in its open folder, or at its path where no
// folder is open; nullopt (with `why`) for a name that is no single name.
std::optional<Spot> sourceSpot(const Source &source, Result *why)
{
    if (!source.folder.isOpen())
        return pathSpot(source.path);
    const QByteArray n = enc(source.name);
    if (!isSingleName(n)) {
        *why = fromErrno("move", source.path, EINVAL);
        return std::nullopt;
    }
    return Spot{source.folder.handle(), n, enc(source.folder.path() + source.name)};
}

Result placeNew(const Spot &src, const Spot &dst, const QString &target, bool copyOnly, bool durable)
{
    if (copyOnly)
        return withIdentity(copyInto(src, dst, target, durable, false), dst);
    // A handle that looked through its folder already needs no folder spot.
    if (!dst.swept || !dst.swept->load(std::memory_order_acquire))
        sweepPartialCopies(folderSpot(dst));
    const int err = FaultInjection::shouldFail(Op::CrossDevice, target) ? EXDEV
                                                                         : renameItem(src, dst, true, target);
    if (err == EXDEV)
        return withIdentity(moveAcross(src, dst, target, false), dst);
    if (err == ENOENT)
        return fromErrno("move", dec(src.path), err);
    if (err)
        return fromErrno("move to", target, err);
    Result r;
    r.renamed = true;
    return withIdentity(r, dst);
}

// The first item in the folder at path, if it holds any; errno when it cannot
// be read.
int holdsItems(const Spot &path, bool *holds)
{
    Fd dir(::openat(path.dir, path.rel.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (dir.get() < 0)
        return errno;
    std::vector<QByteArray> names;
    if (const int err = listFolder(dir.get(), &names))
        return err;
    *holds = !names.empty();
    return 0;
}

} // namespace

Result move(const QString &source, const QString &target)
{
    Result stopped;
    if (placementStopped(target, &stopped))
        return stopped;
    return placeNew(pathSpot(source), spotOf(enc(target)), target, false, false);
}

Result copy(const QString &source, const QString &target)
{
    Result stopped;
    if (placementStopped(target, &stopped))
        return stopped;
    return placeNew(pathSpot(source), spotOf(enc(target)), target, true, false);
}

namespace {

// The device of the folder that holds s: with the other folder's, what tells
// whether rename(2) can take an item from one to the other. An item's own
// device does not tell it: an overlay shows a file by its layer's device, and
// an item may be a mount point. `known`: what the folder's handle read when it
// was opened (0: nothing). Nullopt where the folder cannot be looked at.
std::optional<quint64> folderDevice(const Spot &s, quint64 known)
{
    if (known)
        return known;
    const Spot at = folderSpot(s);
    struct stat st;
    if (::fstatat(at.dir, at.rel.constData(), &st, 0) != 0)
        return std::nullopt;
    return st.st_dev;
}

// `srcFolderDevice`, `dstFolderDevice`: the devices of the source's and the
// target's folders where their handles know them, else 0.
Result replaceAt(const Spot &src, const Spot &dst, const QString &target, bool copyOnly,
                 quint64 srcFolderDevice = 0, quint64 dstFolderDevice = 0)
{
    struct stat sst, dstat;
    if (::fstatat(src.dir, src.rel.constData(), &sst, AT_SYMLINK_NOFOLLOW) != 0)
        return fromErrno("read", dec(src.path), errno);
    if (::fstatat(dst.dir, dst.rel.constData(), &dstat, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return fromErrno("read", target, errno);
        return placeNew(src, dst, target, copyOnly, false);
    }
    if (sst.st_dev == dstat.st_dev && sst.st_ino == dstat.st_ino)
        return failed(QStringLiteral("Cannot replace %1 with itself").arg(target));
    // A folder that holds anything is never replaced (and never removed with
    // what it holds); an empty one is.
    if (S_ISDIR(dstat.st_mode)) {
        bool holds = false;
        if (const int err = holdsItems(dst, &holds))
            return fromErrno("read the folder", target, err);
        if (holds)
            return failed(QStringLiteral("The folder %1 holds items and is not replaced.").arg(target));
    }

    if (copyOnly)
        return withIdentity(copyInto(src, dst, target, true, true), dst);
    sweepPartialCopies(folderSpot(dst));
    // Onto another file system the move is a copy: the road is chosen before
    // anything is renamed or recorded, so the old item stands at its name,
    // unrecorded, until the copy is complete, and no exchange is tried in
    // vain. A refusal no device number foretells (a second mount of one file
    // system) is still met below.
    const std::optional<quint64> from = folderDevice(src, srcFolderDevice);
    const std::optional<quint64> into = from ? folderDevice(dst, dstFolderDevice) : std::nullopt;
    if (FaultInjection::shouldFail(Op::CrossDevice, target) || (from && into && *from != *into))
        return withIdentity(moveAcross(src, dst, target, true), dst);
    // A move on one file system puts the source itself in the old item's place.
    int err = 0;
    Result r = moveIn(src, dst, target, &err);
    if (r.status == Result::Failed && err == EXDEV)
        return withIdentity(moveAcross(src, dst, target, true), dst);
    if (r.isPlaced())
        r.renamed = true;
    return withIdentity(r, dst);
}

// The item `name` of the open folder (target: its path), or why nothing
// can be placed there (the seam point Place included).
std::optional<Spot> spotIn(const FolderHandle &folder, const QString &name, const QString &target, Result *why)
{
    const QByteArray n = enc(name);
    if (!folder.isOpen())
        *why = failed(QStringLiteral("Cannot open the folder %1").arg(folder.path()));
    else if (!isSingleName(n))
        *why = fromErrno("place", target, EINVAL);
    else if (!placementStopped(target, n, why))
        return Spot{folder.handle(), n, enc(target), &folder.state()->swept, &folder.state()->system->facts,
                    &folder.state()->replaces, &folder.state()->system->volume, folder.state()->recorded.get()};
    return std::nullopt;
}

} // namespace

Result replace(const QString &source, const QString &target, bool copyOnly)
{
    Result stopped;
    if (placementStopped(target, &stopped))
        return stopped;
    return replaceAt(pathSpot(source), spotOf(enc(target)), target, copyOnly);
}

Result move(const QString &source, const FolderHandle &folder, const QString &name)
{
    return move(Source{{}, {}, source}, folder, name);
}

Result copy(const QString &source, const FolderHandle &folder, const QString &name)
{
    return copy(Source{{}, {}, source}, folder, name);
}

Result replace(const QString &source, const FolderHandle &folder, const QString &name, bool copyOnly)
{
    return replace(Source{{}, {}, source}, folder, name, copyOnly);
}

namespace {

// A new item `name` in the open folder, moved or (copyOnly) copied there.
Result placeNewIn(const Source &source, const FolderHandle &folder, const QString &name, bool copyOnly)
{
    Result why;
    const QString target = folder.path() + name;
    const std::optional<Spot> dst = spotIn(folder, name, target, &why);
    const std::optional<Spot> src = dst ? sourceSpot(source, &why) : std::nullopt;
    return src ? placeNew(*src, *dst, target, copyOnly, false) : why;
}

} // namespace

Result move(const Source &source, const FolderHandle &folder, const QString &name)
{
    return placeNewIn(source, folder, name, false);
}

Result copy(const Source &source, const FolderHandle &folder, const QString &name)
{
    return placeNewIn(source, folder, name, true);
}

Result replace(const Source &source, const FolderHandle &folder, const QString &name, bool copyOnly)
{
    Result why;
    const QString target = folder.path() + name;
    const std::optional<Spot> dst = spotIn(folder, name, target, &why);
    const std::optional<Spot> src = dst ? sourceSpot(source, &why) : std::nullopt;
    if (!src)
        return why;
    return replaceAt(*src, *dst, target, copyOnly, source.folder.isOpen() ? source.folder.state()->device : 0,
                     folder.state()->device);
}

Result createFolder(const QString &path)
{
    if (FaultInjection::shouldFail(Op::CreateFolder, path))
        return fromErrno("create the folder", path, kInjectedError);
    if (::mkdir(enc(path).constData(), 0777) != 0)
        return fromErrno("create the folder", path, errno);
    return {};
}

} // namespace FileOps
