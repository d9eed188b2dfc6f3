#include "platform/Journal.h"

#include "platform/FaultInjection.h"
#include "platform/Paths.h"

#include <QRandomGenerator>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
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
    return folder.isEmpty() ? s.path : joined(folder, s.rel);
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

namespace {

// Whether a file system of the type keeps inode numbers; `path` is for the
// fault seam.
bool keepsInodes(quint64 fsType, const QByteArray &path)
{
    return !FaultInjection::shouldFail(FaultInjection::Op::UnstableInodes, dec(path)) && lastingType(fsType);
}

} // namespace

std::optional<FolderRecord> FolderRecord::of(int fd, const QByteArray &path, std::atomic<quint64> *facts)
{
    FolderRecord r;
    if (FolderFacts::known(facts, FolderFacts::kTypeAsked)) {
        r.fsType = FolderFacts::fsType(facts);
    } else {
        // On a stick the question goes to its driver, which counts the free
        // space as well: asked once per folder handle.
        struct statfs fs;
        if (::fstatfs(fd, &fs) != 0)
            return std::nullopt;
        r.fsType = quint64(fs.f_type) & 0xffffffffu;
        FolderFacts::learn(facts, FolderFacts::kTypeAsked | FolderFacts::typeFact(r.fsType));
    }
    r.stable = keepsInodes(r.fsType, path);
    if (!r.stable)
        return r; // nothing else lasts there
    const std::optional<Identity> id = identityAt({fd, QByteArrayLiteral("."), path});
    if (!id)
        return std::nullopt;
    r.dev = id->device;
    r.ino = id->inode;
    r.btimeNs = id->btimeNs;
    return r;
}

QByteArrayList FolderRecord::fields() const
{
    return {QByteArray::number(fsType), stable ? "stable" : "unstable", QByteArray::number(dev),
            QByteArray::number(ino), QByteArray::number(btimeNs)};
}

std::optional<FolderRecord> FolderRecord::fromFields(const QByteArrayList &f, qsizetype at)
{
    if (f.size() < at + kFieldCount)
        return std::nullopt;
    FolderRecord r;
    bool ok[4] = {};
    r.fsType = f[at].toULongLong(&ok[0]);
    r.stable = f[at + 1] == "stable";
    r.dev = f[at + 2].toULongLong(&ok[1]);
    r.ino = f[at + 3].toULongLong(&ok[2]);
    r.btimeNs = f[at + 4].toLongLong(&ok[3]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || !(r.stable || f[at + 1] == "unstable"))
        return std::nullopt;
    return r;
}

std::optional<bool> FolderRecord::isFolder(int fd) const
{
    const std::optional<FolderRecord> now = of(fd, {});
    if (!now)
        return std::nullopt;
    // Another kind of file system: the mount point of a medium that is out.
    if (now->fsType != fsType)
        return false;
    if (!stable || !now->stable)
        return std::nullopt;
    if (now->ino != ino)
        return false;
    // A medium plugged in again may get another device number; its folder
    // keeps its inode number and birth time.
    if (btimeNs != 0 && now->btimeNs != 0)
        return now->btimeNs == btimeNs;
    return now->dev == dev;
}

ItemMark ItemMark::of(const struct stat &st)
{
    return {mode_t(st.st_mode & S_IFMT), qint64(st.st_size), nanos(st.st_mtim)};
}

QByteArray ItemMark::field() const
{
    if (isNone())
        return "none";
    return QByteArray::number(quint32(type)) + ':' + QByteArray::number(size) + ':' + QByteArray::number(mtimeNs);
}

ItemMark ItemMark::fromField(const QByteArray &field)
{
    const QByteArrayList p = field.split(':');
    ItemMark m;
    bool ok[3] = {};
    if (p.size() != 3)
        return m;
    m.type = mode_t(p[0].toUInt(&ok[0]));
    m.size = p[1].toLongLong(&ok[1]);
    m.mtimeNs = p[2].toLongLong(&ok[2]);
    if (!(ok[0] && ok[1] && ok[2]))
        return {};
    return m;
}

bool ItemMark::matches(const struct stat &st) const
{
    // A folder's size and time change with what it holds: its type alone
    // says too little, so it never counts.
    return !isNone() && type != S_IFDIR && mode_t(st.st_mode & S_IFMT) == type && qint64(st.st_size) == size
        && nanos(st.st_mtim) == mtimeNs;
}

} // namespace detail
} // namespace FileOps
