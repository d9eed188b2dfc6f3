// The undo run, headless: a sort is taken back without losing a file.
#include "FakeSortRunView.h"
#include "FileSystemQuestions.h"
#include "Mounts.h"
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
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The sort's undo log with the walked folder's recorded mark changed by
// `change`, as the file system would have given it.
std::shared_ptr<UndoLog> withWalkedMark(const UndoLog &log, const std::function<void(FileOps::FolderMark &)> &change)
{
    auto out = std::make_shared<UndoLog>(log.batchGeneration());
    for (const UndoEntry &e : log.entries()) {
        auto trail = std::make_shared<FileOps::FolderTrail>(*e.originTrail());
        change(trail->marks[0]);
        out->AddPlaced(e.Name, e.Pfad, FileOps::Source{{}, e.sourceName, e.sourcePath()},
                       std::make_shared<const FileOps::ItemFolder>(FileOps::ItemFolder{e.origin->path, trail}), e.copy,
                       e.identityKnown ? std::optional(e.identity) : std::nullopt, e.createdFolder);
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
    void aCopyWithoutItsDatesIsToldByItsContent_data();
    void aCopyWithoutItsDatesIsToldByItsContent();
    void copiedRelativeLinksAreRecognised();
    void failedRemovalOfACopyKeepsIt();
    void itemThatCannotBeConfirmedIsLeftAlone_data();
    void itemThatCannotBeConfirmedIsLeftAlone();
    void putsBackOnlyIntoTheFolderItCameFrom_data();
    void putsBackOnlyIntoTheFolderItCameFrom();
    void aFolderRemadeUnderItsInodeNumberIsAnother_data();
    void aFolderRemadeUnderItsInodeNumberIsAnother();
    void anOverlayFolderIsSortedAndTakenBackWhole_data();
    void anOverlayFolderIsSortedAndTakenBackWhole();
    void anExfatStickForgottenByTheKernelIsStillKnown_data();
    void anExfatStickForgottenByTheKernelIsStillKnown();
    void aFolderRemadeOnExt4WithoutBirthTimesIsAnother_data();
    void aFolderRemadeOnExt4WithoutBirthTimesIsAnother();
    void undoKnowsTheStickByItsCardWhateverItsDeviceNumber_data();
    void undoKnowsTheStickByItsCardWhateverItsDeviceNumber();
    void undoKnowsWhatItPlacedOnAStickByItsCard_data();
    void undoKnowsWhatItPlacedOnAStickByItsCard();
    void copiesOntoAStickIntoManyDateFoldersAskItOncePerFolder();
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

void TstUndo::aCopyWithoutItsDatesIsToldByItsContent_data()
{
    QTest::addColumn<bool>("stick"); // a real FUSE exFAT stick mounted for every user, as nobody; or the seams on the disk
    QTest::addColumn<QString>("after"); // what befalls the copy after the sort
    QTest::addColumn<QString>("row"); // Undo's row; empty: the copy is removed
    const QString kept = QStringLiteral("Not taken back: the copy no longer holds what the original holds, so it was kept.");
    QTest::newRow("FUSE exFAT stick, unchanged") << true << QString() << QString();
    QTest::newRow("FUSE exFAT stick, rewritten within its second") << true << "rewritten" << kept;
    QTest::newRow("seams, unchanged") << false << QString() << QString();
    QTest::newRow("seams, unreadable") << false << "unreadable" << "Not taken back: Cannot read {copy}: Input/output error";
}

// A copy onto a drive that refuses its dates carries times of its own, in
// whole seconds on a FUSE stick: the user's rewrite in place (same size)
// within the second it was made in leaves its marks as the sort left them.
// Undo removes it only while it holds the original's very bytes; a copy
// that cannot be read is kept, and the row says why.
void TstUndo::aCopyWithoutItsDatesIsToldByItsContent()
{
    QFETCH(bool, stick);
    QFETCH(QString, after);
    QFETCH(QString, row);
    if (stick && ::geteuid() != 0)
        QSKIP("needs root to mount the stick and to undo as nobody");
    Fixture f;
    Mounts::ExfatStick drive = Mounts::ExfatStick::forEveryUser();
    QString card;
    if (stick) {
        f.env.handOverToNobody(); // the sort and the undo run as nobody
        if (const QString why = drive.make(f.env.home()); !why.isEmpty())
            QSKIP(qPrintable(why));
        card = drive.mountPoint + "/";
    } else {
        card = f.env.makeHomeFolder("card");
    }
    QVERIFY(QDir().mkpath(card + "DCIM"));
    f.rule("mov", card + "DCIM", true);
    const QString clip = f.add("clip.mov");
    const QString copy = card + "DCIM/clip.mov";
    const QByteArray rewritten = QByteArray("DATA clip.mov"); // the same size
    row.replace("{copy}", copy);

    const QString undoing = [&] {
        auto run = [&] {
            using FaultInjection::Op;
            bool undoing = false;
            FaultInjection::Scope seam([&](Op op, const QString &path) {
                if (stick)
                    return false;
                if (undoing)
                    return after == "unreadable" && op == Op::Open && path == copy;
                return path.startsWith(card) && (op == Op::MountOwner || op == Op::RefuseDates);
            });
            if (after == "rewritten") // the sort starts as a second begins
                QTest::qWait(int(1020 - QDateTime::currentMSecsSinceEpoch() % 1000));
            f.sort();
            const QString sorted = f.view.rows.count(0) ? f.view.rows.at(0) : QString();
            if (sorted != "DCIM (placed, its dates could not be kept: Operation not permitted)")
                return QStringLiteral("sorted: ") + sorted;
            if (after == "rewritten") {
                const int fd = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CLOEXEC);
                const bool written = fd >= 0 && ::pwrite(fd, rewritten.constData(), size_t(rewritten.size()), 0) == rewritten.size();
                if (fd >= 0)
                    ::close(fd);
                const FileOps::Identity &left = f.view.undoLog->at(0).identity;
                const std::optional<FileOps::Identity> now = FileOps::identityOf(copy);
                if (!written || !now || now->size != left.size || now->mtimeNs != left.mtimeNs
                    || now->ctimeNs != left.ctimeNs)
                    return QStringLiteral("the rewrite did not keep the copy's marks");
            }
            undoing = true;
            f.undo();
            const QString undone = f.view.rows.count(0) ? f.view.rows.at(0) : QString();
            return undone == (row.isEmpty() ? UndoThreadClass::kCopyRemoved : row) ? QString()
                                                                                    : QStringLiteral("undone: ") + undone;
        };
        return stick ? TestEnv::inChild(run, {-1, true}) : run();
    }();
    QVERIFY2(undoing.isEmpty(), qPrintable(undoing));
    QCOMPARE(TestEnv::readFile(clip), QByteArray("data clip.mov"));
    if (row.isEmpty())
        QVERIFY(!QFileInfo::exists(copy));
    else
        QCOMPARE(TestEnv::readFile(copy), after == "rewritten" ? rewritten : QByteArray("data clip.mov"));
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
    QTest::newRow("ext4 without birth times, a new file with the freed number, in the same second")
        << "reused inode, no birth times";
}

// A new file at the placed path that has the number of the sorted file's
// freed inode is no proof: its birth or change time tells it apart, and
// where the file system keeps no birth times and whole seconds only (ext4
// made with 128-byte inodes), a new file made within the second has the
// same change time: its generation number tells it apart.
void TstUndo::itemThatCannotBeConfirmedIsLeftAlone()
{
    QFETCH(QString, how);
    Fixture f;
    Mounts::SmallInodeExt4 ext4;
    if (how.endsWith("no birth times")) {
        if (const QString why = ext4.make(f.env.makeHomeFolder("media")); !why.isEmpty())
            QSKIP(qPrintable(why));
        f.pictures = ext4.mountPoint + "/Pictures/";
        QVERIFY(QDir().mkpath(f.pictures));
    }
    f.rule("jpg", f.pictures);
    f.add("a.jpg");
    f.sort();
    const UndoEntry sorted = f.view.undoLog->at(0);
    QVERIFY(sorted.identityKnown);
    QVERIFY(QFile::remove(f.pictures + "a.jpg"));
    TestEnv::writeFile(f.pictures + "a.jpg", "somebody else's");
    std::optional<FileOps::Identity> recorded;
    if (how.startsWith("reused inode")) {
        // As the file system would reuse it: same device and inode number
        // (and, within one second, the same change time).
        const FileOps::Identity now = *FileOps::identityOf(f.pictures + "a.jpg");
        recorded = sorted.identity;
        recorded->device = now.device;
        recorded->inode = now.inode;
        if (how.endsWith("no birth times")) {
            QCOMPARE(now.btimeNs, 0);
            recorded->ctimeNs = now.ctimeNs;
        }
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
    // "", "in place", "privately" (and a link in its place), or "born again"
    // (the same folder with a new birth time, as an overlay gives it once it
    // is first written to)
    QTest::addColumn<QString>("remade");
    QTest::addColumn<bool>("lasting"); // its file system keeps inode numbers and birth times
    QTest::addColumn<bool>("takenBack");
    for (const bool oneByOne : {true, false}) {
        const QString way = oneByOne ? "one by one, " : "dropped folder, ";
        QTest::newRow(qPrintable(way + "unchanged")) << oneByOne << QString() << true << true;
        QTest::newRow(qPrintable(way + "remade in place")) << oneByOne << "in place" << true << false;
        QTest::newRow(qPrintable(way + "remade privately")) << oneByOne << "privately" << true << false;
        QTest::newRow(qPrintable(way + "born again")) << oneByOne << "born again" << true << false;
        // Where the file system keeps neither, a folder is known by its path
        // with every link resolved: the same folder with a new birth time is
        // the folder it came from, and so is one made again in its place.
        const QString unkept = way + "no lasting inodes, ";
        QTest::newRow(qPrintable(unkept + "unchanged")) << oneByOne << QString() << false << true;
        QTest::newRow(qPrintable(unkept + "remade in place")) << oneByOne << "in place" << false << true;
        QTest::newRow(qPrintable(unkept + "remade privately")) << oneByOne << "privately" << false << false;
        QTest::newRow(qPrintable(unkept + "born again")) << oneByOne << "born again" << false << true;
    }
}

// Another user's files are sorted out of their folder in a shared inbox. That
// user then removes the emptied folder; a new folder, made nearby, gets its
// inode number again, as file systems hand them out: the same folder made
// again in its place, or the user's own private folder with a link in the old
// one's place. Either is another folder where the file system keeps inode
// numbers and birth times: the undo puts nothing into it and leaves the files
// where the sort put them, with the reason in each row. Where the file system
// reuses no number, the recorded number is set to the new folder's, as one
// that does would have it.
void TstUndo::aFolderRemadeUnderItsInodeNumberIsAnother()
{
    QFETCH(bool, oneByOne);
    QFETCH(QString, remade);
    QFETCH(bool, lasting);
    QFETCH(bool, takenBack);
    FaultInjection::Scope unkept(
        [lasting](FaultInjection::Op op, const QString &) { return !lasting && op == FaultInjection::Op::UnstableInodes; });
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

    const QByteArray folder = QFile::encodeName(inbox.chopped(1));
    struct statx was;
    QCOMPARE(::statx(AT_FDCWD, folder.constData(), 0, STATX_INO | STATX_BTIME, &was), 0);
    if (!(was.stx_mask & STATX_BTIME))
        QSKIP("this file system keeps no birth times");
    const qint64 born = qint64(was.stx_btime.tv_sec) * 1000000000 + was.stx_btime.tv_nsec;
    std::function<void(FileOps::FolderMark &)> recorded = [](FileOps::FolderMark &) {};
    if (remade == "born again") {
        recorded = [born](FileOps::FolderMark &mark) { mark.btimeNs = born - 1000000000; };
    } else if (!remade.isEmpty()) {
        QCOMPARE(::rmdir(folder.constData()), 0);
        const QByteArray made = remade == "in place" ? folder : QFile::encodeName(secret + "mine");
        QCOMPARE(::mkdir(made.constData(), 0700), 0);
        struct stat now;
        QCOMPARE(::stat(made.constData(), &now), 0);
        if (made != folder)
            QCOMPARE(::symlink(made.constData(), folder.constData()), 0);
        recorded = [now](FileOps::FolderMark &mark) {
            mark.device = now.st_dev;
            mark.inode = now.st_ino;
        };
    }
    f.view.undoLog = withWalkedMark(*f.view.undoLog, recorded);
    const auto before = tree(f.env.home());
    f.undo();

    if (!takenBack) {
        QCOMPARE(tree(f.env.home()), before); // nothing moved into the new folder
        for (int row = 0; row < names.size(); ++row)
            QCOMPARE(f.view.rows.at(row), QStringLiteral("Not taken back: the folder it came from has changed."));
        return;
    }
    QCOMPARE(f.view.rows, (std::map<int, QString>{{0, UndoThreadClass::kMovedBack}, {1, UndoThreadClass::kMovedBack}}));
    for (const QString &path : paths)
        QCOMPARE(TestEnv::readFile(path), "theirs " + QFileInfo(path).fileName().toUtf8());
}

void TstUndo::anOverlayFolderIsSortedAndTakenBackWhole_data()
{
    QTest::addColumn<bool>("intoTheOverlay"); // the target folder in the overlay too, or in the home folder
    QTest::newRow("to the home folder") << false;
    QTest::newRow("within the overlay") << true;
}

// A folder that comes with an overlay's image, with two subfolders (Subfolder
// on, a move rule): the first file moved out of it gives it and its subfolder
// a new birth time. The sort still moves every file and Ctrl+Z puts every one
// back.
void TstUndo::anOverlayFolderIsSortedAndTakenBackWhole()
{
    QFETCH(bool, intoTheOverlay);
    Fixture f;
    Mounts::Overlay overlay(f.env.makeHomeFolder("layers"));
    const QStringList names = Mounts::writeTwoSubfolders(overlay.lower + "/Drop/", 10);
    if (const QString why = overlay.make(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString drop = overlay.mountPoint + "/Drop";
    const QString target = intoTheOverlay ? overlay.mountPoint + "/Pictures/" : f.pictures;
    QVERIFY(QDir().mkpath(target));
    f.rule("jpg", target);
    IntakeState state;
    f.batch->entries = takeItems({drop}, IntakeSource::Drop, IntakeSettings{false, true}, state).batch;
    QCOMPARE(int(f.batch->entries.size()), names.size());
    const auto before = tree(drop);

    f.sort();
    for (const auto &[row, text] : f.view.rows)
        QVERIFY2(!text.startsWith("Not placed"), qPrintable(QStringLiteral("%1: %2").arg(row).arg(text)));
    QCOMPARE(QDir(target).entryList(QDir::Files), names);

    f.undo();
    QCOMPARE(int(f.view.rows.size()), names.size());
    for (const auto &[row, text] : f.view.rows)
        QCOMPARE(text, UndoThreadClass::kMovedBack);
    QCOMPARE(QDir(target).entryList(QDir::Files), QStringList());
    QCOMPARE(tree(drop), before);
}

void TstUndo::anExfatStickForgottenByTheKernelIsStillKnown_data()
{
    QTest::addColumn<bool>("offTheStick"); // sorted off the stick into the home folder, or onto it
    // "", "link before the sort" or "link after the sort" (the folder was
    // dropped through a link, which then leads to a look-alike folder on the
    // stick), or "file swapped" (a placed file replaced by another)
    QTest::addColumn<QString>("change");
    QTest::newRow("off the stick") << true << QString();
    QTest::newRow("onto the stick") << false << QString();
    QTest::newRow("off the stick, its folder swapped while the batch waits") << true << "link before the sort";
    QTest::newRow("off the stick, its folder swapped after the sort") << true << "link after the sort";
    QTest::newRow("onto the stick, a placed file swapped") << false << "file swapped";
}

// An exFAT stick hands out new inode numbers once the kernel has forgotten
// its items (memory pressure does that; a cache drop at once). A batch
// dropped from it waits, the kernel forgets, the batch is sorted: every file
// is sorted. The stick is taken out and put back, the kernel forgets again,
// and Ctrl+Z puts every file back, off the stick or onto it. What really
// changed on the stick is still refused.
void TstUndo::anExfatStickForgottenByTheKernelIsStillKnown()
{
    QFETCH(bool, offTheStick);
    QFETCH(QString, change);
    Fixture f;
    Mounts::ExfatStick stick;
    if (const QString why = stick.make(f.env.makeHomeFolder("media")); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString source = offTheStick ? stick.mountPoint + "/Drop/" : f.drop;
    const QString target = offTheStick ? f.pictures : stick.mountPoint + "/Sorted/";
    const QString lookAlike = stick.mountPoint + "/Other/";
    const QStringList names = Mounts::writeTwoSubfolders(source, 10);
    for (const QString &name : names) {
        // Times in whole seconds, as the stick keeps them.
        const struct timespec t[2] = {{1600000000, 0}, {1600000000, 0}};
        const QString path = source + name.left(2) + "/" + name;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
    }
    QVERIFY(QDir().mkpath(lookAlike + "s1") && QDir().mkpath(lookAlike + "s2"));
    QVERIFY(QDir().mkpath(target));
    const QString link = f.env.home() + "StickDrop";
    const bool throughLink = change.startsWith("link");
    if (throughLink)
        QVERIFY(QFile::link(source.chopped(1), link));
    f.rule("jpg", target);
    IntakeState state;
    f.batch->entries
        = takeItems({throughLink ? link : source.chopped(1)}, IntakeSource::Drop, IntakeSettings{false, true}, state)
              .batch;
    QCOMPARE(int(f.batch->entries.size()), names.size());
    const auto before = tree(source);
    const auto repoint = [&] { return QFile::remove(link) && QFile::link(lookAlike.chopped(1), link); };
    // The kernel forgets the stick's items: they come back under new numbers.
    // The stick's driver lets go of an item a moment after the kernel does,
    // so a look right after a drop may still find its old number. Empty when
    // done, else why it cannot be.
    const QByteArray onStick = QFile::encodeName(offTheStick ? source + "s1" : target);
    const auto forget = [&]() -> QString {
        struct stat was, now;
        if (::stat(onStick.constData(), &was) != 0)
            return QStringLiteral("the stick is gone");
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!Mounts::dropCaches())
                return QStringLiteral("the kernel refuses to drop its caches");
            QTest::qWait(10 * attempt);
            if (::stat(onStick.constData(), &now) == 0 && now.st_ino != was.st_ino)
                return QString();
        }
        return QStringLiteral("the stick's items kept their inode numbers");
    };

    if (change == "link before the sort")
        QVERIFY(repoint());
    if (const QString why = forget(); !why.isEmpty())
        QSKIP(qPrintable(why));
    f.sort();
    if (change == "link before the sort") {
        for (int row = 0; row < names.size(); ++row)
            QCOMPARE(f.view.rows.at(row), QStringLiteral("Not placed: Its folder changed after it was dropped."));
        QCOMPARE(tree(source), before);
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList());
        return;
    }
    for (const auto &[row, text] : f.view.rows)
        QVERIFY2(!text.startsWith("Not placed"), qPrintable(QStringLiteral("%1: %2").arg(row).arg(text)));
    QCOMPARE(QDir(target).entryList(QDir::Files), names);

    // Neither the batch nor the undo log holds anything on the stick: it can
    // be taken out and put back before Ctrl+Z.
    if (change.isEmpty()) {
        MOUNTS_VERIFY(stick.unmount());
        MOUNTS_VERIFY(stick.mount());
    }
    if (change == "link after the sort")
        QVERIFY(repoint());
    if (change == "file swapped") {
        QVERIFY(QFile::remove(target + names[0]));
        TestEnv::writeFile(target + names[0], "another file");
    }
    if (const QString why = forget(); !why.isEmpty())
        QSKIP(qPrintable(why));
    f.undo();

    if (change == "link after the sort") {
        for (int row = 0; row < names.size(); ++row)
            QCOMPARE(f.view.rows.at(row), QStringLiteral("Not taken back: the folder it came from has changed."));
        QCOMPARE(QDir(target).entryList(QDir::Files), names);
        QCOMPARE(tree(lookAlike).keys(), QStringList({"s1", "s2"})); // the look-alike receives nothing
        return;
    }
    const int swapped = int(f.batch->entries.size());
    int swappedRow = -1;
    for (int row = 0; row < swapped; ++row)
        if (change == "file swapped" && f.batch->entries[size_t(row)].name == names[0])
            swappedRow = row;
    QCOMPARE(int(f.view.rows.size()), names.size());
    for (const auto &[row, text] : f.view.rows)
        QCOMPARE(text, row == swappedRow ? QStringLiteral("Not taken back: another item stands where the file was placed.")
                                         : UndoThreadClass::kMovedBack);
    if (swappedRow >= 0) {
        QCOMPARE(QDir(target).entryList(QDir::Files), QStringList{names[0]});
        QCOMPARE(TestEnv::readFile(target + names[0]), QByteArray("another file"));
        return;
    }
    QCOMPARE(QDir(target).entryList(QDir::Files), QStringList());
    QCOMPARE(tree(source), before);
}

void TstUndo::aFolderRemadeOnExt4WithoutBirthTimesIsAnother_data()
{
    QTest::addColumn<bool>("oneByOne"); // the files handed over one by one, or the inbox dropped
    // "", "privately" (the user's own folder, given the freed number, with a
    // link in the old one's place) or "in place"
    QTest::addColumn<QString>("remade");
    QTest::newRow("one by one, unchanged") << true << QString();
    QTest::newRow("one by one, remade privately") << true << "privately";
    QTest::newRow("dropped inbox, unchanged") << false << QString();
    QTest::newRow("dropped inbox, its subfolder remade in place") << false << "in place";
}

// On ext4 made with 128-byte inodes, which keeps no birth times, another
// user's 50 files are sorted out of their folder into the home folder. That
// user then removes the emptied folder, and the next folder made on that file
// system gets its inode number: the user's own new private folder, with a
// link in the old one's place, or a folder made again in its place. Its
// generation number tells it from the old one: the undo moves nothing into
// it and each row says why. Unchanged, every file goes back.
void TstUndo::aFolderRemadeOnExt4WithoutBirthTimesIsAnother()
{
    QFETCH(bool, oneByOne);
    QFETCH(QString, remade);
    Fixture f;
    Mounts::SmallInodeExt4 ext4;
    if (const QString why = ext4.make(f.env.makeHomeFolder("media")); !why.isEmpty())
        QSKIP(qPrintable(why));
    f.rule("ANY", f.pictures);
    const QString inbox = ext4.mountPoint + "/Inbox/";
    const QString theirs = inbox + "theirs/";
    const QString secret = ext4.mountPoint + "/Private/";
    QVERIFY(QDir().mkpath(secret));
    QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0700), 0);
    QStringList names, paths;
    for (int i = 0; i < 50; ++i) {
        names << QStringLiteral("%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        paths << theirs + names.last();
        TestEnv::writeFile(paths.last(), "theirs " + names.last().toUtf8());
    }
    const QByteArray folder = QFile::encodeName(theirs.chopped(1));
    struct statx was;
    QCOMPARE(::statx(AT_FDCWD, folder.constData(), 0, STATX_INO | STATX_BTIME, &was), 0);
    QVERIFY2(!(was.stx_mask & STATX_BTIME), "mkfs.ext4 -I 128 made a file system with birth times");
    IntakeState state;
    f.batch->entries = takeItems(oneByOne ? paths : QStringList{inbox.chopped(1)}, IntakeSource::Drop,
                                 IntakeSettings{false, true}, state)
                           .batch;
    QCOMPARE(int(f.batch->entries.size()), names.size());
    f.sort();
    QCOMPARE(QDir(f.pictures).entryList(QDir::Files), names);

    QString madeAgain;
    if (!remade.isEmpty()) {
        QCOMPARE(::rmdir(folder.constData()), 0);
        // The file system hands the freed number to the next folder made.
        madeAgain = remade == "in place" ? theirs.chopped(1) : secret + "mine";
        const QByteArray made = QFile::encodeName(madeAgain);
        QCOMPARE(::mkdir(made.constData(), 0700), 0);
        struct stat now;
        QCOMPARE(::stat(made.constData(), &now), 0);
        if (now.st_ino != was.stx_ino)
            QSKIP("the file system did not hand out the freed inode number again");
        if (remade == "privately")
            QCOMPARE(::symlink(made.constData(), folder.constData()), 0);
    }
    const auto before = tree(f.pictures); // the home folder holds the image, which the undo writes to
    f.undo();

    if (!remade.isEmpty()) {
        QCOMPARE(tree(madeAgain), (QMap<QString, QString>{})); // 0 of 50 files moved into it
        QCOMPARE(tree(f.pictures), before);
        QCOMPARE(int(f.view.rows.size()), names.size());
        for (const auto &[row, text] : f.view.rows)
            QCOMPARE(text, QStringLiteral("Not taken back: the folder it came from has changed."));
        return;
    }
    QCOMPARE(int(f.view.rows.size()), names.size());
    for (const auto &[row, text] : f.view.rows)
        QCOMPARE(text, UndoThreadClass::kMovedBack);
    for (const QString &path : paths)
        QCOMPARE(TestEnv::readFile(path), "theirs " + QFileInfo(path).fileName().toUtf8());
}

namespace {

// Card A (a stick of kind Card) holds files, which are sorted off it into the
// home folder; `handed`: "folder" (a folder with two subfolders of files,
// handed over), "top folder" (files in the card's top folder, handed over) or
// "top files" (the same files handed over one by one). Card A is taken out;
// `meanwhile`: "formatted", card B, formatted the same way, goes into its slot
// (the same loop device, mounted at the same place, so under the same device
// number), with the same folders; "copy", card B is a byte-for-byte copy of
// card A given another UUID, with every folder's marks; Ctrl+Z then moves
// nothing onto card B and each row says why, and with card A back, it puts
// every file back. "replugged": card A itself is put in again under another
// device number (another loop device); Ctrl+Z puts every file back at once.
// "replugged mid-run": card A is taken out and put in again under another
// device number while Ctrl+Z puts its files back, between the two
// subfolders' files; every file goes back onto card A as it stands at its
// path, none onto the mount the run began on.
template <class Card>
void undoWithTheStickOut(const QString &handed, const QString &meanwhile)
{
    Fixture f;
    Card stick;
    const QString media = f.env.makeHomeFolder("media");
    if (const QString why = stick.make(media); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString cardA = stick.image;
    const QString cardB = media + "cardB.img";
    if (meanwhile == "formatted")
        if (const QString why = Card::format(cardB); !why.isEmpty())
            QSKIP(qPrintable(why));
    const bool inFolder = handed == "folder";
    const QString source = stick.mountPoint + (inFolder ? "/Drop/" : "/");
    QStringList names, paths;
    if (inFolder) {
        names = Mounts::writeTwoSubfolders(source, 10);
    } else {
        for (int i = 0; i < 5; ++i) {
            names << QStringLiteral("%1.jpg").arg(i);
            paths << source + names.last();
            TestEnv::writeFile(paths.last(), names.last().toUtf8());
        }
    }
    f.rule("jpg", f.pictures);
    IntakeState state;
    f.batch->entries = takeItems(handed == "top files" ? paths : QStringList{source.chopped(1)}, IntakeSource::Drop,
                                 IntakeSettings{false, true}, state)
                           .batch;
    QCOMPARE(int(f.batch->entries.size()), names.size());
    const auto onCardA = tree(source);
    f.sort();
    QCOMPARE(QDir(f.pictures).entryList(QDir::Files), names);
    const std::shared_ptr<const UndoLog> log = f.view.undoLog;

    // Ctrl+Z with card A in place: every file goes back.
    const auto allBack = [&] {
        f.view.undoLog = log;
        f.undo();
        QCOMPARE(int(f.view.rows.size()), names.size());
        for (const auto &[row, text] : f.view.rows)
            QCOMPARE(text, UndoThreadClass::kMovedBack);
        QCOMPARE(QDir(f.pictures).entryList(QDir::Files), QStringList());
        QCOMPARE(tree(source), onCardA);
    };
    struct stat a, b;
    QCOMPARE(::stat(QFile::encodeName(source).constData(), &a), 0);
    if (meanwhile == "replugged mid-run") {
        // Once the last file of the first folder is back, before the next
        // folder's first: the run holds the stick's folders open then.
        const int half = names.size() / 2;
        QVERIFY(log->at(half - 1).sourceFolder() != log->at(half).sourceFolder());
        const QString lastOfFirstFolder = log->at(half - 1).placedPath();
        QString replugged = QStringLiteral("the run did not come to ") + lastOfFirstFolder;
        FaultInjection::Scope seam([&](FaultInjection::Op op, const QString &path) {
            if (op == FaultInjection::Op::Remove && path == lastOfFirstFolder)
                replugged = stick.replugWhileHeld();
            return false;
        });
        allBack();
        MOUNTS_VERIFY(replugged);
        QCOMPARE(::stat(QFile::encodeName(source).constData(), &b), 0);
        QVERIFY(b.st_dev != a.st_dev);
        return;
    }
    if (meanwhile == "replugged") {
        MOUNTS_VERIFY(stick.replug());
        QCOMPARE(::stat(QFile::encodeName(source).constData(), &b), 0);
        QVERIFY(b.st_dev != a.st_dev); // the very card under another device number
        allBack();
        return;
    }
    if (meanwhile == "copy") {
        if constexpr (requires { stick.copyWithAnotherUuid(cardB); }) {
            if (const QString why = stick.copyWithAnotherUuid(cardB); !why.isEmpty())
                QSKIP(qPrintable(why));
        } else {
            QFAIL("no copy with another UUID of such a card");
        }
    }
    MOUNTS_VERIFY(stick.insert(cardB));
    if (inFolder)
        QVERIFY(QDir().mkpath(source + "s1") && QDir().mkpath(source + "s2"));
    QCOMPARE(::stat(QFile::encodeName(source).constData(), &b), 0);
    QCOMPARE(b.st_dev, a.st_dev); // what the device number cannot tell
    if (meanwhile == "copy")
        QCOMPARE(b.st_ino, a.st_ino); // nor the folder's marks, which the copy carries
    const auto onCardB = tree(source);
    f.undo();
    QCOMPARE(tree(source), onCardB); // no file onto card B
    QCOMPARE(QDir(f.pictures).entryList(QDir::Files), names);
    QCOMPARE(int(f.view.rows.size()), names.size());
    for (const auto &[row, text] : f.view.rows)
        QCOMPARE(text, QStringLiteral("Not taken back: the folder it came from has changed."));

    MOUNTS_VERIFY(stick.insert(cardA));
    allBack();
}

} // namespace

void TstUndo::undoKnowsTheStickByItsCardWhateverItsDeviceNumber_data()
{
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QString>("handed");    // see undoWithTheStickOut
    QTest::addColumn<QString>("meanwhile"); // what is in the stick's place at the Undo
    // exFAT through FUSE: card B's serial number tells it from card A.
    QTest::newRow("exFAT, a folder handed over") << "exFAT" << "folder" << "formatted";
    // ext4 made with 128-byte inodes: the top folder of every such card has
    // the same inode and generation numbers; card B's file system id tells
    // it from card A's.
    QTest::newRow("ext4 without birth times, its top folder handed over") << "ext4" << "top folder" << "formatted";
    QTest::newRow("ext4 without birth times, the files of its top folder handed over")
        << "ext4" << "top files" << "formatted";
    // A copy of the stick has every folder's marks; its UUID tells it.
    QTest::newRow("ext4 without birth times, a folder handed over, a copy given another UUID in its place")
        << "ext4" << "folder" << "copy";
    // The stick itself under another device number is still that card.
    QTest::newRow("exFAT, a folder handed over, the stick put in again on another loop device")
        << "exFAT" << "folder" << "replugged";
    QTest::newRow("ext4 without birth times, a folder handed over, the stick put in again on another loop device")
        << "ext4" << "folder" << "replugged";
    QTest::newRow("ext4 without birth times, its top folder handed over, the stick put in again on another loop device")
        << "ext4" << "top folder" << "replugged";
    // During the Undo, only on ext4: an exFAT driver through FUSE writes what
    // goes to the old mount into the image the new mount reads, so a file
    // put back there would be found at its path all the same.
    QTest::newRow("ext4 without birth times, a folder handed over, the stick put in again on another loop device "
                  "during the Undo")
        << "ext4" << "folder" << "replugged mid-run";
}

// The stick is out at the Undo: another card in its slot receives nothing;
// the very stick, wherever it was put in again, gets its files back.
void TstUndo::undoKnowsTheStickByItsCardWhateverItsDeviceNumber()
{
    QFETCH(QString, medium);
    QFETCH(QString, handed);
    QFETCH(QString, meanwhile);
    if (medium == "exFAT")
        undoWithTheStickOut<Mounts::ExfatStick>(handed, meanwhile);
    else
        undoWithTheStickOut<Mounts::SmallInodeExt4>(handed, meanwhile);
}

namespace {

// Five files of the home folder are moved, or copied when `copy`, onto card
// A (a stick of kind Card): into a folder of it (`into` "folder") or its top
// folder ("top folder"). `meanwhile`: "replugged", card A is put in again
// under another device number (another loop device), and Ctrl+Z takes every
// file back at once; "copy", card B, a byte-for-byte copy of card A given
// another UUID (another serial number on exFAT), stands in its place under
// its device number, with every file the sort placed and their marks: Ctrl+Z
// takes nothing off card B and each row says why, and with card A back, it
// takes every file back.
template <class Card>
void undoOffTheStick(const QString &into, bool copy, const QString &meanwhile)
{
    Fixture f;
    Card stick;
    const QString media = f.env.makeHomeFolder("media");
    if (const QString why = stick.make(media); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString target = stick.mountPoint + (into == "folder" ? "/Sorted/" : "/");
    QVERIFY(QDir().mkpath(target));
    QStringList names;
    for (int i = 0; i < 5; ++i) {
        names << QStringLiteral("%1.jpg").arg(i);
        const QString file = f.add(names.last());
        // Whole seconds, as any stick keeps them, so a file moved back has
        // the very date it had.
        const struct timespec times[2] = {{1300000000 + i, 0}, {1300000000 + i, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    }
    f.rule("jpg", target, copy);
    const auto inDrop = tree(f.drop);
    const auto onCardA = tree(target);
    f.sort();
    QCOMPARE(int(f.view.rows.size()), names.size());
    for (const auto &[row, text] : f.view.rows)
        QVERIFY2(!text.startsWith("Not placed"), qPrintable(text));
    QCOMPARE(QDir(target).entryList(QDir::Files), names);
    const std::shared_ptr<const UndoLog> log = f.view.undoLog;

    // Ctrl+Z with card A in place: every file goes back, or its copy goes.
    const auto allBack = [&] {
        f.view.undoLog = log;
        f.undo();
        QCOMPARE(int(f.view.rows.size()), names.size());
        for (const auto &[row, text] : f.view.rows)
            QCOMPARE(text, copy ? UndoThreadClass::kCopyRemoved : UndoThreadClass::kMovedBack);
        QCOMPARE(tree(target), onCardA);
        QCOMPARE(tree(f.drop), inDrop);
    };
    struct stat a, b;
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &a), 0);
    if (meanwhile == "replugged") {
        MOUNTS_VERIFY(stick.replug());
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &b), 0);
        QVERIFY(b.st_dev != a.st_dev); // the very card under another device number
        allBack();
        return;
    }
    constexpr bool uuid = requires { stick.copyWithAnotherUuid(QString()); };
    if constexpr (uuid) {
        if (const QString why = stick.copyWithAnotherUuid(media + "cardB.img"); !why.isEmpty())
            QSKIP(qPrintable(why));
    } else {
        if (const QString why = stick.copyWithAnotherSerial(media + "cardB.img"); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    const QString cardA = stick.image;
    MOUNTS_VERIFY(stick.insert(media + "cardB.img"));
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &b), 0);
    QCOMPARE(b.st_dev, a.st_dev); // what the device number cannot tell
    if (uuid)
        QCOMPARE(b.st_ino, a.st_ino); // nor the marks, which the copy carries
    const auto onCardB = tree(target);
    const auto dropThen = tree(f.drop);
    f.undo();
    QCOMPARE(tree(target), onCardB); // nothing taken off card B
    QCOMPARE(tree(f.drop), dropThen);
    QCOMPARE(int(f.view.rows.size()), names.size());
    for (const auto &[row, text] : f.view.rows)
        QCOMPARE(text, QStringLiteral("Not taken back: another item stands where the file was placed."));

    MOUNTS_VERIFY(stick.insert(cardA));
    allBack();
}

} // namespace

void TstUndo::undoKnowsWhatItPlacedOnAStickByItsCard_data()
{
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QString>("into");      // see undoOffTheStick
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("meanwhile"); // what is in the stick's place at the Undo
    // exFAT through FUSE numbers the files anew at the mount: its serial
    // number and size tell the card, their place, size and date the files.
    QTest::newRow("exFAT, moved into a folder, the stick put in again on another loop device")
        << "exFAT" << "folder" << false << "replugged";
    QTest::newRow("exFAT, copied into its top folder, the stick put in again on another loop device")
        << "exFAT" << "top folder" << true << "replugged";
    // ext4 made with 128-byte inodes: its file system id tells the card, the
    // inode and generation numbers the files.
    QTest::newRow("ext4 without birth times, copied into a folder, the stick put in again on another loop device")
        << "ext4" << "folder" << true << "replugged";
    QTest::newRow("ext4 without birth times, moved into its top folder, the stick put in again on another loop device")
        << "ext4" << "top folder" << false << "replugged";
    // A copy of the stick holds every file with its marks; its UUID, or its
    // serial number, tells it.
    QTest::newRow("exFAT, moved into a folder, a copy given another serial number in its place")
        << "exFAT" << "folder" << false << "copy";
    QTest::newRow("ext4 without birth times, moved into a folder, a copy given another UUID in its place")
        << "ext4" << "folder" << false << "copy";
    QTest::newRow("ext4 without birth times, copied into its top folder, a copy given another UUID in its place")
        << "ext4" << "top folder" << true << "copy";
}

// The stick the sort placed files on, wherever it was put in again, gives
// them up at the Undo; a copy of it in its place gives up nothing.
void TstUndo::undoKnowsWhatItPlacedOnAStickByItsCard()
{
    QFETCH(QString, medium);
    QFETCH(QString, into);
    QFETCH(bool, copy);
    QFETCH(QString, meanwhile);
    if (medium == "exFAT")
        undoOffTheStick<Mounts::ExfatStick>(into, copy, meanwhile);
    else
        undoOffTheStick<Mounts::SmallInodeExt4>(into, copy, meanwhile);
}

// Copies onto an exFAT stick into more date subfolders than a run once kept,
// the months taken in turn, then Ctrl+Z: the sort reads the stick's volume
// from its device, on a kernel without lasting mount numbers, and the undo
// asks the stick's driver about its file system, once per folder, not once
// per file. The run keeps every folder it meets, within the descriptors the
// process may hold, so the undo reads the volume (the card its copies are
// on) once while it holds them.
void TstUndo::copiesOntoAStickIntoManyDateFoldersAskItOncePerFolder()
{
    const int months = 70;
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 2048)
        QSKIP("the process may hold too few descriptors to keep 70 folders");
    Fixture f;
    Mounts::ExfatStick stick;
    if (const QString why = stick.make(f.env.makeHomeFolder("media")); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString target = stick.mountPoint + "/Sorted/";
    QVERIFY(QDir().mkpath(target));
    Rule &dated = f.rule("jpg", target, true);
    dated.AutoDateMenu = "5";     // the modification date
    dated.AutoDateSortMenu = "1"; // year and month
    for (int i = 0; i < 2 * months; ++i) {
        const QString file = f.add(QStringLiteral("%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        // Whole seconds, as the stick keeps them.
        const qint64 at = QDateTime(QDate(2010, 1, 15).addMonths(i % months), QTime(12, 0)).toSecsSinceEpoch();
        const struct timespec times[2] = {{at, 0}, {at, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    }
    struct stat onStick;
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &onStick), 0);
    // Every open of the stick's device is a read of its volume; read at each
    // placement and removal, since the kernel folds an event into a like one
    // still unread.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(stick.device).constData(), IN_OPEN) >= 0);
    int opens = 0;
    const auto readOpens = [&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
            opens += int(n / ssize_t(sizeof(struct inotify_event)));
    };
    FaultInjection::Scope seam([&](FaultInjection::Op op, const QString &) {
        if (op == FaultInjection::Op::Place || op == FaultInjection::Op::Remove)
            readOpens();
        return op == FaultInjection::Op::UniqueMountId;
    });

    FileSystemQuestions::watch(onStick.st_dev);
    f.sort();
    readOpens();
    const int sortOpens = opens;
    const int sortAsked = FileSystemQuestions::asked();
    QCOMPARE(int(f.view.rows.size()), 2 * months);
    for (const auto &[row, text] : f.view.rows)
        QVERIFY2(!text.startsWith("Not placed"), qPrintable(QStringLiteral("%1: %2").arg(row).arg(text)));
    QCOMPARE(int(QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()), months);

    opens = 0;
    FileSystemQuestions::watch(onStick.st_dev);
    f.undo();
    readOpens();
    const int undoAsked = FileSystemQuestions::asked();
    FileSystemQuestions::watch(0);
    ::close(watch);
    QCOMPARE(int(f.view.rows.size()), 2 * months);
    for (const auto &[row, text] : f.view.rows)
        QCOMPARE(text, UndoThreadClass::kCopyRemoved);
    const QString counts = QStringLiteral("%1 folders; the sort: %2 reads of the volume, %3 questions to the driver; "
                                          "the undo: %4 reads, %5 questions")
                               .arg(months).arg(sortOpens).arg(sortAsked).arg(opens).arg(undoAsked);
    QVERIFY2(sortOpens <= months && sortAsked <= months + 1 && opens <= 1 && undoAsked <= months, qPrintable(counts));
}

QTEST_GUILESS_MAIN(TstUndo)
#include "tst_undo.moc"
