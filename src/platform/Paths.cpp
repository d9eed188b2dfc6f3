/*
 * Builds the settings paths by appending fixed names to the writable config location, and brings
 * folder paths to one trailing "/", which those names rely on.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString preferencesFolder()
{
    return asFolderPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString mainSettingsFile() { return preferencesFolder() + QStringLiteral("com.Pelmoria.plist"); }
QString settingsFolder() { return preferencesFolder() + QStringLiteral("com.Pelmoria.Prefs/"); }
QString rulesFolder() { return settingsFolder() + QStringLiteral("Rules/"); }
QString logFolder() { return settingsFolder() + QStringLiteral("Logfiles/"); }
QString windowPositionFile() { return settingsFolder() + QStringLiteral("WinPos.plist"); }
QString homeFolder() { return asFolderPath(QDir::homePath()); }

QString asFolderPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    // cleanPath collapses doubled slashes and drops a trailing one, so "a//b/" becomes "a/b", then
    // "a/b/". An empty path is returned as is rather than becoming "/".
    QString p = QDir::cleanPath(path);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

QString join(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace Paths
