/*
 * Implements the Shell fixture. Construction resets the application and collects Messages text in
 * messages. start launches the application and waits up to 5 s for its opened signal. Destruction
 * deletes the windows left open, clears the hooks and resets the application again. The free
 * helpers read and write property-list files.
 */
#include "ShellFixture.h"

#include "mainwindow/MainWin.h"
#include "platform/Messages.h"
#include "platform/PropertyList.h"
#include "platform/controls/DesktopServices.h"
#include "startup/AboutPelmoria.h"
#include "app/App.h"
#include "settings/SettingsFiles.h"
#include "platform/controls/MessageWin.h"
#include "platform/controls/PrefWinHook.h"

#include <QSignalSpy>
#include <QTest>

Shell::Shell()
{
    App::instance()->resetForNewRun();
    Messages::setPresenter([this](const QString &text) { messages.append(text); });
}

Shell::~Shell()
{
    delete AboutPelmoria::existing();
    delete MessageWin::existing();
    delete MainWin::existing();
    PrefWinHook::setShower({});
    PrefWinHook::setOpenWindow(nullptr);
    DesktopServices::setOpener({});
    Messages::setPresenter({});
    App::instance()->resetForNewRun();
}

MainWin *Shell::start()
{
    QSignalSpy opened(App::instance(), &App::opened);
    App::instance()->launch();
    if (!opened.wait(5000))
        qFatal("the main window did not open");
    return MainWin::instance();
}

void writePlist(const QString &path, const QList<QPair<QString, QString>> &pairs)
{
    TestEnv::writeFile(path, PlistTemplateWriter::serialize(pairs));
}

QString plistValue(const QString &path, const QString &key)
{
    const auto dict = PlistReader::readFile(path);
    if (!dict)
        return {};
    // A file that cannot be read and a key that is not in it both give a null string.
    return dict->value(key).value_or(QString());
}

QList<QPair<QString, QString>> settingsPairs(const QList<QPair<QString, QString>> &changes)
{
    QList<QPair<QString, QString>> pairs = MainSettings().toPairs();
    // Keys not among the defaults are ignored, and the defaults' order is kept; where a key is
    // changed more than once, the last change wins.
    for (const auto &[key, value] : changes)
        for (auto &pair : pairs)
            if (pair.first == key)
                pair.second = value;
    return pairs;
}
