#include "engine/RuleMatcher.h"

namespace RuleMatcher {

namespace {

bool allDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The operator codes of a date comparison; nullopt for any other text, which
// leaves that date untested.
enum class Compare { Equal, Later, Earlier, LaterOrEqual, EarlierOrEqual };

std::optional<Compare> readOperator(const QString &code)
{
    if (code.size() != 1)
        return std::nullopt;
    switch (code.at(0).unicode()) {
    case '0': return Compare::Equal;
    case '1': return Compare::Later;
    case '2': return Compare::Earlier;
    case '3': return Compare::LaterOrEqual;
    case '4': return Compare::EarlierOrEqual;
    default: return std::nullopt;
    }
}

// Compares by calendar day: the limit is the file's own date moved to the
// rule's day, so the time of day never decides.
bool dateTestHolds(const QDateTime &fileDate, const QString &limitText, const QString &operatorText)
{
    const auto op = readOperator(operatorText);
    if (!op)
        return true;
    const auto limit = ReadRuleDate(limitText);
    if (!limit)
        return false;
    const QDate day = fileDate.toLocalTime().date();
    switch (*op) {
    case Compare::Equal: return day == *limit;
    case Compare::Later: return day > *limit;
    case Compare::Earlier: return day < *limit;
    case Compare::LaterOrEqual: return day >= *limit;
    case Compare::EarlierOrEqual: return day <= *limit;
    }
    return false;
}

// Both ends count; a range whose first day lies after its last takes no file.
bool rangeHolds(const QDateTime &fileDate, const QString &range)
{
    if (range.size() != 16)
        return false;
    const auto first = ReadRuleDate(QStringView(range).left(8));
    const auto last = ReadRuleDate(QStringView(range).mid(8));
    if (!first || !last)
        return false;
    const QDate day = fileDate.toLocalTime().date();
    return day >= *first && day <= *last;
}

bool conditionHolds(const Rule &rule, const FileOps::FileFacts &file)
{
    bool isNumber = false;
    const int code = rule.ConditionMenu.toInt(&isNumber);
    if (!isNumber)
        return true;
    switch (code) {
    case 2: return dateTestHolds(file.created, rule.DateC, rule.DateCMenu);
    case 3: return dateTestHolds(file.modified, rule.DateM, rule.DateMMenu);
    case 4:
        return dateTestHolds(file.created, rule.DateC, rule.DateCMenu)
            && dateTestHolds(file.modified, rule.DateM, rule.DateMMenu);
    case 6: return rangeHolds(file.created, rule.DateCRange);
    case 7: return rangeHolds(file.modified, rule.DateMRange);
    default: return true;
    }
}

// The second AND keyword counts only beside the first, the second OR keyword
// only beside the first. Once an OR keyword is given the name needs only one
// of the main and OR keywords, whatever the AND keywords say.
bool keywordsHold(const Rule &rule, const QString &name)
{
    if (rule.KeyWordMain.isEmpty())
        return true;
    auto has = [&](const QString &keyword) { return name.contains(keyword, Qt::CaseInsensitive); };
    const bool a1 = !rule.KeyWordA1.isEmpty();
    const bool a2 = a1 && !rule.KeyWordA2.isEmpty();
    const bool o1 = !rule.KeyWordO1.isEmpty();
    const bool o2 = o1 && !rule.KeyWordO2.isEmpty();
    if (o1)
        return has(rule.KeyWordMain) || has(rule.KeyWordO1) || (o2 && has(rule.KeyWordO2));
    if (a1)
        return has(rule.KeyWordMain) && has(rule.KeyWordA1) && (!a2 || has(rule.KeyWordA2));
    return has(rule.KeyWordMain);
}

} // namespace

std::optional<QDate> ReadRuleDate(QStringView digits)
{
    if (digits.size() != 8 || !allDigits(digits))
        return std::nullopt;
    const int day = digits.mid(0, 2).toInt();
    const int month = digits.mid(2, 2).toInt();
    const int year = digits.mid(4, 4).toInt();
    if (day < 1 || month < 1 || month > 12 || year < 1)
        return std::nullopt;
    const int lastDay = QDate(year, month, 1).daysInMonth();
    return QDate(year, month, std::min(day, lastDay));
}

bool TestRule(const Rule &rule, const FileOps::FileFacts &file)
{
    if (!rule.Status)
        return false;
    if (file.extension.compare(rule.XT, Qt::CaseInsensitive) != 0
        && rule.XT.compare(QLatin1String("ANY"), Qt::CaseInsensitive) != 0)
        return false;
    if (!conditionHolds(rule, file))
        return false;
    return keywordsHold(rule, file.name);
}

std::optional<int> FindRule(const RuleTable &table, const FileOps::FileFacts &file, int ruleCount,
                            const std::function<void()> &beforeEachRule)
{
    const int count = std::min(ruleCount, table.size());
    for (int i = 0; i < count; ++i) {
        if (beforeEachRule)
            beforeEachRule();
        if (TestRule(table.rules[size_t(i)], file))
            return i;
    }
    return std::nullopt;
}

} // namespace RuleMatcher
