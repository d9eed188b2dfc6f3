#include "settings/FactoryReset.h"

#include "platform/FaultInjection.h"
#include "platform/Paths.h"
#include "settings/LoginItem.h"
#include "settings/StartupFiles.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

namespace FactoryReset {

namespace {

// One item, without following a link and without recursion.
bool removeOne(const QString &path)
{
    if (FaultInjection::shouldFail(FaultInjection::Op::Remove, path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) == 0)
        return true;
    return (errno == EISDIR || errno == EPERM) && ::rmdir(native.constData()) == 0;
}

} // namespace

QStringList emptyRulesFolder()
{
    const QString folder = Paths::rulesFolder();
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList kept;
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (!removeOne(Paths::join(folder, name)))
            kept << name;
    }
    return kept;
}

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
