// The preferences window's Options and Auto Sort pages, offscreen: what the
// window shows of the settings, the watch-slot groups and their preview,
// "Save Changes" with its checks and its files, and "Factory Reset".
#include "TestEnv.h"
#include "SlotControllerTestAccess.h"

#include "app/App.h"
#include "mainwindow/MainWin.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/FileTypes.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/controls/AskUser.h"
#include "platform/controls/DesktopServices.h"
#include "preferences/PrefWin.h"
#include "rules/RuleFile.h"
#include "settings/LoginItem.h"
#include "settings/SettingsFiles.h"
#include "settings/StartupFiles.h"
#include "platform/controls/MessageWin.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace {

const QColor kBlack(0, 0, 0);
const QColor kMissing(217, 40, 0);
const QColor kSettingOn(131, 134, 117);
const QColor kSlotOn(153, 102, 51);
const QColor kPillOff(205, 205, 180);
const QString kPlaceholder = QStringLiteral("No source folder.");

QColor textColour(const QLabel *label) { return label->palette().color(QPalette::Active, QPalette::WindowText); }

// A private settings home as a first start leaves it, a clock standing still
// where the test puts it, and the application's state back at its defaults;
// the windows and seams it leaves behind are taken down with it.
struct Fixture
{
    TestEnv env;
    QDateTime now = QDateTime(QDate(2026, 7, 3), QTime(10, 0));
    Clock::Scope clock{[this] { return now; }};
    MessageLog boxes;
    QString inbox;
    QString outbox;

    Fixture()
    {
        StartupFiles::ensureSettingsFiles();
        App::instance()->settings().replace(MainSettings{});
        SlotController &watch = App::instance()->watchSlots();
        SlotControllerTestAccess::nextSortTime(watch, 1).reset();
        SlotControllerTestAccess::nextSortTime(watch, 2).reset();
        watch.AS1Timer()->stop();
        watch.AS2Timer()->stop();
        App::instance()->rules().rebuild();
        LoginItem::setProgramPathForTesting(QStringLiteral("/opt/Pelmoria Apps/pelmoria"));
        inbox = env.makeHomeFolder(QStringLiteral("Inbox"));
        outbox = env.makeHomeFolder(QStringLiteral("Outbox"));
    }
    ~Fixture()
    {
        delete PrefWin::existing();
        delete MessageWin::existing();
        FaultInjection::install({});
        DesktopServices::setOpener({});
        PrefWin::setFolderChooser({});
        LoginItem::setProgramPathForTesting({});
        App::instance()->settings().replace(MainSettings{});
        App::instance()->watchSlots().AS1Timer()->stop();
        App::instance()->watchSlots().AS2Timer()->stop();
        App::instance()->rules().rebuild();
    }
    const MainSettings &settings() { return App::instance()->settings().current(); }
    void edit(const std::function<void(MainSettings &)> &change) { editSettings(App::instance()->settings(), change); }
    SlotController &watch() { return App::instance()->watchSlots(); }
    QStringList messageLines() const
    {
        MessageWin *m = MessageWin::existing();
        if (!m)
            return {};
        return {m->txtMessage1()->text(), m->txtMessage2()->text(), m->txtMessage3()->text()};
    }
    QByteArray settingsBytes() const { return TestEnv::readFile(Paths::mainSettingsFile()); }
};

// Drops `paths` at a point of the "Auto Sort" page, as the window system does.
// `raw`, when given, is put before the paths as an URL line of its own (bytes
// that need not be UTF-8).
void dropOnPage(PrefWin *w, const QPoint &at, const QStringList &paths, const QByteArray &raw = {})
{
    QWidget *page = w->TabMenu()->page(PrefWin::kAutoSortPage);
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    if (!raw.isEmpty())
        mime.setData(QStringLiteral("text/uri-list"), raw + "\r\n" + mime.data(QStringLiteral("text/uri-list")));
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(page, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(page, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(page, &drop);
}

QPoint groupPoint(PrefWin *w, int slot)
{
    return w->get<QWidget>(QStringLiteral("AutoSortGroup%1").arg(slot))->geometry().topLeft() + QPoint(12, 100);
}

// Puts a folder into a slot's group the way the user does: by the chooser.
void chooseFolder(PrefWin *w, int slot, const QString &folder)
{
    PrefWin::setFolderChooser([folder](QWidget *, std::function<void(const QString &)> chosen) { chosen(folder); });
    w->get<QPushButton>(QStringLiteral("ButtChooseFolderAS%1").arg(slot))->click();
    PrefWin::setFolderChooser({});
}

} // namespace

class TstPrefSettings : public QObject
{
    Q_OBJECT
private slots:
    void openShowsTheSettingsInForce();
    void previewForEveryRow_data();
    void previewForEveryRow();
    void previewCarriesOver_data();
    void previewCarriesOver();
    void previewKeepsTextAndSlot();

    void droppedFolderBecomesTheSlotsFolder();
    void chooserFillsOnlyItsSlot();
    void slotBoxNeedsItsFolder_data();
    void slotBoxNeedsItsFolder();
    void logFilesOpensTheFolder();

    void saveRefusesAFolderCheck_data();
    void saveRefusesAFolderCheck();
    void saveAppliesAndWrites();
    void saveKeepsUnchangedSlotsAndReschedulesChangedOnes();
    void saveDefaultsWritesFirstStartBytes();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void fullDiskSaveChangesChangesNothing();

    void factoryResetRestoresTheFirstStart();
    void factoryResetNamesWhatStays();
};

// ---- opening ---------------------------------------------------------------------

void TstPrefSettings::openShowsTheSettingsInForce()
{
    Fixture f;
    f.edit([&](MainSettings &s) {
        s.AddFilesStatus = true;
        s.AutoStartupStatus = true;
        s.AutoSort1Status = true; // its folder has gone: the box refuses it
        s.AS1Path = f.env.home() + "Gone/";
        s.AS1MenuIDX = 2;
        s.AutoSort2Status = true;
        s.AS2Path = f.outbox;
        s.AS2MenuIDX = 5;
        s.AS2SubFolder = true;
    });
    SlotControllerTestAccess::nextSortTime(f.watch(), 1) = QDateTime(QDate(2020, 11, 3), QTime(9, 5));
    SlotControllerTestAccess::nextSortTime(f.watch(), 2) = QDateTime(QDate(2026, 7, 3), QTime(10, 30));
    PrefWin *w = PrefWin::instance();

    QVERIFY(!w->SubFolderStatusCheckBox()->isChecked());
    QVERIFY(w->AddFilesStatusCheckBox()->isChecked());
    QVERIFY(!w->AutoQuitStatusCheckBox()->isChecked());
    QVERIFY(w->StartupStatusCheckBox()->isChecked());
    // Slot 1: shown red, box cleared again, title pill off; the time it
    // stands scheduled for follows the program's setting, not the box.
    QCOMPARE(w->AS1FolderPath()->text(), f.env.home() + "Gone/");
    QCOMPARE(textColour(w->AS1FolderPath()), kMissing);
    QVERIFY(!w->AutoSort1CB()->isChecked());
    QVERIFY(!w->bgAS1()->isEnabled());
    QVERIFY(!w->txtAS1()->isEnabled());
    QCOMPARE(w->txtAS1LastSort()->text(), QStringLiteral("09:05  03/11/2020"));
    QCOMPARE(w->AS1TimeMenu()->listIndex(), 2);
    QCOMPARE(w->txtAS1NextSort()->text(), QStringLiteral("10:15  03/07/2026"));
    // Slot 2: all there.
    QCOMPARE(textColour(w->AS2FolderPath()), kBlack);
    QVERIFY(w->AutoSort2CB()->isChecked());
    QVERIFY(w->bgAS2()->isEnabled());
    QVERIFY(w->AS2SubFolderCB()->isChecked());
    QCOMPARE(w->AS2TimeMenu()->currentText(), QStringLiteral("45 mins"));
    QCOMPARE(w->txtAS2NextSort()->text(), QStringLiteral("10:45  03/07/2026"));
    QCOMPARE(w->txtAS2LastSort()->text(), QStringLiteral("10:30  03/07/2026"));
    // Opening changed nothing of the program's.
    QVERIFY(f.settings().AutoSort1Status);
    delete w;

    // A slot that is off shows "Not Set.", whatever time it last held.
    f.edit([](MainSettings &s) {
        s.AutoSort2Status = false;
        s.AS2Path = kPlaceholder;
    });
    w = PrefWin::instance();
    QCOMPARE(w->txtAS2LastSort()->text(), QStringLiteral("Not Set."));
    QCOMPARE(w->AS2FolderPath()->text(), kPlaceholder);
    QCOMPARE(textColour(w->AS2FolderPath()), kMissing);
}

// ---- interval menu and preview ---------------------------------------------------

void TstPrefSettings::previewForEveryRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected"); // at 10:00 on 3 July 2026; empty: a separator
    const char *const expected[22] = {
        "10:05  03/07/2026", "10:10  03/07/2026", "10:15  03/07/2026", "10:20  03/07/2026", "10:30  03/07/2026",
        "10:45  03/07/2026", nullptr,             "11:00  03/07/2026", "12:00  03/07/2026", "15:00  03/07/2026",
        "22:00  03/07/2026", nullptr,             "10:00  04/07/2026", "10:00  05/07/2026", "10:00  06/07/2026",
        "10:00  08/07/2026", nullptr,             "10:00  10/07/2026", "10:00  17/07/2026", "10:00  24/07/2026",
        nullptr,             "10:00  31/07/2026",
    };
    for (int row = 0; row < 22; ++row)
        QTest::addRow("row %d", row) << row << (expected[row] ? QString::fromLatin1(expected[row]) : QString());
}

void TstPrefSettings::previewForEveryRow()
{
    QFETCH(int, row);
    QFETCH(QString, expected);
    Fixture f;
    PrefWin *w = PrefWin::instance();
    w->txtAS1NextSort()->setText(QStringLiteral("before"));
    w->AS1TimeMenu()->setListIndex(row);
    if (expected.isEmpty()) {
        // A separator cannot be chosen; setting it leaves the preview alone.
        QCOMPARE(w->txtAS1NextSort()->text(), QStringLiteral("before"));
        return;
    }
    QCOMPARE(w->AS1TimeMenu()->listIndex(), row);
    QCOMPARE(w->txtAS1NextSort()->text(), expected);
}

void TstPrefSettings::previewCarriesOver_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");
    QTest::newRow("45 mins are 45 minutes") << QDateTime(QDate(2026, 7, 3), QTime(10, 0)) << 5 << "10:45  03/07/2026";
    QTest::newRow("into the next year") << QDateTime(QDate(2026, 12, 31), QTime(23, 58)) << 0 << "00:03  01/01/2027";
    QTest::newRow("into March") << QDateTime(QDate(2027, 2, 28), QTime(23, 30)) << 7 << "00:30  01/03/2027";
    QTest::newRow("24-hour clock") << QDateTime(QDate(2026, 11, 5), QTime(14, 7)) << 10 << "02:07  06/11/2026";
    QTest::newRow("Month is four weeks") << QDateTime(QDate(2026, 1, 31), QTime(10, 0)) << 21 << "10:00  28/02/2026";
    QTest::newRow("2 Weeks over New Year") << QDateTime(QDate(2026, 12, 20), QTime(8, 15)) << 18 << "08:15  03/01/2027";
    QTest::newRow("leading zeros") << QDateTime(QDate(2026, 7, 3), QTime(8, 55)) << 1 << "09:05  03/07/2026";
    QTest::newRow("a year of five digits") << QDateTime(QDate(9999, 12, 31), QTime(12, 0)) << 12
                                           << "12:00  01/01/10000";
}

void TstPrefSettings::previewCarriesOver()
{
    QFETCH(QDateTime, now);
    QFETCH(int, row);
    QFETCH(QString, expected);
    Fixture f;
    f.now = now;
    PrefWin *w = PrefWin::instance();
    w->AS2TimeMenu()->setListIndex(row);
    QCOMPARE(w->txtAS2NextSort()->text(), expected);
}

void TstPrefSettings::previewKeepsTextAndSlot()
{
    Fixture f;
    f.edit([](MainSettings &s) { s.AS1MenuIDX = 3; });
    PrefWin *w = PrefWin::instance();
    const QString slot1 = w->txtAS1NextSort()->text();
    QCOMPARE(slot1, QStringLiteral("10:20  03/07/2026"));
    // Slot 2's popup writes only slot 2's preview; choosing writes no setting.
    f.now = f.now.addSecs(3600);
    w->AS2TimeMenu()->setListIndex(7);
    QCOMPARE(w->txtAS2NextSort()->text(), QStringLiteral("12:00  03/07/2026"));
    QCOMPARE(w->txtAS1NextSort()->text(), slot1);
    QCOMPARE(f.settings().AS2MenuIDX, 0);
    QVERIFY(!f.watch().nextSortTime(2));
    // Rows that name no interval leave the text as it was.
    for (int row : {-1, 6, 22, 40}) {
        w->AS2TimeMenu()->setCurrentIndex(row);
        w->TimeMenu_Change(2);
        QCOMPARE(w->txtAS2NextSort()->text(), QStringLiteral("12:00  03/07/2026"));
    }
}

// ---- the watch-slot groups ---------------------------------------------------------

void TstPrefSettings::droppedFolderBecomesTheSlotsFolder()
{
    Fixture f;
    TestEnv::writeFile(f.inbox + "scan.jpg", "jpg");
    f.edit([&](MainSettings &s) {
        s.AutoSort1Status = true;
        s.AS1Path = f.env.home() + "Gone/";
    });
    PrefWin *w = PrefWin::showWindow(false);
    w->TabMenu()->setCurrentPage(PrefWin::kAutoSortPage);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(textColour(w->AS1FolderPath()), kMissing);

    // Two folders: the first counts, stored with its separator, shown black;
    // the box and the pill keep their state.
    dropOnPage(w, groupPoint(w, 1), {f.outbox.chopped(1), f.inbox});
    QCOMPARE(w->AS1FolderPath()->text(), f.outbox);
    QCOMPARE(textColour(w->AS1FolderPath()), kBlack);
    QVERIFY(!w->AutoSort1CB()->isChecked());
    QVERIFY(!w->bgAS1()->isEnabled());
    QCOMPARE(w->AS2FolderPath()->text(), kPlaceholder);

    // A first item that is a file: nothing, even with a folder after it.
    dropOnPage(w, groupPoint(w, 1), {f.inbox + "scan.jpg", f.inbox});
    QCOMPARE(w->AS1FolderPath()->text(), f.outbox);
    // A first item whose name is no valid UTF-8: nothing either; the folder
    // after it never stands in for it.
    dropOnPage(w, groupPoint(w, 1), {f.inbox}, "file://" + QFile::encodeName(f.env.home()).toPercentEncoding("/") + "bad%FF");
    QCOMPARE(w->AS1FolderPath()->text(), f.outbox);

    // Slot 2's group takes it for slot 2 alone; outside both groups nothing.
    dropOnPage(w, groupPoint(w, 2), {f.inbox});
    QCOMPARE(w->AS2FolderPath()->text(), f.inbox);
    QCOMPARE(w->AS1FolderPath()->text(), f.outbox);
    dropOnPage(w, QPoint(5, 5), {f.env.home()});
    QCOMPARE(w->AS1FolderPath()->text(), f.outbox);
    QCOMPARE(w->AS2FolderPath()->text(), f.inbox);
    // Nothing reaches the program until it is saved.
    QCOMPARE(f.settings().AS1Path, f.env.home() + "Gone/");
}

void TstPrefSettings::chooserFillsOnlyItsSlot()
{
    Fixture f;
    PrefWin *w = PrefWin::instance();
    int asked = 0;
    PrefWin::setFolderChooser([&asked](QWidget *parent, std::function<void(const QString &)>) {
        QVERIFY(qobject_cast<PrefWin *>(parent));
        ++asked; // cancelled: never answered
    });
    w->ButtChooseFolderAS2()->click();
    QCOMPARE(asked, 1);
    QCOMPARE(w->AS2FolderPath()->text(), kPlaceholder);
    QCOMPARE(textColour(w->AS2FolderPath()), kMissing);

    chooseFolder(w, 2, f.inbox.chopped(1));
    QCOMPARE(w->AS2FolderPath()->text(), f.inbox);
    QCOMPARE(textColour(w->AS2FolderPath()), kBlack);
    QCOMPARE(w->AS1FolderPath()->text(), kPlaceholder);
    QCOMPARE(textColour(w->AS1FolderPath()), kMissing);

    // The desktop's own chooser: window-modal to the preferences window,
    // nothing waits for it, and its answer fills the slot.
    w->ButtChooseFolderAS1()->click();
    auto *dialog = w->findChild<QFileDialog *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(f.env.home());
    dialog->selectFile(f.outbox.chopped(1));
    QMetaObject::invokeMethod(dialog, "accept");
    QCOMPARE(w->AS1FolderPath()->text(), f.outbox);
    QTRY_VERIFY(!w->findChild<QFileDialog *>());

    // An answer that comes after the window has gone is dropped.
    std::function<void(const QString &)> late;
    PrefWin::setFolderChooser([&late](QWidget *, std::function<void(const QString &)> chosen) { late = chosen; });
    w->ButtChooseFolderAS1()->click();
    delete w;
    late(f.outbox);
    QVERIFY(!PrefWin::existing());
}

void TstPrefSettings::slotBoxNeedsItsFolder_data()
{
    QTest::addColumn<QString>("folder"); // the text in the path label; "$" is the home folder
    QTest::addColumn<bool>("present");
    QTest::newRow("an existing folder") << "$Inbox/" << true;
    QTest::newRow("a file where the folder was") << "$Inbox/scan.jpg" << true;
    QTest::newRow("the placeholder") << kPlaceholder << false;
    QTest::newRow("a missing folder") << "$Gone/" << false;
    // Texts that are no absolute paths name nothing, even where the working
    // folder holds an item of that name.
    QTest::newRow("the placeholder in a folder holding it") << "No source folder." << false;
    QTest::newRow("a relative path") << "Inbox" << false;
}

void TstPrefSettings::slotBoxNeedsItsFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, present);
    Fixture f;
    TestEnv::writeFile(f.inbox + "scan.jpg", "jpg");
    QDir().mkpath(f.env.home() + kPlaceholder);
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(f.env.home());
    folder.replace(QLatin1Char('$'), f.env.home());
    PrefWin *w = PrefWin::instance();
    w->AS1FolderPath()->setText(folder);

    w->AutoSort1CB()->click();
    QCOMPARE(w->AutoSort1CB()->isChecked(), present);
    QCOMPARE(w->bgAS1()->isEnabled(), present);
    QCOMPARE(w->txtAS1()->isEnabled(), present);
    QCOMPARE(textColour(w->AS1FolderPath()), present ? kBlack : kMissing);
    // Slot 2 is not touched.
    QVERIFY(w->bgAS2()->isEnabled());
    if (present) {
        // Cleared: the pill goes off, the path stays black ...
        w->AutoSort1CB()->click();
        QVERIFY(!w->bgAS1()->isEnabled());
        QCOMPARE(textColour(w->AS1FolderPath()), kBlack);
        // ... or turns red when the folder has gone meanwhile.
        w->AutoSort1CB()->click();
        QVERIFY(QDir(f.inbox).removeRecursively());
        w->AutoSort1CB()->click();
        QVERIFY(!w->bgAS1()->isEnabled());
        QCOMPARE(textColour(w->AS1FolderPath()), kMissing);
    }
    QDir::setCurrent(oldCwd);
}

void TstPrefSettings::logFilesOpensTheFolder()
{
    Fixture f;
    QList<QUrl> opened;
    bool opens = true;
    DesktopServices::setOpener([&](const QUrl &url) {
        opened << url;
        return opens;
    });
    PrefWin *w = PrefWin::instance();
    w->ButtLogFolderAS2()->click();
    QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(Paths::logFolder() + "AutoSort-2")}));
    QVERIFY(!MessageWin::existing());

    // The file manager cannot be asked: a plain message box with the whole
    // text, not the one-line notice, which would cut it off.
    opens = false;
    w->ButtLogFolderAS1()->click();
    QCOMPARE(opened.last(), QUrl::fromLocalFile(Paths::logFolder() + "AutoSort-1"));
    QVERIFY(!MessageWin::existing());
    QCOMPARE(Controls::openQuestions().size(), 1);
    QMessageBox *box = Controls::openQuestions().first();
    QCOMPARE(box->text(),
             QStringLiteral("Can't open the folder.As the request sent to the file manager failed for some unknown reason."));
    QTest::keyClick(box, Qt::Key_Escape); // its only button, by the keyboard
    QVERIFY(Controls::openQuestions().isEmpty());

    // A missing folder is said so, with the other lines emptied.
    MessageWin::instance()->txtMessage2()->setText(QStringLiteral("left over"));
    MessageWin::instance()->txtMessage3()->setText(QStringLiteral("left over"));
    QVERIFY(QDir(Paths::logFolder() + "AutoSort-1").removeRecursively());
    w->ButtLogFolderAS1()->click();
    QCOMPARE(opened.size(), 2);
    QCOMPARE(f.messageLines(), QStringList({"The Log file folder does not exist.", "", ""}));
}

// ---- Save Changes ------------------------------------------------------------------

void TstPrefSettings::saveRefusesAFolderCheck_data()
{
    QTest::addColumn<QString>("path1"); // "$" is the home folder
    QTest::addColumn<bool>("on1");
    QTest::addColumn<QString>("path2");
    QTest::addColumn<bool>("on2");
    QTest::addColumn<bool>("sameFolderMessage");
    QTest::addColumn<bool>("off1"); // the box switched off by the check
    QTest::addColumn<bool>("off2");
    QTest::newRow("both missing") << "$Gone1/" << true << "$Gone2/" << true << false << true << true;
    QTest::newRow("only slot 2 on, missing") << "$Gone1/" << false << "$Gone2/" << true << false << false << true;
    QTest::newRow("on with the placeholder") << kPlaceholder << true << "$Outbox/" << false << false << true << false;
    QTest::newRow("missing and the same text") << "$Gone/" << true << "$Gone/" << true << false << true << true;
    QTest::newRow("the same folder") << "$Inbox/" << true << "$Inbox/" << true << true << false << true;
}

void TstPrefSettings::saveRefusesAFolderCheck()
{
    QFETCH(QString, path1);
    QFETCH(bool, on1);
    QFETCH(QString, path2);
    QFETCH(bool, on2);
    QFETCH(bool, sameFolderMessage);
    QFETCH(bool, off1);
    QFETCH(bool, off2);
    Fixture f;
    path1.replace(QLatin1Char('$'), f.env.home());
    path2.replace(QLatin1Char('$'), f.env.home());
    const MainSettings before = f.settings();
    const QByteArray fileBefore = f.settingsBytes();
    PrefWin *w = PrefWin::showWindow(false);
    w->SubFolderStatusCheckBox()->setChecked(true);
    w->StartupStatusCheckBox()->setChecked(true);
    w->AS1FolderPath()->setText(path1);
    w->AS2FolderPath()->setText(path2);
    {
        // The boxes as a stored setting can leave them: on, whatever the label says.
        const QSignalBlocker quiet1(w->AutoSort1CB());
        const QSignalBlocker quiet2(w->AutoSort2CB());
        w->AutoSort1CB()->setChecked(on1);
        w->AutoSort2CB()->setChecked(on2);
    }

    w->ButtSavePreferences()->click();
    if (sameFolderMessage)
        QCOMPARE(f.messageLines(), QStringList({"Auto Sort 1 and Auto Sort 2 can NOT use the same folder.",
                                                "Auto Sort 2 is switched off.",
                                                "In order to switch on Auto Sort 2, please choose another folder."}));
    else
        QCOMPARE(f.messageLines(), QStringList({"The folder of Auto Sort function does not exist.",
                                                "Auto Sort function is switched off.",
                                                "In order to switch on Auto Sort, please choose another folder."}));
    QCOMPARE(w->AutoSort1CB()->isChecked(), on1 && !off1);
    QCOMPARE(w->AutoSort2CB()->isChecked(), on2 && !off2);
    if (off1) {
        QCOMPARE(textColour(w->AS1FolderPath()), kMissing);
        QVERIFY(!w->bgAS1()->isEnabled());
    }
    if (off2) {
        QCOMPARE(textColour(w->AS2FolderPath()), sameFolderMessage ? kBlack : kMissing);
        QVERIFY(!w->bgAS2()->isEnabled());
    }
    QCOMPARE(w->AS2FolderPath()->text(), path2); // the label keeps its text
    // Nothing saved, nothing applied, the window still open.
    QVERIFY(f.settings() == before);
    QCOMPARE(f.settingsBytes(), fileBefore);
    QVERIFY(!QFileInfo::exists(LoginItem::entryPath()));
    QVERIFY(!f.watch().AS1Timer()->isActive() && !f.watch().AS2Timer()->isActive());
    QVERIFY(PrefWin::existing() && w->isVisible());

    // The next press passes the check and saves the slot as off.
    MessageWin::existing()->ButtOk()->click();
    w->ButtSavePreferences()->click();
    QTRY_VERIFY(!PrefWin::existing());
    QCOMPARE(f.settings().AutoSort2Status, on2 && !off2);
    QVERIFY(f.settings().SubFolderStatus);
    QVERIFY(loadMainSettings().value == f.settings());
}

void TstPrefSettings::saveAppliesAndWrites()
{
    Fixture f;
    MainWin *main = MainWin::instance();
    main->colourPills();
    // A folder whose name needs escaping and is no ASCII.
    const QString odd = f.env.makeHomeFolder(QStringLiteral("Fotos & <Ümlaute> \"x\""));
    PrefWin *w = PrefWin::showWindow(false);
    w->SubFolderStatusCheckBox()->setChecked(true);
    w->AutoQuitStatusCheckBox()->setChecked(true);
    w->StartupStatusCheckBox()->setChecked(true);
    chooseFolder(w, 1, odd);
    w->AutoSort1CB()->setChecked(true);
    w->AS1TimeMenu()->setListIndex(12);
    w->AS1SubFolderCB()->setChecked(true);
    w->ButtSavePreferences()->click();
    QTRY_VERIFY(!PrefWin::existing());
    QVERIFY(!MessageWin::existing());

    MainSettings expected;
    expected.SubFolderStatus = true;
    expected.AutoQuitStatus = true;
    expected.AutoStartupStatus = true;
    expected.AutoSort1Status = true;
    expected.AS1MenuIDX = 12;
    expected.AS1Path = odd;
    expected.AS1SubFolder = true;
    QVERIFY(f.settings() == expected);
    // The file holds the same, the path exactly.
    const MainSettingsRead back = loadMainSettings();
    QVERIFY(back.ok());
    QVERIFY(back.value == expected);
    // Slot 1 is due a day from now and its timer runs; slot 2 untouched.
    QCOMPARE(*f.watch().nextSortTime(1), QDateTime(QDate(2026, 7, 4), QTime(10, 0)));
    QVERIFY(f.watch().AS1Timer()->isActive());
    QVERIFY(!f.watch().nextSortTime(2));
    QVERIFY(!f.watch().AS2Timer()->isActive());
    // The login item starts this program.
    QVERIFY(TestEnv::readFile(LoginItem::entryPath()).contains("Exec=\"/opt/Pelmoria Apps/pelmoria\"\n"));
    // The pills show the settings in force.
    QCOMPARE(main->BGSubFolder()->fillColor(), kSettingOn);
    QCOMPARE(main->BGaf()->fillColor(), kPillOff);
    QCOMPARE(main->BGas()->fillColor(), kSettingOn);
    QCOMPARE(main->BGaq()->fillColor(), kSettingOn);
    QCOMPARE(main->BGAS1()->fillColor(), kSlotOn);
    QCOMPARE(main->BGAS2()->fillColor(), kPillOff);

    // Opened again, the window shows what was saved; with the option off
    // the next save removes the login item.
    w = PrefWin::instance();
    QCOMPARE(w->AS1FolderPath()->text(), odd);
    QCOMPARE(w->txtAS1LastSort()->text(), QStringLiteral("10:00  04/07/2026"));
    w->StartupStatusCheckBox()->setChecked(false);
    w->ButtSavePreferences()->click();
    QTRY_VERIFY(!PrefWin::existing());
    QVERIFY(!QFileInfo::exists(LoginItem::entryPath()));
    QCOMPARE(main->BGas()->fillColor(), kPillOff);
}

void TstPrefSettings::saveKeepsUnchangedSlotsAndReschedulesChangedOnes()
{
    Fixture f;
    MainWin *main = MainWin::instance();
    f.edit([&](MainSettings &s) {
        s.AutoSort1Status = s.AutoSort2Status = true;
        s.AS1Path = f.inbox;
        s.AS2Path = f.outbox;
        s.AS1MenuIDX = 7;
        s.AS2MenuIDX = 7;
    });
    const MainSettings s = f.settings();
    const QDateTime soon = f.now.addSecs(60);
    SlotControllerTestAccess::nextSortTime(f.watch(), 1) = soon;
    SlotControllerTestAccess::nextSortTime(f.watch(), 2) = soon;
    f.watch().AS1Timer()->start();
    f.watch().AS2Timer()->start();

    // Nothing changed: both keep their times and timers; the file is written all the same.
    QFile::remove(Paths::mainSettingsFile());
    f.now = f.now.addSecs(10);
    PrefWin::instance()->ButtSavePreferences()->click();
    QCOMPARE(*f.watch().nextSortTime(1), soon);
    QCOMPARE(*f.watch().nextSortTime(2), soon);
    QVERIFY(f.watch().AS1Timer()->isActive() && f.watch().AS2Timer()->isActive());
    QVERIFY(loadMainSettings().value == s);

    // Only slot 1's subfolders setting changed: it is due one interval from
    // now, even though that is later than it stood.
    PrefWin *w = PrefWin::instance();
    w->AS1SubFolderCB()->setChecked(true);
    w->ButtSavePreferences()->click();
    QCOMPARE(*f.watch().nextSortTime(1), f.now.addSecs(3600));
    QCOMPARE(*f.watch().nextSortTime(2), soon);

    // Slot 1 switched off while slot 2 stays on: its timer stops, the
    // next-time display goes until slot 2's next tick, its time is kept.
    main->txtNextSortTime()->show();
    main->BGNextSortTime()->show();
    w = PrefWin::instance();
    w->AutoSort1CB()->setChecked(false);
    w->ButtSavePreferences()->click();
    QVERIFY(!f.watch().AS1Timer()->isActive());
    QVERIFY(f.watch().AS2Timer()->isActive());
    QVERIFY(main->txtNextSortTime()->isHidden());
    QVERIFY(main->BGNextSortTime()->isHidden());
    QCOMPARE(*f.watch().nextSortTime(1), f.now.addSecs(3600));
    QVERIFY(!f.settings().AutoSort1Status);
    QCOMPARE(main->BGAS1()->fillColor(), kPillOff);
    QCOMPARE(main->BGAS2()->fillColor(), kSlotOn);
    QTRY_VERIFY_WITH_TIMEOUT(!main->txtNextSortTime()->isHidden(), 3000);
}

void TstPrefSettings::saveDefaultsWritesFirstStartBytes()
{
    Fixture f;
    const QByteArray firstStart = f.settingsBytes();
    QVERIFY(!firstStart.isEmpty());
    PrefWin::instance()->ButtSavePreferences()->click();
    QCOMPARE(f.settingsBytes(), firstStart);
}

void TstPrefSettings::failedWriteChangesNothing_data()
{
    QTest::addColumn<bool>("loginItemFails"); // else the settings file
    QTest::addColumn<bool>("optionOn");
    QTest::newRow("settings file") << false << true;
    QTest::newRow("writing the login item") << true << true;
    QTest::newRow("removing the login item") << true << false;
}

void TstPrefSettings::failedWriteChangesNothing()
{
    QFETCH(bool, loginItemFails);
    QFETCH(bool, optionOn);
    Fixture f;
    MainWin *main = MainWin::instance();
    main->colourPills();
    if (!optionOn) {
        f.edit([](MainSettings &s) { s.AutoStartupStatus = true; });
        QVERIFY(LoginItem::write(LoginItem::programPath()).ok());
    }
    const MainSettings before = f.settings();
    const QByteArray fileBefore = f.settingsBytes();
    const QByteArray loginBefore = TestEnv::readFile(LoginItem::entryPath());
    PrefWin *w = PrefWin::instance();
    w->StartupStatusCheckBox()->setChecked(optionOn);
    w->AddFilesStatusCheckBox()->setChecked(true);
    chooseFolder(w, 1, f.inbox);
    w->AutoSort1CB()->setChecked(true);
    w->RuleList()->moveRow(0, 2);
    w->RuleList_DragReorderRows(2, -1);
    const QStringList rulesBefore = QDir(Paths::rulesFolder()).entryList(QDir::Files);

    FaultInjection::Scope fault([loginItemFails](FaultInjection::Op op, const QString &path) {
        const bool loginItem = path.endsWith(QStringLiteral(".desktop"));
        return (op == FaultInjection::Op::WriteFile || op == FaultInjection::Op::Remove) && loginItem == loginItemFails;
    });
    w->ButtSavePreferences()->click();

    // Told, naming the file; nothing of the program's changed, the settings
    // file has its content back, the window stays open with the edits.
    QCOMPARE(f.boxes.shown.size(), 1);
    const QString named = loginItemFails ? LoginItem::entryPath() : Paths::mainSettingsFile();
    QVERIFY2(f.boxes.shown.first().contains(named), qPrintable(f.boxes.shown.first()));
    QVERIFY(f.settings() == before);
    QCOMPARE(f.settingsBytes(), fileBefore);
    QCOMPARE(TestEnv::readFile(LoginItem::entryPath()), loginBefore);
    QVERIFY(!f.watch().AS1Timer()->isActive());
    QVERIFY(!f.watch().nextSortTime(1));
    QCOMPARE(main->BGaf()->fillColor(), kPillOff);
    QCOMPARE(main->BGAS1()->fillColor(), kPillOff);
    QCOMPARE(QDir(Paths::rulesFolder()).entryList(QDir::Files), rulesBefore); // the order waits too
    QVERIFY(PrefWin::existing() && w->orderChanged());
    QVERIFY(w->AutoSort1CB()->isChecked());
}

// A full disk (a file-size limit in a child process): "Save Changes" keeps the
// settings file whole, says so, writes no login item and leaves the window
// open with the edits.
void TstPrefSettings::fullDiskSaveChangesChangesNothing()
{
    Fixture f;
    const QByteArray fileBefore = f.settingsBytes();
    PrefWin *w = PrefWin::instance();
    const QString complaint = TestEnv::inChild(
        [&]() -> QString {
            const MainSettings before = f.settings();
            w->StartupStatusCheckBox()->setChecked(true);
            w->AddFilesStatusCheckBox()->setChecked(true);
            w->ButtSavePreferences()->click();
            if (f.boxes.shown.size() != 1 || !f.boxes.shown.first().contains(Paths::mainSettingsFile()))
                return QStringLiteral("told: ") + f.boxes.shown.join(QLatin1Char('|'));
            if (!(f.settings() == before))
                return QStringLiteral("the program took the settings");
            if (QFileInfo::exists(LoginItem::entryPath()))
                return QStringLiteral("the login item was written");
            if (PrefWin::existing() != w || !w->AddFilesStatusCheckBox()->isChecked())
                return QStringLiteral("the window did not stay open with the edits");
            return QString();
        },
        {200, false});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    QCOMPARE(f.settingsBytes(), fileBefore);
    QVERIFY(!QFileInfo::exists(LoginItem::entryPath()));
}

// ---- Factory Reset -----------------------------------------------------------------

void TstPrefSettings::factoryResetRestoresTheFirstStart()
{
    Fixture f;
    const QByteArray firstStartSettings = f.settingsBytes();
    const QString rules = Paths::rulesFolder();
    QMap<QString, QByteArray> firstStartRules;
    for (const QString &name : QDir(rules).entryList(QDir::Files))
        firstStartRules.insert(name, TestEnv::readFile(rules + name));
    QCOMPARE(firstStartRules.size(), 5);
    f.env.makeHomeFolder(QStringLiteral("Pictures"));

    // A program far from its first start: other rules, the user's own file,
    // a hidden file, the login item, both slots on and scheduled.
    for (const QString &name : firstStartRules.keys())
        QFile::remove(rules + name);
    QVERIFY(PlistTemplateWriter::write(rules + "00000-Rule9.plist", {{"EXT_", "txt"}}).ok());
    TestEnv::writeFile(rules + "notes.txt", "the user's");
    TestEnv::writeFile(rules + ".hidden", "kept");
    App::instance()->rules().rebuild();
    f.edit([&](MainSettings &s) {
        s.SubFolderStatus = s.AddFilesStatus = s.AutoQuitStatus = s.AutoStartupStatus = true;
        s.AutoSort1Status = s.AutoSort2Status = true;
        s.AS1Path = f.inbox;
        s.AS2Path = f.outbox;
        s.AS1MenuIDX = 12;
        s.AS2SubFolder = true;
    });
    QVERIFY(writeMainSettings(f.settings()).ok());
    QVERIFY(LoginItem::write(LoginItem::programPath()).ok());
    MainWin *main = MainWin::instance();
    main->colourPills();
    SlotControllerTestAccess::nextSortTime(f.watch(), 1) = SlotControllerTestAccess::nextSortTime(f.watch(), 2) = f.now.addDays(1);
    f.watch().AS1Timer()->start();
    f.watch().AS2Timer()->start();
    PrefWin *w = PrefWin::showWindow(false);
    w->SubFolderStatusCheckBox()->setChecked(false); // an unsaved edit, dropped

    w->ResetButton()->click();
    QTRY_VERIFY(!PrefWin::existing());
    QVERIFY(f.boxes.shown.isEmpty());
    // The files of a first start, the user's hidden file left alone.
    QCOMPARE(f.settingsBytes(), firstStartSettings);
    QMap<QString, QByteArray> after;
    for (const QString &name : QDir(rules).entryList(QDir::Files | QDir::Hidden))
        after.insert(name, TestEnv::readFile(rules + name));
    QCOMPARE(after.take(".hidden"), QByteArray("kept"));
    QCOMPARE(after, firstStartRules);
    QVERIFY(!QFileInfo::exists(LoginItem::entryPath()));
    // The state of a first start: settings, rule table, pills, count line.
    QVERIFY(f.settings() == MainSettings{});
    QCOMPARE(App::instance()->rules().current()->rules.size(), size_t(5));
    for (auto *pill : {main->BGSubFolder(), main->BGaf(), main->BGas(), main->BGaq(), main->BGAS1(), main->BGAS2()})
        QCOMPARE(pill->fillColor(), kPillOff);
    QCOMPARE(main->txtRuleInfo()->text(), QStringLiteral("1 of 5 Rules are active ."));
    // The timers' next tick finds both slots off and stops them.
    QTRY_VERIFY_WITH_TIMEOUT(!f.watch().AS1Timer()->isActive() && !f.watch().AS2Timer()->isActive(), 3000);
    QVERIFY(main->txtNextSortTime()->isHidden());
    // The next opening shows the defaults and the five rules.
    w = PrefWin::instance();
    QVERIFY(!w->SubFolderStatusCheckBox()->isChecked());
    QCOMPARE(w->AS1FolderPath()->text(), kPlaceholder);
    QCOMPARE(w->RuleList()->rowCount(), 5);
}

void TstPrefSettings::factoryResetNamesWhatStays()
{
    Fixture f;
    const QString rules = Paths::rulesFolder();
    TestEnv::writeFile(rules + "locked.txt", "cannot go");
    QVERIFY(LoginItem::write(LoginItem::programPath()).ok());
    FaultInjection::Scope fault([](FaultInjection::Op op, const QString &path) {
        return op == FaultInjection::Op::Remove
            && (path.endsWith(QStringLiteral("locked.txt")) || path.endsWith(QStringLiteral(".desktop")));
    });
    PrefWin::instance()->ResetButton()->click();
    QTRY_VERIFY(!PrefWin::existing());
    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY2(f.boxes.shown.first().contains(rules + "locked.txt"), qPrintable(f.boxes.shown.first()));
    QVERIFY(f.boxes.shown.first().contains(LoginItem::entryPath()));
    // The rest of the reset went through.
    QCOMPARE(QDir(rules).entryList({"*.plist"}, QDir::Files).size(), 5);
    QVERIFY(loadMainSettings().value == MainSettings{});
}

int main(int argc, char **argv)
{
    FileTypes::_Initialize();
    App app(argc, argv);
    TstPrefSettings t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_prefsettings.moc"
