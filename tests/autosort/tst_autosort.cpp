#include "tst_autosort.h"

#include "TestEnv.h"
#include "autosort/AutoSortLog.h"
#include "autosort/AutoSortThreadClass.h"
#include "settings/IntervalTable.h"
#include "autosort/NextSortTime.h"
#include "autosort/SchedulerTick.h"
#include "platform/FaultInjection.h"
#include "platform/FileOps.h"
#include "platform/OwnItems.h"
#include "platform/Paths.h"

#include <QLocale>
#include <QTimeZone>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SchedulerTick;

namespace {

QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

QString actionName(SlotAction a)
{
    switch (a) {
    case SlotAction::None: return QStringLiteral("none");
    case SlotAction::Start: return QStringLiteral("start");
    case SlotAction::DisableTimer: return QStringLiteral("disable");
    case SlotAction::Refused: return QStringLiteral("refused");
    case SlotAction::NotReached: return QStringLiteral("not reached");
    case SlotAction::TakeBack: return QStringLiteral("take back");
    }
    return {};
}

QString standingText(const std::optional<SlotStanding> &p)
{
    if (!p)
        return QStringLiteral("-");
    switch (*p) {
    case SlotStanding::DueFirst: return QStringLiteral("due first");
    case SlotStanding::DueLater: return QStringLiteral("due later");
    case SlotStanding::Off: return QStringLiteral("off");
    case SlotStanding::OnAgain: return QStringLiteral("on again");
    }
    return {};
}

// "HH:mm" on 7 March 2011, or unset for "".
std::optional<QDateTime> onTheDay(const QString &hhmm)
{
    if (hhmm.isEmpty())
        return std::nullopt;
    return QDateTime(QDate(2011, 3, 7), QTime::fromString(hhmm, QStringLiteral("HH:mm")), Qt::UTC);
}

QStringList names(const AutoSortThreadClass &scan, const QString &base)
{
    QStringList out;
    for (const ScanEntry &e : scan.Dateien) {
        // The path is the folder's path and the entry's place below it.
        if (!e.Pfad.startsWith(base) || !e.Pfad.endsWith(QLatin1Char('/') + e.Name))
            return {QStringLiteral("bad path ") + e.Pfad};
        out << e.Pfad.mid(base.size());
    }
    return out;
}

void makeFileRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
}

// A folder with one of everything the scan has a rule for. Names that are
// not UTF-8 cannot be removed by name, so the tree removes them itself.
struct ScanTree
{
    TestEnv env;
    QString w = make(env);
    ~ScanTree()
    {
        ::unlink((QFile::encodeName(w) + "bad\xff.txt").constData());
        ::unlink((QFile::encodeName(w + "Sub/") + "also\xc3(.jpg").constData());
    }
    static QString make(const TestEnv &env);
};

QString ScanTree::make(const TestEnv &env)
{
    const QString w = env.makeHomeFolder("Watched");
    TestEnv::writeFile(w + "a.txt", "a");
    TestEnv::writeFile(w + ".DS_Store", "x");
    TestEnv::writeFile(w + ".hidden", "x");
    TestEnv::writeFile(w + "Tool.app/Contents/Info.plist", "x");
    TestEnv::writeFile(w + ".Hidden.app/Contents/Info.plist", "x");
    TestEnv::writeFile(w + "Sub/p.jpg", "p");
    TestEnv::writeFile(w + "Sub/Deeper/q.jpg", "q");
    TestEnv::writeFile(w + ".cache/data.bin", "d");
    TestEnv::writeFile(w + "Upper.APP/x", "x");
    // The file layer's own items: a partial copy and a folder set aside.
    TestEnv::writeFile(w + ".pelmoria-1x2y.part", "half");
    TestEnv::writeFile(w + ".pelmoria-3z4w.old/keep.txt", "old");
    const QString outside = env.makeHomeFolder("Outside");
    TestEnv::writeFile(outside + "far.txt", "far");
    QDir().mkpath(outside + "Folder");
    [&] {
        QVERIFY(::symlink(QFile::encodeName(outside + "far.txt").constData(), QFile::encodeName(w + "ln.txt").constData()) == 0);
        QVERIFY(::symlink(QFile::encodeName(outside + "Folder").constData(), QFile::encodeName(w + "dirlink").constData()) == 0);
        QVERIFY(::symlink("/nowhere/at/all", QFile::encodeName(w + "dead.lnk").constData()) == 0);
        makeFileRaw(QFile::encodeName(w) + "bad\xff.txt");
        QVERIFY(QDir().mkpath(w + "Sub"));
        makeFileRaw(QFile::encodeName(w + "Sub/") + "also\xc3(.jpg");
    }();
    return w;
}

} // namespace

// ---- interval table and next sort time -------------------------------------

void TstAutoSort::nextSortTime_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime morning = at(2011, 3, 7, 10, 30, 17);
    QTest::newRow("5 mins") << 0 << "5 mins" << morning << at(2011, 3, 7, 10, 35, 17);
    QTest::newRow("45 mins is 45") << 5 << "45 mins" << morning << at(2011, 3, 7, 11, 15, 17);
    QTest::newRow("15 mins over midnight") << 2 << "15 mins" << at(2011, 3, 7, 23, 50) << at(2011, 3, 8, 0, 5);
    QTest::newRow("hour") << 7 << "hour" << morning << at(2011, 3, 7, 11, 30, 17);
    QTest::newRow("12 hours over a month end") << 10 << "12 hours" << at(2023, 2, 28, 20, 0) << at(2023, 3, 1, 8, 0);
    QTest::newRow("5 hours over a year end") << 9 << "5 hours" << at(2011, 12, 31, 22, 0) << at(2012, 1, 1, 3, 0);
    QTest::newRow("Day over a year end") << 12 << "Day" << at(2011, 12, 31, 9, 15) << at(2012, 1, 1, 9, 15);
    QTest::newRow("2 Days over a month end") << 13 << "2 Days" << at(2011, 1, 31, 9, 0) << at(2011, 2, 2, 9, 0);
    QTest::newRow("5 Days") << 15 << "5 Days" << at(2011, 2, 26, 9, 0) << at(2011, 3, 3, 9, 0);
    QTest::newRow("Week") << 17 << "Week" << morning << at(2011, 3, 14, 10, 30, 17);
    QTest::newRow("3 Weeks") << 19 << "3 Weeks" << morning << at(2011, 3, 28, 10, 30, 17);
    QTest::newRow("Month is 28 days") << 21 << "Month" << at(2011, 3, 1, 8, 0) << at(2011, 3, 29, 8, 0);
    QTest::newRow("Month in a leap February") << 21 << "Month" << at(2024, 2, 1, 8, 0) << at(2024, 2, 29, 8, 0);
    for (int separator : {6, 11, 16, 20})
        QTest::addRow("separator %d", separator) << separator << "-" << morning << morning;
    QTest::newRow("before the table") << -1 << "" << morning << morning;
    QTest::newRow("past the table") << 22 << "" << morning << morning;
}

void TstAutoSort::nextSortTime()
{
    QFETCH(int, row);
    QFETCH(QString, label);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, expected);
    QCOMPARE(GetNextSortTime(row, now), expected);
    if (row >= 0 && row < int(kIntervalTable.size()))
        QCOMPARE(QString::fromLatin1(kIntervalTable[size_t(row)].label), label);
}

void TstAutoSort::daysKeepTheClockTimeAcrossSummerTime()
{
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid())
        QSKIP("no time zone data");
    // Summer time begins at 02:00 on 31 March 2024.
    const QDateTime noon(QDate(2024, 3, 30), QTime(12, 0), berlin);
    const QDateTime day = GetNextSortTime(12, noon);
    QCOMPARE(day.time(), QTime(12, 0));
    QCOMPARE(day.date(), QDate(2024, 3, 31));
    QCOMPARE(noon.secsTo(day), 23 * 3600);
    // Hours are elapsed time: 01:30 plus one hour is 03:30 on the clock.
    const QDateTime night(QDate(2024, 3, 31), QTime(1, 30), berlin);
    QCOMPARE(night.secsTo(GetNextSortTime(7, night)), 3600);
    QCOMPARE(GetNextSortTime(7, night).time(), QTime(3, 30));
}

// ---- scheduler tick ---------------------------------------------------------

void TstAutoSort::tick_data()
{
    QTest::addColumn<bool>("on1");
    QTest::addColumn<QString>("time1");
    QTest::addColumn<bool>("busy1");
    QTest::addColumn<bool>("on2");
    QTest::addColumn<QString>("time2");
    QTest::addColumn<bool>("busy2");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pill1");
    QTest::addColumn<QString>("pill2");
    QTest::addColumn<QString>("action1");
    QTest::addColumn<QString>("action2");

    QTest::newRow("both off") << false << "" << false << false << "" << false << "10:00"
                              << false << "" << "-" << "-" << "disable" << "disable";
    QTest::newRow("slot 1 first") << true << "10:00" << false << true << "10:20" << false << "09:59"
                                  << true << "10:00  07/03/11" << "due first" << "due later" << "none" << "none";
    QTest::newRow("slot 2 first") << true << "10:30" << false << true << "10:20" << false << "09:00"
                                  << true << "10:20  07/03/11" << "due later" << "due first" << "none" << "none";
    QTest::newRow("equal times") << true << "10:20" << false << true << "10:20" << false << "09:59"
                                 << true << "10:20  07/03/11" << "due first" << "due first" << "none" << "none";
    QTest::newRow("only slot 1") << true << "10:00" << false << false << "08:00" << false << "09:00"
                                 << true << "10:00  07/03/11" << "due first" << "off" << "none" << "disable";
    QTest::newRow("only slot 2") << false << "08:00" << false << true << "10:20" << false << "09:00"
                                 << true << "10:20  07/03/11" << "off" << "due first" << "disable" << "none";
    // A slot on without a next sort time is not due and fails nothing: the
    // other slot is still handled.
    QTest::newRow("both on, slot 1 unarmed") << true << "" << false << true << "09:00" << false << "09:00"
                                             << true << "" << "-" << "-" << "none" << "start";
    QTest::newRow("only slot on, unarmed") << true << "" << false << false << "" << false << "09:00"
                                           << true << "" << "-" << "-" << "none" << "disable";
    // The label shows the times as they were before the tick started a run.
    QTest::newRow("due now") << true << "09:00" << false << false << "" << false << "09:00"
                             << true << "09:00  07/03/11" << "due first" << "off" << "start" << "disable";
    QTest::newRow("both due") << true << "09:00" << false << true << "09:10" << false << "09:30"
                              << true << "09:00  07/03/11" << "due first" << "due later" << "start" << "start";
    QTest::newRow("slot 1 still running") << true << "09:00" << true << true << "09:00" << false << "09:30"
                                          << true << "09:00  07/03/11" << "due first" << "due first"
                                          << "refused" << "not reached";
    QTest::newRow("slot 1 still running, slot 2 off") << true << "09:00" << true << false << "" << false << "09:30"
                                                      << true << "09:00  07/03/11" << "due first" << "off"
                                                      << "refused" << "not reached";
    QTest::newRow("slot 1 running, not due") << true << "11:00" << true << true << "09:00" << false << "09:30"
                                             << true << "09:00  07/03/11" << "due later" << "due first"
                                             << "none" << "start";
    QTest::newRow("slot 2 still running") << true << "11:00" << false << true << "09:00" << true << "09:30"
                                          << true << "09:00  07/03/11" << "due later" << "due first"
                                          << "none" << "refused";
}

void TstAutoSort::tick()
{
    QFETCH(bool, on1);
    QFETCH(QString, time1);
    QFETCH(bool, busy1);
    QFETCH(bool, on2);
    QFETCH(QString, time2);
    QFETCH(bool, busy2);
    QFETCH(QString, now);

    // Intervals longer than any gap in the table: no time is taken back.
    const std::array<SlotState, 2> states{SlotState{on1, onTheDay(time1), 10, busy1},
                                         SlotState{on2, onTheDay(time2), 9, busy2}};
    const QDateTime when = *onTheDay(now);
    const Decision d = DecideTick(states, when);

    QTEST(d.display.visible, "visible");
    QTEST(d.display.text, "text");
    QTEST(standingText(d.display.standing[0]), "pill1");
    QTEST(standingText(d.display.standing[1]), "pill2");
    QTEST(actionName(d.slot[0].action), "action1");
    QTEST(actionName(d.slot[1].action), "action2");
    // A started slot is next due one interval after this tick.
    if (d.slot[0].action == SlotAction::Start)
        QCOMPARE(d.slot[0].nextSortTime, when.addSecs(12 * 3600));
    if (d.slot[1].action == SlotAction::Start)
        QCOMPARE(d.slot[1].nextSortTime, when.addSecs(5 * 3600));
}

void TstAutoSort::tickStartsOnlyWhatItReaches()
{
    // Both timers fire in the same second: the first tick starts the run and
    // moves the next sort time on; the second finds it in the future.
    SlotState s1{true, at(2011, 3, 7, 10, 0), 5, false};
    const SlotState off{};
    const QDateTime now = at(2011, 3, 7, 10, 0, 0).addMSecs(300);
    Decision d = DecideTick({s1, off}, now);
    QCOMPARE(d.slot[0].action, SlotAction::Start);
    QCOMPARE(d.slot[0].nextSortTime, now.addSecs(45 * 60));
    s1.nextSortTime = d.slot[0].nextSortTime;
    s1.runActive = true;
    d = DecideTick({s1, off}, now.addMSecs(200));
    QCOMPARE(d.slot[0].action, SlotAction::None);
    QCOMPARE(d.display.text, QStringLiteral("10:45  07/03/11"));

    // A run longer than its interval: refused at every tick while it runs,
    // the next sort time unchanged; started at the first tick after it.
    const QDateTime later = s1.nextSortTime->addSecs(7 * 60);
    d = DecideTick({s1, off}, later);
    QCOMPARE(d.slot[0].action, SlotAction::Refused);
    s1.runActive = false;
    d = DecideTick({s1, off}, later.addSecs(1));
    QCOMPARE(d.slot[0].action, SlotAction::Start);
    QCOMPARE(d.slot[0].nextSortTime, later.addSecs(1 + 45 * 60));

    // A separator row leaves the time as it is: due again at the next tick.
    const SlotState separator{true, at(2011, 3, 7, 10, 0), 6, false};
    d = DecideTick({separator, off}, now);
    QCOMPARE(d.slot[0].nextSortTime, now);
}

void TstAutoSort::clockSetBackTakesTheTimeBack()
{
    // The clock went back a day after the slot was armed: its time, now more
    // than one interval ahead, is taken back to one interval from now, for
    // each slot on its own; a time within one interval stays.
    const QDateTime now = at(2011, 3, 6, 10, 0);
    const SlotState ahead1{true, at(2011, 3, 7, 10, 45), 5, false};  // 45 mins
    const SlotState ahead2{true, at(2011, 3, 7, 11, 0), 7, true};    // 1 hour, running
    Decision d = DecideTick({ahead1, ahead2}, now);
    QCOMPARE(actionName(d.slot[0].action), QStringLiteral("take back"));
    QCOMPARE(d.slot[0].nextSortTime, now.addSecs(45 * 60));
    QCOMPARE(actionName(d.slot[1].action), QStringLiteral("take back"));
    QCOMPARE(d.slot[1].nextSortTime, now.addSecs(3600));

    const SlotState within{true, now.addSecs(45 * 60), 5, false};
    const SlotState off{};
    d = DecideTick({within, off}, now);
    QCOMPARE(actionName(d.slot[0].action), QStringLiteral("none"));
    d = DecideTick({within, off}, now.addSecs(-1));
    QCOMPARE(actionName(d.slot[0].action), QStringLiteral("take back"));
}

void TstAutoSort::nextSortTimeText()
{
    QCOMPARE(NextSortTimeText(at(2011, 3, 7, 9, 5)), QStringLiteral("09:05  07/03/11"));
    QCOMPARE(NextSortTimeText(at(2000, 12, 31, 23, 59, 59)), QStringLiteral("23:59  31/12/00"));
    QCOMPARE(NextSortTimeText(at(2011, 3, 7, 0, 0)), QStringLiteral("00:00  07/03/11"));
}

// ---- folder scan ------------------------------------------------------------

void TstAutoSort::scanFolderAlone()
{
    ScanTree tree;
    const QString &w = tree.w;
    AutoSortThreadClass scan;
    scan.Dateien.push_back({"/stale", "stale"}); // emptied first
    QVERIFY(scan.GetFilesToSort(w, false));
    // Bundles whatever their name, visible files and links (also to a folder
    // and to nothing); no folder entered, no hidden file, no own item, no
    // name that is not UTF-8.
    QCOMPARE(names(scan, w), (QStringList{".Hidden.app", "Tool.app", "Upper.APP", "a.txt", "dead.lnk", "dirlink",
                                          "ln.txt"}));
    // A link stands for itself, not for what it points to.
    QCOMPARE(scan.Dateien.back().Pfad, w + "ln.txt");
}

void TstAutoSort::scanWithSubfolders()
{
    ScanTree tree;
    const QString &w = tree.w;
    AutoSortThreadClass scan;
    QVERIFY(scan.GetFilesToSort(w, true));
    // Hidden folders are entered; hidden bundles are not taken; a subfolder's
    // items stand where it stands; own items are neither taken nor entered.
    QCOMPARE(names(scan, w), (QStringList{".cache/data.bin", "Sub/Deeper/q.jpg", "Sub/p.jpg", "Tool.app", "Upper.APP",
                                          "a.txt", "dead.lnk", "dirlink", "ln.txt"}));
}

void TstAutoSort::scanOrderIsTheRuleLoaders()
{
    TestEnv env;
    const QString w = env.makeHomeFolder("Order");
    for (const char *n : {"b.txt", "B.txt", "a.txt", "z.txt", "\xc3\xa9t\xc3\xa9.txt", "10.txt", "9.txt"})
        TestEnv::writeFile(w + QString::fromUtf8(n), "x");
    TestEnv::writeFile(w + "m/inner.txt", "x");
    AutoSortThreadClass scan;
    QVERIFY(scan.GetFilesToSort(w, true));
    QStringList expected{"10.txt", "9.txt", "B.txt", "a.txt", "b.txt", "m/inner.txt", "z.txt", "été.txt"};
    QCOMPARE(names(scan, w), expected);
    // The same again.
    QVERIFY(scan.GetFilesToSort(w, true));
    QCOMPARE(names(scan, w), expected);
}

void TstAutoSort::scanOfAFolderThatCannotBeRead()
{
    TestEnv env;
    AutoSortThreadClass scan;
    QVERIFY(!scan.GetFilesToSort(env.home() + "Missing", false));
    QVERIFY(!scan.GetFilesToSort(env.home() + "Missing", true));
    TestEnv::writeFile(env.home() + "plain.txt", "x");
    QVERIFY(!scan.GetFilesToSort(env.home() + "plain.txt", false));
    QVERIFY(scan.Dateien.empty());

    if (::geteuid() == 0)
        QSKIP("root reads every folder");
    const QString w = env.makeHomeFolder("W");
    TestEnv::writeFile(w + "a.txt", "a");
    TestEnv::writeFile(w + "Locked/b.txt", "b");
    TestEnv::writeFile(w + "c.txt", "c");
    QFile::setPermissions(w + "Locked", QFileDevice::WriteOwner);
    QVERIFY(scan.GetFilesToSort(w, true));
    QFile::setPermissions(w + "Locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(names(scan, w), (QStringList{"a.txt", "c.txt"}));
}

void TstAutoSort::ownTemporaryNamesAreTheFileLayers()
{
    // The names the file layer gives its partial copies and set-aside items
    // are the names the scan keeps away from.
    TestEnv env;
    env.makeSettingsFolder();
    const QString dir = env.makeHomeFolder("T");
    TestEnv::writeFile(dir + "src.txt", QByteArray(200000, 'x'));
    TestEnv::writeFile(env.home() + "other.txt", "other");
    QDir().mkpath(dir + "InTheWay");
    QStringList seen;
    {
        FaultInjection::Scope hook([&](FaultInjection::Op op, const QString &path) {
            if (op == FaultInjection::Op::Copy) {
                for (const QString &n : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                    if (n != "src.txt" && n != "InTheWay" && n != "copy.txt")
                        seen << n;
            } else if (op == FaultInjection::Op::Exchange || op == FaultInjection::Op::UnnamedFile) {
                // Take the way of file systems without an exchange (set the old
                // item aside) and without unnamed files (a named partial copy).
                return true;
            } else if (op == FaultInjection::Op::Rename) {
                const QString n = QFileInfo(path).fileName();
                if (n != "copy.txt" && n != "InTheWay")
                    seen << n;
            }
            return false;
        });
        QVERIFY(FileOps::copy(dir + "src.txt", dir + "copy.txt").ok());
        QVERIFY(FileOps::replace(env.home() + "other.txt", dir + "InTheWay", false).ok());
    }
    QVERIFY(seen.size() >= 2);
    for (const QString &n : seen)
        QVERIFY2(OwnItems::isOwnTemporaryName(n), qPrintable(n));
    QVERIFY(!OwnItems::isOwnTemporaryName(QStringLiteral(".pelmoria")));
    QVERIFY(!OwnItems::isOwnTemporaryName(QStringLiteral("pelmoria-1.part")));
}

// ---- log ----------------------------------------------------------------------

void TstAutoSort::logFileNameAndClosingLine()
{
    QCOMPARE(AutoSortLog::fileName(QDate(2011, 3, 7)), QStringLiteral("Log-2011-03-07.txt"));
    QCOMPARE(AutoSortLog::fileName(QDate(2024, 12, 31)), QStringLiteral("Log-2024-12-31.txt"));
    QCOMPARE(AutoSortLog::fileName(QDate(987, 1, 5)), QStringLiteral("Log-987-01-05.txt"));

    TestEnv env;
    const QDateTime when(QDate(2011, 3, 7), QTime(9, 5));
    const QLocale l = QLocale::system();
    const QString start2 = QStringLiteral("---< Auto Sort 2 - Log file closed on     ");
    QCOMPARE(start2.size(), 42);
    QCOMPARE(AutoSortLog(2).closingLine(when), start2 + l.toString(when.date(), QLocale::ShortFormat) + "      "
                                                   + l.toString(when.time(), QLocale::ShortFormat) + " >---\n");
    QVERIFY(AutoSortLog(1).closingLine(when).startsWith("---< Auto Sort 1 - Log file closed on     "));
    QCOMPARE(AutoSortLog(1).folderPath(), Paths::settingsFolder() + "Logfiles/AutoSort-1/");
    QCOMPARE(AutoSortLog(2).folderPath(), Paths::settingsFolder() + "Logfiles/AutoSort-2/");
}

void TstAutoSort::logWriteAppendsExactTextAndCreatesFolders()
{
    TestEnv env; // no settings folder at all: every level is made
    AutoSortLog log(1);
    const QDateTime day1(QDate(2011, 3, 7), QTime(23, 59));
    log.AddEntry(QStringLiteral("/w/Grüße.txt"), true, QStringLiteral("/T/"));
    log.AddEntry(QStringLiteral("/w/b.jpg"), false, QStringLiteral("/T/2011-03-07/"));
    const QString first = QStringLiteral("Source path:\n/w/Grüße.txt\nCopied to Target path:\n/T/\n"
                                         "Source path:\n/w/b.jpg\nMoved to Target path:\n/T/2011-03-07/\n");
    QCOMPARE(log.LogFileText(), first);
    log.Close(day1);
    QVERIFY(log.LogFileText().isEmpty());
    const QString file1 = log.folderPath() + "Log-2011-03-07.txt";
    QCOMPARE(TestEnv::readFile(file1), (first + log.closingLine(day1)).toUtf8());

    // A second run of the day appends its block; nothing between the blocks.
    log.AddEntry("/w/c", true, "/T/");
    log.Close(day1);
    const QString second = QStringLiteral("Source path:\n/w/c\nCopied to Target path:\n/T/\n") + log.closingLine(day1);
    QCOMPARE(TestEnv::readFile(file1), (first + log.closingLine(day1) + second).toUtf8());

    // The slot's folder deleted by the user is made again; a run closed after
    // midnight writes into the new day's file.
    QVERIFY(QDir(log.folderPath()).removeRecursively());
    const QDateTime day2 = day1.addSecs(120);
    log.AddEntry("/w/d", false, "/T/");
    log.Close(day2);
    QCOMPARE(TestEnv::readFile(log.folderPath() + "Log-2011-03-08.txt"),
             (QStringLiteral("Source path:\n/w/d\nMoved to Target path:\n/T/\n") + log.closingLine(day2)).toUtf8());
    QVERIFY(!QFile::exists(file1));
}

void TstAutoSort::logWriteFailureKeepsTextAndFile()
{
    TestEnv env;
    AutoSortLog log(2);
    const QDateTime when(QDate(2011, 3, 7), QTime(10, 0));
    const QString file = log.folderPath() + "Log-2011-03-07.txt";
    log.AddEntry("/w/a", true, "/T/");
    log.Close(when);
    const QByteArray before = TestEnv::readFile(file);

    log.AddEntry("/w/b", false, "/T/");
    const QString pending = QStringLiteral("Source path:\n/w/b\nMoved to Target path:\n/T/\n") + log.closingLine(when);
    {
        // The write stops half-way, as on a full disk.
        FaultInjection::Scope hook([&](FaultInjection::Op op, const QString &path) {
            return op == FaultInjection::Op::WriteFile && path == file;
        });
        QVERIFY_THROWS_EXCEPTION(NilObjectFailure, log.Close(when));
    }
    QCOMPARE(TestEnv::readFile(file), before);
    QCOMPARE(log.LogFileText(), pending);

    {
        FaultInjection::Scope hook([&](FaultInjection::Op op, const QString &) {
            return op == FaultInjection::Op::CreateFolder;
        });
        QVERIFY_THROWS_EXCEPTION(NilObjectFailure, log.Write(when));
    }
    // The Logfiles folder replaced by a file: nothing can be made there.
    QVERIFY(QDir(Paths::logFolder()).removeRecursively());
    TestEnv::writeFile(Paths::settingsFolder() + "Logfiles", "not a folder");
    QVERIFY_THROWS_EXCEPTION(NilObjectFailure, log.Close(when));
    QCOMPARE(log.LogFileText(), pending + log.closingLine(when));

    // Once the folder is back, everything kept goes out ahead of the new lines.
    QVERIFY(QFile::remove(Paths::settingsFolder() + "Logfiles"));
    log.AddEntry("/w/c", true, "/T/");
    log.Close(when);
    QCOMPARE(TestEnv::readFile(file),
             (pending + log.closingLine(when) + "Source path:\n/w/c\nCopied to Target path:\n/T/\n"
              + log.closingLine(when)).toUtf8());
}

void TstAutoSort::pendingTextIsFlushedAtQuit()
{
    TestEnv env;
    AutoSortLog log(1);
    const QDateTime when(QDate(2011, 3, 7), QTime(10, 0));
    QVERIFY(log.FlushPending(when));
    QVERIFY(!QFileInfo::exists(log.folderPath()));
    log.AddEntry("/w/a", true, "/T/");
    QVERIFY(log.FlushPending(when));
    QCOMPARE(TestEnv::readFile(log.folderPath() + "Log-2011-03-07.txt"),
             (QStringLiteral("Source path:\n/w/a\nCopied to Target path:\n/T/\n") + log.closingLine(when)).toUtf8());
    QVERIFY(log.LogFileText().isEmpty());
}

// Written as the run goes, the day's file ends exactly as one write at the
// run's end would leave it; a block that a run left open gets one closing
// line at quit; a write that fails keeps the text for the next, and writes
// nothing twice.
void TstAutoSort::logWrittenAsItGoesIsTheSameFile()
{
    const QDateTime when(QDate(2011, 3, 7), QTime(10, 0));
    const QStringList sources{"/w/a", "/w/b", "/w/c", "/w/d"};
    QByteArray atTheEnd;
    {
        TestEnv env;
        AutoSortLog log(1);
        for (const QString &source : sources)
            log.AddEntry(source, source == "/w/b", "/T/");
        log.Close(when);
        atTheEnd = TestEnv::readFile(log.folderPath() + "Log-2011-03-07.txt");
    }

    TestEnv env;
    AutoSortLog log(1);
    const QString file = log.folderPath() + "Log-2011-03-07.txt";
    QVERIFY(log.writePending(when)); // nothing to write: no file made
    QVERIFY(!QFileInfo::exists(file));
    log.AddEntry(sources[0], false, "/T/");
    log.AddEntry(sources[1], true, "/T/");
    QVERIFY(log.writePending(when));
    QVERIFY(log.LogFileText().isEmpty());
    QCOMPARE(TestEnv::readFile(file), atTheEnd.left(TestEnv::readFile(file).size()));
    log.AddEntry(sources[2], false, "/T/");
    {
        FaultInjection::Scope full([&](FaultInjection::Op op, const QString &path) {
            return op == FaultInjection::Op::WriteFile && path == file;
        });
        const QByteArray before = TestEnv::readFile(file);
        QVERIFY(!log.writePending(when));
        QCOMPARE(TestEnv::readFile(file), before);
    }
    log.AddEntry(sources[3], false, "/T/");
    QVERIFY(log.writePending(when));
    log.Close(when);
    QCOMPARE(TestEnv::readFile(file), atTheEnd);

    // A run that ended early: its lines are on disk, and the quit adds the
    // one closing line, once.
    log.AddEntry("/w/e", false, "/T/");
    QVERIFY(log.writePending(when));
    QVERIFY(log.blockOpen());
    QVERIFY(log.FlushPending(when));
    QVERIFY(log.FlushPending(when));
    QCOMPARE(TestEnv::readFile(file),
             atTheEnd + (QStringLiteral("Source path:\n/w/e\nMoved to Target path:\n/T/\n") + log.closingLine(when)).toUtf8());
}
