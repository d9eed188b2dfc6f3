#include "TestEnv.h"
#include "platform/SingleInstance.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <atomic>
#include <QtTest>
#include <sys/stat.h>
#include <thread>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartHandsOverItsPaths();
    void noRunningInstance();
    void staleSocketIsTakenOver();
    void socketIsPrivateAndGarbageIsDropped();
    void messagesSentTogetherAreAllTaken();
};

namespace {
QString socketName(const QTemporaryDir &dir) { return dir.path() + QStringLiteral("/p.socket"); }

// Sends from another thread so the receiving event loop keeps running.
bool sendAsync(const QStringList &paths, const QString &name, int unrepresentable = 0)
{
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread t([&] {
        ok = SingleInstance::sendToRunning(paths, unrepresentable, name) == SingleInstance::Handover::Delivered;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
    return ok;
}
} // namespace

void TestSingleInstance::secondStartHandsOverItsPaths()
{
    QTemporaryDir dir;
    SingleInstance first(socketName(dir));
    QVERIFY(first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    const QStringList paths = {QStringLiteral("/home/u/a file.txt"), QStringLiteral("/home/u/line\nbreak"),
                               QStringLiteral("/home/u/Grüße")};
    // Items the later start could not take travel along as their number.
    QVERIFY(sendAsync(paths, socketName(dir), 2));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), paths);
    QCOMPARE(spy.at(0).at(1).toInt(), 2);

    // A second instance cannot take the socket over while the first runs.
    SingleInstance second(socketName(dir));
    QVERIFY(!second.listen());
}

void TestSingleInstance::noRunningInstance()
{
    QTemporaryDir dir;
    QCOMPARE(SingleInstance::sendToRunning({QStringLiteral("/x")}, 0, socketName(dir), 300),
             SingleInstance::Handover::NoInstance);
}

void TestSingleInstance::staleSocketIsTakenOver()
{
    QTemporaryDir dir;
    // A file left behind by an instance that crashed, with nobody answering.
    TestEnv::writeFile(socketName(dir), "");
    SingleInstance next(socketName(dir));
    QVERIFY(next.listen());
}

void TestSingleInstance::socketIsPrivateAndGarbageIsDropped()
{
    QTemporaryDir dir;
    SingleInstance first(socketName(dir));
    QVERIFY(first.listen());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(socketName(dir)).constData(), &st), 0);
    QCOMPARE(st.st_mode & 077, mode_t(0)); // nobody but the owner may connect

    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    QLocalSocket raw;
    raw.connectToServer(socketName(dir));
    QVERIFY(raw.waitForConnected(1000));
    raw.write(QByteArray(8, '\xff') + "junk"); // an absurd length: the peer is dropped
    raw.flush();
    QTRY_COMPARE(raw.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(spy.count(), 0);
}

void TestSingleInstance::messagesSentTogetherAreAllTaken()
{
    QTemporaryDir dir;
    SingleInstance first(socketName(dir));
    QVERIFY(first.listen());
    QSignalSpy spy(&first, &SingleInstance::pathsReceived);
    auto message = [](const QStringList &paths) {
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out << quint32(0x50454c4d) << paths << qint32(0);
        }
        QByteArray m;
        QDataStream out(&m, QIODevice::WriteOnly);
        out << quint64(payload.size());
        return m + payload;
    };
    QLocalSocket raw;
    raw.connectToServer(socketName(dir));
    QVERIFY(raw.waitForConnected(1000));
    raw.write(message({"/a"}) + message({"/b", "/c"}));
    raw.flush();
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toStringList(), QStringList({"/b", "/c"}));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
