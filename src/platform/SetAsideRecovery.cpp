#include "platform/SetAsideJournal.h"

#include "platform/OwnItems.h"
#include "platform/PartialRecords.h"

#include <fcntl.h>

#include <algorithm>
#include <set>

// A start: what a replace that was stopped left out of sight, settled by its
// record. One rule for every road: under the set-aside name it finds the new
// item (the replace never happened: a copy goes, a move's source goes back)
// or the old item unchanged (where the target holds the new item the replace
// the user agreed to is finished and the old item removed; where the target
// is empty the old item goes back); anything else is kept and the user told
// where. A record is acted on only in its very folder (FolderRecord); one
// whose folder cannot be seen or told stays, and the user is told once.
namespace FileOps {

namespace detail {

namespace {

// The old item of a replace, unchanged, could not go back or go: where it is.
QString oldKeptText(const SetAside &r, const QString &why)
{
    return QStringLiteral("The old item of %1 is kept as %2 (%3).").arg(dec(r.original), dec(r.aside), why);
}

QString whyNotBack(int err)
{
    return err == EEXIST ? QStringLiteral("another item took its name") : errorText(err);
}

// What to tell about a record whose folder cannot be seen now (a medium
// that is out, another card, a folder renamed), once: the record stays, and a
// start that finds that very folder at its path again settles it. Whether
// anything stands under the set-aside name is not known then; where the
// original name is empty, the user's old item is there.
QString unreachable(const SetAside &r)
{
    if (r.road == Road::Exchanged)
        return QStringLiteral("%1 replaced %2, but its folder cannot be reached now: if %1 is still there, it is the "
                              "old item of %2.")
            .arg(dec(r.aside), dec(r.original));
    return QStringLiteral("%1 was being replaced when Pelmoria was stopped, and its folder cannot be reached now: where "
                          "%1 is missing there, its old version is kept under the hidden name %2. A later start that "
                          "finds that folder at this path again puts it back or finishes the replace.")
        .arg(dec(r.original), dec(r.aside));
}

// Where nothing tells the folder at the record's path from another one
// now; no later start is promised: what could tell may never be read.
QString untold(const SetAside &r)
{
    return QStringLiteral("%1 was being replaced when Pelmoria was stopped; its folder cannot be told from another "
                          "one now, so nothing there was touched: if %2 is there, it is the old item of %1.")
        .arg(dec(r.original), dec(r.aside));
}

// The one rule of a start for an item under a set-aside name in its very
// folder. Returns what to tell and whether the record is done with.
std::pair<QString, bool> settle(const SetAside &r, int holder, const ItemMark &there)
{
    const bool lasting = r.folder ? r.folder->stable : there.lasting;
    const Spot item{holder, nameOf(r.aside), r.aside};
    const bool newItemThere = r.road != Road::Aside && r.incoming.sameItem(there, true);
    if (newItemThere || r.legacyByName) {
        if (r.road == Road::OwnCopy) {
            // The program's own copy, whose source is intact: it goes, and
            // there is nothing to tell. Kept for a later start if it cannot.
            QString ignored;
            return {{}, removeTree(item, true, &ignored) == 0};
        }
        // A move's source, taken out of sight before its exchange: it goes
        // back where it came from.
        const int err = renameItem(item, spotOf(r.source), true, dec(r.source));
        if (err == 0)
            return {QStringLiteral("%1 was put back.").arg(dec(r.source)), true};
        return {QStringLiteral("The item that was being moved from %1 is kept as %2 (%3).")
                    .arg(dec(r.source), dec(r.aside), whyNotBack(err)),
                true};
    }
    // An earlier version's move left the old item under the source's name,
    // known by its inode alone: whether it was changed since cannot be told,
    // so it is not removed.
    if (r.road == Road::Exchanged) {
        if (!r.old.sameItem(there, true))
            return {{}, true}; // the source itself, or the user's
        return {QStringLiteral("%1 is the old item of %2, which replaced it; it was kept, since it may have been "
                               "changed since.")
                    .arg(dec(r.aside), dec(r.original)),
                true};
    }
    if (r.old.sameItem(there, true) && !r.old.unchanged(there, true))
        return {QStringLiteral("%1 is the old item of %2, changed since a replace that was stopped set it aside; it "
                               "was kept.")
                    .arg(dec(r.aside), dec(r.original)),
                true};
    if (!r.old.unchanged(there, true))
        return {QStringLiteral("%1, left by a replace of %2 that was stopped, was kept: it is not as the old item was "
                               "when it was set aside (it may have been changed since).")
                    .arg(dec(r.aside), dec(r.original)),
                true};
    struct stat st;
    const QByteArray originalName = nameOf(r.original);
    if (::fstatat(holder, originalName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return {oldKeptText(r, errorText(errno)), true};
        // Nothing at the target: the replace never got there. The old item
        // goes back.
        const int err = renameItem(item, {holder, originalName, r.original}, true, dec(r.original));
        if (err == 0)
            return {QStringLiteral("%1 was put back.").arg(dec(r.original)), true};
        return {oldKeptText(r, whyNotBack(err)), true};
    }
    const ItemMark target = ItemMark::at({holder, originalName, r.original}, lasting);
    if (r.incoming.isNone() || !r.incoming.sameItem(target, true))
        return {oldKeptText(r, QStringLiteral("another item stands at its name")), true};
    // The target holds the new item: the replace the user agreed to is
    // finished, the old item removed without recursion.
    if (const int err = removeOne(item, dec(r.aside)))
        return {QStringLiteral("%1 was replaced as agreed, but its old item could not be removed (%3): it is kept as "
                               "%2.")
                    .arg(dec(r.original), dec(r.aside), errorText(err)),
                true};
    QString told = QStringLiteral("%1 was replaced as agreed; its old item, left as %2, was removed.")
                       .arg(dec(r.original), dec(r.aside));
    // A move to another file system removes its source only once the
    // replace is over, and a start does not: said where the very source, as
    // it was copied, still stands (not a new item at its name).
    if (!r.moved.path.isEmpty() && r.moved.mark.unchanged(ItemMark::at(spotOf(r.moved.path), false), true))
        told += QStringLiteral(" The move was not finished: %1, which was copied there, is still where it was.")
                    .arg(dec(r.moved.path));
    return {told, true};
}

// Looks at one record in `holder`, the open folder found at its path and
// taken for the one it was written in (`seen`: how); returns what to tell
// (maybe nothing) and whether the record is done with.
std::pair<QString, bool> recoverIn(const SetAside &r, int holder, FolderSeen seen)
{
    const ItemMark there = ItemMark::at({holder, nameOf(r.aside), r.aside}, r.folder ? r.folder->stable : true);
    if (there.isNone()) {
        if (errno != ENOENT)
            return {unreachable(r), false};
        // Nothing under the set-aside name in that very folder: nothing was
        // set aside, or it is over. So also on a stick known by its volume,
        // where the folder at the recorded path is that folder. Where nothing
        // names the medium, a folder renamed away with the item, and another
        // made at its path, would look the same: what stands at the original
        // name tells. Where a stick's volume could not be read, the folder
        // may be another card's, and nothing tells.
        if (seen == FolderSeen::ByItsItems)
            return {QStringLiteral("%1 was being replaced when Pelmoria was stopped, on a stick whose volume could not "
                                   "be read: the folder at its path holds nothing under %2 now and cannot be told from "
                                   "another card's. Where %1 is missing on that stick, its old version is kept there "
                                   "under the hidden name %2; a later start that finds it there puts it back or "
                                   "finishes the replace.")
                        .arg(dec(r.original), dec(r.aside)),
                    false};
        if (!r.folder || r.folder->stable || !r.folder->volume.isEmpty())
            return {{}, true};
        const QByteArray originalName = nameOf(r.original);
        const ItemMark original = ItemMark::at({holder, originalName, r.original}, false);
        if (r.old.sameItem(original, true) || r.incoming.sameItem(original, true))
            return {{}, true};
        return {QStringLiteral("%1 was being replaced when Pelmoria was stopped; nothing is left under %2 there, and "
                               "what stands at %1 now is neither its old nor its new item: if %2 is found in a folder "
                               "renamed since, it is the old item of %1.")
                    .arg(dec(r.original), dec(r.aside)),
                false};
    }
    return settle(r, holder, there);
}

// Looks at one record, in its very folder only (a version-1 record knows it
// by its path alone).
std::pair<QString, bool> recover(const SetAside &r)
{
    Fd holder(::open(folderPart(r.aside).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (holder.get() < 0)
        return {unreachable(r), false};
    const FolderSeen seen = r.folder ? r.folder->seen(holder.get()) : FolderSeen::That;
    if (seen == FolderSeen::Untold)
        return {untold(r), false};
    if (seen == FolderSeen::Other)
        return {unreachable(r), false};
    return recoverIn(r, holder.get(), seen);
}

// A move a group record notes, as a set-aside of its folder, and whether it
// noted as well that the move was over.
struct GroupNote
{
    SetAside move;
    bool over = false;
};

// The notes of a group record, in the order they were written.
std::vector<GroupNote> groupNotes(const QByteArrayList &p, const FolderRecord &folder)
{
    std::vector<GroupNote> notes;
    std::set<QByteArray> over;
    for (qsizetype at = kGroupHeader; at + kNoteFields <= p.size(); at += kNoteFields) {
        if (p[at].isEmpty() && p[at + 5] == kOverRoad) {
            over.insert(p[at + 1]);
            continue;
        }
        SetAside r;
        r.aside = p[at];
        r.original = p[at + 1];
        r.source = p[at + 2];
        r.incoming = ItemMark::fromField(p[at + 3]);
        r.old = ItemMark::fromField(p[at + 4]);
        r.road = p[at + 5] == "exchange" ? Road::MoveIn : Road::Aside;
        r.folder = folder;
        if (!r.aside.isEmpty() && !r.original.isEmpty())
            notes.push_back({r});
    }
    for (GroupNote &note : notes)
        note.over = over.count(nameOf(note.move.aside)) > 0;
    return notes;
}

// A group record: each note of a move that was not over, then any item
// under the group's names that no such note names (a machine that went down
// before the note was on disk), which is kept and told. Nothing is said of a
// move that was over. Nothing is done while the group's folder cannot be
// seen or told. Returns the lines to tell and whether it is done with.
std::pair<QStringList, bool> recoverGroup(const QByteArrayList &p)
{
    const std::optional<FolderRecord> folder = FolderRecord::fromFields(p, 3);
    if (!folder)
        return {{}, true};
    std::vector<GroupNote> notes = groupNotes(p, *folder);
    // Every note names the group's folder as it stood when it was written
    // (it may have been renamed during the run): the last one counts.
    const QByteArray path = notes.empty() ? p[2] : folderPart(notes.back().move.aside);
    Fd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FolderSeen seen = dir.get() >= 0 ? folder->seen(dir.get()) : FolderSeen::Other;
    const QString hidden = dec(OwnItems::kTemporaryPrefix + p[1] + '-');
    if (seen == FolderSeen::Other)
        return {{QStringLiteral("Pelmoria was stopped while it replaced items in %1, and that folder cannot be reached "
                                "now: where an item is missing there, its old version, or the item that was being "
                                "moved there, is kept under a hidden name beginning with %2. A later start that finds "
                                "that folder at this path again puts it right.")
                     .arg(dec(path), hidden)},
                false};
    if (seen == FolderSeen::Untold)
        return {{QStringLiteral("Pelmoria was stopped while it replaced items in %1, and that folder cannot be told "
                                "from another one now, so nothing there was touched: an item there under a hidden name "
                                "beginning with %2 is an old version of an item of that folder, or an item that was "
                                "being moved there.")
                     .arg(dec(path), hidden)},
                false};
    QStringList told;
    bool done = true;
    std::set<QByteArray> named;
    for (GroupNote &note : notes) {
        // Over: nothing of it was left under its name. Should an item stand
        // there all the same (the machine went down before the folder's
        // change was on disk), it is kept and told below.
        if (note.over)
            continue;
        SetAside &r = note.move;
        // A move noted again (its exchange was refused) put everything back
        // before it was: its earlier note, where its end was lost, finds
        // nothing under its name.
        named.insert(nameOf(r.aside));
        r.aside = joined(path, nameOf(r.aside));
        r.original = joined(path, nameOf(r.original));
        const auto [text, over] = recoverIn(r, dir.get(), seen);
        if (!text.isEmpty())
            told << text;
        done = done && over;
    }
    std::vector<QByteArray> names;
    if (listFolder(dir.get(), &names) != 0)
        return {told, false};
    const QByteArray prefix = OwnItems::kTemporaryPrefix + p[1] + '-';
    bool stray = false;
    for (const QByteArray &name : names) {
        if (name.startsWith(prefix) && !named.count(name)) {
            told << QStringLiteral("%1 was left by a replace that was stopped; it is an old item of that folder, or "
                                   "an item that was being moved there, and was kept.")
                        .arg(dec(joined(path, name)));
            stray = true;
        }
    }
    // Told once; the record stays while such an item does.
    return {told, done && !stray};
}

// What to tell, once, of a whole record that another version of Pelmoria
// wrote (`told`: the journal path it is kept under): the items under hidden
// names that it names, which this version does not touch.
QString ofAnotherVersionText(const QByteArrayList &p, const QByteArray &told)
{
    QStringList hidden;
    for (qsizetype i = 1; i < p.size(); ++i) {
        const QString path = dec(p[i]);
        if (p[i].startsWith('/') && OwnItems::isOwnTemporaryName(nameOf(p[i])) && !hidden.contains(path))
            hidden << path;
    }
    const QString intro = QStringLiteral("A record left by another version of Pelmoria, which this version cannot read,");
    if (hidden.isEmpty())
        return QStringLiteral("%1 is kept as %2; this version leaves it as it is.").arg(intro, dec(told));
    if (hidden.size() == 1)
        return QStringLiteral("%1 names %2, an item under a hidden name: this version leaves it as it is.")
            .arg(intro, hidden[0]);
    return QStringLiteral("%1 names %2, items under hidden names: this version leaves them as they are.")
        .arg(intro, hidden.join(QStringLiteral(", ")));
}

} // namespace

} // namespace detail

using namespace detail;

QStringList recoverSetAsides()
{
    // A copy left by a writer that was stopped goes at the start, wherever
    // its very folder is there: a card never sorted into again keeps none.
    const PartialRecords partial = readPartialRecords(true);
    for (const QByteArray &folder : partial.sweep)
        sweepPartialCopies(spotOf(folder));
    QStringList told;
    Fd dir;
    std::vector<QByteArray> names;
    if (!listRecords(kSetAsidePrefix, &dir, &names))
        return partial.told;
    struct Found
    {
        QByteArray name;
        std::optional<SetAside> record; // none for a group
        QByteArrayList group;
        QString otherVersion; // what to tell of another version's record
    };
    std::vector<Found> records;
    // Whole, but of a kind this version does not know: what it names may be
    // a user's item, or a copy, under a hidden name. Kept.
    const auto keep = [&records](const QByteArray &name, const QByteArrayList &parts) {
        const QByteArray kept = name.endsWith(kToldSuffix) ? name : name + kToldSuffix;
        records.push_back({name, std::nullopt, {}, ofAnotherVersionText(parts, joined(journalFolderBytes(), kept))});
    };
    for (const auto &[name, parts] : partial.ofAnotherVersion)
        keep(name, parts);
    for (const QByteArray &name : names) {
        QByteArray bytes;
        Fd fd;
        const bool read = readRecordFile(dir.get(), name, &bytes, &fd);
        // A group's writer holds it while its folder is worked in.
        if (fd.get() < 0 || !writerGone(fd.get()))
            continue;
        // A group's notes are appended: one cut short by a machine that went
        // down ends it, and what comes before it still counts.
        if (read && bytes.startsWith(QByteArray(kGroupMagic) + '\0'))
            bytes.truncate(bytes.lastIndexOf('\0') + 1);
        const std::optional<QByteArrayList> parts = read ? decodeRecord(bytes) : std::nullopt;
        if (parts && parts->size() >= kGroupHeader && parts->at(0) == kGroupMagic) {
            records.push_back({name, std::nullopt, *parts, {}});
            continue;
        }
        std::optional<SetAside> r = parts ? parseSetAside(*parts) : std::nullopt;
        if (!r && parts && setAsideOfAnotherVersion(*parts)) {
            keep(name, *parts);
            continue;
        }
        if (!r) {
            // Cut short by a kill, unreadable, or no record at all: nothing
            // can be told of it.
            ::unlinkat(dir.get(), name.constData(), 0);
            continue;
        }
        records.push_back({name, r, {}, {}});
    }
    // The own copies first: an earlier version could leave one named by a
    // plain record as well, and it is still the copy then.
    std::stable_partition(records.begin(), records.end(),
                          [](const Found &f) { return f.record && f.record->road == Road::OwnCopy; });
    for (const Found &f : records) {
        QStringList lines;
        bool done = false;
        if (!f.otherVersion.isEmpty()) {
            lines << f.otherVersion;
        } else if (f.record) {
            const auto [text, over] = recover(*f.record);
            if (!text.isEmpty())
                lines << text;
            done = over;
        } else {
            std::tie(lines, done) = recoverGroup(f.group);
        }
        const bool toldBefore = f.name.endsWith(kToldSuffix);
        if (done) {
            ::unlinkat(dir.get(), f.name.constData(), 0);
            told << lines;
        } else if (!lines.isEmpty() && !toldBefore) {
            // Told once; the record stays, and a later start that can see
            // the folder puts things right and says so (another version's
            // stays as it is).
            ::renameat(dir.get(), f.name.constData(), dir.get(), (f.name + kToldSuffix).constData());
            told << lines;
        }
    }
    // Last, the partial copies that may be left on a stick that cannot be
    // told now: the user's own items come first.
    return told << partial.told;
}

} // namespace FileOps
