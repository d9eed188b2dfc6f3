#include "platform/Journal.h"

#include "platform/FaultInjection.h"
#include "platform/Paths.h"

#include <QRandomGenerator>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace FileOps {

QString journalFolder() { return Paths::settingsFolder() + QStringLiteral(".TempFolder"); }

namespace detail {

QByteArray journalFolderBytes() { return enc(journalFolder()); }

int ensureJournalFolder()
{
    const QByteArray folder = journalFolderBytes();
    if (::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

QByteArray encodeRecord(const QByteArrayList &fields)
{
    QByteArray bytes;
    for (const QByteArray &f : fields)
        bytes += f + '\0';
    return bytes;
}

std::optional<QByteArrayList> decodeRecord(const QByteArray &bytes)
{
    if (bytes.isEmpty() || !bytes.endsWith('\0'))
        return std::nullopt;
    QByteArrayList fields = bytes.split('\0');
    fields.removeLast(); // the empty rest after the last NUL
    return fields;
}

QByteArray writeRecordFile(const char *prefix, const QByteArray &bytes, bool durable, int *lock)
{
    const QByteArray folder = journalFolderBytes();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray record = folder + '/' + prefix
            + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        Fd out(::open(record.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        int err = 0;
        if (lock && ::flock(out.get(), LOCK_EX | LOCK_NB) != 0)
            err = errno;
        for (qsizetype done = 0; !err && done < bytes.size();) {
            const ssize_t n = ::write(out.get(), bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno != EINTR)
                err = errno;
            else if (n > 0)
                done += n;
        }
        if (!err && durable && FaultInjection::shouldFail(FaultInjection::Op::Flush, dec(record)))
            err = kInjectedError;
        if (!err && durable && ::fsync(out.get()) != 0)
            err = errno;
        if (!err && !lock)
            err = out.close();
        if (!err && durable)
            err = syncFolder(spotOf(folder), dec(folder));
        if (err) {
            ::unlink(record.constData());
            errno = err;
            return {};
        }
        if (lock)
            *lock = out.release();
        return record;
    }
    errno = EEXIST;
    return {};
}

bool listRecords(const char *prefix, Fd *dir, std::vector<QByteArray> *names)
{
    dir->reset(::open(journalFolderBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir->get() < 0 || listFolder(dir->get(), names) != 0)
        return false;
    names->erase(std::remove_if(names->begin(), names->end(),
                                [prefix](const QByteArray &name) { return !name.startsWith(prefix); }),
                 names->end());
    std::sort(names->begin(), names->end());
    return true;
}

bool readRecordFile(int dir, const QByteArray &name, QByteArray *bytes, Fd *fd)
{
    fd->reset(::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd->get() < 0)
        return false;
    bytes->clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd->get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes->append(buf, n);
        if (bytes->size() > 256 * 1024)
            return false;
    }
}

bool writerGone(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool ofAnotherVersion(const QByteArrayList &p, std::initializer_list<const char *> known)
{
    // What every record's magic word of this program begins with, whichever
    // version wrote it.
    if (p.isEmpty() || !p[0].startsWith("pelmoria-"))
        return false;
    return std::none_of(known.begin(), known.end(), [&p](const char *kind) { return p[0] == kind; });
}

QByteArray kernelPathOf(int fd)
{
    char buf[4096];
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(proc.constData(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf || buf[0] != '/')
        return {};
    return QByteArray(buf, n);
}

QByteArray presentPathOf(int fd)
{
    const QByteArray path = kernelPathOf(fd);
    return path.endsWith(" (deleted)") ? QByteArray() : path;
}

QByteArray presentPath(const Spot &s)
{
    if (s.dir == AT_FDCWD)
        return s.path;
    const QByteArray folder = presentPathOf(s.dir);
    if (folder.isEmpty())
        return s.path;
    return s.rel == "." ? folder : joined(folder, s.rel);
}

QByteArray folderPart(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return (folder.endsWith('/') ? folder : folder + '/') + name;
}

// A record's volume field where the volume could not be read.
constexpr char kUnreadVolume[] = "v?";

bool keepsInodes(quint64 fsType, const QByteArray &path)
{
    return !FaultInjection::shouldFail(FaultInjection::Op::UnstableInodes, dec(path)) && lastingType(fsType);
}

std::optional<quint64> fileSystemType(int fd, std::atomic<quint64> *facts)
{
    if (FolderFacts::known(facts, FolderFacts::kTypeAsked))
        return FolderFacts::fsType(facts);
    // On a stick the question goes to its driver, which counts the free
    // space as well: asked once while a folder on it is held.
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return std::nullopt;
    const quint64 type = quint64(fs.f_type) & 0xffffffffu;
    FolderFacts::learn(facts, FolderFacts::kTypeAsked | FolderFacts::typeFact(type));
    return type;
}

std::optional<FolderRecord> FolderRecord::of(int fd, const QByteArray &path, std::atomic<quint64> *facts,
                                             FolderHandle::State::Volume *volume)
{
    FolderRecord r;
    const std::optional<quint64> type = fileSystemType(fd, facts);
    if (!type)
        return std::nullopt;
    r.fsType = *type;
    r.stable = keepsInodes(r.fsType, path);
    if (!r.stable) {
        // Nothing of the folder lasts there: the volume and the path tell it,
        // or where no volume is told, the very mount it is on.
        const std::optional<QByteArray> told = volumeOf(fd, volume);
        r.volume = told.value_or(QByteArray());
        r.volumeUnread = !told;
        if (r.volume.isEmpty()) {
            const quint64 mount = mountOf(fd);
            const QByteArray boot = bootId();
            if (mount != 0 && !boot.isEmpty())
                r.mount = QByteArray::number(mount) + '@' + boot;
        }
        return r;
    }
    const ItemMark m = ItemMark::at({fd, QByteArrayLiteral("."), path}, true);
    if (m.isNone())
        return std::nullopt;
    r.dev = m.dev;
    r.ino = m.ino;
    r.btimeNs = m.btimeNs;
    r.generation = m.generation;
    r.hasGeneration = m.hasGeneration;
    // Its card, which a copy of the stick given another UUID does not share,
    // whatever marks of the folder it carries.
    r.volume = cardOfFolder(fileSystemId(fd), everyCardShares(keptOf(m)));
    return r;
}

QByteArrayList FolderRecord::fields() const
{
    return {QByteArray::number(fsType),
            stable ? "stable" : "unstable",
            QByteArray::number(dev),
            QByteArray::number(ino),
            QByteArray::number(btimeNs),
            hasGeneration ? QByteArray::number(generation) : QByteArray("none"),
            volumeUnread ? QByteArray(kUnreadVolume) : volume.isEmpty() ? QByteArray("none") : "v" + volume,
            mount.isEmpty() ? QByteArray("0") : mount};
}

std::optional<FolderRecord> FolderRecord::fromFields(const QByteArrayList &f, qsizetype at, qsizetype count)
{
    if (f.size() < at + count || (count != kFieldCount && count != kEarlierFieldCount))
        return std::nullopt;
    FolderRecord r;
    bool ok[5] = {false, false, false, false, true};
    r.fsType = f[at].toULongLong(&ok[0]);
    r.stable = f[at + 1] == "stable";
    r.dev = f[at + 2].toULongLong(&ok[1]);
    r.ino = f[at + 3].toULongLong(&ok[2]);
    r.btimeNs = f[at + 4].toLongLong(&ok[3]);
    if (count == kFieldCount) {
        r.hasGeneration = f[at + 5] != "none";
        if (r.hasGeneration)
            r.generation = f[at + 5].toUInt(&ok[4]);
        if (f[at + 6] == kUnreadVolume)
            r.volumeUnread = true;
        else if (f[at + 6].startsWith('v'))
            r.volume = f[at + 6].mid(1);
        else if (f[at + 6] != "none")
            return std::nullopt;
        if (f[at + 7] != "0")
            r.mount = f[at + 7];
    }
    if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]) || !(r.stable || f[at + 1] == "unstable"))
        return std::nullopt;
    return r;
}

FolderSeen FolderRecord::seen(int fd) const
{
    const std::optional<FolderRecord> now = of(fd, {});
    if (!now)
        return FolderSeen::Untold;
    // Another kind of file system: the mount point of a medium that is out.
    if (now->fsType != fsType)
        return FolderSeen::Other;
    if (stable != now->stable)
        return FolderSeen::Untold;
    if (!stable) {
        // The same volume at the folder's path: that very folder. Another
        // card (a copy of the stick's files included) has its own serial
        // number.
        if (!volume.isEmpty() && !now->volume.isEmpty())
            return volume == now->volume ? FolderSeen::That : FolderSeen::Other;
        // The very mount it was on, which the kernel never numbers alike
        // while the system runs, is that folder's.
        if (!mount.isEmpty() && now->mount == mount)
            return FolderSeen::That;
        // A volume that could not be read when the record was written tells
        // nothing to compare, now or later: only the record's own hidden items
        // can show the folder.
        if (volumeUnread)
            return FolderSeen::ByItsItems;
        // A volume told on one side only (a stick whose volume cannot be read
        // now, or a medium that names none where one was named): nothing is
        // known until it can be read.
        if (!volume.isEmpty() || now->volumeUnread || !now->volume.isEmpty())
            return FolderSeen::Untold;
        return FolderSeen::AtItsPath;
    }
    ItemMark recorded;
    recorded.type = S_IFDIR;
    recorded.lasting = true;
    recorded.dev = dev;
    recorded.ino = ino;
    recorded.btimeNs = btimeNs;
    recorded.generation = generation;
    recorded.hasGeneration = hasGeneration;
    ItemMark seen = recorded;
    seen.dev = now->dev;
    seen.ino = now->ino;
    seen.btimeNs = now->btimeNs;
    seen.generation = now->generation;
    seen.hasGeneration = now->hasGeneration;
    // A medium plugged in again may get another device number: by its card
    // (its file system's id, recorded by this version for every folder) and
    // what lasts of the folder itself, where its file system keeps it; a
    // card with another id is another card, a copy of the stick included.
    // Where it keeps nothing that tells (no birth time, no generation number;
    // no id beside marks every card has), it cannot be told from another
    // medium's.
    const Told told = identityOfMarks(recorded, seen, true, volume, now->volume);
    if (told == Told::Same)
        return FolderSeen::That;
    if (told == Told::Untold || (dev != now->dev && btimeNs == 0 && !hasGeneration))
        return FolderSeen::Untold;
    return FolderSeen::Other;
}

Kept keptOf(const ItemMark &m, const QByteArray &volume)
{
    Kept k;
    k.device = m.dev;
    k.inode = m.ino;
    k.btimeNs = m.btimeNs;
    if (m.hasGeneration)
        k.generation = m.generation;
    k.volume = volume;
    return k;
}

Told identityOfMarks(const ItemMark &recorded, const ItemMark &now, bool anyDevice, const QByteArray &recordedVolume,
                     const QByteArray &nowVolume)
{
    Kept was = keptOf(recorded, recordedVolume);
    // Another device number is that medium only where the very folder was
    // found, and its inode number with its birth time, or its generation
    // number where no birth time was kept, then tells the item; the rest of
    // the rule is the one every identity follows.
    if (anyDevice && (recorded.btimeNs != 0 || recorded.hasGeneration))
        was.device = now.dev;
    return tellApart(true, was, keptOf(now, nowVolume));
}

ItemMark ItemMark::at(const Spot &s, bool lasting)
{
    struct statx sx;
    if (::statx(s.dir, s.rel.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &sx)
        != 0)
        return {};
    ItemMark m;
    m.type = mode_t(sx.stx_mode & S_IFMT);
    m.size = qint64(sx.stx_size);
    m.mtimeNs = qint64(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    m.lasting = lasting;
    if (!lasting)
        return m;
    m.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    m.ino = sx.stx_ino;
    m.btimeNs = (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec : 0;
    // Asked only where no birth time tells a new item under a freed number.
    if (m.btimeNs == 0 && (m.type == S_IFREG || m.type == S_IFDIR)) {
        if (const std::optional<quint32> g = generationAt(s.dir, s.rel.constData())) {
            m.generation = *g;
            m.hasGeneration = true;
        }
    }
    return m;
}

QByteArray ItemMark::field() const
{
    if (isNone())
        return "none";
    QByteArray f = QByteArray::number(quint32(type)) + ':' + QByteArray::number(size) + ':' + QByteArray::number(mtimeNs);
    if (lasting)
        f += ':' + QByteArray::number(dev) + ':' + QByteArray::number(ino) + ':' + QByteArray::number(btimeNs) + ':'
            + (hasGeneration ? QByteArray::number(generation) : QByteArray("none"));
    return f;
}

ItemMark ItemMark::fromField(const QByteArray &field)
{
    const QByteArrayList p = field.split(':');
    ItemMark m;
    bool ok[7] = {false, false, false, true, true, true, true};
    if (p.size() != 3 && p.size() != 7)
        return m;
    m.type = mode_t(p[0].toUInt(&ok[0]));
    m.size = p[1].toLongLong(&ok[1]);
    m.mtimeNs = p[2].toLongLong(&ok[2]);
    if (p.size() == 7) {
        m.lasting = true;
        m.dev = p[3].toULongLong(&ok[3]);
        m.ino = p[4].toULongLong(&ok[4]);
        m.btimeNs = p[5].toLongLong(&ok[5]);
        m.hasGeneration = p[6] != "none";
        if (m.hasGeneration)
            m.generation = p[6].toUInt(&ok[6]);
    }
    for (const bool b : ok)
        if (!b)
            return {};
    return m;
}

bool ItemMark::sameItem(const ItemMark &now, bool veryFolder) const
{
    if (isNone() || now.isNone() || (!identityOnly && type != now.type))
        return false;
    if (lasting && now.lasting) {
        // Where nothing tells a new item under a freed number from this one,
        // it is not taken for it. In the very folder, the card is told:
        // marks a formatting or image tool gave the item (every card has
        // such) then tell it as any others do.
        const QByteArray card = veryFolder ? QByteArrayLiteral("the very folder's") : QByteArray();
        return identityOfMarks(*this, now, veryFolder, card, card) == Told::Same;
    }
    // Nothing of the item lasts there but what it holds: its size and time.
    return !lasting && size == now.size && mtimeNs == now.mtimeNs;
}

bool ItemMark::unchanged(const ItemMark &now, bool veryFolder) const
{
    return !identityOnly && sameItem(now, veryFolder) && size == now.size && mtimeNs == now.mtimeNs;
}

} // namespace detail
} // namespace FileOps
