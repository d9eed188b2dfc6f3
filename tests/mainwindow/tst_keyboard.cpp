#include "tst_keyboard.h"

#include "ShellFixture.h"
#include "mainwindow/MainWin.h"
#include "platform/controls/DesktopServices.h"
#include "platform/controls/TabPanel.h"
#include "preferences/PrefWin.h"
#include "ruleeditor/AddWin.h"
#include "startup/AboutPelmoria.h"
#include "mainwindow/Menu.h"
#include "platform/controls/MessageWin.h"

#include <QAction>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QUrl>

namespace {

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
    MessageWin *m = MessageWin::instance();
    m->showNotice();
    return m;
}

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
    QTest::addColumn<QStringList>("chain");

    // Reading order: top to bottom, each line from the left, a group's
    // controls together. Disabled controls ("Sort", "Undo", "Delete Rule",
    // "Save the Rule", the AND/OR keyword fields) are passed over.
    QTest::newRow("main window") << "main" << QStringList{"FileListeBox", "PrefButton"};
    QTest::newRow("preferences: Rules")
        << "preferences.0" << QStringList{"TabMenu.tabs", "RuleList", "ButtSave", "ButtDeleteAll", "ResetButton",
                                          "ButtCancelPreferences", "ButtSavePreferences"};
    QTest::newRow("preferences: Options")
        << "preferences.1"
        << QStringList{"TabMenu.tabs", "SubFolderStatusCheckBox", "AddFilesStatusCheckBox", "StartupStatusCheckBox",
                       "AutoQuitStatusCheckBox", "ResetButton", "ButtCancelPreferences", "ButtSavePreferences"};
    QTest::newRow("preferences: Auto Sort")
        << "preferences.2"
        << QStringList{"TabMenu.tabs",        "AutoSort1CB",      "ButtChooseFolderAS1", "AS1TimeMenu",
                       "AS1SubFolderCB",      "ButtLogFolderAS1", "AutoSort2CB",         "ButtChooseFolderAS2",
                       "AS2TimeMenu",         "AS2SubFolderCB",   "ButtLogFolderAS2",    "ResetButton",
                       "ButtCancelPreferences", "ButtSavePreferences"};
    QTest::newRow("rule editor") << "editor"
                                 << QStringList{"FileExtensionMenu", "ButtChooseSampleFile", "ButtChooseTargetFolder",
                                                "CopyStatusCheckBox", "AutoDateMenu", "FieldStringMain",
                                                "ConditionMenu", "ButtCancelNewRule"};
    QTest::newRow("about") << "about" << QStringList{"StaticText6", "StaticText8"};
    QTest::newRow("info notice") << "info" << QStringList{"ButtOk"};
}

void TstKeyboard::focusChain()
{
    QFETCH(QString, window);
    QFETCH(QStringList, chain);
    Shell shell;
    shell.start();
    QWidget *w = openWindow(window);
    QVERIFY(w);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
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
    closeAll();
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
