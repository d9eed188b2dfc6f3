#include "platform/SetAsideJournal.h"

#include "platform/OwnItems.h"
#include "platform/PartialRecords.h"

#include <QRandomGenerator>

#include <fcntl.h>

#include <algorithm>
#include <set>

// The set-aside journal: what a replace has moved out of sight, recorded
// before the move, so that a start after a kill knows what stands where. Two
// kinds of record file:
// - one per replace by a copy, flushed before each step: `old` (the user's
//   old item is set aside, then the copy renamed in) and `own` (the copy is
//   set aside, then exchanged with the old item, which takes its name);
// - one per folder for the moves on one file system that replace items in
//   it (ReplaceGroup), flushed once, with a note per move.
// A start follows one rule for every road: under the set-aside name it finds
// the new item (the replace never happened: a copy goes, a move's source
// goes back) or the old item unchanged (where the target holds the new item
// the replace the user agreed to is finished and the old item removed; where
// the target is empty the old item goes back); anything else is kept and the
// user told where. A record is acted on only in its very folder
// (FolderRecord); one whose folder cannot be seen stays, and the user is told
// once.
namespace FileOps {

namespace detail {

namespace {

constexpr char kRecordPrefix[] = "set-aside-";
// A record the user has been told about while its folder could not be seen.
constexpr char kToldSuffix[] = "-told";
// magic, kind, aside, original, folder (FolderRecord), the new item's mark,
// the old item's mark
constexpr char kMagic[] = "pelmoria-set-aside-3";
constexpr qsizetype kFolderAt = 4;
constexpr qsizetype kFieldCount = kFolderAt + FolderRecord::kFieldCount + 2;
// magic, token, folder (FolderRecord), then per move: aside, original,
// source, the new item's mark, the old item's mark, road
constexpr char kGroupMagic[] = "pelmoria-replace-group-1";
constexpr qsizetype kGroupHeader = 3 + FolderRecord::kFieldCount;
constexpr qsizetype kNoteFields = 6;
// A group gives way to a fresh one past this size, so a start reads any
// record whole.
constexpr qint64 kGroupLimit = 64 * 1024;
// Earlier records. Version 2: magic, kind (old, own, exchanged), aside,
// original, folder (5 fields), item device, inode and birth time, old and
// new item's marks. Version 1 (magic, aside, original; and for an own copy
// device, inode and an inode flag) knows its folder by its path alone.
constexpr char kMagic2[] = "pelmoria-set-aside-2";
constexpr qsizetype kFieldCount2 = 4 + FolderRecord::kEarlierFieldCount + 5;
constexpr char kLegacyMagic[] = "pelmoria-set-aside";
constexpr char kLegacyOwnMagic[] = "pelmoria-set-aside-own-copy";

enum class Road {
    Aside,     // the old item was set aside at `aside`, the new one renamed in
    OwnCopy,   // the copy was set aside at `aside`, then exchanged with the old item
    MoveIn,    // a move's source was renamed to `aside`, then exchanged with the old item
    Exchanged, // an earlier version's move: the old item exchanged into the source's name
};

struct SetAside
{
    Road road = Road::Aside;
    QByteArray aside;
    QByteArray original;
    QByteArray source; // a move's source, where it is put back
    std::optional<FolderRecord> folder; // none in a version-1 record
    ItemMark incoming; // the new item, where recorded
    ItemMark old;      // the old item, where recorded
    bool legacyByName = false; // a version-1 own copy on a file system without kept inode numbers
};

const char *kindName(JournalRecord::Kind kind) { return kind == JournalRecord::Kind::Own ? "own" : "old"; }

// An earlier record's device, inode and birth time of one item.
ItemMark identityOnly(const QByteArray &dev, const QByteArray &ino, const QByteArray &btime, bool lasting)
{
    ItemMark m;
    m.size = 0;
    m.identityOnly = true;
    m.lasting = lasting;
    m.dev = dev.toULongLong();
    m.ino = ino.toULongLong();
    m.btimeNs = btime.toLongLong();
    return m;
}

std::optional<SetAside> parseEarlier(const QByteArrayList &p)
{
    SetAside r;
    if (p[0] == kLegacyMagic && p.size() == 3) {
        r.aside = p[1];
        r.original = p[2];
        return r;
    }
    if (p[0] == kLegacyOwnMagic && p.size() == 6) {
        r.road = Road::OwnCopy;
        r.aside = p[1];
        r.original = p[2];
        r.legacyByName = p[5] == "unstable-inodes";
        r.incoming = identityOnly(p[3], p[4], "0", !r.legacyByName);
        return r;
    }
    if (p[0] != kMagic2 || p.size() != kFieldCount2 || p[2].isEmpty() || p[3].isEmpty())
        return std::nullopt;
    r.aside = p[2];
    r.original = p[3];
    r.folder = FolderRecord::fromFields(p, 4, FolderRecord::kEarlierFieldCount);
    if (!r.folder)
        return std::nullopt;
    const qsizetype at = 4 + FolderRecord::kEarlierFieldCount;
    const ItemMark item = identityOnly(p[at], p[at + 1], p[at + 2], r.folder->stable);
    if (p[1] == "old") {
        r.old = ItemMark::fromField(p[at + 3]);
        r.incoming = ItemMark::fromField(p[at + 4]);
    } else if (p[1] == "own") {
        r.road = Road::OwnCopy;
        r.incoming = item;
    } else if (p[1] == "exchanged") {
        r.road = Road::Exchanged;
        r.old = item;
    } else {
        return std::nullopt;
    }
    return r;
}

std::optional<SetAside> parse(const QByteArrayList &p)
{
    if (p.size() < 3 || p.at(1).isEmpty() || p.at(2).isEmpty())
        return std::nullopt;
    if (p[0] != kMagic)
        return parseEarlier(p);
    if (p.size() != kFieldCount || p[3].isEmpty())
        return std::nullopt;
    SetAside r;
    if (p[1] == "own")
        r.road = Road::OwnCopy;
    else if (p[1] != "old")
        return std::nullopt;
    r.aside = p[2];
    r.original = p[3];
    r.folder = FolderRecord::fromFields(p, kFolderAt);
    if (!r.folder)
        return std::nullopt;
    const qsizetype at = kFolderAt + FolderRecord::kFieldCount;
    r.incoming = ItemMark::fromField(p[at]);
    r.old = ItemMark::fromField(p[at + 1]);
    return r;
}

QString recordFailure(const QByteArray &original, int err)
{
    return QStringLiteral("Cannot record the set-aside of %1 in %2: %3")
        .arg(dec(original), journalFolder(), errorText(err));
}

// The record of the folder `at` (a folder spot); nullopt (errno set) when it
// cannot be asked.
std::optional<FolderRecord> folderRecordAt(const Spot &at)
{
    if (at.dir != AT_FDCWD && at.rel == ".")
        return FolderRecord::of(at.dir, at.path, at.facts);
    const Fd folder(::openat(at.dir, at.rel.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return std::nullopt;
    return FolderRecord::of(folder.get(), at.path, at.facts);
}

} // namespace

int JournalRecord::write(Kind kind, const Spot &aside, const Spot &original, const ItemMark &incoming,
                         const ItemMark &old, QString *error)
{
    clear();
    // Both names are in one folder: the path it has now, asked once.
    const QByteArray folder = presentPath(folderSpot(aside));
    const QByteArray asidePath = joined(folder, nameOf(aside.path));
    const QByteArray originalPath = joined(folder, nameOf(original.path));
    int err = 0;
    const std::optional<FolderRecord> folderRecord = folderRecordAt(folderSpot(aside));
    if (!folderRecord)
        err = errno ? errno : EIO;
    if (!err) {
        const QByteArray bytes = encodeRecord(QByteArrayList{kMagic, kindName(kind), asidePath, originalPath}
                                              + folderRecord->fields()
                                              + QByteArrayList{incoming.field(), old.field()});
        // Locked while its writer lives, so that no start acts on it meanwhile.
        m_path = writeRecordFile(kRecordPrefix, bytes, true, &m_lock);
        // The journal's folder is made only when the record finds it missing.
        if (m_path.isEmpty() && errno == ENOENT && ensureJournalFolder() == 0)
            m_path = writeRecordFile(kRecordPrefix, bytes, true, &m_lock);
        if (m_path.isEmpty())
            err = errno ? errno : EIO;
    }
    if (err && error)
        *error = recordFailure(originalPath, err);
    return err;
}

void JournalRecord::clear()
{
    if (!m_path.isEmpty())
        ::unlink(m_path.constData());
    m_path.clear();
    release();
}

void JournalRecord::release()
{
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

std::shared_ptr<ReplaceGroup> ReplaceGroup::of(const Spot &folder)
{
    static std::mutex slotMutex;
    if (folder.replaces) {
        std::lock_guard lock(slotMutex);
        if (*folder.replaces && !(*folder.replaces)->full())
            return *folder.replaces;
    }
    errno = 0;
    const std::optional<FolderRecord> record = folderRecordAt(folder);
    if (!record || ensureJournalFolder() != 0)
        return nullptr;
    std::shared_ptr<ReplaceGroup> group(new ReplaceGroup);
    group->m_token = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    const QByteArray header = encodeRecord(QByteArrayList{kGroupMagic, group->m_token, presentPath(folder)} + record->fields());
    group->m_path = writeRecordFile(kRecordPrefix, header, true, &group->m_fd);
    if (group->m_path.isEmpty())
        return nullptr;
    group->m_size = header.size();
    if (folder.replaces) {
        std::lock_guard lock(slotMutex);
        *folder.replaces = group;
    }
    return group;
}

bool ReplaceGroup::full() const { return m_size > kGroupLimit; }

Spot ReplaceGroup::asideFor(const Spot &dst)
{
    std::lock_guard lock(m_mutex);
    return besideOf(dst, OwnItems::kTemporaryPrefix + m_token + '-' + QByteArray::number(m_next++) + kAsideTag);
}

int ReplaceGroup::note(const Spot &aside, const Spot &original, const QByteArray &source, const ItemMark &incoming,
                       const ItemMark &old, bool exchange)
{
    // Both names are in the group's folder: the path it has now (it may
    // have been renamed while the run goes on), asked once.
    const QByteArray folder = presentPath(folderSpot(aside));
    const QByteArray bytes = encodeRecord({joined(folder, nameOf(aside.path)), joined(folder, nameOf(original.path)),
                                           source, incoming.field(), old.field(), exchange ? "exchange" : "aside"});
    std::lock_guard lock(m_mutex);
    const qint64 end = m_size.load();
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(m_fd, bytes.constData() + done, size_t(bytes.size() - done), end + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A note written in part (a full disk) is cut off again, so the
            // next one follows the last whole note.
            const int err = n < 0 ? errno : EIO;
            const int ignored = ::ftruncate(m_fd, end);
            Q_UNUSED(ignored);
            return err;
        }
        done += n;
    }
    m_size = end + bytes.size();
    return 0;
}

ReplaceGroup::~ReplaceGroup()
{
    // Every move it noted is over: each left its items where they belong,
    // unless one could not.
    if (!m_keep.load())
        ::unlink(m_path.constData());
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

QString keptText(const SetAside &r, const QString &why)
{
    return QStringLiteral("%1 is kept as %2 (%3).").arg(dec(r.original), dec(r.aside), why);
}

// What to tell about a record whose folder cannot be seen now (a medium
// that is out, another card, a folder renamed), once: the record stays for a
// later start. Whether anything stands under the set-aside name is not
// known then.
QString unreachable(const SetAside &r)
{
    if (r.road == Road::Exchanged)
        return QStringLiteral("%1 replaced %2, but its folder cannot be reached now: if %1 is still there, it is the "
                              "old item of %2.")
            .arg(dec(r.aside), dec(r.original));
    return QStringLiteral("%1 was being replaced when Pelmoria was stopped, and its folder cannot be reached now: if "
                          "%2 is there, it is dealt with at a later start once it can be.")
        .arg(dec(r.original), dec(r.aside));
}

// Where nothing tells the folder at the record's path from another one.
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
        return {QStringLiteral("%1 is kept as %2 (%3).")
                    .arg(dec(r.source), dec(r.aside),
                         err == EEXIST ? QStringLiteral("its name is taken") : errorText(err)),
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
    if (!r.old.unchanged(there, true))
        return {keptText(r, QStringLiteral("it is not the old item as it was set aside")), true};
    struct stat st;
    const QByteArray originalName = nameOf(r.original);
    if (::fstatat(holder, originalName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return {keptText(r, errorText(errno)), true};
        // Nothing at the target: the replace never got there. The old item
        // goes back.
        const int err = renameItem(item, {holder, originalName, r.original}, true, dec(r.original));
        if (err == 0)
            return {QStringLiteral("%1 was put back.").arg(dec(r.original)), true};
        return {keptText(r, err == EEXIST ? QStringLiteral("its name is taken") : errorText(err)), true};
    }
    const ItemMark target = ItemMark::at({holder, originalName, r.original}, lasting);
    if (r.incoming.isNone() || !r.incoming.sameItem(target, true))
        return {keptText(r, QStringLiteral("its name is taken")), true};
    // The target holds the new item: the replace the user agreed to is
    // finished, the old item removed without recursion.
    if (const int err = removeOne(item, dec(r.aside)))
        return {keptText(r, QStringLiteral("the replace was finished, but the old item could not be removed: %1")
                                .arg(errorText(err))),
                true};
    return {QStringLiteral("%1 was replaced as agreed; its old item, left as %2, was removed.")
                .arg(dec(r.original), dec(r.aside)),
            true};
}

// Looks at one record in `holder`, the open folder found to be the very one
// it was written in; returns what to tell (maybe nothing) and whether the
// record is done with.
std::pair<QString, bool> recoverIn(const SetAside &r, int holder)
{
    const ItemMark there = ItemMark::at({holder, nameOf(r.aside), r.aside}, r.folder ? r.folder->stable : true);
    if (there.isNone()) {
        if (errno != ENOENT)
            return {unreachable(r), false};
        // Nothing under the set-aside name in that very folder: nothing was
        // set aside, or it is over. Where inode numbers do not last, a folder
        // renamed away with the item, and another made at its path, would
        // look the same: what stands at the original name tells.
        if (!r.folder || r.folder->stable)
            return {{}, true};
        const QByteArray originalName = nameOf(r.original);
        const ItemMark original = ItemMark::at({holder, originalName, r.original}, false);
        if (r.old.sameItem(original, true) || r.incoming.sameItem(original, true))
            return {{}, true};
        return {QStringLiteral("%1 was being replaced when Pelmoria was stopped, and what stands there now is neither "
                               "its old nor its new item; its folder may have been renamed: if %2 is found, it is the "
                               "old item of %1.")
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
    const std::optional<bool> very = r.folder ? r.folder->isFolder(holder.get()) : std::optional<bool>(true);
    if (!very)
        return {untold(r), false};
    if (!*very)
        return {unreachable(r), false};
    return recoverIn(r, holder.get());
}

// The notes of a group record, as set-asides of their folder.
std::vector<SetAside> groupNotes(const QByteArrayList &p, const FolderRecord &folder)
{
    std::vector<SetAside> notes;
    for (qsizetype at = kGroupHeader; at + kNoteFields <= p.size(); at += kNoteFields) {
        SetAside r;
        r.aside = p[at];
        r.original = p[at + 1];
        r.source = p[at + 2];
        r.incoming = ItemMark::fromField(p[at + 3]);
        r.old = ItemMark::fromField(p[at + 4]);
        r.road = p[at + 5] == "exchange" ? Road::MoveIn : Road::Aside;
        r.folder = folder;
        if (!r.aside.isEmpty() && !r.original.isEmpty())
            notes.push_back(r);
    }
    return notes;
}

// A group record: each note, then any item under the group's names that no
// note names (a machine that went down before the note was on disk), which
// is kept and told. Nothing is done while the group's folder cannot be seen
// or told. Returns the lines to tell and whether it is done with.
std::pair<QStringList, bool> recoverGroup(const QByteArrayList &p)
{
    const std::optional<FolderRecord> folder = FolderRecord::fromFields(p, 3);
    if (!folder)
        return {{}, true};
    std::vector<SetAside> notes = groupNotes(p, *folder);
    // Every note names the group's folder as it stood when it was written
    // (it may have been renamed during the run): the last one counts.
    const QByteArray path = notes.empty() ? p[2] : folderPart(notes.back().aside);
    Fd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<bool> very = dir.get() >= 0 ? folder->isFolder(dir.get()) : std::optional<bool>(false);
    if (!very || !*very) {
        return {{QStringLiteral("Pelmoria was stopped while it replaced items in %1, and that folder %2 now: what it "
                                "left there under hidden names beginning with %3 is dealt with at a later start once "
                                "it can be.")
                     .arg(dec(path),
                          very ? QStringLiteral("cannot be reached") : QStringLiteral("cannot be told from another one"),
                          dec(OwnItems::kTemporaryPrefix + p[1] + '-'))},
                false};
    }
    QStringList told;
    bool done = true;
    std::set<QByteArray> named;
    for (SetAside &r : notes) {
        // A move noted again (its exchange was refused) put everything back
        // before it was: its earlier note finds nothing under its name.
        named.insert(nameOf(r.aside));
        r.aside = joined(path, nameOf(r.aside));
        r.original = joined(path, nameOf(r.original));
        const auto [text, over] = recoverIn(r, dir.get());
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

} // namespace

} // namespace detail

using namespace detail;

QStringList recoverSetAsides()
{
    // A copy left by a writer that was stopped goes at the start, wherever
    // its very folder is there: a card never sorted into again keeps none.
    for (const QByteArray &folder : readPartialRecords(true).sweep)
        sweepPartialCopies(spotOf(folder));
    QStringList told;
    Fd dir;
    std::vector<QByteArray> names;
    if (!listRecords(kRecordPrefix, &dir, &names))
        return told;
    struct Found
    {
        QByteArray name;
        std::optional<SetAside> record; // none for a group
        QByteArrayList group;
    };
    std::vector<Found> records;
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
            records.push_back({name, std::nullopt, *parts});
            continue;
        }
        std::optional<SetAside> r = parts ? parse(*parts) : std::nullopt;
        if (!r) {
            // Cut short by a kill, or unreadable: nothing can be told of it.
            ::unlinkat(dir.get(), name.constData(), 0);
            continue;
        }
        records.push_back({name, r, {}});
    }
    // The own copies first: an earlier version could leave one named by a
    // plain record as well, and it is still the copy then.
    std::stable_partition(records.begin(), records.end(),
                          [](const Found &f) { return f.record && f.record->road == Road::OwnCopy; });
    for (const Found &f : records) {
        QStringList lines;
        bool done = false;
        if (f.record) {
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
            // the folder puts things right and says so.
            ::renameat(dir.get(), f.name.constData(), dir.get(), (f.name + kToldSuffix).constData());
            told << lines;
        }
    }
    return told;
}

} // namespace FileOps
