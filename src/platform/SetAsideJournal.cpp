#include "platform/Journal.h"

#include <fcntl.h>

#include <algorithm>

// The set-aside journal: what a replace has moved out of sight, recorded and
// flushed before the move, so that a start after a kill knows what stands
// where and puts the user's item back, removes the program's own, or says
// where what it could not see was left. Three kinds of record:
// - old: the user's old item is set aside (aside) from its name (original);
// - own: the program's complete copy is set aside before it is exchanged
//   with the old item, known by its device, inode and birth time (only where
//   the file system keeps them: elsewhere no copy is set aside);
// - exchanged: a move on one file system exchanges its source with the old
//   item, which then stands under the source's name (aside) until removed.
// Each knows its folder by more than its path (FolderRecord); where the file
// system keeps no inode numbers, what stands at the original name (the old
// or the new item, by type, size and time) tells that very folder.
namespace FileOps {

namespace detail {

namespace {

constexpr char kRecordPrefix[] = "set-aside-";
// A record the user has been told about while its folder could not be seen.
constexpr char kToldSuffix[] = "-told";
// magic, kind, aside, original, folder (FolderRecord), item device, inode
// and birth time, old item's mark, new item's mark
constexpr char kMagic[] = "pelmoria-set-aside-2";
constexpr qsizetype kFolderAt = 4;
constexpr qsizetype kFieldCount = kFolderAt + FolderRecord::kFieldCount + 5;
// Earlier records (magic, aside, original, and for an own copy device, inode
// and an inode flag) know their folder by its path alone.
constexpr char kLegacyMagic[] = "pelmoria-set-aside";
constexpr char kLegacyOwnMagic[] = "pelmoria-set-aside-own-copy";

const char *kindName(JournalRecord::Kind kind)
{
    switch (kind) {
    case JournalRecord::Kind::Old:
        return "old";
    case JournalRecord::Kind::Own:
        return "own";
    case JournalRecord::Kind::Exchanged:
        break;
    }
    return "exchanged";
}

struct SetAside
{
    JournalRecord::Kind kind = JournalRecord::Kind::Old;
    QByteArray aside;
    QByteArray original;
    std::optional<FolderRecord> folder; // none in an earlier record
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 btimeNs = 0;
    bool legacyByName = false; // an earlier own copy's record, on a file system without kept inodes
    ItemMark oldMark;
    ItemMark newMark;
};

std::optional<SetAside> parse(const QByteArray &bytes)
{
    const std::optional<QByteArrayList> parts = decodeRecord(bytes);
    if (!parts || parts->size() < 3 || parts->at(1).isEmpty() || parts->at(2).isEmpty())
        return std::nullopt;
    const QByteArrayList &p = *parts;
    SetAside r;
    if (p[0] == kLegacyMagic && p.size() == 3) {
        r.aside = p[1];
        r.original = p[2];
        return r;
    }
    if (p[0] == kLegacyOwnMagic && p.size() == 6) {
        r.kind = JournalRecord::Kind::Own;
        r.aside = p[1];
        r.original = p[2];
        r.dev = p[3].toULongLong();
        r.ino = p[4].toULongLong();
        r.legacyByName = p[5] == "unstable-inodes";
        return r;
    }
    if (p[0] != kMagic || p.size() != kFieldCount || p[2].isEmpty() || p[3].isEmpty())
        return std::nullopt;
    if (p[1] == "old")
        r.kind = JournalRecord::Kind::Old;
    else if (p[1] == "own")
        r.kind = JournalRecord::Kind::Own;
    else if (p[1] == "exchanged")
        r.kind = JournalRecord::Kind::Exchanged;
    else
        return std::nullopt;
    r.aside = p[2];
    r.original = p[3];
    r.folder = FolderRecord::fromFields(p, kFolderAt);
    if (!r.folder)
        return std::nullopt;
    qsizetype at = kFolderAt + FolderRecord::kFieldCount;
    r.dev = p[at++].toULongLong();
    r.ino = p[at++].toULongLong();
    r.btimeNs = p[at++].toLongLong();
    r.oldMark = ItemMark::fromField(p[at++]);
    r.newMark = ItemMark::fromField(p[at]);
    return r;
}

QString recordFailure(const QByteArray &original, int err)
{
    return QStringLiteral("Cannot record the set-aside of %1 in %2: %3")
        .arg(dec(original), journalFolder(), errorText(err));
}

} // namespace

int JournalRecord::write(Kind kind, const Spot &aside, const Spot &original, const Spot &item, const ItemMark &oldMark,
                         const ItemMark &newMark, QString *error)
{
    clear();
    const QByteArray asidePath = presentPath(aside);
    const QByteArray originalPath = presentPath(original);
    int err = ensureJournalFolder();
    const Spot at = folderSpot(aside);
    const Fd folder(err ? -1 : ::openat(at.dir, at.rel.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::optional<FolderRecord> folderRecord;
    std::optional<Identity> id;
    if (!err && folder.get() < 0)
        err = errno;
    if (!err && !(folderRecord = FolderRecord::of(folder.get(), folderPart(asidePath), at.facts)))
        err = errno ? errno : EIO;
    if (!err && !(id = identityAt(item)))
        err = errno;
    if (!err) {
        const QByteArrayList fields = QByteArrayList{kMagic, kindName(kind), asidePath, originalPath}
            + folderRecord->fields()
            + QByteArrayList{QByteArray::number(id->device), QByteArray::number(id->inode), QByteArray::number(id->btimeNs),
                             oldMark.field(), newMark.field()};
        m_path = writeRecordFile(kRecordPrefix, encodeRecord(fields), true);
        if (m_path.isEmpty())
            err = errno ? errno : EIO;
    }
    if (err && error)
        *error = recordFailure(originalPath, err);
    return err;
}

void JournalRecord::clear()
{
    if (m_path.isEmpty())
        return;
    ::unlink(m_path.constData());
    m_path.clear();
}

namespace {

// Whether the item `now`, under a record's aside name, is the item recorded:
// an own copy (once exchanged, the old item stands under that name, with its
// own device, inode and birth time) or an exchanged move's old item.
bool isRecordedItem(const SetAside &r, const Identity &now, bool veryFolder)
{
    if (r.legacyByName)
        return true;
    if (now.inode != r.ino)
        return false;
    // A medium plugged in again may have another device number: its folder
    // was found to be that very one, and the item keeps its birth time.
    if (r.btimeNs != 0 && now.btimeNs != 0)
        return now.btimeNs == r.btimeNs && (now.device == r.dev || veryFolder);
    return now.device == r.dev;
}

// Whether the open folder `holder`, which does not hold the record's aside
// name, is the very folder the record was written in: then the set-aside is
// over (or never happened) and the record is done with.
bool isRecordedFolder(const SetAside &r, int holder)
{
    if (!r.folder)
        return true; // an earlier record: its folder by its path alone
    if (const std::optional<bool> very = r.folder->isFolder(holder))
        return *very;
    // No inode numbers kept: the folder is the one whose original name holds
    // the old item (never set aside) or the new one (the replace is done).
    struct stat st;
    return ::fstatat(holder, nameOf(r.original).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && (r.oldMark.matches(st) || r.newMark.matches(st));
}

// What to tell about a record whose folder cannot be seen now (a medium that
// is out, a folder renamed), once: the record stays for a later start.
QString unreachable(const SetAside &r)
{
    switch (r.kind) {
    case JournalRecord::Kind::Old:
        return QStringLiteral("%1 was set aside as %2, whose folder cannot be reached now; it is put back at a later "
                              "start once it can be.")
            .arg(dec(r.original), dec(r.aside));
    case JournalRecord::Kind::Exchanged:
        return QStringLiteral("%1 replaced %2, but its folder cannot be reached now: if %1 is still there, it is the "
                              "old item of %2.")
            .arg(dec(r.aside), dec(r.original));
    case JournalRecord::Kind::Own:
        break;
    }
    return {}; // the program's own copy: nothing of the user's to tell
}

// Looks at one record; returns what to tell (maybe nothing) and whether the
// record is done with.
std::pair<QString, bool> recover(const SetAside &r)
{
    const QByteArray name = nameOf(r.aside);
    Fd holder(::open(folderPart(r.aside).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const Spot item{holder.get(), name, r.aside};
    const std::optional<Identity> now = holder.get() >= 0 ? identityAt(item) : std::nullopt;
    const bool there = now.has_value();
    if (holder.get() < 0 || (!there && errno != ENOENT))
        return {unreachable(r), false};
    if (!there) {
        // An earlier record's folder is known by its path alone.
        if (isRecordedFolder(r, holder.get()))
            return {{}, true};
        return {unreachable(r), false};
    }
    const bool veryFolder = r.folder && r.folder->isFolder(holder.get()).value_or(false);
    switch (r.kind) {
    case JournalRecord::Kind::Own:
        if (isRecordedItem(r, *now, veryFolder)) {
            // The program's own copy, whose source is intact: it goes, and
            // there is nothing to tell. Kept for a later start if it cannot.
            QString ignored;
            return {{}, removeTree(item, true, &ignored) == 0};
        }
        break; // exchanged meanwhile: the old item stands there now
    case JournalRecord::Kind::Exchanged:
        // Killed after the exchange: the old item, which the user agreed to
        // replace, stands under the source's name. The replace is finished,
        // so it never passes for the source unsorted. Anything else there is
        // the source itself (killed before the exchange) or the user's.
        if (!isRecordedItem(r, *now, veryFolder))
            return {{}, true};
        if (const int err = removeOne(item, dec(r.aside)))
            return {QStringLiteral("%1 is the old item of %2, which replaced it; it could not be removed (%3).")
                        .arg(dec(r.aside), dec(r.original), errorText(err)),
                    true};
        return {QStringLiteral("%1 replaced %2; its old item, left at %1, was removed.")
                    .arg(dec(r.aside), dec(r.original)),
                true};
    case JournalRecord::Kind::Old:
        break;
    }
    const int err = renameItem(spotOf(r.aside), spotOf(r.original), true, dec(r.original));
    if (err == 0)
        return {QStringLiteral("%1 was put back.").arg(dec(r.original)), true};
    return {QStringLiteral("%1 is kept as %2 (%3).")
                .arg(dec(r.original), dec(r.aside), err == EEXIST ? QStringLiteral("its name is taken") : errorText(err)),
            true};
}

} // namespace

} // namespace detail

using namespace detail;

QStringList recoverSetAsides()
{
    readPartialRecords(true);
    QStringList told;
    Fd dir;
    std::vector<QByteArray> names;
    if (!listRecords(kRecordPrefix, &dir, &names))
        return told;
    struct Found
    {
        QByteArray name;
        SetAside record;
    };
    std::vector<Found> records;
    for (const QByteArray &name : names) {
        QByteArray bytes;
        Fd fd;
        const bool read = readRecordFile(dir.get(), name, &bytes, &fd);
        std::optional<SetAside> r = read ? parse(bytes) : std::nullopt;
        if (!r) {
            // Cut short by a kill, or unreadable: nothing can be told of it.
            if (fd.get() >= 0 && writerGone(fd.get()))
                ::unlinkat(dir.get(), name.constData(), 0);
            continue;
        }
        records.push_back({name, *r});
    }
    // The own copies first: an earlier version could leave one named by a
    // plain record as well, and it is still the copy then.
    std::stable_partition(records.begin(), records.end(),
                          [](const Found &f) { return f.record.kind == JournalRecord::Kind::Own; });
    for (const Found &f : records) {
        const auto [text, done] = recover(f.record);
        const bool toldBefore = f.name.endsWith(kToldSuffix);
        if (done) {
            ::unlinkat(dir.get(), f.name.constData(), 0);
            if (!text.isEmpty())
                told << text;
        } else if (!text.isEmpty() && !toldBefore) {
            // Told once; the record stays, and a later start that can see
            // the folder puts things right and says so.
            ::renameat(dir.get(), f.name.constData(), dir.get(), (f.name + kToldSuffix).constData());
            told << text;
        }
    }
    return told;
}

} // namespace FileOps
