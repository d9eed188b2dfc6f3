#include "TestEnv.h"
#include "intake/BatchIntake.h"

#include <QDir>
#include <QFile>
#include <QtTest>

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
    state.sortEnabled = waiting && !waiting->empty();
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
    void removingRows();
};

void TestIntake::singleFolder_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<IntakeSource>("source");
    QTest::addColumn<QStringList>("expected");
    // The link to a file is taken as the file it points to ("outside.txt").
    QTest::newRow("top level only") << false << IntakeSource::Drop
                                    << QStringList({".Hidden.app", "A.jpg", "b.txt", "outside.txt", "Tool.app"});
    QTest::newRow("every level") << true << IntakeSource::Drop
                                 << QStringList({"A.jpg", "b.txt", "c.txt", "d.txt", "e.txt", "Elsewhere",
                                                 "outside.txt", "Tool.app"});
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
    for (const BatchEntry &e : out.batch) {
        QVERIFY(QFileInfo(e.path).isAbsolute());
        QCOMPARE(QFileInfo(e.path).fileName(), e.name);
        if (e.name == QLatin1String("Tool.app"))
            QCOMPARE(rowIconFor(e.kind, IntakeSource::Drop), RowIcon::IconApp);
        if (e.name == QLatin1String("Elsewhere"))
            QCOMPARE(rowIconFor(e.kind, IntakeSource::Drop), RowIcon::IconFol);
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
    QCOMPARE(out.batch.at(0).path, f.box + "A.jpg");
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
    finished.sortEnabled = false;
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

void TestIntake::removingRows()
{
    BatchEntries batch;
    for (int i = 0; i < 7; ++i)
        batch.push_back(BatchEntry{QStringLiteral("/p/%1").arg(i), QStringLiteral("n%1").arg(i), ItemKind::File});
    removeRows(batch, {5, 0, 2, 2, 99});
    QCOMPARE(names(batch), QStringList({"n1", "n3", "n4", "n6"}));
    QCOMPARE(batch.at(1).path, QStringLiteral("/p/3"));
    removeRows(batch, {});
    QCOMPARE(batch.size(), size_t(4));
    removeRows(batch, {0, 1, 2, 3});
    QVERIFY(batch.empty());
}

QTEST_GUILESS_MAIN(TestIntake)
#include "tst_intake.moc"
