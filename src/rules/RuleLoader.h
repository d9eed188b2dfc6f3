#pragma once

#include "platform/PropertyList.h"
#include "rules/RuleFile.h"
#include "rules/RuleTable.h"

#include <QString>
#include <optional>

// What a rule file's dict holds.
enum class RuleFileFormat {
    Current, // at least 49 children, ending with a vStamp of the current version (or not with vStamp)
    Old,     // a real old file: converted before it is loaded
    Damaged, // anything else: left as it is and never loaded
};

// The format test. A file that fails the current-format test is old only
// when its vStamp pair is there with a version below the current one, or
// when it is short and holds both an extension and a target folder; every
// other such file is damaged, so a broken file never turns into a rule that
// moves files somewhere of its own choosing.
RuleFileFormat ruleFileFormat(const PlistDict &dict);

// Reads one rule file into a rule. An old-format file is converted in place
// first. nullopt when the file does not load; no message is shown for that.
// `damaged` is set when the file was left out as damaged.
std::optional<Rule> LoadRuleInArray(const QString &path, bool *damaged = nullptr);

// The message naming the damaged rule files (file names).
QString damagedRuleFilesText(const QStringList &names);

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
