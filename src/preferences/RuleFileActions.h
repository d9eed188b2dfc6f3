#pragma once

#include "platform/PropertyList.h"

#include <QString>
#include <QStringList>

// What the preferences window does to the rule files: switching one rule,
// deleting one or all, and renaming them into a new order. None of these
// touches the rule table; the window has it rebuilt afterwards.
namespace RuleFileActions {

// The pairs a switched rule file is written with, from the cells of its list
// row and the new on/off state.
PlistPairs switchPairs(const QStringList &cells, bool on);

// Rewrites the rule file at `ruleFilePath` from its row, whole and atomically
// (written aside, then renamed over the old file); a file removed meanwhile
// is written anew. On failure the old file is as it was.
WriteResult switchRule(const QString &ruleFilePath, const QStringList &cells, bool on);

// The rule file no longer holds the rule its row was read from: changed
// by hand, by a sync or by another window, or no rule file any more. The
// on/off state is not compared, as the switch sets it anyway. A file that
// is gone has not changed: the switch writes it anew from its row.
bool changedOnDisk(const QString &ruleFilePath, const QStringList &cells);

struct Outcome
{
    bool ok = true;
    QString error; // plain text when !ok
};

// Removes the one item at `path`: a file or link, or a folder only when it is
// empty. Nothing inside a folder is ever removed. An item that is already
// gone counts as removed.
Outcome removeItem(const QString &path);

// Removes every visible item of the folder (name not beginning with "."),
// each tried once from a list taken before the first removal. Returns the
// names of the items still there, with the first failure in `error`.
QStringList removeVisibleItems(const QString &folder, QString *error = nullptr);

// Renames the rule files, given in their new order, so that ascending file
// names give that order: file i gets position prefix i and the first free
// distinguishing number. Never renames onto an existing item; stops at the
// first failure, with the files renamed so far keeping their new names.
// A listed file that is gone stops the save before anything is renamed:
// `missing` names it.
struct OrderOutcome
{
    bool ok = true;
    int renamed = 0;
    QString error;
    QString missing; // the path of a listed rule file that is gone
};
OrderOutcome saveRuleOrder(const QString &rulesFolder, const QStringList &ruleFilePaths);

} // namespace RuleFileActions
