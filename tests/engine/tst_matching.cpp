// Rule matching and the naming and making of date subfolders.
#include "TestEnv.h"
#include "engine/DateFolderNamer.h"
#include "engine/RuleMatcher.h"
#include "platform/Clock.h"
#include "platform/FaultInjection.h"
#include "platform/FindXT.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

// Registering Rule and the destination Status with the meta-type system is what lets them serve as
// QTest data columns, through addColumn and QFETCH, in the data-driven slots below.
Q_DECLARE_METATYPE(Rule)
Q_DECLARE_METATYPE(DateFolderNamer::Destination::Status)

namespace {

// Builds a local-time QDateTime. The hour defaults to noon, so a date given only by day sits well
// away from either midnight.
QDateTime at(int y, int m, int d, int h = 12, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// An active rule whose extension ANY, date menu "0" and condition "0" filter nothing. The rows
// below show that such a rule matches every file and sends it to the target folder itself, with no
// date subfolder.
Rule anyRule()
{
    Rule r;
    r.Status = true;
    r.XT = QStringLiteral("ANY");
    r.AutoDateMenu = QStringLiteral("0");
    r.ConditionMenu = QStringLiteral("0");
    return r;
}

// Same as anyRule but limited to one extension, so extension rows test nothing else.
Rule extRule(const QString &xt)
{
    Rule r = anyRule();
    r.XT = xt;
    return r;
}

// Fills the main keyword and the two A and two O keywords on an otherwise open rule. Unset ones
// stay empty, and the matcher's case table depends on which are empty.
Rule keywords(const QString &main, const QString &a1 = {}, const QString &a2 = {}, const QString &o1 = {},
              const QString &o2 = {})
{
    Rule r = anyRule();
    r.KeyWordMain = main;
    r.KeyWordA1 = a1;
    r.KeyWordA2 = a2;
    r.KeyWordO1 = o1;
    r.KeyWordO2 = o2;
    return r;
}

// Condition 2/3 (one date against a limit) or 6/7 (a range).
Rule dateRule(const QString &condition, const QString &limitC, const QString &opC, const QString &limitM = {},
              const QString &opM = {})
{
    // Limits are ddMMyyyy texts: "10102020" is 10 October 2020. The created limit and operator go
    // in DateC/DateCMenu, the modified ones in DateM/DateMMenu.
    Rule r = anyRule();
    r.ConditionMenu = condition;
    r.DateC = limitC;
    r.DateCMenu = opC;
    r.DateM = limitM;
    r.DateMMenu = opM;
    return r;
}

// A range is two ddMMyyyy dates run together, 16 digits. Condition "6" stores it as the created
// range; any other code stores it as the modified range.
Rule rangeRule(const QString &condition, const QString &range)
{
    Rule r = anyRule();
    r.ConditionMenu = condition;
    (condition == QLatin1String("6") ? r.DateCRange : r.DateMRange) = range;
    return r;
}

// Builds file facts without touching the disk. The extension comes from FindXT, as for a real
// file, so extension rows see what the engine would derive from the name.
FileOps::FileFacts facts(const QString &name, const QDateTime &created, const QDateTime &modified)
{
    FileOps::FileFacts f;
    f.path = QStringLiteral("/nowhere/") + name;
    f.name = name;
    f.extension = FindXT(name);
    f.kind = FileOps::Kind::File;
    f.created = created;
    f.modified = modified;
    return f;
}

} // namespace

// Each slot with a _data twin runs once per row of that table. The destination tests create real
// folders in a TestEnv home, and they pin the clock or inject faults only inside a scope object.
class TstMatching : public QObject
{
    Q_OBJECT

private slots:
    void testRule_data();
    void testRule();
    void findRuleTakesFirstMatchOnly();
    void readRuleDate_data();
    void readRuleDate();
    void dateFolderName_data();
    void dateFolderName();
    void destination_data();
    void destination();
    void existingSubfolderIsReused();
    void todayIsTakenForEachFile();
    void subfolderThatCannotBeMade_data();
    void subfolderThatCannotBeMade();
    void datesOfARealFileCountByLocalDay();
};

void TstMatching::testRule_data()
{
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("created");
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<bool>("matches");

    // Rows that give no dates use these: created 5 May 2019 and modified 10 October 2020, both
    // during the day. The limits "05052019" and "10102020" below refer to exactly these days.
    const QDateTime c = at(2019, 5, 5);
    const QDateTime m = at(2020, 10, 10, 15, 30);
    // An invalid (default) QDateTime means "use c or m", so no row can hand the matcher a truly
    // invalid date.
    auto row = [&](const char *tag, const Rule &r, const QString &name, bool expected, QDateTime cr = {},
                   QDateTime mo = {}) {
        QTest::newRow(tag) << r << name << (cr.isValid() ? cr : c) << (mo.isValid() ? mo : m) << expected;
    };

    // Active flag and extension.
    Rule off = anyRule();
    // An inactive rule never matches, even with ANY as extension.
    off.Status = false;
    row("inactive ANY", off, "a.jpg", false);
    // Extensions compare without regard to case, and ANY is recognised in small letters too.
    row("ext case ignored", extRule("jpg"), "photo.JPG", true);
    row("any in small letters", extRule("any"), "photo.png", true);
    row("other ext", extRule("jpg"), "movie.jpeg", false);
    // Only the part after the last dot is the extension, so "tar.gz" never matches
    // "archive.tar.gz" but "gz" does.
    row("tar.gz is gz", extRule("tar.gz"), "archive.tar.gz", false);
    row("gz of tar.gz", extRule("gz"), "archive.tar.gz", true);
    row("no dot, ANY", extRule("ANY"), "README", true);
    // An empty rule extension matches names with no dot and names ending in a dot, since both have
    // an empty extension.
    row("no dot, empty ext", extRule(""), "README", true);
    row("trailing dot, empty ext", extRule(""), "notes.", true);
    row("no dot, jpg", extRule("jpg"), "README", false);
    // FindXT yields no leading dot, so a rule extension written with one never compares equal.
    row("ext with dot never equal", extRule(".jpg"), "a.jpg", false);

    // Keywords: which are looked at, by the case table.
    row("no main keyword", keywords("", "tax", "x", "memo", "y"), "holiday.jpg", true);
    // With an empty main keyword the other four are ignored, as the row above shows. Keywords are
    // found as case-insensitive substrings of the whole name, extension included.
    row("main only, contained", keywords("2020"), "report-2020.pdf", true);
    row("main only, missing", keywords("2020"), "report.pdf", false);
    row("keyword case ignored", keywords("Invoice"), "invoice-march.pdf", true);
    row("keyword found in extension", keywords("pdf"), "report.pdf", true);
    // Whether a name matches is decided by a case table keyed on which keywords are filled, not by
    // one fixed formula. Main alone fails when only A1 is set, but passes once O1 is also set; an
    // O keyword alone always suffices here.
    row("main+O1, O1 alone", keywords("2020", {}, {}, "memo"), "memo-notes.txt", true);
    row("main+A1, main alone", keywords("2020", "tax"), "2020-notes.txt", false);
    row("main+A1, both", keywords("2020", "tax"), "tax-2020.pdf", true);
    row("main+A1+O1, main alone", keywords("2020", "tax", {}, "memo"), "2020-notes.txt", true);
    row("main+A1+O1, A1 alone", keywords("2020", "tax", {}, "memo"), "tax.txt", false);
    row("A1+A2, A2 missing", keywords("2020", "tax", "final"), "2020-tax.pdf", false);
    row("A1+A2, all", keywords("2020", "tax", "final"), "FINAL-2020-tax.pdf", true);
    row("A1+A2+O1+O2, O2 alone", keywords("2020", "tax", "final", "memo", "note"), "note.txt", true);
    row("A1+A2+O1+O2, none", keywords("2020", "tax", "final", "memo", "note"), "tax-final.txt", false);
    row("A1+A2+O1, O2 empty", keywords("2020", "tax", "final", "memo"), "memo.txt", true);
    row("A1+O1+O2, O2 alone", keywords("2020", "tax", {}, "memo", "note"), "note.txt", true);
    row("O1+O2, O2 alone", keywords("2020", {}, {}, "memo", "note"), "note.txt", true);
    row("O1+O2, none", keywords("2020", {}, {}, "memo", "note"), "other.txt", false);
    // O2 is only searched when O1 is filled, and A2 only when A1 is. So "2020.txt" matches on the
    // main keyword alone when A1 is empty.
    row("O2 without O1 is not searched", keywords("2020", {}, {}, {}, "memo"), "memo.txt", false);
    row("A2 without A1 is not searched", keywords("2020", {}, "tax"), "2020.txt", true);
    row("O2 beside empty O1 with A1", keywords("2020", "tax", {}, {}, "memo"), "memo-tax.txt", false);
    row("A2 beside empty A1 with O1", keywords("2020", {}, "tax", "memo"), "memo.txt", true);

    // One date against a limit: every operator, by calendar day.
    const QDateTime day = at(2020, 10, 10, 0, 0, 1);
    // These four instants test that dates compare by calendar day and ignore the time. Two fall on
    // 10 October at 00:00:01 and 23:59:59, one at 00:00:01 the day after, and one at 23:59:59 the
    // day before.
    const QDateTime dayLate = at(2020, 10, 10, 23, 59, 59);
    const QDateTime next = at(2020, 10, 11, 0, 0, 1);
    const QDateTime before = at(2020, 10, 9, 23, 59, 59);
    // Operator codes and their outcomes: "0" same day, "1" after, "2" before, "3" same day or
    // after, "4" same day or before.
    struct Op { const char *code; bool onDay, nextDay, dayBefore; };
    for (const Op &op : {Op{"0", true, false, false}, Op{"1", false, true, false}, Op{"2", false, false, true},
                         Op{"3", true, true, false}, Op{"4", true, false, true}}) {
        // Condition "3" tests the modified date against DateM and condition "2" the created date
        // against DateC. The other date keeps its default and plays no part.
        const Rule mod = dateRule("3", {}, {}, "10102020", op.code);
        const Rule cre = dateRule("2", "10102020", op.code);
        // QTest needs each row tag to be unique, so the operator code is built into it.
        const QByteArray t = QByteArray("op ") + op.code;
        row(t + " modified, same day early", mod, "a.txt", op.onDay, c, day);
        row(t + " modified, same day late", mod, "a.txt", op.onDay, c, dayLate);
        row(t + " modified, next day", mod, "a.txt", op.nextDay, c, next);
        row(t + " modified, day before", mod, "a.txt", op.dayBefore, c, before);
        row(t + " created, same day", cre, "a.txt", op.onDay, dayLate, m);
        row(t + " created, next day", cre, "a.txt", op.nextDay, next, m);
        row(t + " created, day before", cre, "a.txt", op.dayBefore, before, m);
    }
    // An operator code outside 0 to 4, empty or written as a symbol skips the date test. The rule
    // then matches even though its date text is unreadable.
    row("operator none: not tested", dateRule("3", {}, {}, "garbage", "5"), "a.txt", true);
    row("operator empty: not tested", dateRule("2", "garbage", ""), "a.txt", true);
    row("operator as word: not tested", dateRule("2", "01012000", "="), "a.txt", true);

    // Both dates (condition 4).
    row("both hold", dateRule("4", "05052019", "0", "10102020", "0"), "a.txt", true);
    row("creation fails", dateRule("4", "06052019", "0", "10102020", "0"), "a.txt", false);
    row("modification fails", dateRule("4", "05052019", "0", "11102020", "0"), "a.txt", false);
    row("creation untested, modification decides", dateRule("4", "x", "9", "11102020", "0"), "a.txt", false);
    row("neither tested", dateRule("4", "x", "9", "y", ""), "a.txt", true);

    // Ranges, both ends inclusive.
    row("C range first day", rangeRule("6", "0505201931122019"), "a.txt", true);
    row("C range last day", rangeRule("6", "0101201905052019"), "a.txt", true);
    row("C range day after", rangeRule("6", "0101201904052019"), "a.txt", false);
    row("C range day before", rangeRule("6", "0605201931122019"), "a.txt", false);
    row("M range inside", rangeRule("7", "0110202031102020"), "a.txt", true);
    row("M range one day", rangeRule("7", "1010202010102020"), "a.txt", true, c, dayLate);
    row("M range one day, next day", rangeRule("7", "1010202010102020"), "a.txt", false, c, next);
    // Unlike an unknown operator, a bad range makes the rule fail instead of being skipped. A
    // reversed range, 15 digits or a letter O all count as bad.
    row("M range reversed", rangeRule("7", "3110202001102020"), "a.txt", false);
    row("M range 15 digits", rangeRule("7", "011020203110202"), "a.txt", false);
    row("M range with letters", rangeRule("7", "01102020311O2020"), "a.txt", false);

    // Condition codes without a date test.
    for (const char *code : {"0", "1", "5", "", "x"})
        row(QByteArray("condition '") + code + "' tests no date", dateRule(code, "garbage", "0", "garbage", "0"),
            "a.txt", true);

    // Dates that name no real day, and texts that are no dates.
    row("31 Feb is 28 Feb", dateRule("3", {}, {}, "31022021", "0"), "a.txt", true, c, at(2021, 2, 28));
    // A day past the end of its month is pulled back to the last day: 31 February 2021 becomes 28
    // February, 31 April becomes 30 April. 29 February stays in the leap year 2020.
    row("29 Feb in a leap year", dateRule("3", {}, {}, "29022020", "0"), "a.txt", true, c, at(2020, 2, 29));
    row("31 Apr is 30 Apr", dateRule("3", {}, {}, "31042020", "0"), "a.txt", true, c, at(2020, 4, 30));
    // Text that is not eight digits naming a valid day and month fails the rule even where the
    // operator is known. That covers seven digits, dots, a letter O, month 13 and day 00.
    row("seven digits", dateRule("3", {}, {}, "1010202", "0"), "a.txt", false);
    row("separators", dateRule("3", {}, {}, "10.10.2020", "3"), "a.txt", false);
    row("letter in date", dateRule("3", {}, {}, "1O102020", "4"), "a.txt", false);
    row("month 13", dateRule("3", {}, {}, "10132020", "4"), "a.txt", false);
    row("day 00", dateRule("3", {}, {}, "00102020", "4"), "a.txt", false);

    // All three steps must hold.
    Rule all = dateRule("3", {}, {}, "10102020", "0");
    // Extension, date and keyword must all hold. "TAX.PDF" shows that both the extension and the
    // keyword ignore case.
    all.XT = QStringLiteral("pdf");
    all.KeyWordMain = QStringLiteral("tax");
    row("ext, date, keyword", all, "TAX.PDF", true);
    row("ext, date, no keyword", all, "memo.pdf", false);
    row("keyword, date, other ext", all, "tax.txt", false);
}

void TstMatching::testRule()
{
    QFETCH(Rule, rule);
    QFETCH(QString, name);
    QFETCH(QDateTime, created);
    QFETCH(QDateTime, modified);
    QFETCH(bool, matches);
    // TestRule reads only the rule and the facts; the path under /nowhere/ is never opened.
    QCOMPARE(RuleMatcher::TestRule(rule, facts(name, created, modified)), matches);
}

// For "note.txt", rule 0 (jpg) and rule 1 (inactive txt) fail and rule 2 (keyword "note") matches.
// The callback therefore runs three times, and rules 3 and 4 are never tried.
void TstMatching::findRuleTakesFirstMatchOnly()
{
    RuleTable table;
    Rule inactive = extRule("txt");
    inactive.Status = false;
    table.rules = {extRule("jpg"), inactive, keywords("note"), extRule("txt"), extRule("ANY")};
    const auto f = facts("note.txt", at(2020, 1, 1), at(2020, 1, 1));

    int tried = 0;
    // FindRule calls this once per rule it tries, matching or not.
    const auto count = [&] { ++tried; };
    QCOMPARE(RuleMatcher::FindRule(table, f, table.size(), count), std::optional<int>(2));
    QCOMPARE(tried, 3); // inactive rules are tried too; nothing after the match

    // Only the rules counted when the run started are tried.
    tried = 0;
    // The third argument caps how many rules are tried. With 4, the ANY rule at index 4 is out of
    // reach, so "a.png" matches nothing after four tries.
    QCOMPARE(RuleMatcher::FindRule(table, facts("a.png", {}, {}), 4, count), std::nullopt);
    QCOMPARE(tried, 4);

    tried = 0;
    // An empty table with a count of 0 tries nothing and never calls the callback.
    QCOMPARE(RuleMatcher::FindRule(RuleTable{}, f, 0, count), std::nullopt);
    QCOMPARE(tried, 0);
}

void TstMatching::readRuleDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    // Dates are read as ddMMyyyy: "05102020" is 5 October 2020.
    QTest::newRow("plain") << "05102020" << QDate(2020, 10, 5);
    // A day past the month's end is clamped. 31 September becomes 30 September, and 30 February
    // 1900 becomes 28 February because 1900 is not a leap year.
    QTest::newRow("31 Sep") << "31092020" << QDate(2020, 9, 30);
    QTest::newRow("30 Feb 1900") << "30021900" << QDate(1900, 2, 28);
    // A three-digit year given with a leading zero is accepted.
    QTest::newRow("year 999") << "01010999" << QDate(999, 1, 1);
    // Year 0, month 0, a ninth digit, a blank or empty text give no date.
    QTest::newRow("year 0") << "01010000" << QDate();
    QTest::newRow("month 0") << "01002020" << QDate();
    QTest::newRow("nine digits") << "010120201" << QDate();
    QTest::newRow("blank") << "0101 2020" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TstMatching::readRuleDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const auto read = RuleMatcher::ReadRuleDate(text);
    // An empty optional is compared as an invalid QDate, matching the no-date rows.
    QCOMPARE(read.value_or(QDate()), date);
}

void TstMatching::dateFolderName_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("dateText"); // empty: no name

    const QDate d(2020, 10, 5);
    // Today mode "2" takes value 0, 1 or 2 for day, month or year. The expected texts give the
    // format: "2020-10-05", "2020-10" and "2020".
    const char *today[] = {"2020-10-05", "2020-10", "2020"};
    for (int v = 0; v < 3; ++v)
        QTest::addRow("today %d", v) << "2" << QString::number(v) << d << today[v];
    // File-date modes "4" (created) and "5" (modified) share nine patterns, 0 to 8. These are year
    // alone, then year-month and year-month-day, each joined by '-', '_', '.' or a space.
    const char *file[] = {"2020",       "2020-10",    "2020_10",    "2020.10",   "2020 10",
                          "2020-10-05", "2020_10_05", "2020.10.05", "2020 10 05"};
    for (int v = 0; v < 9; ++v) {
        QTest::addRow("created %d", v) << "4" << QString::number(v) << d << file[v];
        QTest::addRow("modified %d", v) << "5" << QString::number(v) << d << file[v];
    }
    // Years are padded to four digits and months and days to two, so year 999 becomes "0999". A
    // five-digit year is written in full.
    QTest::newRow("year 999, small month and day") << "5" << "5" << QDate(999, 1, 2) << "0999-01-02";
    QTest::newRow("five-digit year") << "2" << "2" << QDate(12345, 6, 7) << "12345";
    // A value outside the mode's patterns, an empty value or "05" with a leading zero gives no
    // name. So do modes "0" and "3".
    QTest::newRow("today, value 3") << "2" << "3" << d << "";
    QTest::newRow("file date, value 9") << "4" << "9" << d << "";
    QTest::newRow("file date, empty value") << "5" << "" << d << "";
    QTest::newRow("file date, value 05") << "5" << "05" << d << "";
    QTest::newRow("mode 0") << "0" << "0" << d << "";
    QTest::newRow("mode 3") << "3" << "0" << d << "";
}

void TstMatching::dateFolderName()
{
    QFETCH(QString, mode);
    QFETCH(QString, value);
    QFETCH(QDate, date);
    QFETCH(QString, dateText);

    // Prefix and suffix are placed around the date text as they stand, including the trailing
    // space in "Scan_ ".
    const auto bare = DateFolderNamer::MakeDateFolderName(mode, value, date, {}, {});
    const auto framed = DateFolderNamer::MakeDateFolderName(mode, value, date, QStringLiteral("Scan_ "),
                                                            QStringLiteral("-Folder"));
    // When no date text can be made, the call returns nothing even with a prefix and suffix given.
    if (dateText.isEmpty()) {
        QVERIFY(!bare);
        QVERIFY(!framed);
        return;
    }
    QCOMPARE(bare.value_or(QString()), dateText);
    QCOMPARE(framed.value_or(QString()), QStringLiteral("Scan_ ") + dateText + QStringLiteral("-Folder"));
}

void TstMatching::destination_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("target"); // "ok", "missing" or "empty"
    QTest::addColumn<DateFolderNamer::Destination::Status>("status");
    QTest::addColumn<QString>("folderName");

    using S = DateFolderNamer::Destination;
    // Today is 5 October 2020; the file was created 7 March 2019 and
    // modified 25 December 2021.
    QTest::newRow("target itself") << "0" << "" << "" << "" << "ok" << S::Found << "Target";
    QTest::newRow("target removed") << "0" << "" << "" << "" << "missing" << S::Missing << "";
    // Mode "0" with a removed target or an empty target path reports Missing.
    QTest::newRow("target path empty") << "0" << "" << "" << "" << "empty" << S::Missing << "";
    QTest::newRow("today per day") << "2" << "0" << "" << "-Folder" << "ok" << S::Found << "2020-10-05-Folder";
    QTest::newRow("today per month") << "2" << "1" << "M " << "" << "ok" << S::Found << "M 2020-10";
    // Created 7 March 2019 under pattern 7 (year.month.day) gives "2019.03.07", after the prefix
    // "Scan_".
    QTest::newRow("created") << "4" << "7" << "Scan_" << "" << "ok" << S::Found << "Scan_2019.03.07";
    // Modified 25 December 2021 under pattern 4 (year, space, month) gives "2021 12".
    QTest::newRow("modified") << "5" << "4" << "" << "" << "ok" << S::Found << "2021 12";
    // Modes "1", "3" and empty report Missing even though the target exists.
    QTest::newRow("unknown mode 1") << "1" << "0" << "" << "" << "ok" << S::Missing << "";
    QTest::newRow("unknown mode 3") << "3" << "0" << "" << "" << "ok" << S::Missing << "";
    QTest::newRow("empty mode") << "" << "0" << "" << "" << "ok" << S::Missing << "";
    QTest::newRow("no pattern") << "4" << "9" << "" << "" << "ok" << S::Missing << "";
    QTest::newRow("no pattern, no target path") << "4" << "" << "" << "" << "empty" << S::Missing << "";
    QTest::newRow("date mode, target removed") << "5" << "0" << "" << "" << "missing" << S::Missing << "";
    // Only a usable date mode with an empty target path reports NoItem. Mode "0" or an unknown
    // pattern with an empty path report Missing instead.
    QTest::newRow("date mode, target path empty") << "2" << "0" << "" << "" << "empty" << S::NoItem << "";
    // The prefix "../" would put "../2020" outside the target, and "a/" puts a slash in the name.
    // Both report Missing, and nothing is created.
    QTest::newRow("name leaves target") << "2" << "2" << "../" << "" << "ok" << S::Missing << "";
    QTest::newRow("name holds a slash") << "4" << "0" << "a/" << "" << "ok" << S::Missing << "";
}

void TstMatching::destination()
{
    QFETCH(QString, mode);
    QFETCH(QString, value);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, target);
    QFETCH(DateFolderNamer::Destination::Status, status);
    QFETCH(QString, folderName);

    TestEnv env;
    // Target sits inside base, so the check below can also see anything made beside the target.
    const QString base = env.makeHomeFolder(QStringLiteral("base"));
    const QString targetFolder = env.makeHomeFolder(QStringLiteral("base/Target"));
    // Pins "now" to 09:30 on 5 October 2020 for as long as this scope lives.
    Clock::Scope clock([] { return at(2020, 10, 5, 9, 30); });

    Rule rule = anyRule();
    rule.AutoDateMenu = mode;
    // The today fields and the file-date fields get the same values, so one row works whichever
    // mode reads them.
    rule.CurrentDateMenu = rule.AutoDateSortMenu = value;
    rule.CurrentDatePrefix = rule.AutoDatePrefix = prefix;
    rule.CurrentDateSuffix = rule.AutoDateSuffix = suffix;
    // "empty" leaves the path blank; "missing" sets the path and then deletes the folder.
    rule.TargetPath = target == QLatin1String("empty") ? QString() : targetFolder;
    if (target == QLatin1String("missing"))
        QVERIFY(QDir(targetFolder).removeRecursively());

    const auto d = DateFolderNamer::GetDestinationFolder(rule, facts("a.txt", at(2019, 3, 7), at(2021, 12, 25)));
    QCOMPARE(d.status, status);
    // Hidden entries are listed too, so a stray dot-named folder would not go unseen.
    const QStringList inBase = QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (status != DateFolderNamer::Destination::Found) {
        // Nothing was made, inside the target or beside it.
        QCOMPARE(inBase, target == QLatin1String("missing") ? QStringList() : QStringList{"Target"});
        if (target != QLatin1String("missing"))
            QCOMPARE(QDir(targetFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        return;
    }
    QCOMPARE(d.folderName, folderName);
    QCOMPARE(d.dateSubfolder, mode != QLatin1String("0"));
    // makeHomeFolder paths end in a slash, which this concatenation and the later tests rely on. A
    // date subfolder's path ends in a slash as well.
    const QString expected = mode == QLatin1String("0") ? targetFolder : targetFolder + folderName + '/';
    QCOMPARE(d.folderPath, expected);
    // A Found result means the subfolder now exists on disk, not just that it was named.
    QVERIFY(QFileInfo(expected).isDir());
}

// Mode "4" with pattern 0 names "2019" from the created date, and that folder already exists
// holding a file.
void TstMatching::existingSubfolderIsReused()
{
    TestEnv env;
    const QString target = env.makeHomeFolder(QStringLiteral("Target"));
    const QString sub = env.makeHomeFolder(QStringLiteral("Target/2019"));
    TestEnv::writeFile(sub + "keep.txt", "kept");
    Rule rule = anyRule();
    rule.TargetPath = target;
    rule.AutoDateMenu = QStringLiteral("4");
    rule.AutoDateSortMenu = QStringLiteral("0");

    // Creating it again would fail: the folder must be taken as it is.
    FaultInjection::Scope noCreate([](FaultInjection::Op op, const QString &) {
        // Every folder creation is forced to fail, so a Found result proves the existing folder
        // was taken without creating it again.
        return op == FaultInjection::Op::CreateFolder;
    });
    const auto d = DateFolderNamer::GetDestinationFolder(rule, facts("a.txt", at(2019, 3, 7), at(2021, 1, 1)));
    QCOMPARE(d.status, DateFolderNamer::Destination::Found);
    QCOMPARE(d.folderPath, sub);
    // Its content is left as it was.
    QCOMPARE(TestEnv::readFile(sub + "keep.txt"), QByteArray("kept"));
}

void TstMatching::todayIsTakenForEachFile()
{
    TestEnv env;
    const QString target = env.makeHomeFolder(QStringLiteral("Target"));
    Rule rule = anyRule();
    rule.TargetPath = target;
    rule.AutoDateMenu = QStringLiteral("2");
    rule.CurrentDateMenu = QStringLiteral("0");

    QDateTime now = at(2020, 12, 31, 23, 59, 59);
    // The lambda captures now by reference, so moving now moves the clock between the two calls.
    Clock::Scope clock([&now] { return now; });
    const auto f = facts("a.txt", at(2019, 1, 1), at(2019, 1, 1));
    const auto before = DateFolderNamer::GetDestinationFolder(rule, f);
    // Two seconds past 23:59:59 on 31 December crosses into 2021. The second call names a new
    // folder, so the date is read again for each call, and both folders exist afterwards.
    now = now.addSecs(2);
    const auto after = DateFolderNamer::GetDestinationFolder(rule, f);
    QCOMPARE(before.folderName, QStringLiteral("2020-12-31"));
    QCOMPARE(after.folderName, QStringLiteral("2021-01-01"));
    QVERIFY(QFileInfo(target + "2020-12-31").isDir());
    QVERIFY(QFileInfo(target + "2021-01-01").isDir());
}

// The "2021" subfolder (modified 2021, pattern 0) is blocked in one of two ways: a plain file
// already has its name, or the creation is made to fail.
void TstMatching::subfolderThatCannotBeMade_data()
{
    QTest::addColumn<bool>("fileInTheWay");
    QTest::newRow("a file has its name") << true;
    QTest::newRow("creation fails") << false;
}

void TstMatching::subfolderThatCannotBeMade()
{
    QFETCH(bool, fileInTheWay);
    TestEnv env;
    const QString target = env.makeHomeFolder(QStringLiteral("Target"));
    if (fileInTheWay)
        TestEnv::writeFile(target + "2021", "a file");
    FaultInjection::Scope failCreate([&](FaultInjection::Op op, const QString &) {
        // Creation fails only in the second row, so the first row meets the real file as the
        // obstacle.
        return !fileInTheWay && op == FaultInjection::Op::CreateFolder;
    });
    Rule rule = anyRule();
    rule.TargetPath = target;
    rule.AutoDateMenu = QStringLiteral("5");
    rule.AutoDateSortMenu = QStringLiteral("0");
    const auto d = DateFolderNamer::GetDestinationFolder(rule, facts("a.txt", at(2019, 1, 1), at(2021, 1, 1)));
    // Either way the result is Missing. The blocking file is not touched, and no folder is left
    // behind.
    QCOMPARE(d.status, DateFolderNamer::Destination::Missing);
    if (fileInTheWay)
        QCOMPARE(TestEnv::readFile(target + "2021"), QByteArray("a file"));
    else
        QVERIFY(!QFileInfo::exists(target + "2021"));
}

// A file modified half an hour into the new year, local time, while in UTC
// (the tests run in Europe/Berlin) it is still the old year: its rule dates
// and its date folder go by the local day.
void TstMatching::datesOfARealFileCountByLocalDay()
{
    TestEnv env;
    const QString target = env.makeHomeFolder(QStringLiteral("Target"));
    const QString file = env.makeHomeFolder(QStringLiteral("Drop")) + QStringLiteral("a.txt");
    TestEnv::writeFile(file, "a");
    const QDateTime local = at(2022, 1, 1, 0, 30);
    // Without a zone ahead of UTC, this instant would not straddle two days, so the test would
    // prove nothing.
    if (local.toUTC().date() != QDate(2021, 12, 31))
        QSKIP("needs a local time zone ahead of UTC");
    // Access and modification times, in that order, are both set to the local instant. Flag 0
    // means a symbolic link would be followed.
    const struct timespec times[2] = {{local.toSecsSinceEpoch(), 0}, {local.toSecsSinceEpoch(), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    const FileOps::FileFacts f = FileOps::readFacts(file);
    // readFacts reads the real file, and its modified time comes back equal to the local instant.
    QCOMPARE(f.modified, local);

    // The local day, 1 January 2022, matches both as a single date and as a one-day range, while
    // the UTC day, 31 December 2021, does not.
    QVERIFY(RuleMatcher::TestRule(dateRule("3", {}, {}, "01012022", "0"), f));
    QVERIFY(RuleMatcher::TestRule(rangeRule("7", "0101202201012022"), f));
    QVERIFY(!RuleMatcher::TestRule(dateRule("3", {}, {}, "31122021", "0"), f));
    Rule rule = anyRule();
    rule.TargetPath = target;
    rule.AutoDateMenu = QStringLiteral("5");
    rule.AutoDateSortMenu = QStringLiteral("0");
    const auto d = DateFolderNamer::GetDestinationFolder(rule, f);
    QCOMPARE(d.status, DateFolderNamer::Destination::Found);
    // The folder name also takes the year from the local date.
    QCOMPARE(d.folderName, QStringLiteral("2022"));
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is defined in this file.
QTEST_GUILESS_MAIN(TstMatching)
#include "tst_matching.moc"
