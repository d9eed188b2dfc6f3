#include "FakeWatchSlotView.h"
#include "Mounts.h"
#include "TestEnv.h"
#include "autosort/WatchSlotThread.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/Paths.h"
#include "tst_autosort.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <semaphore>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using FaultInjection::Op;
Q_DECLARE_METATYPE(FaultInjection::Op)

namespace {

const QString kTargetMissing = QStringLiteral("The Target folder does not exist.\n\nPlease check the target folder.");
const QString kOneSkipped = QStringLiteral("Auto Sort 1 Message:\n\n1 file was no longer there and was skipped.");
const QString kDatesNotKept = QStringLiteral("Its dates could not be kept: Operation not permitted\n");

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QString block(const QString &source, bool copied, const QString &folder)
{
    return QStringLiteral("Source path:\n") + source + (copied ? "\nCopied to Target path:\n" : "\nMoved to Target path:\n")
        + folder + "\n";
}

// A watched folder, two target folders, a rule table, a fixed clock and the
// run of one slot with its scripted GUI and its log.
struct Fixture
{
    explicit Fixture(int slot = 1) : log(slot), thread(slot, view, log) {}

    TestEnv env;
    // The file layer journals the items it sets aside in the settings folder.
    QString settings = env.makeSettingsFolder();
    QDateTime now{QDate(2011, 3, 7), QTime(10, 0)};
    Clock::Scope clock{[this] { return now; }};
    QString watched = env.makeHomeFolder("Watched");
    QString pictures = env.makeHomeFolder("Pictures");
    QString music = env.makeHomeFolder("Music");
    std::shared_ptr<RuleTable> rules = std::make_shared<RuleTable>();
    FakeWatchSlotView view;
    AutoSortLog log;
    WatchSlotThread thread;

    QString addFile(const QString &name, const QByteArray &data = "new")
    {
        TestEnv::writeFile(watched + name, data + ' ' + name.toUtf8());
        return watched + name;
    }
    Rule &addRule(const QString &xt, const QString &target, bool copy = false)
    {
        Rule r;
        r.Status = true;
        r.XT = xt;
        r.TargetPath = target;
        r.CopyStatus = copy;
        r.AutoDateMenu = QStringLiteral("0");
        r.ConditionMenu = QStringLiteral("0");
        rules->rules.push_back(r);
        return rules->rules.back();
    }
    void run(bool withSubfolders = false) { thread.Thread_Run({rules, watched, withSubfolders}); }
    QString dayFile() const { return log.folderPath() + "Log-2011-03-07.txt"; }
    QByteArray written() const { return TestEnv::readFile(dayFile()); }
    QString closing() const { return log.closingLine(now); }
};

// A card whose drive refuses the slot its copies' dates: a FUSE exFAT stick
// that root mounted for every user, the slot run as nobody; or a folder on
// the disk, the fault seams standing for such a drive.
struct RefusingCard
{
    RefusingCard(Fixture &fixture, bool onAStick) : f(fixture), stick(onAStick)
    {
        if (!stick) {
            path = f.env.makeHomeFolder("card");
            return;
        }
        f.env.handOverToNobody(); // the slot runs as nobody
        skip = drive.make(f.env.home());
        path = drive.mountPoint + "/";
    }
    // Runs `body` as the slot meets the card, and returns what it returns.
    QString run(const std::function<QString()> &body)
    {
        auto seamed = [&] {
            FaultInjection::Scope seam([&](Op op, const QString &item) {
                return !stick
                    && (op == Op::CrossDevice
                        || (item.startsWith(path) && (op == Op::MountOwner || op == Op::RefuseDates)));
            });
            return body();
        };
        return stick ? TestEnv::inChild(seamed, {-1, true}) : seamed();
    }

    Fixture &f;
    const bool stick;
    Mounts::ExfatStick drive = Mounts::ExfatStick::forEveryUser();
    QString skip; // why the stick cannot be had
    QString path; // the card's top folder, ending in "/"
};

void setModified(const QString &path, const QDateTime &when)
{
    const struct timespec t[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
}

} // namespace

void TstSlotRun::copyAndMoveIntoTargetAndDateSubfolder()
{
    Fixture f;
    const QString a = f.addFile("a.txt");
    const QString b = f.addFile("b.jpg");
    f.addRule("txt", f.pictures, true);
    Rule &dated = f.addRule("jpg", f.music);
    dated.AutoDateMenu = "2";
    dated.CurrentDateMenu = "0";
    f.run();

    const QString sub = f.music + "2011-03-07/";
    QVERIFY(QFile::exists(a));                       // copied: still there
    QVERIFY(QFile::exists(f.pictures + "a.txt"));
    QVERIFY(!QFile::exists(b));                      // moved
    QCOMPARE(TestEnv::readFile(sub + "b.jpg"), QByteArray("new b.jpg"));
    QCOMPARE(f.written(), (block(a, true, f.pictures) + block(b, false, sub) + f.closing()).toUtf8());
    QVERIFY(f.log.LogFileText().isEmpty());
    QCOMPARE(f.view.calls, QStringList{"1: end"});
}

void TstSlotRun::moveRuleAsksBeforeReplacing()
{
    Fixture f;
    for (const char *n : {"1.txt", "2.txt", "3.txt", "4.txt"}) {
        f.addFile(n);
        TestEnv::writeFile(f.pictures + n, "old");
    }
    f.addRule("txt", f.pictures);
    // Yes, then Replace all: no question for the last two files.
    f.view.replaceAnswers = {ReplaceAnswer::Yes, ReplaceAnswer::ReplaceAll};
    f.run();
    QCOMPARE(int(f.view.questions.size()), 2);
    const ReplaceQuestion &q = f.view.questions.front();
    QCOMPARE(q.message, QStringLiteral("Auto Sort 1 Message:  The file ''1.txt'' still exists in the folder. "
                                       "Do you want to replace this file?"));
    QCOMPARE(q.explanation, QStringLiteral("Click ''Yes'' to replace the file. If you want to replace the next files "
                                           "too, press the button ''Replace all''."));
    QCOMPARE(q.actionCaption, QStringLiteral("Yes"));
    QCOMPARE(q.alternateCaption, QStringLiteral("Replace all"));
    QVERIFY(f.view.questions.back().message.startsWith("Auto Sort 1 Message:  The file ''2.txt'' still"));
    QCOMPARE(entries(f.watched), QStringList());
    for (const char *n : {"1.txt", "2.txt", "3.txt", "4.txt"})
        QCOMPARE(TestEnv::readFile(f.pictures + n), QByteArray("new ") + n);
    QString expected;
    for (const char *n : {"1.txt", "2.txt", "3.txt", "4.txt"})
        expected += block(f.watched + n, false, f.pictures);
    QCOMPARE(f.written(), (expected + f.closing()).toUtf8());

    // "Replace all" held for that run only: the next run asks again.
    f.addFile("5.txt");
    TestEnv::writeFile(f.pictures + "5.txt", "old");
    f.view.replaceAnswers = {ReplaceAnswer::Yes};
    f.run();
    QCOMPARE(int(f.view.questions.size()), 3);
}

void TstSlotRun::cancelLeavesEverythingAndStillCloses()
{
    Fixture f;
    const QString a = f.addFile("a.txt");
    const QString b = f.addFile("b.txt");
    TestEnv::writeFile(f.pictures + "a.txt", "old a");
    TestEnv::writeFile(f.pictures + "b.txt", "old b");
    f.addRule("txt", f.pictures);
    f.view.replaceAnswers = {ReplaceAnswer::Yes, ReplaceAnswer::Cancel};
    f.run();
    // The refused file is the last one: the log is closed all the same.
    QCOMPARE(f.view.calls, (QStringList{"1: ask replace", "1: ask replace", "1: writing ended", "1: end"}));
    QVERIFY(!QFile::exists(a));
    QCOMPARE(TestEnv::readFile(b), QByteArray("new b.txt"));
    QCOMPARE(TestEnv::readFile(f.pictures + "b.txt"), QByteArray("old b"));
    QCOMPARE(f.written(), (block(a, false, f.pictures) + f.closing()).toUtf8());

    // The next run meets the file again and asks again.
    f.view.calls.clear();
    f.run();
    QCOMPARE(f.view.calls, (QStringList{"1: ask replace", "1: writing ended", "1: end"}));
    QCOMPARE(f.written(), (block(a, false, f.pictures) + f.closing() + f.closing()).toUtf8());
}

void TstSlotRun::copyRuleReplacesSilently()
{
    // The slot renews its own copy at every run without a question.
    Fixture f;
    const QString a = f.addFile("a.txt");
    f.addRule("txt", f.pictures, true);
    f.run();
    f.run();
    QVERIFY(f.view.questions.empty());
    QCOMPARE(TestEnv::readFile(f.pictures + "a.txt"), QByteArray("new a.txt"));
    QCOMPARE(TestEnv::readFile(a), QByteArray("new a.txt"));
    QCOMPARE(f.written(), (block(a, true, f.pictures) + f.closing() + block(a, true, f.pictures) + f.closing()).toUtf8());
    QCOMPARE(entries(f.pictures), QStringList{"a.txt"});

    // An unrelated file of the same name (another camera's IMG_0001.JPG, a
    // download) is asked about as under a move rule: Cancel keeps it, Yes
    // replaces it; so is the copy of a source that changed since.
    TestEnv::writeFile(f.pictures + "b.txt", "someone else's b");
    const QString b = f.addFile("b.txt");
    f.view.replaceAnswers = {ReplaceAnswer::Cancel};
    f.run();
    QCOMPARE(int(f.view.questions.size()), 1);
    QVERIFY(f.view.questions.back().message.contains("''b.txt''"));
    QCOMPARE(TestEnv::readFile(f.pictures + "b.txt"), QByteArray("someone else's b"));
    TestEnv::writeFile(a, "newer");
    f.view.replaceAnswers = {ReplaceAnswer::Yes, ReplaceAnswer::Yes};
    f.run();
    QCOMPARE(int(f.view.questions.size()), 3);
    QCOMPARE(TestEnv::readFile(f.pictures + "a.txt"), QByteArray("newer"));
    QCOMPARE(TestEnv::readFile(f.pictures + "b.txt"), QByteArray("new b.txt"));
    QVERIFY(QFileInfo::exists(b));
    // "Replace all" holds for the rest of the run, for copy rules too.
    TestEnv::writeFile(f.pictures + "c.txt", "other c");
    TestEnv::writeFile(f.pictures + "d.txt", "other d");
    f.addFile("c.txt");
    f.addFile("d.txt");
    f.view.replaceAnswers = {ReplaceAnswer::ReplaceAll};
    f.run();
    QCOMPARE(int(f.view.questions.size()), 4);
    QCOMPARE(TestEnv::readFile(f.pictures + "d.txt"), QByteArray("new d.txt"));
}

void TstSlotRun::slotTwoUsesItsOwnTexts()
{
    Fixture f(2);
    const QString a = f.addFile("a.txt");
    TestEnv::writeFile(f.pictures + "a.txt", "old");
    f.addRule("txt", f.pictures);
    f.view.replaceAnswers = {ReplaceAnswer::Yes};
    f.run();
    QVERIFY(f.view.questions.front().message.startsWith("Auto Sort 2 Message:  The file ''a.txt''"));
    QCOMPARE(f.dayFile(), Paths::settingsFolder() + "Logfiles/AutoSort-2/Log-2011-03-07.txt");
    QVERIFY(f.closing().startsWith("---< Auto Sort 2 - Log file closed on     "));
    QCOMPARE(f.written(), (block(a, false, f.pictures) + f.closing()).toUtf8());
    QVERIFY(!QFileInfo::exists(Paths::settingsFolder() + "Logfiles/AutoSort-1"));
    QVERIFY(f.view.calls.endsWith("2: end"));
}

void TstSlotRun::missingWatchedFolderSwitchesTheSlotOff_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("onAgain");
    QTest::newRow("slot 1") << 1 << false;
    QTest::newRow("slot 2") << 2 << false;
    QTest::newRow("switched on again meanwhile") << 1 << true;
}

void TstSlotRun::missingWatchedFolderSwitchesTheSlotOff()
{
    QFETCH(int, slot);
    QFETCH(bool, onAgain);
    Fixture f(slot);
    f.addRule("ANY", f.pictures);
    f.log.AddEntry("/kept", true, "/T/");
    f.view.slotOnAfterMessage = onAgain;
    const QString n = QString::number(slot);
    const QStringList expected{n + ": switch off", n + ": message Auto Sort " + n
                                   + " Message:\n\nThe source folder does not exist.",
                               n + ": is on?", n + (onAgain ? ": standing on again" : ": standing off"), n + ": end"};
    QVERIFY(QDir(f.watched).removeRecursively());
    f.run();
    QCOMPARE(f.view.calls, expected);
    // No log written; pending text kept for a later run.
    QVERIFY(!QFileInfo::exists(f.log.folderPath()));
    QCOMPARE(f.log.LogFileText(), block("/kept", true, "/T/"));

    // "No source folder." and a plain file are not folders either.
    f.view.calls.clear();
    f.thread.Thread_Run({f.rules, QStringLiteral("No source folder."), false});
    QCOMPARE(f.view.calls, expected);
    TestEnv::writeFile(f.env.home() + "file", "x");
    f.view.calls.clear();
    f.thread.Thread_Run({f.rules, f.env.home() + "file", false});
    QCOMPARE(f.view.calls, expected);
}

void TstSlotRun::missingTargetEndsTheRunAndKeepsLines()
{
    Fixture f;
    const QString a = f.addFile("a.jpg");
    const QString b = f.addFile("b.jpg");
    const QString c = f.addFile("c.txt");
    const QString d = f.addFile("d.jpg");
    f.addRule("jpg", f.pictures);
    f.addRule("txt", f.env.home() + "Gone/");
    f.run();
    QCOMPARE(f.view.messages(), QStringList{kTargetMissing});
    QCOMPARE(entries(f.pictures), (QStringList{"a.jpg", "b.jpg"}));
    QVERIFY(QFile::exists(c) && QFile::exists(d)); // not touched in this run
    QVERIFY(!QFileInfo::exists(f.dayFile()));
    const QString kept = block(a, false, f.pictures) + block(b, false, f.pictures);
    QCOMPARE(f.log.LogFileText(), kept);

    // A date-subfolder rule whose pattern names nothing ends the run the same way.
    Rule &odd = f.rules->rules[1];
    odd.TargetPath = f.music;
    odd.AutoDateMenu = "3";
    f.view.calls.clear();
    f.run();
    QCOMPARE(f.view.messages(), QStringList{kTargetMissing});
    QCOMPARE(entries(f.music), QStringList());

    // The next complete run writes the kept lines, its own and one closing line.
    odd.AutoDateMenu = "0";
    f.run();
    QCOMPARE(f.written(), (kept + block(c, false, f.music) + block(d, false, f.pictures) + f.closing()).toUtf8());
}

void TstSlotRun::nilObjectFailureKeepsWhatWasDone()
{
    Fixture f;
    for (const char *n : {"1.jpg", "2.jpg", "3.txt", "4.jpg", "5.jpg"})
        f.addFile(n);
    f.addRule("jpg", f.pictures);
    // A date-subfolder rule whose target names no item.
    Rule &broken = f.addRule("txt", QStringLiteral("Pictures"));
    broken.AutoDateMenu = "2";
    broken.CurrentDateMenu = "0";
    f.run();
    QCOMPARE(f.view.calls, (QStringList{"1: message NOE", "1: end"}));
    QCOMPARE(entries(f.pictures), (QStringList{"1.jpg", "2.jpg"}));
    QCOMPARE(entries(f.watched), (QStringList{"3.txt", "4.jpg", "5.jpg"}));
    QCOMPARE(f.log.LogFileText(), block(f.watched + "1.jpg", false, f.pictures) + block(f.watched + "2.jpg", false, f.pictures));
    QVERIFY(!QFileInfo::exists(f.dayFile()));
}

void TstSlotRun::logWriteFailureShowsNoeAndKeepsText()
{
    Fixture f;
    const QString a = f.addFile("a.txt");
    f.addRule("txt", f.pictures);
    {
        FaultInjection::Scope hook([](Op op, const QString &) { return op == Op::WriteFile; });
        f.run();
    }
    QCOMPARE(f.view.calls, (QStringList{"1: message NOE", "1: end"}));
    QVERIFY(QFile::exists(f.pictures + "a.txt"));
    QCOMPARE(f.written(), QByteArray());
    const QString kept = block(a, false, f.pictures) + f.closing();
    QCOMPARE(f.log.LogFileText(), kept);

    const QString b = f.addFile("b.txt");
    f.run();
    QCOMPARE(f.written(), (kept + block(b, false, f.pictures) + f.closing()).toUtf8());
    QVERIFY(f.log.LogFileText().isEmpty());
}

void TstSlotRun::emptyFolderAndNoMatchingRule()
{
    Fixture f;
    f.addRule("txt", f.pictures);
    TestEnv::writeFile(f.watched + ".hidden.txt", "x");
    QDir().mkpath(f.watched + "Sub");
    f.log.AddEntry("/earlier", true, "/T/");
    f.run();
    QCOMPARE(f.view.calls, QStringList{"1: end"});
    QVERIFY(!QFileInfo::exists(f.log.folderPath()));
    QCOMPARE(f.log.LogFileText(), block("/earlier", true, "/T/"));

    // Files that no rule takes stay; the last one still closes the log.
    f.addFile("x.jpg");
    f.addFile("y.doc");
    f.run();
    QCOMPARE(entries(f.watched), (QStringList{".hidden.txt", "Sub", "x.jpg", "y.doc"}));
    QCOMPARE(f.written(), (block("/earlier", true, "/T/") + f.closing()).toUtf8());
    // No rules at all: the same.
    f.rules->rules.clear();
    f.run();
    QCOMPARE(f.written(), (block("/earlier", true, "/T/") + f.closing() + f.closing()).toUtf8());
}

void TstSlotRun::vanishedSourceTouchesNothing()
{
    Fixture f;
    const QString a = f.addFile("a.txt");
    const QString b = f.addFile("b.txt");
    TestEnv::writeFile(f.pictures + "a.txt", "old a");
    TestEnv::writeFile(f.pictures + "b.txt", "old b");
    f.addRule("txt", f.pictures);
    // b.txt goes away while the question about a.txt is open.
    f.view.beforeReplaceAnswer = [&](const ReplaceQuestion &) { QFile::remove(b); };
    f.view.replaceAnswers = {ReplaceAnswer::ReplaceAll};
    f.run();
    QCOMPARE(f.view.messages(), QStringList{kOneSkipped});
    QCOMPARE(TestEnv::readFile(f.pictures + "a.txt"), QByteArray("new a.txt"));
    QCOMPARE(TestEnv::readFile(f.pictures + "b.txt"), QByteArray("old b")); // not replaced by nothing
    QCOMPARE(f.written(), (block(a, false, f.pictures) + f.closing()).toUtf8());

    // Many gone at once (the other slot sorted the same folder first): one
    // message for the run, never one per file.
    Fixture g;
    for (int i = 0; i < 30; ++i)
        g.addFile(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    const QString first = g.addFile("0.txt");
    TestEnv::writeFile(g.pictures + "0.txt", "old");
    g.addRule("txt", g.pictures);
    g.view.beforeReplaceAnswer = [&](const ReplaceQuestion &) {
        for (int i = 0; i < 30; ++i)
            QFile::remove(g.watched + QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    };
    g.view.replaceAnswers = {ReplaceAnswer::Cancel};
    g.run();
    QCOMPARE(g.view.messages(), QStringList{"Auto Sort 1 Message:\n\n30 files were no longer there and were skipped."});
    QVERIFY(QFileInfo::exists(first));
}

void TstSlotRun::foldersChangedAfterTheScanRedirectNothing_data()
{
    QTest::addColumn<bool>("watchedItself");
    QTest::addColumn<bool>("link");
    QTest::newRow("subfolder swapped for a link") << false << true;
    QTest::newRow("subfolder renamed") << false << false;
    QTest::newRow("watched folder swapped for a link") << true << true;
    QTest::newRow("watched folder renamed") << true << false;
}

// Between the scan and the placing (here while a question is open) a folder
// is renamed away, or swapped for a link to a folder holding a file of the
// same name: nothing is taken from there. A subfolder's items are skipped;
// the watched folder itself ends the run, which handles it as missing.
void TstSlotRun::foldersChangedAfterTheScanRedirectNothing()
{
    QFETCH(bool, watchedItself);
    QFETCH(bool, link);
    Fixture f;
    const QString elsewhere = f.env.makeHomeFolder("Elsewhere");
    TestEnv::writeFile(elsewhere + "Sub/b.txt", "not the user's to move");
    TestEnv::writeFile(elsewhere + "c.txt", "nor this");
    f.addFile("A.txt");
    f.addFile("Sub/b.txt");
    f.addFile("c.txt");
    TestEnv::writeFile(f.pictures + "A.txt", "old");
    f.addRule("txt", f.pictures);
    const QString folder = watchedItself ? f.watched.chopped(1) : f.watched + "Sub";
    f.view.beforeReplaceAnswer = [&](const ReplaceQuestion &) {
        QVERIFY(QDir().rename(folder, folder + "-old"));
        if (link)
            QVERIFY(QFile::link(watchedItself ? elsewhere.chopped(1) : elsewhere + "Sub", folder));
    };
    f.view.replaceAnswers = {ReplaceAnswer::Cancel};
    f.run(true);

    QCOMPARE(TestEnv::readFile(elsewhere + "Sub/b.txt"), QByteArray("not the user's to move"));
    QCOMPARE(TestEnv::readFile(elsewhere + "c.txt"), QByteArray("nor this"));
    if (watchedItself) {
        QCOMPARE(entries(f.pictures), QStringList{"A.txt"});
        QCOMPARE(f.view.messages(), QStringList{"Auto Sort 1 Message:\n\nThe source folder is no longer where it was "
                                                "scanned:\n" + f.watched});
        QVERIFY(f.view.calls.contains("1: switch off"));
        QCOMPARE(entries(folder + "-old/Sub"), QStringList{"b.txt"});
    } else {
        // Sub/b.txt skipped; c.txt in the watched folder still placed.
        QCOMPARE(f.view.messages(), QStringList{kOneSkipped});
        QVERIFY(!f.view.calls.contains("1: switch off"));
        QCOMPARE(entries(folder + "-old"), QStringList{"b.txt"});
        QCOMPARE(entries(f.pictures), (QStringList{"A.txt", "c.txt"}));
    }
}

void TstSlotRun::folderSwappedInALoopDuringTheRunRedirectsNothing_data()
{
    QTest::addColumn<int>("depth"); // of the swapped folder below the watched one
    QTest::newRow("depth 1") << 1;
    QTest::newRow("depth 2") << 2;
    QTest::newRow("depth 3") << 3;
}

// A watched shared inbox: from the first placement on, another user who may
// write one of its folders exchanges that folder with a link to the sorting
// user's private folder, which holds files of the same names, in a loop as
// fast as it can. Not one private file moves, and the log names only the
// files that were moved out of the inbox.
void TstSlotRun::folderSwappedInALoopDuringTheRunRedirectsNothing()
{
    QFETCH(int, depth);
    Fixture f;
    f.addRule("jpg", f.pictures);
    QString swapped = f.watched;
    for (int level = 1; level <= depth; ++level)
        swapped += QStringLiteral("L%1/").arg(level);
    FolderSwapRace race(swapped, f.env.makeHomeFolder("Private"));

    QVERIFY(race.race([&] { f.run(true); }) > 0);

    int placed = 0;
    race.checkNothingRedirected(f.pictures, &placed);
    QCOMPARE(int(f.written().count("\nMoved to Target path:\n")), placed);
}

void TstSlotRun::fileAlreadyInItsDestinationIsLeftAlone()
{
    // A rule whose target is the watched folder itself.
    for (bool copy : {true, false}) {
        Fixture f;
        const QString a = f.addFile("a.txt");
        f.addRule("txt", f.watched, copy);
        f.view.replaceAnswers = {ReplaceAnswer::Yes};
        f.run();
        QVERIFY(f.view.questions.empty());
        QCOMPARE(TestEnv::readFile(a), QByteArray("new a.txt"));
        QCOMPARE(entries(f.watched), QStringList{"a.txt"});
        QCOMPARE(f.written(), f.closing().toUtf8());
    }
}

void TstSlotRun::folderHoldingItemsIsNeverReplaced()
{
    Fixture f;
    TestEnv::writeFile(f.watched + "Tool.app/bin", "new tool");
    TestEnv::writeFile(f.pictures + "Tool.app/bin", "old tool");
    const QString a = f.addFile("a.txt");
    const QString b = f.addFile("b.txt");
    TestEnv::writeFile(f.pictures + "a.txt/inside", "kept");
    TestEnv::writeFile(f.pictures + "b.txt/inside", "kept too");
    f.addRule("app", f.pictures, true);
    f.addRule("txt", f.pictures, false);
    // "Replace all" for a.txt: b.txt is not asked about and not placed either.
    f.view.replaceAnswers = {ReplaceAnswer::ReplaceAll};
    f.run();
    QCOMPARE(int(f.view.questions.size()), 1);
    QCOMPARE(TestEnv::readFile(f.pictures + "Tool.app/bin"), QByteArray("old tool"));
    QCOMPARE(TestEnv::readFile(f.pictures + "a.txt/inside"), QByteArray("kept"));
    QCOMPARE(TestEnv::readFile(f.pictures + "b.txt/inside"), QByteArray("kept too"));
    QCOMPARE(TestEnv::readFile(a), QByteArray("new a.txt"));
    QCOMPARE(TestEnv::readFile(b), QByteArray("new b.txt"));
    QCOMPARE(TestEnv::readFile(f.watched + "Tool.app/bin"), QByteArray("new tool"));
    QCOMPARE(f.written(), f.closing().toUtf8()); // nothing logged as placed
}

void TstSlotRun::linkIsMovedAsALink()
{
    Fixture f;
    const QString elsewhere = f.env.makeHomeFolder("Elsewhere");
    TestEnv::writeFile(elsewhere + "secret.txt", "secret");
    QVERIFY(QFile::link(elsewhere + "secret.txt", f.watched + "pointer.txt"));
    QVERIFY(QFile::link(f.env.home() + "nowhere", f.watched + "dangling.txt"));
    f.addRule("txt", f.pictures);
    f.run();
    QCOMPARE(TestEnv::readFile(elsewhere + "secret.txt"), QByteArray("secret"));
    QCOMPARE(QFileInfo(f.pictures + "pointer.txt").symLinkTarget(), elsewhere + "secret.txt");
    QVERIFY(QFileInfo(f.pictures + "dangling.txt").isSymLink());
    QCOMPARE(entries(f.watched), QStringList());
    QCOMPARE(f.written(), (block(f.watched + "dangling.txt", false, f.pictures)
                           + block(f.watched + "pointer.txt", false, f.pictures) + f.closing()).toUtf8());
}

// The date folder is placed into through the handle it was found by: a link
// put in its place meanwhile leads nowhere; and a link of another user that
// stands there is not followed, the file stays where it is.
void TstSlotRun::dateFolderLinkIsFollowedOnlyByTheRule()
{
    Fixture f;
    const QString elsewhere = f.env.makeHomeFolder("Elsewhere");
    const QString dateFolder = f.music + "2011-03-07";
    const QString renamed = f.music + "renamed/";
    Rule &dated = f.addRule("jpg", f.music);
    dated.AutoDateMenu = "2";
    dated.CurrentDateMenu = "0";
    const QString a = f.addFile("a.jpg");
    {
        bool swapped = false;
        FaultInjection::Scope seam([&](Op op, const QString &path) {
            if (op == Op::Place && path == dateFolder + "/a.jpg" && !swapped)
                swapped = QFile::rename(dateFolder, renamed.chopped(1)) && QFile::link(elsewhere.chopped(1), dateFolder);
            return false;
        });
        f.run();
        QVERIFY(swapped);
    }
    QCOMPARE(entries(elsewhere), QStringList());
    QCOMPARE(TestEnv::readFile(renamed + "a.jpg"), QByteArray("new a.jpg"));
    QVERIFY(!QFileInfo::exists(a));

    if (::geteuid() != 0)
        QSKIP("needs root to give a link to another user");
    QCOMPARE(::lchown(QFile::encodeName(dateFolder).constData(), 65534, 65534), 0);
    const QString b = f.addFile("b.jpg");
    const QString cwd = f.env.makeHomeFolder("cwd");
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd));
    f.run();
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(TestEnv::readFile(b), QByteArray("new b.jpg"));
    QCOMPARE(entries(elsewhere), QStringList());
    QCOMPARE(entries(cwd), QStringList());
    QCOMPARE(entries(renamed), QStringList{"a.jpg"});
}

void TstSlotRun::failureHalfWayLosesNothing_data()
{
    QTest::addColumn<bool>("copyRule");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("crossDevice");
    QTest::addColumn<Op>("failing");
    QTest::newRow("move, rename fails") << false << false << false << Op::Rename;
    QTest::newRow("move across file systems, copy fails half-way") << false << false << true << Op::Copy;
    QTest::newRow("move across file systems, flush fails") << false << false << true << Op::Flush;
    QTest::newRow("move replacing, copy fails half-way") << false << true << true << Op::Copy;
    QTest::newRow("copy, copy fails half-way") << true << false << false << Op::Copy;
    QTest::newRow("copy replacing, copy fails half-way") << true << true << false << Op::Copy;
    QTest::newRow("copy replacing, rename fails") << true << true << false << Op::Rename;
}

void TstSlotRun::failureHalfWayLosesNothing()
{
    QFETCH(bool, copyRule);
    QFETCH(bool, existing);
    QFETCH(bool, crossDevice);
    QFETCH(Op, failing);
    Fixture f;
    const QByteArray big(300000, 'b');
    const QString a = f.addFile("a.txt", big);
    const QString c = f.addFile("c.txt");
    if (existing)
        TestEnv::writeFile(f.pictures + "a.txt", "old");
    f.addRule("txt", f.pictures, copyRule);
    f.view.replaceAnswers = {ReplaceAnswer::Yes};
    {
        FaultInjection::Scope hook([&](Op op, const QString &path) {
            if (op == Op::CrossDevice)
                return crossDevice;
            return op == failing && path == f.pictures + "a.txt";
        });
        f.run();
    }
    // a.txt is whole where it was; the old item is as it was; c.txt went on.
    QCOMPARE(TestEnv::readFile(a), big + " a.txt");
    if (existing)
        QCOMPARE(TestEnv::readFile(f.pictures + "a.txt"), QByteArray("old"));
    else
        QVERIFY(!QFileInfo::exists(f.pictures + "a.txt"));
    const QStringList placed = existing ? QStringList{"a.txt", "c.txt"} : QStringList{"c.txt"};
    QCOMPARE(entries(f.pictures), placed);
    QCOMPARE(f.written(), (block(c, copyRule, f.pictures) + f.closing()).toUtf8());
    QVERIFY(f.view.messages().isEmpty());
}

void TstSlotRun::moveThatKeepsTheOriginalIsLoggedAsACopy()
{
    Fixture f;
    const QString a = f.addFile("a.txt");
    f.addRule("txt", f.pictures);
    {
        // Across file systems the original cannot be removed after the copy.
        FaultInjection::Scope hook([&](Op op, const QString &path) {
            return op == Op::CrossDevice || (op == Op::Remove && path == a);
        });
        f.run();
    }
    QCOMPARE(TestEnv::readFile(a), QByteArray("new a.txt"));
    QCOMPARE(TestEnv::readFile(f.pictures + "a.txt"), QByteArray("new a.txt"));
    QCOMPARE(f.written(), (block(a, true, f.pictures) + f.closing()).toUtf8());
}

void TstSlotRun::datesADriveRefusesAreLogged_data()
{
    QTest::addColumn<bool>("stick"); // a real FUSE stick, or the fault seams on the disk
    QTest::newRow("FUSE exFAT stick, the slot run as nobody") << true;
    QTest::newRow("seams") << false;
}

// A slot copies and moves onto a stick that root mounted for every user,
// whose FUSE driver lets nobody else set an item's dates: both files are
// placed, and each entry of the log says that its dates could not be kept.
void TstSlotRun::datesADriveRefusesAreLogged()
{
    QFETCH(bool, stick);
    if (stick && ::geteuid() != 0)
        QSKIP("needs root to mount the stick and to run the slot as nobody");
    Fixture f;
    const QString a = f.addFile("a.mov");
    const QString b = f.addFile("b.mp4");
    RefusingCard card(f, stick);
    if (!card.skip.isEmpty())
        QSKIP(qPrintable(card.skip));
    for (const char *folder : {"DCIM", "VIDEO"})
        QVERIFY(QDir().mkpath(card.path + folder));
    f.addRule("mov", card.path + "DCIM/", true);
    f.addRule("mp4", card.path + "VIDEO/");

    const QString complaint = card.run([&] {
        f.run();
        return QString();
    });
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));

    QCOMPARE(QString::fromUtf8(f.written()), block(a, true, card.path + "DCIM/") + kDatesNotKept
                 + block(b, false, card.path + "VIDEO/") + kDatesNotKept + f.closing());
    QCOMPARE(TestEnv::readFile(card.path + "DCIM/a.mov"), QByteArray("new a.mov"));
    QCOMPARE(TestEnv::readFile(card.path + "VIDEO/b.mp4"), QByteArray("new b.mp4"));
    QVERIFY(QFileInfo::exists(a));
    QVERIFY(!QFileInfo::exists(b));
}

void TstSlotRun::copyRuleKnowsItsOwnCopyWhereDatesAreRefused_data()
{
    QTest::addColumn<bool>("stick"); // a real FUSE stick, or the fault seams on the disk
    // When the other clip on the card was made: -1 now, else that many
    // seconds after its original (the very time a kept date would give it).
    QTest::addColumn<int>("strangerLag");
    QTest::newRow("FUSE exFAT stick, the slot run as nobody") << true << -1;
    QTest::newRow("seams") << false << -1;
    QTest::newRow("FUSE exFAT stick, the other clip made a second after its original") << true << 1;
    QTest::newRow("seams, the other clip made in the same second as its original") << false << 0;
}

// A copy rule onto a drive that refuses the copies their dates: a copy's
// date is never its source's, so what stands there is told by its bytes
// alone. The slot renews its own unchanged copies at every run without a
// question; a copy the user changed (one byte, at the end of a clip larger
// than one read) and another clip of the same name and size are asked about,
// and kept on Cancel, also where that clip's time is its original's or within
// the 2 seconds a whole-second drive allows a copy.
void TstSlotRun::copyRuleKnowsItsOwnCopyWhereDatesAreRefused()
{
    QFETCH(bool, stick);
    QFETCH(int, strangerLag);
    if (stick && ::geteuid() != 0)
        QSKIP("needs root to mount the stick and to run the slot as nobody");
    Fixture f;
    QByteArray clip(600000, Qt::Uninitialized);
    for (int i = 0; i < clip.size(); ++i)
        clip[i] = char((quint32(i) * 2654435761u) >> 24);
    const QString w1 = f.addFile("w1.mov", clip);
    const QString w2 = f.addFile("w2.mov");
    const QDateTime filmed = QDateTime::fromSecsSinceEpoch(1719835200); // 2024-07-01
    for (const QString &w : {w1, w2})
        setModified(w, filmed);
    RefusingCard card(f, stick);
    if (!card.skip.isEmpty())
        QSKIP(qPrintable(card.skip));
    const QString dcim = card.path + "DCIM/";
    QVERIFY(QDir().mkpath(dcim));
    f.addRule("mov", dcim, true);
    // The names asked about in `runs` runs of the slot.
    auto askedIn = [&](int runs) {
        return card.run([&] {
            f.view.questions.clear();
            for (int i = 0; i < runs; ++i)
                f.run();
            QStringList names;
            for (const ReplaceQuestion &q : f.view.questions)
                names << q.message.section(QStringLiteral("''"), 1, 1);
            return names.join(' ');
        });
    };

    QCOMPARE(askedIn(2), QString());
    const QString twice = block(w1, true, dcim) + kDatesNotKept + block(w2, true, dcim) + kDatesNotKept + f.closing();
    QCOMPARE(QString::fromUtf8(f.written()), twice + twice);
    QVERIFY(QFileInfo(dcim + "w1.mov").lastModified() != filmed);
    QCOMPARE(TestEnv::readFile(dcim + "w1.mov"), TestEnv::readFile(w1));

    QByteArray edited = clip + " w1.mov";
    edited[edited.size() - 1] = 'V';
    TestEnv::writeFile(dcim + "w1.mov", edited);
    setModified(f.addFile("w3.mov"), filmed);
    TestEnv::writeFile(dcim + "w3.mov", "old w3.mov");
    if (strangerLag >= 0)
        setModified(dcim + "w3.mov", filmed.addSecs(strangerLag));
    QCOMPARE(askedIn(1), QStringLiteral("w1.mov w3.mov"));
    QCOMPARE(TestEnv::readFile(dcim + "w1.mov"), edited);
    QCOMPARE(TestEnv::readFile(dcim + "w3.mov"), QByteArray("old w3.mov"));
    QCOMPARE(TestEnv::readFile(dcim + "w2.mov"), QByteArray("new w2.mov"));
}

void TstSlotRun::fileSizeLimitLosesNothing()
{
    // A child process whose files may not grow past 64 KiB, as on a full
    // disk: the large file's copy across file systems fails part way.
    Fixture f;
    const QByteArray big(300000, 'b');
    const QString a = f.addFile("a.txt", big);
    const QString c = f.addFile("c.txt");
    f.addRule("txt", f.pictures);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const rlimit limit{64 * 1024, 64 * 1024};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        FaultInjection::Scope hook([](Op op, const QString &) { return op == Op::CrossDevice; });
        f.run();
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(TestEnv::readFile(a), big + " a.txt");
    QCOMPARE(entries(f.pictures), QStringList{"c.txt"}); // no partial copy left behind
    QVERIFY(!QFile::exists(c));
    QCOMPARE(f.written(), (block(c, false, f.pictures) + f.closing()).toUtf8());
}

void TstSlotRun::stopRequestEndsAfterTheFileAndKeepsText()
{
    Fixture f;
    const QString a = f.addFile("a.txt");
    f.addFile("b.txt");
    TestEnv::writeFile(f.pictures + "a.txt", "old");
    f.addRule("txt", f.pictures);
    // Quit while the question about a.txt is open: it is answered Cancel.
    f.view.beforeReplaceAnswer = [&](const ReplaceQuestion &) { f.thread.StopRequested = true; };
    f.view.replaceAnswers = {ReplaceAnswer::Yes};
    f.run();
    QCOMPARE(entries(f.pictures), QStringList{"a.txt"});
    QVERIFY(QFile::exists(f.watched + "b.txt"));
    QVERIFY(!QFileInfo::exists(f.dayFile()));
    QCOMPARE(f.log.LogFileText(), block(a, false, f.pictures));
    // Quitting writes the pending lines with their closing line.
    QVERIFY(f.log.FlushPending(Clock::now()));
    QCOMPARE(f.written(), (block(a, false, f.pictures) + f.closing()).toUtf8());
}

void TstSlotRun::noSecondRunWhileOneWaits()
{
    Fixture f;
    f.addFile("a.txt");
    TestEnv::writeFile(f.pictures + "a.txt", "old");
    f.addRule("txt", f.pictures);
    std::binary_semaphore asked(0), answer(0);
    f.view.beforeReplaceAnswer = [&](const ReplaceQuestion &) {
        asked.release();
        answer.acquire();
    };
    f.view.replaceAnswers = {ReplaceAnswer::Yes};
    // The run takes its snapshot when it starts: later changes do not reach it.
    QVERIFY(f.thread.start({f.rules, f.watched, false}));
    f.rules = std::make_shared<RuleTable>();
    asked.acquire();
    QVERIFY(f.thread.isRunning());
    QVERIFY(!f.thread.start({f.rules, f.watched, false}));
    answer.release();
    f.thread.wait();
    QCOMPARE(TestEnv::readFile(f.pictures + "a.txt"), QByteArray("new a.txt"));
    QCOMPARE(f.view.calls, (QStringList{"1: ask replace", "1: end"}));
    QTRY_VERIFY(!f.thread.isRunning());
    QVERIFY(f.thread.start({f.rules, f.watched, false}));
    f.thread.wait();
}

// Another user writes a file into a shared inbox (a download, a copy from
// elsewhere) while the slot, run by the inbox's other user, moves to another
// file system. The lease test cannot see another user's writer, so the file
// must never be taken while it still changes: not one run may remove the
// source before it is whole, nor after it stalls for seconds or minutes.
void TstSlotRun::anotherUsersFileIsNeverTakenHalfWritten()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the writer and the slot as two other users");
    Fixture f;
    f.addRule("bin", f.pictures);
    f.env.handOverToNobody(); // the slot runs as nobody
    QCOMPARE(::chmod(QFile::encodeName(f.watched).constData(), 0777), 0); // the shared inbox
    const QString big = f.watched + "big.bin";
    constexpr int kChunk = 64 << 10;
    constexpr int kSize = 8 << 20;
    QByteArray data(kSize, Qt::Uninitialized);
    for (int i = 0; i < kSize; ++i)
        data[i] = char((quint32(i) * 2654435761u) >> 24);

    // The writer: another unprivileged user, writing a chunk every few
    // milliseconds with a pause after each MiB; it ends with 3 when its file lost its name before it was
    // whole (what it writes from then on is lost).
    constexpr uid_t kWriter = 64999;
    const pid_t writer = ::fork();
    QVERIFY(writer >= 0);
    if (writer == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kWriter) != 0 || ::setuid(kWriter) != 0)
            ::_exit(2);
        const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            ::_exit(2);
        for (int done = 0; done < kSize; done += kChunk) {
            if (::write(fd, data.constData() + done, kChunk) != kChunk)
                ::_exit(2);
            struct stat st;
            if (::fstat(fd, &st) != 0 || (st.st_nlink == 0 && done + kChunk < kSize))
                ::_exit(3);
            // A download that stalls now and then, long enough for a copy.
            ::usleep((done / kChunk) % 16 == 15 ? 250000 : 2000);
        }
        ::_exit(::close(fd) == 0 ? 0 : 2);
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(big), 5000);

    // Runs of the slot, one after the other, while the writer writes.
    const TestEnv::ChildLimits asNobody{-1, true};
    const QString sorting = TestEnv::inChild(
        [&] {
            FaultInjection::Scope hook([](Op op, const QString &) { return op == Op::CrossDevice; });
            QElapsedTimer timer;
            timer.start();
            int runs = 0;
            while (timer.elapsed() < 6000 && QFileInfo(big).size() < kSize && QFileInfo::exists(big)) {
                f.now = QDateTime::currentDateTime();
                f.run();
                ++runs;
            }
            return runs > 0 ? QString() : QStringLiteral("no run");
        },
        asNobody);
    int status = 0;
    QCOMPARE(::waitpid(writer, &status, 0), writer);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) != 3, "the file was removed before it was whole");
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY2(sorting.isEmpty(), qPrintable(sorting));
    QCOMPARE(entries(f.pictures), QStringList());
    QCOMPARE(TestEnv::readFile(big), data);

    // A second download stalls half-way, holding its file open; the slot
    // runs 8 s and 60 s into the stall, and again ten minutes after both
    // writers are done. Whether another user's writer goes on cannot be
    // told, however long its file has been unchanged: neither file is ever
    // taken, and both stand whole where they were written.
    const QString stalled = f.watched + "stalled.bin";
    const QByteArray stalledData = data.left(1 << 20);
    PausedWriter paused(stalled, stalledData);
    QVERIFY(paused.paused());
    const QString stalledRuns = TestEnv::inChild(
        [&] {
            FaultInjection::Scope hook([](Op op, const QString &) { return op == Op::CrossDevice; });
            for (const int seconds : {8, 60}) {
                f.now = QDateTime::currentDateTime().addSecs(seconds);
                f.run();
            }
            return QString();
        },
        asNobody);
    const QString written = paused.finish();
    QVERIFY2(written.isEmpty(), qPrintable(written));
    QVERIFY2(TestEnv::readFile(stalled) == stalledData || TestEnv::readFile(f.pictures + "stalled.bin") == stalledData,
             "the stalled writer's whole file exists nowhere");
    QVERIFY2(stalledRuns.isEmpty(), qPrintable(stalledRuns));
    const QString later = TestEnv::inChild(
        [&] {
            FaultInjection::Scope hook([](Op op, const QString &) { return op == Op::CrossDevice; });
            f.now = QDateTime::currentDateTime().addSecs(600);
            f.run();
            return QString();
        },
        asNobody);
    QVERIFY2(later.isEmpty(), qPrintable(later));
    QCOMPARE(entries(f.pictures), QStringList());
    QCOMPARE(TestEnv::readFile(big), data);
    QCOMPARE(TestEnv::readFile(stalled), stalledData);
}

void TstSlotRun::copyRuleSlackOnlyWhereTimesAreWholeSeconds_data()
{
    QTest::addColumn<bool>("wholeSeconds");
    // A FAT-like target keeps the copy's time in 2-second steps: what stands
    // there with the source's size and a time up to 2 s off is the slot's
    // own earlier copy, renewed without a question.
    QTest::newRow("target keeps whole seconds") << true;
    // Where times are kept to the nanosecond, a file of the same size whose
    // time merely lies near the source's (unpacked from an archive, a
    // camera's) is someone else's: asked about, and kept on Cancel.
    QTest::newRow("target keeps nanoseconds") << false;
}

void TstSlotRun::copyRuleSlackOnlyWhereTimesAreWholeSeconds()
{
    QFETCH(bool, wholeSeconds);
    Fixture f;
    const QString a = f.addFile("a.txt", "AAAA");
    f.addRule("txt", f.pictures, true);
    TestEnv::writeFile(f.pictures + "a.txt", "BBBB a.txt"); // the same size
    const qint64 second = 1000000000;
    auto setTime = [](const QString &path, qint64 ns) {
        const struct timespec t[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
    };
    setTime(a, 1600000000 * second + 700000000);
    setTime(f.pictures + "a.txt", 1600000001 * second);

    FaultInjection::Scope hook([&](Op op, const QString &) { return wholeSeconds && op == Op::CoarseTimes; });
    f.view.replaceAnswers = {ReplaceAnswer::Cancel};
    f.run();
    QCOMPARE(int(f.view.questions.size()), wholeSeconds ? 0 : 1);
    QCOMPARE(TestEnv::readFile(f.pictures + "a.txt"), wholeSeconds ? QByteArray("AAAA a.txt") : QByteArray("BBBB a.txt"));
    QCOMPARE(TestEnv::readFile(a), QByteArray("AAAA a.txt"));
}

// A watched folder that comes with an overlay's image, with two subfolders:
// the first file moved out of it gives it and its subfolder a new birth time.
// The slot still sorts every file and stays on.
void TstSlotRun::anOverlayFolderIsWatchedWhole()
{
    Fixture f;
    Mounts::Overlay overlay(f.env.makeHomeFolder("layers"));
    const QStringList names = Mounts::writeTwoSubfolders(overlay.lower + "/Watched/", 5);
    if (const QString why = overlay.make(); !why.isEmpty())
        QSKIP(qPrintable(why));
    f.addRule("jpg", f.pictures);
    f.thread.Thread_Run({f.rules, overlay.mountPoint + "/Watched", true});
    QCOMPARE(entries(f.pictures), names);
    QCOMPARE(f.view.calls.filter("switch off"), QStringList());
}

void TstSlotRun::oneLookServesEveryFolderASlotTakesFrom_data()
{
    QTest::addColumn<bool>("stick"); // a real FUSE stick, or the fault seams on the disk
    QTest::newRow("FUSE exFAT stick") << true;
    QTest::newRow("seams") << false;
}

// A slot watching a card mounted for every user, its subfolders searched:
// the photos of three folders leave it for the user's Pictures after one
// look at the user's processes for the whole run.
void TstSlotRun::oneLookServesEveryFolderASlotTakesFrom()
{
    QFETCH(bool, stick);
    if (::geteuid() != 0)
        QSKIP("needs root to run the slot as nobody (and to mount the stick)");
    Fixture f;
    f.env.handOverToNobody(); // the slot runs as nobody
    Mounts::EveryonesCard everyones;
    if (const QString why = everyones.make(f.env.home(), stick); !why.isEmpty())
        QSKIP(qPrintable(why));
    f.watched = everyones.path;
    f.addRule("jpg", f.pictures);
    const QStringList photos{"100/a.jpg", "101/b.jpg", "102/c.jpg"};
    for (const QString &photo : photos)
        QVERIFY(everyones.put(photo, "photo " + photo.toUtf8()));
    const QString complaint = TestEnv::inChild(
        [&] {
            int looks = 0;
            FaultInjection::Scope seam(everyones.seams(&looks));
            f.run(true);
            return looks == 1 ? QString() : QStringLiteral("%1 looks at the processes").arg(looks);
        },
        {-1, true});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    QCOMPARE(entries(f.pictures), QStringList({"a.jpg", "b.jpg", "c.jpg"}));
    for (const QString &photo : photos)
        QCOMPARE(TestEnv::readFile(f.pictures + photo.mid(4)), "photo " + photo.toUtf8());
}
