#include "tst_shell.h"

#include "AccessibleTree.h"

#include "ShellFixture.h"
#include "mainwindow/MainWin.h"
#include "platform/FaultInjection.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/controls/AskUser.h"
#include "platform/controls/DesktopServices.h"
#include "rules/RuleLoader.h"
#include "startup/AboutPelmoria.h"
#include "app/App.h"
#include "controllers/BatchController.h"
#include "mainwindow/Menu.h"
#include "platform/controls/MessageWin.h"
#include "platform/controls/Pictures.h"
#include "platform/controls/PrefWinHook.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QFileInfo>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

namespace {
QSize screenSize() { return QGuiApplication::primaryScreen()->geometry().size(); }
QAction *menuItem(const char *name) { return Menu::instance()->item(QString::fromUtf8(name)); }
} // namespace

void TstShell::startOrderAndFirstStart()
{
    Shell shell;
    MainWin *w = shell.start();

    // File types, application with menu bar, main window, then the two open
    // handlers, the application's first.
    QCOMPARE(App::instance()->startupSteps(),
             QStringList({"FileTypes", "App", "Menu", "MainWin", "App.Event_Open", "MainWin.Event_Open"}));
    QCOMPARE(w->menuBar(), Menu::existing());

    // The window's open handler found what the application's wrote: the
    // first-start position, which centres the window.
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosLeft"), QStringLiteral("-660"));
    QVERIFY(QFileInfo::exists(Paths::mainSettingsFile()));
    QCOMPARE(QDir(Paths::rulesFolder()).entryList(QDir::Files).size(), 5);
    const QSize s = screenSize();
    QCOMPARE(w->geometry().topLeft(), QPoint((s.width() - 660) / 2, (s.height() - 660) / 2));
    QVERIFY(w->isVisible());
    // None of the default rules' home folders exists here.
    QCOMPARE(w->txtRuleInfo()->text(), QStringLiteral("No Rule of 5 Rules are active ."));
}

// A replace that was stopped after it set the old item aside (here: the
// new item could not go in, nor the old one back) leaves it recorded; the
// next start puts it back and says so once, after the window has opened.
namespace {

// A replace stopped after it set the old item aside: "from/a.txt" ("new")
// was to replace "to/a.txt" ("old"), which lies set aside. Gives the folders.
std::pair<QString, QString> leaveASetAside(Shell &shell)
{
    shell.env.makeSettingsFolder();
    const QString from = shell.env.makeHomeFolder("from");
    const QString to = shell.env.makeHomeFolder("to");
    TestEnv::writeFile(from + "a.txt", "new");
    TestEnv::writeFile(to + "a.txt", "old");
    using FaultInjection::Op;
    FaultInjection::Scope seam([&](Op op, const QString &path) {
        return op == Op::Exchange || (op == Op::Rename && path == to + "a.txt");
    });
    if (FileOps::replace(from + "a.txt", to + "a.txt", false).status != FileOps::Result::Failed
        || QFileInfo::exists(to + "a.txt"))
        qFatal("the replace was to stop with the old item set aside");
    return {from, to};
}

} // namespace

void TstShell::startPutsBackSetAsidesAndTellsOnce()
{
    Shell shell;
    const auto [from, to] = leaveASetAside(shell);

    MainWin *w = shell.start();
    QVERIFY(w->isVisible());
    QTRY_COMPARE(shell.messages.size(), 1);
    QCOMPARE(shell.messages[0], QStringLiteral("Pelmoria was stopped while it replaced items:\n"
                                               "%1 was put back.").arg(to + "a.txt"));
    QCOMPARE(TestEnv::readFile(to + "a.txt"), QByteArray("old"));
    QCOMPARE(TestEnv::readFile(from + "a.txt"), QByteArray("new"));
    QCOMPARE(FileOps::recoverSetAsides(), QStringList());
    QTest::qWait(50);
    QCOMPARE(shell.messages.size(), 1);
}

// The start's note of what it put back is a box like the program's other
// questions: Ctrl+Q in it quits, through the main window's close handling.
void TstShell::ctrlQQuitsFromTheStartsNote()
{
    Shell shell;
    App::instance()->installMessagePresenter(); // boxes, as in the program
    leaveASetAside(shell);
    MainWin *w = shell.start();
    w->setGeometry(QRect(QPoint(123, 45), w->size())); // the client area's corner
    QTRY_COMPARE(Controls::openQuestions().size(), 1);
    QMessageBox *note = Controls::openQuestions().first();
    QVERIFY(note->text().startsWith(QStringLiteral("Pelmoria was stopped while it replaced items:\n")));
    QVERIFY(QTest::qWaitForWindowActive(note));
    QTest::keyClick(note, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(App::instance()->quitting());
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosLeft"), QStringLiteral("123"));
}

void TstShell::ruleCountLabel_data()
{
    QTest::addColumn<QStringList>("homeFolders");
    QTest::addColumn<bool>("settingsFolderWithoutRules");
    QTest::addColumn<QString>("expected");

    const QStringList all{"Pictures", "Music", "Downloads", "Sites", "Movies"};
    QTest::newRow("all five targets") << all << false << "All 5 Rules are active .";
    QTest::newRow("one target missing") << QStringList{"Pictures", "Music", "Downloads", "Sites"} << false
                                        << "4 of 5 Rules are active .";
    QTest::newRow("Rules folder missing") << all << true << "No Rule of 0 Rules are active .";
}

void TstShell::ruleCountLabel()
{
    QFETCH(QStringList, homeFolders);
    QFETCH(bool, settingsFolderWithoutRules);
    QFETCH(QString, expected);

    Shell shell;
    for (const QString &f : homeFolders)
        shell.env.makeHomeFolder(f);
    // An existing settings folder is taken as it is: no Rules folder is made.
    if (settingsFolderWithoutRules)
        QDir().mkpath(Paths::settingsFolder());
    MainWin *w = shell.start();
    QCOMPARE(w->txtRuleInfo()->text(), expected);
    QCOMPARE(QFileInfo::exists(Paths::rulesFolder()), !settingsFolderWithoutRules);
}

void TstShell::failedSettingsStepStillOpensWindow()
{
    Shell shell;
    // The preferences folder is a file: no settings file can be written.
    QDir(shell.env.config()).removeRecursively();
    TestEnv::writeFile(shell.env.config().chopped(1), "not a folder");
    MainWin *w = shell.start();
    QVERIFY(w->isVisible());
    QCOMPARE(shell.messages.size(), 1);
    // The rule count was not written: the label keeps its design text.
    QCOMPARE(w->txtRuleInfo()->text(), QStringLiteral("All 888 of 888 Rules are active ."));
}

void TstShell::pipesAndDevicesAsSettingsFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("pipe"); // else a link to /dev/zero
    QTest::newRow("main settings, named pipe") << "com.Pelmoria.plist" << true;
    QTest::newRow("main settings, device") << "com.Pelmoria.plist" << false;
    QTest::newRow("window position, named pipe") << "com.Pelmoria.Prefs/WinPos.plist" << true;
    QTest::newRow("window position, device") << "com.Pelmoria.Prefs/WinPos.plist" << false;
}

void TstShell::pipesAndDevicesAsSettingsFiles()
{
    // Read like an unreadable file: the start neither waits for a writer
    // nor reads forever, and the window opens.
    QFETCH(QString, file);
    QFETCH(bool, pipe);
    Shell shell;
    writePlist(shell.env.config() + "com.Pelmoria.plist", settingsPairs({{"SubFolderStatus_", "True"}}));
    QDir().mkpath(shell.env.config() + "com.Pelmoria.Prefs/Rules");
    writePlist(shell.env.config() + "com.Pelmoria.Prefs/WinPos.plist", {{"WinPosLeft", "10"}, {"WinPosTop", "20"}});
    const QString path = shell.env.config() + file;
    QFile::remove(path);
    if (pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    MainWin *w = shell.start();
    QVERIFY(w->isVisible());
    // What stands under the name is left as it is.
    if (pipe)
        QVERIFY(QFileInfo(path).isFile() == false && QFileInfo::exists(path));
    else
        QVERIFY(QFileInfo(path).isSymLink());
}

void TstShell::damagedRuleFilesAreNamedOnce()
{
    Shell shell;
    const QString target = shell.env.makeHomeFolder("T");
    const QString rules = shell.env.config() + "com.Pelmoria.Prefs/Rules/";
    QDir().mkpath(rules);
    writePlist(shell.env.config() + "com.Pelmoria.Prefs/WinPos.plist", {{"WinPosLeft", "10"}, {"WinPosTop", "20"}});
    writePlist(rules + "00000-Rule1.plist", {{"EXT_", "pdf"}});
    writePlist(rules + "00001-Rule1.plist", {{"EXT_", "pdf"}, {"TargetPath_", target}});
    writePlist(rules + "00003-Rule1.plist", {});
    const QByteArray damaged = TestEnv::readFile(rules + "00000-Rule1.plist");
    MainWin *w = shell.start();
    QCOMPARE(App::instance()->rules().current()->size(), 1);
    QCOMPARE(w->txtRuleInfo()->text(), QStringLiteral("All 1 Rules are active ."));
    // Told once the window stands, not while the rules are read.
    QVERIFY(shell.messages.isEmpty());
    QTRY_COMPARE(shell.messages, QStringList({"These rule files are damaged: ''00000-Rule1.plist'', "
                                              "''00003-Rule1.plist''. They have been left out and were not changed."}));
    QCOMPARE(TestEnv::readFile(rules + "00000-Rule1.plist"), damaged);
    // A rebuild later in the run leaves them out without saying it again.
    App::instance()->rules().rebuild();
    QCOMPARE(App::instance()->rules().current()->size(), 1);
    QTest::qWait(20);
    QCOMPARE(shell.messages.size(), 1);
    QCOMPARE(damagedRuleFilesText({"00000-Rule1.plist"}),
             QStringLiteral("The rule file ''00000-Rule1.plist'' is damaged. It has been left out and was not changed."));
}

void TstShell::menuBarItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("enabledAtStart");

    QTest::newRow("About") << "AboutPelmoriaMenu" << "About Pelmoria ..." << "Ctrl+I" << true;
    QTest::newRow("Preferences") << "PreferencesMenu" << "Preferences ..." << "Ctrl+," << true;
    QTest::newRow("Sort") << "SortMenu" << "Sort" << "Ctrl+S" << true;
    QTest::newRow("Quit") << "FileQuit" << "Quit" << "Ctrl+Q" << true;
    QTest::newRow("Undo") << "EditUndo" << "&Undo" << "Ctrl+Z" << false;
    QTest::newRow("Cut") << "EditCut" << "&Cut" << "Ctrl+X" << true;
    QTest::newRow("Copy") << "EditCopy" << "&Copy" << "Ctrl+C" << true;
    QTest::newRow("Paste") << "EditPaste" << "&Paste" << "Ctrl+V" << true;
    QTest::newRow("Clear") << "EditClear" << "Clear" << "" << false;
    QTest::newRow("Select All") << "EditSelectAll" << "&Select All" << "Ctrl+A" << true;
}

void TstShell::menuBarItems()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(bool, enabledAtStart);

    Shell shell;
    shell.start();
    QAction *a = Menu::instance()->item(name);
    QVERIFY(a);
    QCOMPARE(a->text(), text);
    QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), shortcut);
    Menu::instance()->refresh();
    QCOMPARE(a->isEnabled(), enabledAtStart);
}

void TstShell::menuBarOrder()
{
    Shell shell;
    shell.start();
    Menu *menu = Menu::instance();
    const QList<QAction *> menus = menu->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Edit"));
    QCOMPARE(menu->itemNames("FileMenu"),
             QStringList({"AboutPelmoriaMenu", "Sep", "PreferencesMenu", "SortMenu", "FileQuit"}));
    QCOMPARE(menu->itemNames("EditMenu"), QStringList({"EditUndo", "UntitledMenu1", "EditCut", "EditCopy", "EditPaste",
                                                       "EditClear", "UntitledSeparator", "EditSelectAll"}));
    QVERIFY(menu->item("Sep")->isSeparator());
    QCOMPARE(menu->item("PreferencesMenu")->menuRole(), QAction::PreferencesRole);
    QCOMPARE(menu->item("FileQuit")->menuRole(), QAction::QuitRole);
}

void TstShell::undoItemFollowsItsAutomaticEnabling()
{
    Shell shell;
    shell.start();
    Menu *menu = Menu::instance();
    int undos = 0;
    MainWin::instance()->setRuns({.startUndo = [&] { ++undos; }});

    menu->setAutoEnable("EditUndo", true); // a finished sort offers it
    QVERIFY(menuItem("EditUndo")->isEnabled());
    menuItem("EditUndo")->trigger();
    QCOMPARE(undos, 1);

    menu->setAutoEnable("EditUndo", false); // an undo or a new drop takes it away
    QVERIFY(!menuItem("EditUndo")->isEnabled());
    menuItem("EditUndo")->trigger();
    QCOMPARE(undos, 1);
}

void TstShell::preferencesItemFollowsButtons_data()
{
    QTest::addColumn<bool>("sorting");
    QTest::addColumn<bool>("itemEnabled");
    QTest::newRow("no sort goes on") << false << true;
    QTest::newRow("a sort goes on") << true << false;
}

void TstShell::preferencesItemFollowsButtons()
{
    QFETCH(bool, sorting);
    QFETCH(bool, itemEnabled);

    Shell shell;
    MainWin *w = shell.start();
    int shown = 0;
    PrefWinHook::setShower([&](bool) { ++shown; });
    QVERIFY(QTest::qWaitForWindowActive(w));

    if (sorting) {
        // The sort waits at the message that its file is gone.
        App::instance()->batch().listBatch({entryForItem(shell.env.home() + "gone.txt")}, IntakeSource::Drop);
        QVERIFY(App::instance()->runs().startSort());
        QTRY_COMPARE(w->JobMonitorFeld()->text(), QStringLiteral("Sorting file 1 of 1"));
    }
    QCOMPARE(w->PrefButton()->isEnabled(), itemEnabled);
    // The menu is brought up to date when it opens ...
    emit Menu::instance()->menu("FileMenu")->aboutToShow();
    QCOMPARE(menuItem("PreferencesMenu")->isEnabled(), itemEnabled);

    // ... and before a shortcut is matched, so Ctrl+, follows the buttons
    // even when the item's state was stale.
    menuItem("PreferencesMenu")->setEnabled(!itemEnabled);
    QTest::keyClick(w, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(shown, itemEnabled ? 1 : 0);
}

void TstShell::aboutWindowOpensOnceWithCentredLinks()
{
    Shell shell;
    shell.start();
    menuItem("AboutPelmoriaMenu")->trigger();
    AboutPelmoria *about = AboutPelmoria::existing();
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("About Pelmoria"));
    QCOMPARE(about->size(), QSize(800, 350));
    QCOMPARE(about->minimumSize(), about->maximumSize());
    QVERIFY(!(about->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(about->windowFlags() & Qt::WindowMaximizeButtonHint));

    // The captions stand centred above their links, all on the middle line.
    for (QWidget *label : {static_cast<QWidget *>(about->StaticText5()), static_cast<QWidget *>(about->StaticText7()),
                           static_cast<QWidget *>(about->StaticText6()), static_cast<QWidget *>(about->StaticText8())})
        QCOMPARE(label->geometry().center().x() + 1, 400); // QRect's centre rounds down
    QCOMPARE(about->StaticText5()->x(), 350);
    QCOMPARE(about->StaticText6()->x(), 210);
    QCOMPARE(about->StaticText6()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(about->StaticText5()->y(), 251);
    QCOMPARE(about->StaticText8()->y(), 298);
    QVERIFY(about->AppVersion()->text().endsWith(QLatin1Char(' ')));
    QVERIFY(about->StaticText6()->text().startsWith(QLatin1String("https://")));
    QVERIFY(about->StaticText8()->text().contains(QLatin1Char('@')));
    QVERIFY(qAbs(about->windowOpacity() - 0.99) < 0.005); // kept in 8 bits

    // Choosing it again brings the same window forward.
    menuItem("AboutPelmoriaMenu")->trigger();
    QCOMPARE(AboutPelmoria::existing(), about);
}

// The two addresses are links to a reader, pressed through their action as
// by Space or a click; a request the desktop refuses is said in a message box
// that names what was to be opened, and the About window stays open.
void TstShell::aboutLinksAreLinksThatSayWhenTheyFail()
{
    Shell shell;
    shell.start();
    QList<QUrl> opened;
    bool opens = true;
    DesktopServices::setOpener([&](const QUrl &url) {
        opened << url;
        return opens;
    });
    menuItem("AboutPelmoriaMenu")->trigger();
    QPointer<AboutPelmoria> about = AboutPelmoria::existing();
    QVERIFY(about);
    auto said = [] {
        QStringList texts;
        for (QMessageBox *box : Controls::openQuestions()) {
            texts << box->text();
            box->accept();
        }
        return texts;
    };
    for (Controls::Label *label : {about->StaticText6(), about->StaticText8()}) {
        QAccessibleInterface *link = AccessibleTree::find(about, label->objectName());
        QVERIFY2(link, qPrintable(label->objectName()));
        QCOMPARE(int(link->role()), int(QAccessible::Link));
        QCOMPARE(link->text(QAccessible::Name), label->text());
        opens = true;
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(said(), QStringList());
        opens = false;
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(about && about->isVisible());
        const QStringList failure = said();
        QCOMPARE(failure.size(), 1);
        QVERIFY2(failure[0].contains(opened.last().scheme() == QLatin1String("mailto") ? opened.last().path()
                                                                                        : opened.last().toString()),
                 qPrintable(failure[0]));
        QVERIFY2(failure[0].contains(QLatin1String("failed for some unknown reason")), qPrintable(failure[0]));
    }
    QCOMPARE(opened.size(), 4);
    QCOMPARE(opened[0], QUrl(QStringLiteral("https://pelmoria.example/")));
    QCOMPARE(opened[2].scheme(), QStringLiteral("mailto"));
    QCOMPARE(AccessibleTree::problems(about), QStringList());
}

void TstShell::aboutClosesOnAnyKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Shift-X") << int(Qt::Key_X) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl-W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    QTest::newRow("Alt-Return") << int(Qt::Key_Return) << int(Qt::AltModifier);
}

void TstShell::aboutClosesOnAnyKey()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Shell shell;
    shell.start();
    AboutPelmoria *about = AboutPelmoria::showWindow();
    QPointer<AboutPelmoria> guard(about);

    // A modifier on its own is no key yet.
    QTest::keyPress(about, Qt::Key_Control, Qt::ControlModifier);
    QVERIFY(about->isVisible());

    QTest::keyClick(about, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(!about->isVisible());
    QTRY_VERIFY(guard.isNull()); // destroyed; the next opening builds it anew
    QVERIFY(!App::instance()->quitting());
}

void TstShell::aboutClickClosesButLinksOpen()
{
    Shell shell;
    shell.start();
    QList<QUrl> opened;
    DesktopServices::setOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    AboutPelmoria *about = AboutPelmoria::showWindow();

    QTest::mouseClick(about->StaticText6(), Qt::LeftButton);
    QTest::mouseClick(about->StaticText8(), Qt::LeftButton);
    QVERIFY(about->isVisible());
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[0].toString(), about->StaticText6()->text());
    QCOMPARE(opened[1].scheme(), QStringLiteral("mailto"));
    // The message goes to another address than the one shown.
    QVERIFY(opened[1].path() != about->StaticText8()->text());
    QVERIFY(opened[1].path().contains(QLatin1Char('@')));

    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(100, 200));
    QVERIFY(!about->isVisible());
}

void TstShell::aboutCtrlQClosesPreferencesAndQuits()
{
    Shell shell;
    MainWin *w = shell.start();
    w->setGeometry(QRect(QPoint(123, 45), w->size())); // the client area's corner
    QWidget prefWin; // stands in for an open preferences window
    prefWin.show();
    PrefWinHook::setOpenWindow(&prefWin);

    AboutPelmoria *about = AboutPelmoria::showWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    QTest::keyClick(about, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!prefWin.isVisible());
    QVERIFY(App::instance()->quitting());
    // The quit went through the main window's close handling.
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosLeft"), QStringLiteral("123"));
    QCOMPARE(plistValue(Paths::windowPositionFile(), "WinPosTop"), QStringLiteral("45"));
}

void TstShell::versionText_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QString>("expected");
    QTest::newRow("release") << QList<int>{1, 2, 3, 0} << "1.2.3 ";
    QTest::newRow("non-release") << QList<int>{1, 2, 3, 4} << "1.2.3.4 ";
    QTest::newRow("two digits") << QList<int>{10, 0, 12, 0} << "10.0.12 ";
}

void TstShell::versionText()
{
    QFETCH(QList<int>, numbers);
    QFETCH(QString, expected);
    QCOMPARE(AboutPelmoria::versionText(numbers[0], numbers[1], numbers[2], numbers[3]), expected);
}

void TstShell::messageWindow()
{
    Shell shell;
    MessageWin *m = MessageWin::instance();
    QPointer<MessageWin> guard(m);
    QVERIFY(m->isVisible()); // on screen as soon as it is obtained
    QCOMPARE(m->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(m->size(), QSize(400, 150));
    QVERIFY(!(m->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(qAbs(m->windowOpacity() - 0.97) < 0.005);
    QVERIFY(m->ButtOk()->focusPolicy() & Qt::TabFocus);
    QVERIFY(!m->ButtOk()->autoDefault());
    QCOMPARE(m->txtMessage1()->font().bold(), true);

    // A second notice before "Ok" replaces the texts in the same window.
    MessageWin::instance()->txtMessage1()->setText("First");
    MessageWin::instance()->txtMessage1()->setText("Second");
    MessageWin::instance()->txtMessage2()->setText(QString());
    MessageWin::instance()->showNotice();
    QCOMPARE(MessageWin::existing(), m);
    QCOMPARE(m->txtMessage1()->text(), QStringLiteral("Second"));

    // Only "Ok" closes it.
    m->close();
    QVERIFY(m->isVisible());
    QTest::mouseClick(m->ButtOk(), Qt::LeftButton);
    QVERIFY(!m->isVisible());
    QTRY_VERIFY(guard.isNull());
    MessageWin *again = MessageWin::instance();
    QCOMPARE(again->txtMessage1()->text(), QStringLiteral("xxxxxxxx"));
}

void TstShell::picturesLoadOnceAndAreShared()
{
    struct Expected
    {
        QPixmap (*accessor)();
        QSize size;
    };
    const Expected pictures[] = {
        {&Pictures::PelmoriaInfoBG, {800, 350}}, {&Pictures::IconApp, {16, 16}}, {&Pictures::IconDoc, {16, 16}},
        {&Pictures::IconFol, {16, 16}}, {&Pictures::IndicatorBanner, {781, 25}},
        {&Pictures::JobMonitorOverlay, {231, 48}}, {&Pictures::BX16x16, {16, 16}}, {&Pictures::BGCon, {430, 115}},
        {&Pictures::BGAddWindow, {780, 648}}, {&Pictures::BGAS, {750, 300}}, {&Pictures::BGMainOP, {614, 172}},
        {&Pictures::ICRO, {24, 22}},
    };
    for (const Expected &e : pictures) {
        const QPixmap first = e.accessor();
        QCOMPARE(first.size(), e.size);
        QCOMPARE(e.accessor().cacheKey(), first.cacheKey());
    }

    Shell shell;
    MainWin *w = shell.start();
    AboutPelmoria *about = AboutPelmoria::showWindow();
    // The three emblem canvases show one and the same picture.
    QCOMPARE(about->Canvas1()->backdrop().cacheKey(), Pictures::BX16x16().cacheKey());
    QCOMPARE(about->Canvas2()->backdrop().cacheKey(), Pictures::BX16x16().cacheKey());
    QCOMPARE(w->Canvas2()->backdrop().cacheKey(), Pictures::BX16x16().cacheKey());
    QCOMPARE(w->Canvas1()->backdrop().cacheKey(), Pictures::IndicatorBanner().cacheKey());
    QCOMPARE(w->Canvas3()->backdrop().cacheKey(), Pictures::JobMonitorOverlay().cacheKey());
}

void TstShell::designedTextsFitTheirBoxes()
{
    // The designed fonts are stood in for by the faces installed here; every
    // designed text must still fit its box, or it shows clipped.
    Shell shell;
    MainWin *w = shell.start();
    AboutPelmoria *about = AboutPelmoria::showWindow();
    MessageWin *msg = MessageWin::instance();
    msg->txtMessage1()->setText(QString());
    QList<QWidget *> widgets;
    for (QWidget *c : w->controls().inOrder())
        widgets.append(c);
    widgets.append({about->StaticText5(), about->StaticText7(), about->StaticText6(), about->StaticText8(),
                    about->AppVersion(), msg->ButtOk()});
    // The longest texts the program writes into the main window's labels.
    w->JobMonitorFeld()->setText(QStringLiteral("Drop items in this window."));
    for (QWidget *c : widgets) {
        QString text;
        int room = c->width();
        if (auto *label = qobject_cast<QLabel *>(c)) {
            text = label->text();
        } else if (auto *button = qobject_cast<QPushButton *>(c)) {
            text = button->text();
            room -= 12; // the button's frame and padding
        } else {
            continue;
        }
        const int needed = c->fontMetrics().horizontalAdvance(text);
        QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                                .arg(c->objectName(), text)
                                                .arg(needed)
                                                .arg(room)));
        QVERIFY2(c->fontMetrics().tightBoundingRect(text).height() <= c->height(), qPrintable(c->objectName()));
    }
}
