#pragma once

#include <QUrl>
#include <functional>

// Opening web pages, mail addresses and files through the desktop. Tests
// replace the opener to see what would be opened.
namespace DesktopServices {

using Opener = std::function<bool(const QUrl &url)>;

// Installs another opener; an empty one restores the desktop's.
void setOpener(Opener opener);
bool openUrl(const QUrl &url);

} // namespace DesktopServices
