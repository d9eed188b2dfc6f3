#pragma once

#include <QString>

struct MainSettings;

// "Save Changes" on disk: the main settings file, then the login item (written
// while start-at-login is on, removed while it is off). Both succeed or the
// settings file gets its previous content back, so the files never disagree.
struct SettingsSaveResult
{
    bool ok = true;
    QString message; // names the file that could not be written
};

SettingsSaveResult saveMainSettingsAndLoginItem(const MainSettings &settings);
