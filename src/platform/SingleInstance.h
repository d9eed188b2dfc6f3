#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QLocalSocket;
class QSocketNotifier;

// One running Pelmoria per settings folder: a later start with the same
// settings hands its file arguments to the running one and exits; a start
// with other settings (another XDG_CONFIG_HOME) runs on its own.
//
// The running one holds a lock file and listens on a socket, both named from
// a hash of the canonical settings folder path, in the user's runtime folder
// or, when there is no usable one, in a private folder of the user's own
// (0700, owned by the user). The socket is for the owner only, and every
// connection is checked to come from the same user before a word of it is read.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The base of the socket's and the lock's names for a settings folder.
    static QString keyFor(const QString &settingsFolder);
    // The folder the socket and the lock live in: the runtime folder when it
    // is the user's own and private, else a private folder under the user's
    // cache folder, made when missing. Empty when neither can be had.
    static QString privateFolder();

    // `folder` empty: privateFolder().
    explicit SingleInstance(const QString &settingsFolder, const QString &folder = QString(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // False when the hand-over cannot work here (no private folder, or a
    // socket path longer than the system takes): then every start runs on its own.
    bool usable() const { return !m_socketPath.isEmpty(); }
    QString socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_lockPath; }

    // Takes the lock without waiting; true when this process now holds it
    // (until it ends). Only the holder listens.
    bool tryLock();
    bool holdsLock() const { return m_lockFd >= 0; }

    enum class Handover {
        Delivered,  // the running instance took the paths
        Refused,    // it runs but takes no more items (it is about to quit)
        NoInstance, // nobody listens
        NoAnswer,   // an instance listens but did not answer in time
    };

    // Hands the paths to the instance listening at `socketPath`, with the
    // number of items the later start could not take because their names
    // cannot be represented.
    static Handover sendToRunning(const QStringList &paths, int unrepresentable, const QString &socketPath,
                                  int timeoutMs = 3000);

    // Becomes the running instance: listens on the socket (a leftover socket
    // file is replaced; the caller holds the lock). False when the system
    // refuses the socket; the program then runs without hand-over.
    bool listen();
    bool isListening() const { return m_listenFd >= 0; }

    // Decides whether handed paths are taken; unset, they all are. The
    // sender is told the answer, and only taken paths are announced.
    std::function<bool(const QStringList &paths, int unrepresentable)> acceptPaths;

    // How long a peer may stay connected without sending a whole message
    // (10 seconds unless set).
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }

signals:
    void pathsReceived(const QStringList &paths, int unrepresentable);

private:
    void onIncoming();
    // Listens again unless as many peers as are held at once are connected.
    void resumeAccepting();
    void readMessages(QLocalSocket *socket);

    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    int m_peers = 0; // connected peers not yet gone
    int m_idleTimeoutMs;
};
