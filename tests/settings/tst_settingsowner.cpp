/*
 * Drives a SettingsController without any window and checks three things in each case: the
 * MainSettings it keeps in force, what ends up in the main settings file, and the order of the
 * optionsChanged and slotChanged signals it sends. Each case builds a TestEnv and makes sure the
 * settings files exist. It attaches a Heard recorder only after the starting state is set with
 * replace, so the setup's own signals are not counted. MainSettings is also checked on its own,
 * for how its per-slot setter maps onto flat fields and onto the stored key names.
 */
#include "TestEnv.h"
#include "controllers/SettingsController.h"
#include "platform/FaultInjection.h"
#include "platform/Paths.h"
#include "rules/RuleTable.h"
#include "settings/LoginItem.h"
#include "settings/SettingsFiles.h"
#include "settings/StartupFiles.h"

#include <QtTest>

// The owner of the settings in force, without any window: what it takes,
// what it writes and what it announces, in order.
class TestSettingsOwner : public QObject
{
    Q_OBJECT
private slots:
    void slotValuePicksTheSlotsOwnKeys();
    void loadRewritesAShortFileAndAnnounces();
    void saveAnnouncesOnlyChangedSlots();
    void failedSaveKeepsAndAnnouncesNothing();
    void switchOffAndResetAnnounceWhy();
};

namespace {

// What the owner announced, one line per signal.
struct Heard
{
    // One entry per signal, in the order the signals came. The tests compare the whole list, so
    // both order and repeats matter.
    QStringList lines;
    explicit Heard(SettingsController &owner)
    {
        QObject::connect(&owner, &SettingsController::optionsChanged, [this] { lines << "options"; });
        QObject::connect(&owner, &SettingsController::slotChanged, [this](int slot, SlotChange why) {
            // The name is picked by the SlotChange value taken as an int, so these names must stay
            // in the enum's order.
            const char *names[] = {"loaded", "saved", "reset", "off"};
            // Slot 2 with the value at index 1 gives the line "slot 2 saved".
            lines << QStringLiteral("slot %1 %2").arg(slot).arg(QString::fromLatin1(names[int(why)]));
        });
    }
};

} // namespace

// setSlot(2, ...) fills AutoSort2Status, AS2MenuIDX, AS2Path and AS2SubFolder in the order on,
// menu index, path, sub folder. slot(n) reads the same four back as a SlotSettings and leaves the
// other slot's fields alone.
void TestSettingsOwner::slotValuePicksTheSlotsOwnKeys()
{
    MainSettings s;
    s.setSlot(2, {true, 7, QStringLiteral("/two/"), true});
    QVERIFY(s.AutoSort2Status && s.AS2SubFolder);
    QCOMPARE(s.AS2MenuIDX, 7);
    QCOMPARE(s.AS2Path, QStringLiteral("/two/"));
    QVERIFY(s.slot(1) == MainSettings{}.slot(1)); // slot 1 untouched
    s.setSlot(1, {true, 3, QStringLiteral("/one/"), false});
    QVERIFY((s.slot(1) == SlotSettings{true, 3, QStringLiteral("/one/"), false}));
    QVERIFY((s.slot(2) == SlotSettings{true, 7, QStringLiteral("/two/"), true}));
    // The stored pairs keep their key names.
    const PlistPairs pairs = s.toPairs();
    // Index 7 of toPairs holds the slot 1 path and index 8 the slot 2 path, so any reordering of
    // the stored keys shows here.
    QCOMPARE(pairs[7].first, QStringLiteral("AS1Path_"));
    QCOMPARE(pairs[7].second, QStringLiteral("/one/"));
    QCOMPARE(pairs[8].first, QStringLiteral("AS2Path_"));
    QCOMPARE(pairs[8].second, QStringLiteral("/two/"));
}

void TestSettingsOwner::loadRewritesAShortFileAndAnnounces()
{
    TestEnv env;
    QVERIFY(StartupFiles::ensureSettingsFiles());
    RuleStore rules;
    SettingsController owner(rules);
    Heard heard(owner);
    // Too short: written anew with the defaults and read again.
    QVERIFY(PlistTemplateWriter::write(Paths::mainSettingsFile(), {{"AddFilesStatus_", "True"}}).ok());
    QCOMPARE(owner.load(), SettingsFailure::None);
    QVERIFY(owner.current() == MainSettings{});
    // optionsChanged comes first, then one slotChanged per slot in slot order.
    QCOMPARE(heard.lines, QStringList({"options", "slot 1 loaded", "slot 2 loaded"}));
    // A file that cannot be read: the failure comes back, nothing is taken.
    MainSettings on;
    on.AddFilesStatus = true;
    // A state that differs from the defaults, so the checks below can tell that a failed load
    // neither took anything nor fell back to the defaults.
    owner.replace(on);
    // Cleared so that only what the failed load sends is counted.
    heard.lines.clear();
    TestEnv::writeFile(Paths::mainSettingsFile(), "not a property list");
    QCOMPARE(owner.load(), SettingsFailure::Unreadable);
    QVERIFY(owner.current() == on);
    QVERIFY(heard.lines.isEmpty());
}

// Only slot 2 differs from the starting state, so it is the only slot announced. The
// AutoQuitStatus change is covered by the single optionsChanged.
void TestSettingsOwner::saveAnnouncesOnlyChangedSlots()
{
    TestEnv env;
    QVERIFY(StartupFiles::ensureSettingsFiles());
    // A fixed program path for the login item, set around the save and cleared at the end so that
    // later tests start without it.
    LoginItem::setProgramPathForTesting(QStringLiteral("/usr/bin/pelmoria"));
    RuleStore rules;
    SettingsController owner(rules);
    MainSettings start;
    start.setSlot(1, {true, 5, env.home(), false});
    owner.replace(start);
    // Attached after replace, so the starting state's own signals are not recorded.
    Heard heard(owner);

    MainSettings edited = start;
    edited.AutoQuitStatus = true;
    edited.setSlot(2, {false, 4, QStringLiteral("No source folder."), true});
    QVERIFY(owner.saveChanges(edited).ok);
    QVERIFY(owner.current() == edited);
    // loadMainSettings reads the file back, which shows that the save reached disk and reads back
    // equal to the edited state.
    QVERIFY(loadMainSettings().value == edited);
    QCOMPARE(heard.lines, QStringList({"options", "slot 2 saved"}));
    LoginItem::setProgramPathForTesting({});
}

// Every file write is refused while the fault scope lives. saveChanges must then report the file's
// path, leave both the state in force and the file byte for byte as they were, and send no signal.
void TestSettingsOwner::failedSaveKeepsAndAnnouncesNothing()
{
    TestEnv env;
    QVERIFY(StartupFiles::ensureSettingsFiles());
    RuleStore rules;
    SettingsController owner(rules);
    owner.replace(MainSettings{});
    Heard heard(owner);
    // The file's bytes before the save, to prove below that no partial write replaced it.
    const QByteArray before = TestEnv::readFile(Paths::mainSettingsFile());
    MainSettings edited;
    edited.SubFolderStatus = true;
    edited.setSlot(1, {true, 2, env.home(), false});
    // Returning true for every WriteFile refuses all writes until the function returns and the
    // scope ends.
    FaultInjection::Scope fault([](FaultInjection::Op op, const QString &) { return op == FaultInjection::Op::WriteFile; });
    const SettingsSaveResult saved = owner.saveChanges(edited);
    QVERIFY(!saved.ok);
    QVERIFY(saved.message.contains(Paths::mainSettingsFile()));
    QVERIFY(owner.current() == MainSettings{});
    QCOMPARE(TestEnv::readFile(Paths::mainSettingsFile()), before);
    QVERIFY(heard.lines.isEmpty());
}

void TestSettingsOwner::switchOffAndResetAnnounceWhy()
{
    TestEnv env;
    QVERIFY(StartupFiles::ensureSettingsFiles());
    RuleStore rules;
    int tables = 0;
    // Counts the store's tablePublished signals, so the reset can be shown to publish exactly one
    // new table.
    connect(&rules, &RuleStore::tablePublished, this, [&] { ++tables; });
    SettingsController owner(rules);
    MainSettings both;
    both.setSlot(1, {true, 1, env.home(), false});
    both.setSlot(2, {true, 1, env.home(), false});
    owner.replace(both);
    Heard heard(owner);

    // Switched off for this run: the file keeps it on.
    const QByteArray file = TestEnv::readFile(Paths::mainSettingsFile());
    // Only the state in force changes: the file still has slot 2 on, and a single slotChanged is
    // sent with no optionsChanged.
    owner.switchSlotOffForThisRun(2);
    QVERIFY(owner.current().slot(1).on && !owner.current().slot(2).on);
    QCOMPARE(TestEnv::readFile(Paths::mainSettingsFile()), file);
    QCOMPARE(heard.lines, QStringList({"slot 2 off"}));

    // The reset: the defaults in force, announced, and a new rule table of
    // the default rules.
    heard.lines.clear();
    QVERIFY(owner.factoryReset().isEmpty());
    QVERIFY(owner.current() == MainSettings{});
    QCOMPARE(heard.lines, QStringList({"options", "slot 1 reset", "slot 2 reset"}));
    QCOMPARE(tables, 1);
    // The new table holds the five default rules.
    QCOMPARE(rules.current()->size(), 5);
}

QTEST_GUILESS_MAIN(TestSettingsOwner)
#include "tst_settingsowner.moc"
