#include "platform/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QStandardPaths>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Far more than any command line can carry; a peer sending more is dropped.
constexpr qint64 kMaxMessageBytes = 64 * 1024 * 1024;
constexpr quint32 kMagic = 0x50454c4d; // "PELM"
constexpr int kIdleTimeoutMs = 10000;

bool peerIsSameUser(qintptr descriptor)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString base = QStringLiteral("pelmoria-%1.socket").arg(getuid());
    return runtime.isEmpty() ? base : QDir(runtime).filePath(base);
}

SingleInstance::Handover SingleInstance::sendToRunning(const QStringList &paths, int unrepresentable,
                                                      const QString &name, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return Handover::NoInstance;
    // Paths go only to an instance of the same user.
    if (!peerIsSameUser(socket.socketDescriptor()))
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
    // The running instance answers one byte once it has taken the paths.
    if (!socket.waitForReadyRead(timeoutMs))
        return Handover::NoAnswer;
    return socket.read(1) == "1" ? Handover::Delivered : Handover::NoAnswer;
}

bool SingleInstance::listen()
{
    // Listening would silently replace a live socket, so look first: a
    // socket file nobody answers on is a leftover and may be taken over.
    {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(500))
            return false;
    }
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        // A peer that connects and says nothing is not kept waiting for.
        QTimer::singleShot(kIdleTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessages(socket); });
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
        in >> magic >> paths >> unrepresentable;
        if (in.status() != QDataStream::Ok || magic != kMagic || unrepresentable < 0) {
            socket->abort();
            return;
        }
        socket->write("1");
        socket->flush();
        emit pathsReceived(paths, unrepresentable);
    }
}
