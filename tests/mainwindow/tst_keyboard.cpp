#include "tst_keyboard.h"

#include "AccessibleTree.h"
#include "ShellFixture.h"
#include "mainwindow/MainWin.h"
#include "platform/controls/AskUser.h"
#include "platform/controls/Choosers.h"
#include "platform/controls/DesktopServices.h"
#include "platform/controls/TabPanel.h"
#include "preferences/PrefWin.h"
#include "ruleeditor/AddWin.h"
#include "startup/AboutPelmoria.h"
#include "mainwindow/Menu.h"
#include "platform/controls/MessageWin.h"
#include "platform/controls/Pictures.h"
#include "platform/controls/ScreenFit.h"
#include "mainwindow/DeleteMessageZeile.h"
#include "platform/Paths.h"
#include "preferences/DeleteAllMessageWin.h"
#include "preferences/DeleteMessageWin.h"
#include "preferences/RuleOrderMessageWin.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QDirIterator>
#include <QFileSystemModel>
#include <QListView>
#include <QItemSelectionModel>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Whether this run is at a display scale where the larger windows do not fit
// the screen and scroll (the same tests run at scale 1 and at 2.0).
bool scaled()
{
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") && qgetenv("QT_SCALE_FACTOR") != "1";
}

// Opens the window a row names and gives it the keyboard.
QWidget *openWindow(const QString &which)
{
    if (which == QLatin1String("main"))
        return MainWin::instance();
    if (which.startsWith(QLatin1String("preferences"))) {
        PrefWin *w = PrefWin::showWindow(false);
        w->TabMenu()->setCurrentPage(which.section(QLatin1Char('.'), 1).toInt());
        return w;
    }
    if (which == QLatin1String("editor"))
        return AddWin::openForNewRule(nullptr);
    if (which == QLatin1String("about")) {
        Menu::instance()->item(QStringLiteral("AboutPelmoriaMenu"))->trigger();
        return AboutPelmoria::existing();
    }
    // The questions, asked as the program asks them.
    if (which == QLatin1String("delete question") || which == QLatin1String("delete all question")
        || which == QLatin1String("rule order question")) {
        PrefWin *w = PrefWin::showWindow(true);
        w->RuleList()->selectRow(0);
        if (which == QLatin1String("delete question"))
            w->ButtDelete()->click();
        else if (which == QLatin1String("delete all question"))
            w->ButtDeleteAll()->click();
        else
            RuleOrderMessageWin::showWindow(w);
        return QApplication::activeModalWidget();
    }
    if (which == QLatin1String("remove rows question")) {
        DeleteMessageZeile *q = DeleteMessageZeile::instance();
        q->show();
        return q;
    }
    MessageWin *m = MessageWin::instance();
    m->showNotice();
    return m;
}

// Delivers what the window system has said so far (an activation, above
// all) from within a handler, holding back meanwhile the deletion of
// `closing`, which the handler's caller still uses.
class WindowSystemAnswers : public QObject
{
public:
    explicit WindowSystemAnswers(QObject *closing) : m_closing(closing) { closing->installEventFilter(this); }
    ~WindowSystemAnswers() override
    {
        if (!m_closing)
            return;
        m_closing->removeEventFilter(this);
        if (m_heldBack)
            m_closing->deleteLater();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::DeferredDelete)
            return false;
        m_heldBack = true;
        return true;
    }

private:
    QPointer<QObject> m_closing;
    bool m_heldBack = false;
};

QString nameOf(const QWidget *w)
{
    if (!w)
        return QStringLiteral("(none)");
    // A tab bar stands for its panel.
    if (qobject_cast<const QTabBar *>(w) && w->parentWidget())
        return w->parentWidget()->objectName() + QStringLiteral(".tabs");
    return w->objectName();
}

// The names Tab (or Shift+Tab) goes through from the window's first control
// until it comes round again.
QStringList tabRound(QWidget *window, bool forward)
{
    QStringList names;
    QWidget *first = QApplication::focusWidget();
    for (int i = 0; i < 200; ++i) {
        names << nameOf(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        if (QApplication::focusWidget() == first || !window->isAncestorOf(QApplication::focusWidget()))
            break;
    }
    return names;
}

// Every control of the window that the keyboard should reach now: shown,
// enabled and a Tab stop.
QStringList reachableControls(QWidget *window)
{
    QStringList names;
    for (QWidget *w : window->findChildren<QWidget *>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled() && w->window() == window)
            names << nameOf(w);
    return names;
}

void closeAll()
{
    for (ConfirmWin *q : std::initializer_list<ConfirmWin *>{DeleteMessageWin::existing(), DeleteAllMessageWin::existing(),
                                                             RuleOrderMessageWin::existing(), DeleteMessageZeile::existing()})
        delete q;
    if (AddWin *a = AddWin::existing())
        a->close();
    if (PrefWin *p = PrefWin::existing())
        p->close();
    if (AboutPelmoria *a = AboutPelmoria::existing())
        a->close();
    if (MessageWin *m = MessageWin::existing())
        m->ButtOk()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void TstKeyboard::focusChain_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("first");   // the focus as the window opens; "" the window itself
    QTest::addColumn<bool>("scrolls");    // at the larger scale, where it does not fit the screen
    QTest::addColumn<QStringList>("chain");

    // Reading order: top to bottom, each line from the left, a group's
    // controls together. Disabled controls ("Sort", "Undo", "Delete Rule",
    // "Save the Rule", the AND/OR keyword fields) are passed over. A window
    // opens with the focus on its first control, a question on the button
    // that Return presses; the rule editor keeps it to itself.
    QTest::newRow("main window") << "main" << "FileListeBox" << false << QStringList{"FileListeBox", "PrefButton"};
    QTest::newRow("preferences: Rules")
        << "preferences.0" << "TabMenu.tabs" << true
        << QStringList{"TabMenu.tabs", "RuleList", "ButtSave", "ButtDeleteAll", "ResetButton",
                       "ButtCancelPreferences", "ButtSavePreferences"};
    QTest::newRow("preferences: Options")
        << "preferences.1" << "SubFolderStatusCheckBox" << true
        << QStringList{"TabMenu.tabs", "SubFolderStatusCheckBox", "AddFilesStatusCheckBox", "StartupStatusCheckBox",
                       "AutoQuitStatusCheckBox", "ResetButton", "ButtCancelPreferences", "ButtSavePreferences"};
    QTest::newRow("preferences: Auto Sort")
        << "preferences.2" << "AutoSort1CB" << true
        << QStringList{"TabMenu.tabs",        "AutoSort1CB",      "ButtChooseFolderAS1", "AS1TimeMenu",
                       "AS1SubFolderCB",      "ButtLogFolderAS1", "AutoSort2CB",         "ButtChooseFolderAS2",
                       "AS2TimeMenu",         "AS2SubFolderCB",   "ButtLogFolderAS2",    "ResetButton",
                       "ButtCancelPreferences", "ButtSavePreferences"};
    QTest::newRow("rule editor") << "editor" << "" << true
                                 << QStringList{"FileExtensionMenu", "ButtChooseSampleFile", "ButtChooseTargetFolder",
                                                "CopyStatusCheckBox", "AutoDateMenu", "FieldStringMain",
                                                "ConditionMenu", "ButtCancelNewRule"};
    QTest::newRow("about") << "about" << "StaticText6" << true << QStringList{"StaticText6", "StaticText8"};
    QTest::newRow("info notice") << "info" << "ButtOk" << false << QStringList{"ButtOk"};
    QTest::newRow("delete question") << "delete question" << "ButtOk" << false << QStringList{"ButtCancel", "ButtOk"};
    QTest::newRow("delete all question")
        << "delete all question" << "ButtOk" << false << QStringList{"ButtCancel", "ButtOk"};
    QTest::newRow("remove rows question")
        << "remove rows question" << "ButtOk" << false << QStringList{"ButtCancel", "ButtOk"};
    // No default button: the focus stays on the first button, and Return
    // presses none.
    QTest::newRow("rule order question")
        << "rule order question" << "ButtCancel" << false << QStringList{"ButtCancel", "ButtOk"};
}

void TstKeyboard::focusChain()
{
    QFETCH(QString, window);
    QFETCH(QString, first);
    QFETCH(bool, scrolls);
    QFETCH(QStringList, chain);
    Shell shell;
    shell.start();
    QWidget *w = openWindow(window);
    QVERIFY(w);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    if (scaled() && scrolls)
        QVERIFY2(w->findChild<QScrollArea *>(), "the window should scroll at this scale");
    // The first focus: a control the user sees, never the scroll area that
    // holds the controls of a larger window.
    QWidget *opened = QApplication::focusWidget();
    QCOMPARE(opened == w ? QString() : nameOf(opened), first);
    // Where the window itself holds the focus, Tab goes to the first control
    // in reading order.
    if (!QApplication::focusWidget() || QApplication::focusWidget() == w || QApplication::focusWidget()->window() != w) {
        QTest::keyClick(w, Qt::Key_Tab);
        if (!chain.isEmpty())
            QCOMPARE(nameOf(QApplication::focusWidget()), chain.first());
    }
    QWidget *start = w->focusWidget();
    QVERIFY(start);

    const QStringList forward = tabRound(w, true);
    if (!chain.isEmpty()) {
        // The chain may start at any of its controls (the window chooses its
        // first focus); compare it turned to that control.
        const qsizetype at = chain.indexOf(forward.value(0));
        QVERIFY2(at >= 0, qPrintable(forward.join(QLatin1Char(' '))));
        QCOMPARE(forward, chain.mid(at) + chain.first(at));
    }
    // Nothing the keyboard should reach is left out, and Shift+Tab goes the
    // same way back.
    const QStringList reachable = reachableControls(w);
    for (const QString &name : reachable)
        QVERIFY2(forward.contains(name), qPrintable(name + QStringLiteral(" is not reached by Tab: ")
                                                    + forward.join(QLatin1Char(' '))));
    QCOMPARE(forward.size(), reachable.size());
    start->setFocus(Qt::TabFocusReason);
    QStringList backward = tabRound(w, false);
    std::reverse(backward.begin() + 1, backward.end());
    QCOMPARE(backward, forward);
    closeAll();
}

void TstKeyboard::ctrlTabSwitchesPreferencesPages()
{
    Shell shell;
    shell.start();
    PrefWin *w = PrefWin::showWindow(false);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->ButtCancelPreferences()->setFocus(Qt::TabFocusReason); // outside the tab panel
    QCOMPARE(w->TabMenu()->currentPage(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(w->TabMenu()->currentPage(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(w->TabMenu()->currentPage(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier); // round to the first
    QCOMPARE(w->TabMenu()->currentPage(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w->TabMenu()->currentPage(), 2);
    // On the tabs themselves the arrow keys choose the page.
    w->TabMenu()->tabBar()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->TabMenu()->tabBar(), Qt::Key_Left);
    QCOMPARE(w->TabMenu()->currentPage(), 1);
    // ... and the focus stays on the tabs for the next arrow.
    QCOMPARE(QApplication::focusWidget(), w->TabMenu()->tabBar());
    QTest::keyClick(w->TabMenu()->tabBar(), Qt::Key_Left);
    QCOMPARE(w->TabMenu()->currentPage(), 0);
    closeAll();
}

namespace {

// The settings file and every file of the settings folder (the rules among
// them) with its bytes.
QMap<QString, QByteArray> settingsFiles()
{
    QMap<QString, QByteArray> files{{Paths::mainSettingsFile(), TestEnv::readFile(Paths::mainSettingsFile())}};
    QDirIterator it(Paths::settingsFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, TestEnv::readFile(path));
    }
    return files;
}

} // namespace

void TstKeyboard::pageChangeFocusesTheShownPage_data()
{
    QTest::addColumn<QString>("from"); // the control that has the focus before
    QTest::addColumn<QString>("how");  // "ctrl+tab", "click" on the tab, "code" (setCurrentPage)
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus"); // where the focus is afterwards

    QTest::newRow("Ctrl+Tab from the list to Options") << "RuleList" << "ctrl+tab" << 1 << "SubFolderStatusCheckBox";
    QTest::newRow("Ctrl+Tab from Cancel to Options")
        << "ButtCancelPreferences" << "ctrl+tab" << 1 << "SubFolderStatusCheckBox";
    QTest::newRow("a click from the list on Options") << "RuleList" << "click" << 1 << "SubFolderStatusCheckBox";
    QTest::newRow("a click from the list on Auto Sort") << "RuleList" << "click" << 2 << "AutoSort1CB";
    QTest::newRow("the program shows Auto Sort") << "ButtSave" << "code" << 2 << "AutoSort1CB";
    QTest::newRow("a click from Options back on Rules") << "SubFolderStatusCheckBox" << "click" << 0 << "RuleList";
}

// Another page takes the focus to its own first control: the rule list of
// the hidden "Rules" page never takes a key, so End and Space there cannot
// switch a rule the user does not see. A reader is told of that control
// only, never of one the focus passed on the way (the page left is hidden
// only once the shown one has the focus).
void TstKeyboard::pageChangeFocusesTheShownPage()
{
    QFETCH(QString, from);
    QFETCH(QString, how);
    QFETCH(int, page);
    QFETCH(QString, focus);
    Shell shell;
    shell.start();
    PrefWin *w = PrefWin::showWindow(true);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QVERIFY(w->RuleList()->rowCount() > 0);
    if (page == 0)
        w->TabMenu()->setCurrentPage(1);
    w->control(from)->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), w->control(from));
    const QMap<QString, QByteArray> before = settingsFiles();
    const QList<bool> ticks = [w] {
        QList<bool> on;
        for (int r = 0; r < w->RuleList()->rowCount(); ++r)
            on << w->RuleList()->cellCheck(r, 0);
        return on;
    }();

    {
        AccessibleTree::FocusListener reader;
        if (how == QLatin1String("ctrl+tab")) {
            for (int steps = (page - w->TabMenu()->currentPage() + 3) % 3; steps > 0; --steps)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        } else if (how == QLatin1String("click")) {
            QTabBar *tabs = w->TabMenu()->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        } else {
            w->TabMenu()->setCurrentPage(page);
        }
        QCOMPARE(reader.heard(), QStringList{focus});
    }
    QCOMPARE(w->TabMenu()->currentPage(), page);
    QWidget *now = QApplication::focusWidget();
    QVERIFY(now);
    QCOMPARE(nameOf(now), focus);
    QVERIFY(now->isVisible());

    // End and Space act on what is seen; the rule list and the rule files
    // stay as they were unless the list itself is shown and focused.
    QTest::keyClick(now, Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(QApplication::focusWidget()->isVisible());
    if (page != 0) {
        for (int r = 0; r < w->RuleList()->rowCount(); ++r)
            QCOMPARE(w->RuleList()->cellCheck(r, 0), ticks.value(r));
        const QMap<QString, QByteArray> after = settingsFiles();
        QCOMPARE(after.keys(), before.keys());
        for (const QString &path : before.keys())
            QVERIFY2(after.value(path) == before.value(path), qPrintable(path + QStringLiteral(" was rewritten")));
    }
    closeAll();
}

void TstKeyboard::questionFocusAgreesWithReturn_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("tabs");        // Tab presses before Return
    QTest::addColumn<QString>("pressed"); // the button Return presses, "" none
    QTest::newRow("delete: Return at once") << "delete question" << 0 << "ButtOk";
    QTest::newRow("delete: Tab to Cancel, Return") << "delete question" << 1 << "ButtCancel";
    QTest::newRow("delete: Tab round to Ok, Return") << "delete question" << 2 << "ButtOk";
    QTest::newRow("delete all: Return at once") << "delete all question" << 0 << "ButtOk";
    QTest::newRow("delete all: Tab to Cancel, Return") << "delete all question" << 1 << "ButtCancel";
    QTest::newRow("remove rows: Tab to Cancel, Return") << "remove rows question" << 1 << "ButtCancel";
    QTest::newRow("rule order: Return presses none") << "rule order question" << 0 << "";
    QTest::newRow("rule order: Tab to Ok, Return presses none") << "rule order question" << 1 << "";
}

// What a reader names as the focused button is the button Return presses.
void TstKeyboard::questionFocusAgreesWithReturn()
{
    QFETCH(QString, question);
    QFETCH(int, tabs);
    QFETCH(QString, pressed);
    Shell shell;
    shell.start();
    auto *q = qobject_cast<ConfirmWin *>(openWindow(question));
    QVERIFY(q);
    q->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(q));
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && q->isAncestorOf(focused));
    // The focused button shows itself as the default where Return presses it.
    QCOMPARE(q->ButtOk()->isDefault(), pressed == QLatin1String("ButtOk"));
    QCOMPARE(q->ButtCancel()->isDefault(), pressed == QLatin1String("ButtCancel"));
    if (!pressed.isEmpty())
        QCOMPARE(focused->objectName(), pressed);
    QSignalSpy ok(q->ButtOk(), &QPushButton::clicked);
    QSignalSpy cancel(q->ButtCancel(), &QPushButton::clicked);
    QTest::keyClick(focused, Qt::Key_Return);
    QCOMPARE(ok.size(), pressed == QLatin1String("ButtOk") ? 1 : 0);
    QCOMPARE(cancel.size(), pressed == QLatin1String("ButtCancel") ? 1 : 0);
    closeAll();
}

void TstKeyboard::chooserGivesTheKeyboardBack_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("folder");
    QTest::newRow("Auto Sort 1: Choose source folder") << "preferences.2" << "ButtChooseFolderAS1" << true;
    QTest::newRow("Auto Sort 2: Choose source folder") << "preferences.2" << "ButtChooseFolderAS2" << true;
    QTest::newRow("rule editor: target folder") << "editor" << "ButtChooseTargetFolder" << true;
    QTest::newRow("rule editor: sample file") << "editor" << "ButtChooseSampleFile" << false;
}

// A chooser opened by keys, answered by a typed path and Return while its
// completion list is open: the chooser fits the screen, and afterwards the
// window that asked is active with the focus on the button that opened the
// chooser, so the next key goes on from there.
void TstKeyboard::chooserGivesTheKeyboardBack()
{
    QFETCH(QString, window);
    QFETCH(QString, opener);
    QFETCH(bool, folder);
    Shell shell;
    shell.start();
    const QString inbox = shell.env.makeHomeFolder(QStringLiteral("Inbox"));
    const QString sample = inbox + QStringLiteral("holiday.jpg");
    TestEnv::writeFile(sample, "picture");
    QWidget *w = openWindow(window);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto *button = w->findChild<QPushButton *>(opener);
    QVERIFY(button);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);

    QPointer<QFileDialog> dialog = w->findChild<QFileDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    // Inside the screen's free area, room left for its title bar.
    const QRect area = dialog->screen()->availableGeometry();
    QVERIFY2(area.contains(dialog->frameGeometry()) && dialog->height() + Controls::kTitleAllowance <= area.height(),
             qPrintable(QStringLiteral("chooser at %1,%2 %3x%4 in %5x%6")
                            .arg(dialog->x()).arg(dialog->y()).arg(dialog->width()).arg(dialog->height())
                            .arg(area.width()).arg(area.height())));
    if (scaled())
        QVERIFY2(dialog->sizeHint().height() + Controls::kTitleAllowance > area.height(),
                 "at this scale the chooser's own size should not fit");

    // The path typed, the completion list open, then Return at once.
    auto *path = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(path);
    path->setFocus(Qt::TabFocusReason);
    // The chooser reads a folder for its completions in the background: the
    // last letter is typed again until the completion list shows.
    // A file is typed by its name in its folder.
    if (!folder)
        dialog->setDirectory(inbox);
    const QString typed = folder ? inbox.chopped(1) : QFileInfo(sample).fileName();
    QVERIFY(path->completer());
    QAbstractItemView *completions = path->completer()->popup();
    path->setText(typed.chopped(1));
    for (int i = 0; i < 50; ++i) {
        QTest::keyClicks(path, typed.right(1));
        QTest::qWait(100);
        if (completions->isVisible())
            break;
        QTest::keyClick(path, Qt::Key_Backspace);
    }
    // A file's whole name is its only completion, and the list may not show:
    // Return then goes to the path field.
    if (folder)
        QVERIFY2(completions->isVisible(), qPrintable(path->text()));
    else if (!completions->isVisible())
        QTest::keyClicks(path, typed.right(1));
    // Return in the completion list answers the chooser while the list is
    // still open. On a desktop the chooser, closing, leaves the program with
    // no active window, and the window system answers the asking window's
    // activation at once, before the list has closed.
    const bool listOpenAtReturn = completions->isVisible();
    bool listOpenAtAnswer = false;
    connect(dialog, &QFileDialog::fileSelected, dialog, [&listOpenAtAnswer, completions] {
        listOpenAtAnswer = completions->isVisible();
        QApplication::setActiveWindow(nullptr);
    });
    connect(dialog, &QDialog::finished, dialog, [&dialog] {
        WindowSystemAnswers answers(dialog);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // The list has the keyboard while it is open.
    QTest::keyClick(listOpenAtReturn ? static_cast<QWidget *>(completions) : path, Qt::Key_Return);
    QTRY_VERIFY2(!dialog || !dialog->isVisible(), qPrintable(path->text()));
    QCOMPARE(listOpenAtAnswer, listOpenAtReturn);

    // The window system reports the activation a moment later.
    QTRY_COMPARE(QApplication::activeWindow(), w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QVERIFY(!QApplication::activePopupWidget());
    QCOMPARE(nameOf(QApplication::focusWidget()), opener);
    if (auto *prefs = qobject_cast<PrefWin *>(w)) {
        const QString slotPath = opener.endsWith(QLatin1Char('1')) ? prefs->AS1FolderPath()->text()
                                                                   : prefs->AS2FolderPath()->text();
        QCOMPARE(slotPath, inbox);
    } else if (auto *editor = qobject_cast<AddWin *>(w)) {
        if (folder)
            QCOMPARE(editor->PathField()->text(), inbox);
        else
            QCOMPARE(editor->ExtField()->text(), QStringLiteral("jpg"));
    }
    // The next key goes on in the window that asked.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() && QApplication::focusWidget() != button);
    QCOMPARE(QApplication::focusWidget()->window(), w);
    closeAll();
}

void TstKeyboard::chooserAnswersWhatTheUserNamed_data()
{
    // Paths below a folder of short names in the home folder; "" types
    // nothing. `left` is what the chooser's list has selected when Return is
    // pressed: a typed path selects each folder it passes through, and under
    // some window systems the folder shown stays selected beside the typed one.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("answer");
    const QString slot1 = QStringLiteral("ButtChooseFolderAS1");
    const QString slot2 = QStringLiteral("ButtChooseFolderAS2");
    const QString target = QStringLiteral("ButtChooseTargetFolder");
    const QString sample = QStringLiteral("ButtChooseSampleFile");
    const QString prefs = QStringLiteral("preferences.2");
    const QString editor = QStringLiteral("editor");
    struct Row
    {
        const char *name;
        QString window, opener, shown, typed;
        QStringList left;
        QString answer;
    };
    const QList<Row> rows = {
        {"slot 1: a child typed", prefs, slot1, "p/z", "p/z/q", {"p/z", "p/z/q"}, "p/z/q"},
        {"slot 1: a grandchild typed", prefs, slot1, "p/z", "p/z/h/W", {"p/z", "p/z/h", "p/z/h/W"}, "p/z/h/W"},
        {"slot 1: the parent typed", prefs, slot1, "p/z/h", "p/z", {"p/z/h", "p/z"}, "p/z"},
        {"slot 1: a sibling typed", prefs, slot1, "p/z/h/W", "p/z/h/O", {"p/z/h/W", "p/z/h/O"}, "p/z/h/O"},
        {"slot 2: a child typed", prefs, slot2, "p/z", "p/z/q", {"p/z", "p/z/q"}, "p/z/q"},
        {"slot 2: a row chosen", prefs, slot2, "p/z", "", {"p/z", "p/z/h"}, "p/z/h"},
        {"slot 2: nothing named", prefs, slot2, "p/z", "", {}, "p/z"},
        {"rule target: a child typed", editor, target, "p/z", "p/z/q", {"p/z", "p/z/q"}, "p/z/q"},
        {"rule target: a sibling typed", editor, target, "p/z/h/W", "p/z/h/O", {"p/z/h/W", "p/z/h/O"}, "p/z/h/O"},
        {"sample file: in a subfolder", editor, sample, "p/z", "p/z/h/W/a.jpg", {"p/z", "p/z/h/W/a.jpg"},
         "p/z/h/W/a.jpg"},
        {"sample file: in the parent", editor, sample, "p/z/h", "p/z/b.mp3", {"p/z/h", "p/z/b.mp3"}, "p/z/b.mp3"},
    };
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.window << r.opener << r.shown << r.typed << r.left << r.answer;
}

// A chooser answered by Return after a full path was typed takes the item
// typed, whatever else the toolkit's list holds selected; with nothing typed
// the row selected in the list, else the folder shown.
void TstKeyboard::chooserAnswersWhatTheUserNamed()
{
    QFETCH(QString, window);
    QFETCH(QString, opener);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QStringList, left);
    QFETCH(QString, answer);
    Shell shell;
    shell.start();
    const QString root = shell.env.home();
    for (const char *folder : {"p/z/q", "p/z/h/W", "p/z/h/O"})
        shell.env.makeHomeFolder(QLatin1String(folder));
    TestEnv::writeFile(root + QStringLiteral("p/z/h/W/a.jpg"), "picture");
    TestEnv::writeFile(root + QStringLiteral("p/z/b.mp3"), "song");
    QWidget *w = openWindow(window);
    auto *button = w->findChild<QPushButton *>(opener);
    QVERIFY(button);
    button->click();
    QPointer<QFileDialog> dialog = w->findChild<QFileDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    dialog->setDirectory(root + shown);
    auto *path = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
    auto *files = list ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr;
    QVERIFY(path && files);
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    path->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(path->hasFocus());
    path->setText(typed.isEmpty() ? QString() : root + typed);
    {
        // As the toolkit leaves them, the typed text standing as typed.
        const QSignalBlocker quiet(list->selectionModel());
        list->selectionModel()->clearSelection();
        for (const QString &item : left)
            list->selectionModel()->select(files->index(root + item),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCOMPARE(path->text(), typed.isEmpty() ? QString() : root + typed);
    QTest::keyClick(path, Qt::Key_Return);
    QTRY_VERIFY2(!dialog || !dialog->isVisible(), qPrintable(dialog->selectedFiles().join(QLatin1Char(' '))));

    if (auto *prefs = qobject_cast<PrefWin *>(w)) {
        QCOMPARE(opener.endsWith(QLatin1Char('1')) ? prefs->AS1FolderPath()->text() : prefs->AS2FolderPath()->text(),
                 root + answer + QLatin1Char('/'));
    } else if (auto *editor = qobject_cast<AddWin *>(w)) {
        if (opener == QLatin1String("ButtChooseSampleFile"))
            QCOMPARE(editor->ExtField()->text(), QFileInfo(answer).suffix());
        else
            QCOMPARE(editor->PathField()->text(), root + answer + QLatin1Char('/'));
    }
    closeAll();
}

namespace {

// The view of the chooser's list that shows (a list or a table of details;
// both share one selection).
QAbstractItemView *shownView(QFileDialog *dialog)
{
    auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    return list && list->isVisible() ? list : dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
}

// The row of `path` in the folder the chooser shows, once the chooser has
// read the folder and shows the row.
QModelIndex shownRow(QFileDialog *dialog, const QString &path)
{
    QAbstractItemView *view = shownView(dialog);
    auto *files = qobject_cast<QFileSystemModel *>(view->model());
    QModelIndex row;
    for (int i = 0; i < 100 && !row.isValid(); ++i) {
        const QModelIndex found = files->index(path);
        view->scrollTo(found);
        if (found.isValid() && found.parent() == view->rootIndex() && !view->visualRect(found).isEmpty())
            row = found;
        else
            QTest::qWait(50);
    }
    return row;
}

// Types `text` key by key, letters beyond ASCII as a keyboard layout that
// has them gives them.
void typeKeys(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        const Qt::Key key = c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
    }
}

// Types `text` into the chooser's name field and presses Return where the
// keyboard is: in the completion list while it is open. On a window system
// every key is typed. Offscreen, where the completion list takes the
// activation from the chooser, the toolkit would take the field for one the
// user left and write the names of the rows it selects on the way into it:
// there the text is pasted, all but its last letter, which is typed.
void typeAndReturn(QFileDialog *dialog, const QString &text)
{
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    field->setFocus(Qt::TabFocusReason);
    // A window manager can hand the activation to the chooser a moment
    // after it first reports it: the keys wait for the field to have it.
    QTRY_VERIFY(field->hasFocus());
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        field->setText(text.chopped(1));
        typeKeys(field, text.right(1));
    } else {
        typeKeys(field, text);
    }
    QCOMPARE(field->text(), text);
    QWidget *completions = field->completer() ? field->completer()->popup() : nullptr;
    QTest::keyClick(completions && completions->isVisible() ? completions : static_cast<QWidget *>(field), Qt::Key_Return);
}

} // namespace

void TstKeyboard::chooserTakesAnyName_data()
{
    // `named`: the item the user names, below the home folder; `reason`:
    // the message's reason when the chooser refuses it (empty: answered).
    // Beside most items lies one named by a part of the item's name between
    // quotes: the toolkit reads a name with quotes as a list of names.
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("reason");
    const QString parent = QStringLiteral("Ablage \"2024\" – Grüße/");
    const QString folder = parent + QStringLiteral("Say \"hi\" here");
    const QString file = parent + QStringLiteral("Report \"final\" Übersicht.pdf");
    const char *const answeredEither[] = {"Return, full path", "Return, relative path", "Return, ~ path",
                                          "row clicked, Choose"};
    for (const char *way : answeredEither) {
        QTest::addRow("folder: %s", way) << true << way << folder << QString();
        QTest::addRow("file: %s", way) << false << way << file << QString();
    }
    QTest::newRow("folder: double-click into it, Choose with nothing named")
        << true << "double-click into it, Choose" << folder << QString();
    QTest::newRow("file: double-click") << false << "double-click" << file << QString();
    QTest::newRow("file: double-click into its folder, double-click")
        << false << "double-click into its folder, double-click" << file << QString();
    // A row taken by the pointer or the keys, its name read as a list of
    // names naming other rows (or the folder shown, for "\"").
    const QString folders[] = {folder, parent + QStringLiteral("\"Photos\" 2024"), parent + QStringLiteral("\"")};
    for (const QString &f : folders)
        for (const char *way : {"row clicked, Choose", "arrows, Choose"})
            if (f != folder || qstrcmp(way, "arrows, Choose") == 0) // clicked above
                QTest::addRow("folder %s: %s", qPrintable(f.mid(parent.size())), way) << true << way << f << QString();
    const QString taken = parent + QStringLiteral("Report \"final\".pdf");
    for (const char *way : {"row clicked, Choose", "double-click", "arrows, Return"})
        QTest::addRow("file %s: %s", qPrintable(taken.mid(parent.size())), way) << false << way << taken << QString();
    // Refused, with the reason said.
    QTest::newRow("folder: a file's path") << true << "Return, full path" << file << "This is a file, not a folder.";
    QTest::newRow("folder: a path of nothing")
        << true << "Return, full path" << parent + "Say \"bye\"" << "Folder not found.";
    QTest::newRow("file: a path of nothing") << false << "Return, full path" << parent + "Report \"draft\".pdf"
                                             << "File not found.";
}

// Every way of ending a chooser, with the toolkit's own dialog, answers the
// item the user named, whatever its name holds (quotes, spaces, letters
// beyond ASCII); an item of the wrong kind or none is refused with a message
// that says why, and the chooser stays open.
void TstKeyboard::chooserTakesAnyName()
{
    QFETCH(bool, folder);
    QFETCH(QString, way);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    TestEnv env;
    const QString home = env.home();
    const QString parent = env.makeHomeFolder(QStringLiteral("Ablage \"2024\" – Grüße"));
    for (const char *folder : {"Say \"hi\" here", "hi", "\"Photos\" 2024", "Photos", "\""})
        env.makeHomeFolder(QStringLiteral("Ablage \"2024\" – Grüße/") + QString::fromUtf8(folder));
    for (const char *file : {"Report \"final\" Übersicht.pdf", "Report \"final\".pdf", "final"})
        TestEnv::writeFile(parent + QString::fromUtf8(file), "report");
    const QString item = home + named;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Asks"));
    auto *button = new QPushButton(QStringLiteral("Choose"), &window);
    window.resize(300, 100);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QString answer;
    int answers = 0;
    const auto answered = [&](const QString &path) {
        answer = path;
        ++answers;
    };
    if (folder)
        Choosers::chooseFolder(button, answered, home);
    else
        Choosers::chooseFile(button, answered, home);
    QPointer<QFileDialog> dialog = window.findChild<QFileDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // A box that holds up the program (not one of the program's own, which
    // never do) is read and closed, so that it fails the test rather than
    // hangs it.
    QStringList modalBoxes;
    QTimer closer;
    connect(&closer, &QTimer::timeout, &closer, [&modalBoxes] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            modalBoxes << box->text();
            box->close();
        }
    });
    closer.start(50);
    const auto accept = [&] {
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QPushButton *choose = buttons->button(QDialogButtonBox::Open);
        QTRY_VERIFY(choose->isEnabled());
        QTest::mouseClick(choose, Qt::LeftButton);
    };
    // A row taken by a click or the keys shows as the one selected, its very
    // name in the name field.
    const auto showsTheRowTaken = [&] {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QTRY_COMPARE(field->text(), QFileInfo(item).fileName());
        QCOMPARE(shownView(dialog)->selectionModel()->selectedRows().size(), 1);
    };
    // Where the row of `path` shows; the test fails when it does not.
    const auto rowOf = [&](const QString &path) {
        const QModelIndex row = shownRow(dialog, path);
        if (!row.isValid())
            QTest::qFail(qPrintable(QStringLiteral("no row for ") + path), __FILE__, __LINE__);
        return shownView(dialog)->visualRect(row).center();
    };
    // A double-click: a click, and the second press within the double-click time.
    const auto doubleClick = [&](const QString &path) {
        const QPoint at = rowOf(path);
        QTest::mouseClick(shownView(dialog)->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(shownView(dialog)->viewport(), Qt::LeftButton, {}, at);
    };

    if (way == QLatin1String("Return, full path")) {
        typeAndReturn(dialog, item);
    } else if (way == QLatin1String("Return, relative path")) {
        typeAndReturn(dialog, named);
    } else if (way == QLatin1String("Return, ~ path")) {
        typeAndReturn(dialog, QStringLiteral("~/") + named);
    } else if (way == QLatin1String("row clicked, Choose")) {
        dialog->setDirectory(parent);
        QTest::mouseClick(shownView(dialog)->viewport(), Qt::LeftButton, {}, rowOf(item));
        showsTheRowTaken();
        accept();
    } else if (way == QLatin1String("double-click into it, Choose")) {
        dialog->setDirectory(parent);
        doubleClick(item);
        QTRY_COMPARE(dialog->directory().absolutePath(), item);
        accept();
    } else if (way == QLatin1String("arrows, Return") || way == QLatin1String("arrows, Choose")) {
        // To the row by the arrow keys, once the folder has been read and
        // its rows put in order, a moment later: a row taken by the keys
        // before then can lose its selection as the rows are reordered.
        // (Return on a folder's row opens the folder.)
        QAbstractItemView *view = shownView(dialog);
        QSignalSpy read(qobject_cast<QFileSystemModel *>(view->model()), &QFileSystemModel::directoryLoaded);
        dialog->setDirectory(parent);
        QVERIFY(shownRow(dialog, item).isValid());
        QTRY_VERIFY(!read.isEmpty());
        QTest::qWait(200);
        view->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        const auto pathOf = [](const QModelIndex &row) { return row.data(QFileSystemModel::FilePathRole).toString(); };
        // The focus alone puts the keys on a row without taking it: to the
        // bottom and back to the top takes one.
        QTest::keyClick(view, Qt::Key_End);
        QTest::keyClick(view, Qt::Key_Home);
        for (int i = 0; i < 50 && pathOf(view->currentIndex()) != item; ++i)
            QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(pathOf(view->currentIndex()), item);
        showsTheRowTaken();
        if (way.endsWith(QLatin1String("Return")))
            QTest::keyClick(view, Qt::Key_Return);
        else
            accept();
    } else if (way == QLatin1String("double-click")) {
        dialog->setDirectory(parent);
        doubleClick(item);
    } else if (way == QLatin1String("double-click into its folder, double-click")) {
        doubleClick(parent.chopped(1));
        QTRY_COMPARE(dialog->directory().absolutePath(), parent.chopped(1));
        doubleClick(item);
    }

    if (reason.isEmpty()) {
        QTRY_VERIFY2(answers == 1, qPrintable(modalBoxes.join(QLatin1Char(' '))));
        QCOMPARE(answer, item);
        QTRY_VERIFY(!dialog);
        QTRY_COMPARE(QApplication::focusWidget(), button);
        return;
    }
    QTRY_VERIFY2(Controls::openQuestions().size() == 1, qPrintable(modalBoxes.join(QLatin1Char(' '))));
    QMessageBox *message = Controls::openQuestions().first();
    QCOMPARE(message->text(), item + QLatin1Char('\n') + reason + QStringLiteral("\nPlease check the name given."));
    QVERIFY(dialog && dialog->isVisible());
    message->accept();
    QTRY_VERIFY(Controls::openQuestions().isEmpty());
    QCOMPARE(answers, 0);
    dialog->reject();
    QTRY_COMPARE(answers, 1);
    QCOMPARE(answer, QString());
}

void TstKeyboard::spacePressesAndReturnPressesNone()
{
    Shell shell;
    shell.start();
    PrefWin *w = PrefWin::showWindow(false);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->TabMenu()->setCurrentPage(1);
    QCheckBox *box = w->SubFolderStatusCheckBox();
    box->setFocus(Qt::TabFocusReason);
    const bool before = box->isChecked();
    QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(box->isChecked(), !before);
    // Return presses no button of the window: it stays open.
    QTest::keyClick(box, Qt::Key_Return);
    w->ButtCancelPreferences()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->ButtCancelPreferences(), Qt::Key_Return);
    QVERIFY(w->isVisible());
    // Space presses the focused "Cancel".
    QPointer<PrefWin> guard(w);
    QTest::keyClick(w->ButtCancelPreferences(), Qt::Key_Space);
    QTRY_VERIFY(!guard || !guard->isVisible());
    closeAll();
}

void TstKeyboard::escapeClosesTheInfoNotice()
{
    Shell shell;
    shell.start();
    MessageWin *m = MessageWin::instance();
    m->showNotice();
    QPointer<MessageWin> guard(m);
    QVERIFY(QTest::qWaitForWindowActive(m));
    QTest::keyClick(m, Qt::Key_Return); // "Ok" is not the default button
    QVERIFY(guard && guard->isVisible());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m, Qt::Key_Escape);
    QTRY_VERIFY(!guard || !guard->isVisible());
}

void TstKeyboard::aboutLinksTakeTheKeyboard()
{
    Shell shell;
    shell.start();
    QList<QUrl> opened;
    DesktopServices::setOpener([&](const QUrl &u) { opened << u; return true; });
    Menu::instance()->item(QStringLiteral("AboutPelmoriaMenu"))->trigger();
    QPointer<AboutPelmoria> about = AboutPelmoria::existing();
    about->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    // Tab goes to a link and keeps the window open; Space opens the link.
    QTest::keyClick(about, Qt::Key_Tab);
    QVERIFY(about && about->isVisible());
    QWidget *link = QApplication::focusWidget();
    QVERIFY(link && about->isAncestorOf(link));
    QTest::keyClick(link, Qt::Key_Space);
    QCOMPARE(opened.size(), 1);
    QVERIFY(about && about->isVisible());
    // Any other key still closes the window.
    QTest::keyClick(link, Qt::Key_A);
    QTRY_VERIFY(!about || !about->isVisible());
    DesktopServices::setOpener({});
}

// The About window shows its picture (the logo, the name and the tagline)
// at every scale, also where the window is too large for the screen and its
// content scrolls.
void TstKeyboard::aboutShowsItsPicture()
{
    Shell shell;
    shell.start();
    AboutPelmoria *about = AboutPelmoria::showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(about->findChild<QScrollArea *>() != nullptr, scaled());
    const QImage picture = Pictures::PelmoriaInfoBG().toImage();
    const QPixmap shot = about->grab();
    const QImage seen = shot.toImage();
    const qreal ratio = shot.devicePixelRatio();
    QCOMPARE(ratio, scaled() ? 2.0 : 1.0);
    // Points on the logo, in the window's (and the picture's) coordinates:
    // in view at the top left, where a scrolling window opens.
    for (const QPoint p : {QPoint(85, 80), QPoint(170, 160), QPoint(125, 165), QPoint(78, 120)}) {
        const QColor want = picture.pixelColor(p);
        QVERIFY2(want.red() > want.blue() + 40, "not a point of the logo");
        const QColor got = seen.pixelColor((QPointF(p) * ratio + QPointF(ratio / 2, ratio / 2)).toPoint());
        const int off = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                                  std::abs(got.blue() - want.blue())});
        QVERIFY2(off <= 24, qPrintable(QStringLiteral("at %1,%2 the window shows %3, the picture has %4")
                                           .arg(p.x()).arg(p.y()).arg(got.name(), want.name())));
    }
    about->close();
}
