#pragma once

// The built program, started as the desktop starts it, in a home, settings
// folder and runtime folder of its own.
#include "TestEnv.h"
#include "platform/PropertyList.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

struct Program
{
    TestEnv env;
    QString runtime = env.makeHomeFolder("run");
    QString pictures = env.makeHomeFolder("Pictures");
    QString drop = env.makeHomeFolder("Drop");
    // The X display the program shows its window on; offscreen when empty.
    QString display;

    explicit Program(bool addFiles, bool autoQuit = true)
    {
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeSettings(env.config(), addFiles, autoQuit);
    }

    static void writeSettings(const QString &config, bool addFiles, bool autoQuit)
    {
        MainSettings s;
        s.AutoQuitStatus = autoQuit;
        s.AddFilesStatus = addFiles;
        QDir().mkpath(config);
        QVERIFY(PlistTemplateWriter::write(config + "com.Pelmoria.plist", s.toPairs()).ok());
    }

    // A start with these settings (XDG_CONFIG_HOME), by default the program's own.
    QProcess *start(const QStringList &args, const QString &config = QString())
    {
        return startProgram(QStringLiteral(PELMORIA_PROGRAM), args, config);
    }

    // The same program, with its watch slots due as soon as the window is open.
    QProcess *startWithSlotsDue()
    {
        return startProgram(QStringLiteral(PELMORIA_DEV_PROGRAM), {QStringLiteral("--slots-due-at-once")});
    }

    // The same program, with an "Info" window opened once the main window
    // is, then quit by `road` `quitAfterMs` after it told so (see pelmoria_dev).
    QProcess *startWithInfoWindow(const QString &kind, const QString &road, int quitAfterMs)
    {
        return startProgram(QStringLiteral(PELMORIA_DEV_PROGRAM), {QStringLiteral("--info-window"), kind, road},
                            QString(), {{QStringLiteral("PELMORIA_DEV_QUIT_AFTER_MS"), QString::number(quitAfterMs)}});
    }

    // The running window's socket, once it listens.
    QStringList sockets() const { return QDir(runtime).entryList({"*.socket"}, QDir::System | QDir::Files); }
    sockaddr_un socketAddress() const
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(runtime + sockets().value(0));
        memcpy(addr.sun_path, path.constData(), std::min(sizeof(addr.sun_path) - 1, size_t(path.size())));
        return addr;
    }

    // Starts the program through the shell, so arguments can be bytes that
    // are no valid UTF-8: `script` runs with the program as "$0" and `args`
    // as "$1"...
    QProcess *startThroughShell(const QString &script, const QStringList &args = {})
    {
        return startProgram(QStringLiteral("/bin/sh"),
                            QStringList{QStringLiteral("-c"), script, QStringLiteral(PELMORIA_PROGRAM)} + args);
    }

    QProcess *startProgram(const QString &program, const QStringList &args, const QString &config = QString(),
                           const QList<std::pair<QString, QString>> &extraEnv = {})
    {
        auto *p = new QProcess;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : extraEnv)
            e.insert(name, value);
        e.insert("HOME", env.home());
        e.insert("XDG_CONFIG_HOME", config.isEmpty() ? env.config() : config);
        e.insert("XDG_RUNTIME_DIR", runtime);
        e.insert("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
        if (!display.isEmpty())
            e.insert("DISPLAY", display);
        p->setProcessEnvironment(e);
        p->setWorkingDirectory(drop);
        p->start(program, args);
        return p;
    }
};

// The process ended by itself, with status 0 (also where it had already).
inline bool finished(QProcess *p, int ms)
{
    const bool ended = p->state() == QProcess::NotRunning ? p->error() != QProcess::FailedToStart : p->waitForFinished(ms);
    return ended && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

