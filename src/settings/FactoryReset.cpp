#include "settings/FactoryReset.h"

#include "platform/Paths.h"
#include "rules/RuleFile.h"
#include "settings/LoginItem.h"
#include "settings/StartupFiles.h"

namespace FactoryReset {

QStringList emptyRulesFolder() { return RuleFile::removeVisibleItems(Paths::rulesFolder()); }

QStringList resetFiles()
{
    QStringList problems;
    for (const QString &name : emptyRulesFolder())
        problems << Paths::join(Paths::rulesFolder(), name);
    StartupFiles::FirstSet(/*keepTakenNames=*/true);
    StartupFiles::FirstStatus();
    if (!LoginItem::remove().ok())
        problems << LoginItem::entryPath();
    return problems;
}

} // namespace FactoryReset
