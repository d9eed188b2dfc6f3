// Rebuilds the rule table from 1,000 generated rule files and prints the time
// per rule. Run: build/bench/bench_rule_rebuild [rule count]
#include "platform/PropertyList.h"
#include "rules/RuleFile.h"
#include "rules/RuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A non-numeric count gives 0, so nothing is written and the run reports 0 rules and exits 0.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    QTemporaryDir dir;
    const QString rules = dir.path() + QStringLiteral("/Rules/");
    const QString target = dir.path() + QStringLiteral("/Target/");
    QDir().mkpath(rules);
    QDir().mkpath(target);

    for (int i = 0; i < count; ++i) {
        RuleFile::Slots s;
        // Every rule is enabled and shares one target. Each gets its own extension and keyword, so
        // no two files are alike.
        s[RuleFile::RuleStatus] = QStringLiteral("True");
        s[RuleFile::EXT] = QStringLiteral("e%1").arg(i);
        s[RuleFile::TargetPath] = target;
        s[RuleFile::CopyOnly] = QStringLiteral("False");
        s[RuleFile::StrMain] = QStringLiteral("keyword %1").arg(i);
        s[RuleFile::LimitDateC] = QStringLiteral("10102020");
        s[RuleFile::LimitDateCRange] = QStringLiteral("1010202011112020");
        // The dereference assumes a free file name is found for each number.
        const QString name = *RuleFile::nextFreeRuleFileName(rules, i % 100000);
        PlistTemplateWriter::write(rules + name, RuleFile::pairsInWritingOrder(s));
    }

    constexpr int kRounds = 5;
    qint64 best = -1;
    int loaded = 0;
    // Each round rebuilds the whole table from the same folder, and only the fastest round is
    // kept. Only the table's size is used, so its contents are not checked.
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        loaded = RuleArrayAufbauen(rules)->size();
        const qint64 ns = t.nsecsElapsed();
        best = best < 0 ? ns : std::min(best, ns);
    }
    std::printf("rules_loaded=%d\n", loaded);
    std::printf("rebuild_ms=%.2f (best of %d)\n", best / 1e6, kRounds);
    // Dividing nanoseconds by 1e3 gives microseconds, which are then spread over the rules. For
    // example, 2,500,000 ns for 1000 rules prints 2.50. The max with 1 avoids dividing by zero
    // when nothing loads.
    std::printf("us_per_rule=%.2f\n", best / 1e3 / std::max(loaded, 1));
    // The exit code is 1 whenever the number of loaded rules differs from the files written.
    return loaded == count ? 0 : 1;
}
