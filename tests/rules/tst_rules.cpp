/*
 * Tests how rule files are named, listed, loaded, recognised as old, converted and rebuilt into
 * the rule table, including damaged, odd and unreadable files. The helpers rawPlist, pair and
 * bodyOf build property-list bytes by hand, so a test can write dicts that PlistTemplateWriter
 * would not produce. fullRule supplies a current rule with a distinct value in each slot. Each
 * test makes its own TestEnv home folder, and MessageLog collects the messages the code would
 * show, so a test can check that nothing was shown. Most tests compare the file's bytes before and
 * after a load to tell a conversion from a plain read.
 */
#include "TestEnv.h"
#include "platform/FaultInjection.h"
#include "platform/PropertyList.h"
#include "platform/FindXT.h"
#include "rules/OldFormatConverter.h"
#include "rules/RuleFile.h"
#include "rules/RuleLoader.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>
#include <sys/stat.h>

namespace {

// A raw dict body: one "<key>k</key><string>v</string>" per pair. Lets a test
// write files the program itself would never write.
QByteArray rawPlist(const QByteArray &dictBody)
{
    // The body goes in verbatim between the dict tags, so an empty body gives an empty dict, and
    // any broken markup in the body reaches the reader unchanged.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + dictBody
           + "\n</dict></plist>\n";
}

// Key and value are not escaped. A value such as "&amp;" therefore reaches the reader as an
// entity, and a placeholder like "<target>" stays raw text until a test replaces it.
QByteArray pair(const QString &key, const QString &value)
{
    return "<key>" + key.toUtf8() + "</key><string>" + value.toUtf8() + "</string>\n";
}

// A complete current-format rule in writing order, with the given overrides.
RuleFile::Slots fullRule(const QString &target)
{
    using namespace RuleFile;
    Slots s;
    s[RuleStatus] = QStringLiteral("True");
    s[EXT] = QStringLiteral("pdf");
    s[TargetPath] = target;
    s[CopyOnly] = QStringLiteral("True");
    s[AutoDateMenu] = QStringLiteral("4");
    s[CurrentDatePrefix] = QStringLiteral("cp ");
    s[CurrentDateSuffix] = QStringLiteral(" cs");
    s[CurrentDateMenu] = QStringLiteral("1");
    s[AutoDateSortMenu] = QStringLiteral("7");
    s[AutoDatePrefix] = QStringLiteral("ap");
    s[AutoDateSuffix] = QStringLiteral("as");
    s[StrMain] = QStringLiteral("main");
    s[StrA1] = QStringLiteral("a1");
    s[StrA2] = QStringLiteral("a2");
    s[StrO1] = QStringLiteral("o1");
    s[StrO2] = QStringLiteral("o2");
    s[ConditionMenu] = QStringLiteral("6");
    s[LimitDateC] = QStringLiteral("01022021");
    s[LimitDateCMenu] = QStringLiteral("3");
    s[LimitDateM] = QStringLiteral("03042022");
    s[LimitDateMMenu] = QStringLiteral("4");
    s[LimitDateCRange] = QStringLiteral("0101202031122020");
    s[LimitDateMRange] = QStringLiteral("0101202131122021");
    return s;
}

// Pairs are written in list order, duplicates included. This lets a test drop, swap or replace
// single pairs and still get the exact sequence it built.
QByteArray bodyOf(const PlistPairs &pairs)
{
    QByteArray body;
    for (const auto &[k, v] : pairs)
        body += pair(k, v);
    return body;
}

} // namespace

class TestRules : public QObject
{
    Q_OBJECT

private slots:
    void findXT_data();
    void findXT();
    void ruleFileNames();
    void nextFreeName();
    void loadsEveryValueOfCurrentFile();
    void oldFormatTest_data();
    void oldFormatTest();
    void pairLoopQuirks_data();
    void pairLoopQuirks();
    void statusNeedsExistingTarget_data();
    void statusNeedsExistingTarget();
    void rebuildSkipsBrokenFilesInNameOrder();
    void rebuildOfEmptyOrMissingFolder();
    void converter_data();
    void converter();
    void converterLeavesUnconvertibleFiles();
    void fullDiskKeepsRuleFiles();
    void unconvertibleOldFileAddsNoRule();
    void loaderSurvivesDamagedFiles();
    void damagedFilesAreNotConverted_data();
    void damagedFilesAreNotConverted();
    void pipesAndDevicesAreNoRuleFiles();
};

// FindXT takes the text after the last dot and keeps its case and non-ASCII letters. For example
// "BX-16x16.png" gives "png". A name with no dot, or with a dot as its last character, gives an
// empty result, while a leading dot still splits, so ".TempFolder" gives "TempFolder".
void TestRules::findXT_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::newRow("plain") << "BX-16x16.png" << "png";
    QTest::newRow("last dot counts") << "com.Pelmoria.Prefs" << "Prefs";
    QTest::newRow("leading dot") << ".TempFolder" << "TempFolder";
    QTest::newRow("no dot") << "Rules" << "";
    QTest::newRow("trailing dot") << "name." << "";
    QTest::newRow("only a dot") << "." << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("capitals kept") << "IMG_0001.JPG" << "JPG";
    QTest::newRow("non-ascii") << "bild.jpëg" << "jpëg";
}

void TestRules::findXT()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(FindXT(name), ext);
}

// Only visible names ending in ".plist" are listed, so the hidden ".00000-Rule1.plist", the ".bak"
// file and the ".xml" file are left out. The list comes back sorted by plain text, so
// "00001-Rule10" precedes "00001-Rule2", because '1' sorts before '2'.
void TestRules::ruleFileNames()
{
    TestEnv env;
    const QString folder = env.makeHomeFolder(QStringLiteral("Rules"));
    // The content "x" does not matter here, since only the names are listed.
    for (const char *name : {"00001-Rule2.plist", "00001-Rule10.plist", "00000-Rule7.plist", ".00000-Rule1.plist",
                             "00000-Rule1.plist.bak", "00000-Rule1.xml", "00002-Rule1.plist"})
        TestEnv::writeFile(folder + QLatin1String(name), "x");
    QDir().mkdir(folder + QStringLiteral("sub.plist")); // a folder passes the name test and fails to load
    QCOMPARE(RuleFile::ruleFileNames(folder),
             QStringList({"00000-Rule7.plist", "00001-Rule10.plist", "00001-Rule2.plist", "00002-Rule1.plist",
                          "sub.plist"}));
}

// The free name is the five-digit rule number plus the lowest unused "RuleN". For example, with
// Rule1, Rule2 and Rule4 present for number 3, the gap gives "00003-Rule3.plist".
void TestRules::nextFreeName()
{
    TestEnv env;
    const QString folder = env.makeHomeFolder(QStringLiteral("Rules"));
    QCOMPARE(RuleFile::nextFreeRuleFileName(folder, 3).value_or(QString()), QStringLiteral("00003-Rule1.plist"));
    TestEnv::writeFile(folder + QStringLiteral("00003-Rule1.plist"), "x");
    TestEnv::writeFile(folder + QStringLiteral("00003-Rule2.plist"), "x");
    TestEnv::writeFile(folder + QStringLiteral("00003-Rule4.plist"), "x");
    QCOMPARE(RuleFile::nextFreeRuleFileName(folder, 3).value_or(QString()), QStringLiteral("00003-Rule3.plist"));
    QCOMPARE(RuleFile::nextFreeRuleFileName(folder, 99999).value_or(QString()),
             QStringLiteral("99999-Rule1.plist"));

    // No name left: a clear failure, never an existing name.
    QString error;
    // A limit of 2 is passed while Rule1 and Rule2 both exist for number 3. The call must then
    // return no name and fill the error text, rather than hand back a name that is taken.
    QVERIFY(!RuleFile::nextFreeRuleFileName(folder, 3, &error, 2));
    QVERIFY(!error.isEmpty());
    error.clear();
    // 99999 still yields a name above, but 100000, one more, must fail with an error.
    QVERIFY(!RuleFile::nextFreeRuleFileName(folder, 100000, &error));
    QVERIFY(!error.isEmpty());
    // A negative number fails too. No error pointer is passed here, so only the empty result is
    // checked.
    QVERIFY(!RuleFile::nextFreeRuleFileName(folder, -1));
}

// Each slot written by the template writer must arrive in its own Rule field, for example EXT as
// XT and StrMain as KeyWordMain. Status and CopyStatus come out true because both texts are "True"
// and the target folder was created by makeHomeFolder.
void TestRules::loadsEveryValueOfCurrentFile()
{
    TestEnv env;
    const QString target = env.makeHomeFolder(QStringLiteral("Docs"));
    const QString path = env.home() + QStringLiteral("r.plist");
    QVERIFY(PlistTemplateWriter::write(path, RuleFile::pairsInWritingOrder(fullRule(target))).ok());
    const QByteArray before = TestEnv::readFile(path);
    const auto rule = LoadRuleInArray(path);
    QVERIFY(rule);
    QCOMPARE(TestEnv::readFile(path), before); // loading never rewrites a current file
    QVERIFY(rule->Status);
    QVERIFY(rule->CopyStatus);
    QCOMPARE(rule->XT, QStringLiteral("pdf"));
    QCOMPARE(rule->TargetPath, target);
    QCOMPARE(rule->AutoDateMenu, QStringLiteral("4"));
    QCOMPARE(rule->CurrentDateMenu, QStringLiteral("1"));
    QCOMPARE(rule->CurrentDatePrefix, QStringLiteral("cp "));
    QCOMPARE(rule->CurrentDateSuffix, QStringLiteral(" cs"));
    QCOMPARE(rule->AutoDateSortMenu, QStringLiteral("7"));
    QCOMPARE(rule->AutoDatePrefix, QStringLiteral("ap"));
    QCOMPARE(rule->AutoDateSuffix, QStringLiteral("as"));
    QCOMPARE(rule->KeyWordMain, QStringLiteral("main"));
    QCOMPARE(rule->KeyWordA1, QStringLiteral("a1"));
    QCOMPARE(rule->KeyWordA2, QStringLiteral("a2"));
    QCOMPARE(rule->KeyWordO1, QStringLiteral("o1"));
    QCOMPARE(rule->KeyWordO2, QStringLiteral("o2"));
    QCOMPARE(rule->ConditionMenu, QStringLiteral("6"));
    QCOMPARE(rule->DateC, QStringLiteral("01022021"));
    QCOMPARE(rule->DateCMenu, QStringLiteral("3"));
    QCOMPARE(rule->DateM, QStringLiteral("03042022"));
    QCOMPARE(rule->DateMMenu, QStringLiteral("4"));
    QCOMPARE(rule->DateCRange, QStringLiteral("0101202031122020"));
    QCOMPARE(rule->DateMRange, QStringLiteral("0101202131122021"));
}

// Which files count as old and get rewritten before they load.
void TestRules::oldFormatTest_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<bool>("loads");

    TestEnv env; // only for building paths; each row gets its own env in the test
    // Builds the 25 pairs of a full rule and replaces only the value of the last pair, the vStamp.
    auto pairsWith = [](const QString &vstamp) {
        PlistPairs p = RuleFile::pairsInWritingOrder(fullRule(QStringLiteral("/tmp/")));
        p.last().second = vstamp;
        return p;
    };
    PlistPairs p24 = pairsWith(QStringLiteral("512154"));
    // Dropping one pair leaves 24 while vStamp stays last with the current value. In this row only
    // the count marks the file as old.
    p24.removeAt(5);
    QTest::newRow("24 pairs are old") << bodyOf(p24) << true << true;
    QTest::newRow("low version is old") << bodyOf(pairsWith(QStringLiteral("500000"))) << true << true;
    QTest::newRow("current version") << bodyOf(pairsWith(QStringLiteral("512154"))) << false << true;
    QTest::newRow("newer version") << bodyOf(pairsWith(QStringLiteral("600000"))) << false << true;
    QTest::newRow("non-numeric version is old") << bodyOf(pairsWith(QStringLiteral("abc"))) << true << true;
    PlistPairs swapped = pairsWith(QStringLiteral("1"));
    swapped.swapItemsAt(23, 24); // vStamp before sStamp: current whatever vStamp holds
    QTest::newRow("stamps swapped") << bodyOf(swapped) << false << true;
    QByteArray emptyVersion = bodyOf(pairsWith(QString()));
    QTest::newRow("empty version value") << emptyVersion << false << false;
}

// A change in the file's bytes is taken as proof that the loader converted it first. A converted
// file must hold 50 dict children and the current vStamp.
void TestRules::oldFormatTest()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, converted);
    QFETCH(bool, loads);
    TestEnv env;
    const QString path = env.home() + QStringLiteral("r.plist");
    // The file is written raw, so vStamp values the writer would never emit can be tested.
    TestEnv::writeFile(path, rawPlist(body));
    const QByteArray before = TestEnv::readFile(path);
    const auto rule = LoadRuleInArray(path);
    QCOMPARE(bool(rule), loads);
    QCOMPARE(TestEnv::readFile(path) != before, converted);
    if (converted) {
        const auto dict = PlistReader::readFile(path);
        QVERIFY(dict);
        QCOMPARE(dict->count(), 50);
        QCOMPARE(dict->value(QStringLiteral("vStamp")).value_or(QString()), QStringLiteral("512154"));
    }
}

// Odd dicts in current-format files (50 or more children, vStamp last).
void TestRules::pairLoopQuirks_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("keyword");

    const PlistPairs base = RuleFile::pairsInWritingOrder(fullRule(QStringLiteral("/tmp/")));
    // The lambda captures base by reference. This is fine here because base lives until the last
    // row has been built.
    auto withPair = [&](int index, const QByteArray &raw) {
        QByteArray body;
        for (int i = 0; i < base.size(); ++i)
            body += i == index ? raw : pair(base[i].first, base[i].second);
        return body;
    };
    QTest::newRow("unknown key passed over")
        << withPair(12, pair(QStringLiteral("Unknown_"), QStringLiteral("x"))) << true << "pdf" << "main";
    QTest::newRow("same key twice, later wins")
        << withPair(12, pair(QStringLiteral("EXT_"), QStringLiteral("txt"))) << true << "txt" << "main";
    QTest::newRow("key without text goes to key before")
        << withPair(12, "<key></key><string>late</string>\n") << true << "pdf" << "late";
    QTest::newRow("key without text in first pair is not read")
        << withPair(0, "<key/><string>ignored</string>\n") << true << "pdf" << "main";
    QTest::newRow("empty value element") << withPair(11, "<key>StrMain</key><string/>\n") << true << "pdf" << "";
    QTest::newRow("other element empty") << withPair(11, "<key>StrMain</key><true/>\n") << true << "pdf" << "";
    QTest::newRow("other element with text")
        << withPair(11, "<key>StrMain</key><integer>42</integer>\n") << true << "pdf" << "42";
    // The extra EXT_ after vStamp makes a 26th pair. The expected "pdf" shows that reading stops
    // before it.
    QTest::newRow("26th pair never read")
        << withPair(24, pair(QStringLiteral("vStamp"), QStringLiteral("512154"))
                            + pair(QStringLiteral("EXT_"), QStringLiteral("late")))
        << true << "pdf" << "main";
    QTest::newRow("vStamp empty adds no rule")
        << withPair(24, "<key>vStamp</key><string></string>\n") << false << "" << "";
    // Entities are decoded, so "a &amp; &lt;b&gt;" must load as "a & <b>".
    QTest::newRow("markup in keyword")
        << withPair(11, pair(QStringLiteral("StrMain"), QStringLiteral("a &amp; &lt;b&gt;"))) << true << "pdf"
        << "a & <b>";
}

// Only XT and KeyWordMain are compared, and only when a rule loaded. The rows vary just those
// slots.
void TestRules::pairLoopQuirks()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, loads);
    QFETCH(QString, ext);
    QFETCH(QString, keyword);
    TestEnv env;
    const QString path = env.home() + QStringLiteral("r.plist");
    TestEnv::writeFile(path, rawPlist(body));
    const auto rule = LoadRuleInArray(path);
    QCOMPARE(bool(rule), loads);
    if (rule) {
        QCOMPARE(rule->XT, ext);
        QCOMPARE(rule->KeyWordMain, keyword);
    }
}

// A rule is active only when its status text is exactly "True" and its target folder exists. The
// "yes" row shows that other texts count as off.
void TestRules::statusNeedsExistingTarget_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("active");
    QTest::newRow("on, folder there") << "True" << true << true;
    QTest::newRow("on, folder missing") << "True" << false << false;
    QTest::newRow("off, folder there") << "False" << true << false;
    QTest::newRow("unknown text") << "yes" << true << false;
}

void TestRules::statusNeedsExistingTarget()
{
    QFETCH(QString, status);
    QFETCH(bool, targetExists);
    QFETCH(bool, active);
    TestEnv env;
    // The target has a trailing slash and is created only in the rows that want it to exist.
    const QString target = env.home() + QStringLiteral("Target/");
    if (targetExists)
        QDir().mkpath(target);
    RuleFile::Slots s = fullRule(target);
    s[RuleFile::RuleStatus] = status;
    const QString path = env.home() + QStringLiteral("r.plist");
    QVERIFY(PlistTemplateWriter::write(path, RuleFile::pairsInWritingOrder(s)).ok());
    const QByteArray before = TestEnv::readFile(path);
    const auto rule = LoadRuleInArray(path);
    QVERIFY(rule);
    QCOMPARE(rule->Status, active);
    // Even when the missing folder turns the status off, the loader leaves the file's bytes as
    // written.
    QCOMPARE(TestEnv::readFile(path), before);
}

// Four valid rules, one non-XML file and one hidden file. The table must hold exactly the four
// valid rules, in name order, and show no message.
void TestRules::rebuildSkipsBrokenFilesInNameOrder()
{
    TestEnv env;
    const QString folder = env.makeHomeFolder(QStringLiteral("Rules"));
    const QString target = env.makeHomeFolder(QStringLiteral("T"));
    // Written in reverse so the listing order of the file system differs.
    const QStringList names = {"00003-Rule1.plist", "00001-Rule2.plist", "00001-Rule10.plist", "00000-Rule5.plist"};
    for (const QString &name : names) {
        RuleFile::Slots s = fullRule(target);
        // chopped(6) removes ".plist". Each rule's extension is thus its file name, which makes
        // the loaded order readable, for example "00001-Rule10".
        s[RuleFile::EXT] = name.chopped(6);
        // Only "00001-Rule10.plist" starts with "00001-Rule1", so exactly one rule is off and
        // three are expected to be active.
        s[RuleFile::RuleStatus] = name.startsWith(QStringLiteral("00001-Rule1")) ? "False" : "True";
        QVERIFY(PlistTemplateWriter::write(folder + name, RuleFile::pairsInWritingOrder(s)).ok());
    }
    // A file with a rule-file name but no XML must be skipped without a message.
    TestEnv::writeFile(folder + QStringLiteral("00002-Rule1.plist"), "this is no XML");
    // The hidden name is not listed, so its empty dict never counts as damaged.
    TestEnv::writeFile(folder + QStringLiteral(".00000-Rule1.plist"), rawPlist(""));
    MessageLog messages;
    const RuleTableSnapshot table = RuleArrayAufbauen(folder);
    QCOMPARE(table->size(), 4);
    QStringList order;
    for (const Rule &r : table->rules)
        order << r.XT;
    QCOMPARE(order, QStringList({"00000-Rule5", "00001-Rule10", "00001-Rule2", "00003-Rule1"}));
    QCOMPARE(table->GetAnzahlAktiverRules(), 3);
    QVERIFY(messages.shown.isEmpty());
}

// Both an empty folder and a folder that does not exist give an empty table.
void TestRules::rebuildOfEmptyOrMissingFolder()
{
    TestEnv env;
    const QString folder = env.makeHomeFolder(QStringLiteral("Rules"));
    QCOMPARE(RuleArrayAufbauen(folder)->size(), 0);
    QCOMPARE(RuleArrayAufbauen(folder)->GetAnzahlAktiverRules(), 0);
    QCOMPARE(RuleArrayAufbauen(env.home() + QStringLiteral("NoSuchFolder/"))->size(), 0);

    // A fresh store already holds an empty table. Publishing a rebuild replaces the current
    // pointer instead of changing the old table.
    RuleStore store;
    QCOMPARE(store.current()->size(), 0);
    const RuleTableSnapshot before = store.current();
    store.publish(RuleArrayAufbauen(folder));
    QVERIFY(store.current() != before); // a run holding `before` keeps its own table
}

// What the converter makes of an old dict: the rewritten file's value per key.
void TestRules::converter_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expect"); // "key=value" per checked slot

    PlistPairs all = RuleFile::pairsInWritingOrder(fullRule(QStringLiteral("/data/")));
    // A vStamp of 500000 marks the full rule as old. After conversion the row expects sStamp 0 and
    // the current vStamp.
    all.last().second = QStringLiteral("500000");
    QTest::newRow("all keys, low version")
        << bodyOf(all)
        << QStringList({"EXT_=pdf", "TargetPath_=/data/", "StrO2=o2", "LimitDateCMenu_=3", "LimitDateMMenu_=4",
                        "AutoDateSuffix_=as", "CurrentDateSuffix_=ok cs", "sStamp=0", "vStamp=512154"});
    QTest::newRow("only extension and target")
        << pair("EXT_", "pdf") + pair("TargetPath_", "/data/")
        << QStringList({"EXT_=pdf", "TargetPath_=/data/", "RuleStatus_=True", "CopyOnly_=False",
                        "AutoDateMenu_=0", "CurrentDateMenu_=0", "ConditionMenu_=0", "LimitDateCMenu_=0",
                        "LimitDateMMenu_=0", "AutoDateSortMenu_=0", "LimitDateC_=10102020",
                        "LimitDateM_=10102020", "LimitDateCRange_=1010202011112020",
                        "LimitDateMRange_=1010202011112020", "StrMain=", "AutoDateSuffix_=",
                        "CurrentDateSuffix_=", "CurrentDatePrefix_="});
    // No folder is made up for a file that named none.
    QTest::newRow("empty values take defaults")
        << pair("RuleStatus_", "") + pair("EXT_", "") + pair("TargetPath_", "")
        << QStringList({"RuleStatus_=True", "EXT_=ANY", "TargetPath_="});
    QTest::newRow("empty dict") << QByteArray() << QStringList({"RuleStatus_=True", "EXT_=ANY", "TargetPath_="});
    QTest::newRow("unknown key dropped with its value")
        << pair("Colour_", "red") + pair("EXT_", "pdf") << QStringList({"EXT_=pdf"});
    QTest::newRow("key without text takes the key before")
        << pair("StrMain", "one") + "<key/><string>two</string>" << QStringList({"StrMain=two"});
    QTest::newRow("key without text first is dropped")
        << "<key/><string>two</string>" + pair("StrA1", "x") << QStringList({"StrMain=", "StrA1=x"});
    // The later empty EXT_ replaces "pdf" and then takes the default "ANY", while StrA1 keeps its
    // later "b".
    QTest::newRow("later value wins, empty takes default")
        << pair("EXT_", "pdf") + pair("EXT_", "") + pair("StrA1", "a") + pair("StrA1", "b")
        << QStringList({"EXT_=ANY", "StrA1=b"});
    // A trailing key with no value element is ignored, and EXT_ still converts.
    QTest::newRow("odd children, unknown last key")
        << pair("EXT_", "pdf") + "<key>Whatever</key>" << QStringList({"EXT_=pdf"});
}

void TestRules::converter()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expect);
    TestEnv env;
    MessageLog messages;
    const QString path = env.home() + QStringLiteral("old.plist");
    // The "all keys" row carries a fixed suffix so the converted file can be told apart.
    TestEnv::writeFile(path, rawPlist(body.replace("<string> cs</string>", "<string>ok cs</string>")));
    // The converter rewrites the file in place. For these dicts it must not show a message.
    ConvertOldPreset(path);
    QVERIFY(messages.shown.isEmpty());
    const auto dict = PlistReader::readFile(path);
    QVERIFY(dict);
    // Every slot is written, even from an empty dict. Keys sit at even child indexes in kKeys
    // order and values at the odd indexes after them.
    QCOMPARE(dict->count(), 50);
    // Slot order, stamps last.
    for (int slot = 0; slot < RuleFile::SlotCount; ++slot)
        QCOMPARE(dict->children[2 * slot].firstChildText, RuleFile::kKeys[slot]);
    for (const QString &e : expect) {
        const QString key = e.section(QLatin1Char('='), 0, 0);
        QString want = e.section(QLatin1Char('='), 1);
        want.replace(QStringLiteral("<home>"), env.home());
        // A missing key reads as "<missing>", so a slot the converter left out fails the compare
        // visibly.
        QCOMPARE(dict->value(key).value_or(QStringLiteral("<missing>")), want);
    }
}

// The converter must leave each file byte for byte unchanged. A dict ending in a key with no
// value, or a plist with no dict, shows "Converting problem. #102". Text that is not XML shows
// nothing.
void TestRules::converterLeavesUnconvertibleFiles()
{
    struct Case
    {
        QByteArray text;
        QString message;
    };
    const QList<Case> cases = {
        {rawPlist(pair("EXT_", "pdf") + "<key>StrMain</key>"), QStringLiteral("Converting problem. #102")},
        {"not xml at all", QString()},
        {"<plist></plist>", QStringLiteral("Converting problem. #102")},
    };
    for (const Case &c : cases) {
        TestEnv env;
        MessageLog messages;
        const QString path = env.home() + QStringLiteral("old.plist");
        TestEnv::writeFile(path, c.text);
        ConvertOldPreset(path);
        QCOMPARE(TestEnv::readFile(path), c.text);
        QCOMPARE(messages.shown, c.message.isEmpty() ? QStringList() : QStringList(c.message));
    }
}

// A full disk (a file-size limit in a child process) while the converter
// rewrites an old file or the rule writer writes a rule: every file stays
// whole, nothing new is left, and the writer reports the failure.
void TestRules::fullDiskKeepsRuleFiles()
{
    TestEnv env;
    const QString folder = env.makeHomeFolder(QStringLiteral("Rules"));
    const QString old = folder + QStringLiteral("00000-Rule1.plist");
    const QString current = folder + QStringLiteral("00001-Rule1.plist");
    // A short old-format file and a current one are written first, so both conversion and plain
    // rewriting run under the limit.
    TestEnv::writeFile(old, rawPlist(pair("EXT_", "pdf") + pair("TargetPath_", "/data/")));
    QVERIFY(PlistTemplateWriter::write(current, RuleFile::pairsInWritingOrder(fullRule(env.home()))).ok());
    const QByteArray oldText = TestEnv::readFile(old);
    const QByteArray currentText = TestEnv::readFile(current);
    // The child returns an empty text when everything behaved as required. Otherwise it returns a
    // description, which QVERIFY2 prints.
    const QString complaint = TestEnv::inChild(
        [&] {
            MessageLog messages;
            ConvertOldPreset(old);
            // A failed write is an input/output failure: the converter shows nothing.
            if (!messages.shown.isEmpty())
                return QStringLiteral("the converter said: ") + messages.shown.join(QLatin1Char('|'));
            const PlistPairs pairs = RuleFile::pairsInWritingOrder(fullRule(env.home()));
            // The rewrite of an existing rule must report failure under the limit.
            if (RuleFile::writeRuleFile(current, pairs).ok())
                return QStringLiteral("the rewrite of a rule was reported as written");
            // A new rule under number 2 must fail as well, and the listing below shows that no
            // file was left behind.
            if (RuleFile::writeNewRuleFile(folder, 2, pairs).ok())
                return QStringLiteral("a new rule was reported as written");
            return QString();
        },
        {600, false});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    QCOMPARE(TestEnv::readFile(old), oldText);
    QCOMPARE(TestEnv::readFile(current), currentText);
    // Hidden entries are listed too, so a leftover temporary file would also break this compare.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("00000-Rule1.plist"), QStringLiteral("00001-Rule1.plist")}));
}

// 24 pairs make the file old, so building the table tries to convert it. With every file write
// refused, the conversion fails and the file must add no rule and keep its bytes.
void TestRules::unconvertibleOldFileAddsNoRule()
{
    TestEnv env;
    MessageLog messages;
    const QString folder = env.makeHomeFolder(QStringLiteral("Rules"));
    PlistPairs p24 = RuleFile::pairsInWritingOrder(fullRule(env.home()));
    p24.removeAt(3);
    TestEnv::writeFile(folder + QStringLiteral("00000-Rule1.plist"), rawPlist(bodyOf(p24)));
    const QByteArray before = TestEnv::readFile(folder + QStringLiteral("00000-Rule1.plist"));
    // The callback returns true, meaning refuse, only for WriteFile operations. Other operations
    // go through.
    FaultInjection::Scope refuse([](FaultInjection::Op op, const QString &) {
        return op == FaultInjection::Op::WriteFile;
    });
    QCOMPARE(RuleArrayAufbauen(folder)->size(), 0);
    QCOMPARE(TestEnv::readFile(folder + QStringLiteral("00000-Rule1.plist")), before);
}

// Truncated and mutated copies of a real rule file: the reader and the loader
// must survive any bytes and either load a rule or leave the file out.
void TestRules::loaderSurvivesDamagedFiles()
{
    TestEnv env;
    MessageLog messages;
    const QString path = env.home() + QStringLiteral("fuzz.plist");
    const QByteArray original =
        PlistTemplateWriter::serialize(RuleFile::pairsInWritingOrder(fullRule(env.makeHomeFolder("T"))));

    QList<QByteArray> variants;
    // Truncations every 3 bytes, starting with the empty prefix.
    for (int cut = 0; cut < original.size(); cut += 3)
        variants.append(original.left(cut));
    // A fixed seed makes the 1500 mutants the same on every run, so a failure can be repeated.
    QRandomGenerator rng(20261212);
    const QByteArray alphabet = "<>/&;\"'= \n\tabcxyz0123456789\xc3\xa9\x00\xff";
    for (int i = 0; i < 1500; ++i) {
        QByteArray m = original;
        // Between 1 and 6 edits. Each edit replaces one byte, removes 1 to 12 bytes, or inserts a
        // copy of up to 39 bytes taken from elsewhere in the text.
        const int edits = 1 + int(rng.bounded(6));
        for (int e = 0; e < edits; ++e) {
            const int at = int(rng.bounded(m.size()));
            switch (rng.bounded(3)) {
            case 0: m[at] = alphabet[int(rng.bounded(alphabet.size()))]; break;
            case 1: m.remove(at, 1 + int(rng.bounded(12))); break;
            default: m.insert(at, m.mid(int(rng.bounded(m.size())), int(rng.bounded(40)))); break;
            }
        }
        variants.append(m);
    }
    int loaded = 0;
    for (const QByteArray &v : variants) {
        (void)PlistReader::parse(v);
        TestEnv::writeFile(path, v);
        if (LoadRuleInArray(path))
            ++loaded;
    }
    QVERIFY(loaded > 0); // lightly damaged files still load
    // The undamaged original must still load, which shows the path and the setup did not cause the
    // failures.
    TestEnv::writeFile(path, original);
    QVERIFY(LoadRuleInArray(path));
}

// Damaged files are never converted or loaded and are listed once in damagedFiles. Old files are
// converted and loaded. Targets are written as "<target>" and replaced in the test.
void TestRules::damagedFilesAreNotConverted_data()
{
    QTest::addColumn<QByteArray>("text"); // the whole file
    QTest::addColumn<bool>("converted");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("active");

    // A drop of 2 removes the TargetPath_ pair, as the "TargetPath_ missing" row shows.
    auto withStamp = [](const QString &vstamp, int drop = -1) {
        PlistPairs p = RuleFile::pairsInWritingOrder(fullRule(QStringLiteral("<target>")));
        p.last().second = vstamp;
        if (drop >= 0)
            p.removeAt(drop);
        return rawPlist(bodyOf(p));
    };
    // Damaged: left as they are, never loaded, named once.
    QTest::newRow("empty dict") << rawPlist(QByteArray()) << false << false << false;
    QTest::newRow("only EXT_") << rawPlist(pair("EXT_", "pdf")) << false << false << false;
    QTest::newRow("TargetPath_ missing") << withStamp(QStringLiteral("512154"), 2) << false << false << false;
    QTest::newRow("TargetPath_ empty, short") << rawPlist(pair("EXT_", "pdf") + pair("TargetPath_", "")) << false
                                              << false << false;
    QTest::newRow("empty version, short") << withStamp(QString(), 2) << false << false << false;
    PlistPairs cut = RuleFile::pairsInWritingOrder(fullRule(QStringLiteral("<target>")));
    // The vStamp pair is taken off and only its key is put back, leaving a key with no value at
    // the end.
    const QByteArray lastKey = cut.takeLast().first.toUtf8();
    QTest::newRow("last key without a value") << rawPlist(bodyOf(cut) + "<key>" + lastKey + "</key>\n") << false
                                              << false << false;
    // No property list at all: as damaged.
    QTest::newRow("empty file") << QByteArray() << false << false << false;
    QTest::newRow("plain text") << QByteArray("EXT_ pdf\nTargetPath_ <target>\n") << false << false << false;
    QTest::newRow("XML without a dict") << QByteArray("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"/>\n") << false
                                        << false << false;
    QTest::newRow("a picture's bytes") << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) << false << false
                                       << false;
    // Old: converted, keeping what they hold.
    QTest::newRow("old file with a low vStamp") << withStamp(QStringLiteral("500000")) << true << true << true;
    QTest::newRow("short old file with both values")
        << rawPlist(pair("EXT_", "pdf") + pair("TargetPath_", "<target>")) << true << true << true;
    // A low version without a target converts, and stays without one: off.
    QTest::newRow("low vStamp, no target")
        << rawPlist(pair("EXT_", "pdf") + pair("vStamp", "400000")) << true << true << false;
}

void TestRules::damagedFilesAreNotConverted()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, converted);
    QFETCH(bool, loads);
    QFETCH(bool, active);
    TestEnv env;
    MessageLog messages;
    // The folder a made-up default would send files to exists here.
    env.makeHomeFolder(QStringLiteral("Documents"));
    const QString target = env.makeHomeFolder(QStringLiteral("T"));
    const QString folder = env.makeHomeFolder(QStringLiteral("Rules"));
    const QString name = QStringLiteral("00000-Rule1.plist");
    // Both the escaped and the raw spelling of the placeholder are replaced, so either form
    // becomes the real target path.
    text.replace("&lt;target&gt;", target.toUtf8()).replace("<target>", target.toUtf8());
    TestEnv::writeFile(folder + name, text);

    const RuleTableSnapshot table = RuleArrayAufbauen(folder);
    QCOMPARE(table->size(), loads ? 1 : 0);
    // Only files that were not converted are named as damaged, and only by file name.
    QCOMPARE(table->damagedFiles, converted ? QStringList() : QStringList({name}));
    // The bytes change exactly when a conversion took place.
    QCOMPARE(TestEnv::readFile(folder + name) != text, converted);
    if (loads) {
        QCOMPARE(table->rules.front().Status, active);
        QVERIFY(table->rules.front().TargetPath != env.home() + QStringLiteral("Documents/"));
    }
    QVERIFY(messages.shown.isEmpty()); // named by the window, not by the loader

    // A damaged file stays damaged and untouched at the next rebuild.
    if (!converted) {
        // A second rebuild lists the same damaged file again and still leaves its bytes untouched.
        QCOMPARE(RuleArrayAufbauen(folder)->damagedFiles, QStringList({name}));
        QCOMPARE(TestEnv::readFile(folder + name), text);
    }
}

void TestRules::pipesAndDevicesAreNoRuleFiles()
{
    // A named pipe and a link to a device under rule-file names are skipped
    // like unreadable files, without waiting and without reading forever;
    // a link to a real rule file is followed.
    TestEnv env;
    const QString folder = env.makeHomeFolder(QStringLiteral("Rules"));
    const QString target = env.makeHomeFolder(QStringLiteral("T"));
    // A FIFO with a rule-file name. Opening it for reading could wait for a writer, so the loader
    // must skip it.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("00000-Rule1.plist")).constData(), 0644), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("00001-Rule1.plist")));
    const QString elsewhere = env.home() + QStringLiteral("kept.plist");
    QVERIFY(PlistTemplateWriter::write(elsewhere, RuleFile::pairsInWritingOrder(fullRule(target))).ok());
    QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("00002-Rule1.plist")));
    // Only the linked real rule file may load. Neither the pipe nor the device link may be
    // reported as damaged.
    const RuleTableSnapshot table = RuleArrayAufbauen(folder);
    QCOMPARE(table->size(), 1);
    QVERIFY(table->damagedFiles.isEmpty());
    // The device link itself is left in place.
    QVERIFY(QFileInfo(folder + QStringLiteral("00001-Rule1.plist")).isSymLink());
}

// The rule tests need no GUI application.
QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
