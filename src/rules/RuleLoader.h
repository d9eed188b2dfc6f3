#pragma once

#include "rules/RuleTable.h"

#include <QString>
#include <optional>

// Reads one rule file into a rule. An old-format file is converted in place
// first. nullopt when the file does not load; no message is shown for that.
std::optional<Rule> LoadRuleInArray(const QString &path);

// Builds a complete rule table from the rule files of `rulesFolder` (the
// user's Rules folder when empty), in rule order. A missing folder gives an
// empty table.
RuleTableSnapshot RuleArrayAufbauen(const QString &rulesFolder = QString());
