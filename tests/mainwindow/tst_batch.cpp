#include "tst_batch.h"

#include "AccessibleTree.h"
#include "PaintedText.h"

#include <QAbstractItemModelTester>

#include "ShellFixture.h"
#include "controllers/BatchController.h"
#include "mainwindow/DeleteMessageZeile.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainWin.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/Paths.h"
#include "platform/controls/AskUser.h"
#include "platform/controls/DesktopServices.h"
#include "preferences/PrefWin.h"
#include "settings/LoginItem.h"
#include "settings/SettingsFiles.h"
#include "app/App.h"
#include "mainwindow/Menu.h"
#include "platform/controls/Pictures.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Drop data as a display system delivers it: the URL list's own bytes.
// (QMimeData::setData would turn the list into URLs and lose them.)
class RawDropData : public QMimeData
{
public:
    explicit RawDropData(QByteArray uriList) : m_list(std::move(uriList)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString &mime) const override { return mime == QLatin1String("text/uri-list"); }

protected:
    QVariant retrieveData(const QString &mime, QMetaType) const override
    {
        return mime == QLatin1String("text/uri-list") ? QVariant(m_list) : QVariant();
    }

private:
    QByteArray m_list;
};

// Drops the paths onto the window the way a file manager does and waits
// until the batch has taken them.
void dropOnto(MainWin *w, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QSignalSpy taken(w, &MainWin::intakeFinished);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    QVERIFY(taken.wait(5000));
}

QStringList rows(MainWin *w)
{
    QStringList out;
    for (int r = 0; r < w->fileListModel()->rowCount(); ++r)
        out << w->fileListModel()->sourceName(r);
    return out;
}

QStringList targets(MainWin *w)
{
    QStringList out;
    for (int r = 0; r < w->fileListModel()->rowCount(); ++r)
        out << w->fileListModel()->targetText(r);
    return out;
}

QImage pictureOf(MainWin *w, int row)
{
    return w->fileListModel()->data(w->fileListModel()->index(row, 0), Qt::DecorationRole).value<QPixmap>().toImage();
}

// A drop folder: Box/a.jpg Box/b.mp3 Box/.hidden Box/Tool.app/x Box/sub/c.jpg
QString makeBox(const TestEnv &env)
{
    const QString box = env.makeHomeFolder("Box");
    for (const char *f : {"a.jpg", "b.mp3", ".hidden", "Tool.app/x", "sub/c.jpg"})
        TestEnv::writeFile(box + QLatin1String(f), f);
    return box;
}

MainWin *startWith(Shell &shell, const QList<QPair<QString, QString>> &settings)
{
    writePlist(shell.env.config() + "com.Pelmoria.plist", settingsPairs(settings));
    return shell.start();
}

// Waits for the sort or the undo run and for its last reports.
void waitForRuns(MainWin *)
{
    QTRY_VERIFY_WITH_TIMEOUT(!App::instance()->runs().busy(), 10000);
    QTest::qWait(3 * RunRelay::kFlushIntervalMs);
}

// Starts the program, whose rules sort photos into Pictures, and hands
// `files` photos (Box/s001.jpg, ...) over to it, as a later start does, while
// its file list has the keyboard: they come in beneath it, no row current,
// and wait to be sorted. `*started` is the window once all this went well.
void startWithAHandOverOnTheFocusedList(Shell &shell, int files, MainWin **started)
{
    shell.env.makeHomeFolder("Pictures");
    MainWin *w = startWith(shell, {});
    const QString box = shell.env.makeHomeFolder("Box");
    QStringList handedOver;
    for (int i = 1; i <= files; ++i) {
        handedOver << box + QStringLiteral("s%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        TestEnv::writeFile(handedOver.last(), "photo");
    }
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->Timer1()->stop();
    Controls::ListBox *list = w->FileListeBox();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QSignalSpy taken(w, &MainWin::intakeFinished);
    App::instance()->Event_OpenDocuments(handedOver);
    QVERIFY(taken.wait(5000));
    QVERIFY(!list->currentIndex().isValid());
    *started = w;
}

// A run's question is a box that does not block the window: answer it with
// `answer` once it shows.
void whenAsked(const std::function<void(QDialog *)> &answer)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        const QList<QMessageBox *> open = Controls::openQuestions();
        QDialog *dialog = open.isEmpty() ? nullptr : open.first();
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        answer(dialog);
    });
    poll->start();
}

// Takes from the calling thread alone (capabilities belong to a thread) the
// right to lease other users' files, which users other than root lack.
bool dropLeaseRight()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_TO_INDEX(CAP_LEASE)].effective &= ~CAP_TO_MASK(CAP_LEASE);
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

void TstBatch::dropsFillTheBatch_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QString>("dropped"); // "box", "two", "file", "app", "empty"
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("status");
    QTest::newRow("folder") << false << "box" << QStringList({"a.jpg", "b.mp3", "Tool.app"}) << "3 Files  loaded.";
    QTest::newRow("folder, every level") << true << "box" << QStringList({"a.jpg", "b.mp3", "c.jpg", "Tool.app"})
                                         << "4 Files  loaded.";
    QTest::newRow("several items") << false << "two" << QStringList({".hidden", "sub"}) << "2 Files  loaded.";
    QTest::newRow("one file") << true << "file" << QStringList({"a.jpg"}) << "1 File  loaded.";
    QTest::newRow("one bundle") << true << "app" << QStringList({"Tool.app"}) << "1 File  loaded.";
    QTest::newRow("empty folder") << true << "empty" << QStringList() << "Folder contains no Files.";
}

void TstBatch::dropsFillTheBatch()
{
    QFETCH(bool, subfolders);
    QFETCH(QString, dropped);
    QFETCH(QStringList, expected);
    QFETCH(QString, status);
    Shell shell;
    const QString box = makeBox(shell.env);
    MainWin *w = startWith(shell, {{"SubFolderStatus_", subfolders ? "True" : "False"}});
    QStringList paths;
    if (dropped == "box")
        paths = {box};
    else if (dropped == "two")
        paths = {box + "sub", box + ".hidden"};
    else if (dropped == "file")
        paths = {box + "a.jpg"};
    else if (dropped == "app")
        paths = {box + "Tool.app"};
    else
        paths = {shell.env.makeHomeFolder("Empty")};
    dropOnto(w, paths);

    QCOMPARE(rows(w), expected);
    QCOMPARE(int(App::instance()->batch().DateiListe().size()), expected.size());
    QCOMPARE(App::instance()->batch().anzahlDatei(), expected.size());
    QCOMPARE(w->JobMonitorFeld()->text(), status);
    QCOMPARE(w->SortButton()->isEnabled(), !expected.isEmpty());
    QVERIFY(!w->UndoButton()->isEnabled());
    for (int r = 0; r < expected.size(); ++r) {
        const QString name = expected[r];
        const QImage want = name == "Tool.app" ? Pictures::IconApp().toImage()
                            : name == "sub"     ? Pictures::IconFol().toImage()
                                                : Pictures::IconDoc().toImage();
        QCOMPARE(pictureOf(w, r), want);
    }
}

void TstBatch::dropOntoWaitingBatch()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    MainWin *w = startWith(shell, {{"AddFilesStatus_", "True"}});
    dropOnto(w, {box + "a.jpg", box + "b.mp3", box + "sub/c.jpg"});
    dropOnto(w, {box + "a.jpg"});
    QCOMPARE(rows(w), QStringList({"a.jpg", "a.jpg", "b.mp3", "c.jpg"}));
    QCOMPARE(w->JobMonitorFeld()->text(), QStringLiteral("4 Files  loaded."));
    // An empty folder leaves the waiting batch as it was.
    dropOnto(w, {shell.env.makeHomeFolder("Empty")});
    QCOMPARE(rows(w).size(), 4);
    QVERIFY(w->SortButton()->isEnabled());

    // Without "Add to Batch" a drop starts a new batch.
    editSettings(App::instance()->settings(), [](MainSettings &s) { s.AddFilesStatus = false; });
    dropOnto(w, {box + "b.mp3"});
    QCOMPARE(rows(w), QStringList({"b.mp3"}));
}

void TstBatch::openedItemsAreSortedByTheStartTimer()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    MainWin *w = startWith(shell, {});
    QSignalSpy taken(w, &MainWin::intakeFinished);
    App::instance()->Event_OpenDocuments({box + "a.jpg", box + "Tool.app", box + "gone.jpg"});
    QVERIFY(taken.wait(5000));
    QCOMPARE(rows(w), QStringList({"a.jpg", "Tool.app"}));
    QCOMPARE(pictureOf(w, 1), Pictures::IconFol().toImage()); // bundles show as folders here
    QCOMPARE(App::instance()->batch().dragDropAppQuit(), 3);
    // The start timer presses Sort once the window is 1.8 s old.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pictures + "a.jpg"), 10000);
    waitForRuns(w);
    QCOMPARE(targets(w).at(0), QStringLiteral("Pictures"));
}

void TstBatch::unrepresentableNamesAreCountedInOneMessage()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    MainWin *w = startWith(shell, {});

    // A drop whose list names files by bytes that are no UTF-8: the other
    // files are taken, the intake ends with one message, nothing in their
    // place. The list comes as the display system hands it over.
    RawDropData mime(QUrl::fromLocalFile(box + "a.jpg").toEncoded() + "\r\n" + QUrl::fromLocalFile(box).toEncoded()
                     + "bad-%FF.jpg\r\n" + QUrl::fromLocalFile(box).toEncoded() + "raw-\xfe.jpg\r\n");
    QSignalSpy taken(w, &MainWin::intakeFinished);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    QVERIFY(taken.wait(5000));
    QCOMPARE(rows(w), QStringList({"a.jpg"}));
    QTRY_COMPARE(shell.messages,
                 QStringList({"2 items could not be taken because their names cannot be represented."}));

    // Opened items the start could not name: the waiting batch stays, the
    // message says so once, and the start timer has nothing to sort.
    shell.messages.clear();
    App::instance()->Event_OpenDocuments({}, 1);
    QVERIFY(taken.wait(5000));
    QCOMPARE(rows(w), QStringList({"a.jpg"}));
    QTRY_COMPARE(shell.messages, QStringList({"1 item could not be taken because its name cannot be represented."}));
    QCOMPARE(App::instance()->batch().dragDropAppQuit(), 0);
    QTest::qWait(50);
    QCOMPARE(shell.messages.size(), 1);
}

void TstBatch::backspaceRemovesSelectedRows()
{
    Shell shell;
    const QString box = shell.env.makeHomeFolder("Seven");
    QStringList paths;
    for (int i = 0; i < 7; ++i) {
        TestEnv::writeFile(box + QStringLiteral("f%1.txt").arg(i), "x");
        paths << box + QStringLiteral("f%1.txt").arg(i);
    }
    MainWin *w = startWith(shell, {});
    QAbstractItemModelTester checked(w->fileListModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    dropOnto(w, paths);
    Controls::ListBox *list = w->FileListeBox();
    list->clearSelection();
    for (int r : {0, 2, 5})
        list->selectionModel()->select(w->fileListModel()->index(r, 1),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Cancel changes nothing.
    QTest::keyRelease(list, Qt::Key_Backspace);
    QVERIFY(DeleteMessageZeile::existing());
    DeleteMessageZeile::existing()->ButtCancel()->click();
    QTRY_VERIFY(!DeleteMessageZeile::existing());
    QCOMPARE(rows(w).size(), 7);

    QTest::keyRelease(list, Qt::Key_Backspace);
    DeleteMessageZeile *dialog = DeleteMessageZeile::existing();
    QVERIFY(dialog);
    QCOMPARE(dialog->txtMessage1()->text(), QStringLiteral("Do yau want to remove the selected item ?"));
    QTest::keyRelease(list, Qt::Key_Backspace); // a second Backspace opens no second window
    QCOMPARE(DeleteMessageZeile::existing(), dialog);
    dialog->ButtOk()->click();
    QCOMPARE(rows(w), QStringList({"f1.txt", "f3.txt", "f4.txt", "f6.txt"}));
    QCOMPARE(App::instance()->batch().DateiListe().at(1).path(), box + "f3.txt");
    QCOMPARE(App::instance()->batch().anzahlDatei(), 4);
    QCOMPARE(w->JobMonitorFeld()->text(), QStringLiteral("4 items  loaded."));
    QVERIFY(QFileInfo::exists(box + "f0.txt")); // only the batch changes

    list->selectAll();
    QTest::keyRelease(list, Qt::Key_Backspace);
    DeleteMessageZeile::existing()->ButtOk()->click();
    QCOMPARE(rows(w).size(), 0);
    QCOMPARE(w->JobMonitorFeld()->text(), QStringLiteral("R e a d y"));
    QVERIFY(!w->SortButton()->isEnabled());
    delete DeleteMessageZeile::existing();
}

void TstBatch::ctrlBackspaceNeverAsksToRemoveRows_data()
{
    QTest::addColumn<bool>("addToBatch");
    QTest::addColumn<bool>("ctrlLetGoFirst");
    QTest::newRow("Add to Batch off") << false << false;
    QTest::newRow("Add to Batch off, Ctrl let go before Backspace") << false << true;
    QTest::newRow("Add to Batch on: the batch is cleared") << true << false;
}

// Ctrl+Backspace in the list, a row selected: it clears a waiting batch where
// "Add to Batch" is on and does nothing else; it never asks to remove the
// selected rows, in whichever order the keys are let go.
void TstBatch::ctrlBackspaceNeverAsksToRemoveRows()
{
    QFETCH(bool, addToBatch);
    QFETCH(bool, ctrlLetGoFirst);
    Shell shell;
    const QString box = makeBox(shell.env);
    MainWin *w = startWith(shell, {{"AddFilesStatus_", addToBatch ? "True" : "False"}});
    dropOnto(w, {box + "a.jpg", box + "b.mp3"});
    Controls::ListBox *list = w->FileListeBox();
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(w->fileListModel()->index(1, 1));
    list->selectionModel()->select(w->fileListModel()->index(1, 1),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(list->listIndex(), 1);

    QTest::keyPress(list, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(list, Qt::Key_Backspace, Qt::ControlModifier);
    if (ctrlLetGoFirst) {
        QTest::keyRelease(list, Qt::Key_Control, Qt::NoModifier);
        QTest::keyRelease(list, Qt::Key_Backspace, Qt::NoModifier);
    } else {
        QTest::keyRelease(list, Qt::Key_Backspace, Qt::ControlModifier);
        QTest::keyRelease(list, Qt::Key_Control, Qt::NoModifier);
    }
    QTest::qWait(50);
    QVERIFY(!DeleteMessageZeile::existing());
    QCOMPARE(rows(w), addToBatch ? QStringList() : QStringList({"a.jpg", "b.mp3"}));

    // A plain Backspace afterwards still asks.
    if (!addToBatch) {
        QTest::keyClick(list, Qt::Key_Backspace);
        QVERIFY(DeleteMessageZeile::existing());
        delete DeleteMessageZeile::existing();
    }
}

void TstBatch::removalRefusedWhileSorting()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    shell.env.makeHomeFolder("Pictures");
    TestEnv::writeFile(shell.env.home() + "Pictures/a.jpg", "old");
    MainWin *w = startWith(shell, {});
    dropOnto(w, {box + "a.jpg", box + "b.mp3"});
    bool refused = false;
    // The run waits at its replace question while the user tries to remove rows.
    whenAsked([&](QDialog *question) {
        w->FileListeBox()->selectAll();
        w->FileListeBox_KeyUp(Qt::Key_Backspace);
        w->removeSelectedRows();
        refused = !DeleteMessageZeile::existing() && rows(w).size() == 2;
        question->reject(); // Cancel
    });
    w->SortButton()->click();
    waitForRuns(w);
    QVERIFY(refused);
    QCOMPARE(TestEnv::readFile(shell.env.home() + "Pictures/a.jpg"), QByteArray("old"));
    QCOMPARE(targets(w).at(0), QStringLiteral("User cancelled."));
}

void TstBatch::openingRowsThroughTheDesktop()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    QList<QUrl> opened;
    DesktopServices::setOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    MainWin *w = startWith(shell, {});
    dropOnto(w, {box + "a.jpg", box + "b.mp3"});
    Controls::ListBox *list = w->FileListeBox();
    list->selectionModel()->select(w->fileListModel()->index(0, 1),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto index = [&](int row, int col) { return w->fileListModel()->index(row, col); };

    // Before a sort: the file itself, and Alt-click its folder, whatever the column.
    w->FileListeBox_DoubleClick(index(0, 2), Qt::NoModifier);
    w->FileListeBox_CellClick(0, 0, Qt::AltModifier);
    w->FileListeBox_CellClick(0, 2, Qt::NoModifier); // no Alt: nothing
    w->FileListeBox_DoubleClick(index(0, 1), Qt::ControlModifier); // Ctrl: nothing
    QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(box + "a.jpg"), QUrl::fromLocalFile(box.chopped(1))}));

    // After a sort: the target folder from column 2; nothing for a file that
    // was not placed or for the picture column.
    w->SortButton()->click();
    waitForRuns(w);
    opened.clear();
    w->FileListeBox_DoubleClick(index(0, 2), Qt::NoModifier);
    w->FileListeBox_CellClick(0, 2, Qt::AltModifier);
    w->FileListeBox_CellClick(1, 2, Qt::AltModifier); // b.mp3: no rule matched ("Music" is missing)
    w->FileListeBox_CellClick(0, 0, Qt::AltModifier);
    list->selectionModel()->select(index(1, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w->FileListeBox_DoubleClick(index(1, 2), Qt::NoModifier);
    QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(pictures), QUrl::fromLocalFile(pictures)}));

    // A failed request says so, naming what was to be opened; the message
    // box leaves the window usable.
    DesktopServices::setOpener([](const QUrl &) { return false; });
    list->selectionModel()->select(index(0, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto said = [] {
        QStringList texts;
        for (QMessageBox *box : Controls::openQuestions()) {
            texts << box->text();
            box->accept();
        }
        return texts;
    };
    w->FileListeBox_DoubleClick(index(0, 2), Qt::NoModifier);
    w->FileListeBox_DoubleClick(index(0, 1), Qt::NoModifier);
    w->FileListeBox_CellClick(0, 2, Qt::AltModifier);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(said(), QStringList({
        "Can't open file/folder '" + pictures + "' as the request sent to the file manager failed for some unknown "
        "reason'",
        "Can't open file/folder '" + box + "a.jpg' as the request sent to the file manager failed for some unknown "
        "reason'",
        "Can't open folder '" + pictures + ". 'As the request sent to the file manager failed for some unknown "
        "reason.'"}));
    QTRY_VERIFY(Controls::openQuestions().isEmpty());
}

void TstBatch::sortAndUndoThroughTheWindow()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    MainWin *w = startWith(shell, {});
    QAbstractItemModelTester checked(w->fileListModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    dropOnto(w, {box + "a.jpg", box + "b.mp3"});
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    waitForRuns(w);
    QCOMPARE(targets(w), QStringList({"Pictures", "No Rule found for this file."}));
    QVERIFY(QFileInfo::exists(pictures + "a.jpg"));
    QVERIFY(!w->SortButton()->isEnabled());
    QVERIFY(w->UndoButton()->isEnabled());
    QVERIFY(App::instance()->batch().statusUndo());
    QVERIFY(Menu::instance()->item("EditUndo")->isEnabled());
    QCOMPARE(App::instance()->batch().UndoListe()->size(), 2);

    w->UndoButton()->click();
    waitForRuns(w);
    QVERIFY(QFileInfo::exists(box + "a.jpg"));
    QVERIFY(!QFileInfo::exists(pictures + "a.jpg"));
    QCOMPARE(targets(w), QStringList({"The file has been moved back.", "No Rule found for this file."}));
    QCOMPARE(w->JobMonitorFeld()->text(), QStringLiteral("R e a d y"));
    QVERIFY(!w->UndoButton()->isEnabled());
    QVERIFY(!App::instance()->batch().statusUndo());
    QCOMPARE(App::instance()->batch().anzahlDatei(), 0);
    Menu::instance()->refresh();
    QVERIFY(!Menu::instance()->item("EditUndo")->isEnabled());
    QCOMPARE(rows(w).size(), 2); // the undone batch stays listed

    // With Auto Quit on, the program quits after an undo, through the
    // window's close handling.
    QFile::remove(shell.env.config() + "com.Pelmoria.Prefs/WinPos.plist");
    editSettings(App::instance()->settings(), [](MainSettings &s) { s.AutoQuitStatus = true; });
    App::instance()->runs().UndoThread().start({App::instance()->batch().UndoListe(), true});
    QTRY_VERIFY_WITH_TIMEOUT(App::instance()->quitting(), 5000);
    QVERIFY(QFileInfo::exists(shell.env.config() + "com.Pelmoria.Prefs/WinPos.plist"));
}

void TstBatch::keptFileRowSaysWhyItWasKept_data()
{
    QTest::addColumn<bool>("anotherUsers"); // else the file is the user's own, still open for writing
    QTest::addColumn<QString>("why");       // what the row says after the file's path
    QTest::addColumn<QString>("readable");  // the words of it the list must show whole
    QTest::newRow("still being written")
        << false << " is still being written and was kept" << " is still being written and was kept";
    QTest::newRow("another user's file")
        << true << " was kept: another program may still be writing it"
        << " was kept: another program may still be writing it";
}

// A file deep in a shared folder is sorted onto another file system, and is
// kept because another program may still write it. Its row names the file's
// long path first and then why it stayed: in the window's file list the path
// gives way, so the row still says why; a screen reader reads all of it.
void TstBatch::keptFileRowSaysWhyItWasKept()
{
    QFETCH(bool, anotherUsers);
    QFETCH(QString, why);
    QFETCH(QString, readable);
    if (anotherUsers && ::geteuid() != 0)
        QSKIP("needs root to give the file to another user");
    Shell shell;
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    const QString folder
        = shell.env.makeHomeFolder("Shared drive/Holiday photographs 2024 (originals)/Day 3 at the lake");
    const QString file = folder + "IMG_20240815_143012.jpg";
    TestEnv::writeFile(file, "photo");
    QFile writer(file);
    if (anotherUsers)
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 64999, 64999), 0);
    else
        QVERIFY(writer.open(QIODevice::Append));
    MainWin *w = startWith(shell, {});
    dropOnto(w, {file});
    // A reader is on the one row, where no arrow key moves it, when the sort
    // writes what became of it.
    QVERIFY(QTest::qWaitForWindowActive(w));
    Controls::ListBox *list = w->FileListeBox();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Home);
    AccessibleTree::Listener listener;
    {
        // Pictures lies on another file system; the run's thread, as any
        // user but root, may not lease another user's file.
        FaultInjection::Scope seam([&](FaultInjection::Op op, const QString &) {
            if (op != FaultInjection::Op::CrossDevice)
                return false;
            if (anotherUsers && QThread::currentThread() != qApp->thread())
                dropLeaseRight();
            return true;
        });
        w->SortButton()->click();
        waitForRuns(w);
    }
    const QString text = "Not placed: " + file + why;
    QCOMPARE(targets(w), QStringList{text});
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(pictures + "IMG_20240815_143012.jpg"));

    const QModelIndex cell = w->fileListModel()->index(0, FileListModel::TargetColumn);
    const QString painted = PaintedText::inCell(w->FileListeBox(), cell);
    QVERIFY2(painted.startsWith("Not placed: ") && painted.contains(readable), qPrintable(painted));
    QVERIFY2(!painted.contains(file) && painted.contains(QChar(0x2026)), qPrintable(painted));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
    QCOMPARE(table->tableInterface()->cellAt(0, FileListModel::TargetColumn)->text(QAccessible::Name), text);
    // The reader is told: it is taken to the row's outcome and reads it whole.
    const QList<AccessibleTree::Listener::Heard> focus = AccessibleTree::Listener::of(list, QAccessible::Focus);
    QVERIFY(!focus.isEmpty());
    QCOMPARE(QList<int>({focus.last().row, focus.last().column}), QList<int>({0, 2}));
    QCOMPARE(focus.last().spoken, text);
}

void TstBatch::aReaderHearsARunsResult_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("rowKeptForTheUndo"); // else no row is current when the undo starts
    QTest::newRow("one file, undo on the row the sort's result left current") << 1 << true;
    QTest::newRow("one file, undo with no row current") << 1 << false;
    // More rows than the list shows: it follows each run to its last rows,
    // and the run's end leaves it there.
    QTest::newRow("a long list, undo on the row the sort's result left current") << 300 << true;
    QTest::newRow("a long list, undo with no row current") << 300 << false;
}

// A reader on the file list where no row is current: its batch came in
// beneath it by a later start's hand-over. Ctrl+S sorts the files and Ctrl+Z
// takes them back; after each the reader hears the result, taken to the
// outcome of the first row shown where no row was current, and the list
// stays where the run left it.
void TstBatch::aReaderHearsARunsResult()
{
    QFETCH(int, files);
    QFETCH(bool, rowKeptForTheUndo);
    Shell shell;
    MainWin *w = nullptr;
    startWithAHandOverOnTheFocusedList(shell, files, &w);
    if (!w)
        return;
    Controls::ListBox *list = w->FileListeBox();
    AccessibleTree::Listener listener;
    const auto heard = [&] {
        const QList<AccessibleTree::Listener::Heard> focus = AccessibleTree::Listener::of(list, QAccessible::Focus);
        return focus.isEmpty() ? QStringList() : QStringList{QString::number(focus.last().row),
                                                             QString::number(focus.last().column), focus.last().spoken};
    };
    // Where the list stands: the first row shown, and both scroll bars.
    const auto place = [list] {
        return QList<int>{list->indexAt(QPoint(1, 1)).row(), list->verticalScrollBar()->value(),
                          list->horizontalScrollBar()->value()};
    };
    // Taken after the list has followed each report, up to the run's last.
    QList<int> placeBeforeTheEnd;
    connect(&App::instance()->batch(), &BatchController::outcomesChanged, list,
            [&] { placeBeforeTheEnd = place(); });

    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    waitForRuns(w);
    QCOMPARE(targets(w), QStringList(files, "Pictures"));
    QCOMPARE(place(), placeBeforeTheEnd);
    const int shown = placeBeforeTheEnd.first();
    if (files > 1)
        QVERIFY2(shown > 0, "the list followed the sort down");
    QCOMPARE(heard(), (QStringList{QString::number(shown), "2", "Pictures"}));
    QCOMPARE(QList<int>({list->currentIndex().row(), list->currentIndex().column()}), QList<int>({shown, 2}));
    // Nothing was selected on the way: Backspace takes out no row.
    QCOMPARE(list->listIndex(), -1);

    if (!rowKeptForTheUndo)
        list->selectionModel()->clearCurrentIndex();
    AccessibleTree::Listener::heard().clear();
    placeBeforeTheEnd.clear();
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    waitForRuns(w);
    QCOMPARE(targets(w), QStringList(files, "The file has been moved back."));
    QCOMPARE(place(), placeBeforeTheEnd);
    // A kept row stays the reader's; else the first row shown is.
    const int heardRow = rowKeptForTheUndo ? shown : placeBeforeTheEnd.first();
    QCOMPARE(heard(), (QStringList{QString::number(heardRow), "2", "The file has been moved back."}));
    QCOMPARE(list->listIndex(), -1);
}

// A reader on the file list that keeps the names it read, as AT-SPI readers
// do: 20 files handed over, the reader goes down the first six rows, then
// Ctrl+S sorts them all. Going down the whole list afterwards, it hears each
// row's result as it is, also on the rows it read before the run; and again
// after Ctrl+Z, on a list it has read whole. It is told of the cells it read
// and of no others: a run over rows no reader met costs nothing.
void TstBatch::aReaderThatKeepsWhatItReadHearsEveryRowsResult()
{
    constexpr int files = 20;
    Shell shell;
    MainWin *w = nullptr;
    startWithAHandOverOnTheFocusedList(shell, files, &w);
    if (!w)
        return;
    Controls::ListBox *list = w->FileListeBox();
    AccessibleTree::Listener listener;
    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(list)->tableInterface();
    QCOMPARE(table->columnCount(), int(FileListModel::ColumnCount));
    // Each row as "row: cell | cell | cell": as the reader hears it, reading
    // the row it is taken to through what it keeps; and as the row is.
    const auto heardRow = [&] {
        const QList<AccessibleTree::Listener::Heard> focus = AccessibleTree::Listener::of(list, QAccessible::Focus);
        const int row = focus.isEmpty() ? -1 : focus.last().row;
        QStringList cells;
        for (int c = 0; row >= 0 && c < table->columnCount(); ++c)
            cells << AccessibleTree::Listener::read(table->cellAt(row, c));
        return QString::number(row) + ": " + cells.join(" | ");
    };
    const auto goDown = [&](int rows) {
        QTest::keyClick(list, Qt::Key_Home);
        QStringList heard{heardRow()};
        for (int r = 1; r < rows; ++r) {
            QTest::keyClick(list, Qt::Key_Down);
            heard << heardRow();
        }
        return heard;
    };
    const auto rowsAsTheyAre = [&] {
        QStringList says;
        for (int r = 0; r < files; ++r) {
            QStringList cells;
            for (int c = 0; c < FileListModel::ColumnCount; ++c)
                cells << Controls::cellName(w->fileListModel()->index(r, c));
            says << QString::number(r) + ": " + cells.join(" | ");
        }
        return says;
    };

    const QStringList before = goDown(6);
    QCOMPARE(before, rowsAsTheyAre().mid(0, 6));
    QCOMPARE(before.first(), QStringLiteral("0: s001.jpg, Document | s001.jpg | "));
    AccessibleTree::Listener::heard().clear();
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    waitForRuns(w);
    QCOMPARE(targets(w), QStringList(files, "Pictures"));
    QStringList told;
    for (const AccessibleTree::Listener::Heard &h : AccessibleTree::Listener::of(list, QAccessible::NameChanged))
        told << QStringLiteral("%1,%2").arg(h.row).arg(h.column);
    told.sort();
    QCOMPARE(goDown(files), rowsAsTheyAre());
    QCOMPARE(told, (QStringList{"0,2", "1,2", "2,2", "3,2", "4,2", "5,2"}));

    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    waitForRuns(w);
    QCOMPARE(targets(w), QStringList(files, "The file has been moved back."));
    QCOMPARE(goDown(files), rowsAsTheyAre());
}

void TstBatch::dropDuringSortStartsANewGeneration()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    shell.env.makeHomeFolder("Pictures");
    TestEnv::writeFile(shell.env.home() + "Pictures/a.jpg", "old");
    MainWin *w = startWith(shell, {});
    dropOnto(w, {box + "a.jpg"});
    // The user drops a new batch while the run waits for its answer.
    whenAsked([&](QDialog *question) {
        dropOnto(w, {box + "b.mp3"});
        question->reject();
    });
    w->SortButton()->click();
    waitForRuns(w);
    QCOMPARE(rows(w), QStringList({"b.mp3"}));
    QCOMPARE(targets(w), QStringList({QString()})); // the old run wrote nothing into the new list
    QVERIFY(w->SortButton()->isEnabled());          // the new batch still waits
    QVERIFY(!w->UndoButton()->isEnabled());
    QVERIFY(App::instance()->batch().UndoListe()->isEmpty());
}

// A second Sort, an Undo during a sort, or a Sort while items are still being
// taken in does nothing: runs never work on the same files together.
void TstBatch::oneRunAtATime()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    TestEnv::writeFile(pictures + "a.jpg", "old");
    MainWin *w = startWith(shell, {{"AddFilesStatus_", "True"}});
    dropOnto(w, {box + "a.jpg", box + "sub/c.jpg"});

    int questions = 0;
    whenAsked([&](QDialog *question) {
        ++questions;
        w->SortButton()->click();     // a second Sort
        w->_EditUndo_Action();        // an Undo
        question->reject();
    });
    w->SortButton()->click();
    waitForRuns(w);
    QCOMPARE(questions, 1);
    QCOMPARE(targets(w), QStringList({"User cancelled.", "Pictures"}));
    QCOMPARE(App::instance()->batch().UndoListe()->size(), 2); // the one run's log, not a second run's
    QCOMPARE(TestEnv::readFile(pictures + "a.jpg"), QByteArray("old"));

    // Sort pressed while a drop is still being taken in does nothing.
    w->UndoButton()->click();
    waitForRuns(w);
    const QString more = shell.env.makeHomeFolder("More");
    for (int i = 0; i < 2000; ++i)
        TestEnv::writeFile(more + QStringLiteral("f%1.txt").arg(i), "x");
    QSignalSpy taken(w, &MainWin::intakeFinished);
    w->Event_DropObject({more});
    w->SortButton()->click();
    QVERIFY(!App::instance()->runs().busy());
    QVERIFY(taken.wait(10000));
    QCOMPARE(rows(w).size(), 2000);
    QCOMPARE(targets(w).first(), QString());
}

namespace {

// A clock the test moves on; the slots' timers still tick in real time.
struct MovableClock
{
    QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(23, 58));
    Clock::Scope scope{[this] { return now; }};
};

const QColor kDueFirst(153, 102, 51);
const QColor kPillOff(205, 205, 180);

} // namespace

void TstBatch::watchSlotSortsWhenDue()
{
    Shell shell;
    MovableClock clock;
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    const QString inbox = shell.env.makeHomeFolder("Inbox");
    TestEnv::writeFile(inbox + "scan.jpg", "jpg");
    TestEnv::writeFile(inbox + "notes.txt", "txt");
    MainWin *w = startWith(shell, {{"AutoSort1Status_", "True"}, {"AS1Path_", inbox}, {"AS1MenuIDX_", "0"}});
    SlotController &watch = App::instance()->watchSlots();
    QCOMPARE(*watch.nextSortTime(1), clock.now.addSecs(5 * 60));
    QVERIFY(watch.AS1Timer()->isActive());

    // Not due yet: the next time is shown and nothing moves.
    QTRY_VERIFY_WITH_TIMEOUT(w->txtNextSortTime()->isVisible(), 3000);
    QCOMPARE(w->txtNextSortTime()->text(), QStringLiteral("00:03  15/03/26"));
    QCOMPARE(w->BGAS1()->fillColor(), kDueFirst);
    QVERIFY(QFileInfo::exists(inbox + "scan.jpg"));

    // Past midnight and due: the next tick sorts the folder and logs it on the new day.
    clock.now = clock.now.addSecs(6 * 60);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pictures + "scan.jpg"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!watch.AS1Thread().isRunning(), 5000);
    QVERIFY(!QFileInfo::exists(inbox + "scan.jpg"));
    QVERIFY(QFileInfo::exists(inbox + "notes.txt")); // no rule takes it
    const QString log = Paths::logFolder() + "AutoSort-1/Log-2026-03-15.txt";
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log), 3000);
    const QString text = QString::fromUtf8(TestEnv::readFile(log));
    QVERIFY2(text.startsWith("Source path:\n" + inbox + "scan.jpg\nMoved to Target path:\n" + pictures + "\n"),
             qPrintable(text));
    QVERIFY(text.contains("---< Auto Sort 1 - Log file closed on"));
    QCOMPARE(*watch.nextSortTime(1), clock.now.addSecs(5 * 60));
}

// The main window as a screen reader meets it: a frame named "Pelmoria", the
// pills' labels on or off as the settings are, the next sort time read and
// heard as it changes (not as it was first drawn), the file list named and
// showing its three columns with the file's picture named, the status line
// and the rule count read as they stand; the "Info" question about removing
// rows a dialog named by its title.
void TstBatch::aReaderHearsTheMainWindow()
{
    Shell shell;
    MovableClock clock;
    const QString inbox = shell.env.makeHomeFolder("Inbox");
    TestEnv::writeFile(inbox + "scan.jpg", "jpg");
    AccessibleTree::Listener listener;
    MainWin *w = startWith(shell, {{"AutoSort1Status_", "True"}, {"AS1Path_", inbox}, {"AS1MenuIDX_", "0"},
                                   {"AddFilesStatus_", "True"}, {"SubFolderStatus_", "False"},
                                   {"AutoQuitStatus_", "True"}});
    QTRY_VERIFY_WITH_TIMEOUT(w->txtNextSortTime()->isVisible(), 3000);
    QCOMPARE(AccessibleTree::problems(w), QStringList());
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(w);
    QCOMPARE(int(window->role()), int(QAccessible::Window));
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Pelmoria"));

    QAccessibleInterface *next = AccessibleTree::find(w, QStringLiteral("txtNextSortTime"));
    QVERIFY(next);
    QCOMPARE(next->text(QAccessible::Name), QStringLiteral("Next sort time"));
    QCOMPARE(next->text(QAccessible::Value), QStringLiteral("00:03  15/03/26"));
    QCOMPARE(AccessibleTree::text(next), QStringLiteral("00:03  15/03/26"));
    QVERIFY(AccessibleTree::Listener::textsOf(w->txtNextSortTime()).contains(QStringLiteral("00:03  15/03/26")));

    const QList<QPair<QString, bool>> pills = {{"txtAS1", true},        {"txtAS2", false}, {"txtAF1", true},
                                               {"SubFolderFeld", false}, {"txtAQ", true},   {"txtAS", false},
                                               {"ReadDisplay", false},   {"SortDisplay", false}, {"WriteDisplay", false}};
    for (const auto &[name, on] : pills) {
        QAccessibleInterface *a = AccessibleTree::find(w, name);
        QVERIFY2(a, qPrintable(name));
        QVERIFY2(a->state().checkable, qPrintable(name));
        QVERIFY2(bool(a->state().checked) == on, qPrintable(name));
        QCOMPARE(a->text(QAccessible::Name), qobject_cast<QLabel *>(a->object())->text());
    }
    // A light's label is on while its phase goes, as the run reports it; a
    // reader hears each change with the description that says it.
    App::instance()->runs().phasesChanged({.reading = true, .ruling = false, .writing = true});
    QVERIFY(w->ReadDisplay()->isOn() && !w->SortDisplay()->isOn() && w->WriteDisplay()->isOn());
    App::instance()->runs().phasesChanged({});
    QVERIFY(!w->ReadDisplay()->isOn() && !w->SortDisplay()->isOn() && !w->WriteDisplay()->isOn());
    QStringList described;
    for (const auto &h : AccessibleTree::Listener::of(w->ReadDisplay(), QAccessible::DescriptionChanged))
        described << h.description;
    QCOMPARE(described.mid(described.size() - 2), (QStringList{"on", "off"}));
    for (const char *decoration : {"BGAS1", "BGRead", "Canvas1", "Canvas2", "Canvas3", "BGAnzeige"})
        QVERIFY2(!AccessibleTree::find(w, QString::fromLatin1(decoration)), decoration);

    dropOnto(w, {inbox + "scan.jpg"});
    QAccessibleInterface *list = AccessibleTree::find(w, QStringLiteral("FileListeBox"));
    QVERIFY(list);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Files to sort"));
    QCOMPARE(list->tableInterface()->columnCount(), 3);
    // The row's first cell, where the reader lands, says which file it is.
    QCOMPARE(list->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("scan.jpg, Document"));
    QCOMPARE(list->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("scan.jpg"));
    QCOMPARE(int(AccessibleTree::find(w, QStringLiteral("JobMonitorFeld"))->role()), int(QAccessible::StatusBar));
    for (const char *line : {"JobMonitorFeld", "txtRuleInfo"}) {
        QAccessibleInterface *a = AccessibleTree::find(w, QString::fromLatin1(line));
        QVERIFY2(a, line);
        const QString shown = qobject_cast<QLabel *>(a->object())->text();
        QCOMPARE(a->text(QAccessible::Name), shown);
        QCOMPARE(AccessibleTree::text(a), shown);
    }
    QVERIFY(AccessibleTree::Listener::textsOf(w->JobMonitorFeld()).contains(w->JobMonitorFeld()->text()));

    w->FileListeBox()->selectAll();
    QTest::keyRelease(w->FileListeBox(), Qt::Key_Backspace);
    DeleteMessageZeile *question = DeleteMessageZeile::existing();
    QVERIFY(question);
    QCOMPARE(int(QAccessible::queryAccessibleInterface(question)->role()), int(QAccessible::Dialog));
    QCOMPARE(AccessibleTree::problems(question), QStringList());
    question->ButtCancel()->click();
}

// The status line as a reader hears it through a sort and its undo: a
// status bar, each text the runs put on it heard as it comes (the runs' ends
// included), with the texts as the runs give them. Each row's first cell
// names its file.
void TstBatch::aReaderHearsTheRunsOnTheStatusLine()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    shell.env.makeHomeFolder("Pictures");
    MainWin *w = startWith(shell, {});
    dropOnto(w, {box + "a.jpg", box + "b.mp3", box + "sub/c.jpg"});
    QAccessibleTableInterface *table = AccessibleTree::find(w, QStringLiteral("FileListeBox"))->tableInterface();
    QStringList firstCells;
    for (int r = 0; r < table->rowCount(); ++r)
        firstCells << table->cellAt(r, 0)->text(QAccessible::Name);
    QCOMPARE(firstCells, (QStringList{"a.jpg, Document", "b.mp3, Document", "c.jpg, Document"}));

    AccessibleTree::Listener listener;
    QSignalSpy shown(&App::instance()->runs(), &RunController::statusTextChanged);
    w->SortButton()->click();
    waitForRuns(w);
    w->UndoButton()->click();
    waitForRuns(w);
    QStringList heard;
    for (const auto &h : AccessibleTree::Listener::of(w->JobMonitorFeld(), QAccessible::TextUpdated)) {
        QCOMPARE(int(h.role), int(QAccessible::StatusBar));
        QCOMPARE(h.name, h.inserted); // read at once, the bar says the new text
        heard << h.inserted;
    }
    // Every text the runs put up is heard (the same text twice in a row is
    // no change to hear), both runs' ends among them.
    QStringList texts, changes;
    for (const QList<QVariant> &signal : shown) {
        texts << signal.at(0).toString();
        if (changes.isEmpty() || changes.last() != texts.last())
            changes << texts.last();
    }
    QCOMPARE(texts.count(QStringLiteral("R e a d y")), 2);
    QCOMPARE(heard, changes);
}

// A reader on the file list when a later start hands an item over: the new
// batch puts a row above the one the reader was on, and Backspace then takes
// a row out. Wherever the reader lands, it hears the file of the row it is
// on, also a reader that keeps the name of each cell it has met (as AT-SPI
// readers do); a cell it met before names the same file or is gone. It
// hears the rows change, and Ok takes out the row it named.
void TstBatch::aReaderHearsTheSelectedRowAfterAHandOver()
{
    using Heard = AccessibleTree::Listener::Heard;
    using Change = QAccessibleTableModelChangeEvent;
    Shell shell;
    const QString box = shell.env.makeHomeFolder("Box");
    for (const char *f : {"plan.pdf", "notes.txt", "zeta.txt"})
        TestEnv::writeFile(box + QLatin1String(f), f);
    MainWin *w = startWith(shell, {{"AddFilesStatus_", "True"}});
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->Timer1()->stop(); // long past: the handed-over item waits to be sorted
    dropOnto(w, {box + "plan.pdf", box + "zeta.txt"});
    Controls::ListBox *list = w->FileListeBox();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    AccessibleTree::Listener listener;
    const auto lastFocus = [&] {
        const QList<Heard> focus = AccessibleTree::Listener::of(list, QAccessible::Focus);
        return focus.isEmpty() ? Heard() : focus.last();
    };
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(lastFocus().spoken, QStringLiteral("plan.pdf, Document"));
    const QAccessible::Id planCell = lastFocus().id;

    // The hand-over, as a later start's items arrive.
    QSignalSpy taken(w, &MainWin::intakeFinished);
    App::instance()->Event_OpenDocuments({box + "notes.txt"});
    QVERIFY(taken.wait(5000));
    QCOMPARE(rows(w), QStringList({"notes.txt", "plan.pdf", "zeta.txt"}));
    if (QAccessibleInterface *met = QAccessible::accessibleInterface(planCell))
        QCOMPARE(met->text(QAccessible::Name), QStringLiteral("plan.pdf, Document"));
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->listIndex(), 0);
    QCOMPARE(lastFocus().row, 0);
    QCOMPARE(lastFocus().spoken, QStringLiteral("notes.txt, Document"));
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(lastFocus().spoken, QStringLiteral("plan.pdf, Document"));
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(lastFocus().spoken, QStringLiteral("notes.txt, Document"));
    QAccessibleTableInterface *table = AccessibleTree::find(w, QStringLiteral("FileListeBox"))->tableInterface();
    QCOMPARE(table->selectedRows(), QList<int>{0});
    QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("notes.txt"));

    // Backspace and Ok take out the row the reader named, and no file.
    QTest::keyClick(list, Qt::Key_Backspace);
    QVERIFY(DeleteMessageZeile::existing());
    DeleteMessageZeile::existing()->ButtOk()->click();
    QCOMPARE(rows(w), QStringList({"plan.pdf", "zeta.txt"}));
    QVERIFY(QFileInfo::exists(box + "notes.txt"));
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(lastFocus().spoken, QStringLiteral("plan.pdf, Document"));

    QList<QList<int>> changes;
    for (const Heard &h : AccessibleTree::Listener::of(list, QAccessible::TableModelChanged))
        changes << QList<int>{h.change, h.firstRow, h.lastRow};
    QCOMPARE(changes, (QList<QList<int>>{{Change::ModelReset, -1, -1}, {Change::RowsRemoved, 0, 0}}));
}

void TstBatch::watchSlotWithMissingFolderSwitchesOff()
{
    Shell shell;
    MovableClock clock;
    const QString inbox = shell.env.makeHomeFolder("Inbox");
    MainWin *w = startWith(shell, {{"AutoSort1Status_", "True"}, {"AS1Path_", inbox}, {"AS1MenuIDX_", "0"}});
    SlotController &watch = App::instance()->watchSlots();
    QVERIFY(watch.AS1Timer()->isActive());
    QVERIFY(w->txtAS1()->isOn());
    QVERIFY(QDir(inbox).removeRecursively());

    QString message;
    whenAsked([&message](QDialog *dialog) {
        message = qobject_cast<QMessageBox *>(dialog)->text();
        dialog->accept();
    });
    clock.now = clock.now.addSecs(6 * 60);
    QTRY_VERIFY_WITH_TIMEOUT(!message.isEmpty(), 5000);
    QCOMPARE(message, QStringLiteral("Auto Sort 1 Message:\n\nThe source folder does not exist."));
    QTRY_VERIFY_WITH_TIMEOUT(!watch.AS1Thread().isRunning(), 5000);
    QVERIFY(!App::instance()->settings().current().AutoSort1Status);
    QTRY_COMPARE_WITH_TIMEOUT(w->BGAS1()->fillColor(), kPillOff, 3000);
    QVERIFY(!w->txtAS1()->isOn()); // and a reader hears it off
    QTRY_VERIFY_WITH_TIMEOUT(!watch.AS1Timer()->isActive(), 3000);
    // The settings file keeps the slot on, so the next start looks again.
    QCOMPARE(plistValue(shell.env.config() + "com.Pelmoria.plist", "AutoSort1Status_"), QStringLiteral("True"));
}

void TstBatch::slotSwitchedOnInPreferencesSortsAndSurvivesARestart()
{
    Shell shell;
    MovableClock clock;
    LoginItem::setProgramPathForTesting(QStringLiteral("/usr/bin/pelmoria"));
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    const QString inbox = shell.env.makeHomeFolder("Inbox");
    const QString archive = shell.env.makeHomeFolder("Archive & <Ältere>");
    TestEnv::writeFile(inbox + "scan.jpg", "jpg");
    MainWin *w = startWith(shell, {});
    SlotController *watch = &App::instance()->watchSlots();
    QVERIFY(!watch->AS1Timer()->isActive());

    // Every setting away from its default, through the window as the user does.
    w->PrefButton()->click();
    PrefWin *prefs = PrefWin::existing();
    QVERIFY(prefs);
    for (QCheckBox *option : {static_cast<QCheckBox *>(prefs->SubFolderStatusCheckBox()),
                              static_cast<QCheckBox *>(prefs->AddFilesStatusCheckBox()),
                              static_cast<QCheckBox *>(prefs->AutoQuitStatusCheckBox()),
                              static_cast<QCheckBox *>(prefs->StartupStatusCheckBox())})
        option->click();
    QString chosen = inbox;
    PrefWin::setFolderChooser([&chosen](QWidget *, std::function<void(const QString &)> answer) { answer(chosen); });
    prefs->ButtChooseFolderAS1()->click();
    prefs->AutoSort1CB()->click();
    chosen = archive;
    prefs->ButtChooseFolderAS2()->click();
    prefs->AutoSort2CB()->click();
    prefs->AS2TimeMenu()->setListIndex(21);
    prefs->AS2SubFolderCB()->click();
    PrefWin::setFolderChooser({});
    prefs->ButtSavePreferences()->click();
    QTRY_VERIFY(!PrefWin::existing());

    // Slot 1 is due one interval (5 minutes) from the save; nothing moves before.
    QCOMPARE(*watch->nextSortTime(1), clock.now.addSecs(5 * 60));
    QCOMPARE(*watch->nextSortTime(2), clock.now.addDays(28));
    QVERIFY(watch->AS1Timer()->isActive() && watch->AS2Timer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(w->txtNextSortTime()->text(), QStringLiteral("00:03  15/03/26"), 3000);
    QVERIFY(QFileInfo::exists(inbox + "scan.jpg"));
    clock.now = clock.now.addSecs(6 * 60);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pictures + "scan.jpg"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!watch->AS1Thread().isRunning(), 5000);
    QVERIFY(!QFileInfo::exists(inbox + "scan.jpg"));

    // The next start reads back every setting, and arms both slots again.
    const MainSettings saved = App::instance()->settings().current();
    QVERIFY(saved.AutoSort1Status && saved.AutoSort2Status && saved.AutoStartupStatus && saved.AS2SubFolder);
    QCOMPARE(saved.AS2Path, archive);
    delete w;
    App::instance()->resetForNewRun();
    QVERIFY(App::instance()->settings().current() == MainSettings{});
    w = shell.start();
    watch = &App::instance()->watchSlots();
    QVERIFY(App::instance()->settings().current() == saved);
    QVERIFY(watch->AS1Timer()->isActive() && watch->AS2Timer()->isActive());
    for (Controls::RoundRectangle *pill : {w->BGSubFolder(), w->BGaf(), w->BGas(), w->BGaq()})
        QCOMPARE(pill->fillColor(), QColor(131, 134, 117));
    QVERIFY(QFileInfo::exists(shell.env.config() + "autostart/com.Pelmoria.Startup.desktop"));
    // And the preferences window shows them.
    prefs = PrefWin::instance();
    QVERIFY(prefs->AutoSort2CB()->isChecked() && prefs->AS2SubFolderCB()->isChecked());
    QCOMPARE(prefs->AS2FolderPath()->text(), archive);
    QCOMPARE(prefs->AS2TimeMenu()->currentText(), QStringLiteral("Month"));
    delete prefs;
    LoginItem::setProgramPathForTesting({});
}

namespace {

// The one question open over the window, once it shows.
QMessageBox *openQuestion()
{
    QMessageBox *box = nullptr;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!Controls::openQuestions().isEmpty(), 10000); }();
    if (!Controls::openQuestions().isEmpty())
        box = Controls::openQuestions().first();
    return box;
}

QAbstractButton *buttonOf(QMessageBox *box, const QString &caption)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text().remove('&') == caption)
            return b;
    return nullptr;
}

// Box/a.jpg and Box/sub/c.jpg, both already in Pictures.
MainWin *startWithTwoConflicts(Shell &shell, QString *box, QString *pictures)
{
    *box = makeBox(shell.env);
    *pictures = shell.env.makeHomeFolder("Pictures");
    TestEnv::writeFile(*pictures + "a.jpg", "old a");
    TestEnv::writeFile(*pictures + "c.jpg", "old c");
    MainWin *w = startWith(shell, {});
    dropOnto(w, {*box + "a.jpg", *box + "sub/c.jpg"});
    return w;
}

} // namespace

// While the run waits at its question, the window is not blocked: it takes
// keys, commands and drops; Escape asks nothing on top of the open question,
// its stop question comes once the open one is answered.
void TstBatch::openQuestionLeavesTheWindowWorking()
{
    Shell shell;
    QString box, pictures;
    MainWin *w = startWithTwoConflicts(shell, &box, &pictures);
    w->SortButton()->click();
    QMessageBox *replace = openQuestion();
    QVERIFY(replace);
    QVERIFY(replace->text().contains("a.jpg"));
    QCOMPARE(replace->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(w->isEnabled() && w->SortButton()->isEnabled());
    QVERIFY(App::instance()->runs().busy());

    // A second Sort starts nothing; Escape in the window is a stop request
    // and puts up no second question.
    w->SortButton()->click();
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(App::instance()->runs().SortThread().StopSorting);
    QTest::qWait(100);
    QCOMPARE(Controls::openQuestions().size(), 1);

    buttonOf(replace, "Yes")->click();
    // The next file meets the stop request: now the run asks whether to go on.
    QTRY_VERIFY_WITH_TIMEOUT(!Controls::openQuestions().isEmpty() && Controls::openQuestions().first() != replace, 10000);
    QCOMPARE(Controls::openQuestions().size(), 1);
    QMessageBox *stop = Controls::openQuestions().first();
    QVERIFY(stop->standardButtons() & QMessageBox::No);
    QCOMPARE(TestEnv::readFile(pictures + "a.jpg"), QByteArray("a.jpg"));
    QVERIFY(stop->text().startsWith("Do you want to continue"));
    stop->button(QMessageBox::Yes)->click(); // go on

    QMessageBox *second = openQuestion();
    QVERIFY(second && second->text().contains("c.jpg"));
    buttonOf(second, "Replace all")->click();
    waitForRuns(w);
    QCOMPARE(TestEnv::readFile(pictures + "c.jpg"), QByteArray("sub/c.jpg"));
    QCOMPARE(targets(w), QStringList({"Pictures", "Pictures"}));
    QVERIFY(Controls::openQuestions().isEmpty());
}

void TstBatch::quitAnswersTheOpenQuestion_data()
{
    QTest::addColumn<bool>("atStopQuestion");
    QTest::addColumn<bool>("byKeys"); // Ctrl+Q in the question, else File > Quit
    QTest::newRow("replace question, File > Quit") << false << false;
    QTest::newRow("stop question, File > Quit") << true << false;
    QTest::newRow("replace question, Ctrl+Q in it") << false << true;
    QTest::newRow("stop question, Ctrl+Q in it") << true << true;
}

// Quitting with a question open answers it Cancel / No, stops the run and
// waits for it, stores the position and ends; nothing is replaced.
void TstBatch::quitAnswersTheOpenQuestion()
{
    QFETCH(bool, atStopQuestion);
    QFETCH(bool, byKeys);
    Shell shell;
    QString box, pictures;
    MainWin *w = startWithTwoConflicts(shell, &box, &pictures);
    QFile::remove(Paths::windowPositionFile());
    w->SortButton()->click();
    QMessageBox *question = openQuestion();
    QVERIFY(question);
    if (atStopQuestion) {
        QTest::keyClick(w, Qt::Key_Period);
        buttonOf(question, "Yes")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Controls::openQuestions().isEmpty() && Controls::openQuestions().first() != question,
                                 10000);
        question = Controls::openQuestions().first();
        QVERIFY(question->standardButtons() & QMessageBox::No);
    }
    QPointer<QMessageBox> open = question;
    if (byKeys) {
        question->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(question));
        QTest::keyClick(question, Qt::Key_Q, Qt::ControlModifier);
    } else {
        Menu::instance()->item("FileQuit")->trigger();
    }
    // Everything happened inside the close handling: nothing is left to wait for.
    QVERIFY(App::instance()->quitting());
    QVERIFY(!App::instance()->runs().SortThread().isRunning());
    QVERIFY(Controls::openQuestions().isEmpty());
    QVERIFY(!open || !open->isVisible());
    QVERIFY(QFileInfo::exists(Paths::windowPositionFile()));
    QCOMPARE(TestEnv::readFile(pictures + "c.jpg"), QByteArray("old c"));
    QCOMPARE(TestEnv::readFile(pictures + "a.jpg"), QByteArray(atStopQuestion ? "a.jpg" : "old a"));
    QVERIFY(QFileInfo::exists(box + "sub/c.jpg"));
}

// An undo whose batch a drop replaced meanwhile leaves the new batch's status
// line alone, "R e a d y" at its end included.
void TstBatch::undoOfAReplacedBatchLeavesItsStatus()
{
    Shell shell;
    const QString box = makeBox(shell.env);
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    MainWin *w = startWith(shell, {});
    dropOnto(w, {box + "a.jpg", box + "b.mp3"});
    w->SortButton()->click();
    waitForRuns(w);
    QVERIFY(QFileInfo::exists(pictures + "a.jpg"));

    // The undo is held at its first file while a new batch is dropped.
    QSemaphore reached, release;
    FaultInjection::Scope hold([&](FaultInjection::Op, const QString &path) {
        if (path.contains(QLatin1String("a.jpg")) && QThread::currentThread() != qApp->thread()) {
            reached.release();
            release.acquire();
        }
        return false;
    });
    w->UndoButton()->click();
    QVERIFY(reached.tryAcquire(1, 10000));
    dropOnto(w, {box + "b.mp3"});
    const QString newStatus = w->JobMonitorFeld()->text();
    QCOMPARE(newStatus, QStringLiteral("1 File  loaded."));
    release.release(1000);
    waitForRuns(w);
    QVERIFY(QFileInfo::exists(box + "a.jpg")); // the undo itself went through
    QCOMPARE(w->JobMonitorFeld()->text(), newStatus);
    QCOMPARE(rows(w), QStringList({"b.mp3"}));
    QVERIFY(w->SortButton()->isEnabled());
}

// A slot tick or a command that was already on its way when the quit began
// starts nothing: the quit has stopped and joined every run.
void TstBatch::noRunStartsOnceTheQuitBegan()
{
    Shell shell;
    MovableClock clock;
    const QString inbox = shell.env.makeHomeFolder("Inbox");
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    TestEnv::writeFile(inbox + "scan.jpg", "jpg");
    MainWin *w = startWith(shell, {{"AutoSort1Status_", "True"}, {"AS1Path_", inbox}, {"AS1MenuIDX_", "0"}});
    dropOnto(w, {inbox + "scan.jpg"});
    SlotController &watch = App::instance()->watchSlots();
    RunController &runs = App::instance()->runs();

    runs.stopForQuit();
    watch.stopForQuit();
    QVERIFY(!watch.AS1Timer()->isActive());
    clock.now = clock.now.addSecs(6 * 60); // slot 1 is due
    watch.tick();
    QVERIFY(!watch.AS1Thread().isRunning());
    QVERIFY(!runs.startSort());
    QVERIFY(!runs.startUndo());
    QTest::qWait(50);
    QVERIFY(QFileInfo::exists(inbox + "scan.jpg"));
    QVERIFY(!QFileInfo::exists(pictures + "scan.jpg"));
}

// A run whose thread cannot be made (the system out of threads) ends as a
// failed run: one message, nothing counts as running, and the next try works.
// Both watch slots are reached in that tick and are due again one interval on.
void TstBatch::runThatCannotStartEndsAsAFailedRun()
{
    Shell shell;
    MovableClock clock;
    const QString inbox = shell.env.makeHomeFolder("Inbox");
    const QString inbox2 = shell.env.makeHomeFolder("Inbox2");
    const QString pictures = shell.env.makeHomeFolder("Pictures");
    const QString box = makeBox(shell.env);
    TestEnv::writeFile(inbox + "scan.jpg", "jpg");
    TestEnv::writeFile(inbox2 + "scan2.jpg", "jpg");
    MainWin *w = startWith(shell, {{"AutoSort1Status_", "True"}, {"AS1Path_", inbox}, {"AS1MenuIDX_", "0"},
                                   {"AutoSort2Status_", "True"}, {"AS2Path_", inbox2}, {"AS2MenuIDX_", "0"}});
    dropOnto(w, {box + "a.jpg"});
    SlotController &watch = App::instance()->watchSlots();
    RunController &runs = App::instance()->runs();
    watch.AS1Timer()->stop(); // the test ticks by hand
    watch.AS2Timer()->stop();

    QStringList messages;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&messages] {
        for (QMessageBox *box : Controls::openQuestions()) {
            messages << box->text();
            box->accept();
        }
    });
    answer.start();
    const auto noThreads = [](FaultInjection::Op op, const QString &) {
        return op == FaultInjection::Op::StartThread;
    };
    {
        FaultInjection::Scope scope(noThreads);
        w->SortButton()->click();
        QVERIFY(!runs.busy());
    }
    QVERIFY(QFileInfo::exists(box + "a.jpg"));
    QVERIFY(w->SortButton()->isEnabled());
    // Threads to be had again: Sort runs, and leaves a sort to take back.
    w->SortButton()->click();
    waitForRuns(w);
    QVERIFY(QFileInfo::exists(pictures + "a.jpg"));
    {
        FaultInjection::Scope scope(noThreads);
        QVERIFY(!runs.startUndo());
        QVERIFY(!runs.busy());

        clock.now = clock.now.addSecs(6 * 60); // both slots due
        watch.tick();
        QVERIFY(!watch.AS1Thread().isRunning());
        QVERIFY(!watch.AS2Thread().isRunning());
        QCOMPARE(*watch.nextSortTime(1), clock.now.addSecs(5 * 60));
        QCOMPARE(*watch.nextSortTime(2), clock.now.addSecs(5 * 60));
        watch.tick(); // not due again: no second message
        QTest::qWait(100);
    }
    QCOMPARE(messages, QStringList({
        QStringLiteral("Sort could not be started: the system cannot start another task at the moment. Please try again."),
        QStringLiteral("Undo could not be started: the system cannot start another task at the moment. Please try again."),
        QStringLiteral("Auto Sort 1 Message:\n\nAuto Sort 1 could not be started: the system cannot start another task at "
                       "the moment. Please try again."),
        QStringLiteral("Auto Sort 2 Message:\n\nAuto Sort 2 could not be started: the system cannot start another task at "
                       "the moment. Please try again."),
    }));
    QVERIFY(QFileInfo::exists(pictures + "a.jpg"));
    QVERIFY(w->UndoButton()->isEnabled());

    // Threads to be had again: Undo and the slots run.
    QVERIFY(runs.startUndo());
    waitForRuns(w);
    QVERIFY(QFileInfo::exists(box + "a.jpg"));
    clock.now = clock.now.addSecs(6 * 60);
    watch.tick();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pictures + "scan.jpg"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pictures + "scan2.jpg"), 5000);
}
