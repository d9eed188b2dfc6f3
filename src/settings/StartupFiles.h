#pragma once

#include "platform/PropertyList.h"

#include <QString>

// The settings files Pelmoria writes when they are missing, and the
// first-start sequence that makes sure they exist before any window reads them.
namespace StartupFiles {

// Writes the main settings file with its 20 defaults. A failed write of an
// existing file is retried once after making the file writable for its owner;
// the result of that second attempt is returned. A file that cannot be
// created at all is given up quietly (the result says so).
WriteResult FirstStatus();

// Writes WinPos.plist with the two texts, unchanged.
WriteResult FirstWinPos(const QString &left, const QString &top);

// Writes the five default rule files into the Rules folder and makes each
// readable. Stops at the first failed write (a failed permission change does
// not stop it); an input/output failure on a file that exists shows
// "error #IO-201 (First set)".
// With keepTakenNames, a default whose file name is taken (by an item a
// factory reset could not remove) takes the next free name instead, and one
// that a rule file of its order number already holds byte for byte (a start
// ended before it removed the default's mark) is not written again.
// `failedFile`, when given, receives the rule file that could not be written
// (empty when all five were). A default it writes is no longer one the first
// start has still to write.
void FirstSet(bool keepTakenNames = false, QString *failedFile = nullptr);

// The file steps of the application's open handler: what killed writes of
// the settings and rule writer left behind is removed; then main settings
// file, settings folder tree with the default rules, window position file,
// each only when missing. A first start that could not write every default
// rule is completed by the next (only the defaults it never wrote). Returns
// false (with `error`) when a step failed in a way that must stop the
// start-up sequence.
bool ensureSettingsFiles(QString *error = nullptr);

} // namespace StartupFiles

// The rule-count label's text: "No Rule of m Rules are active .",
// "All n Rules are active ." or "n of m Rules are active .".
QString ruleCountText(int activeRules, int totalRules);
