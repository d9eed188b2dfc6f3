/*
 * Tests how the rule editor, opened from the preferences window, writes new and changed rule files
 * as property lists in the Rules folder, chooses free file names, and keeps itself open with one
 * message when a save fails. Each test builds a Fixture: a settings home with a Rules folder, a
 * message log and a fixed clock. Its destructor closes the windows, clears the fault hooks and the
 * chooser answerer, and rebuilds the rule table so nothing reaches the next test. Written files
 * are read back as ordered key/value pairs and compared with editorPairs, so both values and key
 * order are checked. Failures come from FaultInjection scopes, a replaced rule-list link, a
 * removed Rules folder or a child process; the last test runs the whole shell to see an
 * editor-made rule sort files.
 */
#include "tst_rulesaving.h"

#include "RuleEditorFixture.h"
#include "ShellFixture.h"
#include "TestEnv.h"
#include "app/App.h"
#include "controllers/RunRelay.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainWin.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/controls/Choosers.h"
#include "preferences/PrefWin.h"
#include "rules/RuleFile.h"
#include "rules/RuleLoader.h"
#include "ruleeditor/AddWin.h"
#include "platform/controls/MessageWin.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using Pairs = QList<QPair<QString, QString>>;

namespace {

// The fixed "now" that each Fixture installs through Clock::Scope; date fields left empty in the
// editor take their parts from this value.
QDateTime testNow() { return QDateTime(QDate(2024, 3, 7), QTime(12, 30)); }

// Usable with or without an open editor; AddWin::existing() is null when none is open.
void closeEditor()
{
    if (AddWin *w = AddWin::existing())
        w->ButtCancelNewRule()->click();
    // Objects queued with deleteLater are destroyed here, before the caller checks
    // AddWin::existing() again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The pairs of a property-list file, in the order they stand.
Pairs pairsOf(const QString &path)
{
    // Empty for a missing or unreadable file, so a comparison against expected pairs fails instead
    // of crashing.
    Pairs out;
    const auto dict = PlistReader::readFile(path);
    if (!dict)
        return out;
    // The dictionary's children alternate key and value; the bound i + 1 < size drops an unpaired
    // trailing child, so 50 children give 25 pairs and 51 still give 25.
    for (size_t i = 0; i + 1 < dict->children.size(); i += 2)
        out.append({dict->children[i].firstChildText, dict->children[i + 1].firstChildText});
    return out;
}

// A new rule as the editor writes it with every field at its design value,
// some values replaced: the 25 keys in the order written.
Pairs editorPairs(const Pairs &changes)
{
    // Differs from ruleSlots on purpose, for example "_Folder" against "-Folder" and 01012010
    // against 10102020, so a test can tell editor defaults from values carried over from a loaded
    // file.
    Pairs pairs = {
        {"RuleStatus_", "True"},         {"EXT_", ""},
        {"TargetPath_", ""},             {"CopyOnly_", "False"},
        {"AutoDateMenu_", "0"},          {"CurrentDatePrefix_", ""},
        {"CurrentDateSuffix_", ""},      {"CurrentDateMenu_", "0"},
        {"AutoDateSortMenu_", "0"},      {"AutoDatePrefix_", ""},
        {"AutoDateSuffix_", "_Folder"},  {"StrMain", ""},
        {"StrA1", ""},                   {"StrA2", ""},
        {"StrO1", ""},                   {"StrO2", ""},
        {"ConditionMenu_", "0"},         {"LimitDateC_", "01012010"},
        {"LimitDateCMenu_", "0"},        {"LimitDateM_", "01012010"},
        {"LimitDateMMenu_", "0"},        {"LimitDateCRange_", "0101201001012010"},
        {"LimitDateMRange_", "0101201001012010"}, {"sStamp", "0"},
        {"vStamp", "512154"},
    };
    // Each change overwrites the value of every pair with that key and keeps the order; a key that
    // is not among the 25 aborts the run, so a misspelt key cannot make a comparison pass
    // unnoticed.
    for (const auto &[key, value] : changes) {
        bool found = false;
        for (auto &pair : pairs)
            if (pair.first == key) {
                pair.second = value;
                found = true;
            }
        if (!found)
            qFatal("no key %s", qPrintable(key));
    }
    return pairs;
}

// A listed rule's values as the program's defaults write them.
RuleFile::Slots ruleSlots(const QString &ext, const QString &target, bool on = true)
{
    using namespace RuleFile;
    // Only these slots are set; the rest keep whatever Slots holds by default. Tests use these
    // values to tell a file written here from one the editor wrote.
    Slots s;
    s[RuleStatus] = on ? QStringLiteral("True") : QStringLiteral("False");
    s[EXT] = ext;
    s[TargetPath] = target;
    s[CopyOnly] = QStringLiteral("False");
    s[AutoDateMenu] = QStringLiteral("0");
    s[CurrentDateSuffix] = QStringLiteral("-Folder");
    s[CurrentDateMenu] = QStringLiteral("0");
    s[AutoDateSortMenu] = QStringLiteral("0");
    s[AutoDateSuffix] = QStringLiteral("-Folder");
    s[ConditionMenu] = QStringLiteral("0");
    s[LimitDateC] = QStringLiteral("10102020");
    s[LimitDateCMenu] = QStringLiteral("0");
    s[LimitDateM] = QStringLiteral("10102020");
    s[LimitDateMMenu] = QStringLiteral("0");
    s[LimitDateCRange] = QStringLiteral("1010202011112020");
    s[LimitDateMRange] = QStringLiteral("1010202011112020");
    return s;
}

// Everything in a folder, hidden items too.
QStringList everything(const QString &folder)
{
    // Sorted by name, and hidden or system entries are included, so a left-behind temporary or dot
    // file makes a comparison fail.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Column 1 of each row, the same column openRow clicks on, read top to bottom in list order.
QStringList listExtensions(PrefWin *w)
{
    QStringList out;
    for (int r = 0; r < w->RuleList()->rowCount(); ++r)
        out << w->RuleList()->cell(r, 1);
    return out;
}

// A settings home with a Rules folder and the seams a test may set; the
// windows are taken down with it.
struct Fixture
{
    // Owns the settings home; Paths::rulesFolder() points inside it for as long as the Fixture
    // lives.
    TestEnv env;
    MessageLog messages;
    Clock::Scope clock{testNow};
    QString rules;
    // The folder is created before its path is stored, and the table is rebuilt so it reflects
    // only this test's Rules folder.
    Fixture()
    {
        QDir().mkpath(Paths::rulesFolder());
        rules = Paths::rulesFolder();
        App::instance()->rules().rebuild();
    }
    // The editor is closed before the preferences window is deleted; then the fault hook and
    // chooser answerer are emptied and the table rebuilt, so no hook or answer outlives the test.
    ~Fixture()
    {
        closeEditor();
        delete PrefWin::existing();
        delete MessageWin::existing();
        FaultInjection::install({});
        Choosers::setAnswerer({});
        App::instance()->rules().rebuild();
    }
    // slotOrder writes the keys in slot order rather than writing order, which imitates a file
    // from another writer. A failed write is reported by QVERIFY, which returns only from this
    // function, so the calling test goes on.
    void writeRule(const QString &name, const RuleFile::Slots &values, bool slotOrder = false)
    {
        const PlistPairs pairs = slotOrder ? RuleFile::pairsInSlotOrder(values) : RuleFile::pairsInWritingOrder(values);
        QVERIFY(PlistTemplateWriter::write(rules + name, pairs).ok());
    }
    // The preferences window with the editor opened by "New Rule ...".
    AddWin *newRule(PrefWin **prefs = nullptr)
    {
        // Clicking ButtSave is what opens a fresh editor; null is returned if no editor appeared.
        PrefWin *w = PrefWin::showWindow(false);
        if (prefs)
            *prefs = w;
        w->ButtSave()->click();
        return AddWin::existing();
    }
};

// A double-click on a row of the rule list, as the user makes it.
AddWin *openRow(PrefWin *w, int row)
{
    // A single click first selects the row, then the double click at the centre of the column-1
    // cell opens that row in the editor.
    QWidget *vp = w->RuleList()->viewport();
    const QPoint at = w->RuleList()->visualRect(w->RuleList()->model()->index(row, 1)).center();
    QTest::mouseClick(vp, Qt::LeftButton, {}, at);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
    return AddWin::existing();
}

// Answers every chooser with the next path ("" cancels).
void answerChoosers(const QStringList &answers)
{
    // The queue is held by a shared pointer so every copy of the lambda Choosers keeps draws from
    // the same list. Answers are used in the order the choosers are opened, and once the list is
    // used up every answer is empty, which cancels.
    auto queue = std::make_shared<QStringList>(answers);
    Choosers::setAnswerer([queue](Choosers::Kind, const Choosers::Answer &answer) {
        answer(queue->isEmpty() ? QString() : queue->takeFirst());
    });
}

} // namespace

// Resets application state before every test function, including the one that uses a Shell instead
// of a Fixture.
void TestRuleSaving::init() { App::instance()->resetForNewRun(); }

// Closes an editor left open by a test that stopped early, including one without a Fixture to do
// it.
void TestRuleSaving::cleanup() { closeEditor(); }

// Three listed rules make the new rule number 00003; the Rule1 name at that number is held by a
// folder, so the editor must step to 00003-Rule2.plist. The snapshot taken before saving must
// still hold three rules while the current one holds four.
void TestRuleSaving::newRuleWrittenExactly()
{
    Fixture f;
    const QString pictures = f.env.makeHomeFolder(QStringLiteral("Pictures"));
    f.writeRule(QStringLiteral("00000-Rule1.plist"), ruleSlots("mp3", pictures));
    f.writeRule(QStringLiteral("00001-Rule1.plist"), ruleSlots("zip", pictures));
    f.writeRule(QStringLiteral("00002-Rule1.plist"), ruleSlots("html", pictures));
    // The place after the three listed rules is held by a folder.
    QVERIFY(QDir().mkpath(f.rules + QStringLiteral("00003-Rule1.plist")));
    App::instance()->rules().rebuild();
    const RuleTableSnapshot before = App::instance()->rules().current();

    PrefWin *prefs = nullptr;
    AddWin *w = f.newRule(&prefs);
    QVERIFY(w);
    QVERIFY(dropOnto(w->GroupBoxTargetFolder(), uriList({pictures})));
    // Index 57 of the extension menu is the entry whose text is "jpg", as the expected EXT_ pair
    // shows.
    w->FileExtensionMenu()->setListIndex(57);
    QVERIFY(w->ButtSaveTheRule()->isEnabled());
    w->ButtSaveTheRule()->click();

    QVERIFY(!AddWin::existing());
    const QString written = f.rules + QStringLiteral("00003-Rule2.plist");
    QCOMPARE(pairsOf(written), editorPairs({{"EXT_", "jpg"}, {"TargetPath_", pictures}}));
    // The written file must be readable by others, not only by its owner.
    QVERIFY(QFileInfo(written).permissions() & QFileDevice::ReadOther);
    // Nothing else came or went, no temporary file is left.
    QCOMPARE(everything(f.rules), (QStringList{"00000-Rule1.plist", "00001-Rule1.plist", "00002-Rule1.plist",
                                               "00003-Rule1.plist", "00003-Rule2.plist"}));
    // The list and the rule table show it at once; the table is a new one.
    QCOMPARE(listExtensions(prefs), (QStringList{"mp3", "zip", "html", "jpg"}));
    const RuleTableSnapshot after = App::instance()->rules().current();
    // Saving publishes a new table; the earlier snapshot is not changed in place.
    QVERIFY(after != before);
    QCOMPARE(before->size(), 3); // what a run holds stays as it was
    QCOMPARE(after->size(), 4);
    QCOMPARE(after->rules.back().XT, QStringLiteral("jpg"));
    QVERIFY(after->rules.back().Status);
    QVERIFY(f.messages.shown.isEmpty());
}

// In every row the five-digit number equals how many rule files are listed. Folders and hidden
// files are not listed but still hold names: with nine such folders at 00001, Rule1 to Rule9 are
// taken and the search reaches Rule10, not Rule09.
void TestRuleSaving::newRuleNames_data()
{
    // The files in the Rules folder (a trailing "/" makes a folder that is
    // not listed) and the name the new rule gets.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    // No listed rules give number 00000 and the first suffix, Rule1.
    QTest::newRow("empty") << QStringList{} << "00000-Rule1.plist";
    QTest::newRow("after the last") << QStringList{"00000-Rule1.plist", "00002-Rule1.plist"} << "00002-Rule2.plist";
    // Two listed rules give number 00002, which is free here although it lies between the two
    // listed numbers.
    QTest::newRow("between two") << QStringList{"00000-Rule1.plist", "00004-Rule1.plist"} << "00002-Rule1.plist";
    QStringList nineTaken{"00000-Rule1.plist"};
    for (int n = 1; n <= 9; ++n)
        nineTaken << QStringLiteral("00001-Rule%1.plist/").arg(n);
    QTest::newRow("numbers are not zero-filled") << nineTaken << "00001-Rule10.plist";
    // Nothing is listed, so the number is 00000; the folder 00000-Rule1.plist holds Rule1, so the
    // rule gets Rule2.
    QTest::newRow("hidden and other items count") << QStringList{".00000-Rule1.plist", "00000-Rule1.plist/"}
                                                  << "00000-Rule2.plist";
}

void TestRuleSaving::newRuleNames()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    Fixture f;
    const QString target = f.env.makeHomeFolder(QStringLiteral("T"));
    // A trailing "/" makes a folder, a leading "." makes a hidden file holding plain text, and
    // anything else becomes a listed rule.
    for (const QString &name : present) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(f.rules + name));
        else if (name.startsWith(QLatin1Char('.')))
            TestEnv::writeFile(f.rules + name, "hidden");
        else
            f.writeRule(name, ruleSlots("mp3", target));
    }
    AddWin *w = f.newRule();
    // Answers are set before the click, because the chooser takes its answer when the button opens
    // it.
    answerChoosers({target});
    w->ButtChooseTargetFolder()->click();
    // Index 2 is the "ANY" entry, as the expected EXT_ pair shows.
    w->FileExtensionMenu()->setListIndex(2);
    w->ButtSaveTheRule()->click();
    QVERIFY(!AddWin::existing());
    QCOMPARE(pairsOf(f.rules + expected), editorPairs({{"EXT_", "ANY"}, {"TargetPath_", target}}));
}

// Every text the user can type goes through a write and a read with no trimming, escaping changes
// or loss of non-ASCII characters. Saving the reopened rule unchanged must then write byte for
// byte the same file.
void TestRuleSaving::oddTextsRoundTrip()
{
    Fixture f;
    // Blanks around, markup, an ampersand and non-ASCII in every user text.
    const QString target = f.env.makeHomeFolder(QStringLiteral(" A&B <c> ü日本 "));
    const QString sample = f.env.home() + QStringLiteral("x.Tär");
    TestEnv::writeFile(sample, "s");
    // The first answer goes to the target-folder chooser and the second to the sample-file
    // chooser, in the order they are clicked below.
    answerChoosers({target, sample});

    PrefWin *prefs = nullptr;
    AddWin *w = f.newRule(&prefs);
    w->ButtChooseTargetFolder()->click();
    // The sample file's extension, "Tär" with its case and umlaut, becomes EXT_.
    w->ButtChooseSampleFile()->click();
    w->CopyStatusCheckBox()->setChecked(true);
    w->FieldStringMain()->setText(QStringLiteral("&amp; <x>"));
    w->FieldStringAnd1()->setText(QStringLiteral("  "));
    w->FieldStringAnd2()->setText(QStringLiteral("ü日本"));
    w->FieldStringOr1()->setText(QStringLiteral(" lead"));
    // "]]>" closes an XML CDATA section, so it must come back as plain text.
    w->FieldStringOr2()->setText(QStringLiteral("PHstring PLACEHOLDER__End_PList ]]>"));
    // Menus are written as their list index as text: setListIndex(2) gives AutoDateMenu_ "2" and
    // setListIndex(8) gives AutoDateSortMenu_ "8".
    w->AutoDateMenu()->setListIndex(2);
    w->CurrentDateMenu()->setListIndex(1);
    w->FieldCurrentDatePrefix()->setText(QStringLiteral("Ä&<"));
    w->FieldCurrentDateSuffix()->setText(QStringLiteral("  "));
    w->MenuAutoDateSort()->setListIndex(8);
    w->FieldPrefixAutoDateSort()->setText(QStringLiteral("ß>"));
    w->FieldSuffixAutoDateSort()->setText(QString());
    w->ConditionMenu()->setListIndex(6);
    w->MenuCDate()->setListIndex(3);
    w->MenuMDate()->setListIndex(4);
    // A day 31 in February is stored as entered; the engine clamps it.
    w->FieldDayC()->setText(QStringLiteral("31"));
    w->FieldMonthC()->setText(QStringLiteral("02"));
    w->FieldYearC()->setText(QStringLiteral("2024"));
    // Empty parts take today's (7 March 2024).
    w->FieldDayMRangeT()->setText(QString());
    w->FieldYearMRangeT()->setText(QString());
    QVERIFY(w->ButtSaveTheRule()->isEnabled());
    w->ButtSaveTheRule()->click();
    QVERIFY(!AddWin::existing());

    const QString file = f.rules + QStringLiteral("00000-Rule1.plist");
    const Pairs expected = editorPairs({
        {"EXT_", "Tär"},
        {"TargetPath_", target},
        {"CopyOnly_", "True"},
        {"AutoDateMenu_", "2"},
        {"CurrentDatePrefix_", "Ä&<"},
        {"CurrentDateSuffix_", "  "},
        {"CurrentDateMenu_", "1"},
        {"AutoDateSortMenu_", "8"},
        {"AutoDatePrefix_", "ß>"},
        {"AutoDateSuffix_", ""},
        {"StrMain", "&amp; <x>"},
        {"StrA1", "  "},
        {"StrA2", "ü日本"},
        {"StrO1", " lead"},
        {"StrO2", "PHstring PLACEHOLDER__End_PList ]]>"},
        {"ConditionMenu_", "6"},
        {"LimitDateC_", "31022024"},
        {"LimitDateCMenu_", "3"},
        {"LimitDateMMenu_", "4"},
        {"LimitDateMRange_", "0101201007012024"},
    });
    QCOMPARE(pairsOf(file), expected);
    const RuleTableSnapshot table = App::instance()->rules().current();
    QCOMPARE(table->size(), 1);
    QCOMPARE(table->rules[0].TargetPath, target);
    QCOMPARE(table->rules[0].KeyWordO2, QStringLiteral("PHstring PLACEHOLDER__End_PList ]]>"));

    // Opened again from the list, the editor shows every text as typed, and
    // saving it unchanged writes the same bytes.
    const QByteArray bytes = TestEnv::readFile(file);
    // Row 0 is the only rule, the one just saved.
    w = openRow(prefs, 0);
    QVERIFY(w);
    QCOMPARE(w->PathField()->text(), target);
    QCOMPARE(w->ExtField()->text(), QStringLiteral("Tär"));
    QCOMPARE(w->FieldStringMain()->text(), QStringLiteral("&amp; <x>"));
    QCOMPARE(w->FieldStringAnd1()->text(), QStringLiteral("  "));
    QCOMPARE(w->FieldStringOr1()->text(), QStringLiteral(" lead"));
    QCOMPARE(w->FieldCurrentDateSuffix()->text(), QStringLiteral("  "));
    QCOMPARE(w->FieldPrefixAutoDateSort()->text(), QStringLiteral("ß>"));
    QVERIFY(w->ButtChangeTheRule()->isEnabled());
    w->ButtChangeTheRule()->click();
    QVERIFY(!AddWin::existing());
    QCOMPARE(TestEnv::readFile(file), bytes);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestRuleSaving::failedSaveKeepsTheEditor_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("said");
    QTest::newRow("write refused") << "write" << "00000-Rule1.plist";
    QTest::newRow("rename refused") << "rename" << "00000-Rule1.plist";
    // U+0001 cannot appear in an XML 1.0 document, so a target folder with it in its name cannot
    // be written.
    QTest::newRow("folder name XML cannot carry") << "uncarriable" << "cannot be saved";
    QTest::newRow("no five-digit place") << "full" << "100000";
    QTest::newRow("Rules folder gone") << "nofolder" << "00000-Rule1.plist";
}

// Each failure must leave the editor open with the user's values, write nothing, leave the list
// empty and leave the published table as it was; where the cause can be removed, the same editor
// must then save.
void TestRuleSaving::failedSaveKeepsTheEditor()
{
    QFETCH(QString, failure);
    QFETCH(QString, said);
    Fixture f;
    QString target = f.env.makeHomeFolder(QStringLiteral("Target"));
    if (failure == QLatin1String("uncarriable"))
        target = f.env.makeHomeFolder(QStringLiteral("bad\u0001name"));
    PrefWin *prefs = nullptr;
    AddWin *w = f.newRule(&prefs);
    QVERIFY(dropOnto(w->GroupBoxTargetFolder(), uriList({target})));
    w->FileExtensionMenu()->setListIndex(2);
    w->FieldStringMain()->setText(QStringLiteral("kept"));
    const RuleTableSnapshot before = App::instance()->rules().current();

    // Held by pointer so the fault can be lifted partway through the test with reset().
    std::unique_ptr<FaultInjection::Scope> fault;
    if (failure == QLatin1String("write") || failure == QLatin1String("rename")) {
        const auto op = failure == QLatin1String("write") ? FaultInjection::Op::WriteFile : FaultInjection::Op::Rename;
        // A hook that returns true makes that operation fail; only the chosen operation on the
        // path ending in the new rule's name is refused.
        fault = std::make_unique<FaultInjection::Scope>(
            [op](FaultInjection::Op o, const QString &p) { return o == op && p.endsWith("00000-Rule1.plist"); });
    } else if (failure == QLatin1String("full")) {
        // The first callable gives the number for the new name; 100000 has six digits, so no
        // five-digit name exists. The second callable does nothing here.
        w->setRuleListLink({[] { return 100000; }, [] {}});
    } else if (failure == QLatin1String("nofolder")) {
        // With the Rules folder gone, everything() later returns an empty list.
        QVERIFY(QDir(f.rules).removeRecursively());
    }
    w->ButtSaveTheRule()->click();

    QCOMPARE(f.messages.shown.size(), 1);
    QVERIFY2(f.messages.shown.first().contains(said), qPrintable(f.messages.shown.first()));
    // The editor is open with the user's values; nothing was written or rebuilt.
    QCOMPARE(AddWin::existing(), w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->PathField()->text(), target);
    QCOMPARE(w->ExtField()->text(), QStringLiteral("ANY"));
    QCOMPARE(w->FieldStringMain()->text(), QStringLiteral("kept"));
    QVERIFY(w->ButtSaveTheRule()->isEnabled());
    QCOMPARE(everything(f.rules), QStringList());
    QCOMPARE(prefs->RuleList()->rowCount(), 0);
    QCOMPARE(App::instance()->rules().current(), before);

    // Once the cause is gone, the same editor saves.
    fault.reset();
    // Recreates the folder removed in the "nofolder" case and does nothing otherwise.
    QDir().mkpath(f.rules);
    if (failure == QLatin1String("full"))
        w->setRuleListLink({[] { return 0; }, [prefs] {
                                prefs->GetRuleFiles();
                                PrefWin::rebuildRuleTable();
                            }});
    // The folder name still cannot be written, so there is nothing to retry.
    if (failure == QLatin1String("uncarriable"))
        return;
    w->ButtSaveTheRule()->click();
    QVERIFY(!AddWin::existing());
    QCOMPARE(everything(f.rules), QStringList{"00000-Rule1.plist"});
    QCOMPARE(prefs->RuleList()->rowCount(), 1);
}

// A full disk (a file-size limit in a child process) while the editor saves a
// changed or a new rule: the rule files stay as they were, and the editor
// says so and stays open.
void TestRuleSaving::fullDiskKeepsTheRuleAndTheEditor()
{
    // The child process shares the Rules folder on disk, so the parent can check afterwards that
    // the child left the existing file as it was.
    Fixture f;
    const QString pictures = f.env.makeHomeFolder(QStringLiteral("Pictures"));
    f.writeRule(QStringLiteral("00000-Rule1.plist"), ruleSlots("jpg", pictures));
    App::instance()->rules().rebuild();
    const QByteArray before = TestEnv::readFile(f.rules + "00000-Rule1.plist");
    PrefWin *prefs = PrefWin::showWindow(false);
    // The window is shown and exposed in the parent before the child starts, so openRow in the
    // child clicks an already laid out list.
    QVERIFY(QTest::qWaitForWindowExposed(prefs));
    // The lambda returns an empty string when every check passes, otherwise a description, which
    // the parent prints if the test fails.
    const QString complaint = TestEnv::inChild(
        [&]() -> QString {
            AddWin *w = f.newRule();
            if (!w || !dropOnto(w->GroupBoxTargetFolder(), uriList({pictures})))
                return QStringLiteral("no editor for a new rule");
            w->FileExtensionMenu()->setListIndex(2);
            w->ButtSaveTheRule()->click();
            if (AddWin::existing() != w || f.messages.shown.size() != 1
                || !f.messages.shown.last().contains(QStringLiteral("could not be saved")))
                return QStringLiteral("a new rule: ") + f.messages.shown.join(QLatin1Char('|'));
            // The failed new-rule editor is closed first so openRow opens a fresh editor for the
            // existing rule.
            closeEditor();
            w = openRow(prefs, 0);
            if (!w)
                return QStringLiteral("no editor for the rule");
            w->FieldStringMain()->setText(QStringLiteral("Holiday"));
            w->ButtChangeTheRule()->click();
            if (AddWin::existing() != w || f.messages.shown.size() != 2
                || !f.messages.shown.last().contains(QStringLiteral("00000-Rule1.plist")))
                return QStringLiteral("a changed rule: ") + f.messages.shown.join(QLatin1Char('|'));
            return QString();
        },
        {600, false});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    QCOMPARE(everything(f.rules), QStringList{"00000-Rule1.plist"});
    QCOMPARE(TestEnv::readFile(f.rules + "00000-Rule1.plist"), before);
}

// writeNewRuleFile takes the folder, the number, the pairs and the highest suffix to try: with
// Rule1 to Rule3 taken at 00003 and a limit of 3 it must fail as NotResolved without touching the
// folder, and with a limit of 4 it writes Rule4.
void TestRuleSaving::noFreeNameWritesNothing()
{
    Fixture f;
    for (int n = 1; n <= 3; ++n)
        f.writeRule(QStringLiteral("00003-Rule%1.plist").arg(n), ruleSlots("mp3", f.env.home()));
    const QStringList before = everything(f.rules);
    const PlistPairs pairs = RuleFile::pairsInWritingOrder(ruleSlots("jpg", f.env.home()));
    const RuleFile::NewRuleFile none = RuleFile::writeNewRuleFile(f.rules, 3, pairs, 3);
    QVERIFY(!none.ok());
    QCOMPARE(none.result.kind, WriteResult::Kind::NotResolved);
    QVERIFY(none.result.message.contains(QStringLiteral("No free rule file name")));
    QCOMPARE(everything(f.rules), before);
    // With one more number allowed, the fourth is taken.
    const RuleFile::NewRuleFile fourth = RuleFile::writeNewRuleFile(f.rules, 3, pairs, 4);
    QVERIFY(fourth.ok());
    QCOMPARE(fourth.path, f.rules + QStringLiteral("00003-Rule4.plist"));
    // Converted to the test's Pairs type so the whole file can be compared with the pairs given.
    QCOMPARE(pairsOf(fourth.path), Pairs(pairs.begin(), pairs.end()));
}

void TestRuleSaving::newRuleNeverReplacesAFile()
{
    Fixture f;
    const PlistPairs pairs = RuleFile::pairsInWritingOrder(ruleSlots("jpg", f.env.home()));
    // Another writer takes the name found, while the file is being written.
    int taken = 0;
    // The hook writes a foreign file at the chosen path just before the editor's own write and
    // returns false, so the write itself goes ahead; taken limits this to the first attempt.
    FaultInjection::Scope race([&](FaultInjection::Op op, const QString &p) {
        if (op == FaultInjection::Op::WriteFile && p.startsWith(f.rules) && taken < 1) {
            ++taken;
            TestEnv::writeFile(p, "someone else's");
        }
        return false;
    });
    const RuleFile::NewRuleFile written = RuleFile::writeNewRuleFile(f.rules, 0, pairs);
    QVERIFY(written.ok());
    // Rule1 was taken during the write, so the writer moved on to Rule2 and kept the foreign Rule1
    // as it was.
    QCOMPARE(written.path, f.rules + QStringLiteral("00000-Rule2.plist"));
    QCOMPARE(TestEnv::readFile(f.rules + QStringLiteral("00000-Rule1.plist")), QByteArray("someone else's"));
    QCOMPARE(everything(f.rules), (QStringList{"00000-Rule1.plist", "00000-Rule2.plist"}));

    // A folder that fills up at every try: the search gives up, leaving only
    // what the others wrote.
    FaultInjection::Scope always([&](FaultInjection::Op op, const QString &p) {
        if (op == FaultInjection::Op::WriteFile && p.startsWith(f.rules))
            TestEnv::writeFile(p, "someone else's");
        return false;
    });
    const RuleFile::NewRuleFile crowded = RuleFile::writeNewRuleFile(f.rules, 0, pairs);
    QVERIFY(!crowded.ok());
    QCOMPARE(everything(f.rules), (QStringList{"00000-Rule1.plist", "00000-Rule2.plist", "00000-Rule3.plist",
                                               "00000-Rule4.plist", "00000-Rule5.plist"}));
    for (const char *name : {"00000-Rule3.plist", "00000-Rule4.plist", "00000-Rule5.plist"})
        QCOMPARE(TestEnv::readFile(f.rules + QLatin1String(name)), QByteArray("someone else's"));
}

// Changing one rule must rewrite only its own file, keep its name, carry over the loaded values
// the editor does not touch, and leave the other files byte for byte unchanged.
void TestRuleSaving::changedRuleRewritesOnlyItsFile()
{
    Fixture f;
    const QString pictures = f.env.makeHomeFolder(QStringLiteral("Pictures"));
    // No folder is created at this path, so the rule points at a folder that does not exist.
    const QString music = f.env.home() + QStringLiteral("Music/"); // missing
    f.writeRule(QStringLiteral("00000-Rule1.plist"), ruleSlots("jpg", pictures));
    // An older writer's pair order: the rewrite puts the keys in the editor's.
    f.writeRule(QStringLiteral("00001-Rule1.plist"), ruleSlots("mp3", music), true);
    // Written with its status off.
    f.writeRule(QStringLiteral("00002-Rule1.plist"), ruleSlots("zip", pictures, false));
    App::instance()->rules().rebuild();
    const QByteArray first = TestEnv::readFile(f.rules + "00000-Rule1.plist");
    const QByteArray third = TestEnv::readFile(f.rules + "00002-Rule1.plist");
    PrefWin *prefs = PrefWin::showWindow(false);

    // The rule with the missing folder: listed off, and written off even
    // though an existing folder is chosen now.
    AddWin *w = openRow(prefs, 1);
    // The change button starts disabled while the rule's folder is missing and becomes enabled
    // once an existing folder is chosen.
    QVERIFY(w && !w->ButtChangeTheRule()->isEnabled());
    answerChoosers({pictures});
    w->ButtChooseTargetFolder()->click();
    QVERIFY(w->ButtChangeTheRule()->isEnabled());
    w->ButtChangeTheRule()->click();
    QVERIFY(!AddWin::existing());
    const Pairs unchangedValues = {{"CurrentDateSuffix_", "-Folder"}, {"AutoDateSuffix_", "-Folder"},
                                   {"LimitDateC_", "10102020"},       {"LimitDateM_", "10102020"},
                                   {"LimitDateCRange_", "1010202011112020"},
                                   {"LimitDateMRange_", "1010202011112020"}};
    Pairs expected = editorPairs(unchangedValues);
    // Positions follow editorPairs: 0 is RuleStatus_, 1 is EXT_, 2 is TargetPath_ and 11 is
    // StrMain.
    expected[0].second = QStringLiteral("False");
    expected[1].second = QStringLiteral("mp3");
    expected[2].second = pictures;
    QCOMPARE(pairsOf(f.rules + "00001-Rule1.plist"), expected);
    QCOMPARE(everything(f.rules), (QStringList{"00000-Rule1.plist", "00001-Rule1.plist", "00002-Rule1.plist"}));
    QCOMPARE(TestEnv::readFile(f.rules + "00000-Rule1.plist"), first);
    QCOMPARE(TestEnv::readFile(f.rules + "00002-Rule1.plist"), third);
    // The list shows it off, with its new folder; the table has it.
    QVERIFY(!prefs->RuleList()->cellCheck(1, 0));
    QCOMPARE(prefs->RuleList()->cell(1, 7), pictures);
    QCOMPARE(App::instance()->rules().current()->rules.at(1).TargetPath, pictures);
    QVERIFY(!App::instance()->rules().current()->rules.at(1).Status);

    // A rule listed on stays on.
    w = openRow(prefs, 0);
    w->FieldStringMain()->setText(QStringLiteral("Holiday"));
    w->ButtChangeTheRule()->click();
    QVERIFY(!AddWin::existing());
    expected = editorPairs(unchangedValues);
    expected[1].second = QStringLiteral("jpg");
    expected[2].second = pictures;
    expected[11].second = QStringLiteral("Holiday");
    QCOMPARE(pairsOf(f.rules + "00000-Rule1.plist"), expected);
    QCOMPARE(App::instance()->rules().current()->rules.at(0).KeyWordMain, QStringLiteral("Holiday"));
    QVERIFY(f.messages.shown.isEmpty());
}

// The rule's file is deleted after the editor has opened it; saving the change writes it again
// under the same name with all 25 keys and keeps the list at two rules.
void TestRuleSaving::removedRuleFileWrittenAnew()
{
    Fixture f;
    const QString pictures = f.env.makeHomeFolder(QStringLiteral("Pictures"));
    f.writeRule(QStringLiteral("00000-Rule1.plist"), ruleSlots("jpg", pictures));
    f.writeRule(QStringLiteral("00001-Rule1.plist"), ruleSlots("zip", pictures));
    PrefWin *prefs = PrefWin::showWindow(false);
    AddWin *w = openRow(prefs, 1);
    QVERIFY(QFile::remove(f.rules + "00001-Rule1.plist"));
    w->FieldStringMain()->setText(QStringLiteral("again"));
    w->ButtChangeTheRule()->click();
    QVERIFY(!AddWin::existing());
    const Pairs written = pairsOf(f.rules + "00001-Rule1.plist");
    QCOMPARE(written.size(), 25);
    QCOMPARE(written.at(1).second, QStringLiteral("zip"));
    QCOMPARE(written.at(11).second, QStringLiteral("again"));
    QCOMPARE(listExtensions(prefs), (QStringList{"jpg", "zip"}));
    QVERIFY(f.messages.shown.isEmpty());
}

void TestRuleSaving::changeIntoAMissingFolderFails()
{
    // The whole Rules folder went away while the rule was being changed:
    // the save says so, naming the file, and keeps the editor in change
    // mode; it is not closed as if the change had been saved.
    Fixture f;
    const QString pictures = f.env.makeHomeFolder(QStringLiteral("Pictures"));
    f.writeRule(QStringLiteral("00000-Rule1.plist"), ruleSlots("jpg", pictures));
    PrefWin *prefs = PrefWin::showWindow(false);
    AddWin *w = openRow(prefs, 0);
    const RuleTableSnapshot before = App::instance()->rules().current();
    // A refused write leaves the old file as it was.
    const QByteArray old = TestEnv::readFile(f.rules + "00000-Rule1.plist");
    {
        // The scope ends at the closing brace, so only this one change is refused.
        FaultInjection::Scope refuse(
            [](FaultInjection::Op op, const QString &) { return op == FaultInjection::Op::WriteFile; });
        w->FieldStringMain()->setText(QStringLiteral("refused"));
        w->ButtChangeTheRule()->click();
    }
    QCOMPARE(TestEnv::readFile(f.rules + "00000-Rule1.plist"), old);
    QCOMPARE(AddWin::existing(), w);
    QCOMPARE(f.messages.shown.size(), 1);
    // Cleared so the next count starts from zero.
    f.messages.shown.clear();
    QVERIFY(QDir(f.rules).removeRecursively());
    w->FieldStringMain()->setText(QStringLiteral("mine"));
    w->ButtChangeTheRule()->click();
    QCOMPARE(f.messages.shown.size(), 1);
    // The message names the full path of the file, not just its name.
    QVERIFY(f.messages.shown.first().contains(f.rules + QStringLiteral("00000-Rule1.plist")));
    QCOMPARE(AddWin::existing(), w);
    // The title and the visible change button show the editor is still changing the existing rule
    // rather than making a new one.
    QCOMPARE(w->txtAddWin()->text(), QStringLiteral("Change the Rule"));
    QVERIFY(w->ButtChangeTheRule()->isVisible());
    QCOMPARE(w->FieldStringMain()->text(), QStringLiteral("mine"));
    QCOMPARE(App::instance()->rules().current(), before);
    QCOMPARE(prefs->RuleList()->rowCount(), 1);

    // With the folder back, the same editor saves the text typed before the failure.
    QVERIFY(QDir().mkpath(f.rules));
    w->ButtChangeTheRule()->click();
    QVERIFY(!AddWin::existing());
    QCOMPARE(pairsOf(f.rules + "00000-Rule1.plist").at(11).second, QStringLiteral("mine"));
}

// A rule made entirely through the editor's controls sorts dropped files, and changing that rule
// alters how the next batch is sorted.
void TestRuleSaving::ruleMadeInTheEditorSortsFiles()
{
    Shell shell;
    const QString target = shell.env.makeHomeFolder(QStringLiteral("Reports"));
    const QString box = shell.env.makeHomeFolder(QStringLiteral("Box"));
    for (const char *name : {"Quarterly report.txt", "notes.txt", "report.pdf"})
        TestEnv::writeFile(box + QLatin1String(name), name);
    const QDateTime may17(QDate(2023, 5, 17), QTime(10, 0));
    const QDateTime june2(QDate(2023, 6, 2), QTime(9, 0));
    // QVERIFY inside the lambda returns only from the lambda on failure, but the failure is still
    // recorded.
    auto touch = [](const QString &path, const QDateTime &when) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    touch(box + "Quarterly report.txt", may17);
    touch(box + "notes.txt", june2);
    MainWin *main = shell.start();

    auto dropAndSort = [&](const QStringList &paths) {
        // The spy is set up before the drop so the intake signal cannot be missed.
        QSignalSpy taken(main, &MainWin::intakeFinished);
        QVERIFY(dropOnto(main, uriList(paths)));
        QVERIFY(taken.wait(5000));
        main->SortButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!App::instance()->runs().busy(), 10000);
        // After the runs go idle, three of RunRelay's flush intervals are waited out before the
        // results are checked.
        QTest::qWait(3 * RunRelay::kFlushIntervalMs);
    };

    // Made through the editor's controls: keyword, extension, the target
    // folder dropped on its box, a subfolder by modification date.
    PrefWin *prefs = PrefWin::showWindow(false);
    prefs->ButtSave()->click();
    AddWin *w = AddWin::existing();
    QVERIFY(w);
    QTest::keyClicks(w->FieldStringMain(), QStringLiteral("report"));
    // The menu position is looked up from the extension text rather than hard-coded.
    w->FileExtensionMenu()->setListIndex(w->ExtensionArray.indexOf(QStringLiteral("txt")));
    QVERIFY(dropOnto(w->GroupBoxTargetFolder(), uriList({target})));
    w->AutoDateMenu()->setListIndex(5);
    // With the editor's default suffix "_Folder", a modification date of 17 May 2023 names the
    // subfolder 2023-05-17_Folder.
    w->MenuAutoDateSort()->setListIndex(5); // YYYY-MM-DD
    QVERIFY(w->ButtSaveTheRule()->isEnabled());
    w->ButtSaveTheRule()->click();
    QVERIFY(!AddWin::existing());
    // The new rule is the sixth row, index 5, which openRow uses below.
    QCOMPARE(prefs->RuleList()->rowCount(), 6); // after the five default rules

    dropAndSort({box + "Quarterly report.txt", box + "notes.txt", box + "report.pdf"});
    QCOMPARE(TestEnv::readFile(target + "2023-05-17_Folder/Quarterly report.txt"),
             QByteArray("Quarterly report.txt"));
    QVERIFY(!QFileInfo::exists(box + "Quarterly report.txt"));
    QVERIFY(QFileInfo::exists(box + "notes.txt"));  // no keyword
    QVERIFY(QFileInfo::exists(box + "report.pdf")); // another extension

    // Changed to another keyword and a copy: the next batch follows it.
    w = openRow(prefs, 5);
    QVERIFY(w);
    w->FieldStringMain()->setText(QStringLiteral("notes"));
    w->CopyStatusCheckBox()->setChecked(true);
    w->ButtChangeTheRule()->click();
    QVERIFY(!AddWin::existing());
    dropAndSort({box + "notes.txt", box + "report.pdf"});
    QCOMPARE(TestEnv::readFile(target + "2023-06-02_Folder/notes.txt"), QByteArray("notes.txt"));
    QVERIFY(QFileInfo::exists(box + "notes.txt")); // copied
    QVERIFY(QFileInfo::exists(box + "report.pdf"));
    QVERIFY(shell.messages.isEmpty());
    // No Fixture owns this window here, so it is deleted by hand.
    delete PrefWin::existing();
}
