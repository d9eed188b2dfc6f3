/*
 * Drives the Controls widgets along the roads a user or the program takes, and checks the
 * callbacks, filtering and layout they promise. Popup menus and text fields are exercised
 * directly. The pasteInto and dropInto helpers feed the same text through the clipboard and
 * through a drag, so filtering is checked on every entry road. Nested windows are built from
 * NestedDef tables by buildNested, and the returned ControlSet finds each control by name for the
 * position, visibility, reading-order and tab checks. Folder choosers and a path-aware list cell
 * close the suite; the cell check compares the text as painted at a fixed font and column width.
 */
#include "PaintedText.h"
#include "TestEnv.h"
#include "platform/controls/Choosers.h"
#include "platform/controls/Nesting.h"
#include "platform/controls/ReadingOrder.h"
#include "platform/controls/TextField.h"
#include "platform/controls/Widgets.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QStandardItemModel>
#include <QFileDialog>
#include <QtTest>

using namespace Controls;

// The framework rules the windows rely on: popups, text fields and controls
// that lie inside other controls.
class TestControls : public QObject
{
    Q_OBJECT

private slots:
    void popupRunsChangeOnEverySet();
    void popupSeparatorsAreLinesThatCannotBeChosen();
    void textChangeOnlyOnRealChange();
    void keyHandlerSwallowsKeys();
    void refusedCharactersNeverEnter_data();
    void refusedCharactersNeverEnter();
    void focusOutRunsLostFocus();
    void nestedControlsFollowTheirContainer();
    void designValuesRaiseNoHandler();
    void readingOrderGoesByLinesAndGroups();
    void choosersOpenInTheFolderSetElseHome();
    void listCellCutsPathsBeforeWords_data();
    void listCellCutsPathsBeforeWords();
};

namespace {

// Goes through the system clipboard, so it replaces whatever the clipboard held; the field's paste
// then has to apply the same filters as a user's paste.
void pasteInto(TextField *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    field->paste();
}

// Sends enter, move and drop in the order a real drag delivers them, all at one point two pixels
// in from the right edge and five down, so the drop lands inside the field's rectangle.
void dropInto(TextField *field, const QString &text)
{
    QMimeData mime;
    mime.setText(text);
    const QPoint at(field->width() - 2, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    QDropEvent drop(QPointF(field->width() - 2, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
}

} // namespace

void TestControls::popupRunsChangeOnEverySet()
{
    QWidget window;
    PopupMenu popup(&window);
    popup.setRows({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QList<int> seen;
    // The handler reads listIndex itself, so each entry records the row the popup shows at the
    // moment it runs.
    popup.onChange = [&] { seen.append(popup.listIndex()); };

    popup.setListIndex(0); // the row it already shows
    popup.setListIndex(0);
    popup.setListIndex(2);
    // Both calls with 0 and the one with 2 each run onChange: setListIndex reports every set, even
    // when the row does not change.
    QCOMPARE(seen, (QList<int>{0, 0, 2}));

    // The user's choice takes the same road, also for the row already shown.
    seen.clear();
    // Emitting activated stands in for a click on row 2, which is already the row shown after the
    // sets above; Key_Up then moves from 2 to 1, giving {2, 1}.
    emit popup.activated(2);
    QTest::keyClick(&popup, Qt::Key_Up);
    QCOMPARE(seen, (QList<int>{2, 1}));
}

void TestControls::popupSeparatorsAreLinesThatCannotBeChosen()
{
    QWidget window;
    PopupMenu popup(&window);
    popup.setRows({QStringLiteral("first"), QStringLiteral("-"), QStringLiteral("second"), QStringLiteral("-"),
                   QStringLiteral("third")});
    QCOMPARE(popup.count(), 5); // separators keep their row index
    QCOMPARE(popup.rowText(1), QStringLiteral("-"));
    QCOMPARE(popup.rowText(3), QStringLiteral("-"));
    QCOMPARE(popup.rowText(2), QStringLiteral("second"));
    // A row past the end reads as an empty string, not as a failure.
    QCOMPARE(popup.rowText(9), QString());

    // The separator marks live in the popup's model, which must be a QStandardItemModel for its
    // flags and roles to be inspected here.
    auto *model = qobject_cast<QStandardItemModel *>(popup.model());
    QVERIFY(model);
    for (int row : {1, 3}) {
        // Drawn as a line by the popup's list, and neither enabled nor selectable.
        QCOMPARE(model->index(row, 0).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("separator"));
        QVERIFY(!(model->flags(model->index(row, 0)) & (Qt::ItemIsEnabled | Qt::ItemIsSelectable)));
    }
    // The keyboard steps over a separator.
    popup.setListIndex(0);
    // From row 0, Down passes over the separator at row 1 and stops at row 2.
    QTest::keyClick(&popup, Qt::Key_Down);
    QCOMPARE(popup.listIndex(), 2);
    // Code may still select one, and reads it as "-".
    popup.setListIndex(3);
    // setListIndex does not pass over separators the way the keyboard does.
    QCOMPARE(popup.selectedText(), QStringLiteral("-"));
}

void TestControls::textChangeOnlyOnRealChange()
{
    QWidget window;
    TextField field(&window);
    QStringList seen;
    // Records the text at each call, so a text reported twice would show up as a repeated entry.
    field.onTextChange = [&] { seen.append(field.text()); };

    field.setText(QString()); // what it holds: nothing happens
    QVERIFY(seen.isEmpty());
    field.setText(QStringLiteral("ab"));
    field.setText(QStringLiteral("ab"));
    QTest::keyClicks(&field, QStringLiteral("c"));
    // Setting "ab" twice records it once, and typing "c" adds "abc" through the keyboard road, so
    // there are exactly two entries.
    QCOMPARE(seen, (QStringList{QStringLiteral("ab"), QStringLiteral("abc")}));

    // A handler that sets its own field runs once more, inside, and the
    // outer run goes on afterwards.
    seen.clear();
    field.onTextChange = [&] {
        seen.append(field.text());
        if (field.text().size() > 3)
            field.setText(field.text().left(3));
    };
    // Trace: "wxyz" runs the handler, which records it and, at 4 characters, sets "wxy"; that
    // inner run records "wxy" and stops at 3 characters, then the outer run returns, leaving
    // {wxyz, wxy}.
    field.setText(QStringLiteral("wxyz"));
    QCOMPARE(seen, (QStringList{QStringLiteral("wxyz"), QStringLiteral("wxy")}));
    QCOMPARE(field.text(), QStringLiteral("wxy"));
}

void TestControls::keyHandlerSwallowsKeys()
{
    QWidget window;
    TextField field(&window);
    QStringList keys;
    field.onKeyDown = [&](const QString &key) {
        keys.append(key);
        // Returning true swallows the key, so only "x" is kept out of the field.
        return key == QLatin1String("x");
    };
    QTest::keyClicks(&field, QStringLiteral("axb"));
    QCOMPARE(field.text(), QStringLiteral("ab"));
    // Every key still reaches the handler, the swallowed one included.
    QCOMPARE(keys, (QStringList{QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("b")}));
}

void TestControls::refusedCharactersNeverEnter_data()
{
    // Each row gives the refused characters, whether only digits are allowed, the text entered and
    // what the field must hold afterwards.
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("expected");
    QTest::newRow("path characters") << QStringLiteral(":/\\") << false << QStringLiteral("a/b:c\\d")
                                     << QStringLiteral("abcd");
    // With no refused characters set, tab, newline, U+0001 and U+007F are still kept out.
    QTest::newRow("control characters") << QString() << false << QStringLiteral("a\tb\nc\x01" "d\x7f")
                                        << QStringLiteral("abcd");
    // Non-characters are dropped while the letters around them stay in order.
    QTest::newRow("non-characters") << QString() << false << QStringLiteral("x") + QChar(0xfffe) + QStringLiteral("y") + QChar(0xffff) + QStringLiteral("z") << QStringLiteral("xyz");
    // A lone high surrogate with no partner is dropped.
    QTest::newRow("unpaired surrogate") << QString() << false << QStringLiteral("p") + QChar(0xd800) + QStringLiteral("q")
                                        << QStringLiteral("pq");
    // An accented letter and a whole surrogate pair pass through unchanged.
    QTest::newRow("pairs stay") << QString() << false << QString::fromUtf8("é\xF0\x9F\x98\x80")
                                << QString::fromUtf8("é\xF0\x9F\x98\x80");
    // With digitsOnly set, letters are dropped and the digits keep their order.
    QTest::newRow("digit places") << QString() << true << QStringLiteral("1a2") << QStringLiteral("12");
}

void TestControls::refusedCharactersNeverEnter()
{
    QFETCH(QString, refused);
    QFETCH(bool, digits);
    QFETCH(QString, entered);
    QFETCH(QString, expected);

    QWidget window;
    TextField field(&window);
    field.setRefusedCharacters(refused);
    field.setDigitsOnly(digits);

    // The field is cleared after every check, so each road starts empty and one road's result
    // cannot carry into the next.
    pasteInto(&field, entered);
    QCOMPARE(field.text(), expected);
    field.clear();
    dropInto(&field, entered);
    QCOMPARE(field.text(), expected);
    field.clear();
    field.insert(entered); // what typing does
    QCOMPARE(field.text(), expected);
    field.clear();
    field.setText(entered);
    QCOMPARE(field.text(), expected);
}

void TestControls::focusOutRunsLostFocus()
{
    QWidget window;
    TextField first(&window);
    TextField second(&window);
    second.move(0, 30);
    int lost = 0;
    first.onLostFocus = [&] { ++lost; };
    window.show();
    // The window has to be active before setFocus really moves focus; otherwise hasFocus stays
    // false and no focus-out happens.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first.setFocus();
    QVERIFY(first.hasFocus());
    second.setFocus();
    // Moving the focus to a sibling field is a real loss, counted once.
    QCOMPARE(lost, 1);
    // A context menu or another window takes the focus only for a while.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&first, &popup);
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&first, &away);
    // Focus-outs with the popup and active-window reasons leave the count at 1.
    QCOMPARE(lost, 1);
}

void TestControls::nestedControlsFollowTheirContainer()
{
    // Each container is listed before the controls placed in it; Overlay comes last and covers the
    // whole window.
    const NestedDef table[] = {
        {.container = nullptr,
         .control = {.kind = Kind::RoundRectangle, .name = "Box", .geometry = {40, 50, 300, 100}}},
        {.container = "Box", .control = {.kind = Kind::Canvas, .name = "Picture", .geometry = {60, 60, 200, 80}}},
        {.container = "Picture",
         .control = {.kind = Kind::TextField, .name = "Field", .geometry = {70, 70, 50, 20}, .text = "x"}},
        {.container = "Box",
         .control = {.kind = Kind::Label, .name = "Hidden", .geometry = {200, 60, 50, 20}, .flags = Hidden}},
        {.container = nullptr,
         .control = {.kind = Kind::Canvas, .name = "Overlay", .geometry = {0, 0, 400, 300}}},
    };
    QWidget window;
    window.resize(400, 300);
    const ControlSet set = buildNested(&window, table);
    window.show();
    QWidget *box = set.widget(QStringLiteral("Box"));
    QWidget *field = set.widget(QStringLiteral("Field"));
    QWidget *hidden = set.widget(QStringLiteral("Hidden"));

    // The designed window positions hold, inside the containers.
    QCOMPARE(field->parentWidget(), set.widget(QStringLiteral("Picture")));
    // The table's geometry is in window coordinates: Field is designed at 70,70, and
    // windowPosition still returns 70,70 although its parent Picture itself lies inside Box.
    QCOMPARE(windowPosition(field), QPoint(70, 70));
    QVERIFY(field->isVisible());
    QVERIFY(hidden->isHidden());

    // A control inside a picture, under an overlay picture, takes the mouse.
    QCOMPARE(window.childAt(75, 75), field);

    // Box moves from top 50 to 100, a step of 50, and what lies inside moves with it: Field goes
    // from y 70 to 120 and keeps x 70, and Box keeps its left of 40.
    setWindowTop(box, 100);
    QCOMPARE(windowPosition(box), QPoint(40, 100));
    QCOMPARE(windowPosition(field), QPoint(70, 120));

    // Hiding the container hides what lies inside it without touching their own hidden state, so
    // showing it again brings Field back.
    box->hide();
    QVERIFY(!field->isVisible());
    box->show();
    QVERIFY(field->isVisible());
    QVERIFY(!hidden->isVisible()); // stays as designed
}

void TestControls::designValuesRaiseNoHandler()
{
    // selectedRow and maxLength are design values, applied while building and before any handler
    // is attached.
    const NestedDef table[] = {
        {.container = nullptr,
         .control = {.kind = Kind::PopupMenu, .name = "Menu", .geometry = {0, 0, 100, 20}, .text = "a\nb\nc"},
         .selectedRow = 2},
        {.container = nullptr,
         .control = {.kind = Kind::TextField, .name = "Field", .geometry = {0, 30, 100, 20}, .text = "design"},
         .field = {.maxLength = 3}},
    };
    QWidget window;
    const ControlSet set = buildNested(&window, table);
    auto *menu = set.get<PopupMenu>(QStringLiteral("Menu"));
    auto *field = set.get<TextField>(QStringLiteral("Field"));
    QCOMPARE(menu->listIndex(), 2);
    // maxLength 3 cuts the design text "design" down to "des".
    QCOMPARE(field->text(), QStringLiteral("des"));
    int changes = 0;
    // The handler is attached only after building, so it counts only the changes made from here
    // on.
    field->onTextChange = [&] { ++changes; };
    field->setText(QStringLiteral("des")); // the design text: nothing to report
    QCOMPARE(changes, 0);
    // Backspace turns "des" into "de", a real change, so the count becomes 1.
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(changes, 1);
}

// Tab stops in reading order: lines top to bottom, each from the left (a
// control a few pixels lower on the same line still belongs to it), a
// group's controls together, backdrops and fills taking no part.
void TestControls::readingOrderGoesByLinesAndGroups()
{
    QWidget window;
    const NestedDef table[] = {
        {nullptr, {.kind = Kind::Canvas, .name = "Backdrop", .geometry = {0, 0, 400, 300}}},
        {nullptr, {.kind = Kind::PushButton, .name = "Foot", .geometry = {10, 260, 80, 20}}},
        {nullptr, {.kind = Kind::PushButton, .name = "FootRight", .geometry = {300, 258, 80, 20}}},
        {nullptr, {.kind = Kind::RoundRectangle, .name = "Group", .geometry = {10, 100, 380, 100}}},
        {"Group", {.kind = Kind::TextField, .name = "Right", .geometry = {200, 110, 80, 20}}},
        {"Group", {.kind = Kind::TextField, .name = "Left", .geometry = {20, 120, 80, 20}}},
        {"Group", {.kind = Kind::CheckBox, .name = "Below", .geometry = {20, 160, 80, 20}}},
        {nullptr, {.kind = Kind::PopupMenu, .name = "Top", .geometry = {300, 10, 80, 20}, .text = "a\nb"}},
        {nullptr, {.kind = Kind::Label, .name = "Caption", .geometry = {10, 10, 80, 20}, .text = "x"}},
        {nullptr, {.kind = Kind::ListBox, .name = "List", .geometry = {10, 40, 380, 50}}},
    };
    const ControlSet set = buildNested(&window, table);
    QStringList names;
    // Backdrop, Group and Caption (a canvas, a round rectangle and a label) take no part in the
    // order.
    for (QWidget *w : readingOrder(&window))
        names << w->objectName();
    // Trace: Top at y 10 opens the first line, and List at y 40 follows. The group's Left (y 120)
    // and Right (y 110) share one line and go by x, then Below. Foot at y 260 and FootRight at y
    // 258 form the last line, with Foot further left.
    QCOMPARE(names, QStringList({"Top", "List", "Left", "Right", "Below", "Foot", "FootRight"}));

    // Tab follows it; a disabled control is passed over.
    setReadingOrder(&window);
    // The tab chain is set from the reading order before Right is disabled, so Right has to be
    // passed over when Tab is pressed.
    set.widget("Right")->setEnabled(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    set.widget("Top")->setFocus(Qt::TabFocusReason);
    QStringList tabbed;
    // Six tabs from Top visit the five other enabled stops and wrap back to Top.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        tabbed << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(tabbed, QStringList({"List", "Left", "Below", "Foot", "FootRight", "Top"}));
}

// The choosers open where the user has a folder set, else at home: never in
// the folder the program was started from.
void TestControls::choosersOpenInTheFolderSetElseHome()
{
    TestEnv env;
    const QString set = env.makeHomeFolder(QStringLiteral("Chosen"));
    // A folder that exists comes back as given.
    QCOMPARE(Choosers::startFolder(set), set);
    QCOMPARE(Choosers::startFolder(QString()), QDir::homePath());
    // Text that is not a path, and a path that no longer exists, both fall back to home.
    QCOMPARE(Choosers::startFolder(QStringLiteral("No source folder.")), QDir::homePath());
    QCOMPARE(Choosers::startFolder(set + QStringLiteral("/gone")), QDir::homePath());

    const QString oldCwd = QDir::currentPath();
    // With the current folder moved to the temporary folder, a dialog that opened in the current
    // folder would fail the comparison below.
    QDir::setCurrent(QDir::tempPath());
    QWidget parent;
    parent.show();
    for (const QString &current : {set, QString()}) {
        Choosers::chooseFolder(&parent, [](const QString &) {}, current);
        // findChild finds the dialog that chooseFolder placed under the window; it is deleted at
        // the end of each pass, so the next pass finds its own dialog.
        auto *dialog = parent.findChild<QFileDialog *>();
        QVERIFY(dialog);
        // canonicalPath resolves links on both sides, so a linked spelling of the same folder
        // still matches.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(current.isEmpty() ? QDir::homePath() : current).canonicalPath());
        dialog->reject();
        delete dialog;
    }
    // Restores the current folder so that later tests run where they started.
    QDir::setCurrent(oldCwd);
}


void TestControls::listCellCutsPathsBeforeWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths"); // the paths the text names, as its model marks them
    QTest::addColumn<QString>("head");      // how the painted text begins, and
    QTest::addColumn<QString>("tail");      // how it ends; both empty: the whole text, uncut

    const QString folder = QStringLiteral("/tmp/Shared drive/Holiday photographs 2024 (originals)/Day 3 at the lake");
    const QString file = folder + QStringLiteral("/IMG_20240815_143012.jpg");
    // U+2026, the one-character ellipsis the list puts where it cuts text.
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("path first, words fit")
        << "Not placed: " + file + " is still being written and was kept" << QStringList{file} << "Not placed: /tmp/"
        << " is still being written and was kept";
    // Even with the path down to "…" the words are too wide: they read from
    // their start.
    QTest::newRow("words alone too wide")
        << "Not placed: " + file + " was kept: it cannot be told whether another program is still writing it"
        << QStringList{file} << "Not placed: " + ellipsis + " was kept: it cannot be told whether" << ellipsis;
    // With two paths, both are cut; the head shows the first path left with only "/tm" before its
    // ellipsis.
    QTest::newRow("two paths share the room")
        << "Not placed: Cannot remove " + file + ": " + folder + " is read-only" << QStringList{file, folder}
        << "Not placed: Cannot remove /tm" << " is read-only";
    // When the path ends the text, the painted text keeps the path's last characters and the
    // closing parenthesis.
    QTest::newRow("path last") << "Pictures (placed, old item kept as " + file + ")" << QStringList{file}
                               << "Pictures (placed, old item kept as /tmp/" << "_143012.jpg)";
    // Short enough for the column, so the cell paints the whole text.
    QTest::newRow("fits") << "Not placed: /tmp/a.jpg is still being written and was kept" << QStringList{"/tmp/a.jpg"}
                          << QString() << QString();
    // A text whose paths are not known is cut in its middle, as ever.
    QTest::newRow("no path marked")
        << "Not placed: " + file + " was kept: it cannot be told whether another program is still writing it"
        << QStringList() << "Not placed: /tmp/" << "is still writing it";
}

// A list short of room cuts the paths in a cell's text, not the words that
// say what happened: at the width of a file list's outcome column.
void TestControls::listCellCutsPathsBeforeWords()
{
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), text);
    // The spans that spansOf finds are stored in the cell under kPathSpansRole; the "no path
    // marked" row, with none stored, shows the list then cutting the text in its middle.
    model.setData(model.index(0, 0), QVariant::fromValue(spansOf(text, paths)), kPathSpansRole);
    QWidget window;
    ListBox list(&window);
    // One column 376 pixels wide, inside a list 400 pixels wide.
    const ListColumn columns[] = {{"Target Folder", 376}};
    list.setColumns(columns);
    list.setSourceModel(&model);
    // A fixed face at 12 pixels fixes the text metrics that the expected heads and tails were
    // measured with.
    QFont font(QStringLiteral("Lucida Grande"));
    font.setPixelSize(12);
    list.setFont(font);
    list.setGeometry(0, 0, 400, 100);
    window.show();
    // Waits until the window is exposed, so the cell has been painted before its text is read.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString painted = PaintedText::inCell(&list, model.index(0, 0));
    if (head.isEmpty()) {
        QCOMPARE(painted, text);
        return;
    }
    // A cut text must begin with the head, end with the tail and hold at least one ellipsis; the
    // painted text is printed on failure.
    QVERIFY2(painted.startsWith(head) && painted.endsWith(tail) && painted.contains(QChar(0x2026)), qPrintable(painted));
    // No path shows whole.
    for (const QString &path : std::as_const(paths))
        QVERIFY2(!painted.contains(path), qPrintable(painted));
}

// QTEST_MAIN creates a full application object, which the widget, clipboard and focus checks need.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
