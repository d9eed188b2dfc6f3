#include "preferences/RuleFileActions.h"

#include "platform/FaultInjection.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "preferences/RuleListRows.h"
#include "rules/RuleFile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
        QString value = values[s];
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

Outcome removeItem(const QString &path)
{
    if (path.isEmpty())
        return {false, QStringLiteral("No rule file is named.")};
    if (FaultInjection::shouldFail(FaultInjection::Op::Remove, path))
        return {false, QStringLiteral("Cannot remove %1: the removal was refused").arg(path)};
    // remove(3) unlinks a file or link and removes only an empty folder.
    if (std::remove(QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        return {false, QStringLiteral("Cannot remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)))};
    }
    return {};
}

QStringList removeVisibleItems(const QString &folder, QString *error)
{
    QStringList left;
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const Outcome o = removeItem(Paths::join(folder, name));
        if (!o.ok) {
            left.append(name);
            if (error && error->isEmpty())
                *error = o.error;
        }
    }
    return left;
}

OrderOutcome saveRuleOrder(const QString &rulesFolder, const QStringList &ruleFilePaths)
{
    OrderOutcome out;
    for (int i = 0; i < ruleFilePaths.size(); ++i) {
        QString error;
        const std::optional<QString> name = RuleFile::nextFreeRuleFileName(rulesFolder, i, &error);
        if (!name)
            return {false, out.renamed, error};
        const FileOps::Result r = FileOps::move(ruleFilePaths[i], Paths::join(rulesFolder, *name));
        if (!r.ok())
            return {false, out.renamed, r.error};
        ++out.renamed;
    }
    return out;
}

} // namespace RuleFileActions
