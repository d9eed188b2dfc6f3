#pragma once

#include "rules/RuleFile.h"
#include "rules/RuleTable.h"

#include <QString>
#include <optional>

// Reads one rule file into a rule. An old-format file is converted in place
// first. nullopt when the file does not load; no message is shown for that.
std::optional<Rule> LoadRuleInArray(const QString &path);

// Reads the 25 values of one rule file as they stand, converting nothing:
// nullopt for exactly the files that LoadRuleInArray leaves out, and for a
// file in the older format, which it would convert first. Shown lists of the
// rules read through here, so they and the rule table agree on the files.
std::optional<RuleFile::Slots> readRuleFileSlots(const QString &path);

// A rule's target folder counts when its path is absolute and names an item.
bool ruleTargetExists(const QString &path);

// Builds a complete rule table from the rule files of `rulesFolder` (the
// user's Rules folder when empty), in rule order. A missing folder gives an
// empty table.
RuleTableSnapshot RuleArrayAufbauen(const QString &rulesFolder = QString());
