/*
 * Tests the start-up path that creates and repairs the config folder: the main settings file,
 * WinPos.plist, the prefs folders and the five default rule files, as well as the rule-count label
 * and command-line parsing. openApplication repeats what the open handler does: it ensures the
 * files, then builds a fresh rule table whose counts feed ruleCountText. Snapshots of every entry
 * under the config root, taken before and after a start, show exactly what that start wrote.
 * FaultInjection scopes refuse chosen writes or permission changes, and TestEnv::inChild runs a
 * start in a child process under a limit, to imitate a full disk or a kill in the middle of a
 * write.
 */
#include "TestEnv.h"
#include "platform/FaultInjection.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "rules/RuleFile.h"
#include "rules/RuleLoader.h"
#include "rules/RuleTable.h"
#include "intake/Arguments.h"
#include "settings/FactoryReset.h"
#include "settings/LoginItem.h"
#include "settings/SettingsFiles.h"
#include "settings/StartupFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the application's open handler does with the files and the label.
QString openApplication()
{
    // When the files cannot be ensured, a marker takes the label's place, so a test sees that
    // start-up stopped.
    if (!StartupFiles::ensureSettingsFiles())
        return QStringLiteral("<start-up stopped>");
    RuleStore store;
    // The table is built from the rule files now on disk. The label counts its active rules
    // against its size.
    const RuleTableSnapshot table = store.rebuild();
    return ruleCountText(table->GetAnzahlAktiverRules(), table->size());
}

// Every file below the config folder with its contents, to see what a start changed.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden entries are included so that .TempFolder, marks and leftover temporaries count.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to root, so they start with "/" when root has no trailing slash.
        // Folders get a "<dir>" value, so a folder that comes back shows up as a change.
        files.insert(path.mid(root.size()), QFileInfo(path).isDir() ? QByteArray("<dir>") : TestEnv::readFile(path));
    }
    return files;
}

} // namespace

// Each slot is one start-up case, run inside its own TestEnv.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void firstStartWritesEverything();
    void restartAfterDeletion_data();
    void restartAfterDeletion();
    void ruleCountTexts_data();
    void ruleCountTexts();
    void firstStatusRetriesWriteProtectedFile();
    void firstStatusGivesUpQuietlyOnMissingFile();
    void firstSetStopsAtFirstFailure();
    void firstSetWithoutRulesFolder();
    void firstSetGoesOnWhenPermissionsCannotBeSet();
    void fullDiskFirstStartIsCompletedNext();
    void laterStartWritesOnlyDefaultsNeverWritten();
    void startEndedBeforeADefaultsMarkWentWritesItOnce_data();
    void startEndedBeforeADefaultsMarkWentWritesItOnce();
    void startRemovesTheWritersLeftovers();
    void firstWinPosWritesTextsUnchanged();
    void mainSettingsReadBack();
    void commandLineArgumentsArePaths();
};

// Here only three of the five default target folders exist and the label reads "3 of 5". When all
// five exist, the restart test gets "All 5".
void TestStartup::firstStartWritesEverything()
{
    TestEnv env;
    for (const char *f : {"Pictures", "Music", "Downloads"})
        env.makeHomeFolder(QLatin1String(f));
    QCOMPARE(openApplication(), QStringLiteral("3 of 5 Rules are active ."));

    const auto settings = PlistReader::readFile(env.config() + QStringLiteral("com.Pelmoria.plist"));
    QVERIFY(settings);
    // The main settings file holds 40 keys after a first start.
    QCOMPARE(settings->count(), 40);
    QCOMPARE(settings->value(QStringLiteral("AS1Path_")).value_or(QString()), QStringLiteral("No source folder."));
    QCOMPARE(settings->value(QStringLiteral("AutoStartup")).value_or(QString()), QStringLiteral("False"));
    QCOMPARE(settings->value(QStringLiteral("zzzzzz20_")).value_or(QString()), QStringLiteral("False"));

    const QString prefs = env.config() + QStringLiteral("com.Pelmoria.Prefs/");
    for (const char *d : {"Rules", "Logfiles", "Logfiles/AutoSort-1", "Logfiles/AutoSort-2", ".TempFolder"})
        QVERIFY2(QFileInfo(prefs + QLatin1String(d)).isDir(), d);

    const auto pos = PlistReader::readFile(prefs + QStringLiteral("WinPos.plist"));
    QVERIFY(pos);
    QCOMPARE(pos->count(), 4);
    QCOMPARE(pos->value(QStringLiteral("WinPosLeft")).value_or(QString()), QStringLiteral("-660"));
    QCOMPARE(pos->value(QStringLiteral("WinPosTop")).value_or(QString()), QStringLiteral("-660"));

    const QStringList rules = RuleFile::ruleFileNames(prefs + QStringLiteral("Rules"));
    QCOMPARE(rules, QStringList({"00000-Rule1.plist", "00001-Rule1.plist", "00002-Rule1.plist",
                                 "00003-Rule1.plist", "00004-Rule1.plist"}));
    const QStringList exts = {"jpg", "mp3", "zip", "html", "mov"};
    const QStringList targets = {"Pictures", "Music", "Downloads", "Sites", "Movies"};
    for (int i = 0; i < rules.size(); ++i) {
        const QString path = prefs + QStringLiteral("Rules/") + rules[i];
        const auto dict = PlistReader::readFile(path);
        QVERIFY(dict);
        // 50 children are 25 key and value pairs. Children 46 and 48 must be the keys sStamp and
        // vStamp, so the key order is checked and not only the keys.
        QCOMPARE(dict->count(), 50);
        QCOMPARE(dict->children[46].firstChildText, QStringLiteral("sStamp"));
        QCOMPARE(dict->children[48].firstChildText, QStringLiteral("vStamp"));
        QCOMPARE(dict->value(QStringLiteral("vStamp")).value_or(QString()), QStringLiteral("512154"));
        QCOMPARE(dict->value(QStringLiteral("EXT_")).value_or(QString()), exts[i]);
        // Each target is the home folder plus a folder name and a trailing slash, in the same
        // order as the extensions.
        QCOMPARE(dict->value(QStringLiteral("TargetPath_")).value_or(QString()), env.home() + targets[i] + "/");
        QCOMPARE(dict->value(QStringLiteral("CurrentDateSuffix_")).value_or(QString()), QStringLiteral("-Folder"));
        QCOMPARE(dict->value(QStringLiteral("LimitDateMRange_")).value_or(QString()),
                 QStringLiteral("1010202011112020"));
        // Others may read a rule file but must not be able to write it.
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::ReadOther);
    }
}

// A second start after the user deleted part of the settings: only what is
// missing comes back, and only the way the start-up sequence brings it back.
void TestStartup::restartAfterDeletion_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QStringList>("rewritten");
    QTest::addColumn<QString>("label");
    const QString rules = QStringLiteral("/com.Pelmoria.Prefs/Rules/");
    const QStringList ruleFiles = {rules + "00000-Rule1.plist", rules + "00001-Rule1.plist",
                                   rules + "00002-Rule1.plist", rules + "00003-Rule1.plist",
                                   rules + "00004-Rule1.plist"};
    // Every file is marked before the deletion, and a marked "True~" is no
    // "True": the label shows whether the rule files were written anew.
    const QString noneOfFive = QStringLiteral("No Rule of 5 Rules are active .");
    // Deleting the main settings brings back just that file. The rule files keep their marks, so
    // no rule is active.
    QTest::newRow("main settings") << "com.Pelmoria.plist" << QStringList({"/com.Pelmoria.plist"}) << noneOfFive;
    // Deleting the prefs folder brings back every folder, the window position and all five rules
    // unmarked, so all five are active again.
    QTest::newRow("settings folder")
        << "com.Pelmoria.Prefs"
        << (QStringList({"/com.Pelmoria.Prefs", "/com.Pelmoria.Prefs/Rules", "/com.Pelmoria.Prefs/Logfiles",
                         "/com.Pelmoria.Prefs/Logfiles/AutoSort-1", "/com.Pelmoria.Prefs/Logfiles/AutoSort-2",
                         "/com.Pelmoria.Prefs/.TempFolder", "/com.Pelmoria.Prefs/WinPos.plist"})
            + ruleFiles)
        << "All 5 Rules are active .";
    // A deleted rules folder is not made again and no default comes back, which leaves an empty
    // table.
    QTest::newRow("rules folder") << "com.Pelmoria.Prefs/Rules" << QStringList() << "No Rule of 0 Rules are active .";
    // A deleted temp folder is not brought back on a later start.
    QTest::newRow("temp folder") << "com.Pelmoria.Prefs/.TempFolder" << QStringList() << noneOfFive;
    QTest::newRow("window position") << "com.Pelmoria.Prefs/WinPos.plist"
                                     << QStringList({"/com.Pelmoria.Prefs/WinPos.plist"}) << noneOfFive;
}

void TestStartup::restartAfterDeletion()
{
    QFETCH(QString, deleted);
    QFETCH(QStringList, rewritten);
    QFETCH(QString, label);
    TestEnv env;
    for (const char *f : {"Pictures", "Music", "Downloads", "Sites", "Movies"})
        env.makeHomeFolder(QLatin1String(f));
    QCOMPARE(openApplication(), QStringLiteral("All 5 Rules are active ."));

    // Mark every file so a rewrite shows, then delete.
    const QString root = env.config().chopped(1);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const auto dict = PlistReader::readFile(path);
        PlistPairs pairs;
        // Every file is a property list whose children alternate key and value. Each value gets a
        // "~", so any file written anew differs in the snapshot.
        for (int i = 0; i + 1 < dict->count(); i += 2)
            pairs.append({dict->children[i].firstChildText, dict->children[i + 1].firstChildText + "~"});
        QVERIFY(PlistTemplateWriter::write(path, pairs).ok());
    }
    const QString victim = env.config() + deleted;
    if (QFileInfo(victim).isDir())
        QVERIFY(QDir(victim).removeRecursively());
    else
        QVERIFY(QFile::remove(victim));
    // Taken after the deletion, so the comparison below counts only what the second start wrote.
    const auto before = snapshot(root);

    const QString got = openApplication();
    const auto after = snapshot(root);
    QStringList changed;
    // A key that is new in after has an empty value in before and so counts as changed. This is
    // how recreated folders, with their "<dir>" value, show up.
    for (auto i = after.begin(); i != after.end(); ++i)
        if (before.value(i.key()) != i.value())
            changed << i.key();
    changed.sort();
    rewritten.sort();
    QCOMPARE(changed, rewritten);
    // A start must never remove anything that survived the deletion.
    for (auto i = before.begin(); i != before.end(); ++i)
        QVERIFY2(after.contains(i.key()), qPrintable(i.key()));
    QCOMPARE(got, label);
}

void TestStartup::ruleCountTexts_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("text");
    // The empty table gets the no-rule wording, so 0 active is tested before all active.
    QTest::newRow("empty table") << 0 << 0 << "No Rule of 0 Rules are active .";
    QTest::newRow("all off") << 0 << 5 << "No Rule of 5 Rules are active .";
    QTest::newRow("all on") << 5 << 5 << "All 5 Rules are active .";
    QTest::newRow("some") << 3 << 5 << "3 of 5 Rules are active .";
    // One of one counts as all and keeps the plural "Rules".
    QTest::newRow("one of one") << 1 << 1 << "All 1 Rules are active .";
}

void TestStartup::ruleCountTexts()
{
    QFETCH(int, active);
    QFETCH(int, total);
    QFETCH(QString, text);
    QCOMPARE(ruleCountText(active, total), text);
}

// FirstStatus retries once after a refused write. The hook refuses while the owner lacks write
// permission, so the second try succeeds only because FirstStatus made the file writable in
// between.
void TestStartup::firstStatusRetriesWriteProtectedFile()
{
    TestEnv env;
    const QString path = Paths::mainSettingsFile();
    TestEnv::writeFile(path, "old");
    // Read-only for the owner.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    int attempts = 0;
    FaultInjection::Scope protectedOnce([&](FaultInjection::Op op, const QString &p) {
        if (op != FaultInjection::Op::WriteFile || p != path)
            return false;
        // Refused while the file is still read-only, as for a user without root.
        ++attempts;
        return !(QFile::permissions(path) & QFileDevice::WriteOwner);
    });
    QVERIFY(StartupFiles::FirstStatus().ok());
    QCOMPARE(attempts, 2);
    const auto dict = PlistReader::readFile(path);
    QVERIFY(dict);
    // The three bytes "old" are replaced by the full 40-key defaults.
    QCOMPARE(dict->count(), 40);
}

// When the settings file cannot be written at all, FirstStatus fails after one try, creates
// nothing and shows no message.
void TestStartup::firstStatusGivesUpQuietlyOnMissingFile()
{
    TestEnv env;
    MessageLog messages;
    int attempts = 0;
    FaultInjection::Scope refuse([&](FaultInjection::Op op, const QString &p) {
        const bool refused = op == FaultInjection::Op::WriteFile && p == Paths::mainSettingsFile();
        // The bool adds as 0 or 1, so only refused writes to the settings file are counted.
        attempts += refused;
        return refused;
    });
    QVERIFY(!StartupFiles::FirstStatus().ok());
    QCOMPARE(attempts, 1);
    QVERIFY(!QFileInfo::exists(Paths::mainSettingsFile()));
    QVERIFY(messages.shown.isEmpty());
    // The start-up goes on without it.
    QVERIFY(StartupFiles::ensureSettingsFiles());
    QVERIFY(QFileInfo::exists(Paths::windowPositionFile()));
    QCOMPARE(RuleFile::ruleFileNames(Paths::rulesFolder()).size(), 5);
}

// FirstSet writes the defaults in order and stops at the first refused write with a single
// message. The third file keeps its earlier bytes, and neither a fourth nor a fifth file is
// written.
void TestStartup::firstSetStopsAtFirstFailure()
{
    TestEnv env;
    MessageLog messages;
    // Only the rules folder exists, so FirstSet runs without the rest of start-up.
    QDir().mkpath(Paths::rulesFolder());
    const QString third = Paths::rulesFolder() + QStringLiteral("00002-Rule1.plist");
    TestEnv::writeFile(third, "protected");
    FaultInjection::Scope refuse([&](FaultInjection::Op op, const QString &p) {
        return op == FaultInjection::Op::WriteFile && p == third;
    });
    StartupFiles::FirstSet();
    QCOMPARE(messages.shown, QStringList({"error #IO-201 (First set)"}));
    QCOMPARE(RuleFile::ruleFileNames(Paths::rulesFolder()),
             QStringList({"00000-Rule1.plist", "00001-Rule1.plist", "00002-Rule1.plist"}));
    QCOMPARE(TestEnv::readFile(third), QByteArray("protected"));
}

void TestStartup::firstSetGoesOnWhenPermissionsCannotBeSet()
{
    // A file system that refuses permission changes still gets all five
    // default rules at the first start.
    TestEnv env;
    MessageLog messages;
    // Refuses every permission change. The rules and the table must still come out complete, with
    // no message.
    FaultInjection::Scope refuse([](FaultInjection::Op op, const QString &) {
        return op == FaultInjection::Op::SetPermissions;
    });
    QVERIFY(StartupFiles::ensureSettingsFiles());
    QCOMPARE(RuleFile::ruleFileNames(Paths::rulesFolder()),
             QStringList({"00000-Rule1.plist", "00001-Rule1.plist", "00002-Rule1.plist", "00003-Rule1.plist",
                          "00004-Rule1.plist"}));
    // The table built from disk holds all five rules.
    QCOMPARE(RuleArrayAufbauen()->size(), 5);
    QVERIFY(messages.shown.isEmpty());
}

namespace {

// The five default rule file names in write order. The first five characters are the order number.
const QStringList kDefaultRuleFiles = {"00000-Rule1.plist", "00001-Rule1.plist", "00002-Rule1.plist",
                                       "00003-Rule1.plist", "00004-Rule1.plist"};

// The names that begin with a dot in the folder, sorted by name, to show which marks or
// temporaries a start left behind.
QStringList hiddenItems(const QString &folder)
{
    QStringList hidden;
    for (const QString &name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (name.startsWith(QLatin1Char('.')))
            hidden << name;
    return hidden;
}

} // namespace

// A first start on a full disk writes the settings but none of the default
// rules; the next start writes them, and a default the user deletes after
// that stays deleted.
void TestStartup::fullDiskFirstStartIsCompletedNext()
{
    TestEnv env;
    MessageLog messages;
    // Passed to inChild as the limit for the child's start, so the default settings file just fits
    // and no rule file is written.
    const qint64 settingsBytes = PlistTemplateWriter::serialize(MainSettings{}.toPairs()).size();
    const QString complaint = TestEnv::inChild(
        [] {
            StartupFiles::ensureSettingsFiles();
            return QString();
        },
        {settingsBytes, false});
    // An empty result means the child ran to its end and returned the lambda's empty text.
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    QVERIFY(QFileInfo::exists(Paths::mainSettingsFile()));
    QVERIFY(QFileInfo::exists(Paths::windowPositionFile()));
    QCOMPARE(RuleFile::ruleFileNames(Paths::rulesFolder()), QStringList());

    // The next start writes the missing defaults. They are off because no target folder exists,
    // and only .TempFolder is left hidden.
    QCOMPARE(openApplication(), QStringLiteral("No Rule of 5 Rules are active ."));
    QCOMPARE(RuleFile::ruleFileNames(Paths::rulesFolder()), kDefaultRuleFiles);
    QCOMPARE(hiddenItems(Paths::settingsFolder()), QStringList{".TempFolder"});
    // A default deleted once all defaults are written is not written again.
    QVERIFY(QFile::remove(Paths::rulesFolder() + QStringLiteral("00001-Rule1.plist")));
    QVERIFY(StartupFiles::ensureSettingsFiles());
    QCOMPARE(RuleFile::ruleFileNames(Paths::rulesFolder()).size(), 4);
    QVERIFY(messages.shown.isEmpty());
}

// Only the defaults the first start never wrote come later: one the user
// deleted meanwhile stays deleted, a rule the user saved under a default's
// name keeps it (the default takes the next free name), and a factory reset,
// which writes all five, leaves none for later.
void TestStartup::laterStartWritesOnlyDefaultsNeverWritten()
{
    // A first start whose write of the third default is refused, leaving only the first two files.
    // ensureSettingsFiles must still return true.
    const auto firstStartFailingAtThird = [] {
        const QString third = Paths::rulesFolder() + QStringLiteral("00002-Rule1.plist");
        FaultInjection::Scope refuse([third](FaultInjection::Op op, const QString &p) {
            return op == FaultInjection::Op::WriteFile && p == third;
        });
        return StartupFiles::ensureSettingsFiles()
            && RuleFile::ruleFileNames(Paths::rulesFolder()) == kDefaultRuleFiles.mid(0, 2);
    };
    {
        TestEnv env;
        MessageLog messages;
        const QString rules = Paths::rulesFolder();
        QVERIFY(firstStartFailingAtThird());
        // The user deletes the first default and saves a rule of their own under the third
        // default's name.
        QVERIFY(QFile::remove(rules + QStringLiteral("00000-Rule1.plist")));
        TestEnv::writeFile(rules + QStringLiteral("00002-Rule1.plist"), "the user's rule");

        QVERIFY(StartupFiles::ensureSettingsFiles());
        // 00000 stays deleted. The three defaults never written do come, and the third goes to
        // 00002-Rule2.plist because its own name is taken.
        QCOMPARE(RuleFile::ruleFileNames(rules),
                 QStringList({"00001-Rule1.plist", "00002-Rule1.plist", "00002-Rule2.plist", "00003-Rule1.plist",
                              "00004-Rule1.plist"}));
        QCOMPARE(TestEnv::readFile(rules + QStringLiteral("00002-Rule1.plist")), QByteArray("the user's rule"));
        // The zip extension shows that the new file holds the third default.
        QCOMPARE(PlistReader::readFile(rules + QStringLiteral("00002-Rule2.plist"))->value(QStringLiteral("EXT_")),
                 std::optional<QString>(QStringLiteral("zip")));
        // Nothing is left to complete.
        QCOMPARE(RuleFile::removeVisibleItems(rules), QStringList());
        QVERIFY(StartupFiles::ensureSettingsFiles());
        // Once all five have been written, a start on an empty rules folder writes none.
        QCOMPARE(RuleFile::ruleFileNames(rules), QStringList());
        QVERIFY(messages.shown.isEmpty());
    }
    {
        TestEnv env;
        MessageLog messages;
        QVERIFY(firstStartFailingAtThird());
        QVERIFY(FactoryReset::resetFiles().isEmpty());
        QVERIFY(StartupFiles::ensureSettingsFiles());
        // The folder holds exactly the five files the reset wrote, none of them doubled.
        QCOMPARE(RuleFile::ruleFileNames(Paths::rulesFolder()), kDefaultRuleFiles);
    }
}

void TestStartup::startEndedBeforeADefaultsMarkWentWritesItOnce_data()
{
    QTest::addColumn<QStringList>("written"); // files holding a default, each that of its order number
    QTest::addColumn<bool>("userRule");       // 00002-Rule1.plist holds a rule of the user's
    QTest::addColumn<QStringList>("marked");  // the defaults whose marks are still there
    // The rule files expected after the next start, sorted.
    QTest::addColumn<QStringList>("after");
    // The first start: every default marked, the first one written.
    QTest::newRow("first start, after the first default")
        << QStringList{"00000-Rule1.plist"} << false << kDefaultRuleFiles << kDefaultRuleFiles;
    // A start completing the defaults: the user's rule holds the third
    // default's name, so the default went under the next free one.
    QTest::newRow("completing start, default under the next free name")
        << QStringList{"00000-Rule1.plist", "00001-Rule1.plist", "00002-Rule2.plist", "00003-Rule1.plist",
                       "00004-Rule1.plist"}
        << true << QStringList{"00002-Rule1.plist"}
        << QStringList{"00000-Rule1.plist", "00001-Rule1.plist", "00002-Rule1.plist", "00002-Rule2.plist",
                       "00003-Rule1.plist", "00004-Rule1.plist"};
}

// A start that ended between writing a default rule and removing its mark:
// the next start finds the default in its file and does not write it again.
void TestStartup::startEndedBeforeADefaultsMarkWentWritesItOnce()
{
    QFETCH(QStringList, written);
    QFETCH(bool, userRule);
    QFETCH(QStringList, marked);
    QFETCH(QStringList, after);
    TestEnv env;
    MessageLog messages;
    // The defaults' own bytes, from a start that wrote them all.
    QVERIFY(StartupFiles::ensureSettingsFiles());
    const QString rules = Paths::rulesFolder();
    QMap<QString, QByteArray> defaults;
    for (const QString &name : kDefaultRuleFiles)
        defaults.insert(name.left(5), TestEnv::readFile(rules + name));
    // The rules folder is emptied before the ended start's files are put back.
    QCOMPARE(RuleFile::removeVisibleItems(rules), QStringList());

    // What the ended start left: its rule files and the marks it had not
    // removed yet.
    for (const QString &name : written)
        TestEnv::writeFile(rules + name, defaults[name.left(5)]);
    if (userRule)
        TestEnv::writeFile(rules + "00002-Rule1.plist",
                           QByteArray(defaults["00002"]).replace("<string>zip<", "<string>pdf<"));
    for (const QString &name : marked)
        TestEnv::writeFile(Paths::settingsFolder() + ".FirstSet." + name, QByteArray());

    // No target folder exists, so none is active. The total equals the number of expected files.
    QCOMPARE(openApplication(), QStringLiteral("No Rule of %1 Rules are active .").arg(after.size()));
    QCOMPARE(RuleFile::ruleFileNames(rules), after);
    QStringList extensions;
    for (const QString &name : after)
        extensions << PlistReader::readFile(rules + name)->value(QStringLiteral("EXT_")).value_or(QString());
    // jpg and zip appear once each, so a marked default already in its file was not written a
    // second time.
    QCOMPARE(extensions.count("jpg"), 1);
    QCOMPARE(extensions.count("zip"), 1);
    QCOMPARE(extensions.count("pdf"), int(userRule));
    // Every mark is gone after the start.
    QCOMPARE(hiddenItems(Paths::settingsFolder()), QStringList{".TempFolder"});
    QVERIFY(messages.shown.isEmpty());
}

namespace {

// The names of the program's own hidden items in the folders.
QSet<QString> ownItemsIn(const QStringList &folders)
{
    // Entries whose names begin with ".pelmoria-", as full paths. QDir::System also lists broken
    // links.
    QSet<QString> items;
    for (const QString &folder : folders)
        for (const QString &name : QDir(folder).entryList({".pelmoria-*"}, QDir::AllEntries | QDir::Hidden
                                                                              | QDir::System))
            items.insert(folder + name);
    return items;
}

// Sets both access and change time to now minus the given seconds, on a link itself and not on its
// target.
void setAge(const QString &path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

// A kill during a write of the settings, the window position, the autostart
// entry or a rule file (here a file-size limit whose signal ends the writer)
// leaves a hidden temporary beside the file; the next start removes them. It
// keeps one still locked by its writer, one written a moment ago, and every
// item that merely looks alike.
void TestStartup::startRemovesTheWritersLeftovers()
{
    TestEnv env;
    MessageLog messages;
    LoginItem::setProgramPathForTesting(QStringLiteral("/usr/bin/pelmoria"));
    QVERIFY(StartupFiles::ensureSettingsFiles());
    QVERIFY(LoginItem::write(LoginItem::programPath()).ok());
    const QString rules = Paths::rulesFolder();
    const QString dotfiles = env.makeHomeFolder(QStringLiteral("dotfiles"));
    // A rule name that is a symbolic link to a file outside the rules folder. dotfiles is among
    // the watched folders, so a temporary left beside the link's target is found too.
    QVERIFY(QFile::copy(rules + QStringLiteral("00003-Rule1.plist"), dotfiles + QStringLiteral("mine.plist")));
    QVERIFY(QFile::link(dotfiles + QStringLiteral("mine.plist"), rules + QStringLiteral("00005-Rule1.plist")));
    const QStringList folders = {env.config(), Paths::settingsFolder(), rules,
                                 QFileInfo(LoginItem::entryPath()).path() + QLatin1Char('/'), dotfiles};

    // 8000 characters go past the 4096 limit given to each child, so every write is cut off.
    const PlistPairs big = {{QStringLiteral("a"), QString(8000, QLatin1Char('x'))}};
    const std::vector<std::function<void()>> killedWrites = {
        [&] { PlistTemplateWriter::write(Paths::mainSettingsFile(), big); },
        [&] { PlistTemplateWriter::write(Paths::windowPositionFile(), big); },
        [&] { PlistTemplateWriter::writeBytes(LoginItem::entryPath(), QByteArray(8000, 'x')); },
        [&] { RuleFile::writeRuleFile(rules + QStringLiteral("00001-Rule1.plist"), big); },
        [&] { RuleFile::writeNewRuleFile(rules, 7, big); },
        [&] { RuleFile::writeRuleFile(rules + QStringLiteral("00005-Rule1.plist"), big); },
        [&] { PlistTemplateWriter::write(Paths::mainSettingsFile(), big); },
    };
    QStringList leftovers;
    // Each write runs in a child that must end abnormally and leave exactly one new hidden item
    // across the watched folders.
    for (const auto &write : killedWrites) {
        const QSet<QString> before = ownItemsIn(folders);
        const QString complaint = TestEnv::inChild(
            [&] {
                // No core file from the killed child. SIGXFSZ gets its default action, so going
                // past the limit ends the process instead of just failing the write.
                const struct rlimit noCore {0, 0};
                ::setrlimit(RLIMIT_CORE, &noCore);
                std::signal(SIGXFSZ, SIG_DFL);
                write();
                // Reached only if the write was not stopped, and then this text fails the check
                // below.
                return QStringLiteral("the write went through");
            },
            {4096, false});
        QVERIFY2(complaint.contains(QStringLiteral("abnormally")), qPrintable(complaint));
        const QSet<QString> made = ownItemsIn(folders) - before;
        QCOMPARE(made.size(), 1);
        leftovers << *made.begin();
    }
    // Every leftover is made an hour old, so only the two exceptions below keep one.
    for (const QString &path : leftovers)
        setAge(path, 3600);
    // The last leftover, from the second settings write, is made new again below. The first is
    // held under an exclusive flock. Both must survive the start.
    const QString young = leftovers.takeLast();
    const QString inUse = leftovers.takeFirst();
    const int lock = ::open(QFile::encodeName(inUse).constData(), O_RDONLY | O_CLOEXEC);
    // LOCK_NB makes flock fail at once instead of waiting when another holder has the lock.
    QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);

    // Items that merely look alike, as old as the leftovers.
    const QString prefs = env.config();
    // Names close to the temporaries' pattern that differ in ending, case, folder, a missing or
    // over-long middle part, or an extra suffix. None may be removed. "hard" is the target of a
    // hard link below.
    const QStringList userFiles = {".com.Pelmoria.plist.bak", ".pelmoria-abc.com.Pelmoria.plist.writing.orig",
                                   ".pelmoria-ABC.com.Pelmoria.plist.writing", ".pelmoria-abc.WinPos.plist.writing",
                                   ".pelmoria-abc.com.Pelmoria.plist.part", ".pelmoria-.com.Pelmoria.plist.writing",
                                   ".pelmoria-abcdefghijklmn.com.Pelmoria.plist.writing", "hard"};
    for (const QString &name : userFiles)
        TestEnv::writeFile(prefs + name, "the user's");
    // A folder, a symbolic link and a second hard link under temporary-looking names must survive
    // as well.
    QVERIFY(QDir().mkdir(prefs + QStringLiteral(".pelmoria-abd.com.Pelmoria.plist.writing")));
    QVERIFY(QFile::link(QStringLiteral("com.Pelmoria.plist"),
                        prefs + QStringLiteral(".pelmoria-abe.com.Pelmoria.plist.writing")));
    QVERIFY(::link(QFile::encodeName(prefs + QStringLiteral("hard")).constData(),
                   QFile::encodeName(prefs + QStringLiteral(".pelmoria-abf.com.Pelmoria.plist.writing")).constData())
            == 0);
    const QString othersUser = prefs + QStringLiteral(".pelmoria-abg.com.Pelmoria.plist.writing");
    TestEnv::writeFile(othersUser, "another user's");
    // Only root can hand the file to another owner. Otherwise it stays the test user's.
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(othersUser).constData(), TestEnv::kNobody, TestEnv::kNobody), 0);
    // Everything in the config folder is aged, and then the young leftover is set back to now.
    for (const QString &name : QDir(prefs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        setAge(prefs + name, 3600);
    setAge(young, 0);

    // The snapshot root is the config folder's parent, so the comparison covers more than the
    // config folder alone.
    const QString root = QDir::cleanPath(env.config() + QStringLiteral(".."));
    const auto before = snapshot(root);
    QVERIFY(StartupFiles::ensureSettingsFiles());
    ::close(lock);
    auto expected = before;
    // The expected state is the snapshot minus exactly the removable leftovers. remove() returning
    // 1 shows that each one was in it.
    for (const QString &path : leftovers)
        QVERIFY2(expected.remove(path.mid(root.size())) == 1, qPrintable(path));
    const auto after = snapshot(root);
    // The per-key checks name the first differing path before the full comparison.
    for (auto i = expected.begin(); i != expected.end(); ++i)
        QVERIFY2(after.value(i.key()) == i.value(), qPrintable(i.key()));
    QCOMPARE(after, expected);
    LoginItem::setProgramPathForTesting({});
}

// With no rules folder, FirstSet writes nothing, makes no folder and shows no message.
void TestStartup::firstSetWithoutRulesFolder()
{
    TestEnv env;
    MessageLog messages;
    QDir().mkpath(Paths::settingsFolder());
    StartupFiles::FirstSet();
    QVERIFY(messages.shown.isEmpty());
    QVERIFY(!QFileInfo::exists(Paths::rulesFolder()));
}

void TestStartup::firstWinPosWritesTextsUnchanged()
{
    TestEnv env;
    QDir().mkpath(Paths::settingsFolder());
    // The window position texts are stored as given, without being parsed as numbers.
    QVERIFY(StartupFiles::FirstWinPos(QStringLiteral("12.5"), QStringLiteral("no number")).ok());
    const auto dict = PlistReader::readFile(Paths::windowPositionFile());
    QVERIFY(dict);
    QCOMPARE(dict->count(), 4);
    QCOMPARE(dict->value(WindowPosition::kLeftKey).value_or(QString()), QStringLiteral("12.5"));
    QCOMPARE(dict->value(WindowPosition::kTopKey).value_or(QString()), QStringLiteral("no number"));
}

void TestStartup::mainSettingsReadBack()
{
    MainSettings s;
    s.SubFolderStatus = true;
    s.AutoQuitStatus = true;
    s.AS2MenuIDX = 7;
    // A path with spaces and an ampersand, which must be escaped in the XML and come back
    // unchanged.
    s.AS1Path = QStringLiteral("/home/u/In & Out/");
    s.AutoStartupStatus = true;
    const auto dict = PlistReader::parse(PlistTemplateWriter::serialize(s.toPairs()));
    QVERIFY(dict);
    const auto back = MainSettings::fromDict(*dict);
    QVERIFY(back);
    QVERIFY(back->SubFolderStatus && back->AutoQuitStatus && back->AutoStartupStatus);
    QVERIFY(!back->AddFilesStatus);
    QCOMPARE(back->AS2MenuIDX, 7);
    QCOMPARE(back->AS1Path, s.AS1Path);
    // A slot 2 path never set reads back as the default text.
    QCOMPARE(back->AS2Path, QStringLiteral("No source folder."));

    // Too short a dict is not trusted.
    PlistPairs shortPairs = s.toPairs();
    // With one pair fewer than toPairs writes, fromDict returns nothing.
    shortPairs.removeLast();
    QVERIFY(!MainSettings::fromDict(*PlistReader::parse(PlistTemplateWriter::serialize(shortPairs))));
}

void TestStartup::commandLineArgumentsArePaths()
{
    // Every argument is a path: options of the toolkit too; only one leading
    // "--" is skipped; names that are no valid UTF-8 are counted, not taken.
    const char *const argv[] = {"pelmoria", "--", "--", "-platform", "a b", "/abs/x", "", "rel/y",
                                "bad-\xff", "ok-\xc3\xa9", "-\xc0\xaf"};
    // Relative arguments are joined to "/w". Of the two "--", only the first is dropped. The empty
    // argument is dropped without being counted, and the two invalid UTF-8 names are counted.
    Arguments::OpenedItems opened = Arguments::openedItems(int(std::size(argv)), argv, "/w");
    QCOMPARE(opened.paths, QStringList({"/w/--", "/w/-platform", "/w/a b", "/abs/x", "/w/rel/y",
                                        QStringLiteral("/w/ok-\u00e9")}));
    QCOMPARE(opened.unrepresentable, 2);
    // The folder of the relative ones goes to a running Pelmoria once.
    QCOMPARE(opened.folder, QStringLiteral("/w"));

    // A working folder whose own name is no UTF-8 cannot lead to a name either.
    const char *const relative[] = {"pelmoria", "a.jpg", "/abs/b.jpg"};
    // A working folder with invalid UTF-8 makes every relative argument unrepresentable, so no
    // folder is reported.
    opened = Arguments::openedItems(3, relative, "/w\xfe/");
    QCOMPARE(opened.paths, QStringList({"/abs/b.jpg"}));
    QCOMPARE(opened.unrepresentable, 1);
    QCOMPARE(opened.folder, QString());

    // Without arguments, and with "--" alone, nothing is opened.
    const char *const dashes[] = {"pelmoria", "--"};
    // argc of 2, 1 and 0: "--" alone, the program name alone, and no name at all.
    QVERIFY(Arguments::openedItems(2, dashes, "/w").paths.isEmpty());
    QVERIFY(Arguments::openedItems(1, dashes, "/w").paths.isEmpty());
    QVERIFY(Arguments::openedItems(0, dashes, "/w").paths.isEmpty());

    // The toolkit is given the program's name and nothing else.
    char name[] = "/usr/bin/pelmoria";
    // Only argv[0] and a null terminator reach the toolkit, so options among the real arguments
    // never do.
    const Arguments::ToolkitArguments toolkit(name);
    QCOMPARE(toolkit.argc, 1);
    QCOMPARE(toolkit.argv[0], name);
    QCOMPARE(toolkit.argv[1], nullptr);
    // With a null name, a fallback program name is passed instead.
    const Arguments::ToolkitArguments unnamed(nullptr);
    QCOMPARE(QByteArray(unnamed.argv[0]), QByteArray("pelmoria"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
