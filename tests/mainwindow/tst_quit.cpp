// Every road out of the built program ends its process: the quit commands and
// the session's signals, also while a window of the program's own asks or
// tells something.
#include "ProgramRun.h"

#include <csignal>
#include <memory>

class TstQuit : public QObject
{
    Q_OBJECT

private slots:
    void hangupIgnoredByTheStarterStaysIgnored();
    void signalsWhileItEndsLeaveACleanExit();
    void signalTheMomentItListensIsAQuit();
    void everyQuitEndsTheProgramWithAnInfoWindowOpen_data();
    void everyQuitEndsTheProgramWithAnInfoWindowOpen();
};

// `nohup pelmoria &`: the closed terminal's SIGHUP leaves the program
// running; a logout's SIGTERM still ends it as a quit.
void TstQuit::hangupIgnoredByTheStarterStaysIgnored()
{
    Program p(false, false);
    std::unique_ptr<QProcess> run(p.startThroughShell(QStringLiteral("trap '' HUP && exec \"$0\"")));
    QTRY_VERIFY_WITH_TIMEOUT(!p.sockets().isEmpty(), 20000);
    QCOMPARE(::kill(pid_t(run->processId()), SIGHUP), 0);
    QVERIFY(!run->waitForFinished(1500));
    QVERIFY(!p.sockets().isEmpty());
    QCOMPARE(::kill(pid_t(run->processId()), SIGTERM), 0);
    QVERIFY2(finished(run.get(), 30000), run->readAllStandardError().constData());
    QVERIFY(QFileInfo::exists(p.env.config() + "com.Pelmoria.Prefs/WinPos.plist"));
}

// A session that ends sends SIGTERM again and again while the program is
// already on its way out: it still ends as a quit, never "killed".
void TstQuit::signalsWhileItEndsLeaveACleanExit()
{
    for (int round = 0; round < 3; ++round) {
        Program p(false, false);
        std::unique_ptr<QProcess> run(p.start({}));
        QTRY_VERIFY_WITH_TIMEOUT(!p.sockets().isEmpty(), 20000);
        const pid_t pid = pid_t(run->processId());
        do
            QCOMPARE(::kill(pid, round == 1 ? SIGHUP : SIGTERM), 0);
        while (!run->waitForFinished(1));
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run->exitCode(), 0);
    }
}

// A logout's SIGTERM that comes the moment the socket lets a later start see
// the program, before its window stands or its event loop runs, is a quit like
// any other: a normal exit, the window position stored, the socket gone.
void TstQuit::signalTheMomentItListensIsAQuit()
{
    Program p(false, false);
    std::unique_ptr<QProcess> run(
        p.startProgram(QStringLiteral(PELMORIA_DEV_PROGRAM), {QStringLiteral("--sigterm-once-listening")}));
    QVERIFY2(finished(run.get(), 30000), run->readAllStandardError().constData());
    QVERIFY(p.sockets().isEmpty());
    QVERIFY(QFileInfo::exists(p.env.config() + "com.Pelmoria.Prefs/WinPos.plist"));
}

void TstQuit::everyQuitEndsTheProgramWithAnInfoWindowOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("quitAfterMs");
    QTest::addColumn<bool>("readLate"); // the test reads the program's output only once it ended
    // The rows' question of the main window is application-modal: the menu
    // cannot be reached while it is open.
    for (const char *kind : {"rule-order", "delete-rule", "delete-all", "delete-rows", "notice"}) {
        for (const char *road : {"menu", "key", "signal"}) {
            if (qstrcmp(kind, "delete-rows") == 0 && qstrcmp(road, "menu") == 0)
                continue;
            QTest::addRow("%s, %s", kind, road) << QString::fromLatin1(kind) << QString::fromLatin1(road) << 200
                                                << false;
        }
    }
    // A quit that follows the window's opening at once, read by a test that
    // a busy machine kept from reading until the program ended, or a quit
    // that comes only much later: each is read the same.
    for (const char *road : {"menu", "key"}) {
        QTest::addRow("delete-rule, %s, quit at once, read late", road)
            << QStringLiteral("delete-rule") << QString::fromLatin1(road) << 0 << true;
        QTest::addRow("delete-rule, %s, quit after 2 s", road)
            << QStringLiteral("delete-rule") << QString::fromLatin1(road) << 2000 << false;
    }
}

// File > Quit, Ctrl+Q in the "Info" window and a logout's SIGTERM each end
// the process while a question or notice of the program's own is open: it
// exits normally after storing the window position, its socket is gone, and
// a later start with a file opens a window of its own and sorts it.
void TstQuit::everyQuitEndsTheProgramWithAnInfoWindowOpen()
{
    QFETCH(QString, kind);
    QFETCH(QString, road);
    QFETCH(int, quitAfterMs);
    QFETCH(bool, readLate);
    Program p(false);
    std::unique_ptr<QProcess> run(p.startWithInfoWindow(kind, road, quitAfterMs));
    QVERIFY(run->waitForStarted(10000));
    if (readLate)
        run->waitForFinished(20000);
    QByteArray out;
    auto opened = [&] {
        const bool running = run->state() == QProcess::Running;
        out += run->readAllStandardOutput();
        return out.contains("info-window-open") || !running;
    };
    QTRY_VERIFY_WITH_TIMEOUT(opened(), 20000);
    // On the menu and key roads the program quits by itself once it told that
    // the window is open, and may be gone by now; the line says the quit
    // began with the window open. Only a signal needs the program running.
    QVERIFY2(out.contains("info-window-open"), run->readAllStandardError().constData());
    if (road == "signal") {
        QCOMPARE(run->state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(run->processId()), SIGTERM), 0);
    }
    QVERIFY2(finished(run.get(), 10000), qPrintable(kind + ": the program did not end after the quit"));
    QVERIFY(p.sockets().isEmpty());
    QVERIFY(QFileInfo::exists(p.env.config() + "com.Pelmoria.Prefs/WinPos.plist"));

    TestEnv::writeFile(p.drop + "c.jpg", "c");
    std::unique_ptr<QProcess> later(p.start({"c.jpg"}));
    QVERIFY2(finished(later.get(), 30000), later->readAllStandardError().constData());
    QCOMPARE(TestEnv::readFile(p.pictures + "c.jpg"), QByteArray("c"));
}

QTEST_GUILESS_MAIN(TstQuit)
#include "tst_quit.moc"
