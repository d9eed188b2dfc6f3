#include "settings/SettingsSave.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "settings/LoginItem.h"
#include "settings/SettingsFiles.h"

#include <QFile>
#include <optional>
#include <sys/stat.h>

namespace {

QString failureText(const QString &file, const QString &reason)
{
    return QStringLiteral("The settings could not be saved to \"%1\" (%2).").arg(file, reason);
}

} // namespace

SettingsSaveResult saveMainSettingsAndLoginItem(const MainSettings &settings)
{
    const QString settingsFile = Paths::mainSettingsFile();
    // What the save replaces or creates is the file the settings file
    // resolves to: where it is a link, that is what has to be put back, and
    // the link itself stays as it is.
    QString target;
    if (const WriteResult r = PlistTemplateWriter::resolveTarget(settingsFile, &target); !r.ok())
        return {false, failureText(settingsFile, r.message)};
    struct stat st;
    const bool existed = ::lstat(QFile::encodeName(target).constData(), &st) == 0;
    const std::optional<QByteArray> previous = PlistReader::readBytes(target);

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
        restored = PlistTemplateWriter::writeBytes(target, *previous).ok();
    else if (!existed)
        restored = QFile::remove(target);
    if (!restored)
        message += QStringLiteral(" The settings in \"%1\" could not be put back as they were.").arg(settingsFile);
    return {false, message};
}
