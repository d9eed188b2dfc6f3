#include "platform/PropertyList.h"

#include "platform/FaultInjection.h"
#include "platform/OwnItems.h"

#include <QFile>
#include <QRandomGenerator>
#include <QXmlStreamReader>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A minimal document tree: enough for the readers, which look at the root,
// its first child and the children of that child.
struct XNode
{
    bool isElement = false;
    QString name;
    QString text;
    std::vector<XNode> children;
};

bool isBlank(const QString &s)
{
    for (QChar c : s)
        if (!c.isSpace())
            return false;
    return true;
}

// White space between elements is layout, not content: drop blank text nodes
// from any element that holds elements. A leaf keeps its text as it is.
void dropLayoutWhitespace(XNode &node)
{
    bool hasElement = false;
    for (const XNode &c : node.children)
        hasElement = hasElement || c.isElement;
    if (!hasElement)
        return;
    std::erase_if(node.children, [](const XNode &c) { return !c.isElement && isBlank(c.text); });
}

constexpr int kMaxDepth = 256;

std::optional<XNode> parseDocument(const QByteArray &text)
{
    QXmlStreamReader xml(text);
    std::optional<XNode> root;
    std::vector<XNode *> stack;

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            if (stack.size() >= kMaxDepth)
                return std::nullopt;
            XNode node;
            node.isElement = true;
            node.name = xml.name().toString();
            if (stack.empty()) {
                root = std::move(node);
                stack.push_back(&*root);
            } else {
                stack.back()->children.push_back(std::move(node));
                stack.push_back(&stack.back()->children.back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty()) {
                dropLayoutWhitespace(*stack.back());
                stack.pop_back();
            }
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty()) {
                auto &children = stack.back()->children;
                // The stream reader may split one text into several tokens.
                if (!children.empty() && !children.back().isElement)
                    children.back().text += xml.text();
                else
                    children.push_back(XNode{false, {}, xml.text().toString(), {}});
            }
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || !root)
        return std::nullopt;
    return root;
}

QByteArray escaped(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        // A bare carriage return would be read back as a line feed.
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
    return out.toUtf8();
}

} // namespace

std::optional<QString> PlistDict::value(const QString &key) const
{
    for (size_t i = 0; i + 1 < children.size(); i += 2) {
        const PlistNode &k = children[i];
        if (k.hasFirstChild && k.firstChildText == key)
            return children[i + 1].hasFirstChild ? children[i + 1].firstChildText : QString();
    }
    return std::nullopt;
}

std::optional<PlistDict> PlistReader::parse(const QByteArray &text, Error *error)
{
    auto root = parseDocument(text);
    if (!root || root->children.empty()) {
        if (error)
            *error = root ? Error::NoDict : Error::NotXml;
        return std::nullopt;
    }
    if (error)
        *error = Error::None;
    PlistDict dict;
    const XNode &d = root->children.front();
    dict.children.reserve(d.children.size());
    for (const XNode &c : d.children) {
        PlistNode n;
        n.isElement = c.isElement;
        n.name = c.name;
        n.hasFirstChild = !c.children.empty();
        if (n.hasFirstChild && !c.children.front().isElement)
            n.firstChildText = c.children.front().text;
        dict.children.push_back(std::move(n));
    }
    return dict;
}

std::optional<QByteArray> PlistReader::readBytes(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Non-blocking, so a named pipe under the name cannot hold the program.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || bytes.size() + n > kMaxFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

std::optional<PlistDict> PlistReader::readFile(const QString &path, Error *error)
{
    const std::optional<QByteArray> bytes = readBytes(path);
    if (!bytes) {
        if (error)
            *error = Error::Unreadable;
        return std::nullopt;
    }
    return parse(*bytes, error);
}

bool PlistTemplateWriter::isCarriable(char32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

bool PlistTemplateWriter::canCarry(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // a character beyond U+FFFF: carriable
            continue;
        }
        if (!isCarriable(c.unicode()))
            return false;
    }
    return true;
}

QByteArray PlistTemplateWriter::serialize(const PlistPairs &pairs)
{
    QByteArray out;
    out.reserve(256 + pairs.size() * 64);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    out += "<plist version=\"1.0\">\n";
    out += "<dict>\n";
    for (const auto &[key, value] : pairs) {
        out += "\t<key>" + escaped(key) + "</key>\n";
        out += "\t<string>" + escaped(value) + "</string>\n";
    }
    out += "</dict></plist>\n";
    return out;
}

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

WriteResult ioFailure(const QString &text) { return WriteResult::fail(WriteResult::Kind::IoError, text); }

// Writes all of `bytes` to `fd`, going on after a short write; false with
// errno set when the system refuses any part (a full disk, a size limit).
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The writer's hidden temporaries carry the program's own prefix (so no run
// ever sorts one away or places an item under such a name), a random part,
// the name of the file they are written for and a tag for their role:
// ".pelmoria-<random>.<name>.writing". The name is cut where the whole would
// pass the system's limit for one name.
constexpr char kWritingTag[] = ".writing";
constexpr qsizetype kMaxRandomChars = 13; // a 64-bit number in base 36
constexpr qsizetype kMaxNameBytes = NAME_MAX;

qsizetype prefixLength() { return qsizetype(std::strlen(OwnItems::kTemporaryPrefix)); }
qsizetype tagLength() { return qsizetype(std::strlen(kWritingTag)); }

QByteArray nameInTemporary(const QByteArray &name)
{
    return name.left(kMaxNameBytes - prefixLength() - kMaxRandomChars - 1 - tagLength());
}

QByteArray temporaryName(const QByteArray &name)
{
    return OwnItems::kTemporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + '.'
        + nameInTemporary(name) + kWritingTag;
}

// The (possibly cut) file name a temporary of this writer was meant for, or
// nothing when `name` is not exactly of the writer's pattern.
std::optional<QByteArray> writtenNameOf(const QByteArray &name)
{
    if (!OwnItems::isOwnTemporaryName(name) || !name.endsWith(kWritingTag))
        return std::nullopt;
    const QByteArray rest = name.mid(prefixLength(), name.size() - prefixLength() - tagLength());
    const qsizetype dot = rest.indexOf('.');
    if (dot < 1 || dot > kMaxRandomChars || dot + 1 >= rest.size())
        return std::nullopt;
    for (qsizetype i = 0; i < dot; ++i) {
        const char c = rest.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return std::nullopt;
    }
    return rest.mid(dot + 1);
}

QByteArray childOf(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Splits at the last "/" exactly as written: no part is cleaned.
void splitLast(const QByteArray &path, QByteArray *folder, QByteArray *name)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        *folder = ".";
        *name = path;
        return;
    }
    *folder = slash == 0 ? QByteArray("/") : path.left(slash);
    *name = path.mid(slash + 1);
}

// At most as many links as the system follows in one look-up.
constexpr int kMaxLinks = 40;

// The file a write of `path` goes to, as the system resolves it: every link
// is followed by its text, relative ones from the folder they lie in; the
// folder of the last item is resolved by realpath(3) and the last name kept.
// A link whose text leads to nothing yet ends there: the file is created at
// the end of its text. 0, or the errno of the failure.
int resolveWritten(const QByteArray &path, QByteArray *folderOut, QByteArray *nameOut)
{
    QByteArray current = path;
    QByteArray folder;
    QByteArray name;
    for (int links = 0;; ++links) {
        splitLast(current, &folder, &name);
        if (name.isEmpty() || name == "." || name == "..")
            return EISDIR;
        char text[PATH_MAX];
        const ssize_t n = ::readlinkat(AT_FDCWD, current.constData(), text, sizeof text);
        if (n < 0) {
            // Not a link (EINVAL), or nothing there yet (ENOENT: the folder's
            // own resolution below tells whether it is missing too).
            if (errno == EINVAL || errno == ENOENT)
                break;
            return errno;
        }
        if (size_t(n) >= sizeof text)
            return ENAMETOOLONG;
        if (links >= kMaxLinks)
            return ELOOP;
        const QByteArray link(text, n);
        current = link.startsWith('/') ? link : folder + '/' + link;
    }
    char *real = ::realpath(folder.constData(), nullptr);
    if (!real)
        return errno;
    *folderOut = QByteArray(real);
    std::free(real);
    *nameOut = name;
    return 0;
}

// The folder a write of `path` goes to, resolved, or an empty text.
QByteArray resolvedFolderOf(const QString &path, QByteArray *name)
{
    QByteArray folder;
    if (resolveWritten(QFile::encodeName(path), &folder, name) != 0)
        return {};
    return folder;
}

bool sameItem(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the leftovers of this writer from the folder: items of its exact
// name pattern for `onlyFor` (any written name when it is empty).
void removeLeftoversFrom(const QByteArray &folder, const QByteArray &onlyFor)
{
    // A temporary is only ever this old after its writer stopped: while it
    // writes, it holds the lock, and it renames at once after letting go.
    constexpr time_t kLeftoverAge = 60;
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    std::vector<QByteArray> candidates;
    if (const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0); listing >= 0) {
        if (DIR *d = ::fdopendir(listing)) {
            while (const dirent *e = ::readdir(d)) {
                const QByteArray name(e->d_name);
                const std::optional<QByteArray> writtenFor = writtenNameOf(name);
                if (writtenFor && (onlyFor.isEmpty() || *writtenFor == nameInTemporary(onlyFor)))
                    candidates.push_back(name);
            }
            ::closedir(d);
        } else {
            ::close(listing);
        }
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (const QByteArray &name : candidates) {
        struct stat st;
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_nlink != 1 || now.tv_sec - st.st_mtim.tv_sec < kLeftoverAge)
            continue;
        // Ours: this user's, or made for the owner of the file it was to become.
        bool owners = st.st_uid == ::geteuid();
        struct stat meant;
        if (!owners && ::fstatat(dir, writtenNameOf(name)->constData(), &meant, AT_SYMLINK_NOFOLLOW) == 0)
            owners = S_ISREG(meant.st_mode) && meant.st_uid == st.st_uid;
        if (!owners)
            continue;
        int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::openat(dir, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held;
        struct stat still;
        // A writer at work holds the lock; where locks cannot be taken at
        // all, nobody can tell, and the item stays.
        if (::fstat(fd, &held) == 0 && sameItem(held, st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dir, name.constData(), &still, AT_SYMLINK_NOFOLLOW) == 0 && sameItem(still, held))
            ::unlinkat(dir, name.constData(), 0);
        ::close(fd);
    }
    ::close(dir);
}

} // namespace

void PlistTemplateWriter::AsideFile::release()
{
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

WriteResult PlistTemplateWriter::resolveTarget(const QString &path, QString *target)
{
    target->clear();
    QByteArray folder;
    QByteArray name;
    if (const int error = resolveWritten(QFile::encodeName(path), &folder, &name); error != 0)
        return ioFailure(systemError(error));
    *target = QFile::decodeName(childOf(folder, name));
    return WriteResult::success();
}

WriteResult PlistTemplateWriter::writeAside(const QString &path, const QByteArray &bytes, AsideFile *aside)
{
    aside->release();
    aside->temp.clear();
    aside->target.clear();
    QByteArray folder;
    QByteArray name;
    if (const int error = resolveWritten(QFile::encodeName(path), &folder, &name); error != 0)
        return ioFailure(systemError(error));
    const QByteArray target = childOf(folder, name);
    struct stat old;
    const bool exists = ::lstat(target.constData(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode))
            return ioFailure(QStringLiteral("it is not a file"));
        // A file its owner made read-only stays as it is: the rename below
        // would otherwise replace it, as the folder is writable.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return ioFailure(systemError(errno));
    }

    int fd = -1;
    QByteArray temp;
    // A hidden name: never read as a settings or rule file.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = childOf(folder, temporaryName(name));
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return ioFailure(systemError(errno));
    }
    if (fd < 0)
        return ioFailure(QStringLiteral("no temporary name is free"));
    // Held until the rename: the sign that the temporary is in use. A file
    // system without locks still gets the file; only the age then tells.
    ::flock(fd, LOCK_EX | LOCK_NB);

    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        return ioFailure(systemError(error));
    };
    if (exists) {
        // A later write keeps the file's owner, group and mode: a private
        // file stays private. The owner first, as a change of owner clears
        // the set-ID bits. The file's own owner writes it even where its
        // group is one the owner is not in (files restored as root and then
        // handed back): the new file then has the owner's group.
        struct stat mine;
        if (::fstat(fd, &mine) != 0)
            return fail(errno);
        if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
            const uid_t owner = mine.st_uid == old.st_uid ? uid_t(-1) : old.st_uid;
            if (::fchown(fd, owner, old.st_gid) != 0) {
                const int error = errno;
                if (mine.st_uid != old.st_uid || (error != EPERM && error != EINVAL))
                    return fail(error);
            }
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return fail(errno);
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        return fail(errno);
    // What the system says is written is checked against what is on disk.
    struct stat written;
    if (::fstat(fd, &written) != 0)
        return fail(errno);
    if (written.st_size != bytes.size())
        return fail(EIO);
    // The lock lives on in a second handle of the same open file, so the
    // close that reports a late write failure can still be checked here.
    const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock < 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::close(lock);
        ::unlink(temp.constData());
        return ioFailure(systemError(error));
    }
    aside->m_lock = lock;
    aside->temp = QFile::decodeName(temp);
    aside->target = QFile::decodeName(target);
    return WriteResult::success();
}

WriteResult PlistTemplateWriter::writeBytes(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return WriteResult::fail(WriteResult::Kind::NotResolved, QStringLiteral("no file"));
    if (FaultInjection::shouldFail(FaultInjection::Op::WriteFile, path))
        return ioFailure(QStringLiteral("write refused"));
    AsideFile aside;
    if (const WriteResult written = writeAside(path, bytes, &aside); !written.ok())
        return written;
    const QByteArray temp = QFile::encodeName(aside.temp);
    const QByteArray target = QFile::encodeName(aside.target);
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return ioFailure(systemError(error));
    }
    aside.release();
    // The new name itself reaches the disk with the folder.
    QByteArray folder;
    QByteArray name;
    splitLast(target, &folder, &name);
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return WriteResult::success();
}

void PlistTemplateWriter::removeLeftovers(const QString &path)
{
    QByteArray name;
    const QByteArray folder = resolvedFolderOf(path, &name);
    if (!folder.isEmpty())
        removeLeftoversFrom(folder, name);
}

void PlistTemplateWriter::removeLeftoversIn(const QString &folder)
{
    char *real = ::realpath(QFile::encodeName(folder).constData(), nullptr);
    if (!real)
        return;
    removeLeftoversFrom(QByteArray(real), {});
    std::free(real);
}

WriteResult PlistTemplateWriter::checkCarriable(const PlistPairs &pairs)
{
    for (const auto &[key, value] : pairs)
        if (!canCarry(key) || !canCarry(value))
            return WriteResult::fail(WriteResult::Kind::Uncarriable,
                                     QStringLiteral("The text holds a character that cannot be saved."));
    return WriteResult::success();
}

WriteResult PlistTemplateWriter::write(const QString &path, const PlistPairs &pairs)
{
    if (const WriteResult refused = checkCarriable(pairs); !refused.ok())
        return refused;
    return writeBytes(path, serialize(pairs));
}

bool PlistTemplateWriter::makeReadable(const QString &path)
{
    if (FaultInjection::shouldFail(FaultInjection::Op::SetPermissions, path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                           | QFileDevice::WriteUser | QFileDevice::ReadGroup
                                           | QFileDevice::ReadOther);
}
