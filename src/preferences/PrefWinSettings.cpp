#include "preferences/PrefWinSettings.h"

#include "mainwindow/MainWin.h"

PrefWinSettings currentMainSettings()
{
    PrefWinSettings s;
    const MainWin *w = MainWin::instance();
    s.values.SubFolderStatus = w->SubFolderStatus;
    s.values.AddFilesStatus = w->AddFilesStatus;
    s.values.AutoQuitStatus = w->AutoQuitStatus;
    s.values.AutoSort1Status = w->AutoSort1Status;
    s.values.AutoSort2Status = w->AutoSort2Status;
    s.values.AS1MenuIDX = w->AS1MenuIDX;
    s.values.AS2MenuIDX = w->AS2MenuIDX;
    s.values.AS1Path = w->AS1Path;
    s.values.AS2Path = w->AS2Path;
    s.values.AS1SubFolder = w->AS1SubFolder;
    s.values.AS2SubFolder = w->AS2SubFolder;
    s.values.AutoStartupStatus = w->AutoStartupStatus;
    s.AS1NextSortTime = w->AS1NextSortTime;
    s.AS2NextSortTime = w->AS2NextSortTime;
    return s;
}

QString prefDateText(const QDateTime &time)
{
    const QDate d = time.date();
    return QStringLiteral("%1:%2  %3/%4/%5")
        .arg(time.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(time.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 2, 10, QLatin1Char('0'));
}
