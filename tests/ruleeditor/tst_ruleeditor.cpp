/*
 * Drives the rule editor window AddWin through QtTest. Each test opens it either for a new rule or
 * for changing a stored Rule, acts on its widgets through typed keys, synthetic focus, clipboard
 * paste and drag-and-drop events, and checks texts, visibility, enabled state and positions. init
 * builds a fresh TestEnv, a Clock::Scope fixed to testNow and a MessageLog before every test
 * function. cleanup closes any editor still open and flushes deferred deletes, then releases those
 * three in reverse order. Tests read the log's shown list to count the messages the editor put up.
 */
#include "TestEnv.h"
#include "platform/Clock.h"
#include "ruleeditor/AddWin.h"

#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using namespace Controls;

// Declared in the .cpp, so the moc output included at the end supplies its meta-object. Each
// private slot is one QtTest function, and a slot ending in _data supplies the rows for the slot
// of the same name.
class TestRuleEditor : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every test function, so each test starts with a new environment,
    // clock and message log.
    void init();
    // QtTest calls this after every test function, including one that failed part way, so an
    // editor left open by a failed check is still closed.
    void cleanup();

    void newRuleOpensInDesignStateEveryTime();
    void changeModeIsFilledFromTheRule();
    void changeModeExtensionRow_data();
    void changeModeExtensionRow();
    void changeModeWithMissingTargetFolder();
    void changeModeOddStoredRows();
    void noRuleOpensNothing();
    void cancelEscapeAndCloseLeaveWithoutSaving();
    void keywordChain();
    void keywordColonRule();
    void keywordsOfAListedRule();
    void conditionMenuPlacesItsGroups_data();
    void conditionMenuPlacesItsGroups();
    void dateSubfolderModes();
    void currentDatePreview_data();
    void currentDatePreview();
    void fileDateTemplate_data();
    void fileDateTemplate();
    void pathCharactersNeverReachPrefixOrSuffix();
    void saveButtonsFollowTheForm();
    void dateFieldRules_data();
    void dateFieldRules();
    void dateFieldNormalisesOnRealFocusLoss();
    void dateMerger_data();
    void dateMerger();
    void extensionMenuAndListAgree();
    void extensionMenuChoices();
    void everyControlHasAReadableName();

private:
    // Owned by the fixture and created anew in init. cleanup resets it last, after the editor is
    // gone.
    std::unique_ptr<TestEnv> m_env;
    // While this scope lives, the clock the editor reads reports testNow. Tests can nest a second
    // scope over it.
    std::unique_ptr<Clock::Scope> m_clock;
    // Collects the messages the editor shows. Tests compare or clear its shown list.
    std::unique_ptr<MessageLog> m_messages;
};

namespace {

// 7 March 2024: every preview and replaced date part is checked against it.
QDateTime testNow() { return QDateTime(QDate(2024, 3, 7), QTime(12, 30)); }

// Fills every Rule field as the stored strings the editor reads. Menu rows are digit strings,
// single dates are DDMMYYYY, and a range is two such dates joined, from then to. For example
// "1010202011112020" fills the created-range fields with 10/10/2020 and 11/11/2020.
Rule sampleRule(const QString &target)
{
    Rule r;
    r.XT = QStringLiteral("jpg");
    r.TargetPath = target;
    r.CopyStatus = true;
    r.KeyWordMain = QStringLiteral("main");
    r.KeyWordA1 = QStringLiteral("a1");
    r.KeyWordA2 = QStringLiteral("a2");
    r.KeyWordO1 = QStringLiteral("o1");
    // Left empty on purpose: with OR 1 filled, OR 2 must open enabled even though it holds
    // nothing.
    r.KeyWordO2 = QString();
    r.AutoDateMenu = QStringLiteral("2");
    r.CurrentDateMenu = QStringLiteral("1");
    r.CurrentDatePrefix = QStringLiteral("pre");
    r.CurrentDateSuffix = QStringLiteral("suf");
    r.AutoDateSortMenu = QStringLiteral("7");
    r.AutoDatePrefix = QStringLiteral("ap");
    r.AutoDateSuffix = QStringLiteral("as");
    r.ConditionMenu = QStringLiteral("4");
    r.DateC = QStringLiteral("10102020");
    r.DateCMenu = QStringLiteral("3");
    r.DateM = QStringLiteral("05062021");
    r.DateMMenu = QStringLiteral("4");
    r.DateCRange = QStringLiteral("1010202011112020");
    r.DateMRange = QStringLiteral("0102199931121999");
    return r;
}

// Cancels through the button rather than by deleting, so the editor runs its own close path.
// Flushing DeferredDelete afterwards removes a window scheduled for deletion, and the next open
// then starts from nothing.
void closeEditor()
{
    if (AddWin *w = AddWin::existing())
        w->ButtCancelNewRule()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// isVisibleTo against the top-level window tells whether the widget would be visible if the window
// were shown. Checks therefore still work after the window has been hidden, and never depend on a
// real window manager.
bool shown(QWidget *w) { return w->isVisibleTo(w->window()); }

// Gathers the fields' texts in the order given so that one QCOMPARE checks a whole group of
// fields.
QStringList texts(std::initializer_list<TextField *> fields)
{
    QStringList t;
    for (TextField *f : fields)
        t.append(f->text());
    return t;
}

// Sends a focus-out straight to the field without moving real focus. The field reacts as though
// the user tabbed away, and no active window is needed.
void loseFocus(TextField *field)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

// Goes through the system clipboard, so the field's own paste path, and any filtering it applies
// to pasted text, is exercised. The earlier clipboard content is overwritten.
void paste(TextField *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    field->paste();
}

// Sends enter, move and drop in that order, because a line edit accepts a drop only after it has
// accepted the drag. The point lies 2 pixels inside the right edge, so the text lands after the
// existing text. In keywordColonRule, dropping onto "b" gives "b" plus the dropped part.
void drop(TextField *field, const QString &text)
{
    QMimeData mime;
    mime.setText(text);
    const QPoint at(field->width() - 2, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &dropped);
}

} // namespace

// Creates the environment first, then the clock scope and the log, so each test sees the fixed
// time from its first call.
void TestRuleEditor::init()
{
    m_env = std::make_unique<TestEnv>();
    m_clock = std::make_unique<Clock::Scope>(testNow);
    m_messages = std::make_unique<MessageLog>();
}

// The editor is closed before the objects it was opened under are released.
void TestRuleEditor::cleanup()
{
    closeEditor();
    m_messages.reset();
    m_clock.reset();
    m_env.reset();
}

// Round 1 first opens and cancels a change of a full sample rule. A new rule opened afterwards
// must still show only design defaults, with nothing carried over from the change.
void TestRuleEditor::newRuleOpensInDesignStateEveryTime()
{
    const QString target = m_env->makeHomeFolder(QStringLiteral("Pictures"));
    // The first opening, then one after a change that was cancelled.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            // The path given here is only the changed-rule file name. It is never written, because
            // closeEditor cancels.
            AddWin::openForChange(nullptr, m_env->home() + QStringLiteral("r.plist"), true, sampleRule(target));
            closeEditor();
        }
        AddWin *w = AddWin::openForNewRule(nullptr);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Add a new Rule"));
        QCOMPARE(w->size(), QSize(800, 650));
        QCOMPARE(w->txtAddWin()->text(), QStringLiteral("Create a new Rule"));
        QVERIFY(shown(w->ButtSaveTheRule()));
        QVERIFY(!w->ButtSaveTheRule()->isEnabled());
        // In new-rule mode only "Save" is visible, and it starts disabled because no extension and
        // no target folder are set.
        QVERIFY(!shown(w->ButtChangeTheRule()));
        QVERIFY(!shown(w->PathInfoField()));
        QCOMPARE(w->PathField()->text(), QString());
        QVERIFY(!w->CopyStatusCheckBox()->isChecked());

        QCOMPARE(w->FileExtensionMenu()->listIndex(), 0);
        QCOMPARE(w->ExtField()->text(), QString());

        // Only the main keyword is open at first. Every AND and OR field stays locked and empty
        // until the main keyword has text.
        QVERIFY(w->FieldStringMain()->isEnabled());
        for (TextField *f : {w->FieldStringAnd1(), w->FieldStringAnd2(), w->FieldStringOr1(), w->FieldStringOr2()}) {
            QVERIFY(!f->isEnabled());
            QCOMPARE(f->text(), QString());
        }

        QCOMPARE(w->AutoDateMenu()->listIndex(), 0);
        QVERIFY(shown(w->GroupBoxDateSubfolders()));
        QVERIFY(!shown(w->GroupBoxCurrentDate()));
        QVERIFY(!shown(w->GroupBoxAutoDate()));
        QCOMPARE(w->txtAutoDate()->text(), QString()); // never the placeholder
        QCOMPARE(w->CurrentDateMenu()->selectedText(), QStringLiteral("  each Day"));
        // The current-date preview is filled even while its group is hidden, from the fixed clock
        // in day form.
        QCOMPARE(w->txtCurrentDateFolderNameMonitor()->text(), QStringLiteral("2024-03-07"));
        QCOMPARE(w->MenuAutoDateSort()->selectedText(), QStringLiteral("YYYY"));
        QCOMPARE(w->txtAutoDateFolderNameMonitor()->text(), QStringLiteral("YYYY_Folder"));

        QCOMPARE(w->ConditionMenu()->selectedText(), QStringLiteral("No Conditions ..."));
        QVERIFY(shown(w->ConditionMenuDis()));
        for (QWidget *g : std::initializer_list<QWidget *>{w->GroupBoxLimitDateC(), w->GroupBoxLimitDateM(),
                                                            w->GroupBoxLimitDateCRange(),
                                                            w->GroupBoxLimitDateMRange()})
            QVERIFY(!shown(g));
        QCOMPARE(w->MenuCDate()->listIndex(), 0);
        QCOMPARE(w->MenuMDate()->listIndex(), 0);
        // The date fields open with the defaults 01, 01 and 2010, in the hidden range groups too.
        QCOMPARE(texts({w->FieldDayC(), w->FieldMonthC(), w->FieldYearC(), w->FieldDayMRangeT(),
                        w->FieldMonthMRangeT(), w->FieldYearMRangeT()}),
                 (QStringList{"01", "01", "2010", "01", "01", "2010"}));
        QCOMPARE(w->changedRuleFile(), QString());
        closeEditor();
    }
}

// A change opened with on=false is filled field by field from sampleRule. Every stored menu row,
// keyword and split date must show up, and the editor keeps the file name and on flag it was
// given.
void TestRuleEditor::changeModeIsFilledFromTheRule()
{
    const QString target = m_env->makeHomeFolder(QStringLiteral("Pictures"));
    const QString file = m_env->config() + QStringLiteral("00001-Rule1.plist");
    AddWin *w = AddWin::openForChange(nullptr, file, false, sampleRule(target));
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->changedRuleFile(), file);
    QCOMPARE(w->changedRuleOn(), false);

    QCOMPARE(w->txtAddWin()->text(), QStringLiteral("Change the Rule"));
    // The title stays the new-rule one. Only the heading line and the visible button tell the
    // modes apart.
    QCOMPARE(w->windowTitle(), QStringLiteral("Add a new Rule"));
    QVERIFY(!shown(w->ButtSaveTheRule()));
    QVERIFY(shown(w->ButtChangeTheRule()));
    QVERIFY(w->ButtChangeTheRule()->isEnabled());
    QVERIFY(!shown(w->PathInfoField()));
    QCOMPARE(w->PathField()->text(), target);
    QVERIFY(w->CopyStatusCheckBox()->isChecked());
    QCOMPARE(w->ExtField()->text(), QStringLiteral("jpg"));
    QCOMPARE(w->FileExtensionMenu()->selectedText(), QStringLiteral(".jpg"));

    QCOMPARE(texts({w->FieldStringMain(), w->FieldStringAnd1(), w->FieldStringAnd2(), w->FieldStringOr1(),
                    w->FieldStringOr2()}),
             (QStringList{"main", "a1", "a2", "o1", ""}));
    QVERIFY(w->FieldStringOr2()->isEnabled()); // follows a filled OR 1

    QCOMPARE(w->AutoDateMenu()->listIndex(), 2);
    QVERIFY(shown(w->GroupBoxCurrentDate()));
    QCOMPARE(w->txtAutoDate()->text(),
             QStringLiteral("Creates a subfolder for current date and puts the files in that subfolder."));
    // CurrentDateMenu row 1 is month form, so the prefix "pre", the year-month and the suffix
    // "suf" give "pre2024-03suf".
    QCOMPARE(w->txtCurrentDateFolderNameMonitor()->text(), QStringLiteral("pre2024-03suf"));
    QCOMPARE(w->MenuAutoDateSort()->listIndex(), 7);
    // AutoDateSortMenu row 7 is the dotted template, wrapped in the stored prefix "ap" and suffix
    // "as".
    QCOMPARE(w->txtAutoDateFolderNameMonitor()->text(), QStringLiteral("apYYYY.MM.DDas"));

    QCOMPARE(w->ConditionMenu()->listIndex(), 4);
    // DateCMenu "3" and DateMMenu "4" open these comparison rows.
    QCOMPARE(w->MenuCDate()->selectedText(), QStringLiteral(">="));
    QCOMPARE(w->MenuMDate()->selectedText(), QStringLiteral("<="));
    // Dates split into their fields, also those of the hidden range groups.
    QCOMPARE(texts({w->FieldDayC(), w->FieldMonthC(), w->FieldYearC()}), (QStringList{"10", "10", "2020"}));
    QCOMPARE(texts({w->FieldDayM(), w->FieldMonthM(), w->FieldYearM()}), (QStringList{"05", "06", "2021"}));
    QCOMPARE(texts({w->FieldDayCRangeF(), w->FieldMonthCRangeF(), w->FieldYearCRangeF(), w->FieldDayCRangeT(),
                    w->FieldMonthCRangeT(), w->FieldYearCRangeT()}),
             (QStringList{"10", "10", "2020", "11", "11", "2020"}));
    QCOMPARE(texts({w->FieldDayMRangeF(), w->FieldMonthMRangeF(), w->FieldYearMRangeF(), w->FieldDayMRangeT(),
                    w->FieldMonthMRangeT(), w->FieldYearMRangeT()}),
             (QStringList{"01", "02", "1999", "31", "12", "1999"}));
    // A rule with no colon in any keyword fills without a single message.
    QVERIFY(m_messages->shown.isEmpty());
}

// Rows are the FileExtensionMenu indexes expected for each stored extension. Matching ignores
// case, "ANY" picks the Any File row, and anything not listed or empty falls back to row 0.
void TestRuleEditor::changeModeExtensionRow_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("row");
    QTest::newRow("listed") << QStringLiteral("jpg") << 57;
    QTest::newRow("other case") << QStringLiteral("JPG") << 57;
    QTest::newRow("any file") << QStringLiteral("ANY") << 2;
    QTest::newRow("not listed") << QStringLiteral("webp") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestRuleEditor::changeModeExtensionRow()
{
    QFETCH(QString, stored);
    QFETCH(int, row);
    Rule rule = sampleRule(m_env->makeHomeFolder(QStringLiteral("T")));
    rule.XT = stored;
    AddWin *w = AddWin::openForChange(nullptr, QStringLiteral("/r.plist"), true, rule);
    QCOMPARE(w->FileExtensionMenu()->listIndex(), row);
    // Even when the menu falls back to row 0 or matches in another case, the text field keeps the
    // stored string unchanged.
    QCOMPARE(w->ExtField()->text(), stored); // exactly as stored
}

// A target path that does not exist opens in change mode with "Save changes" disabled, the info
// text visible and the path drawn in red. The path itself is still shown.
void TestRuleEditor::changeModeWithMissingTargetFolder()
{
    AddWin *w = AddWin::openForChange(nullptr, QStringLiteral("/r.plist"), true,
                                      sampleRule(m_env->home() + QStringLiteral("gone/")));
    QVERIFY(shown(w->ButtChangeTheRule()));
    QVERIFY(!w->ButtChangeTheRule()->isEnabled());
    QVERIFY(shown(w->PathInfoField()));
    QCOMPARE(w->PathInfoField()->text(),
             QStringLiteral("The Target Folder does not exist.\nPlease choose a new Target Folder."));
    QCOMPARE(w->PathField()->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(w->PathField()->text(), m_env->home() + QStringLiteral("gone/"));
}

// Stored rows 9, "x" and "-1" are out of range or not numbers, and 77 is past the end of its menu.
// Row 5 of the condition menu is a separator, so it is kept but shows neither the hint nor any
// date group.
void TestRuleEditor::changeModeOddStoredRows()
{
    // A hand-edited file: rows that the menus do not have open as row 0; a
    // separator row shows no group.
    Rule rule = sampleRule(m_env->makeHomeFolder(QStringLiteral("T")));
    rule.AutoDateMenu = QStringLiteral("9");
    rule.CurrentDateMenu = QStringLiteral("x");
    rule.AutoDateSortMenu = QStringLiteral("-1");
    rule.DateCMenu = QStringLiteral("77");
    rule.ConditionMenu = QStringLiteral("5");
    rule.DateC = QStringLiteral("1");
    AddWin *w = AddWin::openForChange(nullptr, QStringLiteral("/r.plist"), true, rule);
    QCOMPARE(w->AutoDateMenu()->listIndex(), 0);
    QVERIFY(shown(w->GroupBoxDateSubfolders()));
    QCOMPARE(w->CurrentDateMenu()->listIndex(), 0);
    QCOMPARE(w->MenuAutoDateSort()->listIndex(), 0);
    QCOMPARE(w->MenuCDate()->listIndex(), 0);
    QCOMPARE(w->ConditionMenu()->listIndex(), 5);
    QVERIFY(!shown(w->ConditionMenuDis()));
    QVERIFY(!shown(w->GroupBoxLimitDateC()) && !shown(w->GroupBoxLimitDateM()));
    // A too short date gives short pieces, unchecked until focus leaves.
    QCOMPARE(texts({w->FieldDayC(), w->FieldMonthC(), w->FieldYearC()}), (QStringList{"1", "", "1"}));
}

// An empty rule file name makes openForChange return null, and no editor window exists afterwards.
void TestRuleEditor::noRuleOpensNothing()
{
    QCOMPARE(AddWin::openForChange(nullptr, QString(), true, sampleRule(QStringLiteral("/"))), nullptr);
    QCOMPARE(AddWin::existing(), nullptr);
}

// Each of the four ways of leaving is tried in both modes. Every way must emit closed exactly
// once, hide the window, put it back in new-rule button state and let it be destroyed. No rule
// file may appear in the rules folder.
void TestRuleEditor::cancelEscapeAndCloseLeaveWithoutSaving()
{
    const QString target = m_env->makeHomeFolder(QStringLiteral("T"));
    const QString rules = m_env->config() + QStringLiteral("com.Pelmoria.Prefs/Rules");
    QDir().mkpath(rules);
    using Way = std::function<void(AddWin *)>;
    const std::vector<std::pair<const char *, Way>> ways = {
        {"Cancel", [](AddWin *w) { w->ButtCancelNewRule()->click(); }},
        {"Escape in a field",
         [](AddWin *w) {
             w->FieldStringMain()->setText(QStringLiteral("x"));
             QTest::keyClick(w->FieldStringMain(), Qt::Key_Escape);
         }},
        {"Escape on the window", [](AddWin *w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"window manager", [](AddWin *w) { w->close(); }},
    };
    for (const auto &[name, way] : ways) {
        for (bool change : {false, true}) {
            AddWin *w = change ? AddWin::openForChange(nullptr, QStringLiteral("/r.plist"), true, sampleRule(target))
                               : AddWin::openForNewRule(nullptr);
            // QPointer turns null when the window is deleted, which shows the deferred deletion
            // really took place.
            QPointer<AddWin> guard(w);
            // Counts closed emissions, so a way that closed twice or not at all fails the check.
            QSignalSpy closed(w, &AddWin::closed);
            // Return presses no button.
            QTest::keyClick(w->FieldStringMain(), Qt::Key_Return);
            QVERIFY2(w->isVisible(), name);
            way(w);
            QVERIFY2(closed.count() == 1, name);
            QVERIFY2(!w->isVisible(), name);
            // shown still works on the hidden window, and it shows the buttons were reset to
            // new-rule state on close.
            QVERIFY2(shown(w->ButtSaveTheRule()) && !shown(w->ButtChangeTheRule()), name);
            QCOMPARE(AddWin::existing(), nullptr);
            // Deletion is deferred. It only happens once the posted DeferredDelete events are
            // sent.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(guard.isNull(), name); // destroyed
        }
    }
    QCOMPARE(QDir(rules).entryList(QDir::Files).size(), 0); // nothing was written
}

// AND 2 opens only from AND 1 and OR 2 only from OR 1. Emptying a field empties and locks only the
// field that follows from it, while emptying the main keyword clears the whole chain.
void TestRuleEditor::keywordChain()
{
    AddWin *w = AddWin::openForNewRule(nullptr);
    TextField *main = w->FieldStringMain(), *a1 = w->FieldStringAnd1(), *a2 = w->FieldStringAnd2(),
              *o1 = w->FieldStringOr1(), *o2 = w->FieldStringOr2();

    QTest::keyClicks(main, QStringLiteral("m"));
    QVERIFY(a1->isEnabled() && o1->isEnabled());
    QVERIFY(!a2->isEnabled() && !o2->isEnabled());
    QTest::keyClicks(a1, QStringLiteral("a"));
    QVERIFY(a2->isEnabled() && !o2->isEnabled());
    QTest::keyClicks(o1, QStringLiteral("o"));
    QVERIFY(o2->isEnabled());
    QTest::keyClicks(a2, QStringLiteral("b"));
    QTest::keyClicks(o2, QStringLiteral("p"));

    // Emptying AND 1 empties and locks AND 2 only.
    QTest::keyClick(a1, Qt::Key_Backspace);
    // The OR branch is untouched by emptying AND 1: "o" and "p" survive.
    QCOMPARE(texts({a1, a2, o1, o2}), (QStringList{"", "", "o", "p"}));
    QVERIFY(!a2->isEnabled() && o2->isEnabled());
    QTest::keyClick(o1, Qt::Key_Backspace);
    QVERIFY(!o2->isEnabled());
    QCOMPARE(o2->text(), QString());

    // Emptying the main keyword empties and locks all four; what they held
    // is gone when it is typed again.
    QTest::keyClicks(a1, QStringLiteral("a"));
    QTest::keyClicks(a2, QStringLiteral("b"));
    QTest::keyClick(main, Qt::Key_Backspace);
    for (TextField *f : {a1, a2, o1, o2}) {
        QVERIFY(!f->isEnabled());
        QCOMPARE(f->text(), QString());
    }
    QTest::keyClicks(main, QStringLiteral(" ")); // a blank counts as text
    QVERIFY(a1->isEnabled() && o1->isEnabled());
    QCOMPARE(a1->text(), QString());
    QVERIFY(m_messages->shown.isEmpty());
}

void TestRuleEditor::keywordColonRule()
{
    // The expected message text is kept exactly as the editor shows it.
    const QString message = QStringLiteral("Please don't use the character '':'' !");
    AddWin *w = AddWin::openForNewRule(nullptr);
    TextField *main = w->FieldStringMain();

    // The colon typed last is dropped and "ab" stays, with one message.
    QTest::keyClicks(main, QStringLiteral("ab:"));
    QCOMPARE(main->text(), QStringLiteral("ab"));
    QCOMPARE(m_messages->shown, QStringList{message});

    // A colon in the middle loses the text after it too.
    main->setCursorPosition(1);
    QTest::keyClicks(main, QStringLiteral(":"));
    QCOMPARE(main->text(), QStringLiteral("a"));
    QCOMPARE(m_messages->shown.size(), 2);

    // Pasted, dropped: one message, the text before the first colon.
    main->clear();
    QTest::keyClicks(main, QStringLiteral("k"));
    m_messages->shown.clear();
    // "k" plus the pasted "ey:x:y" is cut at the first colon to "key". Only one message is shown
    // although the paste held two colons.
    paste(main, QStringLiteral("ey:x:y"));
    QCOMPARE(main->text(), QStringLiteral("key"));
    QCOMPARE(m_messages->shown, QStringList{message});
    QTest::keyClicks(w->FieldStringAnd1(), QStringLiteral("a"));
    QTest::keyClicks(w->FieldStringAnd2(), QStringLiteral("b"));
    // Dropped after "b", "c:d" leaves "bc", and the drop adds one message to the paste's.
    drop(w->FieldStringAnd2(), QStringLiteral("c:d"));
    QCOMPARE(w->FieldStringAnd2()->text(), QStringLiteral("bc"));
    QCOMPARE(m_messages->shown.size(), 2);

    // AND 1 beginning with a colon ends empty and locks AND 2.
    w->FieldStringAnd1()->selectAll();
    // With everything selected, the paste replaces the text. Cut at the colon, nothing is left, so
    // AND 1 is empty and AND 2 is cleared and locked.
    paste(w->FieldStringAnd1(), QStringLiteral(":z"));
    QCOMPARE(w->FieldStringAnd1()->text(), QString());
    QVERIFY(!w->FieldStringAnd2()->isEnabled());
    QCOMPARE(w->FieldStringAnd2()->text(), QString());

    // A main keyword beginning with a colon empties the whole chain.
    QTest::keyClicks(w->FieldStringOr1(), QStringLiteral("o"));
    main->selectAll();
    // Cut to nothing, the main keyword then clears and locks the OR field filled just before.
    paste(main, QStringLiteral(":m"));
    QCOMPARE(main->text(), QString());
    QVERIFY(!w->FieldStringOr1()->isEnabled());
    QCOMPARE(w->FieldStringOr1()->text(), QString());

    // Slash and backslash are keyword characters like any other.
    m_messages->shown.clear();
    QTest::keyClicks(main, QStringLiteral("a/b\\c"));
    QCOMPARE(main->text(), QStringLiteral("a/b\\c"));
    QVERIFY(m_messages->shown.isEmpty());
}

// Fills from a stored rule whose main keyword is empty. The lock follows the empty main keyword,
// but the AND 1 text is kept, and AND 2 is enabled because AND 1 has text.
void TestRuleEditor::keywordsOfAListedRule()
{
    Rule rule = sampleRule(m_env->makeHomeFolder(QStringLiteral("T")));
    rule.KeyWordMain.clear();
    rule.KeyWordA1 = QStringLiteral("only");
    rule.KeyWordA2.clear();
    rule.KeyWordO1 = QStringLiteral("x:y");
    AddWin *w = AddWin::openForChange(nullptr, QStringLiteral("/r.plist"), true, rule);
    // AND 1 keeps its text but stays locked; AND 2 follows the filled AND 1.
    QCOMPARE(w->FieldStringAnd1()->text(), QStringLiteral("only"));
    QVERIFY(!w->FieldStringAnd1()->isEnabled());
    QVERIFY(w->FieldStringAnd2()->isEnabled());
    // A stored colon is refused while the editor is filled.
    QCOMPARE(w->FieldStringOr1()->text(), QStringLiteral("x"));
    QCOMPARE(m_messages->shown.size(), 1);
}

// topC and topM are the expected y positions of the single-date groups, with 0 meaning hidden. A
// lone group sits at 515. When both are shown, created moves up to 492 and modified down to 540.
// The range groups are only shown or hidden.
void TestRuleEditor::conditionMenuPlacesItsGroups_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("hint");
    QTest::addColumn<int>("topC"); // 0: hidden
    QTest::addColumn<int>("topM");
    QTest::addColumn<bool>("rangeC");
    QTest::addColumn<bool>("rangeM");
    QTest::newRow("none") << 0 << true << 0 << 0 << false << false;
    QTest::newRow("separator 1") << 1 << false << 0 << 0 << false << false;
    QTest::newRow("created") << 2 << false << 515 << 0 << false << false;
    QTest::newRow("modified") << 3 << false << 0 << 515 << false << false;
    QTest::newRow("both") << 4 << false << 492 << 540 << false << false;
    QTest::newRow("separator 5") << 5 << false << 0 << 0 << false << false;
    QTest::newRow("created range") << 6 << false << 0 << 0 << true << false;
    QTest::newRow("modified range") << 7 << false << 0 << 0 << false << true;
}

// Each row is reached from five different previous rows. A group placed by one row must be moved
// again by the next, and not left where an earlier choice put it.
void TestRuleEditor::conditionMenuPlacesItsGroups()
{
    QFETCH(int, row);
    QFETCH(bool, hint);
    QFETCH(int, topC);
    QFETCH(int, topM);
    QFETCH(bool, rangeC);
    QFETCH(bool, rangeM);
    AddWin *w = AddWin::openForNewRule(nullptr);
    // From every other row, so that where a group was left does not matter.
    for (int before : {4, 2, 3, 7, 0}) {
        w->ConditionMenu()->setListIndex(before);
        w->ConditionMenu()->setListIndex(row);
        QCOMPARE(shown(w->ConditionMenuDis()), hint);
        QCOMPARE(shown(w->GroupBoxLimitDateC()), topC != 0);
        QCOMPARE(shown(w->GroupBoxLimitDateM()), topM != 0);
        if (topC)
            QCOMPARE(windowPosition(w->GroupBoxLimitDateC()), QPoint(340, topC));
        if (topM)
            QCOMPARE(windowPosition(w->GroupBoxLimitDateM()), QPoint(340, topM));
        QCOMPARE(shown(w->GroupBoxLimitDateCRange()), rangeC);
        QCOMPARE(shown(w->GroupBoxLimitDateMRange()), rangeM);
        // The range groups keep one fixed position whether shown or hidden.
        QCOMPARE(windowPosition(w->GroupBoxLimitDateCRange()), QPoint(340, 499));
        QCOMPARE(windowPosition(w->GroupBoxLimitDateMRange()), QPoint(340, 499));
    }
    // Moving a group takes its controls along.
    w->ConditionMenu()->setListIndex(2);
    // After row 2 places the created group, its day field and comparison menu are checked at
    // positions below that group.
    QCOMPARE(windowPosition(w->FieldDayC()), QPoint(597, 510 + 23));
    QCOMPARE(windowPosition(w->MenuCDate()), QPoint(531, 510 + 23));
    // What was entered stays while another row is chosen.
    w->FieldDayC()->setText(QStringLiteral("17"));
    w->ConditionMenu()->setListIndex(0);
    w->ConditionMenu()->setListIndex(2);
    QCOMPARE(w->FieldDayC()->text(), QStringLiteral("17"));
}

// Rows 2, 4 and 5 each show one group with their own help text, and row 0 shows the subfolder
// group with an empty help line. Rows 4 and 5 share the file-date group and differ only in the
// help text.
void TestRuleEditor::dateSubfolderModes()
{
    AddWin *w = AddWin::openForNewRule(nullptr);
    struct Mode
    {
        int row;
        QWidget *group;
        QString help;
    };
    const std::vector<Mode> modes = {
        {2, w->GroupBoxCurrentDate(),
         QStringLiteral("Creates a subfolder for current date and puts the files in that subfolder.")},
        {4, w->GroupBoxAutoDate(), QStringLiteral("Creates a subfolder whose name includes creation date of the files.")},
        {5, w->GroupBoxAutoDate(),
         QStringLiteral("Creates a subfolder whose name includes modification date of the files.")},
        {0, w->GroupBoxDateSubfolders(), QString()},
    };
    for (const Mode &m : modes) {
        // Choosing the same row a second time must give the same groups and help as the first.
        for (int again = 0; again < 2; ++again) { // also set to the row it shows
            w->AutoDateMenu()->setListIndex(m.row);
            for (QWidget *g : std::initializer_list<QWidget *>{w->GroupBoxDateSubfolders(), w->GroupBoxCurrentDate(),
                                                                w->GroupBoxAutoDate()})
                QCOMPARE(shown(g), g == m.group);
            QCOMPARE(w->txtAutoDate()->text(), m.help);
        }
    }
    // A hidden group hides all it holds.
    QVERIFY(!shown(w->FieldCurrentDatePrefix()));
    QVERIFY(!shown(w->txtCurrentDateFolderNameMonitor()));
    // A separator row shows no group and keeps the help line.
    w->AutoDateMenu()->setListIndex(4);
    // Row 3 is a separator. Chosen after row 4, it hides all three groups while the help line
    // still reads as row 4 set it.
    w->AutoDateMenu()->setListIndex(3);
    QVERIFY(!shown(w->GroupBoxDateSubfolders()) && !shown(w->GroupBoxCurrentDate()) && !shown(w->GroupBoxAutoDate()));
    QCOMPARE(w->txtAutoDate()->text(), modes[1].help);
}

// Rows 0, 1 and 2 give day, month and year forms of the clock date. The prefix and suffix are put
// around it as typed, blanks included.
void TestRuleEditor::currentDatePreview_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("preview");
    QTest::newRow("day") << 0 << QString() << QStringLiteral("_Folder") << QStringLiteral("2024-03-07_Folder");
    QTest::newRow("month") << 1 << QString() << QStringLiteral("_Folder") << QStringLiteral("2024-03_Folder");
    QTest::newRow("year") << 2 << QString() << QStringLiteral("_Folder") << QStringLiteral("2024_Folder");
    QTest::newRow("prefix") << 1 << QStringLiteral("abc") << QString() << QStringLiteral("abc2024-03");
    QTest::newRow("blanks") << 0 << QStringLiteral(" ") << QStringLiteral(" ") << QStringLiteral(" 2024-03-07 ");
}

// The preview is rebuilt the same way when the menu row, the prefix or the suffix changes.
// Stepping to the next row and back checks that the menu path alone reproduces it.
void TestRuleEditor::currentDatePreview()
{
    QFETCH(int, row);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, preview);
    AddWin *w = AddWin::openForNewRule(nullptr);
    w->AutoDateMenu()->setListIndex(2);
    // Each of the three ways to change it gives the same name.
    w->CurrentDateMenu()->setListIndex(row);
    QTest::keyClicks(w->FieldCurrentDatePrefix(), prefix);
    QTest::keyClicks(w->FieldCurrentDateSuffix(), suffix);
    QCOMPARE(w->txtCurrentDateFolderNameMonitor()->text(), preview);
    w->CurrentDateMenu()->setListIndex((row + 1) % 3);
    w->CurrentDateMenu()->setListIndex(row);
    QCOMPARE(w->txtCurrentDateFolderNameMonitor()->text(), preview);
    // The date is today's by the clock, not the one the editor opened with.
    Clock::Scope later([] { return QDateTime(QDate(2025, 12, 31), QTime(9, 0)); });
    w->CurrentDateMenu()->setListIndex(0);
    QCOMPARE(w->txtCurrentDateFolderNameMonitor()->text(), prefix + QStringLiteral("2025-12-31") + suffix);
}

// Rows of MenuAutoDateSort pick the template placed between prefix and suffix. For example row 8
// with "p" and "s" shows "pYYYY MM DDs".
void TestRuleEditor::fileDateTemplate_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("shown");
    QTest::newRow("new rule") << 0 << QString() << QStringLiteral("_Folder") << QStringLiteral("YYYY_Folder");
    QTest::newRow("dots") << 7 << QStringLiteral("abc") << QString() << QStringLiteral("abcYYYY.MM.DD");
    QTest::newRow("blanks") << 8 << QStringLiteral("p") << QStringLiteral("s") << QStringLiteral("pYYYY MM DDs");
    QTest::newRow("month") << 2 << QString() << QString() << QStringLiteral("YYYY_MM");
}

void TestRuleEditor::fileDateTemplate()
{
    QFETCH(int, row);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, shown);
    AddWin *w = AddWin::openForNewRule(nullptr);
    // Row 5 is the modified-date mode, which shows the template group.
    w->AutoDateMenu()->setListIndex(5);
    w->MenuAutoDateSort()->setListIndex(row);
    w->FieldPrefixAutoDateSort()->setText(prefix);
    w->FieldSuffixAutoDateSort()->setText(suffix);
    QCOMPARE(w->txtAutoDateFolderNameMonitor()->text(), shown);
    QVERIFY(!w->ButtSaveTheRule()->isEnabled()); // the template never decides the buttons
}

// Colon, slash and backslash are dropped without a word from all four prefix and suffix fields,
// whether typed, pasted or dropped. For example "a:b/c\\d" becomes "abcd", and pasting "/../e:"
// then adds "..e".
void TestRuleEditor::pathCharactersNeverReachPrefixOrSuffix()
{
    AddWin *w = AddWin::openForNewRule(nullptr);
    w->AutoDateMenu()->setListIndex(2);
    const std::vector<std::pair<TextField *, QLabel *>> fields = {
        {w->FieldCurrentDatePrefix(), w->txtCurrentDateFolderNameMonitor()},
        {w->FieldCurrentDateSuffix(), w->txtCurrentDateFolderNameMonitor()},
        {w->FieldPrefixAutoDateSort(), w->txtAutoDateFolderNameMonitor()},
        {w->FieldSuffixAutoDateSort(), w->txtAutoDateFolderNameMonitor()},
    };
    for (const auto &[field, preview] : fields) {
        field->clear();
        QTest::keyClicks(field, QStringLiteral("a:b/c\\d"));
        QCOMPARE(field->text(), QStringLiteral("abcd"));
        paste(field, QStringLiteral("/../e:"));
        QCOMPARE(field->text(), QStringLiteral("abcd..e"));
        drop(field, QStringLiteral("\\f/"));
        // Only the absence of slashes is checked after the drop, because where the dropped text
        // lands is not asserted.
        QVERIFY(!field->text().contains(QLatin1Char('/')) && !field->text().contains(QLatin1Char('\\')));
        QVERIFY(!preview->text().contains(QLatin1Char('/')));
        QVERIFY(!preview->text().contains(QLatin1Char(':')));
    }
    // Nothing is said about it.
    QVERIFY(m_messages->shown.isEmpty());
    // The current-date fields hold at most 24 characters, the file-date ones any number.
    w->FieldCurrentDatePrefix()->setText(QString(30, QLatin1Char('x')));
    QCOMPARE(w->FieldCurrentDatePrefix()->text().size(), 24);
    // The file-date prefix keeps all 300 characters, unlike the current-date field capped at 24.
    w->FieldPrefixAutoDateSort()->setText(QString(300, QLatin1Char('x')));
    QCOMPARE(w->FieldPrefixAutoDateSort()->text().size(), 300);
}

// Both buttons are enabled only while the extension is non-empty and the target folder exists. The
// check runs only on the extension menu, the date-subfolder menus and the current-date fields, so
// the folder's state counts only at those moments.
void TestRuleEditor::saveButtonsFollowTheForm()
{
    const QString target = m_env->makeHomeFolder(QStringLiteral("Target"));
    Rule rule = sampleRule(target);
    rule.AutoDateMenu = QStringLiteral("4");
    AddWin *w = AddWin::openForChange(nullptr, QStringLiteral("/r.plist"), true, rule);
    // A file-date mode with an existing folder: the hidden current-date
    // preview was filled all the same, so "Save changes" is enabled.
    QVERIFY(w->ButtChangeTheRule()->isEnabled());
    QCOMPARE(w->txtCurrentDateFolderNameMonitor()->text(), QStringLiteral("pre2024-03suf"));

    // "Choose a file extension ..." empties the extension: both disabled.
    w->FileExtensionMenu()->setListIndex(0);
    QCOMPARE(w->ExtField()->text(), QString());
    QVERIFY(!w->ButtSaveTheRule()->isEnabled() && !w->ButtChangeTheRule()->isEnabled());
    w->FileExtensionMenu()->setListIndex(2);
    QCOMPARE(w->ExtField()->text(), QStringLiteral("ANY"));
    QVERIFY(w->ButtSaveTheRule()->isEnabled() && w->ButtChangeTheRule()->isEnabled());
    // The check enables both buttons together, whichever one is visible.
    QVERIFY(!shown(w->ButtSaveTheRule())); // enabled with the other, still hidden

    // The folder goes away: every check now disables both.
    QVERIFY(QDir(target).removeRecursively());
    w->AutoDateMenu()->setListIndex(2);
    QVERIFY(!w->ButtChangeTheRule()->isEnabled());
    QVERIFY(QDir().mkpath(target));
    w->CurrentDateMenu()->setListIndex(0);
    QVERIFY(w->ButtChangeTheRule()->isEnabled());
    QVERIFY(QDir(target).removeRecursively());
    QTest::keyClicks(w->FieldCurrentDatePrefix(), QStringLiteral("x"));
    QVERIFY(!w->ButtChangeTheRule()->isEnabled());
    // Keywords, the condition menu and date fields do not touch the buttons.
    QVERIFY(QDir().mkpath(target));
    w->FileExtensionMenu()->setListIndex(57);
    QVERIFY(w->ButtChangeTheRule()->isEnabled());
    // The folder is gone again, yet "Save changes" stays enabled, since keywords and the condition
    // menu never run the check.
    QVERIFY(QDir(target).removeRecursively());
    QTest::keyClicks(w->FieldStringMain(), QStringLiteral("k"));
    w->ConditionMenu()->setListIndex(3);
    QVERIFY(w->ButtChangeTheRule()->isEnabled());
}

// Each entry that is empty or out of range becomes the clock's day 07, month 03 or year 2024 when
// focus leaves. Valid values are zero-padded to two digits for day and month. Years are accepted
// from 1500 to 9999, so "24" is replaced and not widened.
void TestRuleEditor::dateFieldRules_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("result");
    for (const char *t : {"", "0", "00", "32", "99"})
        QTest::newRow(qPrintable(QStringLiteral("day '%1'").arg(QLatin1String(t))))
            << "day" << QString::fromLatin1(t) << "07";
    QTest::newRow("day 1") << "day" << "1" << "01";
    QTest::newRow("day 31") << "day" << "31" << "31";
    QTest::newRow("day 07") << "day" << "07" << "07";
    for (const char *t : {"", "0", "13"})
        QTest::newRow(qPrintable(QStringLiteral("month '%1'").arg(QLatin1String(t))))
            << "month" << QString::fromLatin1(t) << "03";
    QTest::newRow("month 9") << "month" << "9" << "09";
    QTest::newRow("month 12") << "month" << "12" << "12";
    for (const char *t : {"", "0", "1499", "24"})
        QTest::newRow(qPrintable(QStringLiteral("year '%1'").arg(QLatin1String(t))))
            << "year" << QString::fromLatin1(t) << "2024";
    QTest::newRow("year 1500") << "year" << "1500" << "1500";
    QTest::newRow("year 9999") << "year" << "9999" << "9999";
}

void TestRuleEditor::dateFieldRules()
{
    QFETCH(QString, kind);
    QFETCH(QString, entered);
    QFETCH(QString, result);
    AddWin *w = AddWin::openForNewRule(nullptr);
    const std::vector<TextField *> days = {w->FieldDayC(), w->FieldDayM(), w->FieldDayCRangeF(),
                                           w->FieldDayCRangeT(), w->FieldDayMRangeF(), w->FieldDayMRangeT()};
    const std::vector<TextField *> months = {w->FieldMonthC(), w->FieldMonthM(), w->FieldMonthCRangeF(),
                                             w->FieldMonthCRangeT(), w->FieldMonthMRangeF(), w->FieldMonthMRangeT()};
    const std::vector<TextField *> years = {w->FieldYearC(), w->FieldYearM(), w->FieldYearCRangeF(),
                                            w->FieldYearCRangeT(), w->FieldYearMRangeF(), w->FieldYearMRangeT()};
    // Picks the six fields of one kind: the single created and modified dates plus both ends of
    // both ranges.
    const auto &fields = kind == QLatin1String("day") ? days : kind == QLatin1String("month") ? months : years;
    for (TextField *f : fields) {
        f->setText(entered);
        loseFocus(f);
        QCOMPARE(f->text(), result);
    }
    // A day of 31 stays whatever the month says.
    w->FieldDayC()->setText(QStringLiteral("31"));
    w->FieldMonthC()->setText(QStringLiteral("02"));
    loseFocus(w->FieldDayC());
    loseFocus(w->FieldMonthC());
    QCOMPARE(w->FieldDayC()->text(), QStringLiteral("31"));
    // Digit places only, at most two for a day and four for a year.
    QTest::keyClicks(w->FieldDayM(), QStringLiteral("x"));
    // Longer input is cut to the field's length: "123" to "12" and "20245" to "2024".
    w->FieldDayM()->setText(QStringLiteral("123"));
    QCOMPARE(w->FieldDayM()->text(), QStringLiteral("12"));
    w->FieldYearM()->setText(QStringLiteral("20245"));
    QCOMPARE(w->FieldYearM()->text(), QStringLiteral("2024"));
}

// Real focus movement is needed here, so the window must be active. Tab from the day field moves
// focus to the month field, and the real focus loss pads "5" to "05".
void TestRuleEditor::dateFieldNormalisesOnRealFocusLoss()
{
    AddWin *w = AddWin::openForNewRule(nullptr);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Row 2 shows the created-date group, so its day field can take focus.
    w->ConditionMenu()->setListIndex(2);
    w->FieldDayC()->setFocus();
    QVERIFY(w->FieldDayC()->hasFocus());
    w->FieldDayC()->selectAll();
    QTest::keyClicks(w->FieldDayC(), QStringLiteral("5"));
    QTest::keyClick(w->FieldDayC(), Qt::Key_Tab);
    QVERIFY(w->FieldMonthC()->hasFocus()); // day, then month
    QCOMPARE(w->FieldDayC()->text(), QStringLiteral("05"));
}

// DateMerger returns day, month and year joined as DDMMYYYY. Each part is padded or replaced by
// the clock's part as in the date fields. No part is checked against the others, so 31 February
// passes, and a year longer than four digits is kept, giving nine characters.
void TestRuleEditor::dateMerger_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("stored");
    QTest::newRow("padded") << "5" << "7" << "2010" << "05072010";
    QTest::newRow("all empty") << "" << "" << "" << "07032024";
    QTest::newRow("out of range") << "32" << "0" << "1499" << "07032024";
    QTest::newRow("no relation between parts") << "31" << "02" << "2021" << "31022021";
    QTest::newRow("long year kept") << "01" << "01" << "20100" << "010120100";
}

void TestRuleEditor::dateMerger()
{
    QFETCH(QString, day);
    QFETCH(QString, month);
    QFETCH(QString, year);
    QFETCH(QString, stored);
    QCOMPARE(AddWin::DateMerger(day, month, year), stored);
}

// Opens twice, because the list must not grow when the editor is opened again. ExtensionArray and
// the menu must agree row for row.
void TestRuleEditor::extensionMenuAndListAgree()
{
    for (int opening = 0; opening < 2; ++opening) {
        AddWin *w = AddWin::openForChange(nullptr, QStringLiteral("/r.plist"), true,
                                          sampleRule(m_env->makeHomeFolder(QStringLiteral("T"))));
        PopupMenu *menu = w->FileExtensionMenu();
        QCOMPARE(menu->count(), 126);
        QCOMPARE(w->ExtensionArray.size(), 126); // not doubled by a second opening
        // The first four entries stand for the prompt, a separator, Any File and a second
        // separator. From row 4 on, each entry is an extension without its dot.
        QCOMPARE(w->ExtensionArray.mid(0, 4), (QStringList{"Menu", "Separator1", "ANY", "Separator2"}));
        QCOMPARE(menu->rowText(0), QStringLiteral("Choose a file extension ..."));
        QCOMPARE(menu->rowText(1), QStringLiteral("-"));
        QCOMPARE(menu->rowText(2), QStringLiteral("Any File"));
        QCOMPARE(menu->rowText(3), QStringLiteral("-"));
        for (int i = 4; i < 126; ++i)
            QCOMPARE(menu->rowText(i), QLatin1Char('.') + w->ExtensionArray.at(i));
        QCOMPARE(menu->rowText(4), QStringLiteral(".afm"));
        QCOMPARE(menu->rowText(12), QStringLiteral(".avi"));
        QCOMPARE(menu->rowText(13), QStringLiteral(".au"));
        QCOMPARE(menu->rowText(57), QStringLiteral(".jpg"));
        QCOMPARE(menu->rowText(80), QStringLiteral(".pdf"));
        QCOMPARE(menu->rowText(113), QStringLiteral(".tiff"));
        QCOMPARE(menu->rowText(125), QStringLiteral(".zip"));
        // As a set the entries still number 126, so no entry appears twice.
        QCOMPARE(QSet<QString>(w->ExtensionArray.begin(), w->ExtensionArray.end()).size(), 126);
        closeEditor();
    }
}

// Choosing a row writes the extension to the field in the array's form, and row 0 writes nothing.
// Without a target folder, save stays disabled whatever extension is chosen.
void TestRuleEditor::extensionMenuChoices()
{
    AddWin *w = AddWin::openForNewRule(nullptr);
    const std::vector<std::pair<int, QString>> choices = {
        {113, QStringLiteral("tiff")}, {2, QStringLiteral("ANY")}, {0, QString()}, {125, QStringLiteral("zip")}};
    for (const auto &[row, ext] : choices) {
        w->FileExtensionMenu()->setListIndex(row);
        QCOMPARE(w->ExtField()->text(), ext);
        QVERIFY(!w->ButtSaveTheRule()->isEnabled()); // no target folder yet
    }
}

// Every control named in AddWin::layoutTable must exist as a child with that object name, and all
// 120 must have a readable name. The accessible name counts first, and a label or button may fall
// back to its own text.
void TestRuleEditor::everyControlHasAReadableName()
{
    AddWin *w = AddWin::openForNewRule(nullptr);
    int controls = 0;
    for (const NestedDef &row : AddWin::layoutTable()) {
        QWidget *c = w->findChild<QWidget *>(QString::fromUtf8(row.control.name));
        QVERIFY2(c, row.control.name);
        ++controls;
        QString name = c->accessibleName();
        if (auto *label = qobject_cast<QLabel *>(c); label && name.isEmpty())
            name = label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(c); button && name.isEmpty())
            name = button->text();
        QVERIFY2(!name.trimmed().isEmpty(), row.control.name);
    }
    QCOMPARE(controls, 120);
}

// QTEST_MAIN provides main with a QApplication, which the widgets, clipboard and focus events
// need.
QTEST_MAIN(TestRuleEditor)
#include "tst_ruleeditor.moc"
