#include "settings/FactoryReset.h"

#include "platform/Paths.h"
#include "rules/RuleFile.h"
#include "settings/LoginItem.h"
#include "settings/StartupFiles.h"

#include <QDir>

namespace FactoryReset {

QStringList emptyRulesFolder() { return RuleFile::removeVisibleItems(Paths::rulesFolder()); }

QStringList resetFiles()
{
    QStringList problems;
    // A Rules folder that has gone is made again, as the first start makes it.
    QDir().mkpath(Paths::rulesFolder());
    for (const QString &name : emptyRulesFolder())
        problems << Paths::join(Paths::rulesFolder(), name);
    QString ruleNotWritten;
    StartupFiles::FirstSet(/*keepTakenNames=*/true, &ruleNotWritten);
    if (!ruleNotWritten.isEmpty())
        problems << ruleNotWritten;
    if (!StartupFiles::FirstStatus().ok())
        problems << Paths::mainSettingsFile();
    if (!LoginItem::remove().ok())
        problems << LoginItem::entryPath();
    return problems;
}

} // namespace FactoryReset
