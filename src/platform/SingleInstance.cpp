#include "platform/SingleInstance.h"

#include "platform/FileNameBytes.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A hand-over carries what one command line can. The system takes at most
// 6 MiB of a program's argument strings with their terminating zeros and
// 8-byte pointers, whatever the stack limit (three quarters of the 8 MiB it
// caps the stack at), so at most 6 MiB / 9 arguments. On the wire every path
// is its UTF-8 bytes after a 4-byte length, and paths below the start's
// working folder go by their names below it (as they stood on its command
// line) with the folder once: a message is never larger than the command
// line, plus the folder, which a start reads up to 2 MiB long (Arguments).
// A peer that announces more is dropped at once, before a byte more of it is
// kept.
constexpr qint64 kCommandLineBytes = 6 * 1024 * 1024;
constexpr quint32 kMaxPaths = quint32(kCommandLineBytes / (sizeof(char *) + 1));
constexpr qint64 kMaxFolderBytes = 2 * 1024 * 1024;
constexpr qint64 kMaxMessageBytes = kCommandLineBytes + kMaxFolderBytes + 64;
constexpr quint32 kMagic = 0x50454c32; // "PEL2"
constexpr int kIdleTimeoutMs = 10000;
// A start writes its message as soon as it is connected: a peer that has
// said nothing for this long is not one.
constexpr int kSilentTimeoutMs = 1000;
// Out of file handles: how long the socket rests before accepting again.
constexpr int kAcceptBackoffMs = 200;
// Peers held at once. A flood of connections never takes the descriptors the
// program needs for its own work (the runs' files, and the toolkit itself):
// held without bound, idle peers took every descriptor the process had, and
// each step that needed one failed, down to the undefined-behaviour
// sanitizer's own type check. A peer that comes when all are held takes the
// place of the one with the least claim to it (one that has said nothing,
// then the one silent the longest), so idle or slow peers never keep a start
// waiting in the queue.
constexpr int kMaxPeers = 16;

bool peerIsSameUser(int descriptor)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

// A folder that is ours alone: a real folder (no link), owned by this user,
// with no access for group or others.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st{};
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

QString runtimeFolder()
{
    // Read directly: Qt's runtime location falls back to a fixed name under
    // the shared temporary folder, which another user could have made first.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !runtime.startsWith('/') || !isPrivateFolder(runtime))
        return {};
    return QFile::decodeName(runtime);
}

QString cacheFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("pelmoria-instance"));
    const QByteArray encoded = QFile::encodeName(folder);
    QDir().mkpath(base);
    if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Ours but open to others (made by hand, say): closed again. A link, or a
    // folder of another user, is never used.
    struct stat st{};
    if (lstat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077))
        chmod(encoded.constData(), 0700);
    return isPrivateFolder(encoded) ? folder : QString();
}

// One path of a message: absolute, or a name below the message's folder.
// Empty (and null) entries name nothing a command line could open and are
// passed over by their length alone, so a message of them costs no more than
// reading it. Bytes that are no valid UTF-8 are counted as items that cannot
// be taken, as the start counts its own.
void addPath(const QByteArray &folder, const QByteArray &entry, QStringList *paths, qint32 *unrepresentable)
{
    QByteArray path = entry;
    if (!entry.startsWith('/')) {
        if (folder.isEmpty())
            return; // relative to nothing: it names no item
        path = folder + (folder.endsWith('/') ? "" : "/") + entry;
    }
    if (const auto text = FileNameBytes::decode(path))
        paths->append(*text);
    else
        ++*unrepresentable;
}

// The paths of a message, read entry by entry: the count it claims is held
// against what a command line can carry and what the message can hold (every
// entry takes at least its 4-byte length) before anything is set aside for it.
bool readPaths(const QByteArray &payload, QStringList *paths, qint32 *unrepresentable)
{
    QDataStream in(payload);
    quint32 magic = 0;
    QByteArray folder;
    quint32 count = 0;
    in >> magic;
    if (in.status() != QDataStream::Ok || magic != kMagic)
        return false;
    in >> folder >> count;
    if (in.status() != QDataStream::Ok || folder.size() > kMaxFolderBytes)
        return false;
    const qint64 left = payload.size() - in.device()->pos();
    if (count > kMaxPaths || qint64(count) > left / qint64(sizeof(quint32)))
        return false;
    qint32 bad = 0;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 at = in.device()->pos();
        if (payload.size() - at < qint64(sizeof(quint32)))
            return false;
        const quint32 length = qFromBigEndian<quint32>(payload.constData() + at);
        if (length == 0 || length == 0xFFFFFFFFu) {
            in.skipRawData(int(sizeof(quint32)));
            continue;
        }
        QByteArray entry;
        in >> entry;
        if (in.status() != QDataStream::Ok)
            return false;
        addPath(folder, entry, paths, &bad);
    }
    in >> *unrepresentable;
    if (in.status() != QDataStream::Ok || *unrepresentable < 0 || *unrepresentable > qint32(kMaxPaths))
        return false;
    *unrepresentable += bad;
    return true;
}

// The message of a hand-over: its length, then the paths, those below
// `folder` by their names below it.
QByteArray handoverMessage(const QStringList &paths, int unrepresentable, const QString &folder)
{
    QByteArray base = folder.toUtf8();
    const QByteArray below = base.endsWith('/') ? base : base + '/';
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << kMagic << base << quint32(paths.size());
        for (const QString &path : paths) {
            const QByteArray bytes = path.toUtf8();
            if (!base.isEmpty() && bytes.size() > below.size() && bytes.startsWith(below))
                out << bytes.mid(below.size());
            else
                out << bytes;
        }
        out << qint32(unrepresentable);
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << quint64(payload.size());
    }
    return message + payload;
}

sockaddr_un addressOf(const QByteArray &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return addr;
}

// A descriptor closed when it goes out of scope.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The instance's one-byte answer, if one has come: "1" taken, "0" refused;
// the end of the stream (or a broken one) before it: dropped.
std::optional<SingleInstance::Handover> readAnswer(int fd)
{
    char answer = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
        if (n == 1)
            return answer == '1' ? SingleInstance::Handover::Delivered
                 : answer == '0' ? SingleInstance::Handover::Refused
                                 : SingleInstance::Handover::Dropped;
        if (n == 0)
            return SingleInstance::Handover::Dropped;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::nullopt;
        return SingleInstance::Handover::Dropped;
    }
}

} // namespace

QString SingleInstance::keyFor(const QString &settingsFolder)
{
    // The same folder by another spelling (a link, "..", a trailing "/") is
    // the same settings.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(settingsFolder));
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(canonical.isEmpty() ? absolute : canonical),
                                                     QCryptographicHash::Sha256);
    return QStringLiteral("pelmoria-") + QString::fromLatin1(hash.toHex().left(24));
}

QString SingleInstance::privateFolder()
{
    const QString runtime = runtimeFolder();
    return runtime.isEmpty() ? cacheFolder() : runtime;
}

SingleInstance::SingleInstance(const QString &settingsFolder, const QString &folder, QObject *parent)
    : QObject(parent), m_idleTimeoutMs(kIdleTimeoutMs)
{
    const QString dir = folder.isEmpty() ? privateFolder() : folder;
    if (dir.isEmpty())
        return;
    const QString key = keyFor(settingsFolder);
    const QString socketPath = QDir(dir).filePath(key + QStringLiteral(".socket"));
    // A socket's path must fit the system's address; a longer one cannot be
    // made, and the program runs without hand-over.
    if (QFile::encodeName(socketPath).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return;
    m_socketPath = socketPath;
    m_lockPath = QDir(dir).filePath(key + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance()
{
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        QFile::remove(m_socketPath);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd); // releases the lock
}

bool SingleInstance::tryLock()
{
    if (m_lockFd >= 0)
        return true;
    if (!usable())
        return false;
    const int fd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

SingleInstance::Handover SingleInstance::sendToRunning(const QStringList &paths, int unrepresentable,
                                                       const QString &socketPath, const QString &folder,
                                                       int patienceMs)
{
    QElapsedTimer clock;
    clock.start();
    auto left = [&] { return int(std::clamp<qint64>(patienceMs - clock.elapsed(), 0, patienceMs)); };
    const QByteArray message = handoverMessage(paths, unrepresentable, folder);
    if (message.size() - qsizetype(sizeof(quint64)) > kMaxMessageBytes || paths.size() > qsizetype(kMaxPaths))
        return Handover::TooLarge;
    const QByteArray path = QFile::encodeName(socketPath);
    if (path.isEmpty() || path.size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return Handover::NoInstance;
    const Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.fd < 0)
        return Handover::NoInstance;
    const sockaddr_un addr = addressOf(path);
    // A full queue is waited out: the instance takes a place in it as soon
    // as it can.
    while (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Handover::NoInstance;
        if (left() == 0)
            return Handover::NoAnswer;
        QThread::msleep(10);
    }
    // Paths go only to an instance of the same user.
    if (!peerIsSameUser(socket.fd))
        return Handover::NoInstance;

    // The instance answers one byte once it has read the message: "1" when
    // it takes the paths, "0" when it takes no more. The message is written
    // as the instance reads it; an answer or the end of the stream may come
    // at any time.
    qsizetype sent = 0;
    while (left() > 0) {
        pollfd p{socket.fd, short(POLLIN | (sent < message.size() ? POLLOUT : 0)), 0};
        const int ready = ::poll(&p, 1, left());
        if (ready < 0 && errno != EINTR)
            break; // an answer may be waiting all the same: settle it as a start that gives up does
        if (ready <= 0)
            continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            if (const auto answer = readAnswer(socket.fd))
                return *answer;
        }
        if ((p.revents & POLLOUT) && sent < message.size()) {
            const ssize_t n = ::send(socket.fd, message.constData() + sent, size_t(message.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return readAnswer(socket.fd).value_or(Handover::Dropped);
        }
    }
    // Giving up. From here on the instance cannot hand this start an
    // answer (a send to a socket shut for reading fails), and it takes
    // paths only once its "taken" has been handed over: so either the answer
    // is here already, or the paths are never taken.
    ::shutdown(socket.fd, SHUT_RD);
    const auto answer = readAnswer(socket.fd); // the end of the stream now, when none came
    return answer == Handover::Delivered || answer == Handover::Refused ? *answer : Handover::NoAnswer;
}

bool SingleInstance::listen()
{
    if (m_listenFd >= 0)
        return true;
    if (!usable())
        return false;
    const QByteArray path = QFile::encodeName(m_socketPath);
    const sockaddr_un addr = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Whoever holds the lock owns the name: a socket file there is a leftover.
    ::unlink(path.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0 || ::chmod(path.constData(), 0600) != 0
        || ::listen(fd, 16) != 0) {
        ::close(fd);
        ::unlink(path.constData());
        return false;
    }
    m_listenFd = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::onIncoming);
    // On from here; only the back-off below switches it off for a moment.
    m_notifier->setEnabled(true);
    return true;
}

// One connected peer: its socket, and the time it may stay silent.
class SingleInstance::Peer : public QObject
{
public:
    Peer(SingleInstance *owner, bool spoke)
        : QObject(owner), socket(new QLocalSocket(this)), deadline(new QTimer(this)), spoke(spoke)
    {
        deadline->setSingleShot(true);
    }

    QLocalSocket *socket;
    QTimer *deadline;
    // Whether a byte has come from it, and when the last did (or it came).
    bool spoke;
    QElapsedTimer quiet;
};

void SingleInstance::resumeAccepting()
{
    if (m_notifier)
        m_notifier->setEnabled(true);
}

void SingleInstance::onIncoming()
{
    // A bounded number at a time, so the peers just taken are read (and
    // answered) before more of a flood displaces them.
    for (int taken = 0; taken < kMaxPeers; ++taken) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of handles for now: the waiting connection stays queued
                // and is taken once some are free again. The socket is never
                // given up for this.
                m_notifier->setEnabled(false);
                QTimer::singleShot(kAcceptBackoffMs, this, &SingleInstance::resumeAccepting);
            }
            return; // EAGAIN: nothing more is waiting
        }
        if (!peerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        hold(fd);
    }
}

void SingleInstance::hold(int fd)
{
    // A start writes at once: what it sent may be waiting already.
    char byte = 0;
    const bool spoke = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    auto *peer = new Peer(this, spoke);
    if (!peer->socket->setSocketDescriptor(qintptr(fd), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete peer;
        return;
    }
    if (m_peers.size() >= kMaxPeers) {
        // The place of the peer with the least claim to it: one that has
        // said nothing (the longest waiting first), else the one silent
        // the longest.
        Peer *least = *std::min_element(m_peers.cbegin(), m_peers.cend(), [](const Peer *a, const Peer *b) {
            if (a->spoke != b->spoke)
                return !a->spoke;
            return a->quiet.elapsed() > b->quiet.elapsed();
        });
        drop(least);
    }
    m_peers.append(peer);
    peer->quiet.start();
    // The peer is closed from the event loop, never from inside one of its
    // own signals while its socket may be on its way out.
    connect(peer->deadline, &QTimer::timeout, this, [this, peer] { drop(peer); }, Qt::QueuedConnection);
    connect(peer->socket, &QLocalSocket::disconnected, this, [this, peer] { drop(peer); }, Qt::QueuedConnection);
    connect(peer->socket, &QLocalSocket::readyRead, this, [this, peer] {
        peer->spoke = true;
        peer->quiet.start();
        peer->deadline->start(m_idleTimeoutMs);
        readMessages(peer);
    });
    peer->deadline->start(spoke ? m_idleTimeoutMs : std::min(m_idleTimeoutMs, kSilentTimeoutMs));
    if (peer->socket->bytesAvailable() > 0)
        readMessages(peer);
}

void SingleInstance::drop(Peer *peer)
{
    if (!m_peers.removeOne(peer))
        return; // already dropped
    disconnect(peer->socket, nullptr, this, nullptr);
    disconnect(peer->deadline, nullptr, this, nullptr);
    peer->deadline->stop();
    peer->socket->abort();
    peer->deleteLater();
}

void SingleInstance::readMessages(Peer *peer)
{
    QLocalSocket *socket = peer->socket;
    // Every complete message that has arrived: a length, then the paths.
    while (m_peers.contains(peer) && socket->bytesAvailable() >= qint64(sizeof(quint64))) {
        quint64 size = 0;
        {
            QDataStream in(socket->peek(sizeof(quint64)));
            in >> size;
        }
        if (size > quint64(kMaxMessageBytes)) {
            drop(peer);
            return;
        }
        if (socket->bytesAvailable() < qint64(sizeof(quint64) + size))
            return;
        socket->read(sizeof(quint64));
        const QByteArray payload = socket->read(qint64(size));
        QStringList paths;
        qint32 unrepresentable = 0;
        if (!readPaths(payload, &paths, &unrepresentable)) {
            drop(peer);
            return;
        }
        const bool taking = !acceptPaths || acceptPaths(paths, unrepresentable);
        // The answer goes straight to the peer. A peer that has gone, or
        // has given up and shut its side for answers, cannot be told: its
        // paths are not taken.
        const char answer = taking ? '1' : '0';
        if (::send(int(socket->socketDescriptor()), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
            drop(peer);
            return;
        }
        if (taking)
            emit pathsReceived(paths, unrepresentable);
    }
}
