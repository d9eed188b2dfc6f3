#include "platform/SetAsideJournal.h"

#include "platform/OwnItems.h"

#include <QRandomGenerator>

#include <fcntl.h>

// The set-aside journal's writers and its record format: what a replace has
// moved out of sight, recorded before the move, so that a start after a kill
// knows what stands where (SetAsideRecovery.cpp). Two kinds of record file:
// - one per replace by a copy, flushed before each step: `old` (the user's
//   old item is set aside, then the copy renamed in) and `own` (the copy is
//   set aside, then exchanged with the old item, which takes its name);
// - one per folder for the moves on one file system that replace items in
//   it (ReplaceGroup), flushed once, with a note per move and another once
//   that move is over.
namespace FileOps {

namespace detail {

namespace {

// magic, kind, aside, original, folder (FolderRecord), the new item's mark,
// the old item's mark
constexpr char kMagic[] = "pelmoria-set-aside-3";
constexpr qsizetype kFolderAt = 4;
constexpr qsizetype kFieldCount = kFolderAt + FolderRecord::kFieldCount + 2;
// The same for a move to another file system, followed by its source's path
// and mark (MovedSource).
constexpr char kMovedMagic[] = "pelmoria-set-aside-moved-3";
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
        return FolderRecord::of(at.dir, at.path, at.facts, at.volume);
    const Fd folder(::openat(at.dir, at.rel.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return std::nullopt;
    return FolderRecord::of(folder.get(), at.path, at.facts, at.volume);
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
        // A copy's record is what earlier versions read; a move's names its
        // source besides.
        const bool moved = !m_moved.path.isEmpty();
        QByteArrayList fields = QByteArrayList{moved ? kMovedMagic : kMagic, kindName(kind), asidePath, originalPath}
            + folderRecord->fields() + QByteArrayList{incoming.field(), old.field()};
        if (moved)
            fields << m_moved.path << m_moved.mark.field();
        const QByteArray bytes = encodeRecord(fields);
        // Locked while its writer lives, so that no start acts on it meanwhile.
        m_path = writeRecordFile(kSetAsidePrefix, bytes, true, &m_lock);
        // The journal's folder is made only when the record finds it missing.
        if (m_path.isEmpty() && errno == ENOENT && ensureJournalFolder() == 0)
            m_path = writeRecordFile(kSetAsidePrefix, bytes, true, &m_lock);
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
    if (!record)
        return nullptr;
    // A folder the run opened again: the group written for it stands, durable.
    std::shared_ptr<ReplaceGroup> group = folder.recorded ? folder.recorded->find(*record) : nullptr;
    if (!group) {
        if (ensureJournalFolder() != 0)
            return nullptr;
        group.reset(new ReplaceGroup);
        group->m_folder = *record;
        group->m_token = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const QByteArray header =
            encodeRecord(QByteArrayList{kGroupMagic, group->m_token, presentPath(folder)} + record->fields());
        group->m_path = writeRecordFile(kSetAsidePrefix, header, true, &group->m_fd);
        if (group->m_path.isEmpty())
            return nullptr;
        group->m_size = header.size();
        if (folder.recorded)
            folder.recorded->keep(group);
    }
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
    return append(encodeRecord({joined(folder, nameOf(aside.path)), joined(folder, nameOf(original.path)), source,
                                incoming.field(), old.field(), exchange ? "exchange" : "aside"}));
}

void ReplaceGroup::over(const Spot &aside)
{
    const int ignored = append(encodeRecord({{}, nameOf(aside.path), {}, {}, {}, kOverRoad}));
    Q_UNUSED(ignored);
}

int ReplaceGroup::append(const QByteArray &bytes)
{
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

// Whether a folder read now is the very folder a group's record names, by
// what its file system keeps of it: the one identity rule on its device,
// inode number and birth time or generation number (and, for a folder every
// card has alike, its file system's id), and every other mark of the record
// the same. Never where its file system keeps no inode numbers, or
// keeps nothing that tells a folder from one that took its freed number.
bool sameFolder(const FolderRecord &recorded, const FolderRecord &now)
{
    auto kept = [](const FolderRecord &r) {
        Kept k{r.dev, r.ino, r.btimeNs, std::nullopt, r.volume};
        if (r.hasGeneration)
            k.generation = r.generation;
        return k;
    };
    return recorded.stable && recorded.fields() == now.fields()
        && tellApart(true, kept(recorded), kept(now)) == Told::Same;
}

} // namespace

std::shared_ptr<ReplaceGroup> RecordedGroups::find(const FolderRecord &now) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_groups.find({now.dev, now.ino});
    if (it == m_groups.end() || !sameFolder(it->second->m_folder, now) || it->second->full())
        return nullptr;
    return it->second;
}

void RecordedGroups::keep(const std::shared_ptr<ReplaceGroup> &group)
{
    const FolderRecord &folder = group->m_folder;
    if (!sameFolder(folder, folder))
        return;
    std::lock_guard lock(m_mutex);
    // Each holds its record's descriptor: past the share of the process's
    // descriptors a run may hold, the run starts over. A group given up goes
    // once no handle holds it either.
    if (m_groups.size() >= 2 * size_t(foldersKeptPerRun()))
        m_groups.clear();
    // In place of one for a folder gone from that number, or of one full.
    m_groups[{folder.dev, folder.ino}] = group;
}

qsizetype RecordedGroups::size() const
{
    std::lock_guard lock(m_mutex);
    return qsizetype(m_groups.size());
}

bool setAsideOfAnotherVersion(const QByteArrayList &p)
{
    return ofAnotherVersion(p, {kMagic, kMovedMagic, kMagic2, kLegacyMagic, kLegacyOwnMagic, kGroupMagic});
}

std::optional<SetAside> parseSetAside(const QByteArrayList &p)
{
    if (p.size() < 3 || p.at(1).isEmpty() || p.at(2).isEmpty())
        return std::nullopt;
    const bool moved = p[0] == kMovedMagic;
    if (!moved && p[0] != kMagic)
        return parseEarlier(p);
    if (p.size() != kFieldCount + (moved ? 2 : 0) || p[3].isEmpty())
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
    if (moved) {
        r.moved.path = p[at + 2];
        r.moved.mark = ItemMark::fromField(p[at + 3]);
        if (r.moved.path.isEmpty() || r.moved.mark.isNone())
            return std::nullopt;
    }
    return r;
}

} // namespace detail

RecordedFolders::RecordedFolders() : m_groups(std::make_shared<detail::RecordedGroups>()) {}

void RecordedFolders::serve(const FolderHandle &folder) const
{
    if (folder.isOpen())
        folder.state()->recorded = m_groups;
}

qsizetype RecordedFolders::size() const { return m_groups->size(); }

} // namespace FileOps
