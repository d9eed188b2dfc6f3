// Times opening the preferences window over 1,000 rules: building the window
// with its controls, filling its pages and its rule list, and its first
// drawing. Run: build/bench/bench_prefwin [rule count]   (offscreen by default)
#include "platform/FileTypes.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "preferences/PrefWin.h"
#include "rules/RuleFile.h"
#include "app/App.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    // A platform the caller sets is kept; otherwise the window opens offscreen. This must happen
    // before App is built, because Qt picks its platform plugin at that point.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // HOME and XDG_CONFIG_HOME point into the temporary folder before FileTypes and App start, so
    // anything they read from these variables sees that folder. The folder is removed when dir
    // goes out of scope.
    qputenv("HOME", (dir.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    FileTypes::_Initialize();
    App app(argc, argv);
    // A count that is not a number gives 0 from toInt. Then no rules are written, and the run
    // passes only if the list shows 0 rows.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;

    const QString rules = Paths::rulesFolder();
    const QString target = dir.path() + QStringLiteral("/home/Target/");
    QDir().mkpath(rules);
    QDir().mkpath(target);
    for (int i = 0; i < count; ++i) {
        RuleFile::Slots s;
        // The rules vary so the list shows mixed states. Each i divisible by 3 (0, 3, 6) is
        // "False". Each i divisible by 7 targets "gone/", which is never created. The date menus
        // cycle through 6 and 9 values.
        s[RuleFile::RuleStatus] = i % 3 ? QStringLiteral("True") : QStringLiteral("False");
        s[RuleFile::EXT] = QStringLiteral("e%1").arg(i);
        s[RuleFile::TargetPath] = i % 7 ? target : target + QStringLiteral("gone/");
        s[RuleFile::AutoDateMenu] = QString::number(i % 6);
        s[RuleFile::CurrentDateMenu] = QStringLiteral("0");
        s[RuleFile::AutoDateSortMenu] = QString::number(i % 9);
        s[RuleFile::CopyOnly] = QStringLiteral("False");
        s[RuleFile::StrMain] = QStringLiteral("keyword %1").arg(i);
        s[RuleFile::LimitDateC] = QStringLiteral("10102020");
        s[RuleFile::LimitDateCRange] = QStringLiteral("1010202011112020");
        // The dereference assumes a free file name is always found in the rules folder.
        const QString name = *RuleFile::nextFreeRuleFileName(rules, i % 100000);
        PlistTemplateWriter::write(rules + name, RuleFile::pairsInWritingOrder(s));
    }

    constexpr int kRounds = 5;
    qint64 best = -1;
    int rows = 0;
    // Each round builds, fills and draws a fresh window. The row count is read after the timer, so
    // it adds nothing to the time. Deleting the window keeps later rounds from reusing it.
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        PrefWin *w = PrefWin::showWindow(true);
        w->grab(); // the first drawing, with the visible rows
        const qint64 ns = t.nsecsElapsed();
        rows = w->RuleList()->rowCount();
        delete w;
        best = best < 0 ? ns : std::min(best, ns);
    }
    std::printf("rows_listed=%d\n", rows);
    std::printf("open_ms=%.2f (best of %d)\n", best / 1e6, kRounds);
    // The exit code is 1 whenever the listed rows differ from the rules written.
    return rows == count ? 0 : 1;
}
