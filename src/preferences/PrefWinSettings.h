#pragma once

#include "settings/SettingsFiles.h"

#include <QColor>
#include <QDateTime>
#include <optional>

// What the preferences window shows of the program's settings: the twelve
// main settings and the times the two watch slots stand scheduled for.
struct PrefWinSettings
{
    MainSettings values;
    std::optional<QDateTime> AS1NextSortTime;
    std::optional<QDateTime> AS2NextSortTime;
};

// The settings as they stand now. The one place the window reads them from.
PrefWinSettings currentMainSettings();

// Whether a watched folder's text names an item that exists (a file counts
// too). A text that is no absolute path, such as "No source folder.", names
// nothing, whatever the working folder holds.
bool watchedFolderPresent(const QString &text);

// The text colour of a watched folder's path that names nothing.
inline const QColor kMissingFolderColour(217, 40, 0);

// A time as the window writes it: "09:05  03/11/2020".
QString prefDateText(const QDateTime &time);
