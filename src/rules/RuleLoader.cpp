#include "rules/RuleLoader.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "rules/OldFormatConverter.h"
#include "rules/RuleFile.h"

#include <QFileInfo>

namespace {

// The pair loop: 25 passes over children 0, 2, ... 48. A key element without
// text keeps the key of the pair before; an unknown key is passed over with
// the element after it. nullopt when a child the loop needs is missing.
std::optional<RuleFile::Slots> readSlots(const PlistDict &dict)
{
    RuleFile::Slots values;
    if (walkPairs(dict, PairWalk{48, true}, RuleFile::slotOfKey, values) != PairFailure::None)
        return std::nullopt;
    return values;
}

} // namespace

bool ruleTargetExists(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return false;
    return QFileInfo::exists(path);
}

std::optional<RuleFile::Slots> readRuleFileSlots(const QString &path)
{
    const auto dict = PlistReader::readFile(path);
    if (!dict)
        return std::nullopt;
    if (ruleFileFormat(*dict) != RuleFileFormat::Current)
        return std::nullopt;
    return readSlots(*dict);
}

RuleFileFormat ruleFileFormat(const PlistDict &dict)
{
    using namespace RuleFile;
    const int n = dict.count();
    const PlistNode *secondLast = n >= 2 ? &dict.children[n - 2] : nullptr;
    const bool endsWithStamp = secondLast && secondLast->hasFirstChild && secondLast->firstChildText == kKeys[VStamp];
    if (n >= 49 && secondLast && secondLast->hasFirstChild) {
        if (!endsWithStamp)
            return RuleFileFormat::Current;
        const PlistNode &last = dict.children[n - 1];
        if (last.hasFirstChild && leadingNumber(last.firstChildText) >= kCurrentVersion)
            return RuleFileFormat::Current;
    }

    // It fails the current-format test: old only when it says so by its
    // version, or when it is short and still names what and where to sort.
    std::optional<QString> stamp;
    if (endsWithStamp)
        stamp = dict.children[n - 1].hasFirstChild ? dict.children[n - 1].firstChildText : QString();
    else
        stamp = dict.value(kKeys[VStamp]);
    // A version text that is no number reads as 0; an empty one is no version.
    if (stamp && !stamp->isEmpty() && leadingNumber(*stamp) < kCurrentVersion)
        return RuleFileFormat::Old;
    if (n < 49) {
        const auto values = readOldSlots(dict);
        if (values && !(*values)[EXT].isEmpty() && !(*values)[TargetPath].isEmpty())
            return RuleFileFormat::Old;
    }
    return RuleFileFormat::Damaged;
}

QString damagedRuleFilesText(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QStringLiteral("''") + name + QStringLiteral("''");
    if (names.size() == 1)
        return QStringLiteral("The rule file %1 is damaged. It has been left out and was not changed.")
            .arg(quoted.front());
    return QStringLiteral("These rule files are damaged: %1. They have been left out and were not changed.")
        .arg(quoted.join(QStringLiteral(", ")));
}

std::optional<Rule> LoadRuleInArray(const QString &path, bool *damaged)
{
    if (damaged)
        *damaged = false;
    PlistReader::Error error = PlistReader::Error::None;
    auto dict = PlistReader::readFile(path, &error);
    // A file that cannot be read at all (gone, a pipe, a device, too large)
    // is passed over; one whose text is no property list is a damaged one.
    if (!dict && error == PlistReader::Error::Unreadable)
        return std::nullopt;
    const RuleFileFormat format = dict ? ruleFileFormat(*dict) : RuleFileFormat::Damaged;
    if (format == RuleFileFormat::Damaged) {
        if (damaged)
            *damaged = true;
        return std::nullopt;
    }
    if (format == RuleFileFormat::Old) {
        ConvertOldPreset(path);
        // Whatever the converter left on disk is what loads; the test is not
        // made again.
        dict = PlistReader::readFile(path);
        if (!dict)
            return std::nullopt;
    }
    const auto values = readSlots(*dict);
    if (!values) {
        // Of the current form, yet without a value to a key: as damaged.
        if (damaged)
            *damaged = format == RuleFileFormat::Current;
        return std::nullopt;
    }

    using namespace RuleFile;
    const RuleFile::Slots &s = *values;
    Rule r;
    r.Status = ruleTargetExists(s[TargetPath]) && toBool(s[RuleStatus]);
    r.XT = s[EXT];
    r.TargetPath = s[TargetPath];
    r.CopyStatus = toBool(s[CopyOnly]);
    r.AutoDateMenu = s[AutoDateMenu];
    r.CurrentDateMenu = s[CurrentDateMenu];
    r.CurrentDatePrefix = s[CurrentDatePrefix];
    r.CurrentDateSuffix = s[CurrentDateSuffix];
    r.AutoDateSortMenu = s[AutoDateSortMenu];
    r.AutoDatePrefix = s[AutoDatePrefix];
    r.AutoDateSuffix = s[AutoDateSuffix];
    r.KeyWordMain = s[StrMain];
    r.KeyWordA1 = s[StrA1];
    r.KeyWordA2 = s[StrA2];
    r.KeyWordO1 = s[StrO1];
    r.KeyWordO2 = s[StrO2];
    r.ConditionMenu = s[ConditionMenu];
    r.DateC = s[LimitDateC];
    r.DateCMenu = s[LimitDateCMenu];
    r.DateM = s[LimitDateM];
    r.DateMMenu = s[LimitDateMMenu];
    r.DateCRange = s[LimitDateCRange];
    r.DateMRange = s[LimitDateMRange];
    return r;
}

RuleTableSnapshot RuleArrayAufbauen(const QString &rulesFolder)
{
    const QString folder = rulesFolder.isEmpty() ? Paths::rulesFolder() : rulesFolder;
    auto table = std::make_shared<RuleTable>();
    const QStringList names = RuleFile::ruleFileNames(folder);
    table->rules.reserve(names.size());
    for (const QString &name : names) {
        bool damaged = false;
        if (auto rule = LoadRuleInArray(Paths::join(folder, name), &damaged))
            table->rules.push_back(std::move(*rule));
        else if (damaged)
            table->damagedFiles << name;
    }
    return table;
}
