// The batch sort run, headless: what it shows and asks, what it does to the
// files and what its undo log says.
#include "FakeSortRunView.h"
#include "Mounts.h"
#include "TestEnv.h"
#include "engine/QuestionRelay.h"
#include "engine/SortThreadClass.h"
#include "engine/UndoThreadClass.h"
#include "intake/BatchIntake.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"

#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using FaultInjection::Op;
Q_DECLARE_METATYPE(FaultInjection::Op)
Q_DECLARE_METATYPE(StopAnswer)

namespace {

QStringList endSteps(bool quit)
{
    return {"status R e a d y", quit ? "ended quit" : "ended"};
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The identity of the item at `path` as the undo log keeps a placed item's:
// with the card it is on.
FileOps::Identity placedIdentity(const QString &path)
{
    const FileOps::FolderHandle folder = FileOps::FolderHandle::open(QFileInfo(path).path());
    FileOps::Identity id = FileOps::identityOf(folder, QFileInfo(path).fileName()).value_or(FileOps::Identity{});
    id.volume = FileOps::cardOf(folder, id);
    return id;
}

// A drop folder with the batch files, two target folders, a rule table and
// the run with its fake window.
struct Fixture
{
    TestEnv env;
    QString drop = env.makeHomeFolder("Drop");
    QString pictures = env.makeHomeFolder("Pictures");
    QString music = env.makeHomeFolder("Music");
    std::shared_ptr<RuleTable> rules = std::make_shared<RuleTable>();
    std::shared_ptr<BatchSnapshot> batch = std::make_shared<BatchSnapshot>();
    FakeSortRunView view;
    SortThreadClass sortThread{view};

    Fixture()
    {
        batch->generation = 7;
        env.makeSettingsFolder();
    }

    QString addFile(const QString &name, const QByteArray &data = "new data")
    {
        TestEnv::writeFile(drop + name, data + ' ' + name.toUtf8());
        batch->entries.push_back(entryForItem(drop + name));
        return drop + name;
    }
    Rule &addRule(const QString &xt, const QString &target, bool copy = false)
    {
        rules->rules.push_back(activeRule(xt, target, copy));
        return rules->rules.back();
    }
    void run(bool autoQuit = false) { sortThread.Event_Run({rules, batch, autoQuit}); }
    // The transcript from the first call that starts with `from`.
    QStringList callsFrom(const QString &from) const
    {
        for (int i = 0; i < view.calls.size(); ++i)
            if (view.calls[i].startsWith(from))
                return view.calls.mid(i);
        return {};
    }
};

} // namespace

class TstSortRun : public QObject
{
    Q_OBJECT

    // The soft limit of descriptors this program set at its start (0: none).
    rlim_t m_startSoft = 0;

private slots:
    void initTestCase();
    void oneFile();
    void emptyBatch();
    void outcomesOfEveryKind();
    void yesAndReplaceAll();
    void cancelLeavesBothFiles();
    void stopPrompt_data();
    void stopPrompt();
    void missingTargetAbortsRun_data();
    void missingTargetAbortsRun();
    void failedPlacementIsNotPlaced_data();
    void failedPlacementIsNotPlaced();
    void sourceThatCannotBeRemovedCountsAsCopy_data();
    void sourceThatCannotBeRemovedCountsAsCopy();
    void anotherUsersStalledDownloadIsKeptWhole();
    void driveMountedForEveryUserIsSortedOntoAndOff_data();
    void oneLookServesEveryFolderARunTakesFrom_data();
    void oneLookServesEveryFolderARunTakesFrom();
    void undoLooksOnceForEveryFolderItTakesFilesBackFrom_data();
    void undoLooksOnceForEveryFolderItTakesFilesBackFrom();
    void driveMountedForEveryUserIsSortedOntoAndOff();
    void copyTargetAppearingAndVanishingIsNotPlaced();
    void failureStillTakesEndSteps_data();
    void failureStillTakesEndSteps();
    void secondStartIsRefused();
    void questionsReachTheGuiThread();
    void replacedItemsOfEveryKind();
    void dateFolderLinkOfAnotherUserIsNotFollowed();
    void dateFolderSwappedForALinkBeforePlacing_data();
    void dateFolderSwappedForALinkBeforePlacing();
    void replaceAllIntoDateFoldersRecordsOncePerFolder_data();
    void replaceAllIntoDateFoldersRecordsOncePerFolder();
    void runsMayHoldTheDescriptorsTheSystemAllows();
    void dateFolderChangedBetweenFiles_data();
    void dateFolderChangedBetweenFiles();
    void dateFolderLinkRetargetedBetweenFiles();
    void targetFolderChangedDuringRun_data();
    void targetFolderChangedDuringRun();
    void droppedFolderChangedBeforeSortRedirectsNothing_data();
    void droppedFolderChangedBeforeSortRedirectsNothing();
    void folderSwappedInALoopDuringSortRedirectsNothing_data();
    void folderSwappedInALoopDuringSortRedirectsNothing();
    void itemsHandedOverByThemselvesStayWithTheirFolder_data();
    void itemsHandedOverByThemselvesStayWithTheirFolder();
};

// As a desktop session under systemd starts a program: 1,024 descriptors
// under a higher hard limit, which the runs raise.
void TstSortRun::initTestCase()
{
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 2048)
        return;
    limit.rlim_cur = 1024;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    m_startSoft = limit.rlim_cur;
}

void TstSortRun::oneFile()
{
    Fixture f;
    f.addRule("mp3", f.music);
    f.addRule("jpg", f.pictures);
    const QString source = f.addFile("a.JPG");
    f.run();

    QCOMPARE(f.view.calls, QStringList({"started", "lights A..",
                                        "status Sorting file 1 of 1", "lights .A.", "lights ..A", "row 0 Pictures",
                                        "status All files have been sorted.", "lights ..."})
                               + endSteps(false));
    QCOMPARE(f.view.outcomes, 1);
    QCOMPARE(f.view.generations, std::vector<quint64>{7});
    QVERIFY(!QFileInfo::exists(source));
    QCOMPARE(TestEnv::readFile(f.pictures + "a.JPG"), QByteArray("new data a.JPG"));

    QVERIFY(f.view.undoLog);
    const UndoLog &log = *f.view.undoLog;
    QCOMPARE(log.batchGeneration(), quint64(7));
    QCOMPARE(log.size(), 1);
    const UndoEntry &e = log.at(0);
    QVERIFY(e.placed);
    QCOMPARE(e.Name, QStringLiteral("a.JPG"));
    QCOMPARE(e.Pfad, f.pictures);
    QCOMPARE(e.sourcePath(), source);
    QCOMPARE(e.placedPath(), f.pictures + "a.JPG");
    // The folder it came from is the batch entry's own record, trail and
    // all, not a copy of it for every placed file.
    QCOMPARE(e.origin, f.batch->entries.at(0).folder);
    QVERIFY(e.originTrail());
    QVERIFY(!e.copy);
    QCOMPARE(e.identity, placedIdentity(f.pictures + "a.JPG"));
}

void TstSortRun::emptyBatch()
{
    Fixture f;
    f.addRule("ANY", f.pictures);
    f.sortThread.StopSorting = true;
    f.run(true);
    QCOMPARE(f.view.calls, QStringList({"started",
                                        "status No file to sort."})
                               + endSteps(true));
    QVERIFY(f.view.undoLog && f.view.undoLog->isEmpty());
    QVERIFY(!f.sortThread.StopSorting);
}

void TstSortRun::outcomesOfEveryKind()
{
    Fixture f;
    f.addRule("jpg", f.pictures);
    Rule &dated = f.addRule("mp3", f.music, true);
    dated.AutoDateMenu = "5";
    dated.AutoDateSortMenu = "1";
    dated.AutoDatePrefix = "Song ";

    f.addFile("a.jpg");
    f.addFile("b.txt");
    const QString song = f.addFile("c.mp3");
    QFile(song).open(QIODevice::ReadWrite);
    const struct timespec t[2] = {{1601900000, 0}, {1601900000, 0}}; // 5 October 2020
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(song).constData(), t, 0), 0);
    f.batch->entries.push_back(entryForItem(f.drop + "d.jpg")); // dropped, then deleted
    TestEnv::writeFile(f.pictures + "e.jpg", "already sorted");
    f.batch->entries.push_back(entryForItem(f.pictures + "e.jpg"));
    f.addFile("f.jpg");

    f.run();
    const QString sub = QDateTime::fromSecsSinceEpoch(1601900000).toString("'Song 'yyyy-MM");
    const std::map<int, QString> rows{{0, "Pictures"},
                                      {1, "No Rule found for this file."},
                                      {2, sub},
                                      {3, "Not placed: The source file does not exist."},
                                      {4, "Not placed: The file is already in this folder."},
                                      {5, "Pictures"}};
    QCOMPARE(f.view.rows, rows);
    for (const auto &[r, text] : rows)
        QCOMPARE(f.view.pathsNamed(r), QStringList()); // none of these texts names a path
    QCOMPARE(f.view.outcomes, 6);
    QCOMPARE(f.view.messages, QStringList{"The Source file does not exist.\n\nPlease check the dropped files."});
    QVERIFY(f.view.replaceQuestions.empty());
    QCOMPARE(f.view.statuses.mid(f.view.statuses.size() - 2),
             QStringList({"All files have been sorted.", "R e a d y"}));

    const UndoLog &log = *f.view.undoLog;
    QCOMPARE(log.size(), 6);
    QStringList names, folders;
    for (const UndoEntry &e : log.entries()) {
        names << e.Name;
        folders << e.Pfad;
    }
    QCOMPARE(names, QStringList({"a.jpg", "::::::", "c.mp3", "::::::", "::::::", "f.jpg"}));
    QCOMPARE(folders, QStringList({f.pictures, "::::::", f.music + sub + "/", "::::::", "::::::", f.pictures}));
    QVERIFY(log.at(2).copy);
    QVERIFY(!log.at(1).placed && !log.at(3).placed && !log.at(4).placed);

    QCOMPARE(TestEnv::readFile(song), QByteArray("new data c.mp3")); // a copy leaves its source
    QCOMPARE(TestEnv::readFile(f.music + sub + "/c.mp3"), QByteArray("new data c.mp3"));
    QCOMPARE(TestEnv::readFile(f.pictures + "e.jpg"), QByteArray("already sorted"));
    QCOMPARE(entries(f.drop), QStringList({"b.txt", "c.mp3"}));
}

void TstSortRun::yesAndReplaceAll()
{
    Fixture f;
    f.addRule("jpg", f.pictures);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
        f.addFile(name);
        TestEnv::writeFile(f.pictures + name, "old");
    }
    f.view.replaceAnswers = {ReplaceAnswer::Yes, ReplaceAnswer::ReplaceAll};
    f.run();

    QCOMPARE(f.view.replaceQuestions.size(), size_t(2));
    const ReplaceQuestion &q = f.view.replaceQuestions[0];
    QCOMPARE(q.message, QStringLiteral("The file ''a.jpg'' still exists in the folder. Do you want to replace this file?"));
    QCOMPARE(q.explanation, QStringLiteral("Click ''Yes'' to replace the file. If you want to replace the next files "
                                           "too, press the button ''Replace all''."));
    QCOMPARE(q.actionCaption, QStringLiteral("Yes"));
    QCOMPARE(q.alternateCaption, QStringLiteral("Replace all"));
    QVERIFY(f.view.replaceQuestions[1].message.startsWith("The file ''b.jpg''"));
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QCOMPARE(TestEnv::readFile(f.pictures + name), QByteArray("new data ") + name);
    QCOMPARE(entries(f.drop), QStringList());
    QCOMPARE(entries(f.pictures), QStringList({"a.jpg", "b.jpg", "c.jpg"}));
    QCOMPARE(f.view.undoLog->size(), 3);

    // The next run starts without "Replace all", and with a log of its own.
    auto next = std::make_shared<BatchSnapshot>();
    next->generation = 8;
    f.batch = next;
    f.addFile("d.jpg");
    TestEnv::writeFile(f.pictures + "d.jpg", "old");
    f.view.replaceAnswers = {ReplaceAnswer::Yes};
    f.run();
    QCOMPARE(f.view.replaceQuestions.size(), size_t(3));
    QCOMPARE(f.view.undoLog->size(), 1);
    QCOMPARE(f.view.undoLog->batchGeneration(), quint64(8));
    QCOMPARE(TestEnv::readFile(f.pictures + "d.jpg"), QByteArray("new data d.jpg"));
}

void TstSortRun::cancelLeavesBothFiles()
{
    Fixture f;
    f.addRule("jpg", f.pictures);
    const QString a = f.addFile("a.jpg");
    f.addFile("b.jpg");
    TestEnv::writeFile(f.pictures + "a.jpg", "old a");
    TestEnv::writeFile(f.pictures + "b.jpg", "old b");
    f.view.replaceAnswers = {ReplaceAnswer::Cancel, ReplaceAnswer::Yes};
    f.run();

    // Cancel turns the write light off before the row is written; the run goes on.
    QCOMPARE(f.callsFrom("lights ..A").mid(0, 9),
             QStringList({"lights ..A", "ask replace", "lights ...", "row 0 User cancelled.", "lights A..",
                          "status Sorting file 2 of 2", "lights .A.", "lights ..A", "ask replace"}));
    QCOMPARE(f.view.rows.at(1), QStringLiteral("Pictures"));
    QCOMPARE(TestEnv::readFile(a), QByteArray("new data a.jpg"));
    QCOMPARE(TestEnv::readFile(f.pictures + "a.jpg"), QByteArray("old a"));
    QCOMPARE(TestEnv::readFile(f.pictures + "b.jpg"), QByteArray("new data b.jpg"));
    QCOMPARE(f.view.undoLog->size(), 2);
    QVERIFY(!f.view.undoLog->at(0).placed);
    QCOMPARE(f.view.undoLog->at(0).Name, QStringLiteral("::::::"));
    QVERIFY(f.view.undoLog->at(1).placed);
}

void TstSortRun::stopPrompt_data()
{
    QTest::addColumn<int>("stopAfterRow"); // -1: before the run
    QTest::addColumn<StopAnswer>("answer");
    QTest::addColumn<bool>("asked");
    QTest::newRow("Yes") << 0 << StopAnswer::Yes << true;
    QTest::newRow("No") << 0 << StopAnswer::No << true;
    QTest::newRow("request before the run") << -1 << StopAnswer::No << false;
    QTest::newRow("request during the last file") << 2 << StopAnswer::No << false;
}

void TstSortRun::stopPrompt()
{
    QFETCH(int, stopAfterRow);
    QFETCH(StopAnswer, answer);
    QFETCH(bool, asked);
    Fixture f;
    f.addRule("jpg", f.pictures);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        f.addFile(name);
    if (stopAfterRow < 0)
        f.sortThread.StopSorting = true;
    f.view.afterRow = [&](int row) {
        if (row == stopAfterRow)
            f.sortThread.StopSorting = true; // Escape pressed while this file was handled
    };
    f.view.stopAnswers = {answer};
    f.run(true);

    QCOMPARE(f.view.stopQuestions.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(f.view.stopQuestions[0], QStringLiteral("Do you want to continue with the Sorting process?\n\n"
                                                         "Click ''Yes'' to continue or ''No'' to cancel the process!"));
    if (answer == StopAnswer::No && asked) {
        QCOMPARE(f.callsFrom("row 0"), QStringList({"row 0 Pictures", "lights ...", "ask continue"}) + endSteps(true));
        QCOMPARE(f.view.rows.size(), size_t(1));
        QCOMPARE(f.view.undoLog->size(), 1);
        QCOMPARE(entries(f.drop), QStringList({"b.jpg", "c.jpg"}));
    } else {
        QCOMPARE(f.view.rows.size(), size_t(3));
        QCOMPARE(f.view.statuses.mid(f.view.statuses.size() - 2),
                 QStringList({"All files have been sorted.", "R e a d y"}));
        QCOMPARE(entries(f.drop), QStringList());
        QVERIFY(f.view.quit);
    }
    if (stopAfterRow != 2)
        QVERIFY(!f.sortThread.StopSorting);
}

void TstSortRun::missingTargetAbortsRun_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("at");
    for (const char *why : {"target removed", "unknown date mode", "name leaves target", "subfolder not made"})
        QTest::addRow("%s, third of five", why) << why << 2;
    QTest::newRow("target removed, last file") << "target removed" << 4;
}

void TstSortRun::missingTargetAbortsRun()
{
    QFETCH(QString, why);
    QFETCH(int, at);
    Fixture f;
    const QString scans = f.env.makeHomeFolder("Scans");
    f.addRule("jpg", f.pictures);
    Rule &broken = f.addRule("png", scans);
    if (why == "target removed") {
        QVERIFY(QDir(scans).removeRecursively());
    } else if (why == "unknown date mode") {
        broken.AutoDateMenu = "3";
    } else {
        broken.AutoDateMenu = "2";
        broken.CurrentDateMenu = "2";
        if (why == "name leaves target")
            broken.CurrentDatePrefix = "../";
    }
    FaultInjection::Scope seam([&](Op op, const QString &) {
        return why == "subfolder not made" && op == Op::CreateFolder;
    });
    for (int i = 0; i < 5; ++i)
        f.addFile(i == at ? QStringLiteral("scan.png") : QStringLiteral("%1.jpg").arg(i));
    f.run(true);

    QCOMPARE(f.callsFrom(QStringLiteral("status Sorting file %1 of 5").arg(at + 1)),
             QStringList({QStringLiteral("status Sorting file %1 of 5").arg(at + 1), "lights .A.", "lights ..A",
                          "message The Target folder does not exist.\n\nPlease check the target folder.",
                          "status Sorting have been aborted.", "lights ..."})
                 + endSteps(true));
    QCOMPARE(f.view.rows.size(), size_t(at));
    QCOMPARE(f.view.outcomes, at);
    QCOMPARE(f.view.undoLog->size(), at);
    QCOMPARE(entries(f.drop).size(), qsizetype(5 - at));
    QVERIFY(entries(f.env.home()).contains("Drop"));
    QCOMPARE(entries(f.env.home()).size(), why == "target removed" ? 3 : 4); // nothing made beside the targets
    if (QFileInfo::exists(scans))
        QCOMPARE(entries(scans), QStringList());
}

void TstSortRun::failedPlacementIsNotPlaced_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("existing"); // none, file or (empty) folder
    QTest::addColumn<bool>("crossDevice");
    QTest::newRow("move, rename fails") << Op::Rename << false << "none" << false;
    QTest::newRow("copy, data fails half-way") << Op::Copy << true << "none" << false;
    QTest::newRow("copy over file, data fails half-way") << Op::Copy << true << "file" << false;
    QTest::newRow("move over file, rename fails") << Op::Rename << false << "file" << false;
    QTest::newRow("move over folder, rename fails") << Op::Rename << false << "folder" << false;
    QTest::newRow("other fs move, data fails half-way") << Op::Copy << false << "none" << true;
    QTest::newRow("other fs move over file, flush fails") << Op::Flush << false << "file" << true;
}

void TstSortRun::failedPlacementIsNotPlaced()
{
    QFETCH(Op, op);
    QFETCH(bool, copy);
    QFETCH(QString, existing);
    QFETCH(bool, crossDevice);
    Fixture f;
    f.addRule("jpg", f.pictures, copy);
    const QString a = f.addFile("a.jpg");
    f.addFile("b.jpg");
    if (existing == "file")
        TestEnv::writeFile(f.pictures + "a.jpg", "old");
    else if (existing == "folder")
        QVERIFY(QDir().mkdir(f.pictures + "a.jpg"));
    f.view.replaceAnswers = {ReplaceAnswer::Yes};

    bool failed = false;
    FaultInjection::Scope seam([&](Op o, const QString &path) {
        if (crossDevice && o == Op::CrossDevice)
            return true;
        // With an item at the target, the step of the replacement fails.
        const bool replacing = existing != "none";
        if (!failed && o == op && path == f.pictures + "a.jpg" && (!replacing || !f.view.replaceQuestions.empty()))
            return failed = true;
        return false;
    });
    f.run();

    QVERIFY(failed);
    QCOMPARE(f.view.replaceQuestions.size(), size_t(existing == "none" ? 0 : 1));
    QVERIFY2(f.view.rows.at(0).startsWith("Not placed: "), qPrintable(f.view.rows.at(0)));
    QVERIFY(f.view.rows.at(0).size() > 14);
    QCOMPARE(f.view.rows.at(1), QStringLiteral("Pictures"));
    QVERIFY(!f.view.undoLog->at(0).placed);
    QCOMPARE(f.view.undoLog->at(0).Pfad, QStringLiteral("::::::"));
    QVERIFY(f.view.undoLog->at(1).placed);

    QCOMPARE(TestEnv::readFile(a), QByteArray("new data a.jpg"));
    if (existing == "file")
        QCOMPARE(TestEnv::readFile(f.pictures + "a.jpg"), QByteArray("old"));
    else if (existing == "folder")
        QVERIFY(QFileInfo(f.pictures + "a.jpg").isDir());
    else
        QVERIFY(!QFileInfo::exists(f.pictures + "a.jpg"));
    QCOMPARE(entries(f.pictures), existing == "none" ? QStringList{"b.jpg"} : QStringList({"a.jpg", "b.jpg"}));
}

void TstSortRun::sourceThatCannotBeRemovedCountsAsCopy_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("reason"); // part of the row's text
    QTest::addColumn<QString>("named");  // the path the text names: the source, or the placed file
    QTest::newRow("source cannot be removed") << "remove" << "Cannot remove " << "source";
    QTest::newRow("folder flush fails") << "flush" << "Cannot flush the folder of " << "placed";
    QTest::newRow("source changed after the copy") << "changed" << "changed while it was being moved" << "source";
}

void TstSortRun::sourceThatCannotBeRemovedCountsAsCopy()
{
    QFETCH(QString, why);
    QFETCH(QString, reason);
    QFETCH(QString, named);
    Fixture f;
    f.addRule("jpg", f.pictures);
    const QString a = f.addFile("a.jpg");
    const QString placed = f.pictures + "a.jpg";
    // The copy's data is flushed first, then the folder it was renamed into.
    int flushes = 0;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Flush && path == placed && ++flushes == 2) {
            if (why == "changed") {
                QFile source(a);
                if (source.open(QIODevice::Append))
                    source.write(" and more");
            }
            return why == "flush";
        }
        return op == Op::CrossDevice || (why == "remove" && op == Op::Remove && path == a);
    });
    f.run();

    // The move to the other file system placed the file but kept the source:
    // the row says the move failed, and undoing it must remove the placed
    // item, not move anything back.
    QCOMPARE(flushes, 2);
    const QString row = f.view.rows.at(0);
    QVERIFY2(row.startsWith("Not moved: copied to Pictures, the original was kept (") && row.contains(reason),
             qPrintable(row));
    // The list may cut the path, never the words that say why.
    QCOMPARE(f.view.pathsNamed(0), QStringList{named == "source" ? a : placed});
    QCOMPARE(TestEnv::readFile(a), QByteArray(why == "changed" ? "new data a.jpg and more" : "new data a.jpg"));
    QCOMPARE(TestEnv::readFile(placed), QByteArray("new data a.jpg"));
    const UndoEntry &e = f.view.undoLog->at(0);
    QVERIFY(e.placed);
    QVERIFY(e.copy);
    QCOMPARE(e.placedPath(), placed);
    QCOMPARE(e.identity, placedIdentity(placed));
}

// A download of another user into a shared drop folder stalls; the user
// sorts it to another file system 8 s and then 60 s into the stall. Whether
// its writer goes on cannot be told, so it is never taken: the row says why,
// and the writer's whole file stands where it was written.
void TstSortRun::anotherUsersStalledDownloadIsKeptWhole()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the writer and the sort as two other users");
    Fixture f;
    f.addRule("bin", f.pictures);
    f.env.handOverToNobody(); // the sort runs as nobody
    QCOMPARE(::chmod(QFile::encodeName(f.drop).constData(), 0777), 0);
    const QString big = f.drop + "big.bin";
    QByteArray data(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    PausedWriter writer(big, data);
    QVERIFY(writer.paused());
    f.batch->entries.push_back(entryForItem(big));

    const QString sorting = TestEnv::inChild(
        [&] {
            FaultInjection::Scope seam([](Op op, const QString &) { return op == Op::CrossDevice; });
            for (const int stalled : {8, 60}) {
                Clock::Scope clock([&] { return QDateTime::currentDateTime().addSecs(stalled); });
                f.view.rows.clear();
                f.run();
                const QString kept = QStringLiteral("Not placed: ") + big
                    + " was kept: another program may still be writing it";
                const QString row = f.view.rows.count(0) ? f.view.rows.at(0) : QString();
                if (row != kept || !f.view.undoLog || f.view.undoLog->at(0).placed)
                    return QStringLiteral("after %1 s: %2").arg(stalled).arg(row);
                if (f.view.pathsNamed(0) != QStringList{big})
                    return QStringLiteral("paths marked: %1").arg(f.view.pathsNamed(0).join(QLatin1Char('|')));
            }
            return QString();
        },
        {-1, true});
    const QString written = writer.finish();
    QVERIFY2(written.isEmpty(), qPrintable(written));
    QVERIFY2(TestEnv::readFile(big) == data || TestEnv::readFile(f.pictures + "big.bin") == data,
             "the writer's whole file exists nowhere");
    QVERIFY2(sorting.isEmpty(), qPrintable(sorting));
    QCOMPARE(TestEnv::readFile(big), data);
    QCOMPARE(entries(f.pictures), QStringList());
}

void TstSortRun::driveMountedForEveryUserIsSortedOntoAndOff_data()
{
    QTest::addColumn<bool>("stick"); // a real FUSE stick, or the fault seams on the disk
    QTest::addColumn<bool>("undone"); // the sort is undone at once
    QTest::newRow("FUSE exFAT stick, sorted as nobody") << true << false;
    QTest::newRow("seams") << false << false;
    QTest::newRow("FUSE exFAT stick, sorted and undone as nobody") << true << true;
    QTest::newRow("seams, undone") << false << true;
}

// A stick that root mounted for every user (every item root's, every folder
// open to all): a plain user's sort copies a clip into its DCIM and moves a
// film into its VIDEO (whose dates the FUSE driver refuses: the rows say so),
// and moves the photos handed over from the stick into Pictures on the main
// disk, as mv would. Undone, the clip's copy, dates and all as the sort left
// it, goes, and the others go back: the photos without their dates, which
// their rows say.
void TstSortRun::driveMountedForEveryUserIsSortedOntoAndOff()
{
    QFETCH(bool, stick);
    QFETCH(bool, undone);
    if (stick && ::geteuid() != 0)
        QSKIP("needs root to mount the stick and to sort as nobody");
    Fixture f;
    const QString clip = f.addFile("clip.mov");
    const QString film = f.addFile("film.mp4");
    Mounts::ExfatStick drive = Mounts::ExfatStick::forEveryUser();
    QString card;
    if (stick) {
        f.env.handOverToNobody(); // the sort runs as nobody
        if (const QString why = drive.make(f.env.home()); !why.isEmpty())
            QSKIP(qPrintable(why));
        card = drive.mountPoint + "/";
    } else {
        card = f.env.makeHomeFolder("card");
    }
    for (const char *folder : {"DCIM", "VIDEO", "photos"})
        QVERIFY(QDir().mkpath(card + folder));
    f.addRule("mov", card + "DCIM", true);
    f.addRule("mp4", card + "VIDEO");
    f.addRule("jpg", f.pictures);
    for (const char *photo : {"a.jpg", "b.jpg"}) {
        TestEnv::writeFile(card + "photos/" + photo, QByteArray("photo ") + photo);
        f.batch->entries.push_back(entryForItem(card + "photos/" + photo));
    }

    const QString sorting = [&] {
        auto sort = [&] {
            FaultInjection::Scope seam([&](Op op, const QString &path) {
                if (stick)
                    return false;
                return op == Op::CrossDevice
                    || (path.startsWith(card)
                        && (op == Op::MountOwner || op == Op::RefuseDates || op == Op::RefuseLease));
            });
            f.run();
            const QString notKept = QStringLiteral(" (placed, its dates could not be kept: Operation not permitted)");
            const QStringList expected{"DCIM" + notKept, "VIDEO" + notKept, "Pictures", "Pictures"};
            const auto rows = [&f] {
                QStringList out;
                for (int i = 0; i < 4; ++i)
                    out << (f.view.rows.count(i) ? f.view.rows.at(i) : QString());
                return out;
            };
            if (rows() != expected)
                return rows().join(QStringLiteral(" | "));
            if (!undone)
                return QString();
            f.view.rows.clear();
            UndoThreadClass undo{f.view};
            undo.Event_Run({f.view.undoLog, false});
            // The photos go back onto the stick, which refuses them their
            // dates too.
            const QString back = UndoThreadClass::kMovedBack;
            const QString backWithout
                = QStringLiteral("The file has been moved back (its dates could not be kept: Operation not permitted).");
            const QStringList undoneRows{UndoThreadClass::kCopyRemoved, back, backWithout, backWithout};
            return rows() == undoneRows ? QString() : QStringLiteral("undone: ") + rows().join(QStringLiteral(" | "));
        };
        return stick ? TestEnv::inChild(sort, {-1, true}) : sort();
    }();
    QVERIFY2(sorting.isEmpty(), qPrintable(sorting));

    if (undone) {
        QCOMPARE(entries(card + "DCIM"), QStringList());
        QCOMPARE(entries(card + "VIDEO"), QStringList());
        QCOMPARE(TestEnv::readFile(clip), QByteArray("new data clip.mov"));
        QCOMPARE(TestEnv::readFile(film), QByteArray("new data film.mp4"));
        QCOMPARE(entries(card + "photos"), QStringList({"a.jpg", "b.jpg"}));
        QCOMPARE(entries(f.pictures), QStringList());
        return;
    }
    QCOMPARE(TestEnv::readFile(card + "DCIM/clip.mov"), QByteArray("new data clip.mov"));
    QCOMPARE(TestEnv::readFile(clip), QByteArray("new data clip.mov"));
    QCOMPARE(TestEnv::readFile(card + "VIDEO/film.mp4"), QByteArray("new data film.mp4"));
    QVERIFY(!QFileInfo::exists(film));
    QCOMPARE(entries(card + "photos"), QStringList());
    QCOMPARE(entries(f.pictures), QStringList({"a.jpg", "b.jpg"}));
    for (const char *photo : {"a.jpg", "b.jpg"})
        QCOMPARE(TestEnv::readFile(f.pictures + photo), QByteArray("photo ") + photo);
}

void TstSortRun::oneLookServesEveryFolderARunTakesFrom_data()
{
    QTest::addColumn<bool>("stick"); // a real FUSE stick, or the fault seams on the disk
    QTest::newRow("FUSE exFAT stick") << true;
    QTest::newRow("seams") << false;
}

// Photos in three folders of a drive mounted for every user, sorted off it
// by a plain user: the user's processes are looked at once for the whole
// run, not once for each folder, and every photo arrives whole.
void TstSortRun::oneLookServesEveryFolderARunTakesFrom()
{
    QFETCH(bool, stick);
    if (::geteuid() != 0)
        QSKIP("needs root to sort as nobody (and to mount the stick)");
    Fixture f;
    f.env.handOverToNobody(); // the sort runs as nobody
    Mounts::EveryonesCard everyones;
    if (const QString why = everyones.make(f.env.home(), stick); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString card = everyones.path;
    f.addRule("jpg", f.pictures);
    const QStringList photos{"DCIM/100/a.jpg", "DCIM/101/b.jpg", "DCIM/102/c.jpg", "DCIM/102/d.jpg"};
    for (const QString &photo : photos) {
        QVERIFY(everyones.put(photo, "photo " + photo.toUtf8()));
        f.batch->entries.push_back(entryForItem(card + photo));
    }

    const QString sorting = TestEnv::inChild(
        [&] {
            int looks = 0;
            FaultInjection::Scope seam(everyones.seams(&looks));
            f.run();
            QStringList wrong;
            for (int i = 0; i < photos.size(); ++i)
                if (f.view.rows[i] != "Pictures")
                    wrong << QStringLiteral("row %1: %2").arg(i).arg(f.view.rows[i]);
            if (looks != 1)
                wrong << QStringLiteral("%1 looks at the processes").arg(looks);
            return wrong.join("; ");
        },
        {-1, true});
    QVERIFY2(sorting.isEmpty(), qPrintable(sorting));
    QCOMPARE(entries(f.pictures), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    for (const QString &photo : photos)
        QCOMPARE(TestEnv::readFile(f.pictures + photo.mid(photo.lastIndexOf('/') + 1)), "photo " + photo.toUtf8());
}

void TstSortRun::undoLooksOnceForEveryFolderItTakesFilesBackFrom_data()
{
    QTest::addColumn<bool>("stick"); // a real FUSE stick, or the fault seams on the disk
    QTest::newRow("FUSE exFAT stick") << true;
    QTest::newRow("seams") << false;
}

// A clip and a film sorted onto a card mounted for every user, into two
// folders, and undone at once by a plain user: they go back to the drop
// folder after one look at the user's processes, not one for each folder.
void TstSortRun::undoLooksOnceForEveryFolderItTakesFilesBackFrom()
{
    QFETCH(bool, stick);
    if (::geteuid() != 0)
        QSKIP("needs root to sort as nobody (and to mount the stick)");
    Fixture f;
    const QString clip = f.addFile("clip.mov");
    const QString film = f.addFile("film.mp4");
    f.env.handOverToNobody(); // the sort and the undo run as nobody
    Mounts::EveryonesCard everyones;
    if (const QString why = everyones.make(f.env.home(), stick); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString card = everyones.path;
    for (const char *folder : {"CLIPS/.keep", "VIDEO/.keep"})
        QVERIFY(everyones.put(folder, {}));
    f.addRule("mov", card + "CLIPS");
    f.addRule("mp4", card + "VIDEO");

    const QString undoing = TestEnv::inChild(
        [&] {
            int looks = 0;
            FaultInjection::Scope seam(everyones.seams(&looks));
            f.run();
            if (!QFileInfo::exists(card + "CLIPS/clip.mov") || !QFileInfo::exists(card + "VIDEO/film.mp4"))
                return QStringLiteral("not sorted onto the card");
            looks = 0;
            f.view.rows.clear();
            UndoThreadClass undo{f.view};
            undo.Event_Run({f.view.undoLog, false});
            QStringList wrong;
            for (int i = 0; i < 2; ++i)
                if (!f.view.rows[i].startsWith(UndoThreadClass::kMovedBack))
                    wrong << QStringLiteral("row %1: %2").arg(i).arg(f.view.rows[i]);
            if (looks != 1)
                wrong << QStringLiteral("%1 looks at the processes").arg(looks);
            return wrong.join("; ");
        },
        {-1, true});
    QVERIFY2(undoing.isEmpty(), qPrintable(undoing));
    QCOMPARE(TestEnv::readFile(clip), QByteArray("new data clip.mov"));
    QCOMPARE(TestEnv::readFile(film), QByteArray("new data film.mp4"));
    QCOMPARE(entries(card + "CLIPS"), QStringList{".keep"});
    QCOMPARE(entries(card + "VIDEO"), QStringList{".keep"});
}

void TstSortRun::copyTargetAppearingAndVanishingIsNotPlaced()
{
    Fixture f;
    f.addRule("jpg", f.pictures, true);
    const QString a = f.addFile("a.jpg");
    const QString target = f.pictures + "a.jpg";
    // On each attempt an item stands at the target as the copy is renamed
    // into place, and is gone again once the copy is cleared away (a named
    // partial copy, as where unnamed files are refused: there is one to clear).
    int renames = 0;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::UnnamedFile)
            return true;
        if (op == Op::Rename && path == target) {
            ++renames;
            TestEnv::writeFile(target, "someone else's");
        } else if (op == Op::Remove && path.startsWith(f.pictures + ".pelmoria-")) {
            QFile::remove(target);
        }
        return false;
    });
    f.run();

    QCOMPARE(renames, 2);
    QVERIFY2(f.view.rows.at(0).startsWith("Not placed: "), qPrintable(f.view.rows.at(0)));
    QVERIFY(f.view.replaceQuestions.empty());
    QVERIFY(!f.view.undoLog->at(0).placed);
    QCOMPARE(entries(f.pictures), QStringList());
    QCOMPARE(TestEnv::readFile(a), QByteArray("new data a.jpg"));
}

void TstSortRun::failureStillTakesEndSteps_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("batch entry without a path") << "no path";
    QTest::newRow("date subfolder under an empty target path") << "no target";
}

void TstSortRun::failureStillTakesEndSteps()
{
    QFETCH(QString, kind);
    Fixture f;
    f.addRule("jpg", f.pictures);
    Rule &dated = f.addRule("png", QString());
    dated.AutoDateMenu = "2";
    dated.CurrentDateMenu = "0";
    f.addFile("a.jpg");
    if (kind == "no path")
        f.batch->entries.push_back({QString(), "ghost.jpg"});
    else
        f.addFile("b.png");
    f.addFile("c.jpg");
    f.run(true);

    QCOMPARE(f.callsFrom("status Sorting file 2 of 3").last(endSteps(false).size() + 2),
             QStringList({"message NOE", "lights ..."}) + endSteps(false));
    QVERIFY(!f.view.quit);
    QCOMPARE(f.view.rows.size(), size_t(1));
    QCOMPARE(f.view.undoLog->size(), 1);
    QVERIFY(QFileInfo::exists(f.drop + "c.jpg"));
}

void TstSortRun::secondStartIsRefused()
{
    Fixture f;
    f.addRule("jpg", f.pictures);
    f.addFile("a.jpg");
    TestEnv::writeFile(f.pictures + "a.jpg", "old");
    QSemaphore asked, answer;
    f.view.beforeReplaceAnswer = [&](const ReplaceQuestion &) {
        asked.release();
        answer.acquire();
    };
    f.view.replaceAnswers = {ReplaceAnswer::Yes};

    QVERIFY(f.sortThread.start({f.rules, f.batch, false}));
    QVERIFY(asked.tryAcquire(1, 10000));
    QVERIFY(f.sortThread.isRunning());
    QVERIFY(!f.sortThread.start({f.rules, f.batch, false}));
    answer.release();
    f.sortThread.wait();
    QVERIFY(!f.sortThread.isRunning());
    QCOMPARE(f.view.undoLog->size(), 1);
    QCOMPARE(TestEnv::readFile(f.pictures + "a.jpg"), QByteArray("new data a.jpg"));

    f.view.beforeReplaceAnswer = nullptr;
    QVERIFY(f.sortThread.start({f.rules, f.batch, false})); // a finished run may be followed by the next
    f.sortThread.wait();
    QCOMPARE(f.view.rows.at(0), QStringLiteral("Not placed: The source file does not exist."));
}

void TstSortRun::questionsReachTheGuiThread()
{
    QObject gui;
    QuestionRelay relay(&gui);
    QThread *askedOn = nullptr;
    std::atomic<int> answer{0};

    std::thread worker([&] {
        answer = relay.ask<int>([&] { askedOn = QThread::currentThread(); return 42; }, -1);
    });
    QTRY_COMPARE(answer.load(), 42);
    worker.join();
    QCOMPARE(askedOn, QThread::currentThread());

    // On quit a waiting question gets its closed answer, and is never shown.
    bool shown = false;
    std::thread waiting([&] {
        answer = int(relay.ask<ReplaceAnswer>([&] { shown = true; return ReplaceAnswer::Yes; }, ReplaceAnswer::Cancel));
    });
    QThread::msleep(50); // the question waits in the queue: no event is handled meanwhile
    relay.close();
    waiting.join();
    QCOMPARE(answer.load(), int(ReplaceAnswer::Cancel));
    QCoreApplication::processEvents();
    QVERIFY(!shown);
    QCOMPARE(relay.ask<int>([] { return 1; }, -1), -1);
}

QTEST_GUILESS_MAIN(TstSortRun)
// "Yes" to the question: an empty folder and a file are replaced, a folder
// that holds anything is never; an old item that cannot be removed is kept
// and the row says where.
void TstSortRun::replacedItemsOfEveryKind()
{
    Fixture f;
    f.addRule("jpg", f.pictures);
    f.addFile("a.jpg");
    f.addFile("b.jpg");
    f.addFile("c.jpg");
    f.addFile("d.jpg");
    QVERIFY(QDir().mkdir(f.pictures + "a.jpg"));                  // empty folder
    TestEnv::writeFile(f.pictures + "b.jpg/holiday.jpg", "kept"); // folder with contents
    TestEnv::writeFile(f.pictures + "c.jpg", "old c");
    TestEnv::writeFile(f.pictures + "d.jpg", "old d");
    const auto inode = [](const QString &path) { return FileOps::identityOf(path).value_or(FileOps::Identity{}).inode; };
    const quint64 oldD = inode(f.pictures + "d.jpg");
    f.view.replaceAnswers = {ReplaceAnswer::ReplaceAll};
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        return op == Op::Remove && inode(path) == oldD;
    });
    f.run();

    QCOMPARE(f.view.rows.at(0), QStringLiteral("Pictures"));
    QCOMPARE(f.view.rows.at(1),
             QStringLiteral("Not placed: The folder %1 holds items and is not replaced.").arg(f.pictures + "b.jpg"));
    QCOMPARE(f.view.rows.at(2), QStringLiteral("Pictures"));
    // The old item that could not be removed stays out of sight, never under
    // the source's name, where it would pass for the unsorted source.
    QVERIFY2(f.view.rows.at(3).startsWith("Pictures (placed, old item kept as " + f.pictures + ".pelmoria-"),
             qPrintable(f.view.rows.at(3)));
    QCOMPARE(TestEnv::readFile(f.pictures + "a.jpg"), QByteArray("new data a.jpg"));
    QCOMPARE(TestEnv::readFile(f.pictures + "b.jpg/holiday.jpg"), QByteArray("kept"));
    QCOMPARE(TestEnv::readFile(f.drop + "b.jpg"), QByteArray("new data b.jpg"));
    QCOMPARE(TestEnv::readFile(f.pictures + "c.jpg"), QByteArray("new data c.jpg"));
    QCOMPARE(TestEnv::readFile(f.pictures + "d.jpg"), QByteArray("new data d.jpg"));
    // The old item stays out of sight where the row says, recorded, so the
    // next start tries again and tells the user.
    QVERIFY(!QFileInfo::exists(f.drop + "d.jpg"));
    const QString kept = f.view.rows.at(3).mid(f.view.rows.at(3).indexOf(f.pictures));
    QCOMPARE(TestEnv::readFile(kept.left(kept.indexOf(')'))), QByteArray("old d"));
    const UndoLog &log = *f.view.undoLog;
    QVERIFY(log.at(0).placed && !log.at(1).placed && log.at(2).placed && log.at(3).placed);
    QCOMPARE(entries(f.pictures).filter(QRegularExpression("^[^.]")), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    // (Here the old item still cannot be removed: the start says where it is.)
    const QStringList told = FileOps::recoverSetAsides();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].startsWith(QStringLiteral("%1 was replaced as agreed, but its old item could not be removed (")
                                    .arg(f.pictures + "d.jpg"))
                 && told[0].endsWith(QStringLiteral("): it is kept as %1.").arg(kept.left(kept.indexOf(')')))),
             qPrintable(told[0]));
}

void TstSortRun::dateFolderLinkOfAnotherUserIsNotFollowed()
{
    if (::geteuid() != 0)
        QSKIP("needs root to give a link to another user");
    Fixture f;
    Clock::Scope today([] { return QDateTime(QDate(2026, 12, 12), QTime(10, 0)); });
    Rule &dated = f.addRule("jpg", f.pictures);
    dated.AutoDateMenu = "2";
    dated.CurrentDateMenu = "2"; // the year
    const QString elsewhere = f.env.makeHomeFolder("elsewhere");
    QVERIFY(QFile::link(elsewhere.chopped(1), f.pictures + "2026"));
    QCOMPARE(::lchown(QFile::encodeName(f.pictures + "2026").constData(), 65534, 65534), 0);
    const QString a = f.addFile("a.jpg");
    f.addFile("b.jpg");
    f.run();

    QVERIFY2(f.view.rows.at(0).startsWith("Not placed: The date folder " + f.pictures + "2026"),
             qPrintable(f.view.rows.at(0)));
    QVERIFY(f.view.rows.at(1).startsWith("Not placed: ")); // the run goes on
    QCOMPARE(entries(elsewhere), QStringList());
    QVERIFY(QFileInfo::exists(a));
    QVERIFY(!f.view.undoLog->at(0).placed);
}

void TstSortRun::dateFolderSwappedForALinkBeforePlacing_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("replacing"); // an old a.jpg in the date folder, and another one where the link leads
    QTest::addColumn<bool>("removed");   // the date folder is removed rather than renamed
    QTest::newRow("move, folder renamed") << false << false << false;
    QTest::newRow("copy, folder renamed") << true << false << false;
    QTest::newRow("move replacing, folder renamed") << false << true << false;
    QTest::newRow("copy replacing, folder renamed") << true << true << false;
    QTest::newRow("move, folder removed") << false << false << true;
    QTest::newRow("copy, folder removed") << true << false << true;
}

// Between finding the date folder and placing into it, someone renames or
// removes it and puts a link to another folder in its place: the file goes
// into the folder that was found, or is not placed; never where the link leads.
void TstSortRun::dateFolderSwappedForALinkBeforePlacing()
{
    QFETCH(bool, copy);
    QFETCH(bool, replacing);
    QFETCH(bool, removed);
    Fixture f;
    Clock::Scope today([] { return QDateTime(QDate(2026, 12, 12), QTime(10, 0)); });
    Rule &dated = f.addRule("jpg", f.pictures, copy);
    dated.AutoDateMenu = "2";
    dated.CurrentDateMenu = "2"; // the year
    const QString dateFolder = f.pictures + "2026";
    const QString renamed = f.pictures + "renamed/";
    const QString elsewhere = f.env.makeHomeFolder("elsewhere");
    const QString a = f.addFile("a.jpg");
    if (replacing) {
        TestEnv::writeFile(dateFolder + "/a.jpg", "old");
        TestEnv::writeFile(elsewhere + "a.jpg", "someone else's");
    }
    f.view.replaceAnswers = {ReplaceAnswer::Yes};
    bool swapped = false;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Place && path == dateFolder + "/a.jpg" && !swapped) {
            swapped = removed ? QDir().rmdir(dateFolder) : QFile::rename(dateFolder, renamed.chopped(1));
            swapped = swapped && QFile::link(elsewhere.chopped(1), dateFolder);
        }
        return false;
    });
    f.run();

    QVERIFY(swapped);
    QCOMPARE(entries(elsewhere), replacing ? QStringList{"a.jpg"} : QStringList());
    if (replacing)
        QCOMPARE(TestEnv::readFile(elsewhere + "a.jpg"), QByteArray("someone else's"));
    QCOMPARE(f.view.replaceQuestions.size(), size_t(replacing ? 1 : 0));
    if (removed) {
        QVERIFY2(f.view.rows.at(0).startsWith("Not placed: "), qPrintable(f.view.rows.at(0)));
        QVERIFY(!f.view.undoLog->at(0).placed);
        QCOMPARE(TestEnv::readFile(a), QByteArray("new data a.jpg"));
    } else {
        QCOMPARE(f.view.rows.at(0), QStringLiteral("2026"));
        QCOMPARE(entries(renamed), QStringList{"a.jpg"});
        QCOMPARE(TestEnv::readFile(renamed + "a.jpg"), QByteArray("new data a.jpg"));
        QCOMPARE(QFileInfo::exists(a), copy);
    }
}

void TstSortRun::replaceAllIntoDateFoldersRecordsOncePerFolder_data()
{
    QTest::addColumn<int>("months");      // date subfolders, one a month
    QTest::addColumn<int>("eachMonth");   // files a month, the months taken in turn
    QTest::addColumn<int>("descriptors"); // the hard limit the run is under; 0: this process's
    QTest::addColumn<QString>("untold");  // a month whose folder's marks tell it from no other
    QTest::newRow("one date subfolder") << 1 << 20 << 0 << QString();
    // More date subfolders than a run once kept, met again and again: a batch
    // from several cameras takes the months in turn.
    QTest::newRow("80 months in rotation") << 80 << 2 << 0 << QString();
    // Where the system lets a process hold 1,024 descriptors, a run keeps 64
    // date subfolders open, fewer than it meets.
    QTest::newRow("80 months in rotation, 1,024 descriptors") << 80 << 2 << 1024 << QString();
    // A folder opened again whose marks cannot show it to be the one the
    // record was written for (as on a stick) gets its record written again.
    QTest::newRow("80 months in rotation, 1,024 descriptors, one month untold") << 80 << 2 << 1024 << "2010-01";
}

// A "Replace all" by the files' month on one disk writes the durable group
// record of the moves into each date subfolder once for the run (two
// flushes: the record and the journal's folder), as one into the rule's
// target folder does, for more date subfolders than the run may keep open,
// in whatever order: the run knows the folders it wrote a record for by what
// they are, not by the descriptors it holds.
void TstSortRun::replaceAllIntoDateFoldersRecordsOncePerFolder()
{
    QFETCH(int, months);
    QFETCH(int, eachMonth);
    QFETCH(int, descriptors);
    QFETCH(QString, untold);
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (descriptors > 0 && limit.rlim_max > rlim_t(descriptors)) {
        // A run reads the limit once for the process: the row runs in a
        // child of its own under that limit.
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setChildProcessModifier([descriptors] {
            const rlimit lower{rlim_t(descriptors), rlim_t(descriptors)};
            if (::setrlimit(RLIMIT_NOFILE, &lower) != 0)
                ::_exit(3);
        });
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("replaceAllIntoDateFoldersRecordsOncePerFolder:%1").arg(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray said = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("PASS   : TstSortRun::replaceAllIntoDateFoldersRecordsOncePerFolder("), said.constData());
        return;
    }
    Fixture f;
    Rule &dated = f.addRule("jpg", f.pictures);
    dated.AutoDateMenu = "5";     // the modification date
    dated.AutoDateSortMenu = "1"; // year and month
    std::map<QString, QStringList> folders; // each date subfolder's names
    for (int i = 0; i < months * eachMonth; ++i) {
        const QDate month = QDate(2010, 1, 15).addMonths(i % months);
        const QString name = QStringLiteral("%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        const QString file = f.addFile(name);
        const qint64 at = QDateTime(month, QTime(12, 0)).toSecsSinceEpoch();
        const struct timespec times[2] = {{at, 0}, {at, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        const QString folder = f.pictures + month.toString("yyyy-MM") + "/";
        TestEnv::writeFile(folder + name, "old");
        folders[folder] << name;
    }
    f.view.replaceAnswers = {ReplaceAnswer::ReplaceAll};
    const QString journal = FileOps::journalFolder() + "/set-aside-";
    std::map<QString, int> groupRecords; // by the folder each names
    const QString untoldFolder = f.pictures + untold;
    int flushes = 0;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::UnstableInodes)
            return !untold.isEmpty() && path.startsWith(untoldFolder);
        // A group record is flushed once written whole; it goes with the
        // run, so it is counted while the run goes.
        flushes += op == Op::Flush;
        if (op != Op::Flush || !path.startsWith(journal))
            return false;
        const QByteArrayList fields = TestEnv::readFile(path).split('\0');
        if (fields.size() > 2 && fields[0] == "pelmoria-replace-group-1")
            ++groupRecords[QFile::decodeName(fields[2])];
        return false;
    });
    f.run();

    QCOMPARE(int(groupRecords.size()), months);
    // The untold month's folder is opened again for each of its files.
    for (const auto &[folder, records] : groupRecords)
        QVERIFY2(records == (folder == untoldFolder ? eachMonth : 1),
                 qPrintable(QStringLiteral("%1: %2 records").arg(folder).arg(records)));
    const int written = untold.isEmpty() ? months : months - 1 + eachMonth;
    QVERIFY2(flushes <= 2 * written, qPrintable(QStringLiteral("%1 flushes").arg(flushes)));
    QCOMPARE(f.view.replaceQuestions.size(), size_t(1));
    QCOMPARE(entries(f.drop), QStringList());
    for (const auto &[folder, names] : folders) {
        QCOMPARE(entries(folder), names);
        for (const QString &name : names)
            QCOMPARE(TestEnv::readFile(folder + name), "new data " + name.toUtf8());
    }
    QCOMPARE(entries(FileOps::journalFolder()).filter(QRegularExpression("^set-aside-")), QStringList());
}

// A run may hold as many descriptors as the system allows the process: the
// soft limit, a desktop session's 1,024 here, is raised to the hard one once
// a run keeps its folders. A child forked afterwards (as the toolkit starts
// the desktop's opener of a file) gets the soft limit back, since a program
// written for it may not cope with more.
void TstSortRun::runsMayHoldTheDescriptorsTheSystemAllows()
{
    if (m_startSoft == 0)
        QSKIP("the hard limit of descriptors leaves nothing to raise");
    Fixture f;
    Rule &dated = f.addRule("jpg", f.pictures);
    dated.AutoDateMenu = "2";
    dated.CurrentDateMenu = "2"; // the year
    f.addFile("a.jpg");
    f.run();
    QCOMPARE(entries(f.drop), QStringList());

    rlimit now{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &now), 0);
    QCOMPARE(now.rlim_cur, now.rlim_max);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        rlimit seen{};
        ::_exit(::getrlimit(RLIMIT_NOFILE, &seen) == 0 && seen.rlim_cur == 1024 ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TstSortRun::dateFolderChangedBetweenFiles_data()
{
    QTest::addColumn<QString>("change"); // what stands at the date folder's name after the first placement
    QTest::newRow("unchanged") << "unchanged";
    QTest::newRow("renamed, a new folder made at its name") << "new folder";
    QTest::newRow("renamed, a link to another folder at its name") << "link";
    QTest::newRow("renamed, nothing at its name") << "nothing";
}

// The run keeps the date folder open between files, but each file goes where
// opening the date folder for it alone would put it; the undo log names the
// date folder as made by the run only for the file it was made for.
void TstSortRun::dateFolderChangedBetweenFiles()
{
    QFETCH(QString, change);
    Fixture f;
    Clock::Scope today([] { return QDateTime(QDate(2026, 12, 12), QTime(10, 0)); });
    Rule &dated = f.addRule("jpg", f.pictures);
    dated.AutoDateMenu = "2";
    dated.CurrentDateMenu = "2"; // the year
    const QString dateFolder = f.pictures + "2026/";
    const QString renamed = f.pictures + "renamed/";
    const QString elsewhere = f.env.makeHomeFolder("elsewhere");
    f.addFile("a.jpg");
    f.addFile("b.jpg");
    bool changed = false;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Place && path == dateFolder + "a.jpg" && !changed) {
            changed = change == "unchanged" || QFile::rename(dateFolder.chopped(1), renamed.chopped(1));
            if (change == "new folder")
                changed = changed && QDir().mkdir(dateFolder);
            else if (change == "link")
                changed = changed && QFile::link(elsewhere.chopped(1), dateFolder.chopped(1));
        }
        return false;
    });
    f.run();

    QVERIFY(changed);
    QCOMPARE(f.view.rows, (std::map<int, QString>{{0, "2026"}, {1, "2026"}}));
    QCOMPARE(entries(f.drop), QStringList());
    const UndoLog &log = *f.view.undoLog;
    QCOMPARE(log.at(0).createdFolder, dateFolder);
    if (change == "unchanged") {
        QCOMPARE(entries(dateFolder), QStringList({"a.jpg", "b.jpg"}));
        QCOMPARE(log.at(1).createdFolder, QString());
        return;
    }
    QCOMPARE(entries(renamed), QStringList{"a.jpg"});
    QCOMPARE(entries(change == "link" ? elsewhere : dateFolder), QStringList{"b.jpg"});
    QCOMPARE(log.at(1).placedPath(), dateFolder + "b.jpg");
    QCOMPARE(log.at(1).createdFolder, change == "nothing" ? dateFolder : QString());
}

// A date folder that is a link of one's own is followed, and judged again for
// every file: pointed elsewhere between two files, it sends the second file
// where it now leads.
void TstSortRun::dateFolderLinkRetargetedBetweenFiles()
{
    Fixture f;
    Clock::Scope today([] { return QDateTime(QDate(2026, 12, 12), QTime(10, 0)); });
    Rule &dated = f.addRule("jpg", f.pictures);
    dated.AutoDateMenu = "2";
    dated.CurrentDateMenu = "2"; // the year
    const QString dateFolder = f.pictures + "2026";
    const QString first = f.env.makeHomeFolder("first");
    const QString second = f.env.makeHomeFolder("second");
    QVERIFY(QFile::link(first.chopped(1), dateFolder));
    f.addFile("a.jpg");
    f.addFile("b.jpg");
    bool retargeted = false;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Place && path == dateFolder + "/a.jpg" && !retargeted)
            retargeted = QFile::remove(dateFolder) && QFile::link(second.chopped(1), dateFolder);
        return false;
    });
    f.run();

    QVERIFY(retargeted);
    QCOMPARE(entries(first), QStringList{"a.jpg"});
    QCOMPARE(entries(second), QStringList{"b.jpg"});
    QCOMPARE(f.view.undoLog->at(1).createdFolder, QString());
}

void TstSortRun::targetFolderChangedDuringRun_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("renamed, a new folder made at its path") << "new folder";
    QTest::newRow("renamed, a link to another folder at its path") << "link";
    QTest::newRow("renamed, nothing at its path") << "nothing";
}

// The run keeps its target folders open between files, but each file still
// goes where the rule's path leads at that moment: the first file, placed
// through the folder already open, stays with that folder.
void TstSortRun::targetFolderChangedDuringRun()
{
    QFETCH(QString, change);
    Fixture f;
    f.addRule("jpg", f.pictures);
    const QString renamed = f.env.makeHomeFolder("Renamed");
    QVERIFY(QDir().rmdir(renamed));
    const QString elsewhere = f.env.makeHomeFolder("Elsewhere");
    f.addFile("a.jpg");
    f.addFile("b.jpg");
    bool changed = false;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Place && path == f.pictures + "a.jpg" && !changed) {
            changed = QFile::rename(f.pictures.chopped(1), renamed.chopped(1));
            if (change == "new folder")
                changed = changed && QDir().mkdir(f.pictures);
            else if (change == "link")
                changed = changed && QFile::link(elsewhere.chopped(1), f.pictures.chopped(1));
        }
        return false;
    });
    f.run();

    QVERIFY(changed);
    QCOMPARE(entries(renamed), QStringList{"a.jpg"});
    if (change == "nothing") {
        QCOMPARE(f.view.rows.size(), size_t(1));
        QVERIFY(f.view.calls.contains("message The Target folder does not exist.\n\nPlease check the target folder."));
        QCOMPARE(entries(f.drop), QStringList{"b.jpg"});
        return;
    }
    QCOMPARE(f.view.rows.size(), size_t(2));
    QCOMPARE(entries(f.drop), QStringList());
    QCOMPARE(entries(change == "link" ? elsewhere : f.pictures), QStringList{"b.jpg"});
    QCOMPARE(f.view.undoLog->at(1).placedPath(), f.pictures + "b.jpg");
}

void TstSortRun::droppedFolderChangedBeforeSortRedirectsNothing_data()
{
    QTest::addColumn<QString>("changed"); // the folder swapped for a link, below the dropped one
    QTest::newRow("subfolder") << QStringLiteral("Sub");
    QTest::newRow("dropped folder itself") << QString();
}

// A folder dropped with "Subfolder" on is walked at the drop; when one of
// its folders is swapped for a link before Sort is pressed, the items found
// there are not placed, and nothing is taken from where the link points.
void TstSortRun::droppedFolderChangedBeforeSortRedirectsNothing()
{
    QFETCH(QString, changed);
    Fixture f;
    f.addRule("jpg", f.pictures);
    const QString box = f.env.makeHomeFolder("Box");
    TestEnv::writeFile(box + "a.jpg", "a");
    TestEnv::writeFile(box + "Sub/b.jpg", "the user's");
    const QString elsewhere = f.env.makeHomeFolder("Elsewhere");
    TestEnv::writeFile(elsewhere + "a.jpg", "not the user's");
    TestEnv::writeFile(elsewhere + "Sub/b.jpg", "not the user's either");
    IntakeState state;
    const IntakeOutcome taken = takeItems({box}, IntakeSource::Drop, IntakeSettings{false, true}, state);
    QCOMPARE(taken.batch.size(), size_t(2));
    f.batch->entries = taken.batch;

    const QString folder = changed.isEmpty() ? box.chopped(1) : box + changed;
    QVERIFY(QDir().rename(folder, folder + "-old"));
    QVERIFY(QFile::link(changed.isEmpty() ? elsewhere.chopped(1) : elsewhere + changed, folder));
    f.run();

    QCOMPARE(TestEnv::readFile(elsewhere + "Sub/b.jpg"), QByteArray("not the user's either"));
    QCOMPARE(TestEnv::readFile(elsewhere + "a.jpg"), QByteArray("not the user's"));
    const QString why = QStringLiteral("Not placed: Its folder changed after it was dropped.");
    if (changed.isEmpty()) {
        QCOMPARE(entries(f.pictures), QStringList());
        QCOMPARE(f.view.rows[0], why);
    } else {
        QCOMPARE(entries(f.pictures), QStringList{"a.jpg"});
        QCOMPARE(TestEnv::readFile(f.pictures + "a.jpg"), QByteArray("a"));
    }
    QCOMPARE(f.view.rows[1], why);
}

void TstSortRun::folderSwappedInALoopDuringSortRedirectsNothing_data()
{
    QTest::addColumn<int>("depth"); // of the swapped folder below the dropped one
    QTest::newRow("depth 1") << 1;
    QTest::newRow("depth 2") << 2;
    QTest::newRow("depth 3") << 3;
}

// A shared inbox: another user who may write one of its folders exchanges
// that folder with a link to the sorting user's private folder, which holds
// files of the same names, in a loop as fast as it can, while the user sorts
// the dropped inbox. Not one private file moves; each of the inbox's files is
// placed or stays where it was.
void TstSortRun::folderSwappedInALoopDuringSortRedirectsNothing()
{
    QFETCH(int, depth);
    Fixture f;
    f.addRule("jpg", f.pictures);
    const QString box = f.env.makeHomeFolder("Inbox");
    QString swapped = box;
    for (int level = 1; level <= depth; ++level)
        swapped += QStringLiteral("L%1/").arg(level);
    FolderSwapRace race(swapped, f.env.makeHomeFolder("Private"));
    IntakeState state;
    f.batch->entries = takeItems({box}, IntakeSource::Drop, IntakeSettings{false, true}, state).batch;
    QCOMPARE(int(f.batch->entries.size()), FolderSwapRace::kFiles);

    QVERIFY(race.race([&] { f.run(); }) > 0);

    int placed = 0;
    race.checkNothingRedirected(f.pictures, &placed);
    QCOMPARE(int(f.view.rows.size()), FolderSwapRace::kFiles);
}

void TstSortRun::itemsHandedOverByThemselvesStayWithTheirFolder_data()
{
    QTest::addColumn<IntakeSource>("source");
    QTest::addColumn<QString>("exchanged"); // the folder of the inbox exchanged with a link before Sort
    QTest::newRow("dropped, nothing exchanged") << IntakeSource::Drop << QString();
    QTest::newRow("opened with, nothing exchanged") << IntakeSource::AppIcon << QString();
    QTest::newRow("dropped, their folder") << IntakeSource::Drop << "theirs/sub";
    QTest::newRow("opened with, their folder") << IntakeSource::AppIcon << "theirs/sub";
    QTest::newRow("opened with, a folder above theirs") << IntakeSource::AppIcon << "theirs";
}

// Another user owns a folder in a shared inbox; the user drops that user's
// files one by one (or opens Pelmoria with them). Before Sort, the other user
// exchanges the files' folder, or one above it, once with a link to the
// user's private folder, which holds files of the same names. Not one private
// file moves, and the rows say why; with nothing exchanged every file is
// placed.
void TstSortRun::itemsHandedOverByThemselvesStayWithTheirFolder()
{
    QFETCH(IntakeSource, source);
    QFETCH(QString, exchanged);
    Fixture f;
    f.addRule("ANY", f.pictures);
    const QString inbox = f.env.makeHomeFolder("Inbox");
    const QString secret = f.env.makeHomeFolder("Private");
    QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0700), 0);
    const QStringList names{"a.jpg", "authorized_keys", "b.txt"};
    QStringList paths;
    for (const QString &name : names) {
        paths << inbox + "theirs/sub/" + name;
        TestEnv::writeFile(paths.last(), "the inbox's");
        TestEnv::writeFile(secret + "sub/" + name, "private");
    }
    IntakeState state;
    f.batch->entries = takeItems(paths, source, IntakeSettings{}, state).batch;
    QCOMPARE(int(f.batch->entries.size()), names.size());
    if (!exchanged.isEmpty())
        QVERIFY(exchangeFolderWithLink(inbox + exchanged, exchanged == "theirs" ? secret.chopped(1) : secret + "sub"));
    f.run();

    QCOMPARE(entries(secret + "sub"), names);
    for (const QString &name : names)
        QCOMPARE(TestEnv::readFile(secret + "sub/" + name), QByteArray("private"));
    if (exchanged.isEmpty()) {
        QCOMPARE(entries(f.pictures), names);
        for (const QString &name : names)
            QCOMPARE(TestEnv::readFile(f.pictures + name), QByteArray("the inbox's"));
        QCOMPARE(f.view.rows, (std::map<int, QString>{{0, "Pictures"}, {1, "Pictures"}, {2, "Pictures"}}));
        return;
    }
    QCOMPARE(entries(f.pictures), QStringList());
    const QString why = QStringLiteral("Not placed: Its folder changed after it was dropped.");
    QCOMPARE(f.view.rows, (std::map<int, QString>{{0, why}, {1, why}, {2, why}}));
    QCOMPARE(entries(inbox + exchanged + ".swap" + (exchanged == "theirs" ? "/sub" : "")), names);
}

#include "tst_sortrun.moc"
