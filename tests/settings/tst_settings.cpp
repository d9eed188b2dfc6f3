#include "TestEnv.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "settings/SettingsFiles.h"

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
};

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

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
