/*
 * Checks the settings loader and writer, the login item, factory reset and window placement by
 * reading and writing real files inside a TestEnv, which the file tests create first so that Paths
 * points into its folders. Data-driven tests add rows in a _data slot and read each row's columns
 * by name with QFETCH. Failures come two ways: FaultInjection hooks that refuse chosen file
 * operations by path and are cleared once the call is done, and TestEnv::inChild, which runs a
 * lambda in a child process, for some rows as the user nobody, and returns an empty string when
 * all went as expected. The parent then compares file bytes, modes, owners and link targets.
 */
#include "TestEnv.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/FaultInjection.h"
#include "settings/FactoryReset.h"
#include "settings/LoginItem.h"
#include "settings/SettingsFiles.h"
#include "settings/SettingsSave.h"
#include "settings/StartupFiles.h"
#include "settings/WindowPlacement.h"

#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// The settings model's loader and writer, through the real files.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // Each slot with a _data twin runs once per row the twin adds.
    void intervalIndexNamesARow_data();
    void intervalIndexNamesARow();
    void loaderFailures_data();
    void loaderFailures();
    void roundTripThroughFiles();
    void loginItemExecLine_data();
    void loginItemExecLine();
    void loginItemWrittenAndRemoved();
    void saveKeepsSettingsAndLoginItemInStep();
    void fullDiskKeepsEverySettingsFile();
    void failedPutBackKeepsTheNewSettingsWhole();
    void saveWritesWhereTheLinksLead();
    void refusedSaveKeepsTheSettingsLink_data();
    void refusedSaveKeepsTheSettingsLink();
    void laterSaveKeepsTheFilesMode_data();
    void laterSaveKeepsTheFilesMode();
    void factoryResetEmptiesRulesWithoutRecursion();
    void windowPlacement_data();
    void windowPlacement();
};

// Registered so the screen list can be a test data column in windowPlacement_data.
Q_DECLARE_METATYPE(std::vector<ScreenArea>)

void TestSettings::intervalIndexNamesARow_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("first row") << "0" << 0;
    QTest::newRow("45 mins") << "5" << 5;
    QTest::newRow("last row") << "21" << 21;
    // Rows 6, 11, 16 and 20 read as 0, like out-of-range text, so these indices are separators and
    // not selectable rows.
    QTest::newRow("separator 6") << "6" << 0;
    QTest::newRow("separator 11") << "11" << 0;
    QTest::newRow("separator 16") << "16" << 0;
    QTest::newRow("separator 20") << "20" << 0;
    QTest::newRow("past the menu") << "22" << 0;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("not a number") << "often" << 0;
    // 4294967299 is 2^32 + 3; cut to 32 bits it would give row 3, a real row, so this checks that
    // the loader refuses the value instead of truncating it.
    QTest::newRow("wraps to a row as int") << "4294967299" << 0;
    // Only the leading digits count: "9 rows" gives 9.
    QTest::newRow("leading number") << "9 rows" << 9;
}

void TestSettings::intervalIndexNamesARow()
{
    QFETCH(QString, stored);
    QFETCH(int, read);
    TestEnv env;
    QDir().mkpath(env.config());
    MainSettings s;
    PlistPairs pairs = s.toPairs();
    // The same text goes into pairs 5 and 6, which the checks below expect to be read as
    // AS1MenuIDX and AS2MenuIDX, so this depends on the order toPairs() gives.
    pairs[5].second = stored;
    pairs[6].second = stored;
    // Written with the template writer so that any text, even text that is not a number, reaches
    // the file as it stands.
    QVERIFY(PlistTemplateWriter::write(Paths::mainSettingsFile(), pairs).ok());
    const MainSettingsRead r = loadMainSettings();
    QVERIFY(r.ok());
    QCOMPARE(r.value.AS1MenuIDX, read);
    QCOMPARE(r.value.AS2MenuIDX, read);
}

void TestSettings::loaderFailures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("failure");
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // An empty array means no file is written, so the loader meets a missing file and reports it
    // like unparseable bytes, as Unreadable.
    QTest::newRow("missing") << QByteArray() << int(SettingsFailure::Unreadable);
    QTest::newRow("not xml") << QByteArray("garbage") << int(SettingsFailure::Unreadable);
    // A well-formed plist with a single key is reported as TooShort, not as Unreadable.
    QTest::newRow("too short") << head + "<key>SubFolderStatus_</key><string>True</string></dict></plist>"
                               << int(SettingsFailure::TooShort);
}

void TestSettings::loaderFailures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, failure);
    TestEnv env;
    QDir().mkpath(env.config());
    if (!bytes.isEmpty())
        TestEnv::writeFile(Paths::mainSettingsFile(), bytes);
    QCOMPARE(int(loadMainSettings().failure), failure);
}

void TestSettings::roundTripThroughFiles()
{
    TestEnv env;
    QDir().mkpath(Paths::settingsFolder());
    MainSettings s;
    s.AddFilesStatus = true;
    s.AutoSort2Status = true;
    s.AS1MenuIDX = 21;
    // Leading and trailing blanks, a non-ASCII letter and the XML-special & and < must come back
    // unchanged, so the writer escapes them and neither side trims.
    s.AS1Path = QStringLiteral("  /home/u/Ünter & <Kopf>/ ");
    // A path of blanks alone is kept as it is, not emptied.
    s.AS2Path = QStringLiteral("   ");
    QVERIFY(writeMainSettings(s).ok());
    const MainSettingsRead back = loadMainSettings();
    QVERIFY(back.ok());
    // Whole-struct equality covers every field, not only the ones set here.
    QVERIFY(back.value == s);

    // The position is written as text: "-12.5" keeps its sign and fraction, and "340px" reads as
    // 340, so the loader takes a leading number and ignores the rest.
    QVERIFY(writeWindowPosition(QStringLiteral("-12.5"), QStringLiteral("340px")).ok());
    const WindowPositionRead pos = loadWindowPosition();
    QVERIFY(pos.ok());
    QCOMPARE(pos.value.left, -12.5);
    QCOMPARE(pos.value.top, 340.0);
}

void TestSettings::loginItemExecLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec"); // as it stands in the file, after "Exec="
    QTest::newRow("plain") << "/usr/bin/pelmoria" << R"("/usr/bin/pelmoria")";
    QTest::newRow("blanks") << "/home/u/My Apps/pelmoria" << R"("/home/u/My Apps/pelmoria")";
    // Two layers of escaping show in the file: inside the quotes a double quote, dollar, backtick
    // or backslash gets a backslash, then every backslash of the value is doubled again, so a
    // double quote becomes \\" and one backslash becomes four.
    QTest::newRow("double quote") << "/opt/a\"b/pelmoria" << R"("/opt/a\\"b/pelmoria")";
    QTest::newRow("dollar and backtick") << "/opt/$HOME`x`/pelmoria" << R"("/opt/\\$HOME\\`x\\`/pelmoria")";
    QTest::newRow("backslash") << "/opt/a\\b/pelmoria" << R"("/opt/a\\\\b/pelmoria")";
    // A percent sign is doubled so it is not read as a field code.
    QTest::newRow("percent") << "/opt/100%/pelmoria" << R"("/opt/100%%/pelmoria")";
    QTest::newRow("non-ASCII") << "/opt/Ünter/pelmoria" << R"("/opt/Ünter/pelmoria")";
    // A path that is not absolute, or one holding a line end that would split the entry's lines,
    // gives no text at all; a null exec marks these rows.
    QTest::newRow("relative") << "bin/pelmoria" << QString();
    QTest::newRow("line end") << "/opt/a\nb/pelmoria" << QString();
}

void TestSettings::loginItemExecLine()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    const std::optional<QByteArray> text = LoginItem::entryText(program);
    if (exec.isNull()) {
        QVERIFY(!text);
        return;
    }
    QVERIFY(text);
    // Checked line by line, so the entry's other lines may stand in any order.
    const QStringList lines = QString::fromUtf8(*text).split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("[Desktop Entry]")));
    QVERIFY(lines.contains(QStringLiteral("Type=Application")));
    // On failure the whole entry is printed.
    QVERIFY2(lines.contains(QStringLiteral("Exec=") + exec), qPrintable(QString::fromUtf8(*text)));
}

void TestSettings::loginItemWrittenAndRemoved()
{
    TestEnv env;
    const QString path = LoginItem::entryPath();
    // The entry lies in the autostart folder under the environment's config folder.
    QCOMPARE(path, env.config() + "autostart/com.Pelmoria.Startup.desktop");
    QVERIFY(LoginItem::remove().ok()); // nothing there: no failure
    QVERIFY(LoginItem::write(QStringLiteral("/usr/bin/pelmoria")).ok());
    QVERIFY(TestEnv::readFile(path).contains("Exec=\"/usr/bin/pelmoria\"\n"));
    QVERIFY(LoginItem::write(QStringLiteral("/opt/new/pelmoria")).ok()); // replaced whole
    QVERIFY(TestEnv::readFile(path).contains("Exec=\"/opt/new/pelmoria\"\n"));
    // A relative program path is refused, as entryText gives nothing for it.
    QVERIFY(!LoginItem::write(QStringLiteral("relative/pelmoria")).ok());
    QVERIFY(LoginItem::remove().ok());
    QVERIFY(!QFileInfo::exists(path));
}

void TestSettings::saveKeepsSettingsAndLoginItemInStep()
{
    TestEnv env;
    QDir().mkpath(Paths::settingsFolder());
    // Fixes the program path the login item points at, so the Exec line does not depend on where
    // the test binary runs; it is reset to empty at the end.
    LoginItem::setProgramPathForTesting(QStringLiteral("/usr/bin/pelmoria"));
    // FirstStatus writes the first start's settings file, whose bytes are the reference for saving
    // the defaults.
    QVERIFY(StartupFiles::FirstStatus().ok());
    const QByteArray firstStart = TestEnv::readFile(Paths::mainSettingsFile());

    // Defaults saved give the first start's bytes exactly.
    QVERIFY(saveMainSettingsAndLoginItem(MainSettings{}).ok);
    QCOMPARE(TestEnv::readFile(Paths::mainSettingsFile()), firstStart);

    MainSettings on;
    on.AutoStartupStatus = true;
    on.AS1Path = QStringLiteral("/home/u/A & <B>/");
    QVERIFY(saveMainSettingsAndLoginItem(on).ok);
    // Turning AutoStartupStatus on creates the login item along with the settings.
    QVERIFY(QFileInfo::exists(LoginItem::entryPath()));
    QVERIFY(loadMainSettings().value == on);

    // The login item cannot be removed: the settings file keeps its content.
    FaultInjection::install([](FaultInjection::Op op, const QString &path) {
        return op == FaultInjection::Op::Remove && path.endsWith(QStringLiteral(".desktop"));
    });
    const SettingsSaveResult failed = saveMainSettingsAndLoginItem(MainSettings{});
    // Cleared right after the call, so the checks and later tests run without refusals.
    FaultInjection::install({});
    QVERIFY(!failed.ok);
    QVERIFY2(failed.message.contains(LoginItem::entryPath()), qPrintable(failed.message));
    // Settings and login item stay in step: with the entry still present, the file still says auto
    // start is on.
    QVERIFY(loadMainSettings().value == on);
    QVERIFY(QFileInfo::exists(LoginItem::entryPath()));

    // The settings file cannot be written: nothing changes, and the message names it.
    FaultInjection::install([](FaultInjection::Op op, const QString &) { return op == FaultInjection::Op::WriteFile; });
    const SettingsSaveResult refused = saveMainSettingsAndLoginItem(MainSettings{});
    FaultInjection::install({});
    QVERIFY(!refused.ok);
    QVERIFY(refused.message.contains(Paths::mainSettingsFile()));
    QVERIFY(loadMainSettings().value == on);
    LoginItem::setProgramPathForTesting({});
}

// A full disk (a file-size limit in a child process) while the settings, the
// login item or the window position are written: the old file stays whole
// and the failure is reported.
void TestSettings::fullDiskKeepsEverySettingsFile()
{
    TestEnv env;
    // Creates the default files, whose bytes must still be there after the child's failed writes.
    QVERIFY(StartupFiles::ensureSettingsFiles());
    LoginItem::setProgramPathForTesting(QStringLiteral("/usr/bin/pelmoria"));
    const QByteArray settings = TestEnv::readFile(Paths::mainSettingsFile());
    const QByteArray position = TestEnv::readFile(Paths::windowPositionFile());
    // The {100, false} argument gives the child a 100-byte file-size limit; the lambda's text is
    // empty when all went as expected and is printed by QVERIFY2 otherwise.
    const QString complaint = TestEnv::inChild(
        [] {
            MainSettings changed;
            changed.AutoStartupStatus = true;
            changed.AS1Path = QStringLiteral("/home/u/Inbox/");
            const SettingsSaveResult saved = saveMainSettingsAndLoginItem(changed);
            // The failure reported must be the settings file's, and the login item must not have
            // been created after it.
            if (saved.ok || !saved.message.contains(Paths::mainSettingsFile()))
                return QStringLiteral("Save Changes reported: %1 %2").arg(saved.ok).arg(saved.message);
            if (QFileInfo::exists(LoginItem::entryPath()))
                return QStringLiteral("the login item was written after a failed save");
            // 400 digits cannot fit under the limit; the write must be reported as failed, and the
            // old file is compared in the parent below.
            if (writeWindowPosition(QString(400, QLatin1Char('1')), QStringLiteral("170")).ok())
                return QStringLiteral("the window position was reported as written");
            return QString();
        },
        {100, false});
    // The parent set the program path, so the parent resets it.
    LoginItem::setProgramPathForTesting({});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    // Compared after the child has exited: the old bytes of both files must be intact.
    QCOMPARE(TestEnv::readFile(Paths::mainSettingsFile()), settings);
    QCOMPARE(TestEnv::readFile(Paths::windowPositionFile()), position);
}

// The login item cannot be written for lack of space, and the old settings
// (larger than the new ones) cannot be put back either: the new settings stay
// whole and the message says both.
void TestSettings::failedPutBackKeepsTheNewSettingsWhole()
{
    TestEnv env;
    QVERIFY(StartupFiles::ensureSettingsFiles());
    MainSettings large;
    // A path of over 3000 characters makes the old settings file larger than the 2048-byte limit
    // below, so it cannot be put back.
    large.AS1Path = QStringLiteral("/home/u/") + QString(3000, QLatin1Char('a')) + QLatin1Char('/');
    QVERIFY(writeMainSettings(large).ok());
    // A 2500-character program path makes the login item too large for 2048 bytes, while the new
    // settings, with default paths, still fit.
    LoginItem::setProgramPathForTesting(QStringLiteral("/opt/") + QString(2500, QLatin1Char('p')));
    const QString complaint = TestEnv::inChild(
        [] {
            MainSettings on;
            on.AutoStartupStatus = true;
            const SettingsSaveResult saved = saveMainSettingsAndLoginItem(on);
            // The message must name the entry and say that the old settings could not be put back.
            if (saved.ok || !saved.message.contains(LoginItem::entryPath())
                || !saved.message.contains(QStringLiteral("could not be put back")))
                return QStringLiteral("Save Changes reported: %1 %2").arg(saved.ok).arg(saved.message);
            return QString();
        },
        {2048, false});
    LoginItem::setProgramPathForTesting({});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    MainSettings on;
    on.AutoStartupStatus = true;
    // The file holds the new settings byte for byte, and no login item exists.
    QCOMPARE(TestEnv::readFile(Paths::mainSettingsFile()), PlistTemplateWriter::serialize(on.toPairs()));
    QVERIFY(!QFileInfo::exists(LoginItem::entryPath()));
}

// Settings kept in a dotfile repository: the config folder is a link into
// it, and the settings file and the autostart entry are relative links from
// there. "Save Changes" writes where the system resolves the links, so the
// next start reads what was saved; the file that lies where the links' texts
// lead once ".." is cleaned by spelling is left alone.
void TestSettings::saveWritesWhereTheLinksLead()
{
    TestEnv env;
    const QString home = env.home();
    const QString repo = env.makeHomeFolder(QStringLiteral("dotfiles/config"));
    // A relative link: home/.config leads to home/dotfiles/config.
    QVERIFY(QFile::link(QStringLiteral("dotfiles/config"), home + QStringLiteral(".config")));
    // The config folder the code sees is the link itself, so every path goes through it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral(".config")));
    // Resolved from the link's own folder, home/dotfiles/config, "../" leads to the plist in
    // home/dotfiles; cleaned by spelling from home/.config it would reach the one directly in home
    // instead.
    QVERIFY(QFile::link(QStringLiteral("../pelmoria.plist"), repo + QStringLiteral("com.Pelmoria.plist")));
    QDir().mkpath(repo + QStringLiteral("autostart"));
    // Likewise "../../start.desktop" from home/dotfiles/config/autostart leads to
    // home/dotfiles/start.desktop, while by spelling from home/.config/autostart it would be
    // home/start.desktop.
    QVERIFY(QFile::link(QStringLiteral("../../start.desktop"),
                        repo + QStringLiteral("autostart/com.Pelmoria.Startup.desktop")));
    // The defaults are created through the links, so the real file appears in the dotfiles folder.
    QVERIFY(StartupFiles::ensureSettingsFiles());
    const QString real = home + QStringLiteral("dotfiles/pelmoria.plist");
    QVERIFY(loadMainSettings().value == MainSettings{});
    QVERIFY(QFileInfo(real).isFile());
    // A decoy where the spelled-out path would lead; it must keep its bytes.
    TestEnv::writeFile(home + QStringLiteral("pelmoria.plist"), "another file");

    LoginItem::setProgramPathForTesting(QStringLiteral("/usr/bin/pelmoria"));
    MainSettings edited;
    edited.AutoStartupStatus = true;
    edited.AS1Path = QStringLiteral("/home/u/Inbox/");
    const SettingsSaveResult saved = saveMainSettingsAndLoginItem(edited);
    LoginItem::setProgramPathForTesting({});
    QVERIFY2(saved.ok, qPrintable(saved.message));
    QVERIFY(loadMainSettings().value == edited);
    QCOMPARE(TestEnv::readFile(real), PlistTemplateWriter::serialize(edited.toPairs()));
    QVERIFY(TestEnv::readFile(home + QStringLiteral("dotfiles/start.desktop")).contains("Exec=\"/usr/bin/pelmoria\""));
    // The decoy is untouched, and no entry appears at the spelled-out place.
    QCOMPARE(TestEnv::readFile(home + QStringLiteral("pelmoria.plist")), QByteArray("another file"));
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("start.desktop")));
    // symLinkTarget gives an absolute path without the trailing slash that makeHomeFolder's result
    // carries, hence chopped(1).
    QCOMPARE(QFile::symLinkTarget(home + QStringLiteral(".config")), repo.chopped(1));
    // The save writes through both links instead of replacing them with plain files.
    QVERIFY(QFileInfo(repo + QStringLiteral("com.Pelmoria.plist")).isSymLink());
    QVERIFY(QFileInfo(repo + QStringLiteral("autostart/com.Pelmoria.Startup.desktop")).isSymLink());
}

void TestSettings::refusedSaveKeepsTheSettingsLink_data()
{
    QTest::addColumn<bool>("targetThere"); // the file the link leads to exists before the save
    QTest::addColumn<bool>("asNobody");    // the login item's folder refuses the user; else the seam refuses
    QTest::newRow("dangling link, login item refused") << false << false;
    QTest::newRow("dangling link, login folder read-only") << false << true;
    QTest::newRow("link to a file, login folder read-only") << true << true;
}

// "Save Changes" writes the settings where the settings file's link leads,
// then cannot write the login item: what the link led to is put back (a
// file the save created is removed again), and the link stays as it was.
void TestSettings::refusedSaveKeepsTheSettingsLink()
{
    QFETCH(bool, targetThere);
    QFETCH(bool, asNobody);
    // Handing files to nobody needs root; the seam row runs as any user.
    if (asNobody && ::geteuid() != 0)
        QSKIP("Handing the test's files to the user nobody needs root; this run is not root.");
    TestEnv env;
    QVERIFY(StartupFiles::ensureSettingsFiles());
    const QString file = Paths::mainSettingsFile();
    // The settings file is replaced by an absolute link to a file in a dotfiles folder.
    const QString target = env.makeHomeFolder(QStringLiteral("dotfiles")) + QStringLiteral("pelmoria.plist");
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::link(target, file));
    MainSettings old;
    old.AddFilesStatus = true;
    const QByteArray before = PlistTemplateWriter::serialize(old.toPairs());
    // Without targetThere the link dangles, so the save creates the target and putting back must
    // remove it again.
    if (targetThere)
        TestEnv::writeFile(target, before);
    const QString autostart = QFileInfo(LoginItem::entryPath()).path();
    QVERIFY(QDir().mkpath(autostart));
    if (asNobody) {
        env.handOverToNobody();
        // 0555 lets nobody list the autostart folder but not create the entry in it.
        QCOMPARE(::chmod(QFile::encodeName(autostart).constData(), 0555), 0);
    }
    LoginItem::setProgramPathForTesting(QStringLiteral("/usr/bin/pelmoria"));
    const QString complaint = TestEnv::inChild(
        [asNobody] {
            // When asNobody is set the predicate returns false for every operation, so the refusal
            // comes from the folder's mode; otherwise writes of .desktop files are refused.
            FaultInjection::Scope refuse([asNobody](FaultInjection::Op op, const QString &path) {
                return !asNobody && op == FaultInjection::Op::WriteFile && path.endsWith(QStringLiteral(".desktop"));
            });
            MainSettings on;
            on.AutoStartupStatus = true;
            const SettingsSaveResult saved = saveMainSettingsAndLoginItem(on);
            // The save must fail naming the entry, and "put back" must not appear, because
            // restoring the settings succeeded.
            if (saved.ok || !saved.message.contains(LoginItem::entryPath()) || saved.message.contains("put back"))
                return QStringLiteral("Save Changes reported: %1 %2").arg(saved.ok).arg(saved.message);
            return QString();
        },
        {-1, asNobody});
    LoginItem::setProgramPathForTesting({});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    // The link still points at the same target, and the target exists only if it did before.
    QVERIFY(QFileInfo(file).isSymLink());
    QCOMPARE(QFile::symLinkTarget(file), target);
    QCOMPARE(QFileInfo::exists(target), targetThere);
    if (targetThere)
        QCOMPARE(TestEnv::readFile(target), before);
    QVERIFY(!QFileInfo::exists(LoginItem::entryPath()));
}

void TestSettings::laterSaveKeepsTheFilesMode_data()
{
    QTest::addColumn<uint>("mode");
    // -1 means no file-size limit.
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<bool>("firstStart");
    QTest::addColumn<bool>("written");
    QTest::addColumn<uint>("modeAfter");
    QTest::addColumn<uint>("group"); // the file's group before the save
    // Nobody's id, used here as the file's group too.
    const uint own = TestEnv::kNobody;
    // A later save leaves a read-only file read-only and fails.
    QTest::newRow("save, read-only file") << 0444u << qint64(-1) << false << false << 0444u << own;
    // 100 bytes is too small for the settings; the failed write must not change the mode.
    QTest::newRow("save, private file, disk full") << 0600u << qint64(100) << false << false << 0600u << own;
    QTest::newRow("save, private file") << 0600u << qint64(-1) << false << true << 0600u << own;
    // Restored as root, then handed back with a change of owner only: the
    // group is one the owner is not in and cannot be given again.
    QTest::newRow("save, group one is not in") << 0640u << qint64(-1) << false << true << 0640u << 0u;
    // Only the first start's writer may make the file writable and try again.
    QTest::newRow("first start, read-only file") << 0444u << qint64(-1) << true << true << 0644u << own;
}

// As a user who is not root, the owner of the settings file.
void TestSettings::laterSaveKeepsTheFilesMode()
{
    if (::geteuid() != 0)
        QSKIP("Handing the test's files to the user nobody needs root; this run is not root.");
    QFETCH(uint, mode);
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, firstStart);
    QFETCH(bool, written);
    QFETCH(uint, modeAfter);
    QFETCH(uint, group);
    TestEnv env;
    QVERIFY(StartupFiles::ensureSettingsFiles());
    MainSettings old;
    old.AddFilesStatus = true;
    QVERIFY(writeMainSettings(old).ok());
    const QString path = Paths::mainSettingsFile();
    const QByteArray before = TestEnv::readFile(path);
    // Gives the test's files to nobody; the chown and chmod below then set the settings file's
    // owner, group and mode from the row.
    env.handOverToNobody();
    QCOMPARE(::chown(QFile::encodeName(path).constData(), TestEnv::kNobody, gid_t(group)), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
    const QString complaint = TestEnv::inChild(
        [&] {
            // Run as nobody, the child does either the first start's write or a later save of the
            // defaults, and the result must match written.
            const bool ok = firstStart ? StartupFiles::FirstStatus().ok() : saveMainSettingsAndLoginItem({}).ok;
            return ok == written ? QString() : QStringLiteral("the save gave %1").arg(ok);
        },
        {sizeLimit, true});
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the permission bits are compared; 07777 masks out the file type.
    QCOMPARE(st.st_mode & 07777, mode_t(modeAfter));
    // The owner stays nobody, including after a save that succeeded.
    QCOMPARE(st.st_uid, uid_t(TestEnv::kNobody));
    // A successful save leaves the defaults; a refused one leaves the old bytes.
    if (written)
        QVERIFY(loadMainSettings().value == MainSettings{});
    else
        QCOMPARE(TestEnv::readFile(path), before);
}

void TestSettings::factoryResetEmptiesRulesWithoutRecursion()
{
    TestEnv env;
    QVERIFY(StartupFiles::ensureSettingsFiles());
    const QString rules = Paths::rulesFolder();
    TestEnv::writeFile(rules + "notes.txt", "the user's");
    TestEnv::writeFile(rules + ".hidden", "kept");
    // The default first rule file is removed so that a folder holding a file can take its name.
    QVERIFY(QFile::remove(rules + "00000-Rule1.plist"));
    TestEnv::writeFile(rules + "00000-Rule1.plist/inside.txt", "a folder that holds something");
    QDir().mkpath(rules + "empty-folder");
    QVERIFY(LoginItem::write(QStringLiteral("/usr/bin/pelmoria")).ok());
    MainSettings changed;
    changed.AddFilesStatus = true;
    QVERIFY(writeMainSettings(changed).ok());

    const QStringList problems = FactoryReset::resetFiles();
    // Only the folder that holds something is reported as a problem.
    QCOMPARE(problems, QStringList({rules + "00000-Rule1.plist"}));
    QVERIFY(QFileInfo::exists(rules + "00000-Rule1.plist/inside.txt")); // never removed recursively
    // Hidden entries stay; other files and empty folders are removed.
    QVERIFY(QFileInfo::exists(rules + ".hidden"));
    QVERIFY(!QFileInfo::exists(rules + "notes.txt"));
    QVERIFY(!QFileInfo::exists(rules + "empty-folder"));
    // The first default takes the next free name; the others their own.
    QStringList names = QDir(rules).entryList({"*.plist"}, QDir::Files);
    // The folder holds the name 00000-Rule1.plist, so the first default is written as
    // 00000-Rule2.plist; the other four take 00001 to 00004.
    QCOMPARE(names, QStringList({"00000-Rule2.plist", "00001-Rule1.plist", "00002-Rule1.plist", "00003-Rule1.plist",
                                 "00004-Rule1.plist"}));
    QVERIFY(loadMainSettings().value == MainSettings{});
    QVERIFY(!QFileInfo::exists(LoginItem::entryPath()));
}

namespace {
// The available area is the full geometry shortened at the top by panelTop: screen(0, 0, 1440,
// 900, 28) is available from y 28 and is 872 high.
ScreenArea screen(int x, int y, int w, int h, int panelTop = 0)
{
    return {QRect(x, y, w, h), QRect(x, y + panelTop, w, h - panelTop)};
}
} // namespace

void TestSettings::windowPlacement_data()
{
    QTest::addColumn<std::vector<ScreenArea>>("screens");
    QTest::addColumn<int>("mainScreen");
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("placed");
    QTest::addColumn<QSize>("window"); // empty: the rule of reachable title bars alone

    const std::vector<ScreenArea> one = {screen(0, 0, 1440, 900)};
    const QPoint centred(390, 120); // (1440 - 660) / 2, (900 - 660) / 2
    QTest::newRow("stored place") << one << 0 << QPoint(100, 120) << QPoint(100, 120) << QSize();
    // -660 in both is out of reach, so the window is centred.
    QTest::newRow("first start -660") << one << 0 << QPoint(-660, -660) << centred << QSize();
    // At x -580 a 660-wide window still shows 80 pixels; one pixel further left is centred.
    QTest::newRow("left -580 stays") << one << 0 << QPoint(-580, 40) << QPoint(-580, 40) << QSize();
    QTest::newRow("left -581 centres") << one << 0 << QPoint(-581, 40) << centred << QSize();
    // The left edge may lie up to 20 pixels from the right edge: 1440 - 20 = 1420 stays and 1421
    // centres; the top likewise up to 900 - 20 = 880.
    QTest::newRow("left W-20 stays") << one << 0 << QPoint(1420, 40) << QPoint(1420, 40) << QSize();
    QTest::newRow("left W-19 centres") << one << 0 << QPoint(1421, 40) << centred << QSize();
    QTest::newRow("top H-20 stays") << one << 0 << QPoint(40, 880) << QPoint(40, 880) << QSize();
    QTest::newRow("top H-19 centres") << one << 0 << QPoint(40, 881) << centred << QSize();
    QTest::newRow("top 0 stays") << one << 0 << QPoint(40, 0) << QPoint(40, 0) << QSize();
    // A title bar above the screen cannot be grabbed: centred.
    QTest::newRow("top -1 centres") << one << 0 << QPoint(40, -1) << centred << QSize();
    QTest::newRow("top -5000 centres") << one << 0 << QPoint(40, -5000) << centred << QSize();

    const std::vector<ScreenArea> panel = {screen(0, 0, 1440, 900, 28)};
    // The top must not lie under a 28-pixel panel: 27 centres and 28 stays.
    QTest::newRow("under the top panel") << panel << 0 << QPoint(40, 27) << centred << QSize();
    QTest::newRow("just below the panel") << panel << 0 << QPoint(40, 28) << QPoint(40, 28) << QSize();

    const std::vector<ScreenArea> sideBySide = {screen(0, 0, 1440, 900), screen(1440, 0, 1920, 1080)};
    // A point counts if it lies within any screen: (2000, 1000) is on the 1080-high second screen.
    QTest::newRow("on the second screen") << sideBySide << 0 << QPoint(2000, 1000) << QPoint(2000, 1000) << QSize();
    // x 100 lies on the first screen, and 1000 is below that screen's 900.
    QTest::newRow("below the main screen's height on the second")
        << sideBySide << 0 << QPoint(100, 1000) << centred << QSize();
    // 1080 - 20 = 1060, so 1061 is off both screens.
    QTest::newRow("off both") << sideBySide << 0 << QPoint(2000, 1061) << centred << QSize();
    // The second screen ends at 1440 + 1920 = 3360, and 3341 is past 3340.
    QTest::newRow("right of both") << sideBySide << 0 << QPoint(3341, 100) << centred << QSize();

    const std::vector<ScreenArea> leftOfMain = {screen(0, 0, 1440, 900), screen(-1280, 0, 1280, 1024)};
    // A negative x on a screen left of the main one stays; y 950 is within that 1024-high screen.
    QTest::newRow("screen left of the main one") << leftOfMain << 0 << QPoint(-1000, 950) << QPoint(-1000, 950) << QSize();

    const std::vector<ScreenArea> stacked = {screen(0, 0, 1440, 900), screen(0, 900, 1440, 900)};
    QTest::newRow("screen below the main one") << stacked << 0 << QPoint(100, 1200) << QPoint(100, 1200) << QSize();

    const std::vector<ScreenArea> mainSecond = {screen(0, 0, 1920, 1080), screen(1920, 0, 1440, 900)};
    // mainScreen indexes screens: centring uses screen 1, starting at x 1920 and sized 1440 x 900,
    // which gives 1920 + 390 and 120.
    QTest::newRow("centred on the main screen") << mainSecond << 1 << QPoint(-9000, 0) << QPoint(1920 + 390, 120) << QSize();

    // A screen lower than the window: its top is not put above the screen.
    QTest::newRow("small screen") << std::vector<ScreenArea>{screen(0, 0, 800, 600)} << 0 << QPoint(9000, 9000)
                                  << QPoint(70, 0) << QSize();
    // As on the small screen, where (800 - 660) / 2 = 70 and the negative top is raised to 0:
    // (1365 - 660) / 2 = 352.5 and (767 - 660) / 2 = 53.5 round down to 352 and 53.
    QTest::newRow("odd size rounds down") << std::vector<ScreenArea>{screen(0, 0, 1365, 767)} << 0
                                          << QPoint(-700, 0) << QPoint(352, 53) << QSize();
    // With no screens the stored point is returned as given.
    QTest::newRow("no screens") << std::vector<ScreenArea>{} << 0 << QPoint(-9000, 5) << QPoint(-9000, 5) << QSize();

    // With the window's size, no part of it nor of the title bar above it
    // (30 pixels) starts off the available area of its screen, whatever the
    // display scale (1.5 on 1280 x 900 leaves 853 x 600; a window stored at
    // scale 1 and the centring can fall off).
    const QSize mainWin(800, 372);
    QTest::newRow("fits: kept") << one << 0 << QPoint(100, 120) << QPoint(100, 120) << mainWin;
    // 1000 + 800 passes 1440, so x becomes 1440 - 800 = 640.
    QTest::newRow("off the right: brought in") << one << 0 << QPoint(1000, 120) << QPoint(640, 120) << mainWin;
    // 800 + 372 passes 900, so y becomes 900 - 372 = 528.
    QTest::newRow("off the bottom: brought in") << one << 0 << QPoint(100, 800) << QPoint(100, 528) << mainWin;
    QTest::newRow("off the left: brought in") << one << 0 << QPoint(-580, 40) << QPoint(0, 40) << mainWin;
    // On 853 x 600 the window moves to 853 - 800 = 53 and 600 - 372 = 228.
    QTest::newRow("scaled screen, stored at scale 1")
        << std::vector<ScreenArea>{screen(0, 0, 853, 600)} << 0 << QPoint(560, 300) << QPoint(53, 228) << mainWin;
    // Centring gives x 96 here, still off the right (96 + 800 = 896), so 53; the negative centred
    // top goes down to 30, the title bar's height.
    QTest::newRow("scaled screen, first start")
        << std::vector<ScreenArea>{screen(0, 0, 853, 600)} << 0 << QPoint(-660, -660) << QPoint(53, 30) << mainWin;
    // On 1092 x 614 the centred x 216 fits (216 + 800 = 1016), and the negative top becomes 30.
    QTest::newRow("first start at 1.25 on 1366 x 768")
        << std::vector<ScreenArea>{screen(0, 0, 1092, 614)} << 0 << QPoint(-660, -660) << QPoint(216, 30) << mainWin;
    QTest::newRow("first start at 1.5 on 1280 x 800")
        << std::vector<ScreenArea>{screen(0, 0, 853, 533)} << 0 << QPoint(-660, -660) << QPoint(53, 30) << mainWin;
    // A top of 0 leaves no room for the title bar, so y becomes 30; at a panel's edge 28 + 30 =
    // 58, and on the second screen 10 becomes 30.
    QTest::newRow("stored at the top: title bar below it") << one << 0 << QPoint(100, 0) << QPoint(100, 30) << mainWin;
    QTest::newRow("stored at a top panel's edge: title bar below it")
        << panel << 0 << QPoint(100, 28) << QPoint(100, 58) << mainWin;
    QTest::newRow("stored at the top of the second screen")
        << sideBySide << 0 << QPoint(2000, 10) << QPoint(2000, 30) << mainWin;
    // When the window cannot fit, the left and top rules win: x 0 and y 28 + 30 = 58, though the
    // bottom passes 300.
    QTest::newRow("screen smaller than the window: title bar at the top-left corner")
        << std::vector<ScreenArea>{screen(0, 0, 640, 300, 28)} << 0 << QPoint(-660, -660) << QPoint(0, 58) << mainWin;
    // 30 + 370 = 400 fills the 640 x 400 screen exactly.
    QTest::newRow("2.0 on 1280 x 800, the window scrolled to fit")
        << std::vector<ScreenArea>{screen(0, 0, 640, 400)} << 0 << QPoint(-660, -660) << QPoint(0, 30)
        << QSize(640, 370);
    // The centred place already lies below 28 + 30, and its bottom at 492 fits within 900.
    QTest::newRow("under a top panel: below it") << panel << 0 << QPoint(-660, -660) << QPoint(390, 120) << mainWin;
    // Kept inside the second screen: 1440 + 1920 - 800 = 2560 and 1080 - 372 = 708.
    QTest::newRow("second screen: inside that one")
        << sideBySide << 0 << QPoint(3000, 900) << QPoint(2560, 708) << mainWin;
}

void TestSettings::windowPlacement()
{
    QFETCH(std::vector<ScreenArea>, screens);
    QFETCH(int, mainScreen);
    QFETCH(QPoint, stored);
    QFETCH(QPoint, placed);
    QFETCH(QSize, window);
    // One call does the whole placement; an empty size applies only the rule of reachable title
    // bars.
    QCOMPARE(placeMainWindow(stored, screens, mainScreen, window), placed);
}

// Runs the tests under a QCoreApplication without a GUI; the moc include supplies the meta-object
// code for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
