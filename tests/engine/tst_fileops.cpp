// The file operations of the runs: data, dates, permissions and links kept,
// and no file lost when a step fails half-way.
#include "Mounts.h"
#include "TestEnv.h"
#include "engine/DateFolderNamer.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/FileOps.h"

#include <QtTest>

#include <csignal>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using FaultInjection::Op;
Q_DECLARE_METATYPE(FaultInjection::Op)

namespace {

constexpr qint64 kMtimeNs = 1600000000LL * 1000000000LL + 123456789LL;

QByteArray payload(int size = 1 << 20)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((quint32(i) * 2654435761u) >> 24);
    return b;
}

void setMtime(const QString &path, qint64 ns)
{
    const struct timespec t[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, AT_SYMLINK_NOFOLLOW), 0);
}

struct stat lstatOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

qint64 mtimeOf(const QString &path)
{
    const struct stat st = lstatOf(path);
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Every item under root, as paths relative to it, sorted.
QStringList tree(const QString &root)
{
    QStringList items;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        items << QDir(root).relativeFilePath(it.next());
    items.sort();
    return items;
}

void setMode(const QString &path, mode_t mode) { QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0); }

// Permission checks do not hold for root, which the tests often run as.
using Mounts::runAsRoot;

// Gives every folder under root (and root) its owner's full permissions back,
// so the test's temporary home can be removed.
void openUp(const QString &root)
{
    ::chmod(QFile::encodeName(root).constData(), 0700);
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        ::chmod(QFile::encodeName(it.next()).constData(), 0700);
}

QString linkText(const QString &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buf, int(n)));
}

// Records every step of the file layer; optionally fails the first step of
// one kind on one path.
struct Recorder
{
    QStringList steps;
    Op failOp = Op::WriteFile;
    QString failPath;
    bool failed = false;
    std::function<void(Op, const QString &)> onStep;

    FaultInjection::Hook hook()
    {
        return [this](Op op, const QString &path) {
            steps << QStringLiteral("%1 %2").arg(int(op)).arg(path);
            if (onStep)
                onStep(op, path);
            if (!failed && op == failOp && path == failPath) {
                failed = true;
                return true;
            }
            return false;
        };
    }
    int indexOf(Op op, const QString &path) const { return steps.indexOf(QStringLiteral("%1 %2").arg(int(op)).arg(path)); }
};

} // namespace

class TstFileOps : public QObject
{
    Q_OBJECT

private slots:
    void placeKeepsDataDateAndPermissions_data();
    void placeKeepsDataDateAndPermissions();
    void crossDeviceRemovesSourceOnlyAfterCopy();
    void crossDeviceKeepsSourceChangedDuringCopy();
    void crossDeviceKeepsSourceStillOpenForWriting();
    void crossDeviceKeepsAnotherUsersFileThroughAnyPause_data();
    void crossDeviceKeepsAnotherUsersFileThroughAnyPause();
    void writerThatCannotStartIsAFailureNotACrash();
    void itemsGoOntoADriveMountedForEveryUser_data();
    void itemsGoOntoADriveMountedForEveryUser();
    void filesLeaveADriveMountedForEveryUserAsMvTakesThem_data();
    void filesLeaveADriveMountedForEveryUserAsMvTakesThem();
    void aWriterThatComesDuringTheMovesIsSeen_data();
    void aWriterThatComesDuringTheMovesIsSeen();
    void aWriterThatCameWhileAMoveFailedIsSeenByTheNextOne_data();
    void aWriterThatCameWhileAMoveFailedIsSeenByTheNextOne();
    void ownerOfADriveMountedForEveryUserIsTheOneItsMountNames_data();
    void ownerOfADriveMountedForEveryUserIsTheOneItsMountNames();
    void moveToAnotherFileSystem();
    void replaceOnAnotherFileSystemTouchesNothingBeforeItsCopy_data();
    void replaceOnAnotherFileSystemTouchesNothingBeforeItsCopy();
    void occupiedTargetIsReported();
    void replace_data();
    void replace();
    void faultHalfWayLosesNothing_data();
    void faultHalfWayLosesNothing();
    void linksArePlacedAsLinks_data();
    void linksArePlacedAsLinks();
    void folderTreesAreCopiedWhole();
    void removeNeverFollowsLinks();
    void removeNeverFollowsFolderSwappedForLink();
    void factsOfOneItem();
    void sourceChangingDuringDataCopyFails_data();
    void sourceChangingDuringDataCopyFails();
    void folderIsNeverPlacedInsideItself_data();
    void folderIsNeverPlacedInsideItself();
    void folderInPlaceOfItsOwnSubfolderIsRefusedAndLeavesExchangesOn();
    void onlyWhatWasCopiedIsRemoved_data();
    void onlyWhatWasCopiedIsRemoved();
    void readOnlyTemporaryTreeIsRemoved_data();
    void readOnlyTemporaryTreeIsRemoved();
    void readOnlySourceFolderIsKeptWhole();
    void noReplaceFallbackNeverReplaces_data();
    void noReplaceFallbackNeverReplaces();
    void oldItemThatCannotGoIsKept_data();
    void oldItemThatCannotGoIsKept();
    void killedReplaceIsPutBackAtNextStart_data();
    void killedReplaceIsPutBackAtNextStart();
    void killedReplaceThroughAFolderHandleIsPutBackInThatFolder();
    void partialCopyIsRemovedOnlyOnceItsWriterIsGone_data();
    void partialCopyIsRemovedOnlyOnceItsWriterIsGone();
    void partialCopyIsKnownByFolderAndNameWhereInodesAreNotKept_data();
    void partialCopyIsKnownByFolderAndNameWhereInodesAreNotKept();
    void lookAlikeWithTheRecordedInodeIsKeptAfterARemount_data();
    void lookAlikeWithTheRecordedInodeIsKeptAfterARemount();
    void copyKilledWhileItsPartialCopyIsMadeLeavesNothing_data();
    void copyKilledWhileItsPartialCopyIsMadeLeavesNothing();
    void replaceKilledOnceItsCopyIsRenamedWithoutExchangeLeavesNothing_data();
    void replaceKilledOnceItsCopyIsRenamedWithoutExchangeLeavesNothing();
    void partialCopyOnAStickWhoseVolumeCannotBeReadIsRecordedWhileItStands_data();
    void partialCopyOnAStickWhoseVolumeCannotBeReadIsRecordedWhileItStands();
    void killedReplaceOnAStickThatIsOutIsPutBackOnceItIsBack_data();
    void killedReplaceOnAStickThatIsOutIsPutBackOnceItIsBack();
    void replaceKilledOnceItsCopyIsSetAsideLeavesOnlyTheOldItem_data();
    void replaceKilledOnceItsCopyIsSetAsideLeavesOnlyTheOldItem();
    void replaceByACopiedLinkKilledLeavesTheOldItem_data();
    void replaceByACopiedLinkKilledLeavesTheOldItem();
    void replaceKilledAtAnyStepLosesNothingAndTellsTheTruth_data();
    void replaceKilledAtAnyStepLosesNothingAndTellsTheTruth();
    void aStartRemovesOnlyTheVeryItemItRecorded_data();
    void aStartRemovesOnlyTheVeryItemItRecorded();
    void aStickWithoutBirthTimesPutInUnderAnotherDeviceNumberIsSettled_data();
    void aStickWithoutBirthTimesPutInUnderAnotherDeviceNumberIsSettled();
    void aStickFolderIsNotTakenForAnotherCards_data();
    void aStickFolderIsNotTakenForAnotherCards();
    void aCursorOnAStickPutInAgainOpensItsFoldersOnTheNewMount_data();
    void aCursorOnAStickPutInAgainOpensItsFoldersOnTheNewMount();
    void folderReplacingAFolderOnAStickKilledAtAnyStep_data();
    void folderReplacingAFolderOnAStickKilledAtAnyStep();
    void aStartSettlesAReplaceOnAnOverlayAfterARestart_data();
    void aStartSettlesAReplaceOnAnOverlayAfterARestart();
    void aStartIsSilentAboutAReplaceFinishedOnAStick_data();
    void aStartIsSilentAboutAReplaceFinishedOnAStick();
    void aStartSaysNothingOfMovesThatWereOverOnAnOverlay_data();
    void aStartSaysNothingOfMovesThatWereOverOnAnOverlay();
    void copiesOntoAStickReadItsVolumeOncePerFolder_data();
    void copiesOntoAStickReadItsVolumeOncePerFolder();
    void replaceAllKilledAtRandomLosesNothing_data();
    void replaceAllKilledAtRandomLosesNothing();
    void copyOntoAStickKilledOnceInPlaceLeavesNoRecord();
    void recordCutShortIsRemovedOnceItsWriterIsGone_data();
    void recordCutShortIsRemovedOnceItsWriterIsGone();
    void recordOfAnotherVersionIsKeptAndToldOnce_data();
    void recordOfAnotherVersionIsKeptAndToldOnce();
    void fullDiskInAChildLosesNothing();
    void sourceRewrittenInPlaceIsNotPlaced_data();
    void sourceRewrittenInPlaceIsNotPlaced();
    void copiesKeepHoles_data();
    void copiesKeepHoles();
    void marksAlikeOnEveryCardAreToldByTheFileSystemId_data();
    void marksAlikeOnEveryCardAreToldByTheFileSystemId();
    void setIdBitsNeverGoToAnotherOwner_data();
    void setIdBitsNeverGoToAnotherOwner();
    void setIdBitsOfAnotherUsersFile();
    void sourceSwappedForPipeNeverHangs();
    void linkOwnerRule_data();
    void linkOwnerRule();
    void dateFolderLinkOfAnotherUserIsRefused();
    void placementGoesThroughTheFolderHandle_data();
    void placementGoesThroughTheFolderHandle();
    void dateFolderIsOpenedThroughTheTargetHandle();
    void removeCopyGoesThroughTheSeam();
};

void TstFileOps::placeKeepsDataDateAndPermissions_data()
{
    QTest::addColumn<bool>("copyOnly");
    QTest::addColumn<bool>("crossDevice");
    QTest::newRow("move") << false << false;
    QTest::newRow("copy") << true << false;
    QTest::newRow("move, other file system") << false << true;
}

void TstFileOps::placeKeepsDataDateAndPermissions()
{
    QFETCH(bool, copyOnly);
    QFETCH(bool, crossDevice);
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QByteArray data = payload(3 << 20);
    TestEnv::writeFile(from + "a.bin", data);
    QFile::setPermissions(from + "a.bin", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    setMtime(from + "a.bin", kMtimeNs);

    FaultInjection::Scope seam([&](Op op, const QString &) { return crossDevice && op == Op::CrossDevice; });
    const FileOps::Result r = copyOnly ? FileOps::copy(from + "a.bin", to + "a.bin") : FileOps::move(from + "a.bin", to + "a.bin");
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(TestEnv::readFile(to + "a.bin"), data);
    QCOMPARE(mtimeOf(to + "a.bin"), kMtimeNs);
    QCOMPARE(lstatOf(to + "a.bin").st_mode & 07777, mode_t(0640));
    QCOMPARE(QFileInfo::exists(from + "a.bin"), copyOnly);
    QCOMPARE(entries(to), QStringList{"a.bin"});
}

void TstFileOps::crossDeviceRemovesSourceOnlyAfterCopy()
{
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QByteArray data = payload();
    TestEnv::writeFile(from + "a.bin", data);

    Recorder rec;
    bool completeWhenRemoved = false;
    rec.onStep = [&](Op op, const QString &path) {
        if (op == Op::Remove && path == from + "a.bin")
            completeWhenRemoved = TestEnv::readFile(to + "a.bin") == data;
    };
    FaultInjection::Scope seam([&, hook = rec.hook()](Op op, const QString &path) {
        return op == Op::CrossDevice || hook(op, path);
    });
    const FileOps::Result r = FileOps::move(from + "a.bin", to + "a.bin");
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(completeWhenRemoved);
    // Flushed, renamed into place, the folder flushed, and only then removed.
    const int flushFile = rec.indexOf(Op::Flush, to + "a.bin");
    const int rename = rec.indexOf(Op::Rename, to + "a.bin");
    const int remove = rec.indexOf(Op::Remove, from + "a.bin");
    QVERIFY(flushFile >= 0);
    QVERIFY(rename > flushFile);
    QVERIFY(rec.steps.lastIndexOf(QStringLiteral("%1 %2").arg(int(Op::Flush)).arg(to + "a.bin")) > rename);
    QVERIFY(remove > rename);
    QVERIFY(!QFileInfo::exists(from + "a.bin"));
}

void TstFileOps::crossDeviceKeepsSourceChangedDuringCopy()
{
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "log.txt", "first lines\n");

    // The source grows while it is being copied (the flush is the last step
    // of the copy).
    bool appended = false;
    FaultInjection::Scope seam([&](Op op, const QString &) {
        if (op == Op::Flush && !appended) {
            appended = true;
            QFile f(from + "log.txt");
            f.open(QIODevice::Append);
            f.write("one more line\n");
        }
        return op == Op::CrossDevice;
    });
    const FileOps::Result r = FileOps::move(from + "log.txt", to + "log.txt");
    QCOMPARE(r.status, FileOps::Result::Failed);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(TestEnv::readFile(from + "log.txt"), QByteArray("first lines\none more line\n"));
    QCOMPARE(entries(to), QStringList());
}

// A download that has paused: nothing changes while the copy is made, but the
// writer still holds the file open and will go on writing into it. Nothing is
// put at the target, neither when the writer held it from the start nor when
// it opened it while the copy was made, and an old item there stays.
void TstFileOps::crossDeviceKeepsSourceStillOpenForWriting()
{
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "download.zip", "first part ");
    {
        QFile writer(from + "download.zip");
        QVERIFY(writer.open(QIODevice::Append));
        FaultInjection::Scope seam([](Op op, const QString &) { return op == Op::CrossDevice; });
        const FileOps::Result r = FileOps::move(from + "download.zip", to + "download.zip");
        QCOMPARE(r.status, FileOps::Result::Failed);
        QVERIFY2(r.error.contains("still being written"), qPrintable(r.error));
        QCOMPARE(entries(to), QStringList());
        writer.write("second part");
    }
    QCOMPARE(TestEnv::readFile(from + "download.zip"), QByteArray("first part second part"));

    // The writer opens the file while the copy is flushed: the staged copy goes.
    for (const bool replace : {false, true}) {
        if (replace)
            TestEnv::writeFile(to + "download.zip", "old");
        std::unique_ptr<QFile> late;
        FaultInjection::Scope seam([&](Op op, const QString &) {
            if (op == Op::Flush && !late) {
                late = std::make_unique<QFile>(from + "download.zip");
                late->open(QIODevice::Append);
            }
            return op == Op::CrossDevice;
        });
        const FileOps::Result r = replace ? FileOps::replace(from + "download.zip", to + "download.zip", false)
                                          : FileOps::move(from + "download.zip", to + "download.zip");
        QCOMPARE(r.status, FileOps::Result::Failed);
        QVERIFY2(r.error.contains("still being written"), qPrintable(r.error));
        QCOMPARE(entries(to), replace ? QStringList({"download.zip"}) : QStringList());
        if (replace)
            QCOMPARE(TestEnv::readFile(to + "download.zip"), QByteArray("old"));
        QCOMPARE(TestEnv::readFile(from + "download.zip"), QByteArray("first part second part"));
    }
    QVERIFY(QFile::remove(to + "download.zip"));

    // Once the writer is done, the move goes through.
    FaultInjection::Scope seam([](Op op, const QString &) { return op == Op::CrossDevice; });
    const FileOps::Result again = FileOps::move(from + "download.zip", to + "download.zip");
    QVERIFY2(again.ok(), qPrintable(again.error));
    QCOMPARE(TestEnv::readFile(to + "download.zip"), QByteArray("first part second part"));
    QVERIFY(!QFileInfo::exists(from + "download.zip"));
}

void TstFileOps::crossDeviceKeepsAnotherUsersFileThroughAnyPause_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("pause"); // seconds the download has stalled when the move comes
    for (const int pause : {8, 60}) {
        for (const char *how : {"move", "replace", "folder"})
            QTest::addRow("%s, %d s pause", how, pause) << QString::fromLatin1(how) << pause;
    }
}

// Another user's download in a shared folder stalls (for seconds or minutes)
// while the folder's other user moves it to another file system. No lease can
// be had on another user's file, and no unchanged modification time shows that
// its writer is done: it may go on at any time. So the source is never
// removed: the writer's whole file is found under its name afterwards. Moved
// by itself, the file stays where it is and nothing takes the target's name;
// inside a moved folder, it stays in the source folder.
void TstFileOps::crossDeviceKeepsAnotherUsersFileThroughAnyPause()
{
    QFETCH(QString, how);
    QFETCH(int, pause);
    if (!runAsRoot())
        QSKIP("needs root to run the writer and the mover as two other users");
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const bool folder = how == "folder";
    const QString shared = folder ? env.makeHomeFolder("from/dl") : from;
    if (how == "replace")
        TestEnv::writeFile(to + "big.bin", "old");
    env.handOverToNobody(); // the mover runs as nobody
    setMode(shared, 0777);
    const QByteArray data = payload();
    PausedWriter writer(shared + "big.bin", data);
    QVERIFY(writer.paused());

    const QString source = folder ? from + "dl" : from + "big.bin";
    const QString target = folder ? to + "dl" : to + "big.bin";
    const QString moving = TestEnv::inChild(
        [&] {
            Clock::Scope later([&] { return QDateTime::currentDateTime().addSecs(pause); });
            FaultInjection::Scope seam([](Op op, const QString &) { return op == Op::CrossDevice; });
            const FileOps::Result r = how == "replace" ? FileOps::replace(source, target, false)
                                                       : FileOps::move(source, target);
            const QString kept = shared + "big.bin was kept: another program may still be writing it";
            const FileOps::Result::Status expected = folder ? FileOps::Result::SourceKept : FileOps::Result::Failed;
            if (r.status != expected || r.error != kept)
                return QStringLiteral("status %1: %2").arg(int(r.status)).arg(r.error);
            return QString();
        },
        {-1, true});
    const QString written = writer.finish();
    QVERIFY2(written.isEmpty(), qPrintable(written));
    const QString placed = folder ? target + "/big.bin" : target;
    QVERIFY2(TestEnv::readFile(shared + "big.bin") == data || TestEnv::readFile(placed) == data,
             "the writer's whole file exists nowhere");
    QVERIFY2(moving.isEmpty(), qPrintable(moving));
    QCOMPARE(TestEnv::readFile(shared + "big.bin"), data);
    if (how == "move")
        QCOMPARE(entries(to), QStringList());
    else if (how == "replace")
        QCOMPARE(TestEnv::readFile(to + "big.bin"), QByteArray("old"));
}

// A writer that fails to start (here: it may not make its file) is told as a
// failure of the test that wanted it; letting it go on must not end the whole
// suite with a SIGPIPE.
void TstFileOps::writerThatCannotStartIsAFailureNotACrash()
{
    if (!runAsRoot())
        QSKIP("needs root to run the writer as another user");
    TestEnv env;
    const QString closed = env.makeHomeFolder("closed");
    setMode(closed, 0755); // root's: the writer may not make a file in it
    PausedWriter writer(closed + "big.bin", payload());
    QVERIFY(!writer.paused());
    const QString written = writer.finish();
    QVERIFY2(written.startsWith("the writer failed"), qPrintable(written));
    QVERIFY(!QFileInfo::exists(closed + "big.bin"));
}

void TstFileOps::itemsGoOntoADriveMountedForEveryUser_data()
{
    QTest::addColumn<QString>("road");  // a real FUSE stick, or the fault seams on the disk
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("anothers"); // the file system makes the copy another's, refusing its mode
    QTest::addColumn<bool>("dates");    // and refuses its dates
    const char *whats[] = {"copy file", "copy folder", "move file", "move folder", "copy over file",
                           "move over file"};
    for (const char *what : whats)
        QTest::addRow("FUSE exFAT stick, %s", what) << "stick" << what << true << true;
    for (const char *what : whats) {
        QTest::addRow("seams, mode refused, %s", what) << "seams" << what << true << false;
        QTest::addRow("seams, mode and dates refused, %s", what) << "seams" << what << true << true;
        // Where the copy is the process's own, a refusal is a failure.
        QTest::addRow("seams, dates of one's own copy refused, %s", what) << "seams" << what << false << true;
    }
}

// A drive that root mounted for every user (a stick with umask=000 and no
// uid=, a FUSE mount with allow_other) gives every new item root, and only
// root may change its mode (through FUSE its dates too). A plain user's copy
// and move there are placed whole all the same, as cp places them: with the
// mode the drive gives, with the source's dates where the drive takes them,
// else saying why not; a move's source goes once its copy stands. Where the
// copy is the process's own, a refused step stays a failure that places
// nothing.
void TstFileOps::itemsGoOntoADriveMountedForEveryUser()
{
    QFETCH(QString, road);
    QFETCH(QString, what);
    QFETCH(bool, anothers);
    QFETCH(bool, dates);
    const bool stick = road == "stick";
    if (stick && !runAsRoot())
        QSKIP("needs root to mount the stick and to sort onto it as nobody");
    TestEnv env;
    env.makeSettingsFolder();
    const bool copyOnly = what.startsWith("copy");
    const bool folder = what.endsWith("folder");
    const bool over = what.contains("over");
    const QString from = env.makeHomeFolder("from");
    const QString name = folder ? QStringLiteral("trip") : QStringLiteral("clip.mov");
    const QByteArray data = payload(3 << 20);
    const QStringList trip{"a.mov", "sub", "sub/b.mov"};
    if (folder) {
        TestEnv::writeFile(from + "trip/a.mov", data);
        TestEnv::writeFile(from + "trip/sub/b.mov", "b");
        for (const char *item : {"trip/a.mov", "trip/sub/b.mov", "trip/sub", "trip"})
            setMtime(from + QLatin1String(item), kMtimeNs);
        setMode(from + name, 0750);
    } else {
        TestEnv::writeFile(from + name, data);
        setMode(from + name, 0640);
        setMtime(from + name, kMtimeNs);
    }
    Mounts::ExfatStick drive = Mounts::ExfatStick::forEveryUser();
    QString to;
    if (stick) {
        env.handOverToNobody(); // the user's own files; the sort runs as nobody
        if (const QString why = drive.make(env.home()); !why.isEmpty())
            QSKIP(qPrintable(why));
        to = drive.mountPoint + "/DCIM/";
        QVERIFY(QDir().mkpath(to));
    } else {
        to = env.makeHomeFolder("DCIM");
    }
    if (over)
        TestEnv::writeFile(to + name, "old");

    const bool placed = anothers;
    const QString source = from + name;
    const QString target = to + name;
    const mode_t sourceMode = lstatOf(source).st_mode & 07777;
    auto place = [&]() -> QString {
        FaultInjection::Scope seam([&](Op op, const QString &) {
            return !stick
                && ((op == Op::CrossDevice) || (anothers && op == Op::MountOwner) || (dates && op == Op::RefuseDates));
        });
        const FileOps::Result r = over ? FileOps::replace(source, target, copyOnly)
            : copyOnly                 ? FileOps::copy(source, target)
                                       : FileOps::move(source, target);
        if (!placed) {
            if (r.status != FileOps::Result::Failed || !r.error.startsWith("Cannot set the dates of " + target))
                return QStringLiteral("not refused: status %1: %2").arg(int(r.status)).arg(r.error);
            return QString();
        }
        if (!r.ok())
            return QStringLiteral("status %1: %2").arg(int(r.status)).arg(r.error);
        const QString note = dates ? QStringLiteral("Operation not permitted") : QString();
        if (r.datesNotKept != note)
            return QStringLiteral("dates not kept: \"%1\", not \"%2\"").arg(r.datesNotKept, note);
        return QString();
    };
    const QString complaint = stick ? TestEnv::inChild(place, {-1, true}) : place();
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));

    QCOMPARE(entries(to), over || placed ? QStringList{name} : QStringList());
    QCOMPARE(QFileInfo::exists(source), copyOnly || !placed);
    if (!placed) {
        if (over)
            QCOMPARE(TestEnv::readFile(target), QByteArray("old"));
        return;
    }
    if (folder) {
        QCOMPARE(tree(target), trip);
        QCOMPARE(TestEnv::readFile(target + "/a.mov"), data);
        QCOMPARE(TestEnv::readFile(target + "/sub/b.mov"), QByteArray("b"));
    } else {
        QCOMPARE(TestEnv::readFile(target), data);
    }
    if (!dates)
        QCOMPARE(mtimeOf(folder ? target + "/a.mov" : target), kMtimeNs);
    // The mode the file system gave it, which the process may not change:
    // on the stick, every item's; elsewhere, a file's as it was made, with
    // the source's permission bits and its maker's read and write, less the
    // umask, and a folder's as it was made, its maker's alone.
    const mode_t mode = lstatOf(target).st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (stick)
        QCOMPARE(mode, mode_t(0777));
    else
        QCOMPARE(mode, mode_t((folder ? 0700 : sourceMode | S_IRUSR | S_IWUSR) & ~mask));
}

namespace {

// The card photos leave, with its folder DCIM: an exFAT (road "stick") or
// NTFS ("ntfs") stick that root mounted through FUSE, or a folder on the disk
// for the fault seams; folders not on the exFAT stick are opened to all, as
// its folders are. The user's own folders are handed to nobody, who runs the
// moves. Empty when made, else why not.
QString cardForEveryUser(const TestEnv &env, const QString &road, Mounts::ExfatStick &exfat, Mounts::NtfsStick &ntfs,
                         QString *card)
{
    env.handOverToNobody();
    if (road == "stick" || road == "ntfs") {
        if (const QString why = road == "stick" ? exfat.make(env.home()) : ntfs.make(env.home()); !why.isEmpty())
            return why;
        *card = (road == "stick" ? exfat.mountPoint : ntfs.mountPoint) + "/";
    } else {
        *card = env.makeHomeFolder("card");
    }
    if (!QDir().mkpath(*card + "DCIM"))
        return QStringLiteral("cannot make DCIM");
    if (road != "stick") {
        setMode(*card, 0777);
        setMode(*card + "DCIM", 0777);
    }
    return {};
}

} // namespace

void TstFileOps::filesLeaveADriveMountedForEveryUserAsMvTakesThem_data()
{
    QTest::addColumn<QString>("road");  // a real FUSE stick (exFAT, or NTFS with owners), or the fault seams on the disk
    QTest::addColumn<bool>("folder");   // the photos moved in their folder, or each by itself
    QTest::addColumn<bool>("mountOwned"); // the drive's files are the owner's its mount names
    QTest::addColumn<bool>("sandbox");  // the move runs in a process-ID namespace with a /proc of its own
    QTest::addColumn<unsigned>("writer"); // the user whose program still writes c.jpg
    constexpr unsigned own = TestEnv::kNobody;
    for (const bool folder : {false, true}) {
        const char *how = folder ? "their folder" : "each file";
        QTest::addRow("FUSE exFAT stick, %s", how) << "stick" << folder << true << false << own;
        QTest::addRow("seams, a drive mounted for every user, %s", how) << "seams" << folder << true << false << own;
    }
    QTest::addRow("seams, where files have real owners, each file") << "seams" << false << false << false << own;
    // `unshare -p -f --mount-proc`, a container, a sandbox: the user's own
    // programs outside it are hidden.
    QTest::addRow("FUSE exFAT stick, from a PID namespace of its own, each file")
        << "stick" << false << true << true << own;
    QTest::addRow("seams, from a PID namespace of its own, each file") << "seams" << false << true << true << own;
    // root's files there are the mount's owner's; another user's writes c.jpg.
    QTest::addRow("ntfs-3g stick with permissions, another user's file, each file")
        << "ntfs" << false << true << false << unsigned(PausedWriter::kWriter);
}

// Three photos on a drive that root mounted for every user, all root's as
// every file there: no lease is granted on them to a plain user, and that
// says nothing of a writer, since root is no person writing them. They go
// to the user's own folder on the main disk as mv takes them, and leave the
// drive; one the user's own program still writes stays where it is. Where
// files have real owners, another user's file whose writer cannot be seen
// is kept, as before: on the disk, and on an NTFS stick mounted through
// ntfs-3g with `permissions`, where the photo that another user's program
// writes is that user's while root's go. From a process-ID namespace of its
// own, which hides every process outside it, even the user's own writer
// cannot be seen: every photo is kept. The move runs as nobody on every
// road: on the disk, the photos are root's in a folder open to all.
void TstFileOps::filesLeaveADriveMountedForEveryUserAsMvTakesThem()
{
    QFETCH(QString, road);
    QFETCH(bool, folder);
    QFETCH(bool, mountOwned);
    QFETCH(bool, sandbox);
    QFETCH(unsigned, writer);
    const bool stick = road == "stick";
    const bool ntfs = road == "ntfs";
    if (!runAsRoot())
        QSKIP("needs root to run the writer and the mover as a plain user (and to mount the stick)");
    TestEnv env;
    env.makeSettingsFolder();
    const QString pictures = env.makeHomeFolder("Pictures");
    Mounts::ExfatStick drive = Mounts::ExfatStick::forEveryUser();
    Mounts::NtfsStick ntfsDrive;
    QString card;
    if (const QString why = cardForEveryUser(env, road, drive, ntfsDrive, &card); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString dcim = card + "DCIM/";
    for (const char *photo : {"a.jpg", "b.jpg"})
        TestEnv::writeFile(dcim + photo, QByteArray("photo ") + photo);
    // Still being written by the user's own program, or another user's.
    const QByteArray data = payload();
    PausedWriter paused(dcim + "c.jpg", data, writer);
    QVERIFY(paused.paused());
    if (ntfs)
        QCOMPARE(lstatOf(dcim + "c.jpg").st_uid, uid_t(writer));
    // Which photos the move takes: none where nothing can be told.
    const bool blind = sandbox || !mountOwned;
    const QStringList leaving = blind ? QStringList() : QStringList({"a.jpg", "b.jpg"});

    auto move = [&]() -> QString {
        // On the disk every lease on the card is refused, as for the stick's
        // files: the user's own writer too is told by what the mover sees.
        FaultInjection::Scope seam([&](Op op, const QString &path) {
            if (op == Op::OwnPidNamespace)
                return !stick && sandbox;
            return road == "seams"
                && (op == Op::CrossDevice
                    || (path.startsWith(card) && (op == Op::RefuseLease || (mountOwned && op == Op::MountOwner))));
        });
        const QString writing = dcim + "c.jpg is still being written and was kept";
        // From a sandbox the row says why nothing could be told.
        const QString cannotTell = sandbox
            ? dcim + "%1 was kept: the program runs where it cannot see every other program, so one may still be "
                     "writing it"
            : dcim + "%1 was kept: another program may still be writing it";
        QStringList wrong;
        if (folder) {
            const FileOps::Result r = FileOps::move(card + "DCIM", pictures + "DCIM");
            if (r.status != FileOps::Result::SourceKept || r.error != writing)
                wrong << QStringLiteral("folder: status %1: %2").arg(int(r.status)).arg(r.error);
            return wrong.join("; ");
        }
        for (const char *photo : {"a.jpg", "b.jpg", "c.jpg"}) {
            const FileOps::Result r = FileOps::move(dcim + photo, pictures + photo);
            const QString why = leaving.contains(photo)          ? QString()
                : QString(photo) == "c.jpg" && !blind && !ntfs ? writing
                                                                 : cannotTell.arg(photo);
            if (r.status != (why.isEmpty() ? FileOps::Result::Ok : FileOps::Result::Failed) || r.error != why)
                wrong << QStringLiteral("%1: status %2: %3").arg(photo).arg(int(r.status)).arg(r.error);
        }
        return wrong.join("; ");
    };
    const QString complaint = TestEnv::inChild(move, {-1, true, stick && sandbox});
    const QString written = paused.finish();
    if (complaint.startsWith(QLatin1String(TestEnv::kNoPidNamespace)))
        QSKIP(qPrintable(complaint));
    QVERIFY2(written.isEmpty(), qPrintable(written));
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));

    // The writer's whole file stands where it wrote it.
    QCOMPARE(TestEnv::readFile(dcim + "c.jpg"), data);
    const QString placed = folder ? pictures + "DCIM/" : pictures;
    QStringList stayed{"a.jpg", "b.jpg", "c.jpg"};
    for (const QString &photo : leaving)
        stayed.removeAll(photo);
    QCOMPARE(entries(dcim), folder ? QStringList{"c.jpg"} : stayed);
    QCOMPARE(entries(placed), folder ? QStringList({"a.jpg", "b.jpg", "c.jpg"}) : leaving);
    for (const QString &photo : folder ? QStringList({"a.jpg", "b.jpg"}) : leaving)
        QCOMPARE(TestEnv::readFile(placed + photo), "photo " + photo.toUtf8());
}

// Which files a drive gives the owner its mount names, as each driver
// writes its mount into the system's mount table (/proc/self/mountinfo):
// every kernel driver and FUSE driver of a stick, whether a test machine
// can mount it or not. A file of any other owner there has a real one, as
// on NTFS through ntfs-3g with `permissions`, whose line reads as
// mount.exfat-fuse's: another user's file there is kept (see
// filesLeaveADriveMountedForEveryUserAsMvTakesThem).
void TstFileOps::ownerOfADriveMountedForEveryUserIsTheOneItsMountNames_data()
{
    QTest::addColumn<quint64>("fsType");      // statfs f_type
    QTest::addColumn<QByteArray>("mountType"); // as the mount table names it
    QTest::addColumn<QByteArray>("options");  // the mount's super options there
    QTest::addColumn<unsigned>("owner");      // the file's owner
    QTest::addColumn<bool>("given");          // the owner is the mount's, not a person's
    const quint64 fat = 0x4d44, exfat = 0x2011bab0, ntfs = 0x5346544e, ntfs3 = 0x7366746e, fuse = 0x65735546;
    const QByteArray vfatRoot = "rw,fmask=0000,dmask=0000,allow_utime=0022,codepage=437,iocharset=ascii,"
                                "shortname=mixed,utf8,errors=remount-ro";
    QTest::newRow("vfat by root, no uid=: root's") << fat << QByteArray("vfat") << vfatRoot << 0u << true;
    QTest::newRow("vfat by root, no uid=: a user's") << fat << QByteArray("vfat") << vfatRoot << 1000u << false;
    const QByteArray vfatUser = "rw,uid=1000,gid=1000,fmask=0000,dmask=0000,allow_utime=0022,codepage=437,"
                                "iocharset=ascii,shortname=mixed,errors=remount-ro";
    QTest::newRow("vfat, uid=1000: that user's") << fat << QByteArray("vfat") << vfatUser << 1000u << true;
    QTest::newRow("vfat, uid=1000: root's") << fat << QByteArray("vfat") << vfatUser << 0u << false;
    const QByteArray exfatRoot = "rw,fmask=0000,dmask=0000,iocharset=utf8,errors=remount-ro";
    QTest::newRow("exfat by root, no uid=: root's") << exfat << QByteArray("exfat") << exfatRoot << 0u << true;
    QTest::newRow("exfat, uid=1000: that user's")
        << exfat << QByteArray("exfat") << QByteArray("rw,uid=1000,gid=1000,fmask=0022,dmask=0022") << 1000u << true;
    const QByteArray ntfs3Line = "rw,uid=1000,gid=1000,iocharset=utf8";
    QTest::newRow("ntfs3, uid=1000: that user's") << ntfs3 << QByteArray("ntfs3") << ntfs3Line << 1000u << true;
    // Owners that Windows' Linux layer keeps in the file.
    QTest::newRow("ntfs3, uid=1000: another's") << ntfs3 << QByteArray("ntfs3") << ntfs3Line << 1001u << false;
    QTest::newRow("ntfs, uid=0: root's")
        << ntfs << QByteArray("ntfs") << QByteArray("ro,uid=0,gid=0,umask=0,nls=utf8") << 0u << true;
    // A driver that names no owner gives files their own.
    QTest::newRow("ntfs, no uid=") << ntfs << QByteArray("ntfs") << QByteArray("rw,umask=0022,iocharset=utf8")
                                   << 0u << false;
    // mount.exfat-fuse with allow_other,umask=0 and ntfs-3g with
    // permissions both read so.
    const QByteArray fuseRoot = "rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096";
    QTest::newRow("fuseblk by root: root's") << fuse << QByteArray("fuseblk") << fuseRoot << 0u << true;
    QTest::newRow("fuseblk by root: another's") << fuse << QByteArray("fuseblk") << fuseRoot << 64999u << false;
    // A set-user-ID driver that a user started names that user.
    const QByteArray fuseUser = "rw,user_id=1000,group_id=1000,default_permissions,allow_other,blksize=4096";
    QTest::newRow("fuseblk by a user: that user's") << fuse << QByteArray("fuseblk") << fuseUser << 1000u << false;
    QTest::newRow("fuse share over SSH") << fuse << QByteArray("fuse.sshfs")
                                         << QByteArray("rw,user_id=0,group_id=0,allow_other") << 0u << false;
    QTest::newRow("ext4") << quint64(0xef53) << QByteArray("ext4") << QByteArray("rw,uid=0") << 0u << false;
    QTest::newRow("vfat, uid= unreadable") << fat << QByteArray("vfat") << QByteArray("rw,uid=x") << 0u << false;
}

void TstFileOps::ownerOfADriveMountedForEveryUserIsTheOneItsMountNames()
{
    QFETCH(quint64, fsType);
    QFETCH(QByteArray, mountType);
    QFETCH(QByteArray, options);
    QFETCH(unsigned, owner);
    QFETCH(bool, given);
    QCOMPARE(FileOps::ownerGivenByMount(fsType, mountType, options, owner), given);
}

void TstFileOps::aWriterThatComesDuringTheMovesIsSeen_data()
{
    QTest::addColumn<QString>("road");   // a real FUSE stick, or the fault seams on the disk
    QTest::addColumn<QString>("writer"); // how the user's program holds c.jpg
    QTest::addColumn<bool>("ahead");     // the run named its photos before its first move, as Sort does
    for (const char *road : {"stick", "seams"})
        for (const bool ahead : {false, true})
            for (const char *writer : {"none", "write-only", "read-write", "append", "shared mapping",
                                       "a reader gives way", "before the moves", "readers come and go",
                                       "a reader gives way after the look"})
                QTest::addRow("%s, %s%s", road == QLatin1String("stick") ? "FUSE exFAT stick" : "seams", writer,
                              ahead ? ", named ahead" : "")
                    << road << writer << ahead;
    // A file named ahead is watched by itself, so an open through another
    // of its names, in a folder the run does not watch, is heard too (on
    // the disk: FAT and exFAT have no hard links).
    QTest::addRow("seams, through a hard link in another folder, named ahead")
        << "seams" << "through a hard link" << true;
}

// Three photos leave a drive mounted for every user, one by one as a run
// takes them, and the user's processes are looked at once for their folder,
// not for every photo. A writer the user's own program opens on c.jpg right
// before the run opens it (or that held it since before the moves) is seen
// all the same, however it holds the file, and c.jpg stays whole where it
// is; a reader open at the look, or one that opened c.jpg since, that
// closes as a writer opens hides nothing. A reader that opened c.jpg since
// the look asks for a new look as a writer does, whether the run named its
// photos ahead or not: opens cannot be counted against closes.
void TstFileOps::aWriterThatComesDuringTheMovesIsSeen()
{
    QFETCH(QString, road);
    QFETCH(QString, writer);
    QFETCH(bool, ahead);
    const bool stick = road == "stick";
    if (!runAsRoot())
        QSKIP("needs root to run the writer and the mover as a plain user (and to mount the stick)");
    TestEnv env;
    env.makeSettingsFolder();
    const QString pictures = env.makeHomeFolder("Pictures");
    Mounts::ExfatStick drive = Mounts::ExfatStick::forEveryUser();
    Mounts::NtfsStick unused;
    QString card;
    if (const QString why = cardForEveryUser(env, road, drive, unused, &card); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString dcim = card + "DCIM/";
    for (const char *photo : {"a.jpg", "b.jpg", "c.jpg"}) {
        if (writer == "before the moves" && QLatin1String(photo) == "c.jpg")
            break; // the writer makes it
        TestEnv::writeFile(dcim + photo, QByteArray("photo ") + photo);
        if (!stick)
            setMode(dcim + photo, 0666);
    }
    const QByteArray data = payload();
    const QString link = card + "elsewhere/c.jpg";
    if (writer == "through a hard link") {
        QVERIFY(QDir().mkpath(card + "elsewhere"));
        QCOMPARE(::link(QFile::encodeName(dcim + "c.jpg").constData(), QFile::encodeName(link).constData()), 0);
    }
    std::optional<PausedWriter> early;
    if (writer == "before the moves") {
        early.emplace(dcim + "c.jpg", data, TestEnv::kNobody);
        QVERIFY(early->paused());
    }

    auto move = [&]() -> QString {
        int looks = 0;
        FaultInjection::Scope seam([&](Op op, const QString &path) {
            if (op == Op::LookAtProcesses)
                ++looks;
            return !stick
                && (op == Op::CrossDevice || (path.startsWith(card) && (op == Op::RefuseLease || op == Op::MountOwner)));
        });
        if (ahead) {
            FileOps::TakingAhead names;
            const auto trail = FileOps::FolderTrail::ofFolder(dcim);
            for (const char *photo : {"a.jpg", "b.jpg", "c.jpg"})
                names.add(trail, photo);
        }
        const QByteArray c = QFile::encodeName(dcim + "c.jpg");
        int reader = writer == "a reader gives way" ? ::open(c.constData(), O_RDONLY | O_CLOEXEC) : -1;
        QStringList wrong;
        auto expect = [&](const char *photo, const QString &why) {
            const FileOps::Result r = FileOps::move(dcim + photo, pictures + photo);
            if (r.status != (why.isEmpty() ? FileOps::Result::Ok : FileOps::Result::Failed) || r.error != why)
                wrong << QStringLiteral("%1: status %2: %3").arg(photo).arg(int(r.status)).arg(r.error);
        };
        expect("a.jpg", QString());
        if (writer == "readers come and go")
            for (int i = 0; i < 3; ++i) {
                const int fd = ::open(c.constData(), O_RDONLY | O_CLOEXEC);
                char byte;
                if (fd < 0 || ::read(fd, &byte, 1) != 1)
                    wrong << QStringLiteral("the reader cannot read c.jpg");
                ::close(fd);
            }
        else if (writer == "a reader gives way after the look")
            reader = ::open(c.constData(), O_RDONLY | O_CLOEXEC);
        expect("b.jpg", QString());
        // The writer's open is the last thing the folder's watch heard
        // before the run opens c.jpg itself.
        int fd = -1;
        void *mapping = MAP_FAILED;
        if (writer == "write-only" || writer.startsWith("a reader gives way"))
            fd = ::open(c.constData(), O_WRONLY | O_CLOEXEC);
        else if (writer == "read-write" || writer == "shared mapping")
            fd = ::open(c.constData(), O_RDWR | O_CLOEXEC);
        else if (writer == "append")
            fd = ::open(c.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        else if (writer == "through a hard link")
            fd = ::open(QFile::encodeName(link).constData(), O_WRONLY | O_CLOEXEC);
        if (writer == "shared mapping" && fd >= 0)
            mapping = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (reader >= 0)
            ::close(reader);
        const bool written = writer != "none" && writer != "readers come and go";
        expect("c.jpg", written ? dcim + "c.jpg is still being written and was kept" : QString());
        if (mapping != MAP_FAILED)
            ::munmap(mapping, 4096);
        if (fd >= 0)
            ::close(fd);
        // One look for the folder, and one more for c.jpg where a program
        // came to it since.
        const bool again = writer != "none";
        if (looks != (again ? 2 : 1))
            wrong << QStringLiteral("%1 looks at the processes").arg(looks);
        return wrong.join("; ");
    };
    const QString complaint = TestEnv::inChild(move, {-1, true});
    if (early) {
        const QString finished = early->finish();
        QVERIFY2(finished.isEmpty(), qPrintable(finished));
    }
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    const bool written = writer != "none" && writer != "readers come and go";
    QCOMPARE(entries(pictures), !written ? QStringList({"a.jpg", "b.jpg", "c.jpg"}) : QStringList({"a.jpg", "b.jpg"}));
    if (writer == "before the moves")
        QCOMPARE(TestEnv::readFile(dcim + "c.jpg"), data);
    else if (written)
        QCOMPARE(TestEnv::readFile(dcim + "c.jpg"), QByteArray("photo c.jpg"));
}

void TstFileOps::aWriterThatCameWhileAMoveFailedIsSeenByTheNextOne_data()
{
    QTest::addColumn<QString>("road"); // a real FUSE stick, or the fault seams on the disk
    QTest::newRow("FUSE exFAT stick") << "stick";
    QTest::newRow("seams") << "seams";
}

// A move of c.jpg off a drive mounted for every user fails (its copy cannot
// be flushed) after the look, while the user's program opens c.jpg for
// writing; the run's own descriptor of c.jpg closes as the move gives up. The
// next move of c.jpg on the same thread, to another name, sees the writer and
// keeps the file.
void TstFileOps::aWriterThatCameWhileAMoveFailedIsSeenByTheNextOne()
{
    QFETCH(QString, road);
    const bool stick = road == "stick";
    if (!runAsRoot())
        QSKIP("needs root to run the writer and the mover as a plain user (and to mount the stick)");
    TestEnv env;
    env.makeSettingsFolder();
    const QString pictures = env.makeHomeFolder("Pictures");
    Mounts::ExfatStick drive = Mounts::ExfatStick::forEveryUser();
    Mounts::NtfsStick unused;
    QString card;
    if (const QString why = cardForEveryUser(env, road, drive, unused, &card); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString dcim = card + "DCIM/";
    TestEnv::writeFile(dcim + "c.jpg", "photo c.jpg");
    if (!stick)
        setMode(dcim + "c.jpg", 0666);
    auto move = [&]() -> QString {
        int looks = 0;
        int writer = -1;
        const QByteArray c = QFile::encodeName(dcim + "c.jpg");
        FaultInjection::Scope seam([&](Op op, const QString &path) {
            if (op == Op::LookAtProcesses)
                ++looks;
            if (op == Op::Flush && looks > 0 && writer < 0) {
                writer = ::open(c.constData(), O_WRONLY | O_CLOEXEC);
                return true;
            }
            return !stick
                && (op == Op::CrossDevice || (path.startsWith(card) && (op == Op::RefuseLease || op == Op::MountOwner)));
        });
        {
            FileOps::TakingAhead names;
            names.add(FileOps::FolderTrail::ofFolder(dcim), "c.jpg");
        }
        QStringList wrong;
        if (FileOps::move(dcim + "c.jpg", pictures + "c.jpg").ok() || writer < 0)
            wrong << QStringLiteral("the first move did not fail as it should");
        const FileOps::Result r = FileOps::move(dcim + "c.jpg", pictures + "c2.jpg");
        if (r.status != FileOps::Result::Failed || r.error != dcim + "c.jpg is still being written and was kept")
            wrong << QStringLiteral("second move: status %1: %2").arg(int(r.status)).arg(r.error);
        ::close(writer);
        return wrong.join("; ");
    };
    const QString complaint = TestEnv::inChild(move, {-1, true});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    QCOMPARE(TestEnv::readFile(dcim + "c.jpg"), QByteArray("photo c.jpg"));
    QVERIFY(!entries(pictures).contains("c2.jpg"));
}

void TstFileOps::moveToAnotherFileSystem()
{
    TestEnv env;
    QTemporaryDir other(QStringLiteral("/dev/shm/pelmoria-test-XXXXXX"));
    if (!other.isValid())
        QSKIP("no second file system to move to");
    const QString from = env.makeHomeFolder("from");
    if (lstatOf(from).st_dev == lstatOf(other.path()).st_dev)
        QSKIP("/dev/shm lies on the same file system");
    const QByteArray data = payload();
    TestEnv::writeFile(from + "a.bin", data);
    setMtime(from + "a.bin", kMtimeNs);
    const QString target = other.path() + "/a.bin";

    const FileOps::Result r = FileOps::move(from + "a.bin", target);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(TestEnv::readFile(target), data);
    QCOMPARE(mtimeOf(target), kMtimeNs);
    QVERIFY(!QFileInfo::exists(from + "a.bin"));
    QCOMPARE(entries(other.path()), QStringList{"a.bin"});
}

namespace {

// What befalls the names in some folders, as the kernel's inotify tells it:
// items made, removed and renamed, whatever the file system.
class NameChanges
{
public:
    explicit NameChanges(const QStringList &folders)
    {
        for (const QString &folder : folders) {
            const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                               IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
            m_ok = m_ok && wd >= 0;
            m_folders[wd] = folder;
        }
    }
    ~NameChanges() { ::close(m_fd); }
    NameChanges(const NameChanges &) = delete;
    NameChanges &operator=(const NameChanges &) = delete;
    bool ok() const { return m_ok; }
    // What befell them since the last call, e.g. "renamed from /f/a.jpg".
    QStringList take()
    {
        QStringList seen;
        alignas(struct inotify_event) char buf[16384];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0) {
            for (const char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<const struct inotify_event *>(p);
                const char *what = e->mask & IN_CREATE ? "made"
                    : e->mask & IN_DELETE              ? "removed"
                    : e->mask & IN_MOVED_FROM          ? "renamed from"
                    : e->mask & IN_MOVED_TO            ? "renamed to"
                                                       : "changed";
                seen << QStringLiteral("%1 %2%3").arg(QLatin1String(what), m_folders[e->wd],
                                                     e->len ? QFile::decodeName(e->name) : QString());
                p += sizeof(struct inotify_event) + e->len;
            }
        }
        return seen;
    }

private:
    int m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool m_ok = m_fd >= 0;
    std::map<int, QString> m_folders;
};

} // namespace

void TstFileOps::replaceOnAnotherFileSystemTouchesNothingBeforeItsCopy_data()
{
    QTest::addColumn<QString>("road"); // how source and target lie on two file systems
    QTest::addColumn<bool>("handles"); // placed through folder handles, as a run does, or by paths
    for (const char *road : {"from memory onto the disk", "from the disk onto a stick", "rename refused as across"})
        for (bool handles : {true, false})
            QTest::addRow("%s, %s", road, handles ? "through folder handles" : "by paths") << road << handles;
}

// A move that replaces an item on another file system is a copy, and until
// the copy is complete the user's old item stands at its name: not renamed
// aside and back, not recorded, so a kill meanwhile hides nothing, and no
// exchange or set-aside is paid for in vain. Traced by what the target folder
// and the journal saw before the copy opened its source.
void TstFileOps::replaceOnAnotherFileSystemTouchesNothingBeforeItsCopy()
{
    QFETCH(QString, road);
    QFETCH(bool, handles);
    TestEnv env;
    env.makeSettingsFolder();
    const QByteArray journal = QFile::encodeName(FileOps::journalFolder());
    QCOMPARE(::mkdir(journal.constData(), 0700), 0);
    QTemporaryDir memory(QStringLiteral("/dev/shm/pelmoria-test-XXXXXX"));
    Mounts::ExfatStick stick;
    QString from = env.makeHomeFolder("from");
    QString to = env.makeHomeFolder("to");
    if (road.startsWith("from memory")) {
        if (!memory.isValid() || lstatOf(memory.path()).st_dev == lstatOf(to).st_dev)
            QSKIP("/dev/shm is no second file system");
        from = memory.path() + "/";
    } else if (road.endsWith("stick")) {
        if (const QString why = stick.make(env.home()); !why.isEmpty())
            QSKIP(qPrintable(why));
        to = stick.mountPoint + "/";
    }
    TestEnv::writeFile(from + "a.jpg", "new");
    TestEnv::writeFile(to + "a.jpg", "old");

    NameChanges changes({to, FileOps::journalFolder() + "/"});
    QVERIFY(changes.ok());
    bool copying = false;
    QStringList beforeCopy;
    QByteArray standingAtCopy;
    FaultInjection::Scope seam([&](Op op, const QString &) {
        if (op == Op::Open && !copying) {
            copying = true;
            beforeCopy = changes.take();
            standingAtCopy = TestEnv::readFile(to + "a.jpg");
        }
        return op == Op::CrossDevice && road.startsWith("rename refused");
    });
    const FileOps::Result r = handles
        ? FileOps::replace(FileOps::Source{FileOps::FolderHandle::open(from), "a.jpg", from + "a.jpg"},
                           FileOps::FolderHandle::open(to), "a.jpg", false)
        : FileOps::replace(from + "a.jpg", to + "a.jpg", false);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(copying);
    QVERIFY2(beforeCopy.isEmpty(), qPrintable(beforeCopy.join(QStringLiteral("; "))));
    QCOMPARE(standingAtCopy, QByteArray("old"));
    QCOMPARE(TestEnv::readFile(to + "a.jpg"), QByteArray("new"));
    QCOMPARE(entries(to), QStringList{"a.jpg"});
    QVERIFY(!QFileInfo::exists(from + "a.jpg"));
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
}

void TstFileOps::occupiedTargetIsReported()
{
    TestEnv env;
    const QString dir = env.makeHomeFolder("d");
    TestEnv::writeFile(dir + "src.txt", "new");
    TestEnv::writeFile(dir + "old.txt", "old");
    for (bool copyOnly : {false, true}) {
        const FileOps::Result r = copyOnly ? FileOps::copy(dir + "src.txt", dir + "old.txt")
                                           : FileOps::move(dir + "src.txt", dir + "old.txt");
        QCOMPARE(r.status, FileOps::Result::Exists);
        QCOMPARE(TestEnv::readFile(dir + "old.txt"), QByteArray("old"));
        QCOMPARE(TestEnv::readFile(dir + "src.txt"), QByteArray("new"));
    }
    QCOMPARE(FileOps::replace(dir + "src.txt", dir + "src.txt", false).status, FileOps::Result::Failed);
    QCOMPARE(TestEnv::readFile(dir + "src.txt"), QByteArray("new"));
    QCOMPARE(FileOps::createFolder(dir + "old.txt").status, FileOps::Result::Exists);
    QCOMPARE(entries(dir), (QStringList{"old.txt", "src.txt"}));
}

void TstFileOps::replace_data()
{
    QTest::addColumn<QString>("sourceKind"); // file or folder
    QTest::addColumn<QString>("existingKind"); // file, empty folder, or folder (that holds an item)
    QTest::addColumn<bool>("copyOnly");
    QTest::addColumn<bool>("crossDevice");
    QTest::addColumn<bool>("exchange"); // the file system can exchange two items
    for (const char *src : {"file", "folder"})
        for (const char *old : {"file", "empty folder", "folder"})
            for (bool copyOnly : {false, true})
                for (bool cross : {false, true})
                    for (bool exchange : {true, false}) {
                        if (copyOnly && cross)
                            continue;
                        QTest::addRow("%s over %s, %s%s%s", src, old, copyOnly ? "copy" : "move",
                                      cross ? ", other fs" : "", exchange ? "" : ", no exchange")
                            << src << old << copyOnly << cross << exchange;
                    }
}

// An old item is exchanged for the new one and then removed without
// recursion: a folder that holds anything is never replaced.
void TstFileOps::replace()
{
    QFETCH(QString, sourceKind);
    QFETCH(QString, existingKind);
    QFETCH(bool, copyOnly);
    QFETCH(bool, crossDevice);
    QFETCH(bool, exchange);
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QString src = from + "item";
    const QString dst = to + "item";
    if (sourceKind == "file")
        TestEnv::writeFile(src, "new");
    else
        TestEnv::writeFile(src + "/inner.txt", "new inner");
    if (existingKind == "file")
        TestEnv::writeFile(dst, "old");
    else if (existingKind == "empty folder")
        QVERIFY(QDir().mkdir(dst));
    else
        TestEnv::writeFile(dst + "/old-inner.txt", "old inner");

    FaultInjection::Scope seam([&](Op op, const QString &) {
        return (crossDevice && op == Op::CrossDevice) || (!exchange && op == Op::Exchange);
    });
    const FileOps::Result r = FileOps::replace(src, dst, copyOnly);
    if (existingKind == "folder") {
        QCOMPARE(r.status, FileOps::Result::Failed);
        QCOMPARE(r.error, QStringLiteral("The folder %1 holds items and is not replaced.").arg(dst));
        QCOMPARE(TestEnv::readFile(dst + "/old-inner.txt"), QByteArray("old inner"));
        QVERIFY(QFileInfo::exists(src));
        QCOMPARE(entries(to), QStringList{"item"});
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error));
    if (sourceKind == "file")
        QCOMPARE(TestEnv::readFile(dst), QByteArray("new"));
    else
        QCOMPARE(entries(dst), QStringList{"inner.txt"});
    QCOMPARE(QFileInfo::exists(src), copyOnly);
    QCOMPARE(entries(to), QStringList{"item"}); // nothing set aside is left
    QCOMPARE(entries(from), copyOnly ? QStringList{"item"} : QStringList());
    QVERIFY(r.placed);
    QCOMPARE(*r.placed, *FileOps::identityOf(dst));
    QCOMPARE(entries(FileOps::journalFolder()), QStringList()); // every record cleared
}

void TstFileOps::faultHalfWayLosesNothing_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<bool>("copyOnly");
    QTest::addColumn<bool>("crossDevice");
    QTest::addColumn<QString>("existing"); // none, file or (empty) folder

    struct Row { const char *tag; Op op; bool copyOnly, cross; const char *existing; };
    const Row rows[] = {
        {"copy: data fails half-way", Op::Copy, true, false, "none"},
        {"copy: rename into place fails", Op::Rename, true, false, "none"},
        {"move: rename fails", Op::Rename, false, false, "none"},
        {"other fs move: data fails half-way", Op::Copy, false, true, "none"},
        {"other fs move: flush fails", Op::Flush, false, true, "none"},
        {"other fs move: rename into place fails", Op::Rename, false, true, "none"},
        {"copy over file: data fails half-way", Op::Copy, true, false, "file"},
        {"copy over file: flush fails", Op::Flush, true, false, "file"},
        {"copy over file: rename over fails", Op::Rename, true, false, "file"},
        {"move over file: rename over fails", Op::Rename, false, false, "file"},
        {"other fs move over file: data fails", Op::Copy, false, true, "file"},
        {"other fs move over file: flush fails", Op::Flush, false, true, "file"},
        {"other fs move over file: rename fails", Op::Rename, false, true, "file"},
        {"move over folder: rename fails", Op::Rename, false, false, "folder"},
        {"copy over folder: data fails half-way", Op::Copy, true, false, "folder"},
        {"copy over folder: exchange fails", Op::Rename, true, false, "folder"},
        {"other fs move over folder: flush fails", Op::Flush, false, true, "folder"},
    };
    for (const Row &r : rows)
        QTest::newRow(r.tag) << r.op << r.copyOnly << r.cross << QString(r.existing);
}

void TstFileOps::faultHalfWayLosesNothing()
{
    QFETCH(Op, op);
    QFETCH(bool, copyOnly);
    QFETCH(bool, crossDevice);
    QFETCH(QString, existing);
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QByteArray data = payload();
    TestEnv::writeFile(from + "a.bin", data);
    setMtime(from + "a.bin", kMtimeNs);
    if (existing == "file")
        TestEnv::writeFile(to + "a.bin", "old");
    else if (existing == "folder")
        QVERIFY(QDir().mkdir(to + "a.bin"));

    Recorder rec;
    rec.failOp = op;
    rec.failPath = to + "a.bin";
    FaultInjection::Scope seam([&, hook = rec.hook()](Op o, const QString &path) {
        return (crossDevice && o == Op::CrossDevice) || hook(o, path);
    });
    const FileOps::Result r = existing == "none"
        ? (copyOnly ? FileOps::copy(from + "a.bin", to + "a.bin") : FileOps::move(from + "a.bin", to + "a.bin"))
        : FileOps::replace(from + "a.bin", to + "a.bin", copyOnly);
    QVERIFY(rec.failed);
    QCOMPARE(r.status, FileOps::Result::Failed);
    QVERIFY(!r.error.isEmpty());

    QCOMPARE(TestEnv::readFile(from + "a.bin"), data);
    QCOMPARE(mtimeOf(from + "a.bin"), kMtimeNs);
    if (existing == "none") {
        QCOMPARE(entries(to), QStringList());
    } else {
        QCOMPARE(entries(to), QStringList{"a.bin"});
        if (existing == "file")
            QCOMPARE(TestEnv::readFile(to + "a.bin"), QByteArray("old"));
        else
            QVERIFY(QFileInfo(to + "a.bin").isDir());
    }
}

void TstFileOps::linksArePlacedAsLinks_data()
{
    QTest::addColumn<bool>("copyOnly");
    QTest::addColumn<bool>("crossDevice");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("move") << false << false << false;
    QTest::newRow("copy") << true << false << false;
    QTest::newRow("move, other fs") << false << true << false;
    QTest::newRow("copy, dangling") << true << false << true;
    QTest::newRow("move, other fs, dangling") << false << true << true;
}

void TstFileOps::linksArePlacedAsLinks()
{
    QFETCH(bool, copyOnly);
    QFETCH(bool, crossDevice);
    QFETCH(bool, dangling);
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QString pointed = env.home() + "pointed.txt";
    if (!dangling)
        TestEnv::writeFile(pointed, "pointed at");
    QVERIFY(QFile::link(pointed, from + "link"));
    setMtime(from + "link", kMtimeNs);

    FaultInjection::Scope seam([&](Op op, const QString &) { return crossDevice && op == Op::CrossDevice; });
    const FileOps::Result r = copyOnly ? FileOps::copy(from + "link", to + "link") : FileOps::move(from + "link", to + "link");
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(S_ISLNK(lstatOf(to + "link").st_mode));
    QCOMPARE(linkText(to + "link"), pointed);
    QCOMPARE(mtimeOf(to + "link"), kMtimeNs);
    QCOMPARE(S_ISLNK(lstatOf(from + "link").st_mode), copyOnly);
    if (!dangling)
        QCOMPARE(TestEnv::readFile(pointed), QByteArray("pointed at"));
    else
        QVERIFY(!QFileInfo::exists(pointed));
}

void TstFileOps::folderTreesAreCopiedWhole()
{
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "App/Contents/info.txt", "info");
    TestEnv::writeFile(from + "App/.hidden", "hidden");
    QVERIFY(QFile::link("Contents/info.txt", from + "App/shortcut"));
    setMtime(from + "App/Contents/info.txt", kMtimeNs);
    setMtime(from + "App/Contents", kMtimeNs);

    for (bool crossMove : {false, true}) {
        FaultInjection::Scope seam([&](Op op, const QString &) { return crossMove && op == Op::CrossDevice; });
        const QString target = to + (crossMove ? "Moved" : "Copied");
        const FileOps::Result r = crossMove ? FileOps::move(from + "App", target) : FileOps::copy(from + "App", target);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(entries(target), (QStringList{".hidden", "Contents", "shortcut"}));
        QCOMPARE(TestEnv::readFile(target + "/Contents/info.txt"), QByteArray("info"));
        QCOMPARE(mtimeOf(target + "/Contents/info.txt"), kMtimeNs);
        QCOMPARE(mtimeOf(target + "/Contents"), kMtimeNs);
        QCOMPARE(linkText(target + "/shortcut"), QStringLiteral("Contents/info.txt"));
    }
    QVERIFY(!QFileInfo::exists(from + "App"));
    QCOMPARE(entries(to), (QStringList{"Copied", "Moved"}));
}

void TstFileOps::removeNeverFollowsLinks()
{
    TestEnv env;
    const QString outside = env.home() + "outside.txt";
    TestEnv::writeFile(outside, "keep me");
    const QString dir = env.makeHomeFolder("tree");
    TestEnv::writeFile(dir + "sub/a.txt", "a");
    QVERIFY(QFile::link(outside, dir + "sub/to-outside"));
    QVERIFY(QFile::link(env.home(), dir + "to-home"));
    QVERIFY(FileOps::remove(dir).ok());
    QVERIFY(!QFileInfo::exists(dir));
    QCOMPARE(TestEnv::readFile(outside), QByteArray("keep me"));
}

void TstFileOps::factsOfOneItem()
{
    TestEnv env;
    const QString dir = env.makeHomeFolder("d");
    TestEnv::writeFile(dir + "Photo.Holiday.JPG", "x");
    setMtime(dir + "Photo.Holiday.JPG", kMtimeNs);
    QVERIFY(QFile::link(dir + "missing", dir + "link.txt"));

    const FileOps::FileFacts f = FileOps::readFacts(dir + "Photo.Holiday.JPG");
    QVERIFY(f.exists());
    QCOMPARE(f.kind, FileOps::Kind::File);
    QCOMPARE(f.name, QStringLiteral("Photo.Holiday.JPG"));
    QCOMPARE(f.extension, QStringLiteral("JPG"));
    QCOMPARE(f.modified, QDateTime::fromMSecsSinceEpoch(kMtimeNs / 1000000));
    QVERIFY(f.created.isValid());
    QCOMPARE(f.identity, *FileOps::identityOf(dir + "Photo.Holiday.JPG"));

    const FileOps::FileFacts link = FileOps::readFacts(dir + "link.txt");
    QCOMPARE(link.kind, FileOps::Kind::SymLink);
    QCOMPARE(link.extension, QStringLiteral("txt"));

    const FileOps::FileFacts folder = FileOps::readFacts(dir.chopped(1) + "/");
    QCOMPARE(folder.kind, FileOps::Kind::Folder);
    QCOMPARE(folder.name, QStringLiteral("d"));

    QVERIFY(!FileOps::readFacts(dir + "nothing").exists());
}

void TstFileOps::removeNeverFollowsFolderSwappedForLink()
{
    TestEnv env;
    const QString outside = env.makeHomeFolder("outside");
    TestEnv::writeFile(outside + "a.txt", "keep a");
    TestEnv::writeFile(outside + "b.txt", "keep b");
    const QString dir = env.makeHomeFolder("tree");
    TestEnv::writeFile(dir + "sub/a.txt", "a");
    TestEnv::writeFile(dir + "sub/b.txt", "b");

    // Once the items of sub are read, sub is swapped for a link to a folder
    // with the same names.
    bool swapped = false;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Remove && !swapped && path.startsWith(dir + "sub/")) {
            swapped = QFile::rename(dir + "sub", env.home() + "sub-aside")
                && QFile::link(outside.chopped(1), dir + "sub");
        }
        return false;
    });
    FileOps::remove(dir.chopped(1));
    QVERIFY(swapped);
    QCOMPARE(tree(outside), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(TestEnv::readFile(outside + "a.txt"), QByteArray("keep a"));
    QCOMPARE(TestEnv::readFile(outside + "b.txt"), QByteArray("keep b"));
    QCOMPARE(tree(env.home() + "sub-aside"), QStringList()); // what it removed were the items it had read
}

void TstFileOps::sourceChangingDuringDataCopyFails_data()
{
    QTest::addColumn<bool>("grows");
    QTest::addColumn<bool>("crossDevice");
    QTest::newRow("copy, source cut short") << false << false;
    QTest::newRow("copy, source grows") << true << false;
    QTest::newRow("other fs move, source cut short") << false << true;
    QTest::newRow("other fs move, source grows") << true << true;
}

void TstFileOps::sourceChangingDuringDataCopyFails()
{
    QFETCH(bool, grows);
    QFETCH(bool, crossDevice);
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QByteArray data = payload();
    TestEnv::writeFile(from + "a.bin", data);

    // The seam is asked once half the data is copied.
    QByteArray now;
    FaultInjection::Scope seam([&](Op op, const QString &) {
        if (op == Op::Copy && now.isEmpty()) {
            QFile f(from + "a.bin");
            if (grows && f.open(QIODevice::Append))
                f.write("more");
            else if (!grows)
                f.resize(data.size() / 4);
            f.close();
            now = TestEnv::readFile(from + "a.bin");
        }
        return crossDevice && op == Op::CrossDevice;
    });
    const FileOps::Result r = crossDevice ? FileOps::move(from + "a.bin", to + "a.bin") : FileOps::copy(from + "a.bin", to + "a.bin");
    QCOMPARE(now.size(), grows ? data.size() + 4 : data.size() / 4);
    QCOMPARE(r.status, FileOps::Result::Failed);
    QVERIFY2(r.error.contains("changed while it was being copied"), qPrintable(r.error));
    QCOMPARE(entries(to), QStringList());
    QCOMPARE(TestEnv::readFile(from + "a.bin"), now);
}

void TstFileOps::folderIsNeverPlacedInsideItself_data()
{
    QTest::addColumn<QString>("target"); // relative to the home
    QTest::addColumn<bool>("crossDevice");
    QTest::newRow("copy into its own subfolder") << "App/sub/App" << false;
    QTest::newRow("copy into itself") << "App/App" << false;
    QTest::newRow("other fs move into its own subfolder") << "App/sub/deeper/App" << true;
}

void TstFileOps::folderIsNeverPlacedInsideItself()
{
    QFETCH(QString, target);
    QFETCH(bool, crossDevice);
    TestEnv env;
    const QString app = env.home() + "App";
    TestEnv::writeFile(app + "/a.txt", "a");
    TestEnv::writeFile(app + "/sub/deeper/b.txt", "b");
    const QStringList before = tree(app);

    FaultInjection::Scope seam([&](Op op, const QString &) { return crossDevice && op == Op::CrossDevice; });
    const FileOps::Result r = crossDevice ? FileOps::move(app, env.home() + target) : FileOps::copy(app, env.home() + target);
    QCOMPARE(r.status, FileOps::Result::Failed);
    QCOMPARE(r.error, QStringLiteral("Cannot place the folder %1 inside itself").arg(app));
    QCOMPARE(tree(app), before);
}

// A folder put in place of its own empty subfolder: the move first takes the
// folder under the replace record's hidden name, inside itself, which the
// kernel refuses with EINVAL before any exchange is tried. Nothing is placed,
// and the next replace through the same folder handle, and one by path, still
// exchange. An exchange of a folder with an item inside it would be refused
// with the EINVAL of a file system without exchanges, and exchangeItems
// would remember that refusal as the file system's: the handle's next
// replace would then not exchange.
void TstFileOps::folderInPlaceOfItsOwnSubfolderIsRefusedAndLeavesExchangesOn()
{
    TestEnv env;
    env.makeSettingsFolder(); // where replaces journal their steps
    const QString app = env.home() + "App/";
    TestEnv::writeFile(app + "a.txt", "old a");
    TestEnv::writeFile(app + "b.txt", "old b");
    QVERIFY(QDir().mkpath(app + "empty"));
    TestEnv::writeFile(env.home() + "a.txt", "new a");
    TestEnv::writeFile(env.home() + "b.txt", "new b");
    const FileOps::FolderHandle folder = FileOps::FolderHandle::open(app);
    QStringList exchanged; // the exchanges tried
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Exchange)
            exchanged << path;
        return false;
    });

    const QStringList before = tree(app);
    const FileOps::Result inside = FileOps::replace(app.chopped(1), folder, "empty", false);
    QCOMPARE(inside.status, FileOps::Result::Failed);
    QVERIFY2(exchanged.isEmpty(), qPrintable(exchanged.join(' ')));
    QCOMPARE(tree(app), before);

    exchanged.clear();
    const FileOps::Result throughHandle = FileOps::replace(env.home() + "a.txt", folder, "a.txt", false);
    QVERIFY2(throughHandle.ok(), qPrintable(throughHandle.error));
    const FileOps::Result byPath = FileOps::replace(env.home() + "b.txt", app + "b.txt", false);
    QVERIFY2(byPath.ok(), qPrintable(byPath.error));
    QCOMPARE(exchanged, QStringList({app + "a.txt", app + "b.txt"}));
    QCOMPARE(TestEnv::readFile(app + "a.txt"), QByteArray("new a"));
    QCOMPARE(TestEnv::readFile(app + "b.txt"), QByteArray("new b"));
}

void TstFileOps::onlyWhatWasCopiedIsRemoved_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("left"); // what stays of the source
    QTest::newRow("new file in the folder") << "App/new.txt" << QStringList{"new.txt"};
    QTest::newRow("new file in a subfolder") << "App/sub/new.txt" << QStringList{"sub", "sub/new.txt"};
    QTest::newRow("copied file rewritten") << "App/a.txt" << QStringList{"a.txt"};
}

void TstFileOps::onlyWhatWasCopiedIsRemoved()
{
    QFETCH(QString, change);
    QFETCH(QStringList, left);
    TestEnv env;
    const QString to = env.makeHomeFolder("to");
    const QString app = env.home() + "App";
    TestEnv::writeFile(app + "/a.txt", "a");
    TestEnv::writeFile(app + "/sub/b.txt", "b");
    QVERIFY(QFile::link("a.txt", app + "/link"));

    // The item is written just as the source is about to be removed: after the
    // copy and every look at the source.
    bool written = false;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Remove && path == app && !written) {
            written = true;
            TestEnv::writeFile(env.home() + change, "written after the copy");
        }
        return op == Op::CrossDevice;
    });
    const FileOps::Result r = FileOps::move(app, to + "App");
    QVERIFY(written);
    QCOMPARE(r.status, FileOps::Result::SourceKept);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(tree(app), left);
    QCOMPARE(TestEnv::readFile(env.home() + change), QByteArray("written after the copy"));
    QCOMPARE(tree(to + "App"), (QStringList{"a.txt", "link", "sub", "sub/b.txt"}));
    QCOMPARE(TestEnv::readFile(to + "App/a.txt"), QByteArray("a"));
}

void TstFileOps::readOnlyTemporaryTreeIsRemoved_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("copy: data fails in the second file") << "data";
    QTest::newRow("copy: rename into place fails") << "rename";
    QTest::newRow("other fs move: source changed during the copy") << "changed";
}

void TstFileOps::readOnlyTemporaryTreeIsRemoved()
{
    QFETCH(QString, failure);
    if (runAsRoot())
        QSKIP("root ignores read-only folders");
    TestEnv env;
    const QString to = env.makeHomeFolder("to");
    const QString app = env.home() + "App";
    // Two read-only folders: whichever is copied first is complete (and
    // read-only) when the data of the second fails.
    TestEnv::writeFile(app + "/one/a.txt", "a");
    TestEnv::writeFile(app + "/two/b.txt", "b");
    setMode(app + "/one", 0555);
    setMode(app + "/two", 0500);
    const auto restore = qScopeGuard([&] { openUp(env.home()); });

    int copies = 0;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Copy)
            return failure == "data" && ++copies == 2;
        if (op == Op::Rename)
            return failure == "rename" && path == to + "App";
        if (op == Op::Flush && failure == "changed") // the last step of the copy
            TestEnv::writeFile(app + "/added.txt", "added");
        return failure == "changed" && op == Op::CrossDevice;
    });
    const FileOps::Result r = failure == "changed" ? FileOps::move(app, to + "App") : FileOps::copy(app, to + "App");
    QCOMPARE(r.status, FileOps::Result::Failed);
    QCOMPARE(entries(to), QStringList()); // no temporary copy left
    QVERIFY(tree(app).contains("one/a.txt") && tree(app).contains("two/b.txt"));
}

void TstFileOps::readOnlySourceFolderIsKeptWhole()
{
    if (runAsRoot())
        QSKIP("root ignores read-only folders");
    TestEnv env;
    const QString to = env.makeHomeFolder("to");
    const QString app = env.home() + "App";
    TestEnv::writeFile(app + "/a.txt", "a");
    TestEnv::writeFile(app + "/locked/b.txt", "b");
    setMode(app + "/locked", 0555);
    const auto restore = qScopeGuard([&] { openUp(env.home()); });
    const QStringList before = tree(app);

    FaultInjection::Scope seam([](Op op, const QString &) { return op == Op::CrossDevice; });
    const FileOps::Result r = FileOps::move(app, to + "App");
    QCOMPARE(r.status, FileOps::Result::SourceKept);
    QVERIFY2(r.error.contains(app + "/locked"), qPrintable(r.error));
    QCOMPARE(tree(app), before); // not half removed
    QCOMPARE(tree(to + "App"), before);
}

void TstFileOps::noReplaceFallbackNeverReplaces_data()
{
    QTest::addColumn<QString>("kind");     // file, link or folder
    QTest::addColumn<QString>("existing"); // none, file, link, folder, or "appears" as the fallback starts
    QTest::addColumn<bool>("copyOnly");
    QTest::newRow("file to a free name") << "file" << "none" << false;
    QTest::newRow("link to a free name") << "link" << "none" << false;
    QTest::newRow("folder to a free name") << "folder" << "none" << false;
    QTest::newRow("copy to a free name") << "file" << "none" << true;
    QTest::newRow("file over a file") << "file" << "file" << false;
    QTest::newRow("file over a dangling link") << "file" << "link" << false;
    QTest::newRow("link over a file") << "link" << "file" << false;
    QTest::newRow("folder over a file") << "folder" << "file" << false;
    QTest::newRow("folder over an empty folder") << "folder" << "folder" << false;
    QTest::newRow("file over a file that appears") << "file" << "appears" << false;
    QTest::newRow("copy over a file that appears") << "file" << "appears" << true;
}

void TstFileOps::noReplaceFallbackNeverReplaces()
{
    QFETCH(QString, kind);
    QFETCH(QString, existing);
    QFETCH(bool, copyOnly);
    TestEnv env;
    const QString dir = env.makeHomeFolder("d");
    const QString src = dir + "src";
    const QString dst = dir + "dst";
    if (kind == "file")
        TestEnv::writeFile(src, "new");
    else if (kind == "link")
        QVERIFY(QFile::link("pointed", src));
    else
        TestEnv::writeFile(src + "/inner.txt", "new inner");
    const struct stat sourceBefore = lstatOf(src);
    if (existing == "file")
        TestEnv::writeFile(dst, "old");
    else if (existing == "link")
        QVERIFY(QFile::link("nowhere", dst));
    else if (existing == "folder")
        QVERIFY(QDir().mkdir(dst));

    bool fellBack = false;
    FaultInjection::Scope seam([&](Op op, const QString &) {
        if (op == Op::UnnamedFile)
            return true; // a copy renamed into place, as where unnamed files are refused
        if (op != Op::NoReplaceRename)
            return false;
        fellBack = true;
        if (existing == "appears")
            TestEnv::writeFile(dst, "old");
        return true;
    });
    const FileOps::Result r = copyOnly ? FileOps::copy(src, dst) : FileOps::move(src, dst);
    QVERIFY(fellBack);
    if (existing == "none") {
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(FileOps::exists(src), copyOnly);
        if (kind == "file")
            QCOMPARE(TestEnv::readFile(dst), QByteArray("new"));
        else if (kind == "link")
            QCOMPARE(linkText(dst), QStringLiteral("pointed"));
        else
            QCOMPARE(tree(dst), QStringList{"inner.txt"});
        if (!copyOnly) // renamed: the very item, with one name
            QCOMPARE(lstatOf(dst).st_ino, sourceBefore.st_ino);
        if (kind == "file")
            QCOMPARE(lstatOf(dst).st_nlink, nlink_t(1));
        QCOMPARE(entries(dir), copyOnly ? (QStringList{"dst", "src"}) : QStringList{"dst"});
        return;
    }
    QCOMPARE(r.status, FileOps::Result::Exists);
    QCOMPARE(lstatOf(src).st_ino, sourceBefore.st_ino);
    if (existing == "file" || existing == "appears")
        QCOMPARE(TestEnv::readFile(dst), QByteArray("old"));
    else if (existing == "link")
        QCOMPARE(linkText(dst), QStringLiteral("nowhere"));
    else
        QCOMPARE(tree(dst), QStringList());
    QCOMPARE(entries(dir), (QStringList{"dst", "src"}));
}

void TstFileOps::oldItemThatCannotGoIsKept_data()
{
    QTest::addColumn<bool>("copyOnly");
    QTest::addColumn<bool>("exchange");
    // "": a move on one file system; "removed": to another one, which
    // removed its source once placed; "new file": and a new file was saved
    // at the source's name before the next start.
    QTest::addColumn<QString>("across");
    QTest::newRow("copy") << true << true << "";
    QTest::newRow("move") << false << true << "";
    QTest::newRow("move, no exchange") << false << false << "";
    QTest::newRow("copy, no exchange") << true << false << "";
    QTest::newRow("move to another file system") << false << true << "removed";
    QTest::newRow("move to another file system, a new file at its source's name") << false << true << "new file";
}

// The old item is removed after the new one stands; when that fails, the
// placement says so and where the old item is kept, and its record stays:
// the next start tries again and says what came of it.
void TstFileOps::oldItemThatCannotGoIsKept()
{
    QFETCH(bool, copyOnly);
    QFETCH(bool, exchange);
    QFETCH(QString, across);
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "a.txt", "new");
    TestEnv::writeFile(to + "a.txt", "old");
    const QByteArray oldIno = QByteArray::number(quint64(lstatOf(to + "a.txt").st_ino));

    // Only the old item's removal fails: it is known by its inode.
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        if (op == Op::Exchange)
            return !exchange;
        if (op == Op::CrossDevice)
            return !across.isEmpty();
        return op == Op::Remove && QByteArray::number(quint64(lstatOf(path).st_ino)) == oldIno;
    });
    const FileOps::Result r = FileOps::replace(from + "a.txt", to + "a.txt", copyOnly);
    QCOMPARE(r.status, FileOps::Result::Leftover);
    QVERIFY(r.isPlaced() && !r.ok());
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("new"));
    QCOMPARE(TestEnv::readFile(r.leftover), QByteArray("old"));
    QCOMPARE(entries(FileOps::journalFolder()).size(), 1);
    FaultInjection::install({});
    // The move finished but for the old item: its source is gone, and what
    // is saved at its name later is no source of it.
    QCOMPARE(QFileInfo::exists(from + "a.txt"), copyOnly);
    if (across == "new file")
        TestEnv::writeFile(from + "a.txt", "saved later");
    QCOMPARE(FileOps::recoverSetAsides(),
             QStringList{QStringLiteral("%1 was replaced as agreed; its old item, left as %2, was removed.")
                             .arg(to + "a.txt", r.leftover)});
    QVERIFY(!QFileInfo::exists(r.leftover));
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
}

namespace {

// The helper process: does one placement with the seam paused at one step,
// so the test can kill it there (kill -9, as a crash would).
int runHelper()
{
    const QString src = qEnvironmentVariable("PELMORIA_SRC");
    const QString dst = qEnvironmentVariable("PELMORIA_DST");
    const QString what = qEnvironmentVariable("PELMORIA_HELPER");
    const int pauseOp = qEnvironmentVariableIntValue("PELMORIA_PAUSE_OP");
    const QString pauseAt = qEnvironmentVariable("PELMORIA_PAUSE_AT"); // part of the path; empty: any
    int pauseSkip = qEnvironmentVariableIntValue("PELMORIA_PAUSE_SKIP"); // matching steps let go by first
    const bool noExchange = qEnvironmentVariableIsSet("PELMORIA_NO_EXCHANGE");
    const bool noUnnamed = qEnvironmentVariableIsSet("PELMORIA_NO_UNNAMED");
    const bool unstableInodes = qEnvironmentVariableIsSet("PELMORIA_UNSTABLE_INODES");
    // A user who may read neither a stick's device nor a device database.
    const bool unreadableVolume = qEnvironmentVariableIsSet("PELMORIA_UNREADABLE_VOLUME");
    if (what == "fsize") {
        // A full disk: writes beyond 64 KiB fail with EFBIG.
        TestEnv::limitFileSize(64 << 10);
    }
    FaultInjection::install([&](Op op, const QString &path) {
        if (op == Op::Exchange)
            return noExchange;
        if (op == Op::UnnamedFile)
            return noUnnamed;
        if (op == Op::UnstableInodes)
            return unstableInodes;
        if (op == Op::ReadVolume)
            return unreadableVolume;
        if (int(op) == pauseOp && (pauseAt.isEmpty() || path.contains(pauseAt)) && pauseSkip-- == 0) {
            std::fputs("paused\n", stdout);
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
        return false;
    });
    FileOps::Result r;
    // Through a handle of the target's folder, whose name is then taken by a
    // link to another folder.
    const QString swapTo = qEnvironmentVariable("PELMORIA_SWAP_TO");
    if (!swapTo.isEmpty()) {
        const QFileInfo target(dst);
        const FileOps::FolderHandle folder = FileOps::FolderHandle::open(target.path());
        if (!folder.isOpen() || !QFile::rename(target.path(), swapTo)
            || !QFile::link(qEnvironmentVariable("PELMORIA_LINK_TO"), target.path()))
            return 1;
        r = FileOps::replace(src, folder, target.fileName(), what == "replace-copy");
    } else if (what.startsWith("replace-all")) {
        // A run that answered "Replace all": every file of one folder placed
        // through folder handles in place of its namesake in another.
        const FileOps::FolderHandle source = FileOps::FolderHandle::open(src);
        const FileOps::FolderHandle target = FileOps::FolderHandle::open(dst);
        std::fputs("started\n", stdout);
        std::fflush(stdout);
        const int count = qEnvironmentVariableIntValue("PELMORIA_COUNT");
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i);
            r = FileOps::replace(FileOps::Source{source, name, src + name}, target, name, what.endsWith("copy"));
            if (!r.isPlaced())
                break;
        }
    } else if (what == "copy" || what == "fsize") {
        r = FileOps::copy(src, dst);
    } else {
        r = FileOps::replace(src, dst, what == "replace-copy");
    }
    std::printf("status %d %s\n", int(r.status), qPrintable(r.error));
    return 0;
}

// Starts the helper and waits until it says `until` (true) or has ended.
bool startHelper(QProcess &p, const QMap<QString, QString> &vars, QByteArray *output = nullptr,
                 const QByteArray &until = "paused")
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = vars.cbegin(); it != vars.cend(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.start(QCoreApplication::applicationFilePath(), {});
    if (!p.waitForStarted(10000))
        return false;
    QByteArray out;
    bool paused = false;
    while (!paused && p.waitForReadyRead(20000)) {
        out += p.readAllStandardOutput();
        paused = out.contains(until);
    }
    if (output)
        *output = out;
    return paused;
}

void killHelper(QProcess &p)
{
    p.kill(); // SIGKILL
    p.waitForFinished(10000);
}

// Leaves the program's partial copy of `source` in the folder `to`, recorded
// in the journal, as a copy killed half-way does where the file system has
// no unnamed files; `unstable`: the file system is said not to keep inode
// numbers; `unreadableVolume`: a stick's volume cannot be read; `complete`:
// killed once the copy is complete, as it is renamed to big.bin, rather than
// while it is written. Fails the test when it is not left as one item and one
// record.
void leaveKilledPartialCopy(const QString &source, const QString &to, bool unstable, bool unreadableVolume = false,
                            bool complete = false)
{
    QProcess helper;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", "copy"}, {"PELMORIA_SRC", source},
                                {"PELMORIA_DST", to + "big.bin"},
                                {"PELMORIA_PAUSE_OP", QString::number(int(complete ? Op::Rename : Op::Copy))},
                                {"PELMORIA_NO_UNNAMED", "1"}};
    if (complete)
        vars.insert("PELMORIA_PAUSE_AT", to + "big.bin");
    if (unstable)
        vars.insert("PELMORIA_UNSTABLE_INODES", "1");
    if (unreadableVolume)
        vars.insert("PELMORIA_UNREADABLE_VOLUME", "1");
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    QCOMPARE(entries(to).size(), 1);
    QCOMPARE(entries(FileOps::journalFolder()).size(), 1);
}

} // namespace

void TstFileOps::killedReplaceIsPutBackAtNextStart_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("noExchange");
    QTest::addColumn<int>("pauseOp");
    QTest::addColumn<QString>("pauseAt");
    QTest::addColumn<QByteArray>("atTarget"); // what stands at the target after the next start
    QTest::addColumn<bool>("finished"); // killed once the new item stood at the target
    // Old item set aside, new one not yet renamed in: it goes back.
    QTest::newRow("move, set aside, killed before the new one is in")
        << "replace-move" << true << int(Op::Rename) << "to/a.txt" << QByteArray("old") << false;
    QTest::newRow("copy, set aside, killed before the copy is in")
        << "replace-copy" << true << int(Op::Rename) << "to/a.txt" << QByteArray("old") << false;
    // Exchanged, old item not yet removed: the name is taken, so it is kept
    // under its temporary name, and the user is told where.
    QTest::newRow("copy, exchanged, killed before the old one is removed")
        << "replace-copy" << false << int(Op::Remove) << ".aside" << QByteArray("new") << true;
}

void TstFileOps::killedReplaceIsPutBackAtNextStart()
{
    QFETCH(QString, what);
    QFETCH(bool, noExchange);
    QFETCH(int, pauseOp);
    QFETCH(QString, pauseAt);
    QFETCH(QByteArray, atTarget);
    QFETCH(bool, finished);
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "a.txt", "new");
    TestEnv::writeFile(to + "a.txt", "old");

    QProcess helper;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", from + "a.txt"},
                                {"PELMORIA_DST", to + "a.txt"}, {"PELMORIA_PAUSE_OP", QString::number(pauseOp)},
                                {"PELMORIA_PAUSE_AT", pauseAt}};
    if (noExchange)
        vars.insert("PELMORIA_NO_EXCHANGE", "1");
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    // Killed half-way: the old item is out of sight.
    QVERIFY(!entries(FileOps::journalFolder()).isEmpty());

    const QStringList told = FileOps::recoverSetAsides();
    QCOMPARE(told.size(), 1);
    QCOMPARE(TestEnv::readFile(to + "a.txt"), atTarget);
    // The set-aside records are done with. A copy killed under a partial-copy
    // name keeps its record, for the next placement into the folder to take.
    QCOMPARE(entries(FileOps::journalFolder()).filter("set-aside-"), QStringList());
    QCOMPARE(entries(FileOps::journalFolder()).size(), entries(to).filter(".part").size());
    QCOMPARE(FileOps::recoverSetAsides(), QStringList()); // told once
    if (finished) {
        // The new item stood at the target: the replace the user agreed to
        // is finished, and nothing stays hidden.
        QVERIFY2(told[0].startsWith(to + "a.txt was replaced as agreed; its old item, left as " + to + ".pelmoria-"),
                 qPrintable(told[0]));
        QVERIFY(entries(to).filter(".aside").isEmpty());
    } else {
        QCOMPARE(told[0], QStringLiteral("%1 was put back.").arg(to + "a.txt"));
        QVERIFY(entries(to).filter(".aside").isEmpty());
    }
    // The source of a move is where it was, or (killed after the copy was
    // put in) nothing of the user's is lost.
    QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("new"));
}

// The journal records where a set-aside item really stands: killed after
// setting the old item aside in a folder whose name a link took meanwhile,
// the next start puts it back in that folder, not where the link leads.
void TstFileOps::killedReplaceThroughAFolderHandleIsPutBackInThatFolder()
{
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QString moved = env.home() + "moved/";
    const QString elsewhere = env.makeHomeFolder("elsewhere");
    TestEnv::writeFile(from + "a.txt", "new");
    TestEnv::writeFile(to + "a.txt", "old");

    QProcess helper;
    QVERIFY(startHelper(helper, {{"PELMORIA_HELPER", "replace-move"}, {"PELMORIA_SRC", from + "a.txt"},
                                 {"PELMORIA_DST", to + "a.txt"}, {"PELMORIA_NO_EXCHANGE", "1"},
                                 {"PELMORIA_PAUSE_OP", QString::number(int(Op::Rename))}, {"PELMORIA_PAUSE_AT", "to/a.txt"},
                                 {"PELMORIA_SWAP_TO", moved.chopped(1)}, {"PELMORIA_LINK_TO", elsewhere.chopped(1)}}));
    killHelper(helper);
    QCOMPARE(entries(moved).filter(".aside").size(), 1);

    QCOMPARE(FileOps::recoverSetAsides(), QStringList{QStringLiteral("%1 was put back.").arg(moved + "a.txt")});
    QCOMPARE(entries(moved), QStringList{"a.txt"});
    QCOMPARE(TestEnv::readFile(moved + "a.txt"), QByteArray("old"));
    QCOMPARE(entries(elsewhere), QStringList());
    QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("new"));
}

void TstFileOps::partialCopyIsRemovedOnlyOnceItsWriterIsGone_data()
{
    QTest::addColumn<bool>("throughHandle");
    QTest::addColumn<bool>("unnamed"); // the file system has unnamed files (O_TMPFILE)
    QTest::addColumn<int>("pauseOp");  // where the writer waits
    const int copy = int(Op::Copy);
    QTest::newRow("by path") << false << false << copy;
    // One handle for every placement, as a run keeps its target folder open.
    QTest::newRow("through one folder handle") << true << false << copy;
    // The writer has made its partial copy but not yet locked it: its
    // announcement, which it holds, keeps the copy its own.
    QTest::newRow("not yet locked, by path") << false << false << int(Op::LockPartial);
    QTest::newRow("not yet locked, through one folder handle") << true << false << int(Op::LockPartial);
    // A copy written as an unnamed file leaves no partial copy and no record
    // at all, also when its writer is killed half-way.
    QTest::newRow("unnamed file, by path") << false << true << copy;
    QTest::newRow("unnamed file, through one folder handle") << true << true << copy;
}

void TstFileOps::partialCopyIsRemovedOnlyOnceItsWriterIsGone()
{
    QFETCH(bool, throughHandle);
    QFETCH(bool, unnamed);
    QFETCH(int, pauseOp);
    TestEnv env;
    env.makeSettingsFolder(); // the partial copies are recorded in its journal folder
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "big.bin", payload());
    TestEnv::writeFile(from + "b.txt", "b");
    TestEnv::writeFile(from + "c.txt", "c");
    // Items of the user's that look alike are never taken, also those named
    // exactly like a partial copy, unlocked: the program recorded none of them.
    TestEnv::writeFile(to + ".pelmoria-mine.part.txt", "mine");
    TestEnv::writeFile(to + "notes.part", "mine too");
    TestEnv::writeFile(to + ".pelmoria-user.part", "a user's file");
    TestEnv::writeFile(to + ".pelmoria-box.part/inside.txt", "a user's folder");

    const QStringList users = entries(to);
    QProcess helper;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", "copy"}, {"PELMORIA_SRC", from + "big.bin"},
                                {"PELMORIA_DST", to + "big.bin"}, {"PELMORIA_PAUSE_OP", QString::number(pauseOp)}};
    if (!unnamed)
        vars.insert("PELMORIA_NO_UNNAMED", "1");
    QVERIFY(startHelper(helper, vars));
    if (unnamed) {
        // Half written, nothing shows and nothing is recorded.
        QCOMPARE(entries(to), users);
        QCOMPARE(entries(FileOps::journalFolder() + "/"), QStringList());
        killHelper(helper);
        QCOMPARE(entries(to), users);
        QCOMPARE(entries(FileOps::journalFolder() + "/"), QStringList());
        const FileOps::Result c = throughHandle ? FileOps::copy(from + "c.txt", FileOps::FolderHandle::open(to), "c.txt")
                                                : FileOps::copy(from + "c.txt", to + "c.txt");
        QVERIFY2(c.ok(), qPrintable(c.error));
        QStringList expected = users;
        expected << "c.txt";
        expected.sort();
        QCOMPARE(entries(to), expected);
        return;
    }
    QStringList partial = entries(to).filter(QRegularExpression("^\\.pelmoria-.*\\.part$"));
    partial.removeAll(".pelmoria-user.part");
    partial.removeAll(".pelmoria-box.part");
    QCOMPARE(partial.size(), 1);
    const FileOps::FolderHandle folder = FileOps::FolderHandle::open(to);
    auto copy = [&](const QString &name) {
        return throughHandle ? FileOps::copy(from + name, folder, name) : FileOps::copy(from + name, to + name);
    };
    // Its writer is alive: another placement into the folder leaves it.
    QVERIFY(copy("b.txt").ok());
    QVERIFY(entries(to).contains(partial[0]));
    killHelper(helper);
    QVERIFY(entries(to).contains(partial[0]));
    // Its writer is gone: the next placement removes it, and nothing else.
    QVERIFY(copy("c.txt").ok());
    QCOMPARE(entries(to), (QStringList{".pelmoria-box.part", ".pelmoria-mine.part.txt", ".pelmoria-user.part", "b.txt",
                                       "c.txt", "notes.part"}));
    QCOMPARE(TestEnv::readFile(to + ".pelmoria-box.part/inside.txt"), QByteArray("a user's folder"));
    // Its record went with it: the journal folder holds nothing.
    QCOMPARE(entries(FileOps::journalFolder() + "/"), QStringList());

    // Nothing is ever placed under the reserved name, by path or by handle.
    const FileOps::Result byPath = FileOps::copy(from + "b.txt", to + ".pelmoria-new.part");
    const FileOps::Result byHandle = FileOps::move(from + "b.txt", folder, ".pelmoria-new.part");
    QCOMPARE(byPath.status, FileOps::Result::Failed);
    QCOMPARE(byHandle.status, FileOps::Result::Failed);
    QVERIFY(!QFileInfo::exists(to + ".pelmoria-new.part"));
    QVERIFY(QFileInfo::exists(from + "b.txt"));
}

void TstFileOps::partialCopyIsKnownByFolderAndNameWhereInodesAreNotKept_data()
{
    QTest::addColumn<bool>("unstable");
    // A FAT-like stick: unplugged after a crash (the program starts without
    // it), plugged again, its files under other inode numbers. The partial
    // copy is still the program's own by its folder and unique name.
    QTest::newRow("inode numbers not kept") << true;
    // Where inode numbers are kept, the same: the record waits while its
    // folder is away (an ext4 stick that is out), and the copy goes once it
    // is back.
    QTest::newRow("inode numbers kept") << false;
}

void TstFileOps::partialCopyIsKnownByFolderAndNameWhereInodesAreNotKept()
{
    QFETCH(bool, unstable);
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "big.bin", payload());
    TestEnv::writeFile(from + "c.txt", "c");

    leaveKilledPartialCopy(from + "big.bin", to, unstable);
    if (QTest::currentTestFailed())
        return;
    const QStringList partial = entries(to);
    const QString journal = FileOps::journalFolder() + "/";

    FaultInjection::Scope seam([&](Op op, const QString &) { return unstable && op == Op::UnstableInodes; });
    // Started while the stick is out.
    QVERIFY(QDir().rename(to, env.home() + "unplugged"));
    FileOps::recoverSetAsides();
    QVERIFY(QDir().rename(env.home() + "unplugged", to));
    QCOMPARE(entries(journal).size(), 1);
    if (unstable) {
        // Plugged again: the copy has another inode number than recorded.
        const QString record = journal + entries(journal).first();
        QList<QByteArray> parts = TestEnv::readFile(record).split('\0');
        QVERIFY(parts.size() > 3);
        parts[2] = QByteArray::number(parts[2].toULongLong() + 7919);
        TestEnv::writeFile(record, parts.join('\0'));
        // A start with the stick in removes the copy by its folder and
        // name, and its record with it.
        FileOps::recoverSetAsides();
        QCOMPARE(entries(journal), QStringList());
        QCOMPARE(entries(to), QStringList());
    }

    QVERIFY(FileOps::copy(from + "c.txt", to + "c.txt").ok());
    QCOMPARE(entries(to), QStringList{"c.txt"});
    QCOMPARE(entries(journal), QStringList());
}

namespace {

using Mounts::ExfatStick;
using Mounts::SmallInodeExt4;

// Where the kill tests copy from and to: two folders in the home folder, or
// the target folder on a real exFAT stick.
struct CopyScene
{
    TestEnv env;
    ExfatStick stick;
    SmallInodeExt4 ext4;
    QString from;
    QString to;

    // Empty when set, else why it cannot be here (a stick that cannot be had).
    QString set(const QString &medium)
    {
        env.makeSettingsFolder();
        from = env.makeHomeFolder("from");
        if (medium.startsWith("ext4-128")) {
            // Both folders on an ext4 without birth times; "ext4-128-top":
            // the target is its top folder itself.
            if (const QString why = ext4.make(env.makeHomeFolder("disk")); !why.isEmpty())
                return why;
            from = ext4.mountPoint + "/from/";
            to = ext4.mountPoint + (medium == "ext4-128" ? "/to/" : "/");
            return QDir().mkpath(from) && QDir().mkpath(to) ? QString() : QStringLiteral("no folders");
        }
        if (medium.startsWith("exFAT")) {
            if (const QString why = stick.make(env.makeHomeFolder("media")); !why.isEmpty())
                return why;
            // "exFAT-top": the stick's top folder itself.
            to = stick.mountPoint + (medium == "exFAT" ? "/to/" : "/");
        } else {
            to = env.makeHomeFolder("to");
        }
        return QDir().mkpath(to) ? QString() : QStringLiteral("no target folder");
    }
    // A replace's files: a.txt new in from, old in to; c.txt in from for one
    // more placement into to.
    void writeReplace() const
    {
        TestEnv::writeFile(from + "a.txt", "new");
        TestEnv::writeFile(from + "c.txt", "c");
        TestEnv::writeFile(to + "a.txt", "old");
    }
    // A "Replace all" over five files, f0.txt to f4.txt, new in from and old
    // in to: what the helper is told of it goes into `vars`.
    void writeReplaceAll(QMap<QString, QString> &vars) const
    {
        for (int i = 0; i < 5; ++i) {
            TestEnv::writeFile(from + QStringLiteral("f%1.txt").arg(i), "new " + QByteArray::number(i));
            TestEnv::writeFile(to + QStringLiteral("f%1.txt").arg(i), "old " + QByteArray::number(i));
        }
        vars.insert("PELMORIA_SRC", from);
        vars.insert("PELMORIA_DST", to);
        vars.insert("PELMORIA_COUNT", "5");
    }
    // The first file of writeReplaceAll() that is not as a run stopped at
    // the third move leaves it once settled (the first two moves over, the
    // third and the rest as before the run); empty when all are.
    QString notAsStoppedAtTheThirdMove() const
    {
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i);
            if (TestEnv::readFile(to + name) != (i < 2 ? "new " : "old ") + QByteArray::number(i)
                || QFileInfo::exists(from + name) != (i >= 2))
                return name;
        }
        return QString();
    }
    // In from: a file large enough to be stopped while it is copied, or a
    // folder with one file.
    QString source(const QString &kind) const
    {
        const QString path = from + (kind == "file" ? "big.bin" : "box");
        if (kind == "file")
            TestEnv::writeFile(path, payload());
        else
            TestEnv::writeFile(path + "/inner.txt", "inner");
        return path;
    }
};

} // namespace

void TstFileOps::lookAlikeWithTheRecordedInodeIsKeptAfterARemount_data()
{
    QTest::addColumn<bool>("realStick");
    // An exFAT stick unmounted and mounted again: the user's item of the
    // reserved shape is looked at first and gets the inode number the
    // record of the program's left-over partial copy holds.
    QTest::newRow("exFAT stick mounted again") << true;
    // The same where no stick can be mounted: the file system is said to
    // number its items anew, and the record names the look-alike's inode.
    QTest::newRow("file system that numbers anew") << false;
}

// The program's partial copy was left on a stick (the copy was killed). The
// stick comes back with new inode numbers, and a user's own file of the
// reserved shape carries the number recorded for that copy. The next
// placement into the folder removes the program's copy, known by its folder
// and unique name, and keeps the user's file.
void TstFileOps::lookAlikeWithTheRecordedInodeIsKeptAfterARemount()
{
    QFETCH(bool, realStick);
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    TestEnv::writeFile(from + "big.bin", payload());
    TestEnv::writeFile(from + "c.txt", "c");
    ExfatStick stick;
    if (realStick) {
        const QString why = stick.make(env.makeHomeFolder("media"));
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    const QString to = realStick ? stick.mountPoint + "/to/" : env.makeHomeFolder("to");
    QVERIFY(QDir().mkpath(to));

    leaveKilledPartialCopy(from + "big.bin", to, !realStick);
    if (QTest::currentTestFailed())
        return;
    const QString mine = to + ".pelmoria-mine.part";
    TestEnv::writeFile(mine, "the user's own");
    const QString journal = FileOps::journalFolder() + "/";
    const QString record = journal + entries(journal).first();
    QList<QByteArray> parts = TestEnv::readFile(record).split('\0');
    QVERIFY(parts.size() > 3);

    if (realStick) {
        MOUNTS_VERIFY(stick.unmount());
        MOUNTS_VERIFY(stick.mount());
        // The user's file is looked at before the copy: it takes the first
        // number after its folder's, which the copy had before.
        QVERIFY(QFileInfo::exists(to));
        QVERIFY(QFileInfo::exists(mine));
    } else {
        parts[2] = QByteArray::number(quint64(lstatOf(mine).st_ino));
        TestEnv::writeFile(record, parts.join('\0'));
    }
    QCOMPARE(QByteArray::number(quint64(lstatOf(mine).st_dev)), parts[1]);
    // The stick's driver numbers items in the order they are first looked
    // at; on a busy machine something else may look first, and then there
    // is no look-alike to tell (the row on the disk makes one regardless).
    if (realStick && QByteArray::number(quint64(lstatOf(mine).st_ino)) != parts[2])
        QSKIP("the stick gave the user's file another number than the copy's this time");
    QCOMPARE(QByteArray::number(quint64(lstatOf(mine).st_ino)), parts[2]);

    FaultInjection::Scope seam([&](Op op, const QString &) { return !realStick && op == Op::UnstableInodes; });
    const FileOps::Result r = FileOps::copy(from + "c.txt", to + "c.txt");
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(TestEnv::readFile(mine), QByteArray("the user's own"));
    QCOMPARE(entries(to), (QStringList{".pelmoria-mine.part", "c.txt"}));
    QCOMPARE(entries(journal), QStringList());
}

void TstFileOps::copyKilledWhileItsPartialCopyIsMadeLeavesNothing_data()
{
    QTest::addColumn<QString>("what");   // the helper's placement
    QTest::addColumn<QString>("kind");   // file or folder
    QTest::addColumn<int>("pauseOp");    // where the copy is killed
    QTest::addColumn<QString>("pauseAt"); // part of the seam's path; empty: any
    QTest::addColumn<bool>("unnamed");   // the file system has unnamed files
    QTest::addColumn<QString>("medium"); // "disk", "unstable" (said not to keep inode numbers) or "exFAT"
    const int make = int(Op::MakePartial);
    const int lock = int(Op::LockPartial);
    // Where unnamed files are refused, and for folders, the copy is written
    // under a partial-copy name. Killed before that item is made, or once it
    // is made but before it is locked.
    QTest::newRow("file, killed before it is made") << "copy" << "file" << make << "" << false << "disk";
    QTest::newRow("file, killed once made") << "copy" << "file" << lock << "" << false << "disk";
    QTest::newRow("folder, killed before it is made") << "copy" << "folder" << make << "" << false << "disk";
    QTest::newRow("folder, killed once made") << "copy" << "folder" << lock << "" << false << "disk";
    QTest::newRow("file, killed before it is made, inodes not kept")
        << "copy" << "file" << make << "" << false << "unstable";
    QTest::newRow("file, killed once made, inodes not kept") << "copy" << "file" << lock << "" << false << "unstable";
    QTest::newRow("folder, killed once made, inodes not kept")
        << "copy" << "folder" << lock << "" << false << "unstable";
    QTest::newRow("file on an exFAT stick, killed before it is made")
        << "copy" << "file" << make << "" << false << "exFAT";
    QTest::newRow("file on an exFAT stick, killed once made") << "copy" << "file" << lock << "" << false << "exFAT";
    // Locked and recorded in full, killed while its data is written.
    QTest::newRow("file on an exFAT stick, killed while it is written")
        << "copy" << "file" << int(Op::Copy) << "" << false << "exFAT";
    // An unnamed copy is locked and recorded before it gets a partial-copy
    // name for an exchange: killed before that name is given, nothing stands.
    QTest::newRow("unnamed file, killed before it is named for an exchange")
        << "replace-copy" << "file" << int(Op::Rename) << ".part" << true << "disk";
}

// A copy killed while its partial copy is being made leaves nothing for good:
// every item it made is named by a record, which the next start keeps while
// the item may stand and its folder cannot be seen (also while a stick that
// does not keep inode numbers is out); the start that sees that very folder
// removes the item and its record, so a card never sorted into again keeps
// nothing. A record whose item never came is dropped then too. The user's
// look-alikes (empty, of the reserved shape) stay.
void TstFileOps::copyKilledWhileItsPartialCopyIsMadeLeavesNothing()
{
    QFETCH(QString, what);
    QFETCH(QString, kind);
    QFETCH(int, pauseOp);
    QFETCH(QString, pauseAt);
    QFETCH(bool, unnamed);
    QFETCH(QString, medium);
    CopyScene scene;
    if (const QString why = scene.set(medium); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &from = scene.from;
    const QString &to = scene.to;
    const QString source = scene.source(kind);
    TestEnv::writeFile(from + "c.txt", "c");
    TestEnv::writeFile(to + ".pelmoria-user.part", "");
    QVERIFY(QDir().mkpath(to + ".pelmoria-box.part"));
    if (what == "replace-copy")
        TestEnv::writeFile(to + "old", "old");
    const QStringList before = entries(to);
    const QString journal = FileOps::journalFolder() + "/";

    QProcess helper;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", source},
                                {"PELMORIA_DST", to + (what == "replace-copy" ? "old" : "new")},
                                {"PELMORIA_PAUSE_OP", QString::number(pauseOp)}, {"PELMORIA_PAUSE_AT", pauseAt}};
    if (!unnamed)
        vars.insert("PELMORIA_NO_UNNAMED", "1");
    if (medium == "unstable")
        vars.insert("PELMORIA_UNSTABLE_INODES", "1");
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    const bool made = pauseOp == int(Op::LockPartial) || pauseOp == int(Op::Copy);
    QCOMPARE(entries(to).size(), before.size() + (made ? 1 : 0));
    // The record came first: it names what was about to be made.
    QCOMPARE(entries(journal).size(), 1);

    FaultInjection::Scope seam(
        [&](Op op, const QString &) { return medium == "unstable" && op == Op::UnstableInodes; });
    if (medium != "disk") {
        // Started while the stick is out: nothing can be told of its items,
        // and the record stays.
        if (medium == "exFAT")
            MOUNTS_VERIFY(scene.stick.unmount());
        else
            QVERIFY(QDir().rename(to, scene.env.home() + "unplugged"));
        FileOps::recoverSetAsides();
        QCOMPARE(entries(journal).size(), 1);
        if (medium == "exFAT")
            MOUNTS_VERIFY(scene.stick.mount());
        else
            QVERIFY(QDir().rename(scene.env.home() + "unplugged", to));
    }
    // With the stick in, the start removes what the kill left in its very
    // folder, and the records go with it: the card needs no later placement.
    FileOps::recoverSetAsides();
    QCOMPARE(entries(journal), QStringList());
    QCOMPARE(entries(to).filter(".part"), (QStringList{".pelmoria-box.part", ".pelmoria-user.part"}));

    const FileOps::Result r = FileOps::copy(from + "c.txt", to + "c.txt");
    QVERIFY2(r.ok(), qPrintable(r.error));
    QStringList expected = before;
    expected << "c.txt";
    expected.sort();
    QCOMPARE(entries(to), expected);
    QCOMPARE(TestEnv::readFile(to + ".pelmoria-user.part"), QByteArray());
    QCOMPARE(entries(journal), QStringList());
    if (what == "replace-copy")
        QCOMPARE(TestEnv::readFile(to + "old"), QByteArray("old"));
}

void TstFileOps::replaceKilledOnceItsCopyIsRenamedWithoutExchangeLeavesNothing_data()
{
    QTest::addColumn<QString>("kind");    // file or folder
    QTest::addColumn<bool>("unnamed");    // the file system has unnamed files
    QTest::addColumn<QString>("medium");  // "disk", "unstable" (said not to keep inode numbers) or "exFAT"
    QTest::addColumn<QString>("pauseAt"); // part of the path of the rename the copy is killed at
    QTest::addColumn<int>("pauseSkip");   // how many such renames go by first
    // Where inode numbers are not kept, nothing is exchanged: the copy stays
    // under its partial-copy name while the old item is set aside, then it is
    // renamed in. Where they are kept and the exchange is refused, the copy
    // (set aside first) takes a new partial-copy name before the old item is
    // set aside (the second set-aside rename).
    const QString oldAside = ".aside";
    QTest::newRow("file, inodes not kept, killed before the old item is set aside")
        << "file" << false << "unstable" << oldAside << 0;
    QTest::newRow("file, inodes not kept, killed before the copy is renamed in")
        << "file" << false << "unstable" << "to/old" << 0;
    QTest::newRow("folder, inodes not kept, killed before the old item is set aside")
        << "folder" << false << "unstable" << oldAside << 0;
    QTest::newRow("unnamed file, inodes not kept, killed before the old item is set aside")
        << "file" << true << "unstable" << oldAside << 0;
    QTest::newRow("file, inodes kept, killed before the old item is set aside")
        << "file" << false << "disk" << oldAside << 1;
    QTest::newRow("file on an exFAT stick, killed before the old item is set aside")
        << "file" << false << "exFAT" << oldAside << 0;
}

// A copy that replaces an item where the file system cannot exchange them is
// killed while it stands under a partial-copy name: a record names it there,
// so the next start and one placement into the folder leave nothing of it,
// and the user's old item stands as it was.
void TstFileOps::replaceKilledOnceItsCopyIsRenamedWithoutExchangeLeavesNothing()
{
    QFETCH(QString, kind);
    QFETCH(bool, unnamed);
    QFETCH(QString, medium);
    QFETCH(QString, pauseAt);
    QFETCH(int, pauseSkip);
    CopyScene scene;
    if (const QString why = scene.set(medium); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &from = scene.from;
    const QString &to = scene.to;
    const QString source = scene.source(kind);
    TestEnv::writeFile(from + "c.txt", "c");
    TestEnv::writeFile(to + "old", "old");

    QProcess helper;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", "replace-copy"}, {"PELMORIA_SRC", source},
                                {"PELMORIA_DST", to + "old"}, {"PELMORIA_NO_EXCHANGE", "1"},
                                {"PELMORIA_PAUSE_OP", QString::number(int(Op::Rename))}, {"PELMORIA_PAUSE_AT", pauseAt},
                                {"PELMORIA_PAUSE_SKIP", QString::number(pauseSkip)}};
    if (!unnamed)
        vars.insert("PELMORIA_NO_UNNAMED", "1");
    if (medium == "unstable")
        vars.insert("PELMORIA_UNSTABLE_INODES", "1");
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    QCOMPARE(entries(to).filter(".part").size(), 1);
    if (medium == "exFAT") {
        // Plugged in again: its items are numbered anew.
        MOUNTS_VERIFY(scene.stick.unmount());
        MOUNTS_VERIFY(scene.stick.mount());
    }

    FaultInjection::Scope seam(
        [&](Op op, const QString &) { return medium == "unstable" && op == Op::UnstableInodes; });
    FileOps::recoverSetAsides();
    const FileOps::Result r = FileOps::copy(from + "c.txt", to + "c.txt");
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(entries(to), (QStringList{"c.txt", "old"}));
    QCOMPARE(TestEnv::readFile(to + "old"), QByteArray("old"));
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
}

void TstFileOps::partialCopyOnAStickWhoseVolumeCannotBeReadIsRecordedWhileItStands_data()
{
    QTest::addColumn<QString>("copy"); // what became of the partial copy before the start
    // What stood at the stick's path at the starts before it is back: "" none
    // (the stick itself is put in again); "other card": the mount point empty,
    // then another card with a file of the copy's final name.
    QTest::addColumn<QString>("away");
    // Complete and renamed into place, its writer killed before it let go of
    // the record.
    QTest::newRow("renamed in") << "renamed in" << "";
    // The same on a drive that refused the copy its source's dates: it has
    // the time of its making.
    QTest::newRow("renamed in, its dates refused") << "renamed in, dates refused" << "";
    QTest::newRow("removed by the user") << "removed" << "";
    QTest::newRow("still there") << "there" << "";
    QTest::newRow("still there, another card in its place first") << "there" << "other card";
}

// A copy onto an exFAT stick whose volume cannot be read is killed, and the
// stick is put in again. Only the copy itself shows the folder at its path to
// be the stick's: under its partial-copy name, and a start removes it with its
// record; complete under its final name, and the record goes. Where neither
// stands, the folder may be another card's: the record stays, the user is
// told once where the half-written copy is if it is on the stick, and the
// start that finds it there removes it. Nothing else in the folder is touched.
void TstFileOps::partialCopyOnAStickWhoseVolumeCannotBeReadIsRecordedWhileItStands()
{
    QFETCH(QString, copy);
    QFETCH(QString, away);
    CopyScene scene;
    if (const QString why = scene.set(away.isEmpty() ? "exFAT" : "exFAT-top"); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &to = scene.to;
    const QString journal = FileOps::journalFolder() + "/";
    ExfatStick otherCard;
    if (!away.isEmpty()) {
        if (const QString why = otherCard.make(scene.env.makeHomeFolder("media2")); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    TestEnv::writeFile(scene.from + "big.bin", payload());
    setMtime(scene.from + "big.bin", kMtimeNs);
    const bool renamed = copy.startsWith("renamed in");
    leaveKilledPartialCopy(scene.from + "big.bin", to, false, true, renamed);
    if (QTest::currentTestFailed())
        return;
    const QString partial = to + entries(to).first();
    if (renamed)
        QVERIFY(QFile::rename(partial, to + "big.bin"));
    if (copy == "renamed in, dates refused")
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(to + "big.bin").constData(), nullptr, 0), 0);
    else if (copy == "removed")
        QVERIFY(QFile::remove(partial));
    const QStringList before = entries(to);
    MOUNTS_VERIFY(scene.stick.unmount());
    FaultInjection::Scope seam([](Op op, const QString &) { return op == Op::ReadVolume; });
    // What a start tells of the record while nothing tells the folder.
    const QStringList untold{QStringLiteral(
        "Pelmoria was stopped while it wrote a copy to %1, on a stick whose volume could not be read, and the folder "
        "at that path cannot be told from another card's now: where %2 is on that stick, it is that copy, left "
        "half-written; a later start that finds it there removes it.")
                                 .arg(to + "big.bin", partial)};

    if (away == "other card") {
        // The mount point stands empty: the record waits, and nothing is said.
        QCOMPARE(FileOps::recoverSetAsides(), QStringList());
        QCOMPARE(entries(journal).size(), 1);
        // Another card with a file of the copy's name, not the copy.
        TestEnv::writeFile(otherCard.mountPoint + "/big.bin", "other card");
        MOUNTS_VERIFY(otherCard.unmount());
        MOUNTS_VERIFY(otherCard.mountAt(scene.stick.mountPoint));
        QCOMPARE(FileOps::recoverSetAsides(), untold);
        QCOMPARE(FileOps::recoverSetAsides(), QStringList()); // told once
        QCOMPARE(entries(journal).size(), 1);
        QCOMPARE(entries(to), QStringList{"big.bin"});
        QCOMPARE(TestEnv::readFile(to + "big.bin"), QByteArray("other card"));
        MOUNTS_VERIFY(otherCard.unmount());
    }
    MOUNTS_VERIFY(scene.stick.mount());

    QCOMPARE(FileOps::recoverSetAsides(), copy == "removed" ? untold : QStringList());
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
    QCOMPARE(entries(journal).size(), copy == "removed" ? 1 : 0);
    QCOMPARE(entries(to), copy == "there" ? QStringList() : before);
}

void TstFileOps::killedReplaceOnAStickThatIsOutIsPutBackOnceItIsBack_data()
{
    QTest::addColumn<QString>("what");
    // "disk", "unstable" (said not to keep inode numbers), "exFAT", "exFAT-top",
    // or "exFAT-top-unread" (the stick's volume cannot be read)
    QTest::addColumn<QString>("medium");
    // What stands at the folder's path at the next start: nothing ("out"),
    // another folder of the same name ("other": another card with the same
    // folders, or a folder made anew), a copy of the stick's files on another
    // card, made after the stop ("backup") or before the replace ("earlier
    // backup"), or the folder was renamed ("renamed"); "gone": the folder is
    // there, the set-aside item was removed.
    QTest::addColumn<QString>("away");
    QTest::newRow("move on one disk, its folder away") << "replace-move" << "disk" << "out";
    QTest::newRow("move on one disk, another folder at its path") << "replace-move" << "disk" << "other";
    QTest::newRow("copy, inodes not kept, its folder away") << "replace-copy" << "unstable" << "out";
    QTest::newRow("copy, inodes not kept, another folder at its path") << "replace-copy" << "unstable" << "other";
    QTest::newRow("copy onto an exFAT stick that is out") << "replace-copy" << "exFAT" << "out";
    QTest::newRow("move onto an exFAT stick that is out") << "replace-move" << "exFAT" << "out";
    // The stick's top folder: its mount point stands empty while it is out.
    QTest::newRow("copy onto an exFAT stick's top folder, the mount point empty")
        << "replace-copy" << "exFAT-top" << "out";
    QTest::newRow("copy onto an exFAT stick, another card with the same folders in its place")
        << "replace-copy" << "exFAT-top" << "other";
    QTest::newRow("copy onto an exFAT stick whose folder is renamed") << "replace-copy" << "exFAT" << "renamed";
    // A backup card: the stick's files copied onto another card, hidden
    // items and times included, in the stick's place.
    QTest::newRow("copy onto an exFAT stick, a backup of its files in its place")
        << "replace-copy" << "exFAT-top" << "backup";
    QTest::newRow("move onto an exFAT stick, a backup of its files in its place")
        << "replace-move" << "exFAT-top" << "backup";
    // A user who may read neither the stick's device nor a device database
    // (no such database, as in some containers): its volume cannot be read,
    // when the replace is stopped nor after.
    QTest::newRow("copy onto an exFAT stick whose volume cannot be read, another card in its place")
        << "replace-copy" << "exFAT-top-unread" << "other";
    QTest::newRow("move onto an exFAT stick whose volume cannot be read, another card in its place")
        << "replace-move" << "exFAT-top-unread" << "other";
    // A backup of the stick's files made before the replace: the old item
    // as it was, at its name.
    QTest::newRow("copy onto an exFAT stick whose volume cannot be read, an earlier backup in its place")
        << "replace-copy" << "exFAT-top-unread" << "earlier backup";
    QTest::newRow("move onto an exFAT stick whose volume cannot be read, an earlier backup in its place")
        << "replace-move" << "exFAT-top-unread" << "earlier backup";
    // Its folder is there and the item is not: the record is done with.
    QTest::newRow("move on one disk, the set-aside item gone") << "replace-move" << "disk" << "gone";
}

// A replace is killed once the old item is set aside, before the new one is
// renamed in; the next start comes while the stick (here: the folder) is out,
// another one with the same folders is in, or the folder has another name.
// The user is told once where the old item was left, the record stays, and
// the start after the stick (the name) is back puts the old item back.
void TstFileOps::killedReplaceOnAStickThatIsOutIsPutBackOnceItIsBack()
{
    QFETCH(QString, what);
    QFETCH(QString, medium);
    QFETCH(QString, away);
    CopyScene scene;
    if (const QString why = scene.set(medium); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &from = scene.from;
    const QString &to = scene.to;
    scene.writeReplace();
    // The old item is an older version, as a backup holds it: not the new
    // one by its size and time.
    setMtime(to + "a.txt", kMtimeNs);
    const QString journal = FileOps::journalFolder() + "/";
    ExfatStick otherCard;
    if (away != "out" && away != "renamed" && away != "gone" && medium.startsWith("exFAT")) {
        if (const QString why = otherCard.make(scene.env.makeHomeFolder("media2")); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    if (away == "earlier backup")
        QCOMPARE(QProcess::execute("cp", {"-a", scene.stick.mountPoint + "/.", otherCard.mountPoint}), 0);

    QProcess helper;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", from + "a.txt"},
                                {"PELMORIA_DST", to + "a.txt"}, {"PELMORIA_NO_EXCHANGE", "1"},
                                {"PELMORIA_PAUSE_OP", QString::number(int(Op::Rename))}, {"PELMORIA_PAUSE_AT", to + "a.txt"}};
    if (medium == "unstable")
        vars.insert("PELMORIA_UNSTABLE_INODES", "1");
    const bool unreadable = medium.endsWith("-unread");
    if (unreadable)
        vars.insert("PELMORIA_UNREADABLE_VOLUME", "1");
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    const QStringList aside = entries(to).filter(".aside");
    QCOMPARE(aside.size(), 1);
    QVERIFY(!QFileInfo::exists(to + "a.txt"));
    const QStringList part = entries(to).filter(".part");

    FaultInjection::Scope seam([&](Op op, const QString &) {
        return (medium == "unstable" && op == Op::UnstableInodes) || (unreadable && op == Op::ReadVolume);
    });
    if (away == "gone") {
        QVERIFY(QFile::remove(to + aside[0]));
        QCOMPARE(FileOps::recoverSetAsides(), QStringList());
        QCOMPARE(entries(journal).filter("set-aside-"), QStringList());
        return;
    }
    const QString renamed = QDir::cleanPath(to) + "-renamed";
    if (away == "renamed") {
        QVERIFY(QDir().rename(to, renamed));
    } else if (medium.startsWith("exFAT")) {
        MOUNTS_VERIFY(scene.stick.unmount());
        if (away == "other") {
            // The other card holds the same folders and a file of that name.
            QVERIFY(QDir().mkpath(otherCard.mountPoint + to.mid(scene.stick.mountPoint.size())));
            TestEnv::writeFile(otherCard.mountPoint + to.mid(scene.stick.mountPoint.size()) + "a.txt", "other card");
            MOUNTS_VERIFY(otherCard.unmount());
            MOUNTS_VERIFY(otherCard.mountAt(scene.stick.mountPoint));
        }
        if (away == "backup") {
            MOUNTS_VERIFY(scene.stick.mount());
            QCOMPARE(QProcess::execute("cp", {"-a", scene.stick.mountPoint + "/.", otherCard.mountPoint}), 0);
            MOUNTS_VERIFY(scene.stick.unmount());
        }
        if (away == "backup" || away == "earlier backup") {
            MOUNTS_VERIFY(otherCard.unmount());
            MOUNTS_VERIFY(otherCard.mountAt(scene.stick.mountPoint));
        }
    } else {
        QVERIFY(QDir().rename(to, scene.env.home() + "unplugged"));
        if (away == "other")
            TestEnv::writeFile(to + "a.txt", "other folder");
    }
    // Told once where the old item was left; nothing at the path is touched.
    // Where the stick's volume cannot be read, also where its half-written
    // copy is if it is on the stick: the folder may be the stick's.
    const QStringList told = FileOps::recoverSetAsides();
    QCOMPARE(told.size(), unreadable ? 2 : 1);
    // A copy's record names its item; a move's, the hidden names of its run.
    const QString named = what == "replace-move" ? aside[0].left(aside[0].lastIndexOf('-') + 1) : to + aside[0];
    QVERIFY2(told[0].contains(named)
                 && (told[0].contains("cannot be reached") || told[0].contains("in a folder renamed since")
                     || (unreadable && told[0].contains("cannot be told from another card's"))),
             qPrintable(told[0]));
    if (unreadable) {
        QCOMPARE(part.size(), 1);
        QVERIFY2(told[1].contains(to + part[0]) && told[1].contains("half-written"), qPrintable(told[1]));
    }
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
    QCOMPARE(entries(journal).filter("set-aside-").size(), 1);
    if (away == "other") {
        QCOMPARE(entries(to), QStringList{"a.txt"});
        QVERIFY(TestEnv::readFile(to + "a.txt").startsWith("other"));
    }
    if (away == "backup") {
        // The backup's copy of the hidden item is not the stick's: untouched.
        QCOMPARE(entries(to).filter(".aside"), aside);
        QVERIFY(!QFileInfo::exists(to + "a.txt"));
    }
    if (away == "earlier backup") {
        QCOMPARE(entries(to).filter(".aside"), QStringList());
        QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("old"));
    }
    if (away == "renamed") {
        QVERIFY(QDir().rename(renamed, QDir::cleanPath(to)));
    } else if (medium.startsWith("exFAT")) {
        if (otherCard.mounted)
            MOUNTS_VERIFY(otherCard.unmount());
        MOUNTS_VERIFY(scene.stick.mount());
    } else {
        if (away == "other")
            QVERIFY(QDir(to).removeRecursively());
        QVERIFY(QDir().rename(scene.env.home() + "unplugged", to));
    }

    QCOMPARE(FileOps::recoverSetAsides(), QStringList{QStringLiteral("%1 was put back.").arg(to + "a.txt")});
    QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("old"));
    QCOMPARE(FileOps::recoverSetAsides(), QStringList()); // told once
    // A copy killed under a partial-copy name is gone once a start or a
    // placement saw its folder, also where the stick's volume cannot be read
    // and another card stood in its place at a start before. Where inode
    // numbers do not last and nothing names the medium, a folder renamed away
    // and another made at its path cannot be told apart: the copy's record
    // went when that other folder stood there without it, so the copy stays,
    // under its hidden name (the user's old item is never in doubt: it is put
    // back).
    const FileOps::Result r = FileOps::copy(from + "c.txt", to + "c.txt");
    QVERIFY2(r.ok(), qPrintable(r.error));
    const bool copyLeft = medium == "unstable" && away == "other" && what == "replace-copy";
    QCOMPARE(entries(to).filter(".part").size(), copyLeft ? 1 : 0);
    QCOMPARE(entries(to).filter(QRegularExpression("^[^.]")), (QStringList{"a.txt", "c.txt"}));
    QCOMPARE(entries(journal), QStringList());
    QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("new"));
}

void TstFileOps::replaceKilledOnceItsCopyIsSetAsideLeavesOnlyTheOldItem_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("kind");    // file or folder
    QTest::addColumn<bool>("unnamed");    // the file system has unnamed files
    QTest::addColumn<bool>("noExchange"); // the file system cannot exchange items
    QTest::addColumn<QString>("medium");  // "disk", "unstable" (said not to keep inode numbers) or "exFAT"
    QTest::addColumn<int>("pauseOp");
    QTest::addColumn<QString>("pauseAt");
    QTest::addColumn<int>("pauseSkip");
    QTest::addColumn<bool>("exchanged"); // killed once the old item stands under the set-aside name
    const int rename = int(Op::Rename);
    // The copy stands under its set-aside name, not yet exchanged with the
    // old item (the first rename with the target's path is the exchange).
    QTest::newRow("copy, killed at the exchange")
        << "replace-copy" << "file" << true << false << "disk" << rename << "to/old" << 0 << false;
    QTest::newRow("copy under a partial-copy name, killed at the exchange")
        << "replace-copy" << "file" << false << false << "disk" << rename << "to/old" << 0 << false;
    QTest::newRow("folder copy, killed at the exchange")
        << "replace-copy" << "folder" << false << false << "disk" << rename << "to/old" << 0 << false;
    // Nothing can be exchanged: killed before the copy takes a new
    // partial-copy name.
    QTest::newRow("copy, no exchange, killed before it takes a new partial-copy name")
        << "replace-copy" << "file" << false << true << "disk" << rename << ".part" << 0 << false;
    // In place: the new item stands at the target, so the start finishes the
    // replace, after an exchange and where nothing can be exchanged.
    QTest::newRow("copy, exchanged, killed before the old item is removed")
        << "replace-copy" << "file" << false << false << "disk" << int(Op::Remove) << ".aside" << 0 << true;
    QTest::newRow("copy, inodes not kept, renamed in, killed before the old item is removed")
        << "replace-copy" << "file" << false << false << "unstable" << int(Op::Remove) << ".aside" << 0 << true;
}

// A replacing copy is set aside before it is exchanged with the old item. A
// kill while it stands under that name leaves the next start nothing to put
// back: the copy is the program's own, and it goes; the old item stands
// under its name as it was, and nothing is told.
void TstFileOps::replaceKilledOnceItsCopyIsSetAsideLeavesOnlyTheOldItem()
{
    QFETCH(QString, what);
    QFETCH(QString, kind);
    QFETCH(bool, unnamed);
    QFETCH(bool, noExchange);
    QFETCH(QString, medium);
    QFETCH(int, pauseOp);
    QFETCH(QString, pauseAt);
    QFETCH(int, pauseSkip);
    QFETCH(bool, exchanged);
    CopyScene scene;
    if (const QString why = scene.set(medium); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &to = scene.to;
    const QString source = scene.source(kind);
    TestEnv::writeFile(to + "old", "old");

    QProcess helper;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", source}, {"PELMORIA_DST", to + "old"},
                                {"PELMORIA_PAUSE_OP", QString::number(pauseOp)}, {"PELMORIA_PAUSE_AT", pauseAt},
                                {"PELMORIA_PAUSE_SKIP", QString::number(pauseSkip)}};
    if (!unnamed)
        vars.insert("PELMORIA_NO_UNNAMED", "1");
    if (noExchange)
        vars.insert("PELMORIA_NO_EXCHANGE", "1");
    if (medium == "unstable")
        vars.insert("PELMORIA_UNSTABLE_INODES", "1");
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    QCOMPARE(entries(to).filter(".aside").size(), 1);

    FaultInjection::Scope seam(
        [&](Op op, const QString &) { return medium == "unstable" && op == Op::UnstableInodes; });
    const QStringList told = FileOps::recoverSetAsides();
    QCOMPARE(entries(FileOps::journalFolder()).filter("set-aside-"), QStringList());
    if (exchanged) {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(" was replaced as agreed; its old item, left as "), qPrintable(told[0]));
        QCOMPARE(entries(to), QStringList{"old"});
        if (kind == "file")
            QCOMPARE(TestEnv::readFile(to + "old"), payload());
    } else {
        QCOMPARE(told, QStringList());
        QCOMPARE(entries(to), QStringList{"old"});
        QCOMPARE(TestEnv::readFile(to + "old"), QByteArray("old"));
    }
    if (kind == "file")
        QCOMPARE(TestEnv::readFile(source), payload());
    else
        QCOMPARE(TestEnv::readFile(source + "/inner.txt"), QByteArray("inner"));
}

void TstFileOps::replaceKilledAtAnyStepLosesNothingAndTellsTheTruth_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("medium"); // "disk", "unstable" (said not to keep inode numbers) or "exFAT"
    QTest::addColumn<bool>("noExchange");
    QTest::addColumn<int>("pauseOp");
    QTest::addColumn<QString>("pauseAt"); // part of the path the step is asked about
    const int rename = int(Op::Rename);
    const int remove = int(Op::Remove);
    const int flush = int(Op::Flush);
    const QString record = "set-aside-";
    // The steps of docs/architecture.md's table, each killed before it is
    // taken (the seam is asked first).
    // A copy where items can be exchanged: its own set-aside is recorded, it
    // is set aside, exchanged with the old item, and the old item removed.
    QTest::newRow("copy, exchange: recording the copy's set-aside")
        << "replace-copy" << "disk" << false << flush << record;
    QTest::newRow("copy, exchange: setting the copy aside") << "replace-copy" << "disk" << false << rename << ".aside";
    QTest::newRow("copy, exchange: exchanging") << "replace-copy" << "disk" << false << rename << "/a.txt";
    QTest::newRow("copy, exchange: removing the old item") << "replace-copy" << "disk" << false << remove << ".aside";
    // A move on one file system: its folder's replace record is written
    // (once for every such move into the folder), the source is taken under
    // the record's name, exchanged with the old item, and the old item, now
    // under that name, removed.
    QTest::newRow("move, exchange: recording the folder's replaces") << "replace-move" << "disk" << false << flush << record;
    QTest::newRow("move, exchange: taking the source under the record's name")
        << "replace-move" << "disk" << false << rename << ".aside";
    QTest::newRow("move, exchange: exchanging") << "replace-move" << "disk" << false << rename << "to/a.txt";
    QTest::newRow("move, exchange: removing the old item") << "replace-move" << "disk" << false << remove << ".aside";
    // An exchange refused: the copy goes back under a partial-copy name, then
    // the road without exchange.
    QTest::newRow("copy, exchange refused: back under a partial-copy name")
        << "replace-copy" << "disk" << true << rename << ".part";
    // Without exchange: the old item's set-aside is recorded, it is set aside,
    // the new item renamed in, the old item removed. On the disk the exchange
    // is refused; elsewhere nothing is to be exchanged where inode numbers
    // are not kept (exFAT would refuse it too).
    for (const char *medium : {"disk", "unstable", "exFAT"}) {
        const bool refused = QByteArray(medium) == "disk";
        for (const char *what : {"replace-copy", "replace-move"}) {
            const QString row = QStringLiteral("%1 on %2, no exchange: ").arg(what, medium);
            QTest::newRow(qPrintable(row + "recording the old item's set-aside"))
                << what << medium << refused << flush << record;
            QTest::newRow(qPrintable(row + "setting the old item aside"))
                << what << medium << refused << rename << ".aside";
            QTest::newRow(qPrintable(row + "renaming the new item in"))
                << what << medium << refused << rename << "to/a.txt";
            QTest::newRow(qPrintable(row + "removing the old item")) << what << medium << refused << remove << ".aside";
        }
    }
    // A move onto a stick is a copy, then the source goes.
    QTest::newRow("move onto an exFAT stick: removing the source")
        << "replace-move" << "exFAT" << true << remove << "from/a.txt";
}

// A replace killed at any step, then a start, then the user's next ordinary
// step (sorting the source again, answered Yes): nothing is lost, no hidden
// item of the program's stays, what the start tells is true, and the old
// version never stands as the unsorted source, so the second sort never puts
// it in the new one's place.
void TstFileOps::replaceKilledAtAnyStepLosesNothingAndTellsTheTruth()
{
    QFETCH(QString, what);
    QFETCH(QString, medium);
    QFETCH(bool, noExchange);
    QFETCH(int, pauseOp);
    QFETCH(QString, pauseAt);
    CopyScene scene;
    if (const QString why = scene.set(medium); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &from = scene.from;
    const QString &to = scene.to;
    scene.writeReplace();
    const bool copyOnly = what == "replace-copy";

    QProcess helper;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", from + "a.txt"},
                                {"PELMORIA_DST", to + "a.txt"}, {"PELMORIA_PAUSE_OP", QString::number(pauseOp)},
                                {"PELMORIA_PAUSE_AT", pauseAt}, {"PELMORIA_NO_UNNAMED", "1"}};
    if (noExchange)
        vars.insert("PELMORIA_NO_EXCHANGE", "1");
    if (medium == "unstable")
        vars.insert("PELMORIA_UNSTABLE_INODES", "1");
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    if (medium == "exFAT") {
        // Plugged in again: its items are numbered anew.
        MOUNTS_VERIFY(scene.stick.unmount());
        MOUNTS_VERIFY(scene.stick.mount());
    }

    FaultInjection::Scope seam(
        [&](Op op, const QString &) { return medium == "unstable" && op == Op::UnstableInodes; });
    const QStringList told = FileOps::recoverSetAsides();
    const QByteArray atTarget = TestEnv::readFile(to + "a.txt");
    QStringList keptAside;
    bool finished = false;
    for (const QString &line : told) {
        if (line == QStringLiteral("%1 was put back.").arg(to + "a.txt")) {
            QCOMPARE(atTarget, QByteArray("old"));
        } else if (const qsizetype at = line.indexOf(" is kept as "); at > 0) {
            // What is kept is named as what it is: the old item.
            QVERIFY2(line.startsWith("The old item of " + to + "a.txt is kept as "), qPrintable(line));
            const QString aside = line.mid(at + 12, line.indexOf(" (", at) - at - 12);
            QCOMPARE(TestEnv::readFile(aside), QByteArray("old"));
            keptAside << QFileInfo(aside).fileName();
        } else if (line == QStringLiteral("%1 was put back.").arg(from + "a.txt")) {
            // A move's source, taken out of sight before its exchange.
            QVERIFY(!copyOnly);
            QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("new"));
            QCOMPARE(atTarget, QByteArray("old"));
        } else {
            // A move by a copy onto another file system had not removed its
            // source yet: the start says so rather than call the move done.
            const bool sourceLeft = !copyOnly && QFileInfo::exists(from + "a.txt");
            const QString end = sourceLeft
                ? QStringLiteral(".aside, was removed. The move was not finished: %1, which was copied there, is "
                                 "still where it was.")
                      .arg(from + "a.txt")
                : QStringLiteral(".aside, was removed.");
            QVERIFY2(line.startsWith(to + "a.txt was replaced as agreed; its old item, left as " + to + ".pelmoria-")
                         && line.endsWith(end),
                     qPrintable(line));
            QCOMPARE(atTarget, QByteArray("new"));
            finished = true;
        }
    }
    QVERIFY2(told.size() <= 1, qPrintable(told.join('\n')));
    // Killed once the new item stood at the target: the replace the user
    // agreed to is finished and said, on every road.
    const bool newStood = pauseOp == int(Op::Remove) && pauseAt == ".aside";
    QVERIFY2(finished == newStood && (!newStood || keptAside.isEmpty()), qPrintable(told.join('\n')));
    // The target holds the old or the new version, or the user was told
    // where the old one is.
    QVERIFY2(atTarget == "new" || atTarget == "old" || (atTarget.isEmpty() && !keptAside.isEmpty()),
             atTarget.constData());
    // The source is the new version, or it was moved.
    if (QFileInfo::exists(from + "a.txt"))
        QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("new"));
    else
        QVERIFY(!copyOnly && atTarget == "new");

    // The user sorts again what stands in the source folder, answering Yes.
    if (QFileInfo::exists(from + "a.txt")) {
        const FileOps::Result again = FileOps::replace(from + "a.txt", to + "a.txt", copyOnly);
        QVERIFY2(again.isPlaced(), qPrintable(again.error));
    }
    QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("new"));
    // One more placement into the folder: no partial copy stays, and the only
    // hidden item is the old one the user was told of.
    QVERIFY(FileOps::copy(from + "c.txt", to + "c.txt").ok());
    QStringList expected = QStringList{"a.txt", "c.txt"} + keptAside;
    expected.sort();
    QCOMPARE(entries(to), expected);
    QCOMPARE(entries(FileOps::journalFolder()).filter("set-aside-"), QStringList());
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
}

void TstFileOps::aStartRemovesOnlyTheVeryItemItRecorded_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("medium"); // "disk" or "ext4-128" (no birth times kept)
    // What the user does between the kill (once the new item stood at the
    // target) and the next start.
    QTest::addColumn<QString>("then");
    for (const char *medium : {"disk", "ext4-128"}) {
        for (const char *what : {"replace-move", "replace-copy"}) {
            const QString row = QStringLiteral("%1 on %2: ").arg(what, medium);
            QTest::newRow(qPrintable(row + "nothing")) << what << medium << "nothing";
            // An editor that saves in place, a log that grows: the old item is
            // not the one recorded any more.
            QTest::newRow(qPrintable(row + "the old item written to")) << what << medium << "edit";
            // The old item removed and a new file saved in its folder, which
            // may get its freed inode number (without birth times, only the
            // generation number tells).
            QTest::newRow(qPrintable(row + "a new file in the old item's place")) << what << medium << "new";
        }
        // A new file saved under the moved source's name after the kill.
        QTest::newRow(qPrintable(QStringLiteral("replace-move on %1: a new file at the source's name").arg(medium)))
            << "replace-move" << medium << "source";
    }
}

// A replace killed once its new item stood at the target: the next start
// finishes it only by removing the very old item it recorded, as it was.
// Anything else under the set-aside name is kept and the user told where;
// a file the user saved anywhere else is never touched.
void TstFileOps::aStartRemovesOnlyTheVeryItemItRecorded()
{
    QFETCH(QString, what);
    QFETCH(QString, medium);
    QFETCH(QString, then);
    CopyScene scene;
    if (const QString why = scene.set(medium); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &from = scene.from;
    const QString &to = scene.to;
    scene.writeReplace();

    QProcess helper;
    QVERIFY(startHelper(helper, {{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", from + "a.txt"},
                                 {"PELMORIA_DST", to + "a.txt"}, {"PELMORIA_NO_UNNAMED", "1"},
                                 {"PELMORIA_PAUSE_OP", QString::number(int(Op::Remove))}, {"PELMORIA_PAUSE_AT", ".aside"}}));
    killHelper(helper);
    const QStringList aside = entries(to).filter(".aside");
    QCOMPARE(aside.size(), 1);
    const QString hidden = to + aside[0];
    QCOMPARE(TestEnv::readFile(hidden), QByteArray("old"));
    QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("new"));

    if (then == "edit") {
        QFile f(hidden);
        QVERIFY(f.open(QIODevice::Append));
        f.write(" and more");
        f.close();
    } else if (then == "new") {
        QVERIFY(QFile::remove(hidden));
        // The freed inode number is handed to the next file made nearby.
        TestEnv::writeFile(hidden, "old");
    } else if (then == "source") {
        TestEnv::writeFile(from + "a.txt", "saved after");
    }
    const QByteArray before = TestEnv::readFile(hidden);

    const QStringList told = FileOps::recoverSetAsides();
    QCOMPARE(told.size(), 1);
    QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("new"));
    if (then == "nothing" || then == "source") {
        QCOMPARE(told[0], QStringLiteral("%1 was replaced as agreed; its old item, left as %2, was removed.")
                              .arg(to + "a.txt", hidden));
        QVERIFY(!QFileInfo::exists(hidden));
    } else {
        // The item under the hidden name is what is kept, and named as such:
        // the user's old item written to since, or another item.
        if (then == "edit")
            QCOMPARE(told[0], QStringLiteral("%1 is the old item of %2, changed since a replace that was stopped set it "
                                             "aside; it was kept.")
                                  .arg(hidden, to + "a.txt"));
        else
            QCOMPARE(told[0], QStringLiteral("%1, left by a replace of %2 that was stopped, was kept: it is not as the "
                                             "old item was when it was set aside (it may have been changed since).")
                                  .arg(hidden, to + "a.txt"));
        QCOMPARE(TestEnv::readFile(hidden), before);
    }
    if (then == "source")
        QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("saved after"));
    else if (what == "replace-copy")
        QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("new"));
    else
        QVERIFY(!QFileInfo::exists(from + "a.txt"));
    QCOMPARE(entries(FileOps::journalFolder()).filter("set-aside-"), QStringList());
}

void TstFileOps::aStickWithoutBirthTimesPutInUnderAnotherDeviceNumberIsSettled_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("noExchange");
    QTest::addColumn<QString>("putBack"); // the item the start puts back, from the scene's folders
    // The third move of a "Replace all" is stopped with its source under the
    // run's hidden name, before the exchange; without an exchange, with the
    // old item there and the target empty. A copy, with the old item set
    // aside before the copy is renamed in.
    QTest::newRow("'Replace all' moves, exchanged") << "replace-all-move" << false << "from/f2.txt";
    QTest::newRow("'Replace all' moves, no exchange") << "replace-all-move" << true << "to/f2.txt";
    QTest::newRow("a replacing copy, no exchange") << "replace-copy" << true << "to/a.txt";
}

// An ext4 stick made with 128-byte inodes keeps no birth times; taken out
// while a replace was stopped and put in again under another device number
// (another port, another loop device), its folders are known by their inode
// and generation numbers: the start settles the replace, says so once and
// keeps no record.
void TstFileOps::aStickWithoutBirthTimesPutInUnderAnotherDeviceNumberIsSettled()
{
    QFETCH(QString, what);
    QFETCH(bool, noExchange);
    QFETCH(QString, putBack);
    CopyScene scene;
    if (const QString why = scene.set("ext4-128"); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &from = scene.from;
    const QString &to = scene.to;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", what}, {"PELMORIA_NO_UNNAMED", "1"},
                                {"PELMORIA_PAUSE_OP", QString::number(int(Op::Rename))}};
    if (noExchange)
        vars.insert("PELMORIA_NO_EXCHANGE", "1");
    if (what == "replace-all-move") {
        scene.writeReplaceAll(vars);
        vars.insert("PELMORIA_PAUSE_AT", "to/f2.txt");
    } else {
        scene.writeReplace();
        vars.insert("PELMORIA_SRC", from + "a.txt");
        vars.insert("PELMORIA_DST", to + "a.txt");
        vars.insert("PELMORIA_PAUSE_AT", "to/a.txt");
    }
    QProcess helper;
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    QCOMPARE(entries(to).filter(".aside").size(), 1);

    MOUNTS_VERIFY(scene.ext4.replug());
    const QString back = scene.ext4.mountPoint + "/" + putBack;
    QCOMPARE(FileOps::recoverSetAsides(), QStringList{QStringLiteral("%1 was put back.").arg(back)});
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
    QCOMPARE(entries(to).filter(QRegularExpression("^\\.")), QStringList());
    if (what == "replace-all-move") {
        const QString differs = scene.notAsStoppedAtTheThirdMove();
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    } else {
        QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("old"));
        QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("new"));
    }
}

void TstFileOps::aStickFolderIsNotTakenForAnotherCards_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("where"); // "top": the stick's top folder; "folder": one the user made on it
    QTest::addColumn<QString>("other"); // "formatted": a card of its own; "copy": the stick's, given another UUID
    QTest::addColumn<bool>("sameSlot"); // the other card on the stick's loop device, else on another
    // The third move of a "Replace all" is stopped with its source under the
    // run's hidden name, before the exchange; a replacing copy once it was
    // exchanged with the old item, which stands under the hidden name.
    const auto rows = [](const QString &where, const QString &other, bool sameSlot, const QString &how) {
        QTest::newRow(qPrintable("'Replace all' moves, " + how)) << "replace-all-move" << where << other << sameSlot;
        QTest::newRow(qPrintable("a replacing copy, exchanged, " + how)) << "replace-copy" << where << other << sameSlot;
    };
    // Every ext4 card made with 128-byte inodes has the same top folder
    // marks (inode 2, generation number 0).
    rows("top", "formatted", true, "top folder, the other card in the same slot");
    rows("top", "formatted", false, "top folder, the other card on another loop device");
    // A copy of the stick carries every folder's marks.
    rows("folder", "copy", true, "a user's folder, a copy of the stick given another UUID in its slot");
}

// A replace into a folder on an ext4 stick made with 128-byte inodes is
// stopped, and the next start finds another card at the mount point: one
// whose top folder looks like every card's, or a copy of the stick made
// after the stop and given another UUID, whose folders have the stick's
// marks. The file system's id tells it from the stick: nothing there is
// touched, the record stays and the user is told once; the start after the
// stick is back settles it.
void TstFileOps::aStickFolderIsNotTakenForAnotherCards()
{
    QFETCH(QString, what);
    QFETCH(QString, where);
    QFETCH(QString, other);
    QFETCH(bool, sameSlot);
    CopyScene scene;
    if (const QString why = scene.set(where == "top" ? "ext4-128-top" : "ext4-128"); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &from = scene.from;
    const QString &to = scene.to;
    const bool moves = what == "replace-all-move";
    const QString name = moves ? "f2.txt" : "a.txt";
    const QString stopAt = QDir(scene.ext4.mountPoint).relativeFilePath(to + name);
    QMap<QString, QString> vars{{"PELMORIA_HELPER", what}, {"PELMORIA_PAUSE_AT", "ext4/" + stopAt}};
    if (moves) {
        scene.writeReplaceAll(vars);
        vars.insert("PELMORIA_PAUSE_OP", QString::number(int(Op::Rename)));
    } else {
        scene.writeReplace();
        vars.insert("PELMORIA_SRC", from + "a.txt");
        vars.insert("PELMORIA_DST", to + "a.txt");
        vars.insert("PELMORIA_PAUSE_OP", QString::number(int(Op::Remove)));
        vars.insert("PELMORIA_PAUSE_AT", ".aside");
    }
    QProcess helper;
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    const QStringList aside = entries(to).filter(".aside");
    QCOMPARE(aside.size(), 1);

    // The other card, with a file of that name in that folder.
    const QString cardA = scene.ext4.image;
    const QString cardB = scene.env.makeHomeFolder("media2") + "cardB.img";
    SmallInodeExt4 elsewhere;
    struct stat a, b;
    QCOMPARE(::stat(QFile::encodeName(to).constData(), &a), 0);
    if (other == "copy") {
        if (const QString why = scene.ext4.copyWithAnotherUuid(cardB); !why.isEmpty())
            QSKIP(qPrintable(why));
        MOUNTS_VERIFY(scene.ext4.insert(cardB));
    } else if (sameSlot) {
        if (const QString why = SmallInodeExt4::format(cardB); !why.isEmpty())
            QSKIP(qPrintable(why));
        MOUNTS_VERIFY(scene.ext4.insert(cardB));
    } else {
        if (const QString why = elsewhere.make(scene.env.makeHomeFolder("media3")); !why.isEmpty())
            QSKIP(qPrintable(why));
        MOUNTS_VERIFY(elsewhere.unmount());
        MOUNTS_VERIFY(scene.ext4.unmount());
        MOUNTS_VERIFY(elsewhere.mountAt(scene.ext4.mountPoint));
    }
    QVERIFY(QDir().mkpath(to));
    QCOMPARE(::stat(QFile::encodeName(to).constData(), &b), 0);
    QCOMPARE(b.st_ino, a.st_ino); // what the marks cannot tell
    QCOMPARE(b.st_dev == a.st_dev, sameSlot);
    TestEnv::writeFile(to + name, "other card");
    const QStringList onCardB = tree(scene.ext4.mountPoint);

    const QStringList told = FileOps::recoverSetAsides();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains("cannot be reached")
                 && told[0].contains(moves ? aside[0].left(aside[0].lastIndexOf('-') + 1) : to + aside[0]),
             qPrintable(told[0]));
    QCOMPARE(FileOps::recoverSetAsides(), QStringList()); // told once
    QCOMPARE(entries(FileOps::journalFolder()).filter("set-aside-").size(), 1);
    QCOMPARE(tree(scene.ext4.mountPoint), onCardB);
    QCOMPARE(TestEnv::readFile(to + name), QByteArray("other card"));

    // The stick back: the start settles the replace, says so once, keeps
    // no record and nothing hidden.
    if (sameSlot) {
        MOUNTS_VERIFY(scene.ext4.insert(cardA));
    } else {
        MOUNTS_VERIFY(elsewhere.unmount());
        MOUNTS_VERIFY(scene.ext4.mount());
    }
    const QString settled = moves ? QStringLiteral("%1 was put back.").arg(from + name)
                                  : QStringLiteral("%1 was replaced as agreed; its old item, left as %2, was removed.")
                                        .arg(to + name, to + aside[0]);
    QCOMPARE(FileOps::recoverSetAsides(), QStringList{settled});
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
    QCOMPARE(entries(to).filter(QRegularExpression("^\\.")), QStringList());
    if (moves) {
        const QString differs = scene.notAsStoppedAtTheThirdMove();
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    } else {
        QCOMPARE(TestEnv::readFile(to + name), QByteArray("new"));
        QCOMPARE(TestEnv::readFile(from + name), QByteArray("new"));
    }
}

void TstFileOps::aCursorOnAStickPutInAgainOpensItsFoldersOnTheNewMount_data()
{
    QTest::addColumn<QString>("medium");
    QTest::addColumn<bool>("top"); // the walked folder is the stick's top folder, else one the user made on it
    // Each card tells the walked folder as the very one on any device: exFAT
    // and NTFS by their serial number and size with the folder's path, ext4
    // made with 128-byte inodes (no birth times) by its UUID with the inode
    // and generation numbers, which on the top folder every card shares.
    QTest::newRow("exFAT, a folder of the user's") << "exFAT" << false;
    QTest::newRow("exFAT, its top folder") << "exFAT" << true;
    QTest::newRow("NTFS, a folder of the user's") << "NTFS" << false;
    QTest::newRow("ext4 without birth times, a folder of the user's") << "ext4" << false;
    QTest::newRow("ext4 without birth times, its top folder") << "ext4" << true;
}

// A run's cursor holds the folders of a stick open at one item when the stick
// is taken out and put in again under another device number (another loop
// device), its old mount let go of lazily while the cursor holds it. The card
// still tells the walked folder as the very one, but the handles held are on
// the old mount: the next folder the cursor enters is opened on the mount
// that stands at the path now, where a file made through it is found.
void TstFileOps::aCursorOnAStickPutInAgainOpensItsFoldersOnTheNewMount()
{
    QFETCH(QString, medium);
    QFETCH(bool, top);
    TestEnv env;
    const QString media = env.makeHomeFolder("media");
    Mounts::ExfatStick exfat;
    Mounts::NtfsStick ntfs;
    Mounts::SmallInodeExt4 ext4;
    Mounts::LoopCard *stick = &ext4;
    QString why;
    if (medium == "exFAT") {
        why = exfat.make(media);
        stick = &exfat;
    } else if (medium == "NTFS") {
        why = ntfs.make(media);
        stick = &ntfs;
    } else {
        why = ext4.make(media);
    }
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QString walked = stick->mountPoint + (top ? "/" : "/Drop/");
    Mounts::writeTwoSubfolders(walked, 1);

    // The trails a walk of the folder gives the items of s1 and s2.
    const std::shared_ptr<const FileOps::FolderTrail> root = FileOps::FolderTrail::ofFolder(walked);
    QVERIFY(root);
    const auto into = [&](const QString &name) -> std::shared_ptr<const FileOps::FolderTrail> {
        FileOps::FolderMark mark;
        const int fd = ::open(QFile::encodeName(walked + name).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const bool read = fd >= 0 && FileOps::FolderTrail::markOf(fd, &mark, &root->marks[0]);
        if (fd >= 0)
            ::close(fd);
        return read ? root->into(name, mark) : nullptr;
    };
    const auto s1 = into("s1"), s2 = into("s2");
    QVERIFY(s1 && s2);
    const auto deviceOf = [](int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_dev : dev_t(0);
    };

    FileOps::TrailCursor cursor;
    QCOMPARE(cursor.enter(s1), -1);
    const dev_t before = deviceOf(cursor.folder().handle());
    QCOMPARE(before, lstatOf(walked + "s1").st_dev);

    MOUNTS_VERIFY(stick->replugWhileHeld());
    const dev_t now = lstatOf(walked + "s2").st_dev;
    QVERIFY(now != before); // the very card under another device number

    QCOMPARE(cursor.enter(s2), -1);
    QCOMPARE(deviceOf(cursor.folder().handle()), now);
    const int made = ::openat(cursor.folder().handle(), "made.jpg", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY2(made >= 0, strerror(errno));
    ::close(made);
    QVERIFY(QFileInfo::exists(walked + "s2/made.jpg"));
}

void TstFileOps::folderReplacingAFolderOnAStickKilledAtAnyStep_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("pauseOp");
    QTest::addColumn<QString>("pauseAt");
    const int rename = int(Op::Rename);
    for (const char *what : {"replace-copy", "replace-move"}) {
        const QString row = QStringLiteral("%1: ").arg(what);
        QTest::newRow(qPrintable(row + "recording the old folder's set-aside"))
            << what << int(Op::Flush) << "set-aside-";
        QTest::newRow(qPrintable(row + "setting the old folder aside")) << what << rename << ".aside";
        QTest::newRow(qPrintable(row + "renaming the new folder in")) << what << rename << "to/box";
        QTest::newRow(qPrintable(row + "removing the old folder")) << what << int(Op::Remove) << ".aside";
    }
}

// An empty folder on an exFAT stick replaced by a folder of the same kind
// (the same type, size and time, where a stick keeps nothing else), killed
// at each step; the stick is plugged in again. The start tells nothing that
// did not happen, leaves no record and nothing of the program's hidden.
void TstFileOps::folderReplacingAFolderOnAStickKilledAtAnyStep()
{
    QFETCH(QString, what);
    QFETCH(int, pauseOp);
    QFETCH(QString, pauseAt);
    CopyScene scene;
    if (const QString why = scene.set("exFAT"); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString &from = scene.from;
    const QString &to = scene.to;
    QVERIFY(QDir().mkpath(from + "box"));
    QVERIFY(QDir().mkpath(to + "box"));

    QProcess helper;
    QVERIFY(startHelper(helper, {{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", from + "box"},
                                 {"PELMORIA_DST", to + "box"}, {"PELMORIA_PAUSE_OP", QString::number(pauseOp)},
                                 {"PELMORIA_PAUSE_AT", pauseAt}}));
    killHelper(helper);
    MOUNTS_VERIFY(scene.stick.unmount());
    MOUNTS_VERIFY(scene.stick.mount());

    const QStringList told = FileOps::recoverSetAsides();
    QVERIFY2(told.size() <= 1, qPrintable(told.join('\n')));
    for (const QString &line : told) {
        const bool putBack = line == QStringLiteral("%1 was put back.").arg(to + "box");
        const bool finished = line.startsWith(to + "box was replaced as agreed; its old item, left as " + to);
        QVERIFY2(putBack || finished, qPrintable(line));
    }
    QVERIFY(QFileInfo(to + "box").isDir());
    QCOMPARE(entries(to), QStringList{"box"});
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
    if (what == "replace-copy")
        QVERIFY(QFileInfo(from + "box").isDir());
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
}

// A copy onto an exFAT stick killed once it stood under its own name, before
// it let go of its record: the record names a partial copy that is gone.
// While the stick is out it stays; the first start with the stick in drops
// it, and the copy, the user's file now, is untouched.
void TstFileOps::copyOntoAStickKilledOnceInPlaceLeavesNoRecord()
{
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    TestEnv::writeFile(from + "big.bin", payload());
    ExfatStick stick;
    if (const QString why = stick.make(env.makeHomeFolder("media")); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString to = stick.mountPoint + "/to/";
    QVERIFY(QDir().mkpath(to));
    leaveKilledPartialCopy(from + "big.bin", to, false);
    if (QTest::currentTestFailed())
        return;
    // What the copy's last step does, the kill coming right after it.
    const QString partial = to + entries(to).first();
    QVERIFY(QFile::rename(partial, to + "big.bin"));
    const QByteArray placed = TestEnv::readFile(to + "big.bin");
    const QString journal = FileOps::journalFolder() + "/";

    MOUNTS_VERIFY(stick.unmount());
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
    QCOMPARE(entries(journal).size(), 1);
    MOUNTS_VERIFY(stick.mount());
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
    QCOMPARE(entries(journal), QStringList());
    QCOMPARE(entries(to), QStringList{"big.bin"});
    QCOMPARE(TestEnv::readFile(to + "big.bin"), placed);
}

void TstFileOps::aStartSettlesAReplaceOnAnOverlayAfterARestart_data()
{
    QTest::addColumn<QString>("what");
    // Where the replace was stopped: "aside" (the old item under its hidden
    // name, the target empty), "in place" (the new item at the target, the
    // old one not yet removed) or "partial" (a copy half-written under its
    // partial-copy name).
    QTest::addColumn<QString>("step");
    // What the next start meets: the overlay mounted again (a restart of a
    // live session or a container), or a kernel that numbers no mount for
    // good (before Linux 6.8).
    QTest::addColumn<QString>("restart");
    for (const char *restart : {"mounted again", "no lasting mount numbers"}) {
        for (const char *what : {"replace-copy", "replace-move"}) {
            for (const char *step : {"aside", "in place"})
                QTest::newRow(qPrintable(QStringLiteral("%1, killed %2, %3").arg(what, step, restart)))
                    << what << step << restart;
        }
        QTest::newRow(qPrintable(QStringLiteral("copy killed half-written, %1").arg(restart)))
            << "copy" << "partial" << restart;
    }
}

// An overlay names no volume and keeps no inode numbers: a start after a
// restart still settles what a stopped replace left there, by the record's
// own hidden names and the marks it recorded, in the folder at its path.
void TstFileOps::aStartSettlesAReplaceOnAnOverlayAfterARestart()
{
    QFETCH(QString, what);
    QFETCH(QString, step);
    QFETCH(QString, restart);
    TestEnv env;
    env.makeSettingsFolder();
    Mounts::Overlay overlay(env.makeHomeFolder("layers"));
    QVERIFY(QDir().mkpath(overlay.lower + "/from") && QDir().mkpath(overlay.lower + "/to")
            && QDir().mkpath(overlay.lower + "/part"));
    TestEnv::writeFile(overlay.lower + "/to/a.txt", "old");
    if (const QString why = overlay.make(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString from = overlay.mountPoint + "/from/";
    const QString to = overlay.mountPoint + "/to/";
    TestEnv::writeFile(from + "a.txt", "new");

    if (step == "partial") {
        TestEnv::writeFile(from + "big.bin", payload());
        leaveKilledPartialCopy(from + "big.bin", overlay.mountPoint + "/part/", false);
    } else {
        QProcess helper;
        QVERIFY(startHelper(helper, {{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", from + "a.txt"},
                                     {"PELMORIA_DST", to + "a.txt"},
                                     {"PELMORIA_PAUSE_OP", QString::number(int(step == "aside" ? Op::Rename : Op::Remove))},
                                     {"PELMORIA_PAUSE_AT", step == "aside" ? to + "a.txt" : QStringLiteral(".aside")}}));
        killHelper(helper);
        QCOMPARE(entries(to).filter(".aside").size(), 1);
    }

    if (restart == "mounted again")
        MOUNTS_VERIFY(overlay.remount());
    FaultInjection::Scope seam(
        [&](Op op, const QString &) { return restart == "no lasting mount numbers" && op == Op::UniqueMountId; });
    const QStringList told = FileOps::recoverSetAsides();
    if (step == "partial") {
        QCOMPARE(told, QStringList());
        QCOMPARE(entries(overlay.mountPoint + "/part/"), QStringList());
    } else if (step == "aside") {
        QCOMPARE(told, QStringList{QStringLiteral("%1 was put back.").arg(to + "a.txt")});
        QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("old"));
        QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("new"));
    } else {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith(to + "a.txt was replaced as agreed; its old item, left as " + to + ".pelmoria-")
                     && told[0].endsWith(".aside, was removed."),
                 qPrintable(told[0]));
        QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("new"));
        QCOMPARE(QFileInfo::exists(from + "a.txt"), what == "replace-copy");
    }
    // Nothing hidden stays, no record is left, and nothing is told again.
    QCOMPARE(entries(to).filter(QRegularExpression("^\\.")), QStringList());
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
}

void TstFileOps::aStartIsSilentAboutAReplaceFinishedOnAStick_data()
{
    QTest::addColumn<QString>("what");
    // What the user does to the finished item before the next start.
    QTest::addColumn<QString>("then");
    for (const char *then : {"edit", "remove"}) {
        // Five moves within the stick, killed at the third removal of an old
        // item: the first two were over.
        QTest::newRow(qPrintable(QStringLiteral("moves within the stick, the first one's item: %1").arg(then)))
            << "replace-all-move" << then;
        // A copy killed once its record was written, before the old item was
        // set aside: the old item never left its name.
        QTest::newRow(qPrintable(QStringLiteral("copy killed before its set-aside, the old item: %1").arg(then)))
            << "replace-copy" << then;
    }
}

// On a stick known by its volume, the folder at a record's path is that
// folder: where nothing stands under the record's hidden name there, nothing
// was left, whatever the user did since to the items at their own names. The
// record goes, and nothing is said of it.
void TstFileOps::aStartIsSilentAboutAReplaceFinishedOnAStick()
{
    QFETCH(QString, what);
    QFETCH(QString, then);
    CopyScene scene;
    if (const QString why = scene.set("exFAT"); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString from = scene.stick.mountPoint + "/from/";
    const QString &to = scene.to;
    QVERIFY(QDir().mkpath(from));
    QString finished; // an item whose replace was over before the kill
    QProcess helper;
    if (what == "replace-all-move") {
        for (int i = 0; i < 5; ++i) {
            TestEnv::writeFile(from + QStringLiteral("f%1.txt").arg(i), "new");
            TestEnv::writeFile(to + QStringLiteral("f%1.txt").arg(i), "old");
        }
        QVERIFY(startHelper(helper, {{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", from}, {"PELMORIA_DST", to},
                                     {"PELMORIA_COUNT", "5"}, {"PELMORIA_PAUSE_OP", QString::number(int(Op::Remove))},
                                     {"PELMORIA_PAUSE_AT", ".aside"}, {"PELMORIA_PAUSE_SKIP", "2"}}));
        finished = to + "f0.txt";
    } else {
        TestEnv::writeFile(from + "a.txt", "new");
        TestEnv::writeFile(to + "a.txt", "old");
        QVERIFY(startHelper(helper, {{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", from + "a.txt"},
                                     {"PELMORIA_DST", to + "a.txt"}, {"PELMORIA_PAUSE_OP", QString::number(int(Op::Rename))},
                                     {"PELMORIA_PAUSE_AT", ".aside"}}));
        finished = to + "a.txt";
    }
    killHelper(helper);
    QVERIFY(!entries(FileOps::journalFolder()).filter("set-aside-").isEmpty());
    if (then == "edit")
        TestEnv::writeFile(finished, "edited by the user");
    else
        QVERIFY(QFile::remove(finished));

    const QStringList told = FileOps::recoverSetAsides();
    // The third move was stopped with its new item in place: that one is
    // finished and said; of the rest nothing was left, and nothing is said.
    if (what == "replace-all-move") {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith(to + "f2.txt was replaced as agreed; "), qPrintable(told[0]));
    } else {
        QCOMPARE(told, QStringList());
    }
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
    QCOMPARE(entries(to).filter(QRegularExpression("^\\.")), QStringList());
    if (then == "edit")
        QCOMPARE(TestEnv::readFile(finished), QByteArray("edited by the user"));
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
}

void TstFileOps::aStartSaysNothingOfMovesThatWereOverOnAnOverlay_data()
{
    // What the next start meets: the very mount, the overlay mounted again,
    // or a kernel that numbers no mount for good (before Linux 6.8).
    QTest::addColumn<QString>("restart");
    // Where a "Replace all" of five moves was stopped, in the third one (the
    // seam is asked before each step).
    QTest::addColumn<int>("pauseOp");
    QTest::addColumn<QString>("pauseAt");
    QTest::addColumn<int>("pauseSkip");
    // What the start says of the third move: "", "put back" or "finished".
    QTest::addColumn<QString>("third");
    for (const char *restart : {"same mount", "mounted again", "no lasting mount numbers"}) {
        const QString row = QStringLiteral("%1, killed ").arg(restart);
        QTest::newRow(qPrintable(row + "before the third move"))
            << restart << int(Op::Place) << "to/f2.txt" << 0 << "";
        QTest::newRow(qPrintable(row + "before the third move's old item is set aside"))
            << restart << int(Op::Rename) << ".aside" << 2 << "";
        QTest::newRow(qPrintable(row + "with the third move's old item set aside"))
            << restart << int(Op::Rename) << "to/f2.txt" << 0 << "put back";
        QTest::newRow(qPrintable(row + "with the third move's new item in place"))
            << restart << int(Op::Remove) << ".aside" << 2 << "finished";
    }
}

// On an overlay nothing names the medium, and nothing of a move stands under
// its hidden name once it is over: each move that was over notes so in its
// group's record, so a start says nothing of it, whatever the user did since
// to the items at their own names, and the record goes once its stopped move
// is settled.
void TstFileOps::aStartSaysNothingOfMovesThatWereOverOnAnOverlay()
{
    QFETCH(QString, restart);
    QFETCH(int, pauseOp);
    QFETCH(QString, pauseAt);
    QFETCH(int, pauseSkip);
    QFETCH(QString, third);
    TestEnv env;
    env.makeSettingsFolder();
    Mounts::Overlay overlay(env.makeHomeFolder("layers"));
    QVERIFY(QDir().mkpath(overlay.lower + "/from") && QDir().mkpath(overlay.lower + "/to"));
    for (int i = 0; i < 5; ++i)
        TestEnv::writeFile(overlay.lower + QStringLiteral("/to/f%1.txt").arg(i), "old");
    if (const QString why = overlay.make(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString from = overlay.mountPoint + "/from/";
    const QString to = overlay.mountPoint + "/to/";
    for (int i = 0; i < 5; ++i)
        TestEnv::writeFile(from + QStringLiteral("f%1.txt").arg(i), "new");
    QProcess helper;
    QVERIFY(startHelper(helper, {{"PELMORIA_HELPER", "replace-all-move"}, {"PELMORIA_SRC", from}, {"PELMORIA_DST", to},
                                 {"PELMORIA_COUNT", "5"}, {"PELMORIA_PAUSE_OP", QString::number(pauseOp)},
                                 {"PELMORIA_PAUSE_AT", pauseAt}, {"PELMORIA_PAUSE_SKIP", QString::number(pauseSkip)}}));
    killHelper(helper);
    QCOMPARE(entries(FileOps::journalFolder()).filter("set-aside-").size(), 1);
    // The first two moves were over: the user edits the first file and
    // removes the second.
    TestEnv::writeFile(to + "f0.txt", "edited by the user");
    QVERIFY(QFile::remove(to + "f1.txt"));

    if (restart == "mounted again")
        MOUNTS_VERIFY(overlay.remount());
    FaultInjection::Scope seam(
        [&](Op op, const QString &) { return restart == "no lasting mount numbers" && op == Op::UniqueMountId; });
    const QStringList told = FileOps::recoverSetAsides();
    if (third == "put back") {
        QCOMPARE(told, QStringList{QStringLiteral("%1 was put back.").arg(to + "f2.txt")});
    } else if (third == "finished") {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith(to + "f2.txt was replaced as agreed; "), qPrintable(told[0]));
    } else {
        QCOMPARE(told, QStringList());
    }
    QCOMPARE(TestEnv::readFile(to + "f0.txt"), QByteArray("edited by the user"));
    QVERIFY(!QFileInfo::exists(to + "f1.txt"));
    QCOMPARE(TestEnv::readFile(to + "f2.txt"), QByteArray(third == "finished" ? "new" : "old"));
    QCOMPARE(QFileInfo::exists(from + "f2.txt"), third != "finished");
    // Nothing hidden stays, no record is left, and nothing is told again.
    QCOMPARE(entries(to), (QStringList{"f0.txt", "f2.txt", "f3.txt", "f4.txt"}));
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
}

void TstFileOps::copiesOntoAStickReadItsVolumeOncePerFolder_data()
{
    QTest::addColumn<bool>("lastingMountNumbers");
    QTest::addColumn<bool>("dateSubfolder"); // placed as a run does, into its rule's date subfolder
    for (const bool lasting : {true, false}) {
        const QString kernel = lasting ? "a kernel that numbers mounts for good" : "a kernel without lasting mount numbers";
        QTest::newRow(qPrintable(kernel)) << lasting << false;
        QTest::newRow(qPrintable(kernel + ", into a date subfolder")) << lasting << true;
    }
}

// Each copy onto a stick is recorded with the stick's volume, read from its
// device: once per folder held open, on any kernel, not once per file.
void TstFileOps::copiesOntoAStickReadItsVolumeOncePerFolder()
{
    QFETCH(bool, lastingMountNumbers);
    QFETCH(bool, dateSubfolder);
    CopyScene scene;
    if (const QString why = scene.set("exFAT"); !why.isEmpty())
        QSKIP(qPrintable(why));
    for (int i = 0; i < 20; ++i)
        TestEnv::writeFile(scene.from + QStringLiteral("f%1.txt").arg(i), "data");
    FaultInjection::Scope seam([&](Op op, const QString &) { return !lastingMountNumbers && op == Op::UniqueMountId; });
    // Every open of the stick's device is a read of its volume.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(scene.stick.device).constData(), IN_OPEN) >= 0);
    // A copy rule whose files go into a subfolder named after today's month,
    // found for each file as a run finds it.
    Rule rule;
    rule.TargetPath = scene.to;
    rule.CopyStatus = true;
    rule.AutoDateMenu = "2";
    rule.CurrentDateMenu = "1";
    DateFolderNamer::TargetFolders targets;
    const FileOps::FolderHandle plain = FileOps::FolderHandle::open(scene.to);
    QString placedIn = scene.to;
    int opens = 0;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        FileOps::FolderHandle target = plain;
        if (dateSubfolder) {
            const DateFolderNamer::Destination d
                = DateFolderNamer::GetDestinationFolder(rule, FileOps::readFacts(scene.from + name), &targets);
            QCOMPARE(d.status, DateFolderNamer::Destination::Found);
            target = d.folder;
            placedIn = d.folderPath;
        }
        const FileOps::Result r = FileOps::copy(scene.from + name, target, name);
        QVERIFY2(r.ok(), qPrintable(r.error));
        // Read after each copy: the kernel folds an event into a like one
        // still unread.
        char buf[4096];
        for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
            opens += int(n / ssize_t(sizeof(struct inotify_event)));
    }
    ::close(watch);
    QVERIFY2(opens <= 1, qPrintable(QString::number(opens)));
    QCOMPARE(entries(placedIn).size(), 20);
}

void TstFileOps::replaceAllKilledAtRandomLosesNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("noExchange");
    QTest::newRow("moves, exchanged") << "replace-all-move" << false;
    QTest::newRow("moves, no exchange") << "replace-all-move" << true;
    QTest::newRow("copies, exchanged") << "replace-all-copy" << false;
}

// A "Replace all" run killed at some moment, round after round, each
// followed by a start: whatever the moment, every file's new version stands
// at its source or its target, an old version is gone only where the new one
// took its place, what the start tells is true, and nothing of the program's
// stays, hidden or in the journal.
void TstFileOps::replaceAllKilledAtRandomLosesNothing()
{
    QFETCH(QString, what);
    QFETCH(bool, noExchange);
    const int count = 40;
    for (int round = 0; round < 12; ++round) {
        TestEnv env;
        env.makeSettingsFolder();
        const QString from = env.makeHomeFolder("from");
        const QString to = env.makeHomeFolder("to");
        for (int i = 0; i < count; ++i) {
            TestEnv::writeFile(from + QStringLiteral("f%1.txt").arg(i), "new " + QByteArray::number(i));
            TestEnv::writeFile(to + QStringLiteral("f%1.txt").arg(i), "old " + QByteArray::number(i));
        }
        QProcess helper;
        QMap<QString, QString> vars{{"PELMORIA_HELPER", what}, {"PELMORIA_SRC", from}, {"PELMORIA_DST", to},
                                    {"PELMORIA_COUNT", QString::number(count)}, {"PELMORIA_NO_UNNAMED", "1"}};
        if (noExchange)
            vars.insert("PELMORIA_NO_EXCHANGE", "1");
        QVERIFY(startHelper(helper, vars, nullptr, "started"));
        // Spread over the run: from its first placement to (often) its end.
        QThread::usleep(ulong(round) * 700 + ulong(QRandomGenerator::global()->bounded(700)));
        killHelper(helper);

        const QStringList told = FileOps::recoverSetAsides();
        for (const QString &line : told) {
            QVERIFY2(line.contains(" was replaced as agreed; ") || line.endsWith(" was put back."),
                     qPrintable(line));
        }
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i);
            const QByteArray atTarget = TestEnv::readFile(to + name);
            const QByteArray atSource = TestEnv::readFile(from + name);
            const QByteArray fresh = "new " + QByteArray::number(i);
            QVERIFY2(atTarget == fresh || atTarget == "old " + QByteArray::number(i), atTarget.constData());
            QVERIFY2(atSource == fresh || (atSource.isEmpty() && atTarget == fresh && what.endsWith("move")),
                     qPrintable(name));
        }
        QCOMPARE(entries(to).filter(QRegularExpression("^\\.")), QStringList());
        QCOMPARE(entries(FileOps::journalFolder()), QStringList());
    }
}

void TstFileOps::recordCutShortIsRemovedOnceItsWriterIsGone_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("writerLives"); // its writer still holds its lock
    const QByteArray cut("pelmoria-set-aside-2\0old\0/h/to/.pelmoria-x.aside", 48);
    QTest::newRow("set-aside record, empty") << "set-aside-" << QByteArray() << false;
    QTest::newRow("set-aside record, cut short") << "set-aside-" << cut << false;
    QTest::newRow("partial-copy record, empty") << "partial-" << QByteArray() << false;
    QTest::newRow("partial-copy record, cut short") << "partial-" << QByteArray("pelmoria-partial-2\0""12", 21) << false;
    QTest::newRow("set-aside record being written") << "set-aside-" << QByteArray() << true;
    QTest::newRow("partial-copy record being written") << "partial-" << QByteArray() << true;
}

// A kill between making a record file and writing it leaves it empty or cut
// short: a start removes it once its writer is gone, and leaves one that is
// still being written.
void TstFileOps::recordCutShortIsRemovedOnceItsWriterIsGone()
{
    QFETCH(QString, prefix);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, writerLives);
    TestEnv env;
    env.makeSettingsFolder();
    QVERIFY(QDir().mkpath(FileOps::journalFolder()));
    const QString record = FileOps::journalFolder() + "/" + prefix + "k1ll3d";
    TestEnv::writeFile(record, bytes);
    const int fd = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    if (writerLives)
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
    QCOMPARE(QFileInfo::exists(record), writerLives);
}

void TstFileOps::recordOfAnotherVersionIsKeptAndToldOnce_data()
{
    // The kind of record by the name it is kept under in the journal.
    QTest::addColumn<QString>("name");
    // "@" stands for the folder that holds a hidden item of the user's.
    QTest::addColumn<QByteArray>("bytes");
    // What the first start says ("@" likewise, "#" the record as it is
    // kept); empty: nothing, and the record goes.
    QTest::addColumn<QString>("told");
    const auto whole = [](const QByteArrayList &fields) { return fields.join('\0') + '\0'; };
    const QByteArray later = whole({"pelmoria-set-aside-9", "old", "@.pelmoria-x9.aside", "@a.txt", "32768:3:0"});
    const QString intro = "A record left by another version of Pelmoria, which this version cannot read, ";
    const QString one = intro + "names @.pelmoria-x9.aside, an item under a hidden name: this version leaves it as it is.";
    QTest::newRow("a later version's kind") << QString("set-aside-0ther") << later << one;
    QTest::newRow("an earlier version's kind") << QString("set-aside-0ther")
        << whole({"pelmoria-set-aside-4", "old", "@.pelmoria-x9.aside", "@a.txt", "61267", "stable", "2049", "12", "0",
                  "none", "none", "0", "32768:3:0", "32768:3:0", ""})
        << one;
    QTest::newRow("a later version's kind, naming two hidden items") << QString("set-aside-0ther")
        << whole({"pelmoria-replace-group-2", "t0k", "@", "@.pelmoria-t0k-0.aside", "@a.txt", "@.pelmoria-t0k-1.aside",
                  "@b.txt", "@.pelmoria-t0k-0.aside"})
        << intro + "names @.pelmoria-t0k-0.aside, @.pelmoria-t0k-1.aside, items under hidden names: this version "
                   "leaves them as they are.";
    QTest::newRow("another version's kind, naming no hidden item") << QString("set-aside-0ther")
        << whole({"pelmoria-journal-7", "@a.txt"}) << intro + "is kept as #; this version leaves it as it is.";
    // Not whole, or no record: nothing can be told of it.
    QTest::newRow("another version's kind, cut short") << QString("set-aside-0ther") << later.chopped(7) << "";
    QTest::newRow("this version's kind, cut short at the end of a field") << QString("set-aside-0ther")
        << whole({"pelmoria-set-aside-3", "old", "@.pelmoria-x9.aside"}) << "";
    QTest::newRow("no record, ending with a NUL") << QString("set-aside-0ther") << whole({"\x89PNG", "@.pelmoria-x9.aside"}) << "";
    QTest::newRow("no record") << QString("set-aside-0ther") << QByteArray("\x89PNG\r\n\x1a\n") << "";
    // The partial-copy records: a half-written copy that another version
    // recorded is named by nothing else.
    const QString part = intro + "names @.pelmoria-x9.part, an item under a hidden name: this version leaves it as it is.";
    const QByteArray partial
        = whole({"pelmoria-partial-9", "2049", "12", "@.pelmoria-x9.part", "61267", "stable", "2049", "12", "0"});
    QTest::newRow("a later version's partial copy") << QString("partial-0ther") << partial << part;
    QTest::newRow("a later version's announced copy")
        << QString("partial-0ther") << whole({"pelmoria-partial-announced-9", "@.pelmoria-x9.part"}) << part;
    QTest::newRow("a later version's partial copy, cut short") << QString("partial-0ther") << partial.chopped(3) << "";
    QTest::newRow("this version's partial copy, cut short at the end of a field")
        << QString("partial-0ther") << whole({"pelmoria-partial-3", "2049", "12"}) << "";
}

// A whole record whose magic word is this program's but whose kind this
// version does not read was written by another version: what it names may
// be the user's item under a hidden name. It is kept as it is and told once,
// with the hidden items it names; only a record cut short, or no record at
// all, goes.
void TstFileOps::recordOfAnotherVersionIsKeptAndToldOnce()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, told);
    TestEnv env;
    env.makeSettingsFolder();
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(to + ".pelmoria-x9.aside", "old");
    TestEnv::writeFile(to + ".pelmoria-x9.part", "half");
    TestEnv::writeFile(to + "a.txt", "new");
    QVERIFY(QDir().mkpath(FileOps::journalFolder()));
    const QString record = FileOps::journalFolder() + "/" + name;
    bytes.replace("@", QFile::encodeName(to));
    TestEnv::writeFile(record, bytes);
    told.replace("@", to).replace("#", record + "-told");

    const QStringList kept = told.isEmpty() ? QStringList() : QStringList{name + "-told"};
    QCOMPARE(FileOps::recoverSetAsides(), told.isEmpty() ? QStringList() : QStringList{told});
    QCOMPARE(entries(FileOps::journalFolder()), kept);
    // Told once: a second start says nothing and keeps it, unchanged.
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
    QCOMPARE(entries(FileOps::journalFolder()), kept);
    if (!kept.isEmpty())
        QCOMPARE(TestEnv::readFile(record + "-told"), bytes);
    QCOMPARE(entries(to), (QStringList{".pelmoria-x9.aside", ".pelmoria-x9.part", "a.txt"}));
    QCOMPARE(TestEnv::readFile(to + ".pelmoria-x9.aside"), QByteArray("old"));
    QCOMPARE(TestEnv::readFile(to + ".pelmoria-x9.part"), QByteArray("half"));
}

void TstFileOps::replaceByACopiedLinkKilledLeavesTheOldItem_data()
{
    QTest::addColumn<bool>("noExchange"); // the file system cannot exchange items
    QTest::addColumn<int>("pauseOp");
    QTest::addColumn<bool>("exchanged"); // killed once the link stood in the old item's place
    QTest::addColumn<bool>("oldGone");   // the old item is removed before the next start, as the replace does last
    // The first rename after the link is made under its partial-copy name.
    QTest::newRow("killed once the link is made") << false << int(Op::Rename) << false << false;
    QTest::newRow("no exchange, killed once the link is made") << true << int(Op::Rename) << false << false;
    // The old item is removed right after the link takes its place.
    QTest::newRow("killed right after the exchange") << false << int(Op::Remove) << true << false;
    QTest::newRow("no exchange, killed right after the link is renamed in") << true << int(Op::Remove) << true << false;
    // Killed once the old item was removed, before its records went: the
    // replace was done, and the link stays.
    QTest::newRow("killed once the old item is removed") << false << int(Op::Remove) << true << true;
    QTest::newRow("no exchange, killed once the old item is removed") << true << int(Op::Remove) << true << true;
}

// A link cannot be locked, yet its copy replacing an item is recorded before
// it is made and before it takes the old item's place, as a file's is. Killed
// before the link stands in the old item's place, the next start and one
// placement into the folder leave the old item under its name as it was and
// nothing hidden (the link goes; its source is intact). Killed once it stands
// there, the old item is kept under its set-aside name and the user is told
// where, as for a file. Either way the journal is left empty.
void TstFileOps::replaceByACopiedLinkKilledLeavesTheOldItem()
{
    QFETCH(bool, noExchange);
    QFETCH(int, pauseOp);
    QFETCH(bool, exchanged);
    QFETCH(bool, oldGone);
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "a.txt", "new");
    TestEnv::writeFile(from + "c.txt", "c");
    QVERIFY(QFile::link("a.txt", from + "link"));
    TestEnv::writeFile(to + "old", "old");
    const struct stat before = lstatOf(to + "old");

    QProcess helper;
    QMap<QString, QString> vars{{"PELMORIA_HELPER", "replace-copy"}, {"PELMORIA_SRC", from + "link"},
                                {"PELMORIA_DST", to + "old"}, {"PELMORIA_PAUSE_OP", QString::number(pauseOp)}};
    if (noExchange)
        vars.insert("PELMORIA_NO_EXCHANGE", "1");
    QVERIFY(startHelper(helper, vars));
    killHelper(helper);
    if (oldGone) {
        const QStringList aside = entries(to).filter(".aside");
        QCOMPARE(aside.size(), 1);
        QVERIFY(QFile::remove(to + aside[0]));
    }

    const QStringList told = FileOps::recoverSetAsides();
    // Once the link stood in the old item's place, the replace is finished.
    const bool finished = exchanged && !oldGone;
    if (finished) {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(" was replaced as agreed; "), qPrintable(told[0]));
    } else {
        QCOMPARE(told, QStringList());
    }
    const FileOps::Result r = FileOps::copy(from + "c.txt", to + "c.txt");
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(entries(to).filter(".aside"), QStringList());
    QCOMPARE(entries(to).size(), 2); // c.txt and old
    QCOMPARE(entries(FileOps::journalFolder()), QStringList());
    QCOMPARE(QFile::symLinkTarget(from + "link"), from + "a.txt");
    if (exchanged)
        QCOMPARE(QFile::symLinkTarget(to + "old"), to + "a.txt");
    if (exchanged || oldGone)
        return;
    // Killed before: the old item stands under its name as it was.
    const struct stat after = lstatOf(to + "old");
    QVERIFY(S_ISREG(after.st_mode));
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(TestEnv::readFile(to + "old"), QByteArray("old"));
}

void TstFileOps::fullDiskInAChildLosesNothing()
{
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QByteArray data = payload();
    TestEnv::writeFile(from + "big.bin", data);
    QProcess helper;
    QByteArray out;
    QVERIFY(!startHelper(helper, {{"PELMORIA_HELPER", "fsize"}, {"PELMORIA_SRC", from + "big.bin"},
                                  {"PELMORIA_DST", to + "big.bin"}, {"PELMORIA_PAUSE_OP", "-1"}}, &out));
    helper.waitForFinished(10000);
    out += helper.readAllStandardOutput();
    QVERIFY2(out.startsWith(QByteArray("status ") + QByteArray::number(int(FileOps::Result::Failed))), out.constData());
    QCOMPARE(entries(to), QStringList()); // no partial copy left
    QCOMPARE(TestEnv::readFile(from + "big.bin"), data);
}

void TstFileOps::sourceRewrittenInPlaceIsNotPlaced_data()
{
    QTest::addColumn<bool>("crossDevice");
    QTest::newRow("copy") << false;
    QTest::newRow("other fs move") << true;
}

// The same size and modification time, other bytes: only the change time
// tells.
void TstFileOps::sourceRewrittenInPlaceIsNotPlaced()
{
    QFETCH(bool, crossDevice);
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QByteArray data = payload();
    TestEnv::writeFile(from + "a.bin", data);
    setMtime(from + "a.bin", kMtimeNs);
    bool rewritten = false;
    FaultInjection::Scope seam([&](Op op, const QString &) {
        if (op == Op::Copy && !rewritten) {
            rewritten = true;
            QFile f(from + "a.bin");
            f.open(QIODevice::ReadWrite);
            f.seek(data.size() - 4);
            f.write("EDIT");
            f.close();
            setMtime(from + "a.bin", kMtimeNs);
        }
        return crossDevice && op == Op::CrossDevice;
    });
    const FileOps::Result r = crossDevice ? FileOps::move(from + "a.bin", to + "a.bin") : FileOps::copy(from + "a.bin", to + "a.bin");
    QVERIFY(rewritten);
    QCOMPARE(r.status, FileOps::Result::Failed);
    QVERIFY2(r.error.contains("changed while it was being copied"), qPrintable(r.error));
    QCOMPARE(entries(to), QStringList());
    QVERIFY(TestEnv::readFile(from + "a.bin").endsWith("EDIT"));
}

void TstFileOps::copiesKeepHoles_data()
{
    QTest::addColumn<bool>("crossDevice");
    QTest::newRow("copy") << false;
    QTest::newRow("other fs move") << true;
}

void TstFileOps::copiesKeepHoles()
{
    QFETCH(bool, crossDevice);
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    constexpr qint64 kSize = qint64(256) << 20;
    {
        QFile f(from + "disk.img");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("start");
        f.seek(kSize / 2);
        f.write("middle");
        QVERIFY(f.resize(kSize)); // a hole at the end too
    }
    if (qint64(lstatOf(from + "disk.img").st_blocks) * 512 > (qint64(4) << 20))
        QSKIP("this file system keeps no holes");
    FaultInjection::Scope seam([&](Op op, const QString &) { return crossDevice && op == Op::CrossDevice; });
    const FileOps::Result r = crossDevice ? FileOps::move(from + "disk.img", to + "disk.img")
                                          : FileOps::copy(from + "disk.img", to + "disk.img");
    QVERIFY2(r.ok(), qPrintable(r.error));
    const struct stat st = lstatOf(to + "disk.img");
    QCOMPARE(qint64(st.st_size), kSize);
    QVERIFY2(qint64(st.st_blocks) * 512 <= (qint64(4) << 20), qPrintable(QString::number(st.st_blocks)));
    QFile f(to + "disk.img");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(5), QByteArray("start"));
    f.seek(kSize / 2);
    QCOMPARE(f.read(6), QByteArray("middle"));
    f.seek(kSize - 1);
    QCOMPARE(f.read(1), QByteArray(1, '\0'));
}

void TstFileOps::marksAlikeOnEveryCardAreToldByTheFileSystemId_data()
{
    QTest::addColumn<qint64>("btimeNs");      // 0: none kept
    QTest::addColumn<int>("generation");      // -1: none
    QTest::addColumn<bool>("sameMarks");      // the folder seen has the recorded birth time or generation
    QTest::addColumn<QByteArray>("recorded"); // the file system ids
    QTest::addColumn<QByteArray>("now");
    QTest::addColumn<bool>("sameDevice"); // else seen under another device number (the stick put in again)
    QTest::addColumn<int>("told");        // FileOps::Told
    const qint64 formatted = 1700000000LL * 1000000000; // whole seconds, as a formatting tool writes them
    const qint64 kernel = formatted + 123456789;
    const int same = int(FileOps::Told::Same), different = int(FileOps::Told::Different),
              untold = int(FileOps::Told::Untold);
    // A folder the kernel made: its marks tell it on its card, whatever its
    // device number; a copy of the card given another UUID carries them, but
    // not the id.
    QTest::newRow("birth time in nanoseconds") << kernel << -1 << true << QByteArray() << QByteArray() << true << same;
    QTest::newRow("drawn generation number") << qint64(0) << 12345 << true << QByteArray() << QByteArray() << true
                                             << same;
    QTest::newRow("another birth time") << formatted << -1 << false << QByteArray("ext:a") << QByteArray("ext:a")
                                        << true << different;
    for (const int generation : {-1, 12345}) {
        const qint64 born = generation < 0 ? kernel : 0;
        const QString kind = generation < 0 ? QStringLiteral("birth time in nanoseconds")
                                            : QStringLiteral("drawn generation number");
        QTest::newRow(qPrintable(kind + ", a copy given another UUID"))
            << born << generation << true << QByteArray("ext:a") << QByteArray("ext:b") << true << different;
        QTest::newRow(qPrintable(kind + ", the same card under another device number"))
            << born << generation << true << QByteArray("ext:a") << QByteArray("ext:a") << false << same;
        QTest::newRow(qPrintable(kind + ", no id recorded, another device number"))
            << born << generation << true << QByteArray() << QByteArray("ext:a") << false << different;
    }
    // A top folder from the format (256-byte inodes, formatted within the
    // same second; 128-byte inodes): only the file system's id tells.
    for (const int generation : {-1, 0}) {
        const qint64 born = generation < 0 ? formatted : 0;
        const QString kind = generation < 0 ? QStringLiteral("format's birth time") : QStringLiteral("generation 0");
        QTest::newRow(qPrintable(kind + ", the same id")) << born << generation << true << QByteArray("ext:a")
                                                          << QByteArray("ext:a") << true << same;
        QTest::newRow(qPrintable(kind + ", the same id under another device number"))
            << born << generation << true << QByteArray("ext:a") << QByteArray("ext:a") << false << same;
        QTest::newRow(qPrintable(kind + ", another card's id"))
            << born << generation << true << QByteArray("ext:a") << QByteArray("ext:b") << true << different;
        QTest::newRow(qPrintable(kind + ", no id recorded"))
            << born << generation << true << QByteArray() << QByteArray("ext:a") << true << untold;
        QTest::newRow(qPrintable(kind + ", no id on either side"))
            << born << generation << true << QByteArray() << QByteArray() << true << untold;
    }
}

// The one identity rule on a file system that keeps inode numbers, for a
// folder with the recorded inode number.
void TstFileOps::marksAlikeOnEveryCardAreToldByTheFileSystemId()
{
    QFETCH(qint64, btimeNs);
    QFETCH(int, generation);
    QFETCH(bool, sameMarks);
    QFETCH(QByteArray, recorded);
    QFETCH(QByteArray, now);
    QFETCH(bool, sameDevice);
    QFETCH(int, told);
    FileOps::Kept was{7, 2, btimeNs, generation < 0 ? std::nullopt : std::optional(quint32(generation)), recorded};
    FileOps::Kept seen = was;
    seen.volume = now;
    if (!sameDevice)
        seen.device = 8;
    if (!sameMarks) {
        seen.btimeNs += btimeNs ? 1000000000 : 0;
        if (seen.generation)
            ++*seen.generation;
    }
    QCOMPARE(int(FileOps::tellApart(true, was, seen)), told);
}

void TstFileOps::setIdBitsNeverGoToAnotherOwner_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("srcUid");
    QTest::addColumn<uint>("srcGid");
    QTest::addColumn<uint>("dstUid");
    QTest::addColumn<uint>("dstGid");
    QTest::addColumn<uint>("expected");
    QTest::newRow("plain file, other owner") << 0644u << 1000u << 1000u << 0u << 0u << 0644u;
    QTest::newRow("setuid, same owner and group") << 04755u << 1000u << 100u << 1000u << 100u << 04755u;
    QTest::newRow("setuid, other owner") << 04755u << 1000u << 100u << 0u << 100u << 0755u;
    QTest::newRow("setgid, other group") << 02755u << 1000u << 100u << 1000u << 0u << 0755u;
    QTest::newRow("setgid, same group, other owner") << 02755u << 1000u << 100u << 0u << 100u << 02755u;
    QTest::newRow("both, both other") << 06755u << 1000u << 100u << 0u << 0u << 0755u;
    QTest::newRow("both, owner other") << 06755u << 1000u << 100u << 0u << 100u << 02755u;
    QTest::newRow("sticky kept") << 01777u << 1000u << 100u << 0u << 0u << 01777u;
}

void TstFileOps::setIdBitsNeverGoToAnotherOwner()
{
    QFETCH(uint, mode);
    QFETCH(uint, srcUid);
    QFETCH(uint, srcGid);
    QFETCH(uint, dstUid);
    QFETCH(uint, dstGid);
    QFETCH(uint, expected);
    QCOMPARE(FileOps::carriedMode(mode, srcUid, srcGid, dstUid, dstGid), expected);
}

// The real case: root copies another user's set-user-ID program. The copy is
// root's and must not be set-user-ID; a move across file systems keeps the
// owner, and with it the bit.
void TstFileOps::setIdBitsOfAnotherUsersFile()
{
    if (!runAsRoot())
        QSKIP("needs root to own a file of another user");
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "tool", "#!/bin/sh\n");
    TestEnv::writeFile(from + "moved", "#!/bin/sh\n");
    for (const char *name : {"tool", "moved"}) {
        QCOMPARE(::chown(QFile::encodeName(from + name).constData(), 65534, 65534), 0);
        setMode(from + name, 06755);
    }
    QVERIFY(FileOps::copy(from + "tool", to + "tool").ok());
    const struct stat copied = lstatOf(to + "tool");
    QCOMPARE(copied.st_uid, uid_t(0));
    QCOMPARE(copied.st_mode & 07777, mode_t(0755));

    FaultInjection::Scope seam([](Op op, const QString &) { return op == Op::CrossDevice; });
    QVERIFY(FileOps::move(from + "moved", to + "moved").ok());
    const struct stat moved = lstatOf(to + "moved");
    QCOMPARE(moved.st_uid, uid_t(65534));
    QCOMPARE(moved.st_gid, gid_t(65534));
    QCOMPARE(moved.st_mode & 07777, mode_t(06755));
}

void TstFileOps::sourceSwappedForPipeNeverHangs()
{
    TestEnv env;
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(from + "a.txt", "a");
    for (bool crossDevice : {false, true}) {
        bool swapped = false;
        FaultInjection::Scope seam([&](Op op, const QString &path) {
            if (op == Op::Open && path == from + "a.txt" && !swapped) {
                QFile::rename(from + "a.txt", from + "a.saved");
                swapped = ::mkfifo(QFile::encodeName(from + "a.txt").constData(), 0600) == 0;
            }
            return crossDevice && op == Op::CrossDevice;
        });
        QElapsedTimer timer;
        timer.start();
        const FileOps::Result r = crossDevice ? FileOps::move(from + "a.txt", to + "a.txt") : FileOps::copy(from + "a.txt", to + "a.txt");
        QVERIFY(swapped);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(r.status, FileOps::Result::Failed);
        QVERIFY2(r.error.contains("not a file, folder or link"), qPrintable(r.error));
        QCOMPARE(entries(to), QStringList());
        QVERIFY(QFile::remove(from + "a.txt"));
        QVERIFY(QFile::rename(from + "a.saved", from + "a.txt"));
    }
}

void TstFileOps::linkOwnerRule_data()
{
    QTest::addColumn<uint>("linkOwner");
    QTest::addColumn<uint>("folderOwner");
    QTest::addColumn<uint>("user");
    QTest::addColumn<bool>("follow");
    QTest::newRow("the user's own link") << 1000u << 0u << 1000u << true;
    QTest::newRow("link of the folder's owner") << 0u << 0u << 1000u << true;
    QTest::newRow("another user's link in the user's folder") << 1001u << 1000u << 1000u << false;
    QTest::newRow("another user's link in a shared folder") << 1001u << 0u << 1000u << false;
    QTest::newRow("root follows only its own or the owner's") << 1001u << 1000u << 0u << false;
    QTest::newRow("root, link of the folder's owner") << 1000u << 1000u << 0u << true;
}

void TstFileOps::linkOwnerRule()
{
    QFETCH(uint, linkOwner);
    QFETCH(uint, folderOwner);
    QFETCH(uint, user);
    QFETCH(bool, follow);
    QCOMPARE(FileOps::mayFollowLink(linkOwner, folderOwner, user), follow);
}

void TstFileOps::dateFolderLinkOfAnotherUserIsRefused()
{
    TestEnv env;
    const QString target = env.makeHomeFolder("Pictures");
    const QString elsewhere = env.makeHomeFolder("elsewhere");
    QVERIFY(QFile::link(elsewhere.chopped(1), target + "2026"));
    QCOMPARE(FileOps::subfolderState(target, "2026"), FileOps::SubfolderState::Folder); // the user's own link
    QVERIFY(QDir().mkdir(target + "2025"));
    QCOMPARE(FileOps::subfolderState(target, "2025"), FileOps::SubfolderState::Folder);
    QCOMPARE(FileOps::subfolderState(target, "2024"), FileOps::SubfolderState::Missing);
    TestEnv::writeFile(target + "2023", "a file");
    QCOMPARE(FileOps::subfolderState(target, "2023"), FileOps::SubfolderState::NotAFolder);
    if (!runAsRoot())
        QSKIP("needs root to give a link to another user");
    QCOMPARE(::lchown(QFile::encodeName(target + "2026").constData(), 65534, 65534), 0);
    QString reason;
    QCOMPARE(FileOps::subfolderState(target, "2026", &reason), FileOps::SubfolderState::RefusedLink);
    QVERIFY2(reason.contains(target + "2026"), qPrintable(reason));
}

void TstFileOps::placementGoesThroughTheFolderHandle_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("noExchange");  // the way of file systems without exchange and no-replace renames
    QTest::addColumn<bool>("crossDevice");
    QTest::newRow("move") << "move" << false << false;
    QTest::newRow("copy") << "copy" << false << false;
    QTest::newRow("move to another file system") << "move" << false << true;
    QTest::newRow("move replacing") << "replace-move" << false << false;
    QTest::newRow("copy replacing") << "replace-copy" << false << false;
    QTest::newRow("move replacing, no exchange") << "replace-move" << true << false;
    QTest::newRow("copy replacing, no exchange") << "replace-copy" << true << false;
    QTest::newRow("move replacing, another file system") << "replace-move" << false << true;
}

// Once the folder is open, its name may be taken by a link to somewhere
// else: every step of the placement still acts in the folder that was opened.
void TstFileOps::placementGoesThroughTheFolderHandle()
{
    QFETCH(QString, what);
    QFETCH(bool, noExchange);
    QFETCH(bool, crossDevice);
    TestEnv env;
    env.makeSettingsFolder();
    const QString from = env.makeHomeFolder("from");
    const QString to = env.makeHomeFolder("to");
    const QString elsewhere = env.makeHomeFolder("elsewhere");
    const QString moved = env.home() + "moved/";
    const bool replacing = what.startsWith("replace");
    TestEnv::writeFile(from + "a.txt", "new");
    TestEnv::writeFile(elsewhere + "a.txt", "someone else's");
    if (replacing)
        TestEnv::writeFile(to + "a.txt", "old");

    const FileOps::FolderHandle folder = FileOps::FolderHandle::open(to.chopped(1));
    QVERIFY(folder.isOpen());
    QCOMPARE(folder.path(), to);
    QVERIFY(QFile::rename(to.chopped(1), moved.chopped(1)));
    QVERIFY(QFile::link(elsewhere.chopped(1), to.chopped(1)));

    FaultInjection::Scope seam([&](Op op, const QString &) {
        if (op == Op::Exchange || op == Op::NoReplaceRename)
            return noExchange;
        return op == Op::CrossDevice && crossDevice;
    });
    const FileOps::Result r = what == "move" ? FileOps::move(from + "a.txt", folder, "a.txt")
        : what == "copy"                     ? FileOps::copy(from + "a.txt", folder, "a.txt")
                                             : FileOps::replace(from + "a.txt", folder, "a.txt", what == "replace-copy");

    QCOMPARE(r.status, FileOps::Result::Ok);
    QCOMPARE(TestEnv::readFile(moved + "a.txt"), QByteArray("new"));
    QCOMPARE(entries(moved), QStringList{"a.txt"});
    QCOMPARE(r.placed, FileOps::identityOf(moved + "a.txt"));
    QCOMPARE(FileOps::identityOf(folder, "a.txt"), FileOps::identityOf(moved + "a.txt"));
    QCOMPARE(entries(elsewhere), QStringList{"a.txt"});
    QCOMPARE(TestEnv::readFile(elsewhere + "a.txt"), QByteArray("someone else's"));
    QCOMPARE(entries(from), what.endsWith("copy") ? QStringList{"a.txt"} : QStringList());
    // Only the record of the moves that replace items through this handle
    // stays, while the handle does.
    QCOMPARE(entries(FileOps::journalFolder()).size(), what == "replace-move" && !crossDevice ? 1 : 0);

    // A name is one name: nothing is placed beside or above the folder.
    for (const QString &name : {QStringLiteral("../a.txt"), QStringLiteral(".."), QString()})
        QCOMPARE(FileOps::copy(moved + "a.txt", folder, name).status, FileOps::Result::Failed);
    QCOMPARE(FileOps::copy(moved + "a.txt", FileOps::FolderHandle(), "b.txt").status, FileOps::Result::Failed);
    QCOMPARE(entries(moved), QStringList{"a.txt"});
    QCOMPARE(entries(env.home()), QStringList({"elsewhere", "from", "moved", "to"}));
}

void TstFileOps::dateFolderIsOpenedThroughTheTargetHandle()
{
    TestEnv env;
    const QString target = env.makeHomeFolder("Pictures");
    const QString elsewhere = env.makeHomeFolder("elsewhere");
    const FileOps::FolderHandle handle = FileOps::FolderHandle::open(target);
    QVERIFY(handle.isOpen());
    const QString src = env.home() + "a.txt";
    TestEnv::writeFile(src, "a");

    // Missing: made, and opened.
    FileOps::Subfolder sub = FileOps::openSubfolder(handle, "2024");
    QCOMPARE(sub.state, FileOps::SubfolderState::Folder);
    QVERIFY(sub.created);
    QCOMPARE(sub.folder.path(), target + "2024/");
    QVERIFY(FileOps::copy(src, sub.folder, "a.txt").ok());
    QCOMPARE(TestEnv::readFile(target + "2024/a.txt"), QByteArray("a"));
    sub = FileOps::openSubfolder(handle, "2024");
    QCOMPARE(sub.state, FileOps::SubfolderState::Folder);
    QVERIFY(!sub.created);

    // The user's own link is followed.
    QVERIFY(QFile::link(elsewhere.chopped(1), target + "2026"));
    sub = FileOps::openSubfolder(handle, "2026");
    QCOMPARE(sub.state, FileOps::SubfolderState::Folder);
    QVERIFY(FileOps::copy(src, sub.folder, "a.txt").ok());
    QCOMPARE(entries(elsewhere), QStringList{"a.txt"});
    QVERIFY(QFile::remove(elsewhere + "a.txt"));

    TestEnv::writeFile(target + "2023", "a file");
    QCOMPARE(FileOps::openSubfolder(handle, "2023").state, FileOps::SubfolderState::NotAFolder);
    QVERIFY(QFile::link("/nowhere/at/all", target + "2022"));
    QCOMPARE(FileOps::openSubfolder(handle, "2022").state, FileOps::SubfolderState::NotAFolder);
    QCOMPARE(FileOps::openSubfolder(handle, "..").state, FileOps::SubfolderState::Missing);
    {
        FaultInjection::Scope seam([&](Op op, const QString &path) { return op == Op::CreateFolder && path == target + "2021"; });
        sub = FileOps::openSubfolder(handle, "2021");
        QCOMPARE(sub.state, FileOps::SubfolderState::Missing);
        QVERIFY(!sub.folder.isOpen());
    }

    if (!runAsRoot())
        QSKIP("needs root to give a link to another user");
    QCOMPARE(::lchown(QFile::encodeName(target + "2026").constData(), 65534, 65534), 0);
    sub = FileOps::openSubfolder(handle, "2026");
    QCOMPARE(sub.state, FileOps::SubfolderState::RefusedLink);
    QVERIFY(!sub.folder.isOpen());
    QCOMPARE(sub.reason, QStringLiteral("The date folder %1 is a link of another user and is not followed.").arg(target + "2026"));
    // A link of another user that takes the name while the folder is being
    // made is judged as well.
    {
        FaultInjection::Scope seam([&](Op op, const QString &path) {
            if (op == Op::CreateFolder && path == target + "2020") {
                QFile::link(elsewhere.chopped(1), target + "2020");
                ::lchown(QFile::encodeName(target + "2020").constData(), 65534, 65534);
            }
            return false;
        });
        sub = FileOps::openSubfolder(handle, "2020");
        QCOMPARE(sub.state, FileOps::SubfolderState::RefusedLink);
        QVERIFY(!sub.created);
    }
    QCOMPARE(entries(elsewhere), QStringList());
}

void TstFileOps::removeCopyGoesThroughTheSeam()
{
    TestEnv env;
    const QString original = env.makeHomeFolder("App");
    const QString to = env.makeHomeFolder("to");
    TestEnv::writeFile(original + "a.txt", "a");
    TestEnv::writeFile(original + "sub/b.txt", "b");
    QVERIFY(QFile::link("a.txt", original + "rel"));
    QVERIFY(FileOps::copy(original.chopped(1), to + "App").ok());
    const auto same = [](const struct ::stat &c, const struct ::stat &o) {
        return c.st_size == o.st_size ? FileOps::CopyMatch::Same : FileOps::CopyMatch::Changed;
    };
    const FileOps::FolderHandle copyFolder = FileOps::FolderHandle::open(to);
    const FileOps::FolderHandle originalFolder = FileOps::FolderHandle::open(env.home());

    {
        FaultInjection::Scope seam([&](Op op, const QString &path) { return op == Op::Remove && path == to + "App/sub/b.txt"; });
        const FileOps::Result r = FileOps::removeCopy(copyFolder, "App", originalFolder, "App", same);
        QCOMPARE(r.status, FileOps::Result::Failed);
        QVERIFY2(r.error.contains(to + "App/sub/b.txt"), qPrintable(r.error));
        QCOMPARE(tree(to + "App"), (QStringList{"sub", "sub/b.txt"}));
    }
    QVERIFY(FileOps::removeCopy(copyFolder, "App", originalFolder, "App", same).ok());
    QCOMPARE(entries(to), QStringList());
    QCOMPARE(tree(original), (QStringList{"a.txt", "rel", "sub", "sub/b.txt"}));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("PELMORIA_HELPER")) {
        QCoreApplication app(argc, argv);
        return runHelper();
    }
    QCoreApplication app(argc, argv);
    TstFileOps tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_fileops.moc"
