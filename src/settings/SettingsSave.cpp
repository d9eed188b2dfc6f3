#include "settings/SettingsSave.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "settings/LoginItem.h"
#include "settings/SettingsFiles.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString failureText(const QString &file, const QString &reason)
{
    return QStringLiteral("The settings could not be saved to \"%1\" (%2).").arg(file, reason);
}

} // namespace

SettingsSaveResult saveMainSettingsAndLoginItem(const MainSettings &settings)
{
    const QString settingsFile = Paths::mainSettingsFile();
    const bool existed = QFileInfo::exists(settingsFile);
    std::optional<QByteArray> previous;
    if (QFile file(settingsFile); file.open(QIODevice::ReadOnly))
        previous = file.readAll();

    if (const WriteResult r = writeMainSettings(settings); !r.ok())
        return {false, failureText(settingsFile, r.message)};

    const WriteResult login = settings.AutoStartupStatus ? LoginItem::write(LoginItem::programPath()) : LoginItem::remove();
    if (login.ok())
        return {};
    // Put the settings file back as it was, so it does not claim a login
    // item that is not there (or the other way round). A file that was there
    // but could not be read keeps the new settings rather than being lost.
    QString message = failureText(LoginItem::entryPath(), login.message);
    bool restored = true;
    if (previous)
        restored = PlistTemplateWriter::writeBytes(settingsFile, *previous).ok();
    else if (!existed)
        restored = QFile::remove(settingsFile);
    if (!restored)
        message += QStringLiteral(" The settings in \"%1\" could not be put back as they were.").arg(settingsFile);
    return {false, message};
}
