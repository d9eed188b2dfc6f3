#include "platform/PropertyList.h"

#include "platform/FaultInjection.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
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

// The file a write goes to: a link is followed to the file it names, so the
// link itself stays.
QString writeTarget(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

} // namespace

WriteResult PlistTemplateWriter::writeAside(const QString &target, const QByteArray &bytes, QString *tempPath)
{
    tempPath->clear();
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old;
    const bool exists = ::stat(targetName.constData(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode))
            return ioFailure(QStringLiteral("it is not a file"));
        // A file its owner made read-only stays as it is: the rename below
        // would otherwise replace it, as the folder is writable.
        if (::faccessat(AT_FDCWD, targetName.constData(), W_OK, AT_EACCESS) != 0)
            return ioFailure(systemError(errno));
    }

    const QFileInfo info(target);
    const QString prefix = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.');
    int fd = -1;
    QString temp;
    // A hidden name: never read as a settings or rule file.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = prefix + QString::number(QRandomGenerator::global()->generate() % 1000000u, 36);
        fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return ioFailure(systemError(errno));
    }
    if (fd < 0)
        return ioFailure(QStringLiteral("no temporary name is free"));

    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(QFile::encodeName(temp).constData());
        return ioFailure(systemError(error));
    };
    if (exists) {
        // A later write keeps the file's owner and mode: a private file
        // stays private. The owner first, as a change of owner clears the
        // set-ID bits.
        struct stat mine;
        if (::fstat(fd, &mine) != 0)
            return fail(errno);
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            return fail(errno);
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
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(temp).constData());
        return ioFailure(systemError(error));
    }
    *tempPath = temp;
    return WriteResult::success();
}

WriteResult PlistTemplateWriter::writeBytes(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return WriteResult::fail(WriteResult::Kind::NotResolved, QStringLiteral("no file"));
    if (FaultInjection::shouldFail(FaultInjection::Op::WriteFile, path))
        return ioFailure(QStringLiteral("write refused"));
    const QString target = writeTarget(path);
    QString temp;
    if (const WriteResult aside = writeAside(target, bytes, &temp); !aside.ok())
        return aside;
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(temp).constData());
        return ioFailure(systemError(error));
    }
    // The new name itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return WriteResult::success();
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
