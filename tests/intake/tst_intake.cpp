#include "TestEnv.h"
#include "autosort/AutoSortThreadClass.h"
#include "intake/BatchIntake.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList names(const BatchEntries &batch)
{
    QStringList out;
    for (const BatchEntry &e : batch)
        out << e.name;
    return out;
}

// A dropped folder with files at several levels, hidden items, bundles and links:
//   Box/b.txt  Box/A.jpg  Box/.hidden  Box/Tool.app/inner.txt  Box/.Hidden.app/x
//   Box/sub/c.txt  Box/sub/deep/d.txt  Box/.secret/e.txt  Box/sub/.f.txt
//   Box/link-to-file -> ../outside.txt   Box/link-to-dir -> ../Elsewhere
struct Fixture
{
    TestEnv env;
    QString box;
    Fixture()
    {
        box = env.makeHomeFolder(QStringLiteral("Box"));
        for (const char *f : {"b.txt", "A.jpg", ".hidden", "Tool.app/inner.txt", ".Hidden.app/x", "sub/c.txt",
                              "sub/deep/d.txt", ".secret/e.txt", "sub/.f.txt"})
            TestEnv::writeFile(box + QLatin1String(f), "x");
        TestEnv::writeFile(env.home() + QStringLiteral("outside.txt"), "o");
        TestEnv::writeFile(env.home() + QStringLiteral("Elsewhere/in.txt"), "i");
        QFile::link(env.home() + QStringLiteral("outside.txt"), box + QStringLiteral("link-to-file"));
        QFile::link(env.home() + QStringLiteral("Elsewhere"), box + QStringLiteral("link-to-dir"));
        QFile::link(env.home() + QStringLiteral("nowhere"), box + QStringLiteral("dangling"));
    }
};

IntakeOutcome drop(const QStringList &paths, bool subfolders, const BatchEntries *waiting = nullptr,
                   bool addFiles = false, IntakeSource source = IntakeSource::Drop)
{
    IntakeState state;
    state.batch = waiting;
    state.AnzahlDatei = waiting ? int(waiting->size()) : 0;
    state.batchWaiting = waiting && !waiting->empty();
    return takeItems(paths, source, IntakeSettings{addFiles, subfolders}, state);
}

} // namespace

class TestIntake : public QObject
{
    Q_OBJECT

private slots:
    void singleFolder_data();
    void singleFolder();
    void severalItemsAreTakenAsTheyAre();
    void singleItems();
    void addToWaitingBatch();
    void emptyAndMissing();
    void countTexts();
    void linksInsideAFolderAreNeverFollowed_data();
    void linksInsideAFolderAreNeverFollowed();
    void namesThatAreNoUtf8AreNotTaken_data();
    void namesThatAreNoUtf8AreNotTaken();
    void droppedUrlsAreReadAsBytes();
    void reservedTemporaryNamesAreRefused();
    void bothWalksTakeTheSameItems();
    void aFolderIsWalkedInNameOrder_data();
    void aFolderIsWalkedInNameOrder();
};

void TestIntake::singleFolder_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<IntakeSource>("source");
    QTest::addColumn<QStringList>("expected");
    // Links are items of their own, dangling or not; what they point to
    // ("outside.txt", "Elsewhere") is never taken or searched.
    QTest::newRow("top level only") << false << IntakeSource::Drop
                                    << QStringList({".Hidden.app", "A.jpg", "b.txt", "dangling", "link-to-dir",
                                                    "link-to-file", "Tool.app"});
    QTest::newRow("every level") << true << IntakeSource::Drop
                                 << QStringList({"A.jpg", "b.txt", "c.txt", "d.txt", "dangling", "e.txt",
                                                 "link-to-dir", "link-to-file", "Tool.app"});
}

void TestIntake::singleFolder()
{
    QFETCH(bool, subfolders);
    QFETCH(IntakeSource, source);
    QFETCH(QStringList, expected);
    Fixture f;
    const IntakeOutcome out = drop({f.box}, subfolders, nullptr, false, source);
    QVERIFY(out.changed);
    QVERIFY(out.newBatch);
    QCOMPARE(names(out.batch), expected);
    QCOMPARE(out.statusText, QString::number(expected.size()) + " Files  loaded.");
    QCOMPARE(out.unrepresentable, 0);
    for (const BatchEntry &e : out.batch) {
        QVERIFY(QFileInfo(e.path()).isAbsolute());
        QCOMPARE(QFileInfo(e.path()).fileName(), e.name);
        if (e.name == QLatin1String("Tool.app"))
            QCOMPARE(rowIconFor(e.kind, IntakeSource::Drop), RowIcon::IconApp);
        if (e.name.startsWith(QLatin1String("link-to"))) {
            QCOMPARE(e.path(), f.box + e.name); // the link itself
            QCOMPARE(rowIconFor(e.kind, IntakeSource::Drop), RowIcon::IconDoc);
        }
        if (e.name == QLatin1String("b.txt"))
            QCOMPARE(rowIconFor(e.kind, IntakeSource::Drop), RowIcon::IconDoc);
    }
}

void TestIntake::severalItemsAreTakenAsTheyAre()
{
    Fixture f;
    const IntakeOutcome out =
        drop({f.box + "sub", f.box + ".hidden", f.box + "Tool.app", f.box + "b.txt", f.box + "gone.txt"}, true);
    // Folders are not looked into, hidden items dropped directly are taken,
    // a missing item is skipped without spoiling the rest.
    QCOMPARE(names(out.batch), QStringList({".hidden", "b.txt", "sub", "Tool.app"}));
    QCOMPARE(out.statusText, QStringLiteral("4 Files  loaded."));

    // Items of one folder share one record of it, with the trail Sort checks;
    // an item of another folder has its own.
    const IntakeOutcome mixed = drop({f.box + "b.txt", f.env.home() + "outside.txt", f.box + "sub"}, true);
    QCOMPARE(names(mixed.batch), QStringList({"b.txt", "outside.txt", "sub"}));
    const BatchEntry &b = mixed.batch.at(0), &outside = mixed.batch.at(1), &sub = mixed.batch.at(2);
    QVERIFY(b.trail());
    QCOMPARE(b.folder, sub.folder);
    QCOMPARE(b.folderPath(), f.box);
    QVERIFY(outside.trail());
    QVERIFY(outside.folder != b.folder);
    QCOMPARE(outside.path(), f.env.home() + "outside.txt");
}

void TestIntake::singleItems()
{
    Fixture f;
    IntakeOutcome out = drop({f.box + "b.txt"}, false);
    QCOMPARE(names(out.batch), QStringList({"b.txt"}));
    QCOMPARE(out.statusText, QStringLiteral("1 File  loaded."));

    // A bundle dropped on the window is one entry; opened with the program it
    // is opened like a folder and listed with the folder picture.
    out = drop({f.box + "Tool.app"}, false);
    QCOMPARE(names(out.batch), QStringList({"Tool.app"}));
    out = drop({f.box + "Tool.app"}, false, nullptr, false, IntakeSource::AppIcon);
    QCOMPARE(names(out.batch), QStringList({"inner.txt"}));
    QCOMPARE(rowIconFor(ItemKind::AppBundle, IntakeSource::AppIcon), RowIcon::IconFol);

    // A single link to a folder is opened like the folder.
    out = drop({f.box + "link-to-dir"}, false);
    QCOMPARE(names(out.batch), QStringList({"in.txt"}));

    // Relative paths are taken from the working folder.
    QDir::setCurrent(f.box);
    out = drop({QStringLiteral("A.jpg")}, false);
    QCOMPARE(out.batch.at(0).path(), f.box + "A.jpg");
}

void TestIntake::addToWaitingBatch()
{
    Fixture f;
    const BatchEntries waiting = drop({f.box + "b.txt", f.box + "A.jpg", f.box + "sub/c.txt"}, false).batch;

    // Add to Batch on: the new entries join, the same file may be listed twice.
    IntakeOutcome out = drop({f.box + "b.txt"}, false, &waiting, true);
    QVERIFY(!out.newBatch);
    QCOMPARE(names(out.batch), QStringList({"A.jpg", "b.txt", "b.txt", "c.txt"}));
    QCOMPARE(out.statusText, QStringLiteral("4 Files  loaded."));

    // An empty folder leaves the waiting batch as it was.
    const QString empty = f.env.makeHomeFolder(QStringLiteral("Empty"));
    out = drop({empty}, false, &waiting, true);
    QCOMPARE(names(out.batch), names(waiting));
    QCOMPARE(out.statusText, QStringLiteral("3 Files  loaded."));

    // Add to Batch off: a new batch.
    out = drop({f.box + "b.txt"}, false, &waiting, false);
    QVERIFY(out.newBatch);
    QCOMPARE(names(out.batch), QStringList({"b.txt"}));

    // No batch waiting (Sort disabled, as after a finished sort): a new batch.
    IntakeState finished;
    finished.batch = &waiting;
    finished.AnzahlDatei = 3;
    finished.batchWaiting = false;
    finished.undoLogEmpty = false;
    out = takeItems({f.box + "b.txt"}, IntakeSource::Drop, IntakeSettings{true, false}, finished);
    QVERIFY(out.newBatch);
    QCOMPARE(out.batch.size(), size_t(1));
}

void TestIntake::emptyAndMissing()
{
    Fixture f;
    // A folder from which nothing is taken.
    const QString onlySub = f.env.makeHomeFolder(QStringLiteral("OnlySub/inner"));
    TestEnv::writeFile(f.env.home() + "OnlySub/.dot", "x");
    IntakeOutcome out = drop({f.env.home() + "OnlySub"}, false);
    QVERIFY(out.changed);
    QVERIFY(out.batch.empty());
    QCOMPARE(out.statusText, QStringLiteral("Folder contains no Files."));

    // Nothing that exists: nothing changes at all.
    const BatchEntries waiting = drop({f.box + "b.txt"}, false).batch;
    out = drop({f.box + "gone", QString()}, false, &waiting, false);
    QVERIFY(!out.changed);
    out = drop({}, false, &waiting, false);
    QVERIFY(!out.changed);
}

void TestIntake::countTexts()
{
    QCOMPARE(countText(2), QStringLiteral("2 Files  loaded."));
    QCOMPARE(countText(1), QStringLiteral("1 File  loaded."));
    QCOMPARE(countText(0), QString());
    QCOMPARE(removalCountText(7), QStringLiteral("7 items  loaded."));
    QCOMPARE(removalCountText(1), QStringLiteral("1 item  loaded."));
    QCOMPARE(removalCountText(0), QStringLiteral("R e a d y"));
}

void TestIntake::linksInsideAFolderAreNeverFollowed_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<IntakeSource>("source");
    QTest::newRow("dropped, top level") << false << IntakeSource::Drop;
    QTest::newRow("dropped, every level") << true << IntakeSource::Drop;
    QTest::newRow("opened, every level") << true << IntakeSource::AppIcon;
}

void TestIntake::linksInsideAFolderAreNeverFollowed()
{
    // Whoever can put a link into a folder the user sorts must not decide
    // which of the user's files are taken: links to "/", to the home folder
    // and to a private file are three items named as the links are.
    QFETCH(bool, subfolders);
    QFETCH(IntakeSource, source);
    TestEnv env;
    const QString box = env.makeHomeFolder(QStringLiteral("Shared"));
    TestEnv::writeFile(env.home() + QStringLiteral("Private/diary.txt"), "secret");
    QVERIFY(QFile::link(QStringLiteral("/"), box + QStringLiteral("root")));
    QVERIFY(QFile::link(env.home(), box + QStringLiteral("home")));
    QVERIFY(QFile::link(env.home() + QStringLiteral("Private/diary.txt"), box + QStringLiteral("photo.jpg")));
    // A folder swapped for a link is not searched either.
    QVERIFY(QFile::link(env.home() + QStringLiteral("Private"), box + QStringLiteral("sub")));

    const IntakeOutcome out = drop({box}, subfolders, nullptr, false, source);
    QCOMPARE(names(out.batch), QStringList({"home", "photo.jpg", "root", "sub"}));
    for (const BatchEntry &e : out.batch) {
        QCOMPARE(e.path(), box + e.name);
        QCOMPARE(e.kind, ItemKind::File);
    }

    // Dropped or opened directly, a link to a folder is still opened like the folder.
    const IntakeOutcome direct = drop({box + QStringLiteral("sub")}, subfolders, nullptr, false, source);
    QCOMPARE(names(direct.batch), QStringList({"diary.txt"}));
}

namespace {

// Creates a file whose name is given as bytes; false where the file system
// refuses the name.
bool makeRawFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Removes items named by bytes when the test ends: the temporary folder's own
// clean-up cannot name them.
struct RawCleanup
{
    std::vector<QByteArray> items; // removed last first
    ~RawCleanup()
    {
        for (auto i = items.rbegin(); i != items.rend(); ++i)
            if (::unlink(i->constData()) != 0)
                ::rmdir(i->constData());
    }
};

} // namespace

void TestIntake::namesThatAreNoUtf8AreNotTaken_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::newRow("top level only") << false;
    QTest::newRow("every level") << true;
}

void TestIntake::namesThatAreNoUtf8AreNotTaken()
{
    QFETCH(bool, subfolders);
    TestEnv env;
    const QString box = env.makeHomeFolder(QStringLiteral("Box"));
    const QByteArray raw = QFile::encodeName(box);
    RawCleanup cleanup;
    cleanup.items = {raw + "bad-\xff.jpg", raw + ".hidden-\xfe", raw + "sub-\xc0\xaf", raw + "sub-\xc0\xaf/inner.jpg"};
    // "bad-\xff.jpg" read as text would become "bad-\uFFFD.jpg", the name of
    // the other file: the intake would take that one in its place.
    if (!makeRawFile(raw + "bad-\xff.jpg"))
        QSKIP("this file system refuses names that are no valid UTF-8");
    QVERIFY(makeRawFile(raw + "bad-\xef\xbf\xbd.jpg"));
    QVERIFY(makeRawFile(raw + "good.jpg"));
    QVERIFY(makeRawFile(raw + ".hidden-\xfe")); // passed over anyway: not counted
    QVERIFY(::mkdir((raw + "sub-\xc0\xaf").constData(), 0755) == 0); // overlong "/"
    QVERIFY(makeRawFile(raw + "sub-\xc0\xaf/inner.jpg"));

    const IntakeOutcome out = drop({box}, subfolders);
    QCOMPARE(names(out.batch), QStringList({QStringLiteral("bad-\uFFFD.jpg"), QStringLiteral("good.jpg")}));
    QCOMPARE(out.batch.at(0).path(), box + QStringLiteral("bad-\uFFFD.jpg"));
    // The file inside the folder whose name is no UTF-8 counts once searched.
    QCOMPARE(out.unrepresentable, subfolders ? 2 : 1);
    QCOMPARE(out.statusText, QStringLiteral("2 Files  loaded."));

    // Text that names no single file (a lone surrogate) is not taken either,
    // and nothing else is taken in its place.
    const IntakeOutcome direct = drop({box + QStringLiteral("good.jpg"), box + QChar(0xD800)}, false);
    QCOMPARE(names(direct.batch), QStringList({"good.jpg"}));
    QCOMPARE(direct.unrepresentable, 1);
    const IntakeOutcome none = drop({box + QChar(0xDC00)}, false);
    QVERIFY(!none.changed);
    QCOMPARE(none.unrepresentable, 1);

    QCOMPARE(unrepresentableText(1), QStringLiteral("1 item could not be taken because its name cannot be represented."));
    QCOMPARE(unrepresentableText(3),
             QStringLiteral("3 items could not be taken because their names cannot be represented."));
}

void TestIntake::droppedUrlsAreReadAsBytes()
{
    const QByteArray list = "# a comment\r\n"
                            "file:///home/u/a%20b.jpg\r\n"
                            "file:///home/u/Gr%C3%BC%C3%9Fe.txt\r\n"
                            "file:///home/u/Gr\xc3\xbc\xc3\x9f" "e2.txt\r\n" // raw UTF-8 bytes
                            "file:///home/u/bad-%FF.jpg\r\n"
                            "file:///home/u/raw-\xff.jpg\r\n"
                            "file:///home/u/overlong-%C0%AF\r\n"
                            "file:///home/u/nul-%00.jpg\r\n"
                            "file://localhost/home/u/local.txt\r\n"
                            "file://elsewhere/home/u/remote.txt\r\n"
                            "https://example.org/x.jpg\r\n";
    const DroppedItems items = droppedItems(list);
    QCOMPARE(items.paths, QStringList({QStringLiteral("/home/u/a b.jpg"), QStringLiteral("/home/u/Grüße.txt"),
                                       QStringLiteral("/home/u/Grüße2.txt"), QStringLiteral("/home/u/local.txt")}));
    QCOMPARE(items.unrepresentable, 4);
    QVERIFY(droppedItems("https://example.org/x.jpg\r\n").isEmpty());
}

void TestIntake::aFolderIsWalkedInNameOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a long shared start") << QStringList{
        "photo-10.jpg", "photo-1.jpg", "photo-100000001.jpg", "photo-100000000.jpg", "photo-10000000.jpg",
        "photo-100000000", "photo-", "photo-2.jpg", "photo-B.jpg", "photo-a.jpg"};
    QTest::newRow("the first eight units after it alike") << QStringList{
        "scan 2024-01-01 b.pdf", "scan 2024-01-01 a.pdf", "scan 2024-01-01.pdf", "scan 2024-01-0 z.pdf"};
    QTest::newRow("beyond ASCII") << QStringList{
        "x-\u00e9t\u00e9", "x-ete", "x-\u00c9t\u00e9", "x-\u65e5\u672c", "x-\U0001f600", "x-\uffe0", "x-"};
    QTest::newRow("nothing shared") << QStringList{"b", "A", "a", "B", "ab"};
    QTest::newRow("one name") << QStringList{"only.txt"};
}

// The scan of a watched folder takes its items in the walk's order: the
// names' code units, whatever part of them the names of a folder share.
void TestIntake::aFolderIsWalkedInNameOrder()
{
    QFETCH(QStringList, names);
    TestEnv env;
    const QString box = env.makeHomeFolder(QStringLiteral("Box"));
    for (const QString &name : names)
        TestEnv::writeFile(box + name, "x");
    AutoSortThreadClass scan;
    QVERIFY(scan.GetFilesToSort(box, false));
    QStringList walked;
    for (const ScanEntry &e : scan.Dateien)
        walked << e.Name;
    names.sort();
    QCOMPARE(walked, names);
}

QTEST_GUILESS_MAIN(TestIntake)
// The program's reserved temporary names (a partial copy, a set-aside item)
// are refused when handed over, and never taken nor entered inside a folder.
void TestIntake::reservedTemporaryNamesAreRefused()
{
    Fixture f;
    const QString partial = f.box + QStringLiteral(".pelmoria-abc.part");
    TestEnv::writeFile(partial, "x");
    TestEnv::writeFile(f.box + QStringLiteral(".pelmoria-dir.part/g.txt"), "x");
    TestEnv::writeFile(f.box + QStringLiteral(".pelmoria-x.app/h.txt"), "x");

    IntakeOutcome out = drop({partial}, false);
    QVERIFY(!out.changed);
    out = drop({partial, f.box + QStringLiteral("b.txt")}, false);
    QCOMPARE(names(out.batch), QStringList{"b.txt"});
    for (const bool subfolders : {false, true}) {
        out = drop({f.box}, subfolders);
        for (const BatchEntry &e : out.batch)
            QVERIFY2(!e.path().contains(QStringLiteral(".pelmoria-")), qPrintable(e.path()));
    }
}

// A dropped folder and a watched folder are walked alike: the same items of
// the same tree, bundles known by the extension comparison's case rule (also
// a single dropped one), a folder below that cannot be read passed over, and
// a walked folder that cannot be read gives nothing. Run as a user who is
// not root, to whom permissions apply.
void TestIntake::bothWalksTakeTheSameItems()
{
    TestEnv env;
    const QString box = env.makeHomeFolder(QStringLiteral("Box"));
    for (const char *f : {"a.txt", ".hidden", "Tool.app/x", "Upper.APP/x", ".Hidden.app/x", "sub/c.txt",
                          "sub/Inner.App/y", "sub/deep/d.txt", ".secret/e.txt", "Locked/f.txt"})
        TestEnv::writeFile(box + QLatin1String(f), "x");
    const QString closed = env.makeHomeFolder(QStringLiteral("Closed"));
    TestEnv::writeFile(closed + QStringLiteral("g.txt"), "x");
    QVERIFY(QFile::link(env.makeHomeFolder(QStringLiteral("Elsewhere")), box + QStringLiteral("link-to-dir")));
    QVERIFY(QFile::link(env.home() + QStringLiteral("nowhere"), box + QStringLiteral("dangling")));
    QCOMPARE(::chmod(QFile::encodeName(box + QStringLiteral("Locked")).constData(), 0), 0);
    QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0), 0);

    const auto walkBoth = [&]() -> QString {
        const QStringList top{".Hidden.app", "Tool.app", "Upper.APP", "a.txt", "dangling", "link-to-dir"};
        const QStringList every{".secret/e.txt", "Tool.app", "Upper.APP", "a.txt", "dangling", "link-to-dir",
                                "sub/Inner.App", "sub/c.txt", "sub/deep/d.txt"};
        for (const bool subfolders : {false, true}) {
            QStringList dropped, scanned;
            for (const BatchEntry &e : drop({box}, subfolders).batch) {
                dropped << e.path().mid(box.size());
                if (e.name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) && e.kind != ItemKind::AppBundle)
                    return e.path() + QStringLiteral(" is not taken as a bundle");
            }
            AutoSortThreadClass scan;
            if (!scan.GetFilesToSort(box, subfolders))
                return QStringLiteral("the scan could not read the folder");
            for (const ScanEntry &e : scan.Dateien)
                scanned << e.Pfad.mid(box.size());
            dropped.sort();
            scanned.sort();
            const QStringList &expected = subfolders ? every : top;
            if (dropped != expected || scanned != expected)
                return QStringLiteral("dropped: %1; scanned: %2").arg(dropped.join(' '), scanned.join(' '));
        }
        const IntakeOutcome single = drop({box + QStringLiteral("Upper.APP")}, true);
        if (single.batch.size() != 1 || single.batch.front().kind != ItemKind::AppBundle)
            return QStringLiteral("a single dropped Upper.APP was opened");
        const IntakeOutcome unread = drop({closed}, true);
        AutoSortThreadClass scan;
        if (!unread.batch.empty() || unread.statusText != QStringLiteral("Folder contains no Files.")
            || scan.GetFilesToSort(closed, true) || !scan.Dateien.empty())
            return QStringLiteral("a folder that cannot be read gave items");
        return {};
    };
    QString complaint;
    if (::geteuid() == 0) {
        env.handOverToNobody();
        complaint = TestEnv::inChild(walkBoth, {-1, true});
    } else {
        complaint = walkBoth();
    }
    ::chmod(QFile::encodeName(box + QStringLiteral("Locked")).constData(), 0700);
    ::chmod(QFile::encodeName(closed).constData(), 0700);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
}

#include "tst_intake.moc"
