#include "settings/SettingsSave.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "settings/LoginItem.h"
#include "settings/SettingsFiles.h"

#include <QFile>

namespace {

QString failureText(const QString &file, const QString &reason)
{
    return QStringLiteral("The settings could not be saved to \"%1\" (%2).").arg(file, reason);
}

} // namespace

SettingsSaveResult saveMainSettingsAndLoginItem(const MainSettings &settings)
{
    const QString settingsFile = Paths::mainSettingsFile();
    std::optional<QByteArray> previous;
    if (QFile file(settingsFile); file.open(QIODevice::ReadOnly))
        previous = file.readAll();

    if (const WriteResult r = writeMainSettings(settings); !r.ok())
        return {false, failureText(settingsFile, r.message)};

    const WriteResult login = settings.AutoStartupStatus ? LoginItem::write(LoginItem::programPath()) : LoginItem::remove();
    if (login.ok())
        return {};
    // Put the settings file back as it was, so it does not claim a login
    // item that is not there (or the other way round).
    if (previous)
        PlistTemplateWriter::writeBytes(settingsFile, *previous);
    else
        QFile::remove(settingsFile);
    return {false, failureText(LoginItem::entryPath(), login.message)};
}
