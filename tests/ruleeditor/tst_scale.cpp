#include "TestEnv.h"
#include "platform/Clock.h"
#include "platform/controls/Choosers.h"
#include "ruleeditor/AddWin.h"

#include <QScreen>
#include <QScrollArea>
#include <QtTest>

// At a display scale where the rule editor is larger than the screen's free
// area (1.5 on a 1280 x 900 screen: 853 x 600 logical pixels against the
// editor's 800 x 650), the window opens inside the area and every control,
// "Save the Rule" at the foot of the form too, is reached by the keyboard and
// scrolled into view.
class TestScale : public QObject
{
    Q_OBJECT

private slots:
    void ruleEditorFitsAndSaveIsReachable();
};

void TestScale::ruleEditorFitsAndSaveIsReachable()
{
    TestEnv env;
    MessageLog messages;
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.5"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(available.height() < 650, "the screen must be too small for the editor");

    const QString target = env.makeHomeFolder(QStringLiteral("Target"));
    Choosers::setAnswerer([target](Choosers::Kind, const Choosers::Answer &answer) { answer(target); });
    AddWin *w = AddWin::openForNewRule(nullptr);
    QVERIFY(QTest::qWaitForWindowActive(w));

    // Inside the free area, no larger than it, its controls in a scroll area.
    QVERIFY2(available.contains(w->frameGeometry()) || available.contains(w->geometry()),
             qPrintable(QStringLiteral("window at %1,%2 %3x%4")
                            .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())));
    QVERIFY(w->height() <= available.height());
    QScrollArea *area = w->findChild<QScrollArea *>();
    QVERIFY(area);

    // A rule to save: an extension from the menu and a target folder.
    w->FileExtensionMenu()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->FileExtensionMenu(), Qt::Key_Down); // the first row that can be chosen
    QTest::keyClick(w->FileExtensionMenu(), Qt::Key_Down);
    w->ButtChooseTargetFolder()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->ButtChooseTargetFolder(), Qt::Key_Space);
    QTRY_VERIFY(w->ButtSaveTheRule()->isEnabled());

    // Tab reaches "Save the Rule", and it is then in view.
    for (int i = 0; i < 60 && QApplication::focusWidget() != w->ButtSaveTheRule(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w->ButtSaveTheRule());
    const QRect shown(w->ButtSaveTheRule()->mapTo(area->viewport(), QPoint(0, 0)), w->ButtSaveTheRule()->size());
    QVERIFY2(area->viewport()->rect().contains(shown),
             qPrintable(QStringLiteral("\"Save the Rule\" at %1,%2").arg(shown.x()).arg(shown.y())));
    Choosers::setAnswerer({});
    w->close();
}

QTEST_MAIN(TestScale)
#include "tst_scale.moc"
