#include "rules/RuleLoader.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "rules/OldFormatConverter.h"
#include "rules/RuleFile.h"

#include <QFileInfo>

namespace {

// The old-format test. nullopt when a child or text the test needs is missing,
// which makes the load fail.
std::optional<bool> isOldFormat(const PlistDict &dict)
{
    const int n = dict.count();
    if (n < 49)
        return true;
    const PlistNode &secondLast = dict.children[n - 2];
    if (!secondLast.hasFirstChild)
        return std::nullopt;
    if (secondLast.firstChildText != RuleFile::kKeys[RuleFile::VStamp])
        return false;
    const PlistNode &last = dict.children[n - 1];
    if (!last.hasFirstChild)
        return std::nullopt;
    return RuleFile::leadingNumber(last.firstChildText) < RuleFile::kCurrentVersion;
}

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
    const auto old = isOldFormat(*dict);
    if (!old || *old)
        return std::nullopt;
    return readSlots(*dict);
}

std::optional<Rule> LoadRuleInArray(const QString &path)
{
    auto dict = PlistReader::readFile(path);
    if (!dict)
        return std::nullopt;
    const auto old = isOldFormat(*dict);
    if (!old)
        return std::nullopt;
    if (*old) {
        ConvertOldPreset(path);
        // Whatever the converter left on disk is what loads; the test is not
        // made again.
        dict = PlistReader::readFile(path);
        if (!dict)
            return std::nullopt;
    }
    const auto values = readSlots(*dict);
    if (!values)
        return std::nullopt;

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
    for (const QString &name : names)
        if (auto rule = LoadRuleInArray(Paths::join(folder, name)))
            table->rules.push_back(std::move(*rule));
    return table;
}
