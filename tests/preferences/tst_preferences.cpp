/*
 * Qt Test suite for the preferences window. It covers how rule files in the Rules folder become
 * list rows, how switching, deleting and reordering rules rewrite, remove or rename those files,
 * and how the window, its dialogs and its accessibility tree behave. Each test builds a Fixture,
 * writes rule files through writeRule and ruleSlots, rebuilds the application's rule table, and
 * then opens the window through PrefWin::showWindow or PrefWin::instance. Most checks compare
 * three views that must agree: the files on disk (filesWithExtensions), the list's rows
 * (listExtensions) and the application's rule table (tableExtensions). Fault injection, a
 * replaceable desktop opener and a child process simulate failing writes, removals, renames and a
 * full disk.
 */
#include "AccessibleTree.h"
#include "SlotControllerTestAccess.h"
#include "TestEnv.h"

#include "mainwindow/MainWin.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/FileTypes.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/controls/AskUser.h"
#include "platform/controls/DesktopServices.h"
#include "preferences/DeleteAllMessageWin.h"
#include "preferences/DeleteMessageWin.h"
#include "preferences/PrefWin.h"
#include "preferences/PrefWinSettings.h"
#include "preferences/RuleFileActions.h"
#include "preferences/RuleListRows.h"
#include "preferences/RuleOrderMessageWin.h"
#include "rules/RuleFile.h"
#include "rules/RuleLoader.h"
#include "app/App.h"
#include "ruleeditor/AddWin.h"
#include "mainwindow/Menu.h"
#include "startup/AboutPelmoria.h"
#include "platform/controls/MessageWin.h"
#include "platform/controls/PrefWinHook.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace RuleListRow;
using Cells = QList<QPair<int, QString>>;

namespace {

// A rule's values as the program writes them, with some replaced.
RuleFile::Slots ruleSlots(const QString &ext, const QString &target, const QList<QPair<int, QString>> &changes = {})
{
    using namespace RuleFile;
    // Only the slots assigned below get a value from this helper; any other slot keeps whatever a
    // default-built Slots holds, so tests that compare every slot depend on these defaults.
    Slots s;
    // Every rule starts switched on; a test passes {RuleStatus, "False"} in the changes to get an
    // off rule, as threeRules does for zip.
    s[RuleStatus] = QStringLiteral("True");
    s[EXT] = ext;
    s[RuleFile::TargetPath] = target;
    s[CopyOnly] = QStringLiteral("False");
    s[RuleFile::AutoDateMenu] = QStringLiteral("0");
    s[RuleFile::CurrentDateSuffix] = QStringLiteral("-Folder");
    s[CurrentDateMenu] = QStringLiteral("0");
    s[RuleFile::AutoDateSortMenu] = QStringLiteral("0");
    s[RuleFile::AutoDateSuffix] = QStringLiteral("-Folder");
    s[RuleFile::ConditionMenu] = QStringLiteral("0");
    s[RuleFile::LimitDateC] = QStringLiteral("10102020");
    s[RuleFile::LimitDateCMenu] = QStringLiteral("0");
    s[RuleFile::LimitDateM] = QStringLiteral("10102020");
    s[RuleFile::LimitDateMMenu] = QStringLiteral("0");
    s[RuleFile::LimitDateCRange] = QStringLiteral("1010202011112020");
    s[RuleFile::LimitDateMRange] = QStringLiteral("1010202011112020");
    // Changes are applied after the defaults and in list order, so any default can be overridden
    // and a later pair for the same slot wins over an earlier one.
    for (const auto &[slot, value] : changes)
        s[slot] = value;
    return s;
}

// On a failed write, QVERIFY returns only from this helper and records the failure; the calling
// test goes on running with whatever is on disk.
void writeRule(const QString &path, const RuleFile::Slots &values)
{
    // The parent folder is created first so that a rule can be written where no folder exists yet,
    // such as a file directly under a fresh test home.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The slots are turned into key/value pairs in the order the program writes them, so the bytes
    // match what the program itself would produce.
    QVERIFY(PlistTemplateWriter::write(path, RuleFile::pairsInWritingOrder(values)).ok());
}

// Every rule file of the folder with its extension, in name order.
QStringList filesWithExtensions(const QString &folder)
{
    QStringList out;
    for (const QString &name : RuleFile::ruleFileNames(folder))
        out << name + QLatin1Char('=') + PlistReader::readFile(Paths::join(folder, name))->value("EXT_").value_or("?");
    return out;
}

// Reads the Extension column of each row in display order, so the result already reflects a drag,
// a sort or an Alt+arrow move before anything is saved.
QStringList listExtensions(PrefWin *w)
{
    QStringList out;
    for (int r = 0; r < w->RuleList()->rowCount(); ++r)
        out << w->RuleList()->cell(r, Extension);
    return out;
}

// The extensions of the rule table the application currently works with. Until an order is saved,
// this keeps the file order even while the list shows another order.
QStringList tableExtensions()
{
    QStringList out;
    for (const Rule &r : App::instance()->rules().current()->rules)
        out << r.XT;
    return out;
}

// Returns the centre of a cell in viewport coordinates, which QTest mouse events on the viewport
// need. Column 1 is the default; passing On aims at the rule's check box instead.
QPoint rowPoint(PrefWin *w, int row, int column = 1)
{
    return w->RuleList()->visualRect(w->RuleList()->model()->index(row, column)).center();
}

// A private settings home with a Rules folder; the windows and seams it
// leaves behind are taken down with it.
struct Fixture
{
    // env is declared first, so it is built before the constructor body asks Paths for the rules
    // folder and is destroyed only after the destructor body has finished its cleanup.
    TestEnv env;
    QString rules;
    QString pictures;
    Fixture()
    {
        QDir().mkpath(Paths::rulesFolder());
        // Tests append file names to this path directly, as in rules + "00000-Rule1.plist", so
        // they rely on the path ending with a separator.
        rules = Paths::rulesFolder();
        // The Pictures folder exists on disk and serves as the existing target for the jpg and zip
        // rules.
        pictures = env.makeHomeFolder(QStringLiteral("Pictures"));
    }
    // The teardown runs in reverse of what tests may leave behind: windows first, then the
    // injected faults and the desktop opener, and the table rebuild last, so it reads the disk
    // with no fault scope installed. Deleting a null pointer does nothing, so a test that opened
    // no window is handled too.
    ~Fixture()
    {
        delete PrefWin::existing();
        delete MessageWin::existing();
        FaultInjection::install({});
        DesktopServices::setOpener({});
        App::instance()->rules().rebuild();
    }
    // Three rules, jpg (existing target), mp3 (missing target), zip (existing, off).
    void threeRules()
    {
        // Each file name carries its position as a numeric prefix, and the list and the table
        // follow that prefix order.
        writeRule(rules + "00000-Rule1.plist", ruleSlots("jpg", pictures));
        // The Music folder is never created, so the mp3 rule's target is missing and its row shows
        // as off even though its file says "True".
        writeRule(rules + "00001-Rule1.plist", ruleSlots("mp3", env.home() + "Music/"));
        writeRule(rules + "00002-Rule1.plist", ruleSlots("zip", pictures, {{RuleFile::RuleStatus, "False"}}));
        // The table is rebuilt so that it matches the new files before any window opens or a test
        // compares against tableExtensions.
        App::instance()->rules().rebuild();
    }
    // Returns no lines when no message window is open. Otherwise it returns exactly three texts,
    // so a test can compare against a three-element list or use value(0), which gives an empty
    // string when there is no message at all.
    QStringList messageLines() const
    {
        MessageWin *m = MessageWin::existing();
        if (!m)
            return {};
        return {m->txtMessage1()->text(), m->txtMessage2()->text(), m->txtMessage3()->text()};
    }
};

// The rule list's model is checked at every change while the window lives.
void checkRows(PrefWin *w)
{
    Controls::ListBoxModel *model = w->RuleList()->listModel();
    // The tester is parented to the model, so it lives exactly as long as the model and is deleted
    // with it. The QtTest reporting mode turns any model contract breach into a failure of the
    // running test.
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
}

} // namespace

// QTest runs these private slots in the order they are declared. A slot named X_data supplies the
// rows for X, and X then runs once per row; each test builds its own Fixture, so no state on disk
// carries from one to the next.
class TstPreferences : public QObject
{
    Q_OBJECT
private slots:
    void aReaderMeetsEachWindow_data();
    void aReaderMeetsEachWindow();
    void aReaderMeetsThePreferences();
    void aReaderHearsARuleSwitchedAndReadsItsTicks();
    void rowCells_data();
    void rowCells();
    void rowsAgreeWithTheRuleTable();
    void switchKeepsEveryValue();

    void newWindowAndPages();
    void layoutMatchesTheTables();
    void everyControlHasAReadableName();
    void optionsAndAutoSortFilledFromSettings();
    void openedByTheMainWindow();
    void ruleCountFollowsTheRuleTable();

    void listShowsRulesInFileOrder();
    void rowsAlternateColours();
    void selectionDrivesDeleteRule();
    void ctrlShiftClickOpensTarget();
    void clickOnBoxOrWithCtrlKeepsTheRowSelected();

    void userToggleSwitchesRule();
    void programSetCheckWritesNothing();
    void switchOnWithMissingTargetStaysOff();
    void switchRewritesRemovedFile();
    void failedSwitchPutsTheBoxBack();
    void switchNeverWritesOverAChangedRule();
    void fullDiskSwitchKeepsTheRule();

    void deleteOneRule();
    void deleteQuestionKeys_data();
    void deleteQuestionKeys();
    void failedDeleteKeepsTheFile();
    void deletingARuleAlreadyGone();
    void deleteAllRules();
    void deleteAllReportsWhatStays();

    void dragThenSaveChangesRenames();
    void headerPressSortsAndMarks();
    void cancelAsksAboutOrder_data();
    void cancelAsksAboutOrder();
    void closeBoxDropsOrder();
    void failedRenameStopsAndKeepsWindowOpen();
    void orderWithARemovedRuleIsNotSaved();
    void ruleEditorOpensFromTheList();
    void ruleListKeysOpenAndReorder();
    void aReaderHearsAMovedRuleAtItsNewPlace();
};

// ---- rows ------------------------------------------------------------------

void TstPreferences::rowCells_data()
{
    using namespace RuleFile;
    // "changes" are slot/value pairs laid over ruleSlots' defaults; "expected" lists only the
    // cells this row checks, and other cells are left unchecked.
    QTest::addColumn<QList<QPair<int, QString>>>("changes");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QList<QPair<int, QString>>>("expected"); // column, text

    // kTick is the text that Copy, Keyword and Date Limit show when the rule uses that feature.
    const QString tick = kTick;
    // With the defaults, every mark is empty, TargetSummary shows the target folder's name, and
    // SubfolderName shows the full date 2024-05-07 that rowCells passes in.
    QTest::newRow("plain") << QList<QPair<int, QString>>{} << true
                           << QList<QPair<int, QString>>{{TargetSummary, "Pictures"}, {Copy, ""}, {Keyword, ""},
                                                        {Subfolder, ""}, {DateLimit, ""}, {SubfolderName, "2024-05-07"}};
    // The summary is built as the folder name, an ellipsis, then in angle brackets the prefix, the
    // date and the default "-Folder" suffix. Here the prefix is empty and the date is cut to year
    // and month, giving "Pictures…<2024-05-Folder>".
    QTest::newRow("today's date folder")
        << QList<QPair<int, QString>>{{RuleFile::AutoDateMenu, "2"}, {CurrentDateMenu, "1"}, {CurrentDatePrefix, ""}}
        << true
        << QList<QPair<int, QString>>{{TargetSummary, "Pictures\u2026<2024-05-Folder>"}, {Subfolder, "Current date"},
                                      {SubfolderName, "2024-05"}};
    // With these menu values the summary shows the pattern "YYYY-MM-DD" behind the prefix "P"
    // rather than a real date, and Subfolder reads "D created".
    QTest::newRow("file date folder")
        << QList<QPair<int, QString>>{{RuleFile::AutoDateMenu, "4"}, {RuleFile::AutoDateSortMenu, "5"},
                                      {RuleFile::AutoDatePrefix, "P"}}
        << true << QList<QPair<int, QString>>{{TargetSummary, "Pictures\u2026<PYYYY-MM-DD-Folder>"}, {Subfolder, "D created"}};
    // A sort menu value with no pattern of its own falls back to the full current date,
    // 2024-05-07, while AutoDateMenu 5 still names the subfolder "D modified".
    QTest::newRow("unknown pattern takes today")
        << QList<QPair<int, QString>>{{RuleFile::AutoDateMenu, "5"}, {RuleFile::AutoDateSortMenu, "9"}} << true
        << QList<QPair<int, QString>>{{TargetSummary, "Pictures\u2026<2024-05-07-Folder>"}, {Subfolder, "D modified"}};
    QTest::newRow("mode 1 leaves the summary empty")
        << QList<QPair<int, QString>>{{RuleFile::AutoDateMenu, "1"}} << true
        << QList<QPair<int, QString>>{{TargetSummary, ""}, {Subfolder, ""}};
    // The target does not exist: the summary is replaced by the notice, Subfolder is still filled
    // from the menu, and the row is off.
    QTest::newRow("missing target")
        << QList<QPair<int, QString>>{{RuleFile::AutoDateMenu, "4"}} << false
        << QList<QPair<int, QString>>{{TargetSummary, "Folder does not exist."}, {Subfolder, "D created"}};
    // Each feature in use turns its column into a tick, while KW holds the keyword text itself.
    QTest::newRow("marks") << QList<QPair<int, QString>>{{CopyOnly, "True"}, {StrMain, "inv"}, {RuleFile::ConditionMenu, "2"}}
                           << true << QList<QPair<int, QString>>{{Copy, tick}, {Keyword, tick}, {DateLimit, tick}, {KW, "inv"}};
    // Empty menu values count as no choice: Date Limit stays empty, and SubfolderName shows the
    // prefix alone.
    QTest::newRow("empty condition and date menu")
        << QList<QPair<int, QString>>{{RuleFile::ConditionMenu, ""}, {CurrentDateMenu, ""}, {CurrentDatePrefix, "pre"}}
        << true << QList<QPair<int, QString>>{{DateLimit, ""}, {SubfolderName, "pre"}};
}

void TstPreferences::rowCells()
{
    QFETCH(Cells, changes);
    QFETCH(bool, targetExists);
    QFETCH(Cells, expected);
    TestEnv env;
    // The missing target is a path under the home that is never created, so the same extension and
    // slots give an off row.
    const QString target = targetExists ? env.makeHomeFolder("Pictures") : env.home() + "Pictures/";
    // The path is only echoed into the RuleFilePath cell and no file is read, so it need not
    // exist. The fixed date keeps the date-derived cells stable from run to run.
    const Row row = fromSlots(ruleSlots("jpg", target, changes), "/r/00000-Rule1.plist", QDate(2024, 5, 7));
    // Every row carries exactly ColumnCount cells, hidden columns included, whatever the slots
    // hold.
    QCOMPARE(row.cells.size(), int(ColumnCount));
    // All data rows keep RuleStatus "True", so a row is on here exactly when its target folder
    // exists.
    QCOMPARE(row.on, targetExists);
    QCOMPARE(row.cells[Extension], QStringLiteral("jpg"));
    QCOMPARE(row.cells[TargetPath], target);
    QCOMPARE(row.cells[RuleFilePath], QStringLiteral("/r/00000-Rule1.plist"));
    for (const auto &[column, text] : expected)
        QCOMPARE(row.cells[column], text);
}

void TstPreferences::rowsAgreeWithTheRuleTable()
{
    Fixture f;
    f.threeRules();
    // Files that are no rules, or that no loader reads, give no row.
    writeRule(f.rules + ".00003-Rule1.plist", ruleSlots("hid", f.pictures));
    writeRule(f.rules + "00004-Rule1.plist.bak", ruleSlots("bak", f.pictures));
    // A folder with a rule file's name must not be read as a rule.
    QDir().mkpath(f.rules + "00005-Rule1.plist");
    // A truncated plist that no reader can finish.
    TestEnv::writeFile(f.rules + "00006-Rule1.plist", "<plist><dict><key>EXT_</key>");
    // A file holding only EXT_, which the list does not read as it stands; the loader called below
    // converts it.
    TestEnv::writeFile(f.rules + "00007-Rule1.plist", "<plist><dict><key>EXT_</key><string>old</string></dict></plist>");
    // These rows are read before the loader runs, so the old-format file is still unconverted
    // here.
    const std::vector<Row> rows = readRows(f.rules, QDate(2024, 5, 7));
    const RuleTableSnapshot table = RuleArrayAufbauen(f.rules);
    // The loader converted the old-format file; the list reads it once converted.
    const std::vector<Row> after = readRows(f.rules, QDate(2024, 5, 7));
    // Only the three well-formed rule files give rows; the hidden file, the .bak file, the folder,
    // the broken file and the unconverted file give none.
    QCOMPARE(int(rows.size()), 3);
    QCOMPARE(int(after.size()), table->size());
    // Row by row, the list and the freshly loaded table must give the same extension and the same
    // on state, in the same order.
    for (size_t i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].cells[Extension], table->rules[i].XT);
        QCOMPARE(after[i].on, table->rules[i].Status);
    }
    QCOMPARE(QStringList({rows[0].cells[Extension], rows[1].cells[Extension], rows[2].cells[Extension]}),
             QStringList({"jpg", "mp3", "zip"}));
    // mp3 is off because its target is missing, and zip is off because of its file's RuleStatus.
    QCOMPARE(QList<bool>({rows[0].on, rows[1].on, rows[2].on}), QList<bool>({true, false, false}));
}

void TstPreferences::switchKeepsEveryValue()
{
    // Off and on again gives back every value the file held, under its key.
    TestEnv env;
    const QString target = env.makeHomeFolder("T");
    // The values mix markup characters with spaces around them, a non-ASCII letter and a
    // whitespace-only string; each must survive being read into a row and written back unchanged.
    RuleFile::Slots original = ruleSlots("pdf", target,
                                         {{RuleFile::CopyOnly, "True"}, {RuleFile::StrMain, " a&b<c> "},
                                          {RuleFile::StrA1, "ä"}, {RuleFile::StrO2, "   "},
                                          {RuleFile::LimitDateCMenu, "3"}, {RuleFile::LimitDateMMenu, "4"},
                                          {RuleFile::AutoDateMenu, "5"}, {RuleFile::AutoDatePrefix, "x"}});
    const QString path = env.home() + "r.plist";
    writeRule(path, original);
    const auto row = LoadRuleInRow(path, QDate(2024, 5, 7));
    QVERIFY(row);
    // The switch writes from the row's cells, not from the file, so the round trip proves that the
    // row keeps every slot the file held.
    QVERIFY(RuleFileActions::switchRule(path, row->cells, false).ok());
    const auto off = readRuleFileSlots(path);
    QVERIFY(off);
    QCOMPARE((*off)[RuleFile::RuleStatus], QStringLiteral("False"));
    // The row is read again before switching on, so the second write starts from the state the
    // first write left on disk.
    QVERIFY(RuleFileActions::switchRule(path, LoadRuleInRow(path, QDate(2024, 5, 7))->cells, true).ok());
    const auto on = readRuleFileSlots(path);
    QVERIFY(on);
    // Each write stamps the file, setting SStamp to "0" and VStamp to the current version text, so
    // the expected values are updated to match before the comparison.
    original[RuleFile::SStamp] = "0";
    original[RuleFile::VStamp] = RuleFile::kCurrentVersionText;
    // Every slot up to SlotCount is compared, not only the ones that were changed.
    for (int s = 0; s < RuleFile::SlotCount; ++s)
        QCOMPARE((*on)[s], original[s]);
    // The stamps close the file.
    const PlistPairs pairs = RuleFileActions::switchPairs(row->cells, true);
    QCOMPARE(pairs.size(), 25);
    QCOMPARE(pairs[23].first, QStringLiteral("sStamp"));
    QCOMPARE(pairs[24].first, QStringLiteral("vStamp"));
}

// ---- the window --------------------------------------------------------------

void TstPreferences::newWindowAndPages()
{
    Fixture f;
    // false is the focus flag; the tests that need keyboard focus on the list pass true.
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->windowTitle(), QStringLiteral("Preferences"));
    QCOMPARE(w->size(), QSize(800, 400));
    // 68 is also the number of controls layoutMatchesTheTables finds in the layout tables.
    QCOMPARE(int(w->controlsInOrder().size()), 68);
    QCOMPARE(w->TabMenu()->currentPage(), 0);
    // The fixture writes no rules here, so New Rule is enabled while both delete buttons are
    // disabled and the list is empty.
    QVERIFY(w->ButtSave()->isEnabled());
    QVERIFY(!w->ButtDelete()->isEnabled());
    QVERIFY(!w->ButtDeleteAll()->isEnabled());
    QVERIFY(!w->PrefWinInfoDisplay()->isVisible());
    QCOMPARE(w->PrefWinInfoDisplay()->text(), PrefWin::kSavingOrderText);
    QVERIFY(!w->PrefWinInfoDisplayIcon()->isVisible());
    QCOMPARE(w->RuleList()->rowCount(), 0);
    QVERIFY(!w->RuleList()->header()->isHidden());
    QCOMPARE(w->RuleList()->defaultRowHeight(), 18);
    // The time menu's 22 entries are checked at two fixed indexes, so a reordered menu would show
    // up here.
    QCOMPARE(w->AS1TimeMenu()->count(), 22);
    QCOMPARE(w->AS1TimeMenu()->itemText(7), QStringLiteral("hour"));
    QCOMPARE(w->AS1TimeMenu()->itemText(21), QStringLiteral("Month"));

    // One page of the tab menu and which of the three groups it must show.
    struct Page
    {
        int page;
        bool list, options, autosort;
    };
    // Pages 1 and 2 are visited first and page 0 last, so the final pass checks that returning to
    // the list page shows the list again and gives it focus.
    for (const Page p : {Page{1, false, true, false}, Page{2, false, false, true}, Page{0, true, false, false}}) {
        // The focus is cleared before each switch, so whatever focus is found afterwards was
        // placed by the page change itself.
        w->RuleList()->clearFocus();
        w->TabMenu()->setCurrentPage(p.page);
        QCOMPARE(w->RuleList()->isVisible(), p.list);
        QCOMPARE(w->Canvas2()->isVisible(), p.options);
        QCOMPARE(w->SubFolderStatusCheckBox()->isVisible(), p.options);
        QCOMPARE(w->Canvas1()->isVisible(), p.autosort);
        QCOMPARE(w->AutoSort2CB()->isVisible(), p.autosort);
        // The footer buttons and the line stay visible on every page.
        for (QWidget *foot : {static_cast<QWidget *>(w->ButtSavePreferences()), static_cast<QWidget *>(w->ResetButton()),
                              static_cast<QWidget *>(w->ButtCancelPreferences()), static_cast<QWidget *>(w->Line1())})
            QVERIFY(foot->isVisible());
        // The list takes the focus only while its page shows; another page's
        // first control takes it there.
        QCOMPARE(w->focusWidget() == w->RuleList(), p.list);
        QVERIFY(w->focusWidget() && w->focusWidget()->isVisible());
    }
    // Showing it again builds nothing new.
    QCOMPARE(PrefWin::showWindow(false), w);
}

void TstPreferences::layoutMatchesTheTables()
{
    Fixture f;
    PrefWin *w = PrefWin::instance();
    int count = 0;
    for (const PrefWin::LayoutSection &section : PrefWin::layoutSections()) {
        for (const Controls::ControlDef &def : section.controls) {
            // Controls are looked up by the name in their table entry; a missing one fails with
            // that name.
            QWidget *c = w->control(QString::fromUtf8(def.name));
            QVERIFY2(c, def.name);
            // The position is mapped into the window's coordinates, because the tables give
            // geometry relative to the window even for controls inside groups.
            const QRect placed(c->mapTo(w, QPoint(0, 0)), c->size());
            QVERIFY2(placed == def.geometry, def.name);
            ++count;
        }
    }
    QCOMPARE(count, 68);
    // Group 2 lies 152 pixels below group 1 throughout.
    for (const char *n : {"AutoSortGroup", "AS%FolderPath", "bgAS", "AS%TimeMenu", "ButtLogFolderAS", "AS%SubFolderCB"}) {
        // A "%" in a name marks where the slot number goes, and other names get the number
        // appended. For example "AS%TimeMenu" gives AS1TimeMenu and AS2TimeMenu, and "bgAS" gives
        // bgAS1 and bgAS2.
        QString one = QString::fromLatin1(n), two = one;
        if (one.contains('%')) {
            one.replace('%', '1');
            two.replace('%', '2');
        } else {
            one += '1';
            two += '2';
        }
        // Mapping the point (0, 152) from a group 1 control gives the spot 152 pixels below its
        // origin, where its group 2 twin must begin.
        QCOMPARE(w->control(two)->mapTo(w, QPoint(0, 0)), w->control(one)->mapTo(w, QPoint(0, 152)));
    }
}

void TstPreferences::everyControlHasAReadableName()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    for (QWidget *c : w->controlsInOrder()) {
        // A label reads as its text, whatever that is at the moment.
        if (auto *label = qobject_cast<QLabel *>(c); label && label->text().isEmpty())
            continue;
        // Controls are checked in controlsInOrder's order, so a failure names the object of the
        // first unnamed control.
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c);
        QVERIFY2(a && !a->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(c->objectName()));
    }
    // Row 0 is the jpg rule, which is on, so its box reads as the column name followed by its
    // state.
    const QModelIndex check = w->RuleList()->model()->index(0, On);
    QCOMPARE(check.data(Qt::AccessibleTextRole).toString(), QStringLiteral("On: on"));
}

// Each window, whoever opens it, as a screen reader meets it: a dialog or
// frame named by its title, its working controls named (none named alike),
// its labels' texts readable, no decoration in the tree.
void TstPreferences::aReaderMeetsEachWindow_data()
{
    // which picks the window: 0 is the preferences window itself, 1 to 3 are the questions opened
    // from it, 4 is the message window and 5 is the About window.
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("title");
    QTest::newRow("preferences") << 0 << int(QAccessible::Window) << "Preferences";
    QTest::newRow("delete one rule") << 1 << int(QAccessible::Dialog) << "Info";
    QTest::newRow("delete all rules") << 2 << int(QAccessible::Dialog) << "Info";
    QTest::newRow("rule order") << 3 << int(QAccessible::Dialog) << "Info";
    QTest::newRow("message") << 4 << int(QAccessible::Dialog) << "Info";
    QTest::newRow("about") << 5 << int(QAccessible::Dialog) << "About Pelmoria";
}

void TstPreferences::aReaderMeetsEachWindow()
{
    QFETCH(int, which);
    QFETCH(int, role);
    QFETCH(QString, title);
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    // A row is selected first so that Delete Rule is enabled when case 1 presses it.
    w->RuleList()->selectRow(0);
    QWidget *window = w;
    switch (which) {
    case 1:
        w->ButtDelete()->click();
        window = DeleteMessageWin::existing();
        break;
    case 2:
        w->ButtDeleteAll()->click();
        window = DeleteAllMessageWin::existing();
        break;
    case 3:
        // Moving row 0 to 3 and then reporting it as a drag marks the order changed, which is what
        // makes Cancel ask about the order.
        w->RuleList()->moveRow(0, 3);
        w->RuleList_DragReorderRows(3, -1);
        w->ButtCancelPreferences()->click();
        window = RuleOrderMessageWin::existing();
        break;
    case 4:
        // instance() builds the message window without any action showing a message.
        window = MessageWin::instance();
        break;
    case 5:
        window = AboutPelmoria::showWindow();
        break;
    }
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(window);
    QCOMPARE(int(a->role()), role);
    QCOMPARE(a->text(QAccessible::Name), title);
    QCOMPARE(AccessibleTree::problems(window), QStringList());
    // The Fixture's teardown deletes only the preferences and message windows, so the About window
    // is deleted here.
    if (which == 5)
        delete window;
}

// The preferences window's values and lists as a reader finds them.
void TstPreferences::aReaderMeetsThePreferences()
{
    Fixture f;
    f.threeRules();
    // editSettings hands the settings to the lambda to change. Menu index 12 shows as "Day" below.
    editSettings(App::instance()->settings(), [&](MainSettings &s) {
        s.AutoSort1Status = true;
        s.AS1Path = f.pictures;
        s.AS1MenuIDX = 12;
    });
    // A fixed next sort time for slot 1 makes the last-sort text predictable: 9:05 on 3 November
    // 2020 reads "09:05  03/11/2020".
    SlotControllerTestAccess::nextSortTime(App::instance()->watchSlots(), 1) = QDateTime(QDate(2020, 11, 3), QTime(9, 5));
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(w));

    // The two slots' buttons and values say which slot they belong to.
    const QList<QPair<QString, QString>> names = {
        {"ButtChooseFolderAS1", "Auto Sort 1: Choose source folder"},
        {"ButtChooseFolderAS2", "Auto Sort 2: Choose source folder"},
        {"ButtLogFolderAS1", "Auto Sort 1: Log files"},
        {"ButtLogFolderAS2", "Auto Sort 2: Log files"},
        {"AS1TimeMenu", "Auto Sort 1: Monitor the source folder every"},
        {"AS1FolderPath", "Auto Sort 1 source folder"},
        {"txtAS1LastSort", "Auto Sort 1 last sort time"},
    };
    // Each control is looked up in the accessible tree by its object name, and its spoken name
    // must say which slot it belongs to.
    for (const auto &[control, name] : names) {
        QAccessibleInterface *a = AccessibleTree::find(w, control);
        QVERIFY2(a, qPrintable(control));
        QCOMPARE(a->text(QAccessible::Name), name);
    }
    QCOMPARE(AccessibleTree::find(w, "AS1TimeMenu")->text(QAccessible::Value), QStringLiteral("Day"));
    QCOMPARE(AccessibleTree::find(w, "AS1FolderPath")->text(QAccessible::Value), f.pictures);
    QCOMPARE(AccessibleTree::find(w, "txtAS1LastSort")->text(QAccessible::Value), QStringLiteral("09:05  03/11/2020"));

    // The rule list: its visible columns only, by their headings.
    QAccessibleInterface *list = AccessibleTree::find(w, "RuleList");
    QVERIFY(list);
    QAccessibleTableInterface *table = list->tableInterface();
    // Counts the model columns the view does not hide; at least one must be hidden for the next
    // check to mean anything.
    int shown = 0;
    for (int c = 0; c < w->RuleList()->model()->columnCount(); ++c)
        shown += !w->RuleList()->isColumnHidden(c);
    QVERIFY(shown < w->RuleList()->model()->columnCount());
    // The accessible table offers only the shown columns, so its column numbers count only visible
    // columns.
    QCOMPARE(table->columnCount(), shown);
    QCOMPARE(table->rowCount(), 3);
    for (int c = 0; c < table->columnCount(); ++c)
        QVERIFY2(!table->columnDescription(c).trimmed().isEmpty() || c == 0, qPrintable(QString::number(c)));
    QAccessibleInterface *cell = table->cellAt(0, 0);
    QVERIFY(!cell->state().invisible);
    // On another page the list's cells are not showing.
    w->TabMenu()->setCurrentPage(2);
    // The same cell object reports itself invisible once another page is showing, and so does the
    // last cell of the last row.
    QVERIFY(cell->state().invisible);
    QVERIFY(table->cellAt(2, table->columnCount() - 1)->state().invisible);
}

// Space on a rule row's box: the focused cell tells the reader its new state,
// also when the switch is refused and the box goes back off. The tick
// columns read as words.
void TstPreferences::aReaderHearsARuleSwitchedAndReadsItsTicks()
{
    Fixture f;
    f.threeRules();
    // A fourth rule with all three marks: copy only, the keyword "invoice" and a condition menu
    // value that ticks Date Limit.
    writeRule(f.rules + "00003-Rule1.plist",
              ruleSlots("pdf", f.pictures,
                        {{RuleFile::CopyOnly, "True"}, {RuleFile::StrMain, "invoice"}, {RuleFile::ConditionMenu, "1"}}));
    App::instance()->rules().rebuild();
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    Controls::ReorderListBox *list = w->RuleList();
    QAccessibleTableInterface *table = AccessibleTree::find(w, "RuleList")->tableInterface();

    // The list needs keyboard focus for the Space presses below to reach it.
    list->setFocus();
    // The listener records accessibility events from its creation on, so only the presses below
    // are heard.
    AccessibleTree::Listener listener;
    // The zip rule (off) switched on; the mp3 rule, whose folder is
    // missing, switched on and back off at once.
    for (int row : {2, 1}) {
        list->selectRow(row);
        // Selecting a row puts the current index on its On cell, which is the cell Space toggles.
        QCOMPARE(list->currentIndex(), list->model()->index(row, On));
        QTest::keyClick(list, Qt::Key_Space);
    }
    // The zip rule's target exists, so its switch on reached the file.
    QCOMPARE(PlistReader::readFile(f.rules + "00002-Rule1.plist")->value("RuleStatus_"), QStringLiteral("True"));
    // The mp3 rule's box is back off, because its target folder does not exist.
    QVERIFY(!list->cellCheck(1, On));
    QList<QPair<int, bool>> heard;
    for (const auto &h : AccessibleTree::Listener::of(list, QAccessible::StateChanged)) {
        QCOMPARE(int(h.role), int(QAccessible::Cell));
        QCOMPARE(h.column, 0);
        // The event names the cell by the child index that accessibleCellIndex gives for the row's
        // On cell.
        QCOMPARE(h.child, Controls::accessibleCellIndex(list, list->model()->index(h.row, On)));
        heard << qMakePair(h.row, h.checked);
    }
    // Three state changes in order: zip on, then mp3 on and at once back off.
    QCOMPARE(heard, (QList<QPair<int, bool>>{{2, true}, {1, true}, {1, false}}));
    QCOMPARE(table->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("On: off"));

    // Copy, Keyword and Date Limit show a tick; they read "yes", the
    // keyword or "no", and go with their rule when the rows move.
    QCOMPARE(table->columnDescription(3), QStringLiteral("Copy"));
    QCOMPARE(table->columnDescription(4), QStringLiteral("Keyword"));
    QCOMPARE(table->columnDescription(6), QStringLiteral("Date Limit"));
    auto ticks = [&](int row) {
        QStringList out;
        for (int c : {3, 4, 6})
            out << table->cellAt(row, c)->text(QAccessible::Name);
        return out;
    };
    // Row 3 is the pdf rule: Copy and Date Limit read "yes", and Keyword reads the keyword itself
    // rather than "yes".
    QCOMPARE(ticks(3), (QStringList{"yes", "invoice", "yes"}));
    QCOMPARE(ticks(0), (QStringList{"no", "no", "no"}));
    QCOMPARE(table->cellAt(3, 1)->text(QAccessible::Name), QStringLiteral("pdf")); // other cells as shown
    // Moving the pdf row to the top checks that the spoken values follow the rule rather than
    // staying at the row's old place.
    list->moveRow(3, 0);
    QCOMPARE(ticks(0), (QStringList{"yes", "invoice", "yes"}));
    QCOMPARE(ticks(1), (QStringList{"no", "no", "no"}));
}

void TstPreferences::optionsAndAutoSortFilledFromSettings()
{
    Fixture f;
    f.threeRules();
    editSettings(App::instance()->settings(), [&](MainSettings &s) {
        s.SubFolderStatus = true;
        s.AddFilesStatus = false;
        s.AutoQuitStatus = true;
        s.AutoStartupStatus = true;
        s.AutoSort1Status = true;
        s.AutoSort2Status = false;
        s.AS1Path = f.pictures;
        // This text stands in the path field when there is no folder; it is shown in red, while an
        // existing path is shown in black.
        s.AS2Path = QStringLiteral("No source folder.");
        s.AS1MenuIDX = 12;
        s.AS2MenuIDX = 30; // names no row
        s.AS1SubFolder = true;
        s.AS2SubFolder = false;
    });
    // Both slots get a next sort time, but only slot 1 is on, so only slot 1 shows it.
    SlotControllerTestAccess::nextSortTime(App::instance()->watchSlots(), 1) = QDateTime(QDate(2020, 11, 3), QTime(9, 5));
    SlotControllerTestAccess::nextSortTime(App::instance()->watchSlots(), 2) = QDateTime(QDate(2020, 11, 3), QTime(9, 5));
    // instance() builds the window without showing it, which is enough to check the values it was
    // filled with.
    PrefWin *w = PrefWin::instance();
    QVERIFY(w->SubFolderStatusCheckBox()->isChecked());
    QVERIFY(!w->AddFilesStatusCheckBox()->isChecked());
    QVERIFY(w->AutoQuitStatusCheckBox()->isChecked());
    QVERIFY(w->StartupStatusCheckBox()->isChecked());
    QVERIFY(w->AutoSort1CB()->isChecked());
    QVERIFY(!w->AutoSort2CB()->isChecked());
    QCOMPARE(w->AS1FolderPath()->text(), f.pictures);
    QCOMPARE(w->AS1FolderPath()->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    QCOMPARE(w->AS2FolderPath()->text(), QStringLiteral("No source folder."));
    QCOMPARE(w->AS2FolderPath()->palette().color(QPalette::WindowText), QColor(217, 40, 0));
    QCOMPARE(w->AS1TimeMenu()->currentText(), QStringLiteral("Day"));
    // The stored index 30 names no menu row, so the menu falls back to index 0.
    QCOMPARE(w->AS2TimeMenu()->listIndex(), 0);
    QVERIFY(w->AS1SubFolderCB()->isChecked());
    QCOMPARE(w->txtAS1LastSort()->text(), QStringLiteral("09:05  03/11/2020"));
    // Slot 2 has a next sort time but is off, and reads "Not Set.".
    QCOMPARE(w->txtAS2LastSort()->text(), QStringLiteral("Not Set."));
    // A stored interval that names no row stops nothing: the rules are listed.
    QCOMPARE(w->RuleList()->rowCount(), 3);
    QVERIFY(qAbs(w->windowOpacity() - 0.99) < 0.01);
    // The Fixture's teardown does not touch the settings, so the slots are switched off and the
    // menu indexes cleared here before the next test starts.
    editSettings(App::instance()->settings(), [](MainSettings &s) {
        s.AutoSort1Status = s.AutoSort2Status = false;
        s.AS1MenuIDX = s.AS2MenuIDX = 0;
    });
}

void TstPreferences::openedByTheMainWindow()
{
    Fixture f;
    f.threeRules();
    // The application is reset so that the main window starts as it does on a fresh run.
    App::instance()->resetForNewRun();
    // The hook is how the main window opens the preferences; it passes on a focus flag, which the
    // button and menu paths decide.
    PrefWinHook::setShower([](bool focus) { PrefWin::showWindow(focus); });
    MainWin *m = MainWin::instance();
    m->PrefButton()->click();
    PrefWin *w = PrefWin::existing();
    QVERIFY(w && w->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Opened from the main window, the preferences window gives the rule list the keyboard focus.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->RuleList()));
    QCOMPARE(PrefWinHook::openWindow(), static_cast<QWidget *>(w));
    // The menu command shows the same window.
    Menu::instance()->item("PreferencesMenu")->setEnabled(true);
    Menu::instance()->item("PreferencesMenu")->trigger();
    QCOMPARE(PrefWin::existing(), w);
    // The About window's Ctrl+Q closes it through the hook.
    PrefWinHook::closeIfOpen();
    // The window goes away only once the event loop has run, so the check retries until it is
    // gone.
    QTRY_VERIFY(!PrefWin::existing());
}

void TstPreferences::ruleCountFollowsTheRuleTable()
{
    Fixture f;
    f.threeRules();
    MainWin *m = MainWin::instance();
    // A stale text shows that the count below was written anew rather than left as it was.
    m->txtRuleInfo()->setText("stale");
    PrefWin *w = PrefWin::showWindow(false);
    // A rule switched on in the list rebuilds the table; the main window
    // shows the count of the table it announces, and keeps it past the close.
    w->RuleList()->listModel()->setData(w->RuleList()->model()->index(2, On), Qt::Checked, Qt::CheckStateRole);
    QVERIFY(App::instance()->rules().current()->rules[2].Status);
    // Two of three: jpg and, now, zip are on, while mp3 stays off because its target is missing.
    QCOMPARE(m->txtRuleInfo()->text(), QStringLiteral("2 of 3 Rules are active ."));
    w->close();
    QTRY_VERIFY(!PrefWin::existing());
    QCOMPARE(m->txtRuleInfo()->text(), QStringLiteral("2 of 3 Rules are active ."));
}

void TstPreferences::listShowsRulesInFileOrder()
{
    Fixture f;
    // The files are written out of order, and one of them with a different name after its prefix;
    // the list sorts by the numeric prefix alone. No rebuild is needed, because the window reads
    // the folder itself.
    writeRule(f.rules + "00002-Rule1.plist", ruleSlots("zip", f.pictures));
    writeRule(f.rules + "00000-Rule7.plist", ruleSlots("jpg", f.pictures, {{RuleFile::CopyOnly, "True"}}));
    writeRule(f.rules + "00001-Rule1.plist", ruleSlots("mp3", f.env.home() + "Gone/"));
    PrefWin *w = PrefWin::instance();
    QCOMPARE(listExtensions(w), QStringList({"jpg", "mp3", "zip"}));
    QCOMPARE(w->RuleList()->cellCheck(0, On), true);
    QCOMPARE(w->RuleList()->cellCheck(1, On), false);
    QCOMPARE(w->RuleList()->cell(1, TargetSummary), QStringLiteral("Folder does not exist."));
    QCOMPARE(w->RuleList()->cell(0, Copy), kTick);
    QCOMPARE(w->RuleList()->cell(2, RuleFilePath), f.rules + "00002-Rule1.plist");
    // No row is selected at first, so Delete Rule is off while Delete All is on.
    QCOMPARE(w->RuleList()->listIndex(), -1);
    QVERIFY(w->ButtDeleteAll()->isEnabled());
    QVERIFY(!w->ButtDelete()->isEnabled());
    // Shown columns add up to the list's width; the others are hidden.
    int shown = 0;
    for (int c = 0; c < ColumnCount; ++c)
        if (!w->RuleList()->isColumnHidden(c))
            shown += w->RuleList()->columnWidth(c);
    // The widths of the visible columns add up to 740, and the hidden ones take no width.
    QCOMPARE(shown, 740);
}

void TstPreferences::rowsAlternateColours()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The viewport is grabbed once, and the colours are then read from that image.
    const QImage image = w->RuleList()->viewport()->grab().toImage();
    auto colourAt = [&](int row) {
        const QRect r = w->RuleList()->visualRect(w->RuleList()->model()->index(row, Copy));
        // The pixel is read 2 pixels inside the cell's corner, away from its edge, so it shows the
        // row's background.
        return QColor(image.pixel(r.left() + 2, r.top() + 2));
    };
    QCOMPARE(colourAt(0), QColor(255, 255, 255));
    QCOMPARE(colourAt(1), QColor(236, 243, 254));
    QCOMPARE(colourAt(2), QColor(255, 255, 255));
}

void TstPreferences::selectionDrivesDeleteRule()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QWidget *vp = w->RuleList()->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, {}, rowPoint(w, 1));
    // SelectedZeile follows the selected row and drives which rule Delete Rule acts on.
    QCOMPARE(w->SelectedZeile, 1);
    QVERIFY(w->ButtDelete()->isEnabled());
    QVERIFY(w->RuleList()->hasFocus());
    // Keys carry the selection, and the rule actions with it.
    QTest::keyClick(w->RuleList(), Qt::Key_Down);
    QCOMPARE(w->SelectedZeile, 2);
    QTest::keyClick(w->RuleList(), Qt::Key_Down); // the last row stays
    QCOMPARE(w->SelectedZeile, 2);
    // A press below the last row selects none.
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(50, vp->height() - 5));
    QCOMPARE(w->SelectedZeile, -1);
    QVERIFY(!w->ButtDelete()->isEnabled());
}

void TstPreferences::ctrlShiftClickOpensTarget()
{
    Fixture f;
    f.threeRules();
    QList<QUrl> opened;
    // The opener records each URL it receives and reports success, so the test sees every open
    // request without a file manager starting.
    DesktopServices::setOpener([&](const QUrl &u) { opened << u; return true; });
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QWidget *vp = w->RuleList()->viewport();
    // Ctrl alone and Shift alone each open nothing; only both together do.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, rowPoint(w, 0));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, rowPoint(w, 0));
    QVERIFY(opened.isEmpty());
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, rowPoint(w, 0));
    QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(f.pictures)}));
    // Row 1 is the mp3 rule, whose target is missing: the opener is not called, and a message asks
    // for a new target folder instead.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, rowPoint(w, 1));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(f.messageLines(), QStringList({"The Target Folder does not exist.",
                                            "Please choose a new Target Folder for this Rule.", ""}));
    // The file manager cannot be asked: a plain message box says so in its
    // own words, whole; the one-line notice is left as it was.
    DesktopServices::setOpener([](const QUrl &) { return false; });
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, rowPoint(w, 0));
    // The failure is shown as a question box, while the message window keeps its earlier first
    // line.
    QCOMPARE(Controls::openQuestions().size(), 1);
    QCOMPARE(Controls::openQuestions().first()->text(),
             QStringLiteral("Can't open the folder.As the request sent to the file manager failed for some unknown reason."));
    QCOMPARE(f.messageLines().first(), QStringLiteral("The Target Folder does not exist."));
    // The open question box is closed so that it does not outlive the test.
    Controls::closeOpenQuestions();
}

// The row whose "On" box is clicked is the row "Delete Rule" and a
// double-click act on; a Ctrl-click on the selected row keeps it selected.
void TstPreferences::clickOnBoxOrWithCtrlKeepsTheRowSelected()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QWidget *vp = w->RuleList()->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, {}, rowPoint(w, 0));
    QCOMPARE(w->SelectedZeile, 0);
    // The click lands on the zip rule's box: it switches the rule on and selects that row in the
    // same step.
    QTest::mouseClick(vp, Qt::LeftButton, {}, rowPoint(w, 2, On));
    QVERIFY(w->RuleList()->cellCheck(2, On)); // switched on, and selected
    QCOMPARE(w->SelectedZeile, 2);
    QVERIFY(w->RuleList()->isRowSelected(2));
    QVERIFY(w->ButtDelete()->isEnabled());
    // Ctrl-clicking the row that is already selected would often deselect it in a list; here it
    // stays selected.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, rowPoint(w, 2));
    QCOMPARE(w->SelectedZeile, 2);
    QVERIFY(w->RuleList()->isRowSelected(2));
    QVERIFY(w->ButtDelete()->isEnabled());
    // Delete Rule acts on the row selected through the box click, so the zip rule is the one
    // removed.
    w->ButtDelete()->click();
    QVERIFY(DeleteMessageWin::existing());
    DeleteMessageWin::existing()->ButtOk()->click();
    QCOMPARE(listExtensions(w), QStringList({"jpg", "mp3"}));
}

// ---- switching ---------------------------------------------------------------

void TstPreferences::userToggleSwitchesRule()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QString file = f.rules + "00000-Rule1.plist";
    // At the start only jpg is active: mp3 lacks its target and zip is off.
    QCOMPARE(App::instance()->rules().current()->GetAnzahlAktiverRules(), 1);
    // A click on the box of row 0 switches the jpg rule off ...
    QWidget *vp = w->RuleList()->viewport();
    // Each click on the box writes the file at once and updates the count in the rule table.
    QTest::mouseClick(vp, Qt::LeftButton, {}, rowPoint(w, 0, On));
    QVERIFY(!w->RuleList()->cellCheck(0, On));
    QCOMPARE(PlistReader::readFile(file)->value("RuleStatus_"), QStringLiteral("False"));
    QCOMPARE(App::instance()->rules().current()->GetAnzahlAktiverRules(), 0);
    // ... and on again; the zip rule too, from the keyboard.
    QTest::mouseClick(vp, Qt::LeftButton, {}, rowPoint(w, 0, On));
    QCOMPARE(PlistReader::readFile(file)->value("RuleStatus_"), QStringLiteral("True"));
    w->RuleList()->selectRow(2);
    // The current index is put on the On column so that Space toggles the box.
    w->RuleList()->setCurrentIndex(w->RuleList()->model()->index(2, On));
    QTest::keyClick(w->RuleList(), Qt::Key_Space);
    QCOMPARE(PlistReader::readFile(f.rules + "00002-Rule1.plist")->value("RuleStatus_"), QStringLiteral("True"));
    QCOMPARE(App::instance()->rules().current()->GetAnzahlAktiverRules(), 2);
    // A freshly opened window and a fresh loader agree.
    delete w;
    w = PrefWin::instance();
    QCOMPARE(QList<bool>({w->RuleList()->cellCheck(0, On), w->RuleList()->cellCheck(2, On)}), QList<bool>({true, true}));
    QCOMPARE(RuleArrayAufbauen(f.rules)->GetAnzahlAktiverRules(), 2);
}

void TstPreferences::programSetCheckWritesNothing()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::instance();
    const QByteArray before = TestEnv::readFile(f.rules + "00000-Rule1.plist");
    // A check set by the program rather than the user writes nothing to the file.
    w->RuleList()->setCellCheck(0, On, false);
    QCOMPARE(TestEnv::readFile(f.rules + "00000-Rule1.plist"), before);
    // A cell action in another column does nothing either.
    w->RuleList_CellAction(0, Extension);
    QCOMPARE(TestEnv::readFile(f.rules + "00000-Rule1.plist"), before);
}

void TstPreferences::switchOnWithMissingTargetStaysOff()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::instance();
    // The mp3 rule's target is missing: the switch on is refused, the box stays off, the file
    // stays "False", and no message is shown.
    w->RuleList()->listModel()->setData(w->RuleList()->model()->index(1, On), Qt::Checked, Qt::CheckStateRole);
    QVERIFY(!w->RuleList()->cellCheck(1, On));
    QCOMPARE(PlistReader::readFile(f.rules + "00001-Rule1.plist")->value("RuleStatus_"), QStringLiteral("False"));
    QVERIFY(!App::instance()->rules().current()->rules[1].Status);
    QVERIFY(!MessageWin::existing());
}

void TstPreferences::switchRewritesRemovedFile()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::instance();
    QVERIFY(QFile::remove(f.rules + "00002-Rule1.plist"));
    // The rule's file was removed after the list was read; switching on writes it again from the
    // row's values.
    w->RuleList()->listModel()->setData(w->RuleList()->model()->index(2, On), Qt::Checked, Qt::CheckStateRole);
    const auto values = readRuleFileSlots(f.rules + "00002-Rule1.plist");
    QVERIFY(values);
    QCOMPARE((*values)[RuleFile::EXT], QStringLiteral("zip"));
    QCOMPARE((*values)[RuleFile::RuleStatus], QStringLiteral("True"));
    // The table lists zip again in its old place, read from the rewritten file.
    QCOMPARE(tableExtensions(), QStringList({"jpg", "mp3", "zip"}));
}

void TstPreferences::failedSwitchPutsTheBoxBack()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::instance();
    const QString file = f.rules + "00000-Rule1.plist";
    const QByteArray before = TestEnv::readFile(file);
    // The scope is active for its lifetime and fails only writes to this one file.
    FaultInjection::Scope fail([&](FaultInjection::Op op, const QString &path) {
        return op == FaultInjection::Op::WriteFile && path == file;
    });
    w->RuleList()->listModel()->setData(w->RuleList()->model()->index(0, On), Qt::Unchecked, Qt::CheckStateRole);
    // The write failed, so the box goes back on and the file's bytes are unchanged.
    QVERIFY(w->RuleList()->cellCheck(0, On));
    QCOMPARE(TestEnv::readFile(file), before);
    QCOMPARE(f.messageLines().value(0), QStringLiteral("The Rule could not be switched off."));
    // The table still counts one active rule, so it was not rebuilt from a state that never
    // reached the disk.
    QCOMPARE(App::instance()->rules().current()->GetAnzahlAktiverRules(), 1);
}

// A rule file changed on disk while the window was open is not written over
// with the values the list read: the list and the table are read again.
void TstPreferences::switchNeverWritesOverAChangedRule()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::instance();
    const QString file = f.rules + "00000-Rule1.plist";
    // The file is rewritten with another extension and a keyword while the list still holds the
    // jpg values it read earlier.
    writeRule(file, ruleSlots("png", f.pictures, {{RuleFile::StrMain, "Holiday"}}));
    const QByteArray changed = TestEnv::readFile(file);
    w->RuleList()->listModel()->setData(w->RuleList()->model()->index(0, On), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(TestEnv::readFile(file), changed);
    QCOMPARE(f.messageLines().value(0), QStringLiteral("The Rule was changed outside this window and was not switched."));
    QCOMPARE(listExtensions(w), QStringList({"png", "mp3", "zip"}));
    // The list was read again, and the new file is on, so the box stays checked.
    QVERIFY(w->RuleList()->cellCheck(0, On));
    QCOMPARE(w->RuleList()->cell(0, KW), QStringLiteral("Holiday"));
    QCOMPARE(tableExtensions(), QStringList({"png", "mp3", "zip"}));
    // Read again, the row switches as usual.
    delete MessageWin::existing();
    // Now that the row holds the values on disk, the switch goes through, and the keyword written
    // outside is kept.
    w->RuleList()->listModel()->setData(w->RuleList()->model()->index(0, On), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(PlistReader::readFile(file)->value("RuleStatus_"), QStringLiteral("False"));
    QCOMPARE(PlistReader::readFile(file)->value("StrMain"), QStringLiteral("Holiday"));
    QVERIFY(!MessageWin::existing());
}

// A full disk (a file-size limit in a child process) while a switch rewrites
// the rule file: the file stays whole, the box goes back and the user is told.
void TstPreferences::fullDiskSwitchKeepsTheRule()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::instance();
    const QString file = f.rules + "00000-Rule1.plist";
    const QByteArray before = TestEnv::readFile(file);
    // The lambda runs in a child process and reports by its returned text; an empty text means
    // every check held.
    const QString complaint = TestEnv::inChild(
        [&]() -> QString {
            w->RuleList()->listModel()->setData(w->RuleList()->model()->index(0, On), Qt::Unchecked,
                                                Qt::CheckStateRole);
            if (!w->RuleList()->cellCheck(0, On))
                return QStringLiteral("the box stayed off");
            if (f.messageLines().value(0) != QStringLiteral("The Rule could not be switched off."))
                return QStringLiteral("told: ") + f.messageLines().join(QLatin1Char('|'));
            if (App::instance()->rules().current()->GetAnzahlAktiverRules() != 1)
                return QStringLiteral("the rule table changed");
            return QString();
        },
        {600, false});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    // In the parent, the file's bytes are those from before the attempt, and there are still
    // exactly three rule files.
    QCOMPARE(TestEnv::readFile(file), before);
    QCOMPARE(RuleFile::ruleFileNames(f.rules).size(), 3);
}

// ---- deleting ------------------------------------------------------------------

void TstPreferences::deleteOneRule()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    // From here on, the model tester checks every change the deletion makes to the list's model.
    checkRows(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::mouseClick(w->RuleList()->viewport(), Qt::LeftButton, {}, rowPoint(w, 1));
    w->ButtDelete()->click();
    DeleteMessageWin *q = DeleteMessageWin::existing();
    QVERIFY(q);
    // The question is modal to the preferences window, which is its parent.
    QCOMPARE(q->windowModality(), Qt::WindowModal);
    QCOMPARE(q->parentWidget(), static_cast<QWidget *>(w));
    QCOMPARE(q->txtMessage1()->text(), QStringLiteral("Do yau want to delete the selected Rule ?"));
    // The path is taken when the question opens; Ok deletes this file even if the list's selection
    // changes before then.
    QCOMPARE(q->ruleFilePath(), f.rules + "00001-Rule1.plist");
    // The rule named when the question was asked is the one deleted, even if
    // the selection moved meanwhile.
    w->RuleList()->selectRow(0);
    q->ButtOk()->click();
    // The other files keep their names: deleting a rule renumbers nothing.
    QCOMPARE(filesWithExtensions(f.rules), QStringList({"00000-Rule1.plist=jpg", "00002-Rule1.plist=zip"}));
    QCOMPARE(listExtensions(w), QStringList({"jpg", "zip"}));
    QCOMPARE(tableExtensions(), QStringList({"jpg", "zip"}));
    // After the deletion no row is selected, so Delete Rule turns off while Delete All stays on.
    QCOMPARE(w->RuleList()->listIndex(), -1);
    QVERIFY(!w->ButtDelete()->isEnabled());
    QVERIFY(w->ButtDeleteAll()->isEnabled());
    QTRY_VERIFY(!DeleteMessageWin::existing());
}

void TstPreferences::deleteQuestionKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("deletes");
    QTest::newRow("Return presses Ok") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape presses Cancel") << int(Qt::Key_Escape) << false;
    QTest::newRow("other keys do nothing") << int(Qt::Key_A) << false;
}

void TstPreferences::deleteQuestionKeys()
{
    QFETCH(int, key);
    QFETCH(bool, deletes);
    // Each pass builds its own Fixture inside the loop, so the one-rule and all-rules questions
    // each start from three fresh rule files.
    for (bool all : {false, true}) {
        Fixture f;
        f.threeRules();
        PrefWin *w = PrefWin::showWindow(false);
        w->RuleList()->selectRow(0);
        QWidget *q = nullptr;
        if (all) {
            w->ButtDeleteAll()->click();
            q = DeleteAllMessageWin::existing();
        } else {
            w->ButtDelete()->click();
            q = DeleteMessageWin::existing();
        }
        QVERIFY(q);
        QTest::keyClick(q, Qt::Key(key));
        // Return deletes everything (0 left) or the selected rule (2 left); any other key leaves
        // all 3.
        const int expected = deletes ? (all ? 0 : 2) : 3;
        QCOMPARE(int(RuleFile::ruleFileNames(f.rules).size()), expected);
        QCOMPARE(w->RuleList()->rowCount(), expected);
        // Return and Escape both close the question; only a key that does nothing leaves it
        // showing.
        QCOMPARE(q->isVisible(), key == Qt::Key_A);
        delete q;
    }
}

void TstPreferences::failedDeleteKeepsTheFile()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::instance();
    w->RuleList()->selectRow(0);
    const QByteArray before = TestEnv::readFile(f.rules + "00000-Rule1.plist");
    // Every removal fails, so the one file the question targets cannot go.
    FaultInjection::Scope fail([](FaultInjection::Op op, const QString &) { return op == FaultInjection::Op::Remove; });
    w->ButtDelete()->click();
    DeleteMessageWin::existing()->ButtOk()->click();
    QCOMPARE(TestEnv::readFile(f.rules + "00000-Rule1.plist"), before);
    // The list keeps all three rows, and the user is told the deletion failed.
    QCOMPARE(listExtensions(w), QStringList({"jpg", "mp3", "zip"}));
    QCOMPARE(f.messageLines().value(0), QStringLiteral("The Rule could not be deleted."));
}

// The file of the rule to delete was removed meanwhile: the rule is gone,
// which is what was asked, and the list shows the disk.
void TstPreferences::deletingARuleAlreadyGone()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::instance();
    w->RuleList()->selectRow(1);
    // The selected rule's file is removed behind the window's back before the deletion is asked
    // for.
    QVERIFY(QFile::remove(f.rules + "00001-Rule1.plist"));
    w->ButtDelete()->click();
    DeleteMessageWin::existing()->ButtOk()->click();
    // No message is shown, because the rule is gone, which is the outcome that was asked for.
    QVERIFY(!MessageWin::existing());
    QCOMPARE(listExtensions(w), QStringList({"jpg", "zip"}));
    QCOMPARE(tableExtensions(), QStringList({"jpg", "zip"}));
}

void TstPreferences::deleteAllRules()
{
    Fixture f;
    f.threeRules();
    // A visible file that is no rule, and a hidden plist.
    TestEnv::writeFile(f.rules + "notes.txt", "mine");
    TestEnv::writeFile(f.rules + ".hidden.plist", "kept");
    PrefWin *w = PrefWin::showWindow(false);
    checkRows(w);
    w->ButtDeleteAll()->click();
    DeleteAllMessageWin *q = DeleteAllMessageWin::existing();
    QVERIFY(q);
    QCOMPARE(q->txtMessage1()->text(), QStringLiteral("Do yau want to delete all the Rules ?"));
    q->ButtOk()->click();
    // Delete All removes every visible entry, notes.txt included, and leaves only the hidden file.
    QCOMPARE(QDir(f.rules).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({".hidden.plist"}));
    QCOMPARE(w->RuleList()->rowCount(), 0);
    QVERIFY(!w->ButtDelete()->isEnabled());
    QVERIFY(!w->ButtDeleteAll()->isEnabled());
    QCOMPARE(App::instance()->rules().current()->size(), 0);
    QVERIFY(!MessageWin::existing());
}

void TstPreferences::deleteAllReportsWhatStays()
{
    Fixture f;
    f.threeRules();
    // writeFile creates the folder "full" holding one file, so that the folder is not empty.
    TestEnv::writeFile(f.rules + "full/inside.plist", "never touched");
    PrefWin *w = PrefWin::instance();
    // Only the removal of the mp3 rule's file is refused.
    FaultInjection::Scope fail([&](FaultInjection::Op op, const QString &path) {
        return op == FaultInjection::Op::Remove && path.endsWith("00001-Rule1.plist");
    });
    w->ButtDeleteAll()->click();
    DeleteAllMessageWin::existing()->ButtOk()->click();
    // Each item tried once: the refused file and the folder that holds
    // something stay, with what is inside it.
    QCOMPARE(QDir(f.rules).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"00001-Rule1.plist", "full"}));
    QCOMPARE(TestEnv::readFile(f.rules + "full/inside.plist"), QByteArray("never touched"));
    // The list and the table show only the rule whose file stayed.
    QCOMPARE(listExtensions(w), QStringList({"mp3"}));
    QCOMPARE(tableExtensions(), QStringList({"mp3"}));
    QCOMPARE(f.messageLines().value(0), QStringLiteral("Not every Rule could be deleted."));
}

// ---- rule order --------------------------------------------------------------

void TstPreferences::dragThenSaveChangesRenames()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    checkRows(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QWidget *vp = w->RuleList()->viewport();
    // Drag the zip row (2) above the jpg row (0).
    const QRect top = w->RuleList()->visualRect(w->RuleList()->model()->index(0, 1));
    QTest::mousePress(vp, Qt::LeftButton, {}, rowPoint(w, 2));
    // An intermediate move starts the drag before the move to the drop point.
    QTest::mouseMove(vp, rowPoint(w, 1));
    QTest::mouseMove(vp, QPoint(top.center().x(), top.top() + 2));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(top.center().x(), top.top() + 2));
    QCOMPARE(listExtensions(w), QStringList({"zip", "jpg", "mp3"}));
    // Hidden cells went with their rows.
    QCOMPARE(w->RuleList()->cell(0, RuleFilePath), f.rules + "00002-Rule1.plist");
    QVERIFY(w->orderChanged());
    QVERIFY(w->PrefWinInfoDisplay()->isVisible());
    QVERIFY(w->PrefWinInfoDisplayIcon()->isVisible());
    // Files untouched until the order is saved.
    QCOMPARE(filesWithExtensions(f.rules).size(), 3);
    QCOMPARE(tableExtensions(), QStringList({"jpg", "mp3", "zip"}));

    // Save writes the new order and closes the window.
    w->ButtSavePreferences()->click();
    // Each file is now numbered by its new place: zip's file takes the 00000 prefix and jpg's the
    // 00001 prefix.
    QCOMPARE(filesWithExtensions(f.rules),
             QStringList({"00000-Rule2.plist=zip", "00001-Rule2.plist=jpg", "00002-Rule1.plist=mp3"}));
    QCOMPARE(tableExtensions(), QStringList({"zip", "jpg", "mp3"}));
    QTRY_VERIFY(!PrefWin::existing());
    // A new window reads the saved files and shows the new order, with nothing left pending.
    QCOMPARE(listExtensions(PrefWin::instance()), QStringList({"zip", "jpg", "mp3"}));
    QVERIFY(!PrefWin::existing()->orderChanged());
}

void TstPreferences::headerPressSortsAndMarks()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    checkRows(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QHeaderView *h = w->RuleList()->header();
    // The click lands 5 pixels inside the section, halfway down the header.
    auto pressHeading = [&](int column) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
    };
    // The first press sorts by extension ascending, which is the order already shown, yet it still
    // marks the order changed.
    pressHeading(Extension);
    QVERIFY(w->orderChanged());
    QCOMPARE(listExtensions(w), QStringList({"jpg", "mp3", "zip"}));
    pressHeading(Extension); // the other way round
    QCOMPARE(listExtensions(w), QStringList({"zip", "mp3", "jpg"}));
    // The On column's text is "0" on the first row, which is an active rule, and "1" on the last
    // row, the inactive mp3 rule; the sort uses this text, while the boxes keep their states.
    pressHeading(On); // active rules first, boxes as they were
    QCOMPARE(listExtensions(w), QStringList({"jpg", "zip", "mp3"}));
    QCOMPARE(w->RuleList()->cellCheck(0, On), true);
    QCOMPARE(w->RuleList()->cell(0, On), QStringLiteral("0"));
    QCOMPARE(w->RuleList()->cell(2, On), QStringLiteral("1"));
    // A press that leaves the rows in place still renames every file on save.
    w->ButtSavePreferences()->click();
    QCOMPARE(filesWithExtensions(f.rules),
             QStringList({"00000-Rule2.plist=jpg", "00001-Rule2.plist=zip", "00002-Rule1.plist=mp3"}));
}

void TstPreferences::cancelAsksAboutOrder_data()
{
    QTest::addColumn<int>("way"); // 0: "Cancel", 1: Ctrl+W, 2: Escape (the cancel button's key)
    QTest::addColumn<bool>("answerOk");
    QTest::newRow("Cancel, then Ok") << 0 << true;
    QTest::newRow("Cancel, then Cancel") << 0 << false;
    QTest::newRow("Ctrl+W, then Ok") << 1 << true;
    QTest::newRow("Ctrl+W, then Cancel") << 1 << false;
    QTest::newRow("Escape, then Ok") << 2 << true;
}

void TstPreferences::cancelAsksAboutOrder()
{
    QFETCH(int, way);
    QFETCH(bool, answerOk);
    // way picks how the window is cancelled; all three must behave the same.
    auto cancel = [way](PrefWin *w) {
        if (way == 1)
            QTest::keyClick(w->RuleList(), Qt::Key_W, Qt::ControlModifier);
        else if (way == 2)
            QTest::keyClick(w->RuleList(), Qt::Key_Escape);
        else
            w->ButtCancelPreferences()->click();
    };
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Without a pending order, the same step closes the window at once ...
    cancel(w);
    QTRY_VERIFY(!PrefWin::existing());
    // ... with one, it asks and waits.
    w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Moving row 0 to 3 and reporting it as a drag turns jpg, mp3, zip into mp3, zip, jpg, which
    // is the order checked below when Ok saves it.
    w->RuleList()->moveRow(0, 3);
    w->RuleList_DragReorderRows(3, -1);
    cancel(w);
    RuleOrderMessageWin *q = RuleOrderMessageWin::existing();
    QVERIFY(q);
    // While the question is showing, the preferences window stays open.
    QVERIFY(w->isVisible());
    QCOMPARE(q->windowModality(), Qt::WindowModal);
    QCOMPARE(q->txtMessage1()->text(),
             QStringLiteral("The Rule Order has been changed.\nDo yau want to save the Rule Order ?"));
    QTest::keyClick(q, Qt::Key_Return); // not the default button here
    QVERIFY(q->isVisible());
    if (answerOk)
        q->ButtOk()->click();
    else
        QTest::keyClick(q, Qt::Key_Escape);
    QTRY_VERIFY(!PrefWin::existing());
    QVERIFY(!RuleOrderMessageWin::existing());
    const QStringList order = answerOk ? QStringList({"mp3", "zip", "jpg"}) : QStringList({"jpg", "mp3", "zip"});
    QCOMPARE(tableExtensions(), order);
    QCOMPARE(listExtensions(PrefWin::instance()), order);
}

void TstPreferences::closeBoxDropsOrder()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    // zip is moved to the top and the move reported as a drag, so an order change is pending.
    w->RuleList()->moveRow(2, 0);
    w->RuleList_DragReorderRows(0, -1);
    w->close(); // the close box asks nothing
    QVERIFY(!RuleOrderMessageWin::existing());
    QTRY_VERIFY(!PrefWin::existing());
    // The files keep their names and contents; the pending order is dropped without a question.
    QCOMPARE(filesWithExtensions(f.rules),
             QStringList({"00000-Rule1.plist=jpg", "00001-Rule1.plist=mp3", "00002-Rule1.plist=zip"}));
    QCOMPARE(listExtensions(PrefWin::instance()), QStringList({"jpg", "mp3", "zip"}));
}

void TstPreferences::failedRenameStopsAndKeepsWindowOpen()
{
    Fixture f;
    f.threeRules();
    QMap<QString, QByteArray> before;
    // The names contain no "=", so section() gives the whole name as the key.
    for (const QString &name : RuleFile::ruleFileNames(f.rules))
        before.insert(name.section('=', 0, 0), TestEnv::readFile(f.rules + name));
    PrefWin *w = PrefWin::showWindow(false);
    w->RuleList()->moveRow(2, 0);
    w->RuleList_DragReorderRows(0, -1);
    int renames = 0;
    // The first rename succeeds and the second fails, so saving stops part way through.
    FaultInjection::Scope fail([&](FaultInjection::Op op, const QString &) {
        return op == FaultInjection::Op::Rename && ++renames == 2;
    });
    w->ButtSavePreferences()->click();
    QVERIFY(PrefWin::existing() && w->isVisible());
    QCOMPARE(f.messageLines().value(0), QStringLiteral("The Rule Order could not be saved."));
    // Every rule file is still there, whole; the list and the table show the disk.
    QStringList contents;
    for (const QString &name : RuleFile::ruleFileNames(f.rules))
        contents << QString::fromUtf8(TestEnv::readFile(f.rules + name));
    QCOMPARE(contents.size(), 3);
    for (const QByteArray &b : before)
        QVERIFY(contents.contains(QString::fromUtf8(b)));
    // After the failure, the list and the table agree with each other, and no order change is left
    // pending.
    QCOMPARE(listExtensions(w), tableExtensions());
    QVERIFY(!w->orderChanged());
}

// A listed rule file removed outside the program before the new order is
// saved: nothing is renamed, the user is told which rule is gone, and the
// list and the table show the disk.
void TstPreferences::orderWithARemovedRuleIsNotSaved()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(false);
    w->RuleList()->moveRow(2, 0);
    w->RuleList_DragReorderRows(0, -1);
    // The mp3 rule's file is removed after the order change but before the save.
    QVERIFY(QFile::remove(f.rules + "00001-Rule1.plist"));
    w->ButtSavePreferences()->click();
    QVERIFY(PrefWin::existing() && w->isVisible());
    // The message names the missing rule by its extension and its file name.
    QCOMPARE(f.messageLines(),
             QStringList({"The Rule Order could not be saved.",
                          "The Rule for \"mp3\" is gone: its file 00001-Rule1.plist was removed.",
                          "The list now shows the Rules as they are."}));
    // Nothing was renamed; the two remaining files keep their old names.
    QCOMPARE(filesWithExtensions(f.rules), QStringList({"00000-Rule1.plist=jpg", "00002-Rule1.plist=zip"}));
    QCOMPARE(listExtensions(w), QStringList({"jpg", "zip"}));
    QCOMPARE(tableExtensions(), QStringList({"jpg", "zip"}));
    QVERIFY(!w->orderChanged());
}

// One application object for all tests, built the way the program builds it.
void TstPreferences::ruleEditorOpensFromTheList()
{
    Fixture f;
    // The jpg rule is on, with a keyword and copy only, which the editor must show when it opens.
    writeRule(f.rules + "00000-Rule1.plist",
              ruleSlots("jpg", f.pictures, {{RuleFile::StrMain, "Holiday"}, {RuleFile::CopyOnly, "True"}}));
    writeRule(f.rules + "00001-Rule1.plist", ruleSlots("mp3", f.pictures, {{RuleFile::RuleStatus, "False"}}));
    App::instance()->rules().rebuild();
    PrefWin *w = PrefWin::showWindow(false);
    QVERIFY(QTest::qWaitForWindowExposed(w));

    // "New Rule ..." opens the editor for a new rule, modal to this window.
    w->ButtSave()->click();
    AddWin *editor = AddWin::existing();
    QVERIFY(editor);
    QCOMPARE(editor->windowModality(), Qt::WindowModal);
    QCOMPARE(editor->txtAddWin()->text(), QStringLiteral("Create a new Rule"));
    // The button for changing a rule is hidden, because this editor creates a new one.
    QVERIFY(editor->ButtChangeTheRule()->isHidden());
    editor->ButtCancelNewRule()->click();
    QTRY_VERIFY(!AddWin::existing());

    // A double-click on no rule opens nothing.
    QWidget *vp = w->RuleList()->viewport();
    // A click on empty space first clears the selection, so the double-click that follows has no
    // rule to open.
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(50, vp->height() - 5));
    QCOMPARE(w->SelectedZeile, -1);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(50, vp->height() - 5));
    QVERIFY(!AddWin::existing());

    // A double-click on a rule opens it for changing, filled from its row.
    QTest::mouseClick(vp, Qt::LeftButton, {}, rowPoint(w, 0));
    // The double-click on row 0 opens the jpg rule.
    QTest::mouseDClick(vp, Qt::LeftButton, {}, rowPoint(w, 0));
    editor = AddWin::existing();
    QVERIFY(editor);
    // TempEXT holds the extension of the rule being opened.
    QCOMPARE(w->TempEXT, QStringLiteral("jpg"));
    QCOMPARE(editor->txtAddWin()->text(), QStringLiteral("Change the Rule"));
    QCOMPARE(editor->FieldStringMain()->text(), QStringLiteral("Holiday"));
    QVERIFY(editor->CopyStatusCheckBox()->isChecked());
    QCOMPARE(editor->changedRuleFile(), f.rules + "00000-Rule1.plist");
    // The editor knows which file it changes and that the rule is on.
    QVERIFY(editor->changedRuleOn());
    editor->ButtCancelNewRule()->click();
    QTRY_VERIFY(!AddWin::existing());
}

// A reader on a rule's row moves it with Alt+Up and Alt+Down: the row stays
// the selected and current one, and the reader hears the focus and the
// selection at its new place, read there as the rule it moved.
void TstPreferences::aReaderHearsAMovedRuleAtItsNewPlace()
{
    using Heard = AccessibleTree::Listener::Heard;
    Fixture f;
    f.threeRules();
    // true gives the window the focus, which the Alt+arrow presses below need on the list.
    PrefWin *w = PrefWin::showWindow(true);
    QVERIFY(QTest::qWaitForWindowActive(w));
    Controls::ReorderListBox *list = w->RuleList();
    QTRY_VERIFY(list->hasFocus());
    // The reader stands on the zip rule's extension, as after a click there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, Extension)).center());
    QCOMPARE(list->listIndex(), 2);
    // The listener records events from here on, so the events of the click above are excluded.
    AccessibleTree::Listener listener;
    // What the reader heard of the list as events of `type` since the
    // `from`th event, newest last.
    const auto heardSince = [&](qsizetype from, QAccessible::Event type) {
        QList<Heard> found;
        for (const Heard &h : AccessibleTree::Listener::heard().mid(from))
            if (h.object == list && h.type == type)
                found << h;
        return found;
    };
    // Each pair is a key and the row zip must reach: from row 2 up to 1 and then 0, and back down
    // to 1 and then 2.
    const std::pair<Qt::Key, int> moves[] = {{Qt::Key_Up, 1}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}};
    for (const auto &[key, row] : moves) {
        // The number of events heard so far, so that only the events of this key press are
        // examined.
        const qsizetype from = AccessibleTree::Listener::heard().size();
        QTest::keyClick(list, key, Qt::AltModifier);
        QCOMPARE(list->cell(row, Extension), QStringLiteral("zip"));
        QCOMPARE(list->listIndex(), row);
        QCOMPARE(list->currentIndex(), list->model()->index(row, Extension));
        const QList<Heard> focus = heardSince(from, QAccessible::Focus);
        QCOMPARE(focus.size(), 1);
        QCOMPARE(focus[0].child, Controls::accessibleCellIndex(list, list->model()->index(row, Extension)));
        // In accessible terms the Extension cell is column 1, because hidden columns are not
        // counted.
        QCOMPARE(QList<int>({focus[0].row, focus[0].column}), QList<int>({row, 1}));
        QCOMPARE(focus[0].spoken, QStringLiteral("zip"));
        const QList<Heard> selected = heardSince(from, QAccessible::SelectionAdd);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected[0].row, row);
    }
    QVERIFY(w->orderChanged());
}

// By keys alone, as by mouse: Return or Enter on the selected row opens the
// rule in the editor as a double-click does, and Alt+Up / Alt+Down move the
// selected row one place, marking the order changed as a drag does.
void TstPreferences::ruleListKeysOpenAndReorder()
{
    Fixture f;
    f.threeRules();
    PrefWin *w = PrefWin::showWindow(true);
    checkRows(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    Controls::ReorderListBox *list = w->RuleList();
    // With showWindow(true), the list has the focus from the start.
    QCOMPARE(QApplication::focusWidget(), list);

    // With no row selected, Return opens nothing and Alt+Up moves nothing.
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QVERIFY(!AddWin::existing());
    QVERIFY(!w->orderChanged());

    // Return and Enter open the selected rule for changing, filled from its row.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> openKeys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                                  {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto &[key, modifiers] : openKeys) {
        // Row 1 is the mp3 rule; the editor must be filled from it.
        list->selectRow(1);
        QTest::keyClick(list, key, modifiers);
        AddWin *editor = AddWin::existing();
        QVERIFY(editor);
        QCOMPARE(editor->txtAddWin()->text(), QStringLiteral("Change the Rule"));
        QCOMPARE(editor->changedRuleFile(), f.rules + "00001-Rule1.plist");
        QCOMPARE(editor->ExtField()->text(), QStringLiteral("mp3"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!AddWin::existing());
        // When the editor closes, the focus returns to the list, so the next key reaches it.
        QTRY_COMPARE(QApplication::focusWidget(), list);
    }
    QVERIFY(!w->orderChanged());

    // Alt+Up twice takes zip to the top, where a third moves nothing; the row
    // stays selected, and the window shows the order changed as after a drag.
    list->selectRow(2);
    // zip moves from row 2 to row 1, and the info line shows that the order changed.
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(listExtensions(w), QStringList({"jpg", "zip", "mp3"}));
    QVERIFY(w->orderChanged());
    QCOMPARE(w->PrefWinInfoDisplay()->text(), PrefWin::kOrderChangedText);
    QVERIFY(w->PrefWinInfoDisplay()->isVisible());
    QVERIFY(w->PrefWinInfoDisplayIcon()->isVisible());
    // The second press takes zip to the top, and the third finds it already there and moves
    // nothing.
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(listExtensions(w), QStringList({"zip", "jpg", "mp3"}));
    QCOMPARE(list->listIndex(), 0);
    QCOMPARE(w->SelectedZeile, 0); // the rule actions follow the moved row
    QCOMPARE(list->cell(0, RuleFilePath), f.rules + "00002-Rule1.plist");
    // Alt+Down to the foot and no further; then back up one.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(listExtensions(w), QStringList({"jpg", "mp3", "zip"}));
    QCOMPARE(list->listIndex(), 2);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(listExtensions(w), QStringList({"jpg", "zip", "mp3"}));
    // Return opens the moved rule, wherever it now stands.
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(AddWin::existing());
    QCOMPARE(AddWin::existing()->changedRuleFile(), f.rules + "00002-Rule1.plist");
    QTest::keyClick(AddWin::existing(), Qt::Key_Escape);
    QTRY_VERIFY(!AddWin::existing());
    // Files untouched until the order is saved.
    QCOMPARE(filesWithExtensions(f.rules),
             QStringList({"00000-Rule1.plist=jpg", "00001-Rule1.plist=mp3", "00002-Rule1.plist=zip"}));

    // Escape asks about the order; "Ok" saves it.
    QTRY_COMPARE(QApplication::focusWidget(), list);
    // Escape acts as Cancel: with an order pending, it asks about saving it.
    QTest::keyClick(list, Qt::Key_Escape);
    RuleOrderMessageWin *q = RuleOrderMessageWin::existing();
    QVERIFY(q);
    q->ButtOk()->click();
    QTRY_VERIFY(!PrefWin::existing());
    // The saved names follow the new order: jpg keeps 00000, zip takes 00001, and mp3 is now
    // third.
    QCOMPARE(filesWithExtensions(f.rules),
             QStringList({"00000-Rule2.plist=jpg", "00001-Rule2.plist=zip", "00002-Rule1.plist=mp3"}));
    QCOMPARE(tableExtensions(), QStringList({"jpg", "zip", "mp3"}));
}

int main(int argc, char **argv)
{
    // File types are set up before the application object is built.
    FileTypes::_Initialize();
    // One application object serves the whole run; every test reaches it through App::instance().
    App app(argc, argv);
    TstPreferences t;
    // qExec runs every private slot of the test object in order and returns the number of failed
    // tests as the exit code.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_preferences.moc"
