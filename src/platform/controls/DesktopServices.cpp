/*
 * Sends URL opening to the installed opener when there is one, and to QDesktopServices otherwise.
 * The opener is kept in a function-local static.
 */
#include "platform/controls/DesktopServices.h"

#include <QDesktopServices>

namespace DesktopServices {

namespace {
Opener &opener()
{
    static Opener o;
    return o;
}
} // namespace

void setOpener(Opener o) { opener() = std::move(o); }

bool openUrl(const QUrl &url)
{
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

} // namespace DesktopServices
