#pragma once

// Real file systems mounted for a test, as users meet them: an exFAT stick
// through FUSE and an overlay. Each is unmounted and let go when its object
// goes; a test skips (QSKIP) with the reason make() gives where it cannot be
// had (not root, tools missing, mounts refused).

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>
#include <unistd.h>

namespace Mounts {

inline bool runAsRoot() { return ::geteuid() == 0; }

// Runs a system tool (never through a shell); its output, or nullopt when it
// could not be run or failed.
inline std::optional<QByteArray> runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// Makes the kernel forget every item it is not using, as memory pressure
// does: FAT-like file systems then hand out new inode numbers at the next
// look. False where the kernel refuses.
inline bool dropCaches()
{
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2 && f.flush();
}

// Writes `folder` (ending with "/") with two subfolders, s1 and s2, of
// `each` files, s1-0.jpg and on: what the tests sort off a mounted file
// system. Returns the files' names, sorted.
inline QStringList writeTwoSubfolders(const QString &folder, int each)
{
    QStringList names;
    for (const QString sub : {"s1", "s2"}) {
        for (int i = 0; i < each; ++i) {
            names << QStringLiteral("%1-%2.jpg").arg(sub).arg(i);
            TestEnv::writeFile(folder + sub + "/" + names.last(), names.last().toUtf8());
        }
    }
    names.sort();
    return names;
}

// An exFAT stick: an image on a loop device, mounted through FUSE, whose
// inode numbers are handed out anew at each mount, as on a real stick
// plugged again, and whenever the kernel has forgotten an item.
struct ExfatStick
{
    QString image, device, mountPoint;
    bool mounted = false;

    // Empty when the stick is mounted, else why it cannot be.
    QString make(const QString &folder)
    {
        if (!runAsRoot())
            return QStringLiteral("mounting needs root");
        if (QStandardPaths::findExecutable("mkfs.exfat", {"/usr/sbin", "/sbin"}).isEmpty()
            || QStandardPaths::findExecutable("mount.exfat-fuse", {"/usr/sbin", "/sbin"}).isEmpty())
            return QStringLiteral("exfatprogs and exfat-fuse are not installed");
        image = folder + "stick.img";
        mountPoint = folder + "stick";
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(16 << 20) || !QDir().mkpath(mountPoint))
            return QStringLiteral("no room for the image");
        f.close();
        if (!runTool("mkfs.exfat", {image}))
            return QStringLiteral("mkfs.exfat failed");
        const std::optional<QByteArray> loop = runTool("losetup", {"--find", "--show", image});
        if (!loop)
            return QStringLiteral("no loop device to be had");
        device = QString::fromUtf8(loop->trimmed());
        return mount() ? QString() : QStringLiteral("the kernel refused the FUSE mount");
    }
    bool mount() { return mountAt(mountPoint); }
    // Mounted where another stick was.
    bool mountAt(const QString &at)
    {
        mountPoint = at;
        return mounted = runTool("mount.exfat-fuse", {device, mountPoint}).has_value();
    }
    bool unmount()
    {
        mounted = mounted && !runTool("umount", {mountPoint});
        return !mounted;
    }
    ~ExfatStick()
    {
        unmount();
        if (!device.isEmpty())
            runTool("losetup", {"--detach", device});
    }
};

// An overlay, as live sessions and containers have: `lower` holds what comes
// with the image (fill it before make()), the merged view is mountPoint.
struct Overlay
{
    QString lower, upper, work, mountPoint;
    bool mounted = false;

    // Folders under `folder`; make() mounts them.
    explicit Overlay(const QString &folder)
        : lower(folder + "lower"), upper(folder + "upper"), work(folder + "work"), mountPoint(folder + "merged")
    {
        for (const QString &path : {lower, upper, work, mountPoint})
            QDir().mkpath(path);
    }
    // Empty when mounted, else why it cannot be.
    QString make()
    {
        if (!runAsRoot())
            return QStringLiteral("mounting needs root");
        mounted = runTool("mount", {"-t", "overlay", "overlay", "-o",
                                    QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3").arg(lower, upper, work),
                                    mountPoint})
                      .has_value();
        return mounted ? QString() : QStringLiteral("the kernel refused the overlay mount");
    }
    ~Overlay()
    {
        if (mounted)
            runTool("umount", {mountPoint});
    }
};

} // namespace Mounts
