#pragma once

#include "PelmoriaVersion.h"

#include <QString>

// Facts about this program that several windows show, kept in one place.
namespace ProjectInfo {

// The version numbers, fixed when the program is configured.
inline constexpr int kMajor = PELMORIA_VERSION_MAJOR;
inline constexpr int kMinor = PELMORIA_VERSION_MINOR;
inline constexpr int kBugFix = PELMORIA_VERSION_PATCH;
inline constexpr int kNonRelease = PELMORIA_VERSION_TWEAK;

// The project's home page and mail addresses. The About window shows the
// home page and the contact address; a click on the contact address starts a
// message to the support address.
inline QString homePage() { return QStringLiteral("https://pelmoria.example/"); }
inline QString contactAddress() { return QStringLiteral("contact@pelmoria.example"); }
inline QString supportAddress() { return QStringLiteral("support@pelmoria.example"); }

} // namespace ProjectInfo
