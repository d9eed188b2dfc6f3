#include "AccessibleTree.h"
#include "TestEnv.h"
#include "platform/controls/Nesting.h"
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
