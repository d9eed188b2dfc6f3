#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One Pelmoria per user: a later start hands its file arguments to the
// running instance and exits. The socket lives in the user's private runtime
// folder, is created for the owner only, and every connection is checked to
// come from the same user before a word of it is read.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString &name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The per-user socket name (a full path in XDG_RUNTIME_DIR when there is one).
    static QString defaultName();

    enum class Handover {
        Delivered,  // the running instance took the paths
        NoInstance, // nobody listens: this process is the one to run
        NoAnswer,   // an instance listens but did not take the paths in time
    };

    // Hands the paths to a running instance, with the number of items the
    // later start could not take because their names cannot be represented.
    static Handover sendToRunning(const QStringList &paths, int unrepresentable = 0,
                                  const QString &name = defaultName(), int timeoutMs = 3000);

    // Becomes the running instance. False when the socket cannot be set up
    // (another instance answers, or the system refuses it).
    bool listen();

signals:
    void pathsReceived(const QStringList &paths, int unrepresentable);

private:
    void onNewConnection();
    void readMessages(QLocalSocket *socket);

    QString m_name;
    QLocalServer *m_server = nullptr;
};
