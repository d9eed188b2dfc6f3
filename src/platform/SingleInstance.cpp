#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A hand-over carries what one command line can. A command line holds at
// most 2 MiB (the system's usual limit for a program's arguments), each
// argument taking its bytes, a terminating zero and an 8-byte pointer of that
// room, so at most 2 MiB / 10 arguments. On the wire every path is UTF-16
// (two bytes a character, at most two per byte of UTF-8) after a 4-byte
// length, and relative names arrive made absolute: the bytes allowed are
// twice the command line for UTF-16 and as much again for the folder put in
// front of relative names. A peer that announces more is dropped at once,
// before a byte more of it is kept.
constexpr qint64 kCommandLineBytes = 2 * 1024 * 1024;
constexpr quint32 kMaxPaths = quint32(kCommandLineBytes / (sizeof(char *) + 2));
constexpr qint64 kMaxMessageBytes = 4 * kCommandLineBytes + 4 * qint64(kMaxPaths);
constexpr quint32 kMagic = 0x50454c4d; // "PELM"
constexpr int kIdleTimeoutMs = 10000;
// Out of file handles: how long the socket rests before accepting again.
constexpr int kAcceptBackoffMs = 200;
// Peers held at once. Later ones wait in the socket's queue until one of
// these has gone, so a flood of connections never takes the descriptors the
// program needs for its own work (the runs' files, and the toolkit itself).
// Held without bound, idle peers took every descriptor the process had: then
// each step that needed one failed, down to the undefined-behaviour
// sanitizer's own type check, which opens a pipe to read an object's type
// and took a live socket for one with an invalid vptr when it could not.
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

// The list of paths of a message, read entry by entry: the count it claims
// is held against what a command line can carry and what the message can
// hold (every entry takes at least its 4-byte length) before anything is set
// aside for it. An empty path (or a null one) names nothing a command line
// could open: it is passed over by its length alone, so a message of them
// costs no more than reading it.
bool readPaths(QDataStream &in, const QByteArray &payload, QStringList *paths)
{
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return false;
    const qint64 left = payload.size() - in.device()->pos();
    if (count > kMaxPaths || qint64(count) > left / qint64(sizeof(quint32)))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 at = in.device()->pos();
        if (payload.size() - at < qint64(sizeof(quint32)))
            return false;
        const quint32 length = qFromBigEndian<quint32>(payload.constData() + at);
        if (length == 0 || length == 0xFFFFFFFFu) {
            in.skipRawData(int(sizeof(quint32)));
            continue;
        }
        QString path;
        in >> path;
        if (in.status() != QDataStream::Ok)
            return false;
        paths->append(path);
    }
    return true;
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
                                                       const QString &socketPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return Handover::NoInstance;
    // Paths go only to an instance of the same user.
    if (!peerIsSameUser(int(socket.socketDescriptor())))
        return Handover::NoInstance;
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << kMagic << paths << qint32(unrepresentable);
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << quint64(payload.size());
    }
    message += payload;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return Handover::NoAnswer;
    // The running instance answers one byte: "1" once it has taken the
    // paths, "0" when it takes no more.
    if (!socket.waitForReadyRead(timeoutMs))
        return Handover::NoAnswer;
    const QByteArray answer = socket.read(1);
    if (answer == "1")
        return Handover::Delivered;
    return answer == "0" ? Handover::Refused : Handover::NoAnswer;
}

bool SingleInstance::listen()
{
    if (m_listenFd >= 0)
        return true;
    if (!usable())
        return false;
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));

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

void SingleInstance::resumeAccepting()
{
    if (m_notifier)
        m_notifier->setEnabled(m_peers < kMaxPeers);
}

void SingleInstance::onIncoming()
{
    for (;;) {
        if (m_peers >= kMaxPeers) {
            // Taken again when a peer has gone.
            m_notifier->setEnabled(false);
            return;
        }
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
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(qintptr(fd), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(fd);
            delete socket;
            continue;
        }
        ++m_peers;
        connect(socket, &QObject::destroyed, this, [this] {
            --m_peers;
            resumeAccepting();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that connects and says nothing is not kept waiting for. The
        // timer belongs to the socket and goes with it; the peer is closed
        // from the event loop, never from inside the timer's own callback
        // while the socket may be on its way out.
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            QMetaObject::invokeMethod(socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
        });
        idle->start(m_idleTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessages(socket); });
        if (socket->bytesAvailable() > 0)
            readMessages(socket);
    }
}

void SingleInstance::readMessages(QLocalSocket *socket)
{
    // Every complete message that has arrived: a length, then the paths.
    while (socket->bytesAvailable() >= qint64(sizeof(quint64))) {
        quint64 size = 0;
        {
            QDataStream in(socket->peek(sizeof(quint64)));
            in >> size;
        }
        if (size > quint64(kMaxMessageBytes)) {
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < qint64(sizeof(quint64) + size))
            return;
        socket->read(sizeof(quint64));
        const QByteArray payload = socket->read(qint64(size));
        QDataStream in(payload);
        quint32 magic = 0;
        QStringList paths;
        qint32 unrepresentable = 0;
        in >> magic;
        const bool read = in.status() == QDataStream::Ok && magic == kMagic && readPaths(in, payload, &paths);
        in >> unrepresentable;
        if (!read || in.status() != QDataStream::Ok || unrepresentable < 0) {
            socket->abort();
            return;
        }
        const bool taken = !acceptPaths || acceptPaths(paths, unrepresentable);
        socket->write(taken ? "1" : "0");
        socket->flush();
        if (taken)
            emit pathsReceived(paths, unrepresentable);
    }
}
