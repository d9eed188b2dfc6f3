#include "platform/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Far more than any command line can carry; a peer sending more is dropped.
constexpr qint64 kMaxMessageBytes = 64 * 1024 * 1024;
constexpr quint32 kMagic = 0x50454c4d; // "PELM"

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

bool SingleInstance::sendToRunning(const QStringList &paths, const QString &name, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Paths go only to an instance of the same user.
    if (!peerIsSameUser(socket.socketDescriptor()))
        return false;
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << kMagic << paths;
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << quint64(payload.size());
    }
    message += payload;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers one byte once it has taken the paths.
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.read(1) == "1";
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
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            QLocalSocket *s = guard.data();
            if (s->bytesAvailable() < qint64(sizeof(quint64)))
                return;
            quint64 size = 0;
            {
                QDataStream in(s->peek(sizeof(quint64)));
                in >> size;
            }
            if (size > quint64(kMaxMessageBytes)) {
                s->abort();
                return;
            }
            if (s->bytesAvailable() < qint64(sizeof(quint64) + size))
                return;
            s->read(sizeof(quint64));
            const QByteArray payload = s->read(qint64(size));
            QDataStream in(payload);
            quint32 magic = 0;
            QStringList paths;
            in >> magic >> paths;
            if (in.status() != QDataStream::Ok || magic != kMagic) {
                s->abort();
                return;
            }
            s->write("1");
            s->flush();
            emit pathsReceived(paths);
        });
    }
}
