#include "TestEnv.h"
#include "platform/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartHandsOverItsPaths();
    void oneInstancePerSettingsFolder();
    void privateFolderIsTheUsersOwn();
    void noRunningInstance();
    void staleSocketIsTakenOver();
    void socketIsPrivateAndGarbageIsDropped();
    void messagesSentTogetherAreAllTaken();
    void refusedPathsAreReported();
    void failedAcceptKeepsListening();
    void tooLongPathRunsWithoutHandover();
    void claimedCountBeyondTheMessageIsRefused();
    void idlePeersAreClosed();
    void burstOfFailedAcceptsWithIdlePeers();
    void oversizedMessageIsRefusedAtOnce();
    void emptyPathsCostNothingAndTheCountIsBounded_data();
    void emptyPathsCostNothingAndTheCountIsBounded();
    void aStartThatGaveUpIsNeverTaken();
    void givingUpAsTheAnswerComesIsDecidedOnce();
    void idleAndSlowPeersCannotKeepAStartOut();
    void aWholeCommandLineIsHandedOver_data();
    void aWholeCommandLineIsHandedOver();
};

namespace {

// A private folder for the socket and the lock, as the runtime folder is.
struct Folder
{
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
};

// Sends from another thread so the receiving event loop keeps running.
SingleInstance::Handover sendAsync(const QStringList &paths, const QString &socketPath, int unrepresentable = 0,
                                   const QString &folder = QString(), int patienceMs = 10000)
{
    std::atomic<bool> done{false};
    auto result = SingleInstance::Handover::NoAnswer;
    std::thread t([&] {
        result = SingleInstance::sendToRunning(paths, unrepresentable, socketPath, folder, patienceMs);
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
    return result;
}

// A message as a start sends it: its length, then the payload.
QByteArray framed(const QByteArray &payload)
{
    QByteArray m;
    QDataStream out(&m, QIODevice::WriteOnly);
    out << quint64(payload.size());
    return m + payload;
}

// The payload's head: the mark and the folder of relative names (none).
void writeHead(QDataStream &out) { out << quint32(0x50454c32) << QByteArray(); }

QByteArray message(const QStringList &paths)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        writeHead(out);
        out << quint32(paths.size());
        for (const QString &path : paths)
            out << path.toUtf8();
        out << qint32(0);
    }
    return framed(payload);
}

sockaddr_un addressOf(const QString &socketPath)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return addr;
}

// A plain connection to the instance, -1 when none could be made.
int connectRaw(const QString &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = addressOf(socketPath);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode;
}

} // namespace

void TestSingleInstance::secondStartHandsOverItsPaths()
{
    Folder f;
    auto first = std::make_unique<SingleInstance>("/home/u/.config", f.path());
    QVERIFY(first->tryLock());
    QVERIFY(first->listen());
    QSignalSpy spy(first.get(), &SingleInstance::pathsReceived);
    const QStringList paths = {QStringLiteral("/home/u/a file.txt"), QStringLiteral("/home/u/line\nbreak"),
                               QStringLiteral("/home/u/Grüße")};
    // Items the later start could not take travel along as their number.
    QCOMPARE(sendAsync(paths, first->socketPath(), 2), SingleInstance::Handover::Delivered);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), paths);
    QCOMPARE(spy.at(0).at(1).toInt(), 2);

    // A second start of the same settings cannot take the lock while the
    // first runs; once the first has ended, it can.
    SingleInstance second("/home/u/.config", f.path());
    QCOMPARE(second.socketPath(), first->socketPath());
    QVERIFY(!second.tryLock());
    first.reset();
    QVERIFY(second.tryLock());
    QVERIFY(second.listen());
}

// The name comes from the canonical settings folder: another spelling of the
// same folder meets the same instance, another folder (a second profile, a
// parallel test run) has its own.
void TestSingleInstance::oneInstancePerSettingsFolder()
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("config");
    QDir(root.path()).mkpath("other");
    QVERIFY(QFile::link(root.path() + "/config", root.path() + "/linked"));
    const QString key = SingleInstance::keyFor(root.path() + "/config");
    QCOMPARE(SingleInstance::keyFor(root.path() + "/config/"), key);
    QCOMPARE(SingleInstance::keyFor(root.path() + "/other/../config"), key);
    QCOMPARE(SingleInstance::keyFor(root.path() + "/linked"), key);
    QVERIFY(SingleInstance::keyFor(root.path() + "/other") != key);
    QVERIFY(!key.contains('/'));

    Folder f;
    SingleInstance first(root.path() + "/config", f.path());
    SingleInstance sameByLink(root.path() + "/linked", f.path());
    SingleInstance otherProfile(root.path() + "/other", f.path());
    QVERIFY(first.tryLock());
    QVERIFY(!sameByLink.tryLock());
    QVERIFY(otherProfile.tryLock());
    QVERIFY(first.listen() && otherProfile.listen());
    QSignalSpy toFirst(&first, &SingleInstance::pathsReceived);
    QSignalSpy toOther(&otherProfile, &SingleInstance::pathsReceived);
    QCOMPARE(sendAsync({"/b"}, otherProfile.socketPath()), SingleInstance::Handover::Delivered);
    QTRY_COMPARE(toOther.count(), 1);
    QCOMPARE(toFirst.count(), 0);
}

// The runtime folder when it is private and the user's; otherwise a private
// folder in the user's cache folder, never a name in a shared folder.
void TestSingleInstance::privateFolderIsTheUsersOwn()
{
    TestEnv env;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const QString cache = env.makeHomeFolder("cache");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString fallback = cache + "pelmoria-instance";

    const QString runtime = env.makeHomeFolder("run");
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.chopped(1)));
    QCOMPARE(SingleInstance::privateFolder(), runtime.chopped(1));

    // A runtime folder others may enter is not used.
    ::chmod(QFile::encodeName(runtime).constData(), 0755);
    QCOMPARE(SingleInstance::privateFolder(), fallback);
    QCOMPARE(modeOf(fallback) & 0777, mode_t(0700));

    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(SingleInstance::privateFolder(), fallback);
    // Opened up by hand: closed again.
    ::chmod(QFile::encodeName(fallback).constData(), 0755);
    QCOMPARE(SingleInstance::privateFolder(), fallback);
    QCOMPARE(modeOf(fallback) & 0777, mode_t(0700));

    // A link in its place is never followed.
    QDir(fallback).removeRecursively();
    QVERIFY(QFile::link(runtime, fallback));
    QCOMPARE(SingleInstance::privateFolder(), QString());
    SingleInstance none("/home/u/.config");
    QVERIFY(!none.usable());
    QVERIFY(!none.tryLock());

    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldCache.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", oldCache);
}

void TestSingleInstance::noRunningInstance()
{
    Folder f;
    SingleInstance nobody("/home/u/.config", f.path());
    QCOMPARE(SingleInstance::sendToRunning({QStringLiteral("/x")}, 0, nobody.socketPath(), QString(), 300),
             SingleInstance::Handover::NoInstance);
}

void TestSingleInstance::staleSocketIsTakenOver()
{
    Folder f;
    SingleInstance next("/home/u/.config", f.path());
    // A file left behind by an instance that crashed, with nobody answering.
    TestEnv::writeFile(next.socketPath(), "");
    QVERIFY(next.tryLock());
    QVERIFY(next.listen());
    QCOMPARE(sendAsync({"/a"}, next.socketPath()), SingleInstance::Handover::Delivered);
}

void TestSingleInstance::socketIsPrivateAndGarbageIsDropped()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    QCOMPARE(modeOf(first.socketPath()) & 077, mode_t(0)); // nobody but the owner may connect
    QCOMPARE(modeOf(first.lockPath()) & 077, mode_t(0));

    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    QLocalSocket raw;
    raw.connectToServer(first.socketPath());
    QVERIFY(raw.waitForConnected(1000));
    raw.write(QByteArray(8, '\xff') + "junk"); // an absurd length: the peer is dropped
    raw.flush();
    QTRY_COMPARE(raw.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(spy.count(), 0);
}

void TestSingleInstance::messagesSentTogetherAreAllTaken()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    QLocalSocket raw;
    raw.connectToServer(first.socketPath());
    QVERIFY(raw.waitForConnected(1000));
    raw.write(message({"/a"}) + message({"/b", "/c"}));
    raw.flush();
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toStringList(), QStringList({"/b", "/c"}));
}

// A running instance that takes no more items says so: the later start does
// not report success.
void TestSingleInstance::refusedPathsAreReported()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    bool taking = false;
    first.acceptPaths = [&](const QStringList &, int) { return taking; };
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    QCOMPARE(sendAsync({"/a"}, first.socketPath()), SingleInstance::Handover::Refused);
    QCOMPARE(spy.count(), 0);
    taking = true;
    QCOMPARE(sendAsync({"/b"}, first.socketPath()), SingleInstance::Handover::Delivered);
    QCOMPARE(spy.count(), 1);
}

// Out of file handles, accepting a connection fails; the socket stays open
// and takes the waiting connection once handles are free again.
void TestSingleInstance::failedAcceptKeepsListening()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);

    // The peer's socket is made while handles are still free.
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(peer >= 0);
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> filler;
    int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(probe >= 0);
    ::close(probe);
    rlimit low = old;
    low.rlim_cur = rlim_t(probe + 8);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        filler.push_back(fd);
    }

    const sockaddr_un addr = addressOf(first.socketPath());
    QCOMPARE(::connect(peer, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)), 0);
    const QByteArray m = message({"/late"});
    QCOMPARE(::write(peer, m.constData(), size_t(m.size())), ssize_t(m.size()));
    // The listening socket reports the connection; accepting it fails.
    QTest::qWait(500);
    QVERIFY(first.isListening());
    QCOMPARE(spy.count(), 0);

    for (int fd : filler)
        ::close(fd);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList({"/late"}));
    char answer = 0;
    QCOMPARE(::read(peer, &answer, 1), ssize_t(1));
    QCOMPARE(answer, '1');
    ::close(peer);
    // And later starts are still heard.
    QCOMPARE(sendAsync({"/next"}, first.socketPath()), SingleInstance::Handover::Delivered);
}

void TestSingleInstance::tooLongPathRunsWithoutHandover()
{
    Folder f;
    const QString deep = f.path() + "/" + QString(120, 'd');
    QVERIFY(QDir().mkpath(deep));
    SingleInstance single("/home/u/.config", deep);
    QVERIFY(!single.usable());
    QVERIFY(!single.tryLock());
    QVERIFY(!single.listen());
}

// A 16-byte message that claims four billion paths is dropped before
// anything is set aside for them; the instance goes on hearing later starts.
void TestSingleInstance::claimedCountBeyondTheMessageIsRefused()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        writeHead(out);
        out << quint32(0xF0000000) << quint32(0) << qint32(0);
    }
    QLocalSocket raw;
    raw.connectToServer(first.socketPath());
    QVERIFY(raw.waitForConnected(1000));
    raw.write(framed(payload));
    raw.flush();
    QTRY_COMPARE(raw.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(sendAsync({"/a", "/b"}, first.socketPath()), SingleInstance::Handover::Delivered);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList({"/a", "/b"}));
}

// Peers that connect and say nothing are closed once idle, also while some
// of them leave by themselves at the same moment; the instance keeps
// listening.
void TestSingleInstance::idlePeersAreClosed()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    first.setIdleTimeout(30);
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 10; ++i) {
            peers.push_back(std::make_unique<QLocalSocket>());
            peers.back()->connectToServer(first.socketPath());
            QVERIFY(peers.back()->waitForConnected(1000));
        }
        QTest::qWait(28);
        for (size_t i = peers.size() - 10; i < peers.size(); i += 2)
            peers[i]->abort(); // half of them leave as the timer fires
    }
    for (const auto &peer : peers)
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QLocalSocket::UnconnectedState, 3000);
    QVERIFY(first.isListening());
    QCOMPARE(sendAsync({"/after"}, first.socketPath()), SingleInstance::Handover::Delivered);
}

// Out of handles, many peers wait on the socket; once handles are free they
// are all accepted at once, and their idle timers run out while some of the
// peers leave by themselves and others send half a message. Round after
// round, every peer is closed and the instance keeps listening.
void TestSingleInstance::burstOfFailedAcceptsWithIdlePeers()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    first.setIdleTimeout(20);
    const sockaddr_un addr = addressOf(first.socketPath());
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const QByteArray half = message({"/half"}).left(10);

    for (int round = 0; round < 20; ++round) {
        // The peers' sockets are made while handles are still free.
        std::vector<int> peers;
        for (int i = 0; i < 12; ++i) {
            const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(peer >= 0);
            peers.push_back(peer);
        }
        int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(probe >= 0);
        ::close(probe);
        rlimit low = old;
        low.rlim_cur = rlim_t(probe + 4);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> filler;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            filler.push_back(fd);
        for (size_t i = 0; i < peers.size(); ++i) {
            QCOMPARE(::connect(peers[i], reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)), 0);
            if (i % 3 == 1)
                QCOMPARE(::write(peers[i], half.constData(), size_t(half.size())), ssize_t(half.size()));
        }
        QTest::qWait(5 + round % 4); // accepting fails meanwhile
        for (int fd : filler)
            ::close(fd);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);
        // The burst is taken after the back-off; some peers leave just as
        // their timers run out.
        QTest::qWait(200 + round % 7 * 3);
        for (size_t i = 0; i < peers.size(); i += 3)
            ::close(std::exchange(peers[i], -1));
        QTest::qWait(15 + round % 5);
        for (int peer : peers) {
            if (peer < 0)
                continue;
            // Closed by the instance: the peer reads the end of the stream.
            auto closed = [peer] {
                pollfd p{peer, POLLIN, 0};
                char byte = 0;
                return ::poll(&p, 1, 0) == 1 && ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
            };
            QTRY_VERIFY_WITH_TIMEOUT(closed(), 3000);
            ::close(peer);
        }
    }
    QVERIFY(first.isListening());
    QCOMPARE(sendAsync({"/after"}, first.socketPath()), SingleInstance::Handover::Delivered);
}

// A message larger than a command line can carry is refused as soon as its
// length is read: the peer is closed without the rest being waited for or
// kept, and later starts are heard.
void TestSingleInstance::oversizedMessageIsRefusedAtOnce()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    QByteArray head;
    {
        QDataStream out(&head, QIODevice::WriteOnly);
        out << quint64(16 * 1024 * 1024);
    }
    QLocalSocket raw;
    raw.connectToServer(first.socketPath());
    QVERIFY(raw.waitForConnected(1000));
    raw.write(head + QByteArray(1024 * 1024, '\0')); // the start of 16 MiB of empty paths
    raw.flush();
    QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QLocalSocket::UnconnectedState, 5000);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(sendAsync({"/after"}, first.socketPath()), SingleInstance::Handover::Delivered);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList({"/after"}));
}

void TestSingleInstance::emptyPathsCostNothingAndTheCountIsBounded_data()
{
    QTest::addColumn<int>("empties");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a few") << 4 << true;
    QTest::newRow("as many as a command line can hold") << 699000 << true;
    QTest::newRow("more than a command line can hold") << 700000 << false;
}

// Empty (and null) paths name nothing: they are passed over, never listed.
// A message claiming more entries than a command line can carry is refused
// whole. Either way the instance goes on taking later hand-overs.
void TestSingleInstance::emptyPathsCostNothingAndTheCountIsBounded()
{
    QFETCH(int, empties);
    QFETCH(bool, taken);
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        writeHead(out);
        out << quint32(empties + 2) << QByteArray("/a");
        for (int i = 0; i < empties; ++i)
            out << (i % 2 ? QByteArray() : QByteArray(""));
        out << QByteArray("/b") << qint32(0);
    }
    QLocalSocket raw;
    raw.connectToServer(first.socketPath());
    QVERIFY(raw.waitForConnected(1000));
    raw.write(framed(payload));
    if (taken) {
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QCOMPARE(spy.at(0).at(0).toStringList(), QStringList({"/a", "/b"}));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(spy.count(), 0);
    }
    QCOMPARE(sendAsync({"/after"}, first.socketPath()), SingleInstance::Handover::Delivered);
    QCOMPARE(spy.last().at(0).toStringList(), QStringList({"/after"}));
}

// A start that gives up before it is answered (its patience ran out while the
// instance was busy, or it was killed right after writing) has nothing taken,
// then or later; the instance goes on taking later starts.
void TestSingleInstance::aStartThatGaveUpIsNeverTaken()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    // The instance answers nothing while this thread, its event loop, waits.
    QCOMPARE(SingleInstance::sendToRunning({"/gave-up"}, 0, first.socketPath(), QString(), 300),
             SingleInstance::Handover::NoAnswer);
    const int killed = connectRaw(first.socketPath());
    QVERIFY(killed >= 0);
    const QByteArray m = message({"/killed"});
    QCOMPARE(::write(killed, m.constData(), size_t(m.size())), ssize_t(m.size()));
    ::close(killed);
    QTest::qWait(500);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(sendAsync({"/after"}, first.socketPath()), SingleInstance::Handover::Delivered);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList({"/after"}));
}

// Round after round a start gives up just as the instance answers: exactly
// the hand-overs it reports delivered are taken, each once.
void TestSingleInstance::givingUpAsTheAnswerComesIsDecidedOnce()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    QStringList delivered;
    for (int round = 0; round < 300; ++round) {
        const QString path = QStringLiteral("/r%1").arg(round);
        if (sendAsync({path}, first.socketPath(), 0, QString(), round % 4) == SingleInstance::Handover::Delivered)
            delivered << path;
    }
    QTest::qWait(300);
    QStringList taken;
    for (const QList<QVariant> &call : spy)
        taken << call.at(0).toStringList();
    QCOMPARE(taken, delivered);
}

// Peers that connect and say nothing, or send half a message and stall, hold
// every place the instance keeps for a long idle time: a start still hands
// its paths over at once, and they are taken once.
void TestSingleInstance::idleAndSlowPeersCannotKeepAStartOut()
{
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    first.setIdleTimeout(60000);
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    const QByteArray half = message({"/half"}).left(12);
    std::vector<int> peers;
    for (int i = 0; i < 24; ++i) {
        const int fd = connectRaw(first.socketPath());
        if (fd < 0)
            break; // the queue is full: the rest of the places are held
        if (i % 2)
            QCOMPARE(::write(fd, half.constData(), size_t(half.size())), ssize_t(half.size()));
        peers.push_back(fd);
        QTest::qWait(5);
    }
    QVERIFY(peers.size() >= 16);
    QCOMPARE(sendAsync({"/real"}, first.socketPath(), 0, QString(), 5000), SingleInstance::Handover::Delivered);
    QCOMPARE(spy.count(), 1);
    for (int fd : peers)
        ::close(fd);
    QTest::qWait(300);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList({"/real"}));
}

void TestSingleInstance::aWholeCommandLineIsHandedOver_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("nameLength");
    // 1.9 MB of command line; made absolute, UTF-16, it was 19 MB.
    QTest::newRow("80,000 names") << 80000 << 14;
    // The longest names a folder holds, as many as fill the command line.
    QTest::newRow("names of 240 bytes") << 25000 << 240;
}

// `pelmoria *` in a folder with a 100-character path: the names go as they
// stood on the command line, the folder once, and arrive as the paths the
// start meant (an absolute argument among them goes as it is).
void TestSingleInstance::aWholeCommandLineIsHandedOver()
{
    QFETCH(int, count);
    QFETCH(int, nameLength);
    Folder f;
    SingleInstance first("/home/u/.config", f.path());
    QVERIFY(first.tryLock() && first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    const QString folder = QStringLiteral("/home/u/") + QString(92, QLatin1Char('f'));
    QCOMPARE(folder.size(), 100);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString number = QString::number(i);
        // nameLength bytes of UTF-8: "Grüße " takes 8.
        paths << folder + QStringLiteral("/Grüße ") + QString(nameLength - 8 - number.size(), QLatin1Char('n'))
                     + number;
    }
    paths << QStringLiteral("/elsewhere/a.jpg");
    // What counts here is that every name arrives, not how fast: under the
    // sanitizers on a busy machine, building and reading 2 MB of names takes
    // longer than a start's usual patience.
    QCOMPARE(sendAsync(paths, first.socketPath(), 0, folder, 25000), SingleInstance::Handover::Delivered);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), paths);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
