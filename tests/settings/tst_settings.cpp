#include "TestEnv.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "settings/SettingsFiles.h"
#include "settings/WindowPlacement.h"

#include <QtTest>

// The settings model's loader and writer, through the real files.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void intervalIndexNamesARow_data();
    void intervalIndexNamesARow();
    void loaderFailures_data();
    void loaderFailures();
    void roundTripThroughFiles();
    void windowPlacement_data();
    void windowPlacement();
};

Q_DECLARE_METATYPE(std::vector<ScreenArea>)

void TestSettings::intervalIndexNamesARow_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("first row") << "0" << 0;
    QTest::newRow("45 mins") << "5" << 5;
    QTest::newRow("last row") << "21" << 21;
    QTest::newRow("separator 6") << "6" << 0;
    QTest::newRow("separator 11") << "11" << 0;
    QTest::newRow("separator 16") << "16" << 0;
    QTest::newRow("separator 20") << "20" << 0;
    QTest::newRow("past the menu") << "22" << 0;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("not a number") << "often" << 0;
    QTest::newRow("wraps to a row as int") << "4294967299" << 0;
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
    pairs[5].second = stored;
    pairs[6].second = stored;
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
    QTest::newRow("missing") << QByteArray() << int(SettingsFailure::Unreadable);
    QTest::newRow("not xml") << QByteArray("garbage") << int(SettingsFailure::Unreadable);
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
    s.AS1Path = QStringLiteral("  /home/u/Ünter & <Kopf>/ ");
    s.AS2Path = QStringLiteral("   ");
    QVERIFY(writeMainSettings(s).ok());
    const MainSettingsRead back = loadMainSettings();
    QVERIFY(back.ok());
    QVERIFY(back.value == s);

    QVERIFY(writeWindowPosition(QStringLiteral("-12.5"), QStringLiteral("340px")).ok());
    const WindowPositionRead pos = loadWindowPosition();
    QVERIFY(pos.ok());
    QCOMPARE(pos.value.left, -12.5);
    QCOMPARE(pos.value.top, 340.0);
}

namespace {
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

    const std::vector<ScreenArea> one = {screen(0, 0, 1440, 900)};
    const QPoint centred(390, 120); // (1440 - 660) / 2, (900 - 660) / 2
    QTest::newRow("stored place") << one << 0 << QPoint(100, 120) << QPoint(100, 120);
    QTest::newRow("first start -660") << one << 0 << QPoint(-660, -660) << centred;
    QTest::newRow("left -580 stays") << one << 0 << QPoint(-580, 40) << QPoint(-580, 40);
    QTest::newRow("left -581 centres") << one << 0 << QPoint(-581, 40) << centred;
    QTest::newRow("left W-20 stays") << one << 0 << QPoint(1420, 40) << QPoint(1420, 40);
    QTest::newRow("left W-19 centres") << one << 0 << QPoint(1421, 40) << centred;
    QTest::newRow("top H-20 stays") << one << 0 << QPoint(40, 880) << QPoint(40, 880);
    QTest::newRow("top H-19 centres") << one << 0 << QPoint(40, 881) << centred;
    QTest::newRow("top 0 stays") << one << 0 << QPoint(40, 0) << QPoint(40, 0);
    // A title bar above the screen cannot be grabbed: centred.
    QTest::newRow("top -1 centres") << one << 0 << QPoint(40, -1) << centred;
    QTest::newRow("top -5000 centres") << one << 0 << QPoint(40, -5000) << centred;

    const std::vector<ScreenArea> panel = {screen(0, 0, 1440, 900, 28)};
    QTest::newRow("under the top panel") << panel << 0 << QPoint(40, 27) << centred;
    QTest::newRow("just below the panel") << panel << 0 << QPoint(40, 28) << QPoint(40, 28);

    const std::vector<ScreenArea> sideBySide = {screen(0, 0, 1440, 900), screen(1440, 0, 1920, 1080)};
    QTest::newRow("on the second screen") << sideBySide << 0 << QPoint(2000, 1000) << QPoint(2000, 1000);
    QTest::newRow("below the main screen's height on the second")
        << sideBySide << 0 << QPoint(100, 1000) << centred;
    QTest::newRow("off both") << sideBySide << 0 << QPoint(2000, 1061) << centred;
    QTest::newRow("right of both") << sideBySide << 0 << QPoint(3341, 100) << centred;

    const std::vector<ScreenArea> leftOfMain = {screen(0, 0, 1440, 900), screen(-1280, 0, 1280, 1024)};
    QTest::newRow("screen left of the main one") << leftOfMain << 0 << QPoint(-1000, 950) << QPoint(-1000, 950);

    const std::vector<ScreenArea> stacked = {screen(0, 0, 1440, 900), screen(0, 900, 1440, 900)};
    QTest::newRow("screen below the main one") << stacked << 0 << QPoint(100, 1200) << QPoint(100, 1200);

    const std::vector<ScreenArea> mainSecond = {screen(0, 0, 1920, 1080), screen(1920, 0, 1440, 900)};
    QTest::newRow("centred on the main screen") << mainSecond << 1 << QPoint(-9000, 0) << QPoint(1920 + 390, 120);

    // A screen lower than the window: its top is not put above the screen.
    QTest::newRow("small screen") << std::vector<ScreenArea>{screen(0, 0, 800, 600)} << 0 << QPoint(9000, 9000)
                                  << QPoint(70, 0);
    QTest::newRow("odd size rounds down") << std::vector<ScreenArea>{screen(0, 0, 1365, 767)} << 0
                                          << QPoint(-700, 0) << QPoint(352, 53);
    QTest::newRow("no screens") << std::vector<ScreenArea>{} << 0 << QPoint(-9000, 5) << QPoint(-9000, 5);
}

void TestSettings::windowPlacement()
{
    QFETCH(std::vector<ScreenArea>, screens);
    QFETCH(int, mainScreen);
    QFETCH(QPoint, stored);
    QFETCH(QPoint, placed);
    QCOMPARE(placeMainWindow(stored, screens, mainScreen), placed);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
