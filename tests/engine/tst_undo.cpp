// The undo run, headless: a sort is taken back without losing a file.
#include "FakeSortRunView.h"
#include "TestEnv.h"
#include "engine/SortThreadClass.h"
#include "engine/UndoThreadClass.h"
#include "intake/BatchIntake.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/FileOps.h"

#include <QDirIterator>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Every item below a folder: kind, bytes (or link target) and modification time.
QMap<QString, QString> tree(const QString &root)
{
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString what;
        if (info.isSymLink())
            what = QStringLiteral("link ") + info.symLinkTarget();
        else if (info.isDir())
            what = QStringLiteral("dir");
        else
            what = QStringLiteral("file ") + QString::fromUtf8(TestEnv::readFile(info.filePath())) + QStringLiteral(" @")
                   + QString::number(info.lastModified().toMSecsSinceEpoch());
        out.insert(info.filePath().mid(root.size()), what);
    }
    return out;
}

struct Fixture
{
    TestEnv env;
    QString drop = env.makeHomeFolder("Drop");
    QString pictures = env.makeHomeFolder("Pictures");
    QString copies = env.makeHomeFolder("Copies");
    QString apps = env.makeHomeFolder("Apps");
    std::shared_ptr<RuleTable> rules = std::make_shared<RuleTable>();
    std::shared_ptr<BatchSnapshot> batch = std::make_shared<BatchSnapshot>();
    FakeSortRunView view;
    SortThreadClass sortThread{view};
    UndoThreadClass undoThread{view};

    Fixture()
    {
        batch->generation = 3;
        env.makeSettingsFolder();
    }

    QString add(const QString &relative, const QByteArray &data = "data")
    {
        const QString path = drop + relative;
        TestEnv::writeFile(path, data + ' ' + relative.toUtf8());
        batch->entries.push_back(entryForItem(path));
        return path;
    }
    void addEntry(const QString &path) { batch->entries.push_back(entryForItem(path)); }
    Rule &rule(const QString &xt, const QString &target, bool copy = false)
    {
        rules->rules.push_back(activeRule(xt, target, copy));
        return rules->rules.back();
    }
    void sort() { sortThread.Event_Run({rules, batch, false}); }
    void undo(bool autoQuit = false)
    {
        view.calls.clear();
        view.rows.clear();
        view.outcomes = 0;
        undoThread.Event_Run({view.undoLog, autoQuit});
    }
};

} // namespace

class TstUndo : public QObject
{
    Q_OBJECT

private slots:
    void sortThenUndoRestoresTheTree();
    void transcriptOfOneEntryAndASkip();
    void emptyLogOnlyEndsAndQuits();
    void casesThatWouldLoseDataLeaveFilesInPlace();
    void changesInsideACopiedFolderSurvive();
    void secondStartIsRefused();
    void copiesOnCoarseTimeFileSystemsAreRecognised();
    void copiedRelativeLinksAreRecognised();
    void failedRemovalOfACopyKeepsIt();
    void itemThatCannotBeConfirmedIsLeftAlone_data();
    void itemThatCannotBeConfirmedIsLeftAlone();
    void putsBackOnlyIntoTheFolderItCameFrom_data();
    void putsBackOnlyIntoTheFolderItCameFrom();
    void aFolderRemadeUnderItsInodeNumberIsAnother_data();
    void aFolderRemadeUnderItsInodeNumberIsAnother();
};

void TstUndo::sortThenUndoRestoresTheTree()
{
    Fixture f;
    Clock::Scope today([] { return QDateTime(QDate(2026, 12, 12), QTime(10, 0)); });
    Rule &dated = f.rule("png", f.pictures);
    dated.AutoDateMenu = "2";
    dated.CurrentDateMenu = "0";
    dated.CurrentDateSuffix = "-Folder";
    f.rule("jpg", f.pictures);
    f.rule("txt", f.copies, true);
    f.rule("app", f.apps, true);
    f.rule("lnk", f.pictures);

    f.add("a.jpg");
    f.add("b.txt");
    f.add("c.png");
    f.add("unmatched.doc");
    f.add("keep.jpg", "new");
    TestEnv::writeFile(f.pictures + "keep.jpg", "old picture"); // replace question: Cancel
    f.add("Tool.app/Contents/info.txt");
    f.batch->entries.pop_back();
    f.addEntry(f.drop + "Tool.app");
    QVERIFY(QFile::link(f.drop + "a.jpg", f.drop + "shortcut.lnk"));
    f.addEntry(f.drop + "shortcut.lnk");
    std::sort(f.batch->entries.begin(), f.batch->entries.end(),
              [](const BatchEntry &x, const BatchEntry &y) { return x.name < y.name; });

    const auto before = tree(f.env.home());
    f.view.replaceAnswers = {ReplaceAnswer::Cancel};
    f.sort();
    QVERIFY(QFileInfo::exists(f.pictures + "2026-12-12-Folder/c.png"));
    QVERIFY(QFileInfo(f.apps + "Tool.app/Contents/info.txt").isFile());
    QVERIFY(QFileInfo(f.pictures + "shortcut.lnk").isSymLink());
    QVERIFY(tree(f.env.home()) != before);

    f.undo();
    QCOMPARE(tree(f.env.home()), before);
    QStringList rows;
    for (const auto &[row, text] : f.view.rows)
        rows << QStringLiteral("%1 %2").arg(f.batch->entries[size_t(row)].name, text);
    QCOMPARE(rows, QStringList({"Tool.app Copy of the file has been removed.", "a.jpg The file has been moved back.",
                                "b.txt Copy of the file has been removed.", "c.png The file has been moved back.",
                                "shortcut.lnk The file has been moved back."}));
    QCOMPARE(f.view.calls.mid(f.view.calls.size() - 2), QStringList({"status R e a d y", "ended undo 3"}));
    QVERIFY(!f.view.quit);
}

void TstUndo::transcriptOfOneEntryAndASkip()
{
    Fixture f;
    f.rule("jpg", f.pictures);
    f.add("a.jpg");
    f.add("z.doc");
    f.sort();
    f.undo(true);
    QCOMPARE(f.view.calls,
             QStringList({"started", "status File 1 of 2", "lights A..", "lights .A.", "lights ..A",
                          "row 0 The file has been moved back.", "lights ...", "status File 2 of 2", "lights A..",
                          "lights ...", "status R e a d y", "ended undo 3 quit"}));
    QCOMPARE(f.view.outcomes, 1); // a skipped entry has no outcome
}

void TstUndo::emptyLogOnlyEndsAndQuits()
{
    Fixture f;
    f.undo(true);
    QCOMPARE(f.view.calls, QStringList({"started", "status R e a d y", "ended undo 0 quit"}));

    // Stopped because the program quits: no entry is touched and the run
    // does not ask to quit a second time.
    f.rule("jpg", f.pictures);
    f.add("a.jpg");
    f.sort();
    f.undoThread.StopUndo = true;
    f.undo(true);
    QVERIFY(f.view.ended && !f.view.ended->quit);
    QVERIFY(QFileInfo::exists(f.pictures + "a.jpg"));
}

// Each of these would destroy a file if the undo guessed from folders.
void TstUndo::casesThatWouldLoseDataLeaveFilesInPlace()
{
    Fixture f;
    f.rule("jpg", f.pictures);
    f.rule("txt", f.copies, true);
    f.add("reused.jpg", "moved");
    f.add("edited.txt", "copied");
    f.add("replaced.txt", "copied");
    f.add("deleted.jpg", "moved");
    f.add("orphan.txt", "copied");
    f.add("swapped.txt", "copied");
    TestEnv::writeFile(f.pictures + "already.jpg", "in place");
    f.addEntry(f.pictures + "already.jpg");
    f.sort();
    QVERIFY(f.view.rows.at(6).startsWith("Not placed"));

    // After the sort the user reuses, edits, replaces and deletes.
    TestEnv::writeFile(f.drop + "reused.jpg", "a new file under the old name");
    QTest::qWait(20); // a new modification time
    TestEnv::writeFile(f.copies + "edited.txt", "edited copy");
    QFile::remove(f.copies + "replaced.txt");
    TestEnv::writeFile(f.copies + "replaced.txt", "copied replaced.txt");
    QFile::remove(f.pictures + "deleted.jpg");
    QFile::remove(f.drop + "orphan.txt");
    // The original deleted and a different file saved under its name.
    QFile::remove(f.drop + "swapped.txt");
    TestEnv::writeFile(f.drop + "swapped.txt", "copied swapped.txt");
    const auto before = tree(f.env.home());

    f.undo();
    QCOMPARE(tree(f.env.home()), before); // nothing moved, nothing deleted
    for (int row = 0; row < 6; ++row)
        QVERIFY2(f.view.rows.at(row).startsWith("Not taken back: "), qPrintable(f.view.rows.at(row)));
    QVERIFY(!f.view.rows.count(6)); // the file that already lay in place was never placed
    QCOMPARE(f.view.calls.last(), QStringLiteral("ended undo 3"));
}

// The undo removes what of a copied folder still matches the original and
// keeps whatever the user edited or added in it.
void TstUndo::changesInsideACopiedFolderSurvive()
{
    Fixture f;
    f.rule("app", f.apps, true);
    for (const char *file : {"Photos.app/a.txt", "Photos.app/sub/b.txt", "Photos.app/sub/c.txt"})
        TestEnv::writeFile(f.drop + file, file);
    f.addEntry(f.drop + "Photos.app");
    f.sort();
    const QString copy = f.apps + "Photos.app/";
    QVERIFY(QFileInfo::exists(copy + "sub/c.txt"));
    QTest::qWait(20);
    TestEnv::writeFile(copy + "sub/b.txt", "edited in the copy");
    TestEnv::writeFile(copy + "sub/new.txt", "only here");

    f.undo();
    QVERIFY(f.view.rows.at(0).startsWith("Not taken back: "));
    QCOMPARE(TestEnv::readFile(copy + "sub/b.txt"), QByteArray("edited in the copy"));
    QCOMPARE(TestEnv::readFile(copy + "sub/new.txt"), QByteArray("only here"));
    QVERIFY(!QFileInfo::exists(copy + "a.txt"));     // unchanged: removed
    QVERIFY(!QFileInfo::exists(copy + "sub/c.txt"));
    QCOMPARE(TestEnv::readFile(f.drop + "Photos.app/sub/b.txt"), QByteArray("Photos.app/sub/b.txt"));
}

void TstUndo::secondStartIsRefused()
{
    Fixture f;
    f.rule("jpg", f.pictures);
    f.add("a.jpg");
    f.sort();
    std::mutex gate;
    gate.lock();
    f.view.afterRow = [&](int) { std::lock_guard wait(gate); };
    QVERIFY(f.undoThread.start({f.view.undoLog, false}));
    QVERIFY(!f.undoThread.start({f.view.undoLog, false}));
    gate.unlock();
    f.undoThread.wait();
    QVERIFY(!f.undoThread.isRunning());
    QVERIFY(QFileInfo::exists(f.drop + "a.jpg"));
}

// A FAT-like target keeps times in 2-second steps: the copies' times differ
// from their originals', and they are still the sort's copies.
void TstUndo::copiesOnCoarseTimeFileSystemsAreRecognised()
{
    Fixture f;
    f.rule("txt", f.copies, true);
    f.rule("app", f.apps, true);
    const QString file = f.add("b.txt");
    TestEnv::writeFile(f.drop + "Tool.app/Contents/info.txt", "info");
    f.addEntry(f.drop + "Tool.app");
    const struct timespec t[2] = {{1601900001, 123456789}, {1601900001, 123456789}}; // an odd second
    for (const QString &path : {file, f.drop + "Tool.app/Contents/info.txt"})
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
    {
        FaultInjection::Scope coarse([](FaultInjection::Op op, const QString &) { return op == FaultInjection::Op::CoarseTimes; });
        f.sort();
    }
    QCOMPARE(QFileInfo(f.copies + "b.txt").lastModified().toSecsSinceEpoch(), 1601900000);
    const auto before = tree(f.drop);
    f.undo();
    QCOMPARE(f.view.rows.at(0), UndoThreadClass::kCopyRemoved);
    QCOMPARE(f.view.rows.at(1), UndoThreadClass::kCopyRemoved);
    QCOMPARE(tree(f.copies), (QMap<QString, QString>{}));
    QCOMPARE(tree(f.apps), (QMap<QString, QString>{}));
    QCOMPARE(tree(f.drop), before);
}

// A relative link points elsewhere from its copy's folder; its link text is
// what makes it the copy.
void TstUndo::copiedRelativeLinksAreRecognised()
{
    Fixture f;
    f.rule("lnk", f.copies, true);
    f.rule("app", f.apps, true);
    f.add("a.jpg");
    QVERIFY(QFile::link("a.jpg", f.drop + "shortcut.lnk"));
    f.addEntry(f.drop + "shortcut.lnk");
    TestEnv::writeFile(f.drop + "Tool.app/info.txt", "info");
    QVERIFY(QFile::link("info.txt", f.drop + "Tool.app/current"));
    f.addEntry(f.drop + "Tool.app");
    f.sort();
    QVERIFY(QFileInfo(f.copies + "shortcut.lnk").isSymLink());
    f.undo();
    QCOMPARE(f.view.rows.at(1), UndoThreadClass::kCopyRemoved);
    QCOMPARE(f.view.rows.at(2), UndoThreadClass::kCopyRemoved);
    QCOMPARE(tree(f.copies), (QMap<QString, QString>{}));
    QCOMPARE(tree(f.apps), (QMap<QString, QString>{}));
    QVERIFY(QFileInfo(f.drop + "shortcut.lnk").isSymLink());
}

void TstUndo::failedRemovalOfACopyKeepsIt()
{
    Fixture f;
    f.rule("txt", f.copies, true);
    f.add("b.txt");
    f.sort();
    {
        FaultInjection::Scope seam([&](FaultInjection::Op op, const QString &path) {
            return op == FaultInjection::Op::Remove && path == f.copies + "b.txt";
        });
        f.undo();
    }
    QVERIFY2(f.view.rows.at(0).startsWith("Not taken back: Cannot remove " + f.copies + "b.txt"),
             qPrintable(f.view.rows.at(0)));
    QCOMPARE(f.view.pathsNamed(0), QStringList{f.copies + "b.txt"});
    QCOMPARE(TestEnv::readFile(f.copies + "b.txt"), QByteArray("data b.txt"));
    QCOMPARE(TestEnv::readFile(f.drop + "b.txt"), QByteArray("data b.txt"));
}

void TstUndo::itemThatCannotBeConfirmedIsLeftAlone_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a new file with the freed inode number") << "reused inode";
    QTest::newRow("identity not read after placing") << "unknown";
}

// A new file at the placed path that has the number of the sorted file's
// freed inode is no proof: its birth or change time tells it apart.
void TstUndo::itemThatCannotBeConfirmedIsLeftAlone()
{
    QFETCH(QString, how);
    Fixture f;
    f.rule("jpg", f.pictures);
    f.add("a.jpg");
    f.sort();
    const UndoEntry sorted = f.view.undoLog->at(0);
    QVERIFY(sorted.identityKnown);
    QVERIFY(QFile::remove(f.pictures + "a.jpg"));
    TestEnv::writeFile(f.pictures + "a.jpg", "somebody else's");
    std::optional<FileOps::Identity> recorded;
    if (how == "reused inode") {
        // As the file system would reuse it: same device and inode number.
        const FileOps::Identity now = *FileOps::identityOf(f.pictures + "a.jpg");
        recorded = sorted.identity;
        recorded->device = now.device;
        recorded->inode = now.inode;
    }
    auto log = std::make_shared<UndoLog>(3);
    log->AddPlaced(sorted.Name, sorted.Pfad, FileOps::Source{{}, sorted.sourceName, sorted.sourcePath()},
                   sorted.origin, false, recorded);
    f.view.undoLog = log;
    f.undo();
    QVERIFY2(f.view.rows.at(0).contains(how == "unknown" ? "could not be identified" : "cannot be confirmed"),
             qPrintable(f.view.rows.at(0)));
    QVERIFY(!QFileInfo::exists(f.drop + "a.jpg"));
    QCOMPARE(TestEnv::readFile(f.pictures + "a.jpg"), QByteArray("somebody else's"));
}

void TstUndo::putsBackOnlyIntoTheFolderItCameFrom_data()
{
    QTest::addColumn<bool>("oneByOne");     // the files handed over one by one, or their folder dropped
    QTest::addColumn<QString>("exchanged"); // the folder of the inbox exchanged with a link after the sort
    QTest::newRow("one by one, nothing exchanged") << true << QString();
    QTest::newRow("one by one, their folder") << true << "theirs/sub";
    QTest::newRow("one by one, a folder above theirs") << true << "theirs";
    QTest::newRow("dropped folder, nothing exchanged") << false << QString();
    QTest::newRow("dropped folder, itself") << false << "theirs";
    QTest::newRow("dropped folder, its subfolder") << false << "theirs/sub";
}

// Another user owns a folder in a shared inbox; the user sorts that user's
// files (two moved, one copied). Once, between the sort and Ctrl+Z, the other
// user exchanges the files' folder, or one above it, with a link to the
// user's private folder. The undo moves nothing into the private folder and
// removes no copy, and every row says why; with nothing exchanged it takes
// everything back.
void TstUndo::putsBackOnlyIntoTheFolderItCameFrom()
{
    QFETCH(bool, oneByOne);
    QFETCH(QString, exchanged);
    Fixture f;
    f.rule("txt", f.copies, true);
    f.rule("ANY", f.pictures);
    const QString inbox = f.env.makeHomeFolder("Inbox");
    const QString secret = f.env.makeHomeFolder("Private");
    QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0700), 0);
    TestEnv::writeFile(secret + "sub/diary", "private");
    const QStringList names{"a.jpg", "authorized_keys", "notes.txt"};
    QStringList paths;
    for (const QString &name : names) {
        paths << inbox + "theirs/sub/" + name;
        TestEnv::writeFile(paths.last(), "theirs " + name.toUtf8());
    }
    IntakeState state;
    f.batch->entries = takeItems(oneByOne ? paths : QStringList{inbox + "theirs"}, IntakeSource::Drop,
                                 IntakeSettings{false, true}, state)
                           .batch;
    QCOMPARE(int(f.batch->entries.size()), names.size());
    f.sort();
    QCOMPARE(QDir(f.pictures).entryList(QDir::Files), QStringList({"a.jpg", "authorized_keys"}));
    QVERIFY(QFileInfo::exists(f.copies + "notes.txt"));

    if (!exchanged.isEmpty())
        QVERIFY(exchangeFolderWithLink(inbox + exchanged, exchanged == "theirs" ? secret.chopped(1) : secret + "sub"));
    const auto before = tree(f.env.home());
    f.undo();

    QCOMPARE(tree(secret).keys(), QStringList({"sub", "sub/diary"})); // the private folder receives nothing
    if (!exchanged.isEmpty()) {
        QCOMPARE(tree(f.env.home()), before); // nothing moved, nothing removed
        for (int row = 0; row < names.size(); ++row)
            QCOMPARE(f.view.rows.at(row), QStringLiteral("Not taken back: the folder it came from has changed."));
        return;
    }
    QCOMPARE(f.view.rows, (std::map<int, QString>{{0, UndoThreadClass::kMovedBack},
                                                   {1, UndoThreadClass::kMovedBack},
                                                   {2, UndoThreadClass::kCopyRemoved}}));
    QCOMPARE(tree(f.pictures), (QMap<QString, QString>{}));
    QCOMPARE(tree(f.copies), (QMap<QString, QString>{}));
    for (const QString &path : paths)
        QCOMPARE(TestEnv::readFile(path), "theirs " + QFileInfo(path).fileName().toUtf8());
}

void TstUndo::aFolderRemadeUnderItsInodeNumberIsAnother_data()
{
    QTest::addColumn<bool>("oneByOne"); // the files handed over one by one, or their folder dropped
    QTest::addColumn<QString>("remade"); // "", "in place", or "privately" (and a link in its place)
    QTest::newRow("one by one, unchanged") << true << QString();
    QTest::newRow("one by one, remade in place") << true << "in place";
    QTest::newRow("one by one, remade privately") << true << "privately";
    QTest::newRow("dropped folder, unchanged") << false << QString();
    QTest::newRow("dropped folder, remade in place") << false << "in place";
    QTest::newRow("dropped folder, remade privately") << false << "privately";
}

// Another user's files are sorted out of their folder in a shared inbox. That
// user then removes the emptied folder; a new folder, made nearby, gets its
// inode number again, as file systems hand them out: the same folder made
// again in its place, or the user's own private folder with a link in the old
// one's place. Either is another folder: the undo puts nothing into it and
// leaves the files where the sort put them, with the reason in each row.
void TstUndo::aFolderRemadeUnderItsInodeNumberIsAnother()
{
    QFETCH(bool, oneByOne);
    QFETCH(QString, remade);
    Fixture f;
    f.rule("ANY", f.pictures);
    const QString inbox = f.env.makeHomeFolder("Inbox/theirs");
    const QString secret = f.env.makeHomeFolder("Private");
    QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0700), 0);
    const QStringList names{"a.jpg", "authorized_keys"};
    QStringList paths;
    for (const QString &name : names) {
        paths << inbox + name;
        TestEnv::writeFile(paths.last(), "theirs " + name.toUtf8());
    }
    IntakeState state;
    f.batch->entries = takeItems(oneByOne ? paths : QStringList{inbox.chopped(1)}, IntakeSource::Drop,
                                 IntakeSettings{false, true}, state)
                           .batch;
    QCOMPARE(int(f.batch->entries.size()), names.size());
    f.sort();
    QCOMPARE(QDir(f.pictures).entryList(QDir::Files), names);

    if (!remade.isEmpty()) {
        const QByteArray folder = QFile::encodeName(inbox.chopped(1));
        struct stat was;
        QCOMPARE(::stat(folder.constData(), &was), 0);
        QCOMPARE(::rmdir(folder.constData()), 0);
        const QByteArray made = remade == "in place" ? folder : QFile::encodeName(secret + "mine");
        QCOMPARE(::mkdir(made.constData(), 0700), 0);
        struct stat now;
        QCOMPARE(::stat(made.constData(), &now), 0);
        if (now.st_ino != was.st_ino)
            QSKIP("this file system gave the new folder a new inode number");
        if (made != folder)
            QCOMPARE(::symlink(made.constData(), folder.constData()), 0);
    }
    const auto before = tree(f.env.home());
    f.undo();

    if (!remade.isEmpty()) {
        QCOMPARE(tree(f.env.home()), before); // nothing moved into the new folder
        for (int row = 0; row < names.size(); ++row)
            QCOMPARE(f.view.rows.at(row), QStringLiteral("Not taken back: the folder it came from has changed."));
        return;
    }
    QCOMPARE(f.view.rows, (std::map<int, QString>{{0, UndoThreadClass::kMovedBack}, {1, UndoThreadClass::kMovedBack}}));
    for (const QString &path : paths)
        QCOMPARE(TestEnv::readFile(path), "theirs " + QFileInfo(path).fileName().toUtf8());
}

QTEST_GUILESS_MAIN(TstUndo)
#include "tst_undo.moc"
