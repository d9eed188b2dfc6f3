#pragma once

#include "platform/FileOps.h"
#include "rules/RuleTable.h"

#include <QDate>
#include <functional>
#include <optional>

// Which rule a file is sorted by. Works on the file's facts, read once per
// file; shared by the batch sort run and the watch-slot runs.
namespace RuleMatcher {

// Does the rule take the file? Active flag and extension ("ANY" takes every
// file; letter case is ignored), then the date condition, then the keywords
// looked for in the whole name. Changes nothing.
bool TestRule(const Rule &rule, const FileOps::FileFacts &file);

// The index of the first of the first `ruleCount` rules of the table that
// takes the file, or nullopt. `beforeEachRule` runs before each rule is tried
// (the batch run reports it as its phase).
std::optional<int> FindRule(const RuleTable &table, const FileOps::FileFacts &file, int ruleCount,
                            const std::function<void()> &beforeEachRule = {});

// A rule date, eight digits DDMMYYYY. A day past the end of its month is the
// last day of that month; anything that is not eight digits naming a month
// from 1 to 12, a day from 1 and a year from 1 is no date.
std::optional<QDate> ReadRuleDate(QStringView digits);

} // namespace RuleMatcher
