#include "AccessibleTree.h"
#include "TestEnv.h"
#include "platform/controls/Nesting.h"
#include "platform/controls/ReorderListBox.h"
#include "platform/controls/TabPanel.h"
#include "platform/controls/Widgets.h"

#include <QtTest>

using namespace Controls;

// What the kit's windows and controls tell a screen reader: roles, names,
// values and states, and the changes it hears.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installAccessibility(); }
    void windowsAreDialogsOrFrames_data();
    void windowsAreDialogsOrFrames();
    void labelsReadAndAnnounceTheirCurrentText_data();
    void labelsReadAndAnnounceTheirCurrentText();
    void pillLabelsSayOnOrOff();
    void statusLineIsAStatusBarWhoseChangesAreHeard();
    void linkLabelsAreLinksPressedByTheirAction();
    void checkCellsAnnounceTheirNewState();
    void aNewTextInTheFocusedRowIsHeard();
    void aNewTextInARowTheReaderReadIsHeard();
    void popupMenuNamedByItsLabelWithItsChoiceAsValue();
    void listExposesOnlyItsVisibleColumns();
    void cellsOfAHiddenPageAreNotShowing();
    void decorationsAreLeftOutOfTheTree();
};

namespace {

const ListColumn kColumns[] = {
    {"Picture", 20}, {"Internal", 40, ColumnHidden}, {"Name", 100}, {"On", 30, ColumnCheckBox}, {"Key", 40, ColumnHidden},
};

const NestedDef kWindow[] = {
    {nullptr, {.kind = Kind::Canvas, .name = "Backdrop", .geometry = {0, 0, 300, 200}}},
    {nullptr, {.kind = Kind::RoundRectangle, .name = "Pill", .geometry = {10, 10, 60, 14}, .fill = 0xff838675}},
    {nullptr, {.kind = Kind::Label, .name = "PillLabel", .geometry = {10, 10, 60, 14}, .text = "Auto Quit"}},
    {nullptr, {.kind = Kind::Line, .name = "Rule", .geometry = {10, 30, 200, 1}}},
    {nullptr, {.kind = Kind::GroupBox, .name = "Frame", .geometry = {5, 5, 290, 190}}},
    {nullptr, {.kind = Kind::RoundRectangle, .name = "Group", .geometry = {10, 40, 200, 40}}, "Target folder group"},
    {"Group", {.kind = Kind::Label, .name = "Path", .geometry = {20, 50, 180, 14}, .text = "/home/x/"}, "Target folder"},
    {nullptr, {.kind = Kind::PopupMenu, .name = "Menu", .geometry = {10, 90, 100, 18}, .text = "Hour\n-\nDay"},
     "Monitor the source folder every"},
    {nullptr, {.kind = Kind::PushButton, .name = "Button", .geometry = {10, 120, 100, 18}, .text = "Choose"}},
};

const ControlDef kStatusWindow[] = {
    {.kind = Kind::Label, .name = "Status", .geometry = {10, 10, 200, 20}, .text = "Drop items in this window.",
     .flags = AlignCenter | StatusLine},
    {.kind = Kind::Label, .name = "Plain", .geometry = {10, 40, 200, 20}, .text = "All 3 of 3 Rules are active ."},
};

} // namespace

void TestAccessibility::windowsAreDialogsOrFrames_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("role");
    QTest::newRow("dialog without close box")
        << int(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) << "Info" << int(QAccessible::Dialog);
    QTest::newRow("dialog with close box") << int(Qt::Dialog | Qt::WindowCloseButtonHint) << "About Pelmoria"
                                           << int(QAccessible::Dialog);
    QTest::newRow("window") << int(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) << "Preferences"
                            << int(QAccessible::Window);
}

void TestAccessibility::windowsAreDialogsOrFrames()
{
    QFETCH(int, flags);
    QFETCH(QString, title);
    QFETCH(int, role);
    QWidget window(nullptr, Qt::WindowFlags(flags));
    window.setWindowTitle(title);
    buildNested(&window, kWindow);
    window.show();
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&window);
    QCOMPARE(int(a->role()), role);
    QCOMPARE(a->text(QAccessible::Name), title);
    QCOMPARE(AccessibleTree::problems(&window), QStringList());
}

void TestAccessibility::labelsReadAndAnnounceTheirCurrentText_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("a label read as its text") << QString() << "09:05  03/11/20";
    QTest::newRow("a label named by what it shows") << "Next sort time" << "Next sort time";
}

void TestAccessibility::labelsReadAndAnnounceTheirCurrentText()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QWidget window;
    Label label(&window);
    label.setText(QStringLiteral("08:58  08/08/09"));
    label.setAccessibleName(caption);
    window.show();
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&label);
    (void)a->text(QAccessible::Name); // a reader has met it before the change
    AccessibleTree::Listener listener;
    label.setText(QStringLiteral("09:05  03/11/20"));
    QCOMPARE(int(a->role()), int(QAccessible::StaticText));
    QCOMPARE(a->text(QAccessible::Name), name);
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("09:05  03/11/20"));
    QCOMPARE(AccessibleTree::text(a), QStringLiteral("09:05  03/11/20"));
    QCOMPARE(AccessibleTree::Listener::textsOf(&label), QStringList{QStringLiteral("09:05  03/11/20")});
    // The same text again is no change to announce.
    label.setText(QStringLiteral("09:05  03/11/20"));
    QCOMPARE(AccessibleTree::Listener::textsOf(&label).size(), 1);
}

void TestAccessibility::pillLabelsSayOnOrOff()
{
    QWidget window;
    const ControlSet set = buildNested(&window, kWindow);
    auto *label = set.get<Label>(QStringLiteral("PillLabel"));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(label);
    QVERIFY(!a->state().checkable); // a plain label is neither
    AccessibleTree::Listener listener;
    label->setIndicator(true);
    QVERIFY(a->state().checkable);
    QVERIFY(a->state().checked);
    QCOMPARE(a->text(QAccessible::Description), QStringLiteral("on"));
    label->setIndicator(false);
    QVERIFY(a->state().checkable);
    QVERIFY(!a->state().checked);
    QCOMPARE(a->text(QAccessible::Description), QStringLiteral("off"));
    label->setIndicator(false);
    QCOMPARE(AccessibleTree::Listener::count(label, QAccessible::StateChanged), 2);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Auto Quit"));
    // A reader that keeps what it read is told that the description changed
    // too, each time, and reads the new one when it hears it.
    QStringList described;
    for (const AccessibleTree::Listener::Heard &h : AccessibleTree::Listener::of(label, QAccessible::DescriptionChanged))
        described << h.description;
    QCOMPARE(described, (QStringList{"on", "off"}));
}

void TestAccessibility::statusLineIsAStatusBarWhoseChangesAreHeard()
{
    QWidget window;
    const ControlSet set = build(&window, kStatusWindow);
    window.show();
    auto *status = set.get<Label>(QStringLiteral("Status"));
    QAccessibleInterface *a = AccessibleTree::find(&window, QStringLiteral("Status"));
    QVERIFY(a);
    QCOMPARE(int(a->role()), int(QAccessible::StatusBar));
    QCOMPARE(int(AccessibleTree::find(&window, QStringLiteral("Plain"))->role()), int(QAccessible::StaticText));
    AccessibleTree::Listener listener;
    status->setText(QStringLiteral("Sorting file 1 of 2"));
    status->setText(QStringLiteral("All files have been sorted."));
    // Each new text is heard from the status bar, and read as it stands.
    const QList<AccessibleTree::Listener::Heard> heard = AccessibleTree::Listener::of(status, QAccessible::TextUpdated);
    QCOMPARE(heard.size(), 2);
    QCOMPARE(heard[0].inserted, QStringLiteral("Sorting file 1 of 2"));
    QCOMPARE(heard[1].inserted, QStringLiteral("All files have been sorted."));
    for (const AccessibleTree::Listener::Heard &h : heard)
        QCOMPARE(int(h.role), int(QAccessible::StatusBar));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("All files have been sorted."));
    QCOMPARE(AccessibleTree::text(a), QStringLiteral("All files have been sorted."));
    QCOMPARE(AccessibleTree::problems(&window), QStringList());
}

void TestAccessibility::linkLabelsAreLinksPressedByTheirAction()
{
    QWidget window;
    const ControlSet set = buildNested(&window, kWindow);
    auto *link = set.get<Label>(QStringLiteral("Path"));
    int pressed = 0;
    link->onMouseDown = [&](const QPoint &) { ++pressed; };
    link->setFocusPolicy(Qt::StrongFocus);
    window.show();
    QAccessibleInterface *a = AccessibleTree::find(&window, QStringLiteral("Path"));
    QVERIFY(a);
    QCOMPARE(int(a->role()), int(QAccessible::Link));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Target folder")); // its caption, as before
    QCOMPARE(AccessibleTree::text(a), QStringLiteral("/home/x/"));
    QVERIFY(a->state().focusable);
    QAccessibleActionInterface *action = a->actionInterface();
    QVERIFY(action);
    QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    action->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(pressed, 1);
    // A label that takes no press is plain text with nothing to press.
    QAccessibleInterface *plain = AccessibleTree::find(&window, QStringLiteral("PillLabel"));
    QCOMPARE(int(plain->role()), int(QAccessible::StaticText));
    QVERIFY(!plain->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

// Space on a focused box, as on a rule row, and the program setting a box:
// the cell itself says that it changed, and a reader reading it then finds
// the new state and the name that says it.
void TestAccessibility::checkCellsAnnounceTheirNewState()
{
    QWidget window;
    ReorderListBox list(&window);
    list.setColumns(kColumns);
    list.setGeometry(0, 0, 300, 200);
    list.setRows({{{QString(), QStringLiteral("7"), QStringLiteral("jpg"), QString(), QStringLiteral("k1")}, {}, 1u << 3},
                  {{QString(), QStringLiteral("8"), QStringLiteral("mp3"), QString(), QStringLiteral("k2")}, {}, 0}});
    int toggled = 0;
    list.listModel()->onCheckToggled = [&](int, int) { ++toggled; };
    window.show();
    list.setFocus();
    list.selectRow(1);
    list.setCurrentIndex(list.model()->index(1, 3));
    AccessibleTree::Listener listener;
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(toggled, 1);
    QVERIFY(list.cellCheck(1, 3));
    QList<AccessibleTree::Listener::Heard> states = AccessibleTree::Listener::of(&list, QAccessible::StateChanged);
    QCOMPARE(states.size(), 1);
    QCOMPARE(states[0].child, accessibleCellIndex(&list, list.currentIndex())); // the focused cell
    QCOMPARE(int(states[0].role), int(QAccessible::Cell));
    QCOMPARE(QList<int>({states[0].row, states[0].column}), QList<int>({1, 2}));
    QVERIFY(states[0].checked);
    const QList<AccessibleTree::Listener::Heard> names = AccessibleTree::Listener::of(&list, QAccessible::NameChanged);
    QCOMPARE(names.size(), 1);
    QCOMPARE(names[0].child, states[0].child);
    QCOMPARE(names[0].name, QStringLiteral("On: on"));

    // The program takes the tick back (a switch that was refused): heard too.
    list.setCellCheck(1, 3, false);
    states = AccessibleTree::Listener::of(&list, QAccessible::StateChanged);
    QCOMPARE(states.size(), 2);
    QCOMPARE(states[1].child, states[0].child);
    QVERIFY(!states[1].checked);
    // Nothing to hear where no box changes: the same state again, a text.
    list.setCellCheck(1, 3, false);
    list.setCell(1, 2, QStringLiteral("ogg"));
    list.setRows({{{QString(), QStringLiteral("9"), QStringLiteral("zip"), QString(), QStringLiteral("k3")}, {}, 1u << 3}});
    QCOMPARE(AccessibleTree::Listener::count(&list, QAccessible::StateChanged), 2);
    QCOMPARE(toggled, 1);
}

// The program writes a new text into the row a reader is on, as a run
// writes a row's outcome: the reader is taken to the cell and reads the new
// text, in a list of one row too, where no arrow key moves it. The same text
// again or a hidden column: nothing to hear. A list the reader is not on
// keeps the focus where it is, but a reader that comes back to the cell
// reads its new text, not the one it kept.
void TestAccessibility::aNewTextInTheFocusedRowIsHeard()
{
    QWidget window;
    ListBox list(&window);
    list.setColumns(kColumns);
    list.setGeometry(0, 0, 300, 200);
    list.setRows({{{QString(), QStringLiteral("7"), QStringLiteral("jpg"), QString(), QStringLiteral("k1")}, {}, 0}});
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    list.setFocus();
    QTRY_VERIFY(list.hasFocus());
    list.setCurrentIndex(list.model()->index(0, 0));
    AccessibleTree::Listener listener;
    list.setCell(0, 2, QStringLiteral("png"));
    QList<AccessibleTree::Listener::Heard> focus = AccessibleTree::Listener::of(&list, QAccessible::Focus);
    QCOMPARE(focus.size(), 1);
    QCOMPARE(QList<int>({focus[0].row, focus[0].column}), QList<int>({0, 1}));
    QCOMPARE(focus[0].spoken, QStringLiteral("png"));
    QCOMPARE(AccessibleTree::Listener::of(&list, QAccessible::NameChanged).size(), 1);

    list.setCell(0, 2, QStringLiteral("png"));
    list.setCell(0, 4, QStringLiteral("k2"));
    window.setFocus();
    list.setCell(0, 2, QStringLiteral("gif"));
    QCOMPARE(AccessibleTree::Listener::count(&list, QAccessible::Focus), 1);
    QCOMPARE(AccessibleTree::Listener::count(&list, QAccessible::NameChanged), 2);
    list.setFocus();
    list.setCurrentIndex(list.model()->index(0, 2));
    QCOMPARE(AccessibleTree::Listener::of(&list, QAccessible::Focus).last().spoken, QStringLiteral("gif"));
}

// The program writes new texts into rows the reader is not on, as a run
// writes outcomes: a reader that keeps the names it read (AT-SPI readers do)
// is told of the cell it read that now says something new, and reads it
// anew. Of a cell it never read, the same text written again or a hidden
// column it hears nothing.
void TestAccessibility::aNewTextInARowTheReaderReadIsHeard()
{
    QWidget window;
    ListBox list(&window);
    list.setColumns(kColumns);
    list.setGeometry(0, 0, 300, 200);
    list.setRows({{{QString(), QStringLiteral("7"), QStringLiteral("jpg"), QString(), QStringLiteral("k1")}, {}, 0},
                  {{QString(), QStringLiteral("8"), QStringLiteral("mp3"), QString(), QStringLiteral("k2")}, {}, 0},
                  {{QString(), QStringLiteral("9"), QStringLiteral("zip"), QString(), QStringLiteral("k3")}, {}, 0}});
    window.show();
    list.setCurrentIndex(list.model()->index(0, 0));
    AccessibleTree::Listener listener;
    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(&list)->tableInterface();
    QCOMPARE(AccessibleTree::Listener::read(table->cellAt(1, 1)), QStringLiteral("mp3"));
    list.setCell(1, 2, QStringLiteral("ogg"));
    list.setCell(2, 2, QStringLiteral("tar"));
    list.setCell(1, 2, QStringLiteral("ogg"));
    list.setCell(1, 4, QStringLiteral("k9"));
    const QList<AccessibleTree::Listener::Heard> names = AccessibleTree::Listener::of(&list, QAccessible::NameChanged);
    QCOMPARE(names.size(), 1);
    QCOMPARE(QList<int>({names[0].row, names[0].column}), QList<int>({1, 1}));
    QCOMPARE(AccessibleTree::Listener::read(table->cellAt(1, 1)), QStringLiteral("ogg"));
    QCOMPARE(AccessibleTree::Listener::read(table->cellAt(2, 1)), QStringLiteral("tar"));
}

void TestAccessibility::popupMenuNamedByItsLabelWithItsChoiceAsValue()
{
    QWidget window;
    const ControlSet set = buildNested(&window, kWindow);
    auto *menu = set.get<PopupMenu>(QStringLiteral("Menu"));
    window.show();
    QAccessibleInterface *a = AccessibleTree::find(&window, QStringLiteral("Menu"));
    QVERIFY(a);
    QCOMPARE(int(a->role()), int(QAccessible::ComboBox));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Monitor the source folder every"));
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("Hour"));
    menu->setListIndex(2);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Monitor the source folder every"));
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("Day"));
    QCOMPARE(AccessibleTree::text(a), QStringLiteral("Day"));
    // The rows can still be reached.
    QCOMPARE(a->childCount(), 1);
    QCOMPARE(a->child(0)->object(), menu->view());
}

void TestAccessibility::listExposesOnlyItsVisibleColumns()
{
    QWidget window;
    ListBox list(&window);
    list.setColumns(kColumns);
    list.setGeometry(0, 0, 300, 200);
    list.setAccessibleName(QStringLiteral("Rules"));
    list.setRows({{{QString(), QStringLiteral("7"), QStringLiteral("jpg"), QString(), QStringLiteral("k1")}, {}, 1u << 3},
                  {{QString(), QStringLiteral("8"), QStringLiteral("mp3"), QString(), QStringLiteral("k2")}, {}, 0}});
    list.selectionModel()->select(list.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.show();
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&list);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Rules"));
    QAccessibleTableInterface *table = a->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(a->childCount(), 6);
    QStringList headings, cells;
    for (int c = 0; c < table->columnCount(); ++c) {
        headings << table->columnDescription(c);
        cells << table->cellAt(1, c)->text(QAccessible::Name);
    }
    QCOMPARE(headings, (QStringList{"Picture", "Name", "On"}));
    QCOMPARE(cells, (QStringList{"", "mp3", "On: off"}));
    // Each cell is found again by its place among the children.
    QAccessibleInterface *check = table->cellAt(0, 2);
    QCOMPARE(a->indexOfChild(check), 2);
    QCOMPARE(a->child(2), check);
    QCOMPARE(check->tableCellInterface()->columnIndex(), 2);
    QVERIFY(check->state().checkable);
    QVERIFY(check->state().checked);
    QVERIFY(!check->state().invisible);
    QCOMPARE(table->selectedRows(), QList<int>{1});
    QVERIFY(table->cellAt(1, 1)->state().selected);
    QVERIFY(!table->cellAt(0, 1)->state().selected);
}

void TestAccessibility::cellsOfAHiddenPageAreNotShowing()
{
    QWidget window;
    TabPanel panel(&window);
    panel.setGeometry(0, 0, 400, 300);
    panel.setPages({QStringLiteral("Rules"), QStringLiteral("Auto Sort")});
    ListBox list(panel.page(0));
    list.setColumns(kColumns);
    list.setGeometry(10, 30, 300, 200);
    list.addRow({QString(), QStringLiteral("7"), QStringLiteral("jpg")});
    window.show();
    QAccessibleInterface *cell = QAccessible::queryAccessibleInterface(&list)->tableInterface()->cellAt(0, 1);
    QVERIFY(!cell->state().invisible);
    QVERIFY(!cell->state().offscreen);
    panel.setCurrentPage(1);
    QVERIFY(cell->state().invisible);
    panel.setCurrentPage(0);
    QVERIFY(!cell->state().invisible);
}

void TestAccessibility::decorationsAreLeftOutOfTheTree()
{
    QWidget window(nullptr, Qt::Dialog);
    window.setWindowTitle(QStringLiteral("Info"));
    buildNested(&window, kWindow);
    window.show();
    QStringList tree;
    AccessibleTree::walk(QAccessible::queryAccessibleInterface(&window), [&](QAccessibleInterface *a) {
        if (a->object() && !a->object()->objectName().isEmpty())
            tree << a->object()->objectName();
    });
    // The pill's label, the group and what it holds, the menu and the
    // button; not the backdrop, the pill behind the label, the line or the
    // frame without a title.
    QCOMPARE(tree, (QStringList{"PillLabel", "Group", "Path", "Menu", "Button"}));
    QCOMPARE(int(AccessibleTree::find(&window, QStringLiteral("Group"))->role()), int(QAccessible::Grouping));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
