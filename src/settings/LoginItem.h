#pragma once

#include "platform/PropertyList.h"

#include <QString>
#include <optional>

// "Start the application at login.": an autostart entry that the desktop
// session reads at the user's next login and that starts this program. It is
// written at every save with the option on and removed at every save with it
// off and at a factory reset; the program never starts anything itself.
namespace LoginItem {

// <XDG config folder>/autostart/com.Pelmoria.Startup.desktop
QString entryPath();

// The Exec= value that starts `programPath` with no arguments: the absolute
// path in double quotes ('"', '`', '$' and '\' escaped with a backslash, '%'
// written "%%"), then escaped as a desktop-entry string. nullopt for a path
// that cannot be written so (not absolute, or holding a control character).
std::optional<QString> execValue(const QString &programPath);

// The whole entry for `programPath`; nullopt as for execValue.
std::optional<QByteArray> entryText(const QString &programPath);

// Writes the entry atomically, creating the autostart folder when missing.
WriteResult write(const QString &programPath);
// Removes the entry; a missing entry is no failure.
WriteResult remove();

// The program the entry starts: this executable, unless a test set another.
QString programPath();
void setProgramPathForTesting(const QString &path);

} // namespace LoginItem
