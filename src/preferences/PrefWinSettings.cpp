/*
 * Helpers for the preferences window: a settings snapshot with both slots' next sort times, a
 * watched-folder test, and the preview's date text.
 */
#include "preferences/PrefWinSettings.h"

#include "controllers/SettingsController.h"
#include "controllers/SlotController.h"
#include "preferences/PrefWin.h"

#include <QDir>
#include <QFileInfo>

PrefWinSettings currentMainSettings()
{
    const PrefWin::Services &services = PrefWin::services();
    PrefWinSettings s;
    s.values = services.settings->current();
    s.AS1NextSortTime = services.watchSlots->nextSortTime(1);
    s.AS2NextSortTime = services.watchSlots->nextSortTime(2);
    return s;
}

bool watchedFolderPresent(const QString &text)
{
    // Relative text, such as a folder label's "No source folder.", fails before the file system is
    // checked.
    return QDir::isAbsolutePath(text) && QFileInfo::exists(text);
}

QString prefDateText(const QDateTime &time)
{
    const QDate d = time.date();
    // Each field is padded to two digits, with two spaces before the date; a four-digit year gets
    // no padding.
    return QStringLiteral("%1:%2  %3/%4/%5")
        .arg(time.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(time.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 2, 10, QLatin1Char('0'));
}
