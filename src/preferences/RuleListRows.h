#pragma once

#include "rules/RuleFile.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The rows of the preferences window's rule list (RuleListRow): one per rule
// file, 29 text cells, most of them hidden, holding every value of the rule as
// read and the rule file's own path. The list is the window's working copy of
// the rules: switching, deleting and reordering work from its rows.
namespace RuleListRow {

enum Column {
    On = 0,            // check box; text empty (or a sort key after a heading press)
    Extension = 1,
    TargetSummary = 2,
    Copy = 3,
    Keyword = 4,
    Subfolder = 5,
    SubfolderName = 6,
    TargetPath = 7,
    RuleFilePath = 8,
    KW = 9,
    KWA1 = 10,
    KWA2 = 11,
    KWO1 = 12,
    KWO2 = 13,
    SubfolderNameMenuIDX = 14,
    SubfolderNameONLY = 15,
    DateLimit = 16,
    LimitDateC = 17,
    LimitDateCMenu = 18,
    LimitDateM = 19,
    LimitDateMMenu = 20,
    LimitDateCRange = 21,
    LimitDateMRange = 22,
    ConditionMenu = 23,
    CurrentDateSuffix = 24,
    AutoDateMenu = 25,
    AutoDateSortMenu = 26,
    AutoDatePrefix = 27,
    AutoDateSuffix = 28,
    ColumnCount = 29
};

inline const QString kTick = QStringLiteral("\u221A");

struct Row
{
    QStringList cells; // ColumnCount texts
    bool on = false;   // the check box of column On
};

// The row of one rule's values; `today` gives the date texts.
Row fromSlots(const RuleFile::Slots &values, const QString &ruleFilePath, const QDate &today);

// The row of one rule file; nullopt for a file that gives no row (the same
// files the rule table leaves out).
std::optional<Row> LoadRuleInRow(const QString &ruleFilePath, const QDate &today);

// The rows of every rule file of `rulesFolder`, in ascending file-name order
// (the rule table's order). A missing folder gives no rows.
std::vector<Row> readRows(const QString &rulesFolder, const QDate &today);

// What a screen reader reads for a cell of the visible columns whose shown
// text is a tick: "yes" or "no" for Copy and Date Limit, the keyword or "no"
// for Keyword; an empty text for every other column (its shown text is read).
QString spokenCell(const QStringList &cells, int column);

// The rule values a row holds, as the switch writes them back: the on/off
// state from `on`, "CopyOnly_" from the tick of column Copy, the rest from
// their cells.
RuleFile::Slots slotsOf(const QStringList &cells, bool on);

} // namespace RuleListRow
