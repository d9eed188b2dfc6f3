// The built program, started as the desktop starts it: with files to sort.
#include "ProgramRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Watch slot 1 on a folder of many pictures whose last one already stands in
// Pictures: the slot's run moves all the others, then waits on the replace
// question, so the program is still in its run whenever the test acts.
struct SlotRun
{
    Program p{false, false};
    QString watched = p.env.makeHomeFolder("Watched");
    QStringList names;

    explicit SlotRun(int count)
    {
        MainSettings s;
        s.AutoSort1Status = true;
        s.AS1Path = watched;
        QVERIFY(PlistTemplateWriter::write(p.env.config() + "com.Pelmoria.plist", s.toPairs()).ok());
        for (int i = 0; i < count; ++i) {
            names << QStringLiteral("f%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
            TestEnv::writeFile(watched + names.back(), "x");
        }
        TestEnv::writeFile(watched + "zz.jpg", "new");
        TestEnv::writeFile(p.pictures + "zz.jpg", "old");
    }

    // The pictures the run has moved so far.
    std::set<QString> moved() const
    {
        std::set<QString> out;
        for (const QString &name : QDir(p.pictures).entryList(QDir::Files))
            if (name != "zz.jpg")
                out.insert(name);
        return out;
    }
    // Every log file of slot 1, one after the other.
    QString log() const
    {
        QString text;
        const QDir folder(p.env.config() + "com.Pelmoria.Prefs/Logfiles/AutoSort-1");
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name))
            text += QString::fromUtf8(TestEnv::readFile(folder.filePath(name)));
        return text;
    }
    // The names the log says were moved into Pictures, in its order.
    QStringList logged() const
    {
        QStringList out;
        const QStringList lines = log().split('\n');
        for (qsizetype i = 0; i + 3 < lines.size(); ++i)
            if (lines[i] == "Source path:" && lines[i + 2] == "Moved to Target path:" && lines[i + 3] == p.pictures)
                out << QFileInfo(lines[i + 1]).fileName();
        return out;
    }
};

// An X server of the test's own, on a display no other is using.
struct PrivateDisplay
{
    QProcess server;
    QString name; // ":<number>", empty until the server is ready

    // False when there is no X server to start or it did not come up.
    bool start(const QString &folder)
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return false;
        // The server writes the number of the display it took once it is ready.
        const QString numberFile = folder + "display";
        server.start("/bin/sh", {"-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>\"$0\"",
                                 numberFile});
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 && server.state() != QProcess::NotRunning) {
            const QByteArray number = TestEnv::readFile(numberFile).trimmed();
            if (!number.isEmpty()) {
                name = ":" + QString::fromLatin1(number);
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }
    ~PrivateDisplay()
    {
        server.terminate();
        server.waitForFinished(10000);
    }
};

} // namespace

class TstProgram : public QObject
{
    Q_OBJECT

private slots:
    void sortsItsArgumentsAndQuits();
    void laterStartHandsOverItsFiles();
    void argumentsAreNeverOptions();
    void linksInAnOpenedFolderAreNotFollowed();
    void argumentsThatAreNoUtf8AreNotTaken();
    void otherSettingsRunOnTheirOwn();
    void quittingWindowRefusesAndLaterStartSortsItself();
    void endOfSessionDuringASlotRunIsAQuit_data();
    void endOfSessionDuringASlotRunIsAQuit();
    void killedSlotRunLeavesItsLogUpToAMomentBefore();
    void displayGoneDuringASlotRunLeavesEveryMovedFileLogged();
    void floodOfIdleConnectionsLeavesTheProgramItsDescriptors();
    void laterStartsAreTaken();
};

void TstProgram::sortsItsArgumentsAndQuits()
{
    Program p(false);
    TestEnv::writeFile(p.drop + "a.jpg", "a");
    TestEnv::writeFile(p.drop + "b.txt", "b");
    std::unique_ptr<QProcess> run(p.start({"a.jpg", "b.txt", "missing.jpg"}));
    QVERIFY2(finished(run.get(), 30000), run->readAllStandardError().constData());
    QCOMPARE(TestEnv::readFile(p.pictures + "a.jpg"), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(p.drop + "a.jpg"));
    QVERIFY(QFileInfo::exists(p.drop + "b.txt")); // no rule for it
    // Quitting after the sort went through the window's close handling.
    QVERIFY(QFileInfo::exists(p.env.config() + "com.Pelmoria.Prefs/WinPos.plist"));
}

void TstProgram::laterStartHandsOverItsFiles()
{
    Program p(true);
    TestEnv::writeFile(p.drop + "a.jpg", "a");
    TestEnv::writeFile(p.drop + "c.jpg", "c");
    std::unique_ptr<QProcess> first(p.start({"a.jpg"}));
    // The running instance listens once it has started.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(p.runtime).entryList(QDir::System | QDir::Files).isEmpty(), 10000);
    std::unique_ptr<QProcess> second(p.start({p.drop + "c.jpg"}));
    QVERIFY2(finished(second.get(), 10000), second->readAllStandardError().constData());
    QVERIFY2(finished(first.get(), 30000), first->readAllStandardError().constData());
    QCOMPARE(TestEnv::readFile(p.pictures + "a.jpg"), QByteArray("a"));
    QCOMPARE(TestEnv::readFile(p.pictures + "c.jpg"), QByteArray("c"));
}

void TstProgram::argumentsAreNeverOptions()
{
    // Options of the GUI toolkit are names like any other: "-platform" would
    // otherwise take the next argument as the display system to load.
    Program p(false);
    TestEnv::writeFile(p.drop + "-platform", "p");
    TestEnv::writeFile(p.drop + "a.jpg", "a");
    TestEnv::writeFile(p.drop + "-reverse.jpg", "r");
    TestEnv::writeFile(p.drop + "--.jpg", "d");
    std::unique_ptr<QProcess> run(p.start({"--", "-platform", "a.jpg", "-reverse.jpg", "--.jpg"}));
    QVERIFY2(finished(run.get(), 30000), run->readAllStandardError().constData());
    QCOMPARE(TestEnv::readFile(p.pictures + "a.jpg"), QByteArray("a"));
    QCOMPARE(TestEnv::readFile(p.pictures + "-reverse.jpg"), QByteArray("r"));
    QCOMPARE(TestEnv::readFile(p.pictures + "--.jpg"), QByteArray("d"));
    QVERIFY(QFileInfo::exists(p.drop + "-platform")); // no rule for it
}

void TstProgram::linksInAnOpenedFolderAreNotFollowed()
{
    // A folder opened with the program holds links put there by someone
    // else: each link is sorted as itself, by its own name, and what it
    // points to stays where it is.
    Program p(false);
    TestEnv::writeFile(p.env.home() + "Private/diary.jpg", "secret");
    TestEnv::writeFile(p.env.home() + "Private/notes.jpg", "notes");
    QVERIFY(QFile::link(p.env.home() + "Private/diary.jpg", p.drop + "photo.jpg"));
    QVERIFY(QFile::link(p.env.home() + "Private", p.drop + "everything"));
    QVERIFY(QFile::link("/", p.drop + "root"));
    TestEnv::writeFile(p.drop + "own.jpg", "o");
    std::unique_ptr<QProcess> run(p.start({p.drop}));
    QVERIFY2(finished(run.get(), 30000), run->readAllStandardError().constData());
    QCOMPARE(TestEnv::readFile(p.pictures + "own.jpg"), QByteArray("o"));
    QVERIFY(QFileInfo(p.pictures + "photo.jpg").isSymLink());
    QCOMPARE(QFileInfo(p.pictures + "photo.jpg").symLinkTarget(), p.env.home() + "Private/diary.jpg");
    QCOMPARE(TestEnv::readFile(p.env.home() + "Private/diary.jpg"), QByteArray("secret"));
    QCOMPARE(TestEnv::readFile(p.env.home() + "Private/notes.jpg"), QByteArray("notes"));
    QVERIFY(!QFileInfo::exists(p.pictures + "diary.jpg"));
    QVERIFY(!QFileInfo::exists(p.pictures + "notes.jpg"));
    QVERIFY(QFileInfo(p.drop + "everything").isSymLink());
    QVERIFY(QFileInfo(p.drop + "root").isSymLink());
}

void TstProgram::argumentsThatAreNoUtf8AreNotTaken()
{
    Program p(false);
    const QByteArray drop = QFile::encodeName(p.drop);
    // Read as text, "bad-\xff.jpg" becomes "bad-\uFFFD.jpg": the name of the
    // other file, which would be sorted in its place.
    const int fd = ::open((drop + "bad-\xff.jpg").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        QSKIP("this file system refuses names that are no valid UTF-8");
    ::close(fd);
    struct Cleanup
    {
        QByteArray path;
        ~Cleanup() { ::unlink(path.constData()); }
    } cleanup{drop + "bad-\xff.jpg"};
    TestEnv::writeFile(p.drop + QStringLiteral("bad-\uFFFD.jpg"), "other");
    TestEnv::writeFile(p.drop + "a.jpg", "a");
    std::unique_ptr<QProcess> run(p.startThroughShell(QStringLiteral("exec \"$0\" \"$(printf 'bad-\\377.jpg')\" a.jpg")));
    QVERIFY2(finished(run.get(), 30000), run->readAllStandardError().constData());
    QCOMPARE(TestEnv::readFile(p.pictures + "a.jpg"), QByteArray("a"));
    QCOMPARE(TestEnv::readFile(p.drop + QStringLiteral("bad-\uFFFD.jpg")), QByteArray("other"));
    QVERIFY(!QFileInfo::exists(p.pictures + QStringLiteral("bad-\uFFFD.jpg")));
    QVERIFY(::access((drop + "bad-\xff.jpg").constData(), F_OK) == 0);
}

// A start with another settings folder (a second profile) never hands its
// files to the running window of the first: it sorts them by its own rules.
void TstProgram::otherSettingsRunOnTheirOwn()
{
    Program p(false, false); // stays open: no Auto Quit
    std::unique_ptr<QProcess> first(p.start({}));
    QTRY_VERIFY_WITH_TIMEOUT(!p.sockets().isEmpty(), 10000);

    const QString otherConfig = p.env.makeHomeFolder("other-config");
    Program::writeSettings(otherConfig, false, true);
    TestEnv::writeFile(p.drop + "c.jpg", "c");
    std::unique_ptr<QProcess> second(p.start({"c.jpg"}, otherConfig));
    QVERIFY2(finished(second.get(), 30000), second->readAllStandardError().constData());
    QCOMPARE(TestEnv::readFile(p.pictures + "c.jpg"), QByteArray("c"));
    QVERIFY(QFileInfo::exists(otherConfig + "com.Pelmoria.Prefs/Rules"));
    QCOMPARE(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished(5000);
}

// With Auto Quit on, a window whose sort has started takes no more items: the
// later start waits until that window has quit, then sorts its items itself.
void TstProgram::quittingWindowRefusesAndLaterStartSortsItself()
{
    Program p(true);
    QStringList many;
    for (int i = 0; i < 1500; ++i) {
        const QString name = QStringLiteral("f%1.jpg").arg(i);
        TestEnv::writeFile(p.drop + name, "x");
        many << name;
    }
    TestEnv::writeFile(p.drop + "late.jpg", "late");
    std::unique_ptr<QProcess> first(p.start(many));
    // Its sort has begun.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(p.pictures).entryList(QDir::Files).isEmpty(), 20000);
    std::unique_ptr<QProcess> second(p.start({"late.jpg"}));
    QVERIFY2(finished(first.get(), 60000), first->readAllStandardError().constData());
    QVERIFY2(finished(second.get(), 60000), second->readAllStandardError().constData());
    QCOMPARE(TestEnv::readFile(p.pictures + "late.jpg"), QByteArray("late"));
    QCOMPARE(QDir(p.pictures).entryList(QDir::Files).size(), 1501);
}

void TstProgram::endOfSessionDuringASlotRunIsAQuit_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<bool>("whileMoving");
    QTest::newRow("logout while moving") << int(SIGTERM) << true;
    QTest::newRow("logout at the question") << int(SIGTERM) << false;
    QTest::newRow("terminal closed while moving") << int(SIGHUP) << true;
    QTest::newRow("terminal closed at the question") << int(SIGHUP) << false;
}

// A logout, a shutdown or the closed terminal during a watch slot's run ends
// the program as Ctrl+Q does: the question is answered, the run stops, every
// file it moved is in the log with one closing line, and the window's
// position is stored.
void TstProgram::endOfSessionDuringASlotRunIsAQuit()
{
    QFETCH(int, sig);
    QFETCH(bool, whileMoving);
    SlotRun r(3000);
    std::unique_ptr<QProcess> run(r.p.startWithSlotsDue());
    if (whileMoving)
        QTRY_VERIFY_WITH_TIMEOUT(!r.moved().empty(), 20000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(int(r.moved().size()), 3000, 60000);
    QCOMPARE(::kill(pid_t(run->processId()), sig), 0);
    QVERIFY2(finished(run.get(), 30000), run->readAllStandardError().constData());

    const std::set<QString> moved = r.moved();
    QVERIFY(!moved.empty());
    const QStringList logged = r.logged();
    QCOMPARE(std::set<QString>(logged.cbegin(), logged.cend()), moved);
    QCOMPARE(int(logged.size()), int(moved.size())); // each once
    for (const QString &name : r.names)
        QVERIFY(moved.count(name) ? !QFile::exists(r.watched + name) : QFile::exists(r.watched + name));
    // Cancelled as on quit: the picture that stood there stays.
    QCOMPARE(TestEnv::readFile(r.p.pictures + "zz.jpg"), QByteArray("old"));
    QCOMPARE(TestEnv::readFile(r.watched + "zz.jpg"), QByteArray("new"));
    const QString log = r.log();
    QCOMPARE(log.count("---< Auto Sort 1 - Log file closed on     "), 1);
    QVERIFY(log.endsWith(" >---\n"));
    QVERIFY(QFileInfo::exists(r.p.env.config() + "com.Pelmoria.Prefs/WinPos.plist"));
}

// A kill that no program can answer, in the middle of a long run: the log on
// disk holds every file moved until a moment before, and only files moved.
void TstProgram::killedSlotRunLeavesItsLogUpToAMomentBefore()
{
    SlotRun r(6000);
    std::unique_ptr<QProcess> run(r.p.startWithSlotsDue());
    QTRY_VERIFY_WITH_TIMEOUT(r.moved().size() >= 100, 20000);
    const std::set<QString> movedBefore = r.moved();
    QTest::qWait(1500);
    run->kill();
    QVERIFY(run->waitForFinished(10000));

    const QStringList logged = r.logged();
    const std::set<QString> inLog(logged.cbegin(), logged.cend());
    for (const QString &name : movedBefore)
        QVERIFY2(inLog.count(name), qPrintable(name + " was moved but is not in the log"));
    const std::set<QString> moved = r.moved();
    for (const QString &name : logged)
        QVERIFY2(moved.count(name), qPrintable(name + " is in the log but was not moved"));
    QCOMPARE(int(logged.size()), int(inLog.size()));
}

// The display goes away while a watch slot's run moves files fast: the
// toolkit ends the program there and then, yet every file the run moved is in
// the log, once, and the log ends with its closing line.
void TstProgram::displayGoneDuringASlotRunLeavesEveryMovedFileLogged()
{
    SlotRun r(10000);
    PrivateDisplay display;
    if (!display.start(r.p.env.home()))
        QSKIP("No X server could be started here.");
    r.p.display = display.name;
    std::unique_ptr<QProcess> run(r.p.startWithSlotsDue());
    QTRY_VERIFY_WITH_TIMEOUT(r.moved().size() >= 100, 30000);
    display.server.terminate();
    QVERIFY(run->waitForFinished(30000));
    QCOMPARE(run->exitStatus(), QProcess::NormalExit);

    const std::set<QString> moved = r.moved();
    QVERIFY(moved.size() < size_t(r.names.size())); // the display went away during the run
    const QStringList logged = r.logged();
    const std::set<QString> inLog(logged.cbegin(), logged.cend());
    for (const QString &name : moved)
        QVERIFY2(inLog.count(name), qPrintable(name + " was moved but is not in the log"));
    QCOMPARE(inLog, moved);
    QCOMPARE(int(logged.size()), int(moved.size())); // each once
    const QString log = r.log();
    QCOMPARE(log.count("---< Auto Sort 1 - Log file closed on     "), 1);
    QVERIFY(log.endsWith(" >---\n"));
}

// A flood of connections that say nothing, on a process with few file
// descriptors: the window keeps descriptors for its own work (the hand-over
// takes a bounded number of peers at once, the rest wait in the queue) and
// still quits normally. Started afresh, so the program meets each kind of
// object here for the first time: held without bound, the peers took every
// descriptor and the sanitizers' own checks failed on them.
void TstProgram::floodOfIdleConnectionsLeavesTheProgramItsDescriptors()
{
    Program p(false, false);
    std::unique_ptr<QProcess> run(p.startThroughShell(QStringLiteral("ulimit -n 40 && exec \"$0\"")));
    QTRY_VERIFY_WITH_TIMEOUT(!p.sockets().isEmpty(), 20000);
    const sockaddr_un addr = p.socketAddress();
    for (int round = 0; round < 5; ++round) {
        std::vector<int> peers;
        for (int i = 0; i < 48; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            // Waits while the queue is full, as a start does, but not for long.
            const timeval wait{0, 50000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
                ::close(fd);
                continue;
            }
            if (i % 3 == 1) {
                // Half a message: the length, then too little.
                [[maybe_unused]] const ssize_t n = ::write(fd, "\0\0\0\0\0\0\0\x20PE", 10);
            }
            peers.push_back(fd);
        }
        QTest::qWait(10 * (round % 5));
        for (size_t i = 0; i < peers.size(); i += 2)
            ::close(std::exchange(peers[i], -1));
        QTest::qWait(100 + 50 * (round % 4));
        for (int fd : peers)
            if (fd >= 0)
                ::close(fd);
        QVERIFY2(run->state() == QProcess::Running, run->readAllStandardError().constData());
    }
    QCOMPARE(::kill(pid_t(run->processId()), SIGTERM), 0);
    QVERIFY2(finished(run.get(), 30000), run->readAllStandardError().constData());
}

// A later start is taken by the running window as long as the system runs
// it: while sixteen connections of the same user that say nothing, or half a
// message, hold the window's places (at once, not after they have timed
// out), and with the command line of `pelmoria *` in a folder of 80,000
// items whose path has 100 characters.
void TstProgram::laterStartsAreTaken()
{
    Program p(false, false);
    std::unique_ptr<QProcess> first(p.start({}));
    QTRY_VERIFY_WITH_TIMEOUT(!p.sockets().isEmpty(), 20000);
    const sockaddr_un addr = p.socketAddress();
    std::vector<int> peers;
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)), 0);
        if (i % 2)
            QCOMPARE(::write(fd, "\0\0\0\0\0\0\0\x20PE", 10), ssize_t(10));
        peers.push_back(fd);
    }
    TestEnv::writeFile(p.drop + "c.jpg", "c");
    std::unique_ptr<QProcess> later(p.start({"c.jpg"}));
    QVERIFY2(finished(later.get(), 5000), later->readAllStandardError().constData());
    for (int fd : peers)
        ::close(fd);

    QString folder = p.env.home();
    folder += QString(100 - folder.size(), QLatin1Char('f'));
    QVERIFY(QDir().mkpath(folder));
    QStringList names;
    for (int i = 0; i < 80000; ++i)
        names << QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
    later.reset(p.startThroughShell(QStringLiteral("cd \"$1\" && shift && exec \"$0\" \"$@\""),
                                    QStringList{folder} + names));
    QVERIFY2(finished(later.get(), 30000), later->readAllStandardError().constData());
    QCOMPARE(::kill(pid_t(first->processId()), SIGTERM), 0);
    QVERIFY2(finished(first.get(), 30000), first->readAllStandardError().constData());
}

QTEST_GUILESS_MAIN(TstProgram)
#include "tst_program.moc"
