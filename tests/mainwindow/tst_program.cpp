// The built program, started as the desktop starts it: with files to sort.
#include "TestEnv.h"
#include "platform/PropertyList.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Program
{
    TestEnv env;
    QString runtime = env.makeHomeFolder("run");
    QString pictures = env.makeHomeFolder("Pictures");
    QString drop = env.makeHomeFolder("Drop");

    explicit Program(bool addFiles, bool autoQuit = true)
    {
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeSettings(env.config(), addFiles, autoQuit);
    }

    static void writeSettings(const QString &config, bool addFiles, bool autoQuit)
    {
        MainSettings s;
        s.AutoQuitStatus = autoQuit;
        s.AddFilesStatus = addFiles;
        QDir().mkpath(config);
        QVERIFY(PlistTemplateWriter::write(config + "com.Pelmoria.plist", s.toPairs()).ok());
    }

    // A start with these settings (XDG_CONFIG_HOME), by default the program's own.
    QProcess *start(const QStringList &args, const QString &config = QString())
    {
        return startProgram(QStringLiteral(PELMORIA_PROGRAM), args, config);
    }

    // Starts the program through the shell, so arguments can be bytes that
    // are no valid UTF-8: `script` runs with the program as "$0".
    QProcess *startThroughShell(const QString &script)
    {
        return startProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral(PELMORIA_PROGRAM)});
    }

    QProcess *startProgram(const QString &program, const QStringList &args, const QString &config = QString())
    {
        auto *p = new QProcess;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", env.home());
        e.insert("XDG_CONFIG_HOME", config.isEmpty() ? env.config() : config);
        e.insert("XDG_RUNTIME_DIR", runtime);
        e.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(e);
        p->setWorkingDirectory(drop);
        p->start(program, args);
        return p;
    }
};

bool finished(QProcess *p, int ms)
{
    return p->waitForFinished(ms) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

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
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(p.runtime).entryList({"*.socket"}, QDir::System | QDir::Files).isEmpty(), 10000);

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

QTEST_GUILESS_MAIN(TstProgram)
#include "tst_program.moc"
