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
        NoAnswer,   // an instance listens but did not answer while the sender waited
        Dropped,    // the instance closed the connection before it answered
        TooLarge,   // more than any command line can hold: never sent
    };
    // Only Delivered means the paths were taken. On every other answer they
    // were not, and never will be: the instance takes paths only once it has
    // handed its "taken" to the sender, and a sender that gives up first
    // closes its side for answers, so nothing is taken behind its back.

    // Hands the paths to the instance listening at `socketPath`, with the
    // number of items the later start could not take because their names
    // cannot be represented. Paths below `folder` (the start's working
    // folder, from which its relative arguments were taken) travel by their
    // names below it, the folder once, so the message is never larger than
    // the command line it came from. Waits up to `patienceMs` for a place in
    // the instance's queue and for its answer.
    static Handover sendToRunning(const QStringList &paths, int unrepresentable, const QString &socketPath,
                                  const QString &folder = QString(), int patienceMs = 10000);

    // Becomes the running instance: listens on the socket (a leftover socket
    // file is replaced; the caller holds the lock). False when the system
    // refuses the socket; the program then runs without hand-over.
    bool listen();
    bool isListening() const { return m_listenFd >= 0; }

    // Decides whether handed paths are taken; unset, they all are. The
    // sender is told the answer, and only paths whose "taken" reached the
    // sender are announced (a sender that has gone is answered nothing, and
    // its paths are dropped).
    std::function<bool(const QStringList &paths, int unrepresentable)> acceptPaths;

    // How long a peer may stay connected without sending more of its message
    // (10 seconds unless set). One that has sent nothing at all goes sooner.
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }

signals:
    void pathsReceived(const QStringList &paths, int unrepresentable);

private:
    class Peer;
    void onIncoming();
    void hold(int descriptor);
    // Closes a peer (once); listening goes on.
    void drop(Peer *peer);
    // Listens again after a rest for want of file handles.
    void resumeAccepting();
    void readMessages(Peer *peer);

    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QList<Peer *> m_peers; // connected peers not yet dropped, oldest first
    int m_idleTimeoutMs;
};
