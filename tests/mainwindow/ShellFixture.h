#pragma once

#include "TestEnv.h"

#include <QString>
#include <QStringList>

class MainWin;

// A private settings home and, when started, a main window opened the way
// the program opens it: the application's open handler, then the window's.
// Everything the run left behind is taken down with the fixture.
class Shell
{
public:
    Shell();
    ~Shell();

    // Runs the start-up's open events and waits until the window is shown.
    MainWin *start();

    TestEnv env;
    QStringList messages; // what code without a window of its own reported
};

// Writes a property-list file with these key/value pairs (in this order).
void writePlist(const QString &path, const QList<QPair<QString, QString>> &pairs);
// The value of `key` in a property-list file, or a null string.
QString plistValue(const QString &path, const QString &key);
// The twenty settings with their defaults, some of them replaced.
QList<QPair<QString, QString>> settingsPairs(const QList<QPair<QString, QString>> &changes = {});
