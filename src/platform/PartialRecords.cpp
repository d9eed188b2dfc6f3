#include "platform/PartialRecords.h"
#include "platform/Journal.h"
#include "platform/OwnItems.h"

#include <fcntl.h>
#include <sys/file.h>

#include <mutex>
#include <set>
#include <tuple>

// The partial-copy records: what lets a sweep tell the program's own copy,
// left under a partial-copy name by a writer that was stopped, from a user's
// item of such a name. An item is announced (its folder and name) before it
// is made; once made and locked, its full record (device, inode, folder and
// name) takes the announcement's place; letting go removes the record, then
// the lock. Each record also knows its folder by more than its path
// (FolderRecord), so that a start keeps it while that folder is away, and the
// copy it is to become (its final name, its source's marks), so that a start
// knows a copy renamed into place where only the copy tells its folder.
namespace FileOps::detail {

namespace {

constexpr char kPartialPrefix[] = "partial-";
// magic, device, inode, path, folder (FolderRecord), final name, source's
// marks (ItemMark, nothing lasting)
constexpr char kPartialMagic[] = "pelmoria-partial-4";
// magic, path, folder (FolderRecord), final name, source's marks
constexpr char kAnnouncedMagic[] = "pelmoria-partial-announced-4";
// How many fields of the copy it is to become a record of those kinds holds.
constexpr qsizetype kFinalFieldCount = 2;
// Earlier records: the same without the copy it is to become, or also with a
// folder record of its earlier fields.
constexpr char kPartialMagic3[] = "pelmoria-partial-3";
constexpr char kAnnouncedMagic3[] = "pelmoria-partial-announced-3";
constexpr char kPartialMagic2[] = "pelmoria-partial-2";
constexpr char kAnnouncedMagic2[] = "pelmoria-partial-announced-2";
// Earlier still: magic, device, inode, path, [inode flag]; and magic, path,
// inode flag. They know their folder by its path alone.
constexpr char kLegacyPartialMagic[] = "pelmoria-partial";
constexpr char kLegacyAnnouncedMagic[] = "pelmoria-partial-announced";
constexpr char kUnstableFlag[] = "unstable-inodes";

// The record of the open folder `folder` (at `path`); `facts`: its handle's.
QByteArrayList folderFields(int folder, const QByteArray &path, std::atomic<quint64> *facts = nullptr,
                            FolderHandle::State::Volume *volume = nullptr)
{
    const std::optional<FolderRecord> f = FolderRecord::of(folder, path, facts, volume);
    // Not to be asked: a record that knows its folder as one without kept
    // inode numbers, of no known type, is kept while its item may stand.
    return f ? f->fields() : FolderRecord{}.fields();
}

// The fields that name the copy a partial copy is to become: its final name
// and its source's type, size and modification time, which the complete copy
// carries.
QByteArrayList finalFields(const QByteArray &finalName, const Mark &source)
{
    ItemMark m;
    m.type = source.type;
    m.size = source.size;
    m.mtimeNs = source.mtimeNs;
    return {finalName, finalName.isEmpty() ? QByteArray("none") : m.field()};
}

// Writes the full record of the item st (locked by its writer), named by
// `recorded` (its folder as the kernel knows it, and its name) in the folder
// whose record is `folder`; `toBe`: finalFields. Returns the record's path,
// or an empty array.
QByteArray writeFullRecord(const struct stat &st, const QByteArray &recorded, const QByteArrayList &folder,
                           const QByteArrayList &toBe)
{
    return writeRecordFile(kPartialPrefix,
                           encodeRecord(QByteArrayList{kPartialMagic, QByteArray::number(quint64(st.st_dev)),
                                                       QByteArray::number(quint64(st.st_ino)), recorded}
                                        + folder + toBe),
                           false);
}

// The same for the open item fd under the name it has, or is about to take,
// in its folder: the last name of `path`. `folder`: that folder's record;
// empty: asked here.
QByteArray writeFullRecord(int fd, const QByteArray &path, QByteArrayList folder, const QByteArrayList &toBe)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {};
    // The path as the kernel knows the item's folder (links resolved), which
    // is how a sweep finds it where inode numbers are not kept. An unnamed
    // file about to be named shows as "<folder>/#<inode> (deleted)": its
    // folder part holds all the same.
    const QByteArray kernelPath = kernelPathOf(fd);
    const QByteArray folderPath = folderPart(kernelPath.isEmpty() ? path : kernelPath);
    if (folder.isEmpty()) {
        const Fd at(::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (at.get() < 0)
            return {};
        folder = folderFields(at.get(), folderPath);
    }
    return writeFullRecord(st, joined(folderPath, nameOf(path)), folder, toBe);
}

// The folder `item` stands in, opened; -1 (errno set) when it cannot be.
int openFolderOf(const Spot &item)
{
    const Spot at = folderSpot(item);
    return ::openat(at.dir, at.rel.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Writes the announcement of the item about to stand at `item` in the open
// folder `folder` whose record is `fields`, locked by this writer (its
// descriptor in *lock); `toBe`: finalFields. Returns the record's path, or
// an empty array (errno set); *recorded says how it names the item, for its
// full record.
QByteArray writeAnnouncement(int folder, const Spot &item, const QByteArrayList &fields, const QByteArrayList &toBe,
                             int *lock, QByteArray *recorded)
{
    // Named as the sweep names it: the folder as the kernel knows it.
    const QByteArray present = presentPathOf(folder);
    *recorded = present.isEmpty() ? item.path : joined(present, nameOf(item.rel));
    return writeRecordFile(kPartialPrefix, encodeRecord(QByteArrayList{kAnnouncedMagic, *recorded} + fields + toBe),
                           false, lock);
}

} // namespace

std::shared_ptr<PartialHold> PartialHold::announce(const Spot &item, const QByteArray &finalName, const Mark &source)
{
    // The folder held open by a handle is used as it is; else it is opened.
    const Spot at = folderSpot(item);
    Fd opened;
    if (at.dir == AT_FDCWD || at.rel != ".") {
        opened.reset(openFolderOf(item));
        if (opened.get() < 0)
            return nullptr;
    }
    const int folder = opened.get() >= 0 ? opened.get() : at.dir;
    // The name is not looked up before it is announced. The caller makes the
    // item exclusively right after (O_EXCL, mkdirat, symlinkat), which refuses
    // a taken name, and on that refusal lets go of this hold, the
    // announcement first; while this writer lives, the announcement's lock
    // keeps every sweep off it. So an announcement could outlive its writer
    // naming an item the program did not make (which a sweep would then take
    // while empty) only if an item stood at the name already and the program
    // was killed between this record and that refusal. No item stands there:
    // the name is one of the program's own temporary names, which no
    // placement gives an item, with 64 bits just drawn from a securely seeded
    // random source; an item could carry it only by carrying those bits
    // before they were drawn. A look-up would not make that surer (an item
    // could still come between the look and the record), and it is one more
    // question for the disk per copy, which on a stick goes to its driver.
    std::shared_ptr<PartialHold> hold(new PartialHold);
    hold->m_path = item.path;
    hold->m_folder = folderFields(folder, folderOf(item.path), item.facts, item.volume);
    hold->m_final = finalFields(finalName, source);
    // Without a journal the item is still made, and written under its lock
    // unrecorded: were it left over, no sweep would take it, the safe side.
    // The journal's folder is made only when the record finds it missing.
    hold->m_announcement = writeAnnouncement(folder, item, hold->m_folder, hold->m_final, &hold->m_announcementLock,
                                             &hold->m_recorded);
    if (hold->m_announcement.isEmpty() && errno == ENOENT && ensureJournalFolder() == 0)
        hold->m_announcement = writeAnnouncement(folder, item, hold->m_folder, hold->m_final,
                                                 &hold->m_announcementLock, &hold->m_recorded);
    return hold;
}

std::shared_ptr<PartialHold> PartialHold::take(int fd, const QByteArray &path, const QByteArray &finalName,
                                               const Mark &source)
{
    std::shared_ptr<PartialHold> hold(new PartialHold);
    hold->m_path = path;
    hold->m_final = finalFields(finalName, source);
    return hold->claim(fd) ? hold : nullptr;
}

bool PartialHold::claim(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    m_lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_lock < 0)
        return false;
    // Without a record the copy is still written under its lock; were it
    // left over, no sweep would take it: the safe side. Not flushed either,
    // for the same reason. An announced item is recorded in full as its
    // announcement named it, in the journal's folder it was written to a
    // moment ago.
    if (!m_announcement.isEmpty())
        m_record = writeFullRecord(st, m_recorded, m_folder, m_final);
    else if (ensureJournalFolder() != 0)
        return true;
    else
        m_record = writeFullRecord(fd, m_path, m_folder, m_final);
    // Recorded in full, and locked: the announcement has done its part. Only
    // now, so that a record names the item throughout. Were the full record
    // not written, the announcement still names the item while it is empty.
    if (!m_record.isEmpty())
        dropAnnouncement();
    return true;
}

int PartialHold::moveTo(const Spot &from, const Spot &to, const QString &hookPath)
{
    // Never recorded (no journal): it stays so, the safe side.
    const bool recorded = !m_record.isEmpty() || !m_announcement.isEmpty();
    QByteArray record;
    int announcementLock = -1;
    if (recorded) {
        // A record must never name what this program did not make.
        struct stat st;
        if (::fstatat(to.dir, to.rel.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return EEXIST;
        // An item that cannot be locked (a link) is only ever announced: it
        // is announced again under its new name.
        errno = 0;
        // The new name is in the same folder as the old one.
        if (m_lock >= 0) {
            record = writeFullRecord(m_lock, to.path, m_folder, m_final);
        } else if (const Fd folder(openFolderOf(to)); folder.get() >= 0) {
            if (m_folder.isEmpty())
                m_folder = folderFields(folder.get(), folderOf(to.path));
            QByteArray recorded;
            record = writeAnnouncement(folder.get(), to, m_folder, m_final, &announcementLock, &recorded);
        }
        if (record.isEmpty())
            return errno ? errno : EIO;
    }
    if (const int err = renameItem(from, to, true, hookPath)) {
        if (!record.isEmpty())
            ::unlink(record.constData());
        if (announcementLock >= 0)
            ::close(announcementLock);
        return err;
    }
    if (!m_record.isEmpty())
        ::unlink(m_record.constData());
    m_path = to.path;
    dropAnnouncement();
    if (m_lock >= 0) {
        m_record = record;
    } else {
        m_announcement = record;
        m_announcementLock = announcementLock;
    }
    return 0;
}

void PartialHold::dropAnnouncement()
{
    if (!m_announcement.isEmpty())
        ::unlink(m_announcement.constData());
    m_announcement.clear();
    if (m_announcementLock >= 0)
        ::close(m_announcementLock);
    m_announcementLock = -1;
}

PartialHold::~PartialHold()
{
    if (!m_record.isEmpty())
        ::unlink(m_record.constData());
    dropAnnouncement();
    if (m_lock >= 0)
        ::close(m_lock);
}

namespace {

// The coarsest time step of the file systems that keep no inode numbers
// (FAT's two seconds; exFAT keeps 10 milliseconds).
constexpr qint64 kTimeStepNs = 2000000000LL;

// Whether the item under `name` in the open folder is the complete copy that
// `source` (its source's type, size and modification time, recorded with the
// partial copy) describes: renamed into place by a writer that was stopped
// before it let go of its record. Where nothing of an item lasts, only these
// tell it; a file system with coarse times gives the copy its source's time
// rounded down to its step (up to 2 seconds, on a 10-millisecond step). A
// drive that refused the copy its source's dates gave it the time of its
// making, which came after its record was written (`recordedNs`). A folder's
// size is its file system's own.
bool renamedIn(int folder, const QByteArray &name, const ItemMark &source, qint64 recordedNs)
{
    if (name.isEmpty() || name.contains('/') || source.isNone())
        return false;
    const ItemMark now = ItemMark::at({folder, name, name}, false);
    if (now.isNone() || now.type != source.type || (source.type == S_IFREG && now.size != source.size))
        return false;
    const qint64 c = now.mtimeNs;
    const qint64 o = source.mtimeNs;
    return c == o || (c <= o && o - c < kTimeStepNs && c % 10000000 == 0)
        || (recordedNs > 0 && c >= recordedNs - kTimeStepNs);
}

// When the record open at fd was written, in nanoseconds since the epoch; 0
// where that cannot be read.
qint64 writtenAt(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
}

// What a start makes of a record.
enum class Standing {
    Gone,  // its copy stands no more where it was written: the record is done with
    Kept,  // its copy may stand there, or its folder is away: the record stays
    // The folder at its path cannot be told from another card's and holds
    // neither the copy under its partial-copy name nor the complete copy
    // under its final name: the record stays, and the user is told once.
    InDoubt,
};

// At start: whether the copy a record names may still stand where it was
// written (else it was renamed into place, set aside or removed, or for an
// announcement never made, and the record is done with). `inode` (device and
// inode) is none for an announcement: its item has none yet, and counts by
// its name alone. A record is kept while its folder cannot be seen (a medium
// that is out) or cannot be told from another folder at its path (the mount
// point of that medium, another card with the same folders); *veryFolder says
// that very folder was seen, where a start can sweep it. Where the stick's
// volume could not be read, only the copy itself tells its folder: the
// record goes where the complete copy stands under its final name
// (`finalName`, `source`: renamedIn; none in an earlier record), and
// elsewhere, with nothing under its partial-copy name, the folder may be
// another card's, so the record stays for the start that finds the copy on
// the stick and removes it.
Standing stillStands(const QByteArray &path, const std::optional<std::pair<quint64, quint64>> &inode,
                     const std::optional<FolderRecord> &recordedFolder, bool legacyUnstable,
                     const QByteArray &finalName, const ItemMark &source, qint64 recordedNs, bool *veryFolder)
{
    *veryFolder = false;
    struct stat st;
    const bool there = ::lstat(path.constData(), &st) == 0;
    Fd folder(::open(folderPart(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return Standing::Kept;
    if (recordedFolder) {
        const FolderSeen seen = recordedFolder->seen(folder.get());
        if (seen == FolderSeen::Other || seen == FolderSeen::Untold)
            return Standing::Kept;
        // Where the volume could not be read, only the copy itself, under its
        // own partial-copy name or complete under its final name, shows the
        // folder to be that one.
        if (seen == FolderSeen::ByItsItems && !there)
            return renamedIn(folder.get(), finalName, source, recordedNs) ? Standing::Gone : Standing::InDoubt;
        *veryFolder = true;
        // That very folder; its device number may be another one now, and
        // where inode numbers do not last the name alone tells the copy. The
        // record holds no birth time to go further by (FileOps::tellApart):
        // under one of the program's own partial-copy names, the inode
        // number is enough to keep the record.
        return there && (!inode || !recordedFolder->stable || quint64(st.st_ino) == inode->second) ? Standing::Kept
                                                                                                     : Standing::Gone;
    }
    // An earlier record, which knows its folder by its path alone.
    *veryFolder = true;
    if (there && (!inode || (quint64(st.st_dev) == inode->first && quint64(st.st_ino) == inode->second)))
        return Standing::Kept;
    return there && (legacyUnstable || unstableInodes(folder.get(), folderPart(path))) ? Standing::Kept
                                                                                       : Standing::Gone;
}

// What to tell of a record kept as Standing::InDoubt: true whether or not its
// copy is on the stick. `finalName`: none in an earlier record.
QString inDoubtText(const QByteArray &path, const QByteArray &finalName)
{
    const QString copy = finalName.isEmpty()
        ? QStringLiteral("a copy into %1").arg(dec(folderPart(path)))
        : QStringLiteral("a copy to %1").arg(dec(joined(folderPart(path), finalName)));
    return QStringLiteral("Pelmoria was stopped while it wrote %1, on a stick whose volume could not be read, and the "
                          "folder at that path cannot be told from another card's now: where %2 is on that stick, it "
                          "is that copy, left half-written; a later start that finds it there removes it.")
        .arg(copy, dec(path));
}

// A record kept as Standing::InDoubt, named `name` in the journal folder dir:
// told once (its name then says so, and the text goes into `out`). Returns
// its path now.
QByteArray toldOnce(int dir, const QByteArray &name, const QString &text, PartialRecords &out)
{
    const QByteArray folder = journalFolderBytes();
    if (name.endsWith(kToldSuffix))
        return joined(folder, name);
    out.told << text;
    const QByteArray told = name + kToldSuffix;
    if (::renameat(dir, name.constData(), dir, told.constData()) != 0)
        return joined(folder, name); // told again at the next start
    return joined(folder, told);
}

} // namespace

PartialRecords readPartialRecords(bool tidy)
{
    PartialRecords out;
    const QByteArray folder = journalFolderBytes();
    Fd dir;
    std::vector<QByteArray> names;
    if (!listRecords(kPartialPrefix, &dir, &names))
        return out;
    for (const QByteArray &name : names) {
        QByteArray record = folder + '/' + name;
        QByteArray bytes;
        Fd fd;
        const bool read = readRecordFile(dir.get(), name, &bytes, &fd);
        const std::optional<QByteArrayList> parts = read ? decodeRecord(bytes) : std::nullopt;
        // Cut short or unreadable: a kill between making the file and writing
        // it. Removed once its writer is gone (an announcement is locked while
        // its writer lives; at a start no other record has a writer).
        if (!parts || parts->isEmpty()) {
            if (tidy && fd.get() >= 0 && writerGone(fd.get()))
                ::unlinkat(dir.get(), name.constData(), 0);
            continue;
        }
        const QByteArrayList &p = *parts;
        const QByteArray &magic = p[0];
        // How many fields of a folder record a record of this magic holds,
        // and of the copy it is to become; 0: none.
        const qsizetype folderFields = magic == kPartialMagic || magic == kAnnouncedMagic
                || magic == kPartialMagic3 || magic == kAnnouncedMagic3
            ? FolderRecord::kFieldCount
            : magic == kPartialMagic2 || magic == kAnnouncedMagic2 ? FolderRecord::kEarlierFieldCount
                                                                   : 0;
        const qsizetype toBeFields = magic == kPartialMagic || magic == kAnnouncedMagic ? kFinalFieldCount : 0;
        // The copy it is to become, from the fields at `at`.
        const auto toBe = [&p, toBeFields](qsizetype at) {
            return toBeFields ? std::pair(p[at], ItemMark::fromField(p[at + 1])) : std::pair(QByteArray(), ItemMark());
        };
        // An announcement. One its writer still holds is being made.
        const bool announced = ((magic == kAnnouncedMagic || magic == kAnnouncedMagic3 || magic == kAnnouncedMagic2)
                                && p.size() == 2 + folderFields + toBeFields)
            || (magic == kLegacyAnnouncedMagic && p.size() == 3);
        if (announced && !p[1].isEmpty()) {
            const std::optional<FolderRecord> at = folderFields ? FolderRecord::fromFields(p, 2, folderFields)
                                                                : std::nullopt;
            bool very = false;
            if (tidy && writerGone(fd.get())) {
                const auto [finalName, source] = toBe(2 + folderFields);
                const Standing standing = stillStands(p[1], std::nullopt, at, p.value(2) == kUnstableFlag, finalName,
                                                      source, writtenAt(fd.get()), &very);
                if (standing == Standing::Gone) {
                    ::unlinkat(dir.get(), name.constData(), 0);
                    continue;
                }
                if (very)
                    out.sweep.insert(folderPart(p[1]));
                if (standing == Standing::InDoubt)
                    record = toldOnce(dir.get(), name, inDoubtText(p[1], finalName), out);
            }
            out.announced[p[1]] = record;
            continue;
        }
        const bool full = ((magic == kPartialMagic || magic == kPartialMagic3 || magic == kPartialMagic2)
                           && p.size() == 4 + folderFields + toBeFields)
            || (magic == kLegacyPartialMagic && (p.size() == 4 || p.size() == 5));
        if (!full) {
            const bool another = ofAnotherVersion(p, {kPartialMagic, kAnnouncedMagic, kPartialMagic3, kAnnouncedMagic3,
                                                      kPartialMagic2, kAnnouncedMagic2, kLegacyPartialMagic,
                                                      kLegacyAnnouncedMagic});
            if (tidy && writerGone(fd.get())) {
                if (another)
                    out.ofAnotherVersion.emplace_back(name, p);
                else
                    ::unlinkat(dir.get(), name.constData(), 0);
            }
            continue;
        }
        bool okDev = false, okIno = false;
        const quint64 dev = p[1].toULongLong(&okDev);
        const quint64 ino = p[2].toULongLong(&okIno);
        if (tidy) {
            const std::optional<FolderRecord> at = folderFields ? FolderRecord::fromFields(p, 4, folderFields)
                                                                : std::nullopt;
            const auto [finalName, source] = toBe(4 + folderFields);
            bool very = false;
            const Standing standing = okDev && okIno
                ? stillStands(p[3], std::pair(dev, ino), at, p.value(4) == kUnstableFlag, finalName, source,
                              writtenAt(fd.get()), &very)
                : Standing::Gone;
            if (standing == Standing::Gone) {
                ::unlinkat(dir.get(), name.constData(), 0);
                continue;
            }
            if (very)
                out.sweep.insert(folderPart(p[3]));
            if (standing == Standing::InDoubt)
                record = toldOnce(dir.get(), name, inDoubtText(p[3], finalName), out);
        }
        if (okDev && okIno)
            out.byInode[{dev, ino}] = record;
        if (!p[3].isEmpty())
            out.byPath[p[3]] = {record, okIno ? ino : 0};
    }
    return out;
}

void sweepPartialCopies(const Spot &folder)
{
    // Folders known to hold no partial copy of a gone writer, by path, device,
    // inode and birth time (an inode number alone may be reused by a new
    // folder): a folder is looked through once, and again only while a copy
    // in it was still being written.
    static std::mutex mutex;
    static std::set<std::tuple<QByteArray, quint64, quint64, qint64>> clean;

    // Through a handle that looked already, nothing is asked of the disk.
    if (folder.swept && folder.swept->load(std::memory_order_acquire))
        return;

    // One look by path decides in the common case, where the folder is known.
    struct statx sx;
    if (::statx(folder.dir, folder.rel.constData(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return;
    const auto key = std::make_tuple(folder.path, quint64(sx.stx_dev_major) << 32 | sx.stx_dev_minor, quint64(sx.stx_ino),
                                     (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec
                                                                 : qint64(0));
    {
        std::lock_guard lock(mutex);
        if (clean.count(key)) {
            if (folder.swept)
                folder.swept->store(true, std::memory_order_release);
            return;
        }
    }
    Fd dir(::openat(folder.dir, folder.rel.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || st.st_ino != sx.stx_ino)
        return;
    std::vector<QByteArray> names;
    if (listFolder(dir.get(), &names) != 0)
        return;
    bool busy = false;
    // Only a partial copy this program recorded is its own: an item that
    // merely has such a name (a user's, another program's) is never touched.
    std::optional<PartialRecords> recorded;
    std::optional<bool> unstable;
    std::optional<QByteArray> present;
    for (const QByteArray &name : names) {
        if (!OwnItems::isOwnTemporaryName(name) || !name.endsWith(kPartialTag))
            continue;
        if (!recorded)
            recorded = readPartialRecords();
        if (!present)
            present = presentPathOf(dir.get());
        const QByteArray presentPath = present->isEmpty() ? QByteArray() : joined(*present, name);
        // Whether the writer of an announcement is gone: nobody holds its
        // lock. One that is gone meanwhile gave way to its full record (or was
        // let go).
        auto announcerGone = [](const QByteArray &record) {
            Fd fd(::open(record.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            return fd.get() >= 0 && writerGone(fd.get());
        };
        // A copied link, which cannot be locked, is the program's own once
        // its announcement's writer is gone.
        struct stat lst;
        if (::fstatat(dir.get(), name.constData(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode)) {
            const auto announced = recorded->announced.find(presentPath);
            if (announced == recorded->announced.end())
                continue;
            if (!announcerGone(announced->second))
                busy = true;
            else if (removeOne({dir.get(), name, folder.path + '/' + name}, dec(folder.path + '/' + name)) == 0)
                ::unlink(announced->second.constData());
            continue;
        }
        // Only a file or a folder can hold a lock; anything else is left.
        Fd item(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat ist;
        if (item.get() < 0 || ::fstat(item.get(), &ist) != 0 || !(S_ISREG(ist.st_mode) || S_ISDIR(ist.st_mode)))
            continue;
        if (::flock(item.get(), LOCK_EX | LOCK_NB) != 0) {
            busy = true; // its writer is at work
            continue;
        }
        // Still the item that is locked now, under the lock.
        struct stat now;
        if (::fstatat(dir.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != ist.st_dev
            || now.st_ino != ist.st_ino)
            continue;
        // Where inode numbers are kept, by device and inode, or by its
        // folder as the kernel knows it now, its unique name and its inode
        // number (a medium put in again under another device number); where
        // they may not be, by that folder and name only, since after a new
        // mount a user's item may carry the inode number a record holds.
        // Looked up directly rather than compared by FileOps::tellApart: a
        // record holds no birth time, and needs none, since only an item under
        // one of the program's own partial-copy names, its lock free, gets
        // this far.
        if (!unstable)
            unstable = unstableInodes(dir.get(), folder.path);
        QByteArray record;
        const auto byPath = recorded->byPath.find(presentPath);
        if (!*unstable) {
            if (const auto byInode = recorded->byInode.find({quint64(ist.st_dev), quint64(ist.st_ino)});
                byInode != recorded->byInode.end())
                record = byInode->second;
            else if (byPath != recorded->byPath.end() && byPath->second.second == quint64(ist.st_ino))
                record = byPath->second.first;
        } else if (byPath != recorded->byPath.end()) {
            record = byPath->second.first;
        }
        if (record.isEmpty()) {
            // Announced, but its writer stopped before it locked the item and
            // recorded it in full. It is the program's own once that writer
            // is gone (the announcement's lock is free), and only while empty:
            // nothing is written into it before its full record.
            const auto announced = recorded->announced.find(presentPath);
            if (announced == recorded->announced.end())
                continue;
            if (!announcerGone(announced->second)) {
                busy = true;
                continue;
            }
            if (S_ISREG(ist.st_mode) && ist.st_size != 0)
                continue;
            if (removeOne({dir.get(), name, folder.path + '/' + name}, dec(folder.path + '/' + name)) == 0)
                ::unlink(announced->second.constData());
            continue;
        }
        QString ignored;
        if (removeTree({dir.get(), name, folder.path + '/' + name}, true, &ignored) == 0) {
            ::unlink(record.constData());
            // Killed between its full record and letting go of its
            // announcement: that goes with it.
            if (const auto announced = recorded->announced.find(presentPath);
                announced != recorded->announced.end() && announcerGone(announced->second))
                ::unlink(announced->second.constData());
        }
    }
    if (!busy) {
        std::lock_guard lock(mutex);
        clean.insert(key);
        if (folder.swept)
            folder.swept->store(true, std::memory_order_release);
    }
}

} // namespace FileOps::detail
