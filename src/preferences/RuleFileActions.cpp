/*
 * Carries out the preferences window's changes to rule files: switching one rule on or off,
 * checking a file against its list row, removing items and renaming the rule files into a new
 * order. A switch rebuilds the file's pairs from the row's cells through RuleListRow::slotsOf and
 * writes them whole. changedOnDisk reloads the file and compares it with the row through that same
 * conversion, so both sides are read the same way. isGone sets apart an item that is truly absent
 * from one that only failed to be read, removed or renamed.
 */
#include "preferences/RuleFileActions.h"

#include "platform/Clock.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "preferences/RuleListRows.h"
#include "rules/RuleFile.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace RuleFileActions {

PlistPairs switchPairs(const QStringList &cells, bool on)
{
    using namespace RuleFile;
    // The switch writes its pairs in an order of its own; readers take them by
    // key, and the two stamps stand last as the format wants.
    static const Slot order[] = {RuleStatus,      EXT,           TargetPath,      AutoDateMenu,     CurrentDatePrefix,
                                 CurrentDateSuffix, CopyOnly,    StrMain,         StrA1,            StrA2,
                                 StrO1,           StrO2,         CurrentDateMenu, ConditionMenu,    LimitDateC,
                                 LimitDateCMenu,  LimitDateM,    LimitDateMMenu,  LimitDateCRange,  LimitDateMRange,
                                 AutoDateSortMenu, AutoDatePrefix, AutoDateSuffix, SStamp,          VStamp};
    const Slots values = RuleListRow::slotsOf(cells, on);
    PlistPairs pairs;
    pairs.reserve(SlotCount);
    for (Slot s : order) {
        // Each slot is read by its enum value, so the order array only sets where a pair is
        // written, not which value it gets.
        QString value = values[s];
        // The stamps never come from the row: the sort stamp is always written as "0" and the
        // version stamp as the current version text, whatever the row's values hold.
        if (s == SStamp)
            value = QStringLiteral("0");
        else if (s == VStamp)
            value = kCurrentVersionText;
        pairs.append({kKeys[s], value});
    }
    return pairs;
}

WriteResult switchRule(const QString &ruleFilePath, const QStringList &cells, bool on)
{
    return RuleFile::writeRuleFile(ruleFilePath, switchPairs(cells, on));
}

namespace {

// True only when lstat fails with ENOENT. Any other failure, such as a refused permission, counts
// as present. lstat does not follow links, so a dangling link counts as present. An empty path is
// never gone.
bool isGone(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

} // namespace

bool changedOnDisk(const QString &ruleFilePath, const QStringList &cells)
{
    // A vanished file gives false on purpose: the switch then writes it anew from the row, so
    // there is nothing to warn about.
    if (isGone(ruleFilePath))
        return false;
    const std::optional<RuleListRow::Row> now = RuleListRow::LoadRuleInRow(ruleFilePath, Clock::now().date());
    // Both sides pass through slotsOf with on set to false, so the on/off state never makes them
    // differ. Only stored values are compared, not the date-dependent summary cells, so today's
    // date cannot affect the result. A file that no longer gives a row counts as changed.
    return !now || RuleListRow::slotsOf(now->cells, false) != RuleListRow::slotsOf(cells, false);
}

Outcome removeItem(const QString &path)
{
    QString error;
    // A failed removal is reported only when the item is still there afterwards, so removing an
    // item that another process already removed succeeds.
    if (!RuleFile::removeItem(path, &error) && !isGone(path))
        return {false, error};
    return {};
}

QStringList removeVisibleItems(const QString &folder, QString *error)
{
    return RuleFile::removeVisibleItems(folder, error);
}

OrderOutcome saveRuleOrder(const QString &rulesFolder, const QStringList &ruleFilePaths)
{
    // out starts as ok with nothing renamed; the checks below fill in missing, renamed and error.
    OrderOutcome out;
    // Renaming the others around a gap would store an order nobody chose.
    for (const QString &path : ruleFilePaths)
        if (path.isEmpty() || isGone(path)) {
            out.ok = false;
            out.missing = path;
            return out;
        }
    // File i gets position i. The free name is looked up anew on each pass, so names taken by
    // earlier moves in this same loop are seen and never overwritten.
    for (int i = 0; i < ruleFilePaths.size(); ++i) {
        QString error;
        const std::optional<QString> name = RuleFile::nextFreeRuleFileName(rulesFolder, i, &error);
        if (!name)
            return {false, out.renamed, error, {}};
        const FileOps::Result r = FileOps::move(ruleFilePaths[i], Paths::join(rulesFolder, *name));
        if (!r.ok())
            return {false, out.renamed, r.error, {}};
        ++out.renamed;
    }
    return out;
}

} // namespace RuleFileActions
