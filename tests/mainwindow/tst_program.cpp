// The built program, started as the desktop starts it: with files to sort.
#include "TestEnv.h"
#include "platform/PropertyList.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

struct Program
{
    TestEnv env;
    QString runtime = env.makeHomeFolder("run");
    QString pictures = env.makeHomeFolder("Pictures");
    QString drop = env.makeHomeFolder("Drop");

    explicit Program(bool addFiles)
    {
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        MainSettings s;
        s.AutoQuitStatus = true;
        s.AddFilesStatus = addFiles;
        QVERIFY(PlistTemplateWriter::write(env.config() + "com.Pelmoria.plist", s.toPairs()).ok());
    }

    QProcess *start(const QStringList &args)
    {
        auto *p = new QProcess;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", env.home());
        e.insert("XDG_CONFIG_HOME", env.config());
        e.insert("XDG_RUNTIME_DIR", runtime);
        e.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(e);
        p->setWorkingDirectory(drop);
        p->start(QStringLiteral(PELMORIA_PROGRAM), args);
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

QTEST_GUILESS_MAIN(TstProgram)
#include "tst_program.moc"
