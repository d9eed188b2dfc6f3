#pragma once

#include <QString>

// Where Pelmoria keeps its settings and where the user's folders are.
// Folder paths in this program end with "/", so that folder + name is the
// path of an item inside it.
namespace Paths {

// The user's settings folder (XDG config folder, ~/.config by default).
QString preferencesFolder();
// <preferences>/com.Pelmoria.plist
QString mainSettingsFile();
// <preferences>/com.Pelmoria.Prefs/
QString settingsFolder();
// <settings>/Rules/
QString rulesFolder();
// <settings>/Logfiles/
QString logFolder();
// <settings>/WinPos.plist
QString windowPositionFile();
// The user's home folder, ending with "/".
QString homeFolder();

// A folder path in the stored form: absolute, ending with exactly one "/".
QString asFolderPath(const QString &path);

// Joins a folder path and an item name with exactly one separator.
QString join(const QString &folder, const QString &name);

} // namespace Paths
