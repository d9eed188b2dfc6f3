// The undo run, headless: a sort is taken back without losing a file.
#include "FakeSortRunView.h"
#include "TestEnv.h"
#include "engine/SortThreadClass.h"
#include "engine/UndoThreadClass.h"
#include "platform/Clock.h"

#include <QDirIterator>
#include <QtTest>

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
        batch->entries.push_back({path, QFileInfo(path).fileName()});
        return path;
    }
    void addEntry(const QString &path) { batch->entries.push_back({path, QFileInfo(path).fileName()}); }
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
        view.scroll = 0;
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
    QCOMPARE(f.view.calls.mid(f.view.calls.size() - 4),
             QStringList({"undo finished 3", "status R e a d y", "UndoButton off", "EditUndo off"}));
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
             QStringList({"status File 1 of 2", "lights A..", "lights .A.", "lights ..A",
                          "row 0 The file has been moved back.", "lights ...", "status File 2 of 2", "lights A..",
                          "lights ...", "undo finished 3", "status R e a d y", "UndoButton off", "EditUndo off",
                          "quit"}));
    QCOMPARE(f.view.scroll, 1); // a skipped entry does not scroll
}

void TstUndo::emptyLogOnlyEndsAndQuits()
{
    Fixture f;
    f.undo(true);
    QCOMPARE(f.view.calls, QStringList({"undo finished 0", "status R e a d y", "UndoButton off", "EditUndo off",
                                        "quit"}));

    // Stopped because the program quits: no entry is touched and the run
    // does not ask to quit a second time.
    f.rule("jpg", f.pictures);
    f.add("a.jpg");
    f.sort();
    f.undoThread.StopUndo = true;
    f.undo(true);
    QVERIFY(!f.view.calls.contains("quit"));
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
    QCOMPARE(f.view.calls.last(), QStringLiteral("EditUndo off"));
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

QTEST_GUILESS_MAIN(TstUndo)
#include "tst_undo.moc"
