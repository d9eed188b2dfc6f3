#pragma once

#include "platform/PlistPairs.h"
#include "platform/PropertyList.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// One rule's file in the Rules folder: 25 key/string pairs, the stamps
// `sStamp` and `vStamp` always last. The slot is a key's fixed number; the
// rule table, the loader and the converter index their values by it.
namespace RuleFile {

enum Slot {
    RuleStatus = 0,
    EXT = 1,
    TargetPath = 2,
    AutoDateMenu = 3,
    CurrentDatePrefix = 4,
    CopyOnly = 5,
    StrMain = 6,
    StrA1 = 7,
    StrA2 = 8,
    StrO1 = 9,
    StrO2 = 10,
    CurrentDateMenu = 11,
    ConditionMenu = 12,
    LimitDateC = 13,
    LimitDateCMenu = 14,
    LimitDateM = 15,
    LimitDateMMenu = 16,
    LimitDateCRange = 17,
    LimitDateMRange = 18,
    AutoDateSortMenu = 19,
    AutoDatePrefix = 20,
    AutoDateSuffix = 21,
    CurrentDateSuffix = 22,
    SStamp = 23,
    VStamp = 24,
    SlotCount = 25
};

using Slots = std::array<QString, SlotCount>;

// Key name of each slot, indexed by Slot.
extern const std::array<QString, SlotCount> kKeys;
// The order in which the default rule set and the rule editor write the pairs.
extern const std::array<Slot, SlotCount> kWritingOrder;

inline constexpr int kCurrentVersion = 512154;
inline const QString kCurrentVersionText = QStringLiteral("512154");

// Slot of a key name, or -1 when the name is none of the 25.
int slotOfKey(const QString &key);

// Pairs in writing order (stamps forced to "0" and the current version).
PlistPairs pairsInWritingOrder(const Slots &values);
// Pairs in slot order (stamps forced likewise), as the converter writes them.
PlistPairs pairsInSlotOrder(const Slots &values);

// An item of the Rules folder is a rule file when its name does not begin
// with "." (which also makes it invisible here) and ends in ".plist".
bool isRuleFileName(const QString &name);

// The rule files of a folder, file names only, in rule order (ascending,
// compared character by character).
QStringList ruleFileNames(const QString &folder);

// The stored texts are read as every settings file reads them.
using PlistText::leadingNumber;
using PlistText::toBool;

// The next free rule-file name for an order number: five digits, "-Rule", the
// lowest distinguishing number from 1 up whose file does not exist yet,
// ".plist". Fails (nullopt, with `error` set) when the order number has no
// five-digit form or every distinguishing number is taken; it never names an
// existing file.
inline constexpr int kMaxDistinguishingNumber = 999999;
std::optional<QString> nextFreeRuleFileName(const QString &folder, int orderNumber, QString *error = nullptr,
                                            int maxDistinguishing = kMaxDistinguishingNumber);

// Removes the one item at `path`: a file or link, or a folder only when it is
// empty (nothing inside a folder is ever removed). False, with a plain
// `error`, when it stays.
bool removeItem(const QString &path, QString *error = nullptr);

// Removes every visible item of the folder (name not beginning with "."),
// each tried once from a list taken before the first removal, so an item
// that cannot go never holds the walk. Returns the names of the items still
// there, with the first failure in `error`.
QStringList removeVisibleItems(const QString &folder, QString *error = nullptr);

// The one writer of rule files: the default rules, the rule list's switch and
// the rule editor all write through it. A file is written whole under a
// temporary name first and then renamed into place, so a rule file is never
// seen half written; a key or value XML cannot carry is refused before
// anything is written.

// Writes the rule file at `path` whole, replacing the file there at once; a
// file that was removed meanwhile is written anew at its path.
WriteResult writeRuleFile(const QString &path, const PlistPairs &pairs);

// Writes a new rule file into `folder` under the next free name for
// `orderNumber` (see nextFreeRuleFileName). It never replaces an item, also
// not one that takes the name while the file is written. No free name, or a
// failed write, leaves nothing behind.
struct NewRuleFile
{
    WriteResult result;
    QString path; // the file written, or the name the failed write was meant for
    bool ok() const { return result.ok(); }
};
NewRuleFile writeNewRuleFile(const QString &folder, int orderNumber, const PlistPairs &pairs,
                             int maxDistinguishing = kMaxDistinguishingNumber);

} // namespace RuleFile
