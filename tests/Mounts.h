#pragma once

// Real file systems mounted for a test, as users meet them: an exFAT stick
// through FUSE (and another card in its place), an ext4 image without birth
// times and an overlay. Each is unmounted and let go when its object
// goes; a test skips (QSKIP) with the reason make() gives where it cannot be
// had (not root, tools missing, mounts refused).

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <optional>
#include <sys/stat.h>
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

    // Makes a card of its own at `path`, 16 MiB, formatted: a serial number
    // of its own, as every stick has. Empty when made, else why not.
    static QString format(const QString &path)
    {
        if (!runAsRoot())
            return QStringLiteral("mounting needs root");
        if (QStandardPaths::findExecutable("mkfs.exfat", {"/usr/sbin", "/sbin"}).isEmpty()
            || QStandardPaths::findExecutable("mount.exfat-fuse", {"/usr/sbin", "/sbin"}).isEmpty())
            return QStringLiteral("exfatprogs and exfat-fuse are not installed");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(16 << 20))
            return QStringLiteral("no room for the image");
        f.close();
        return runTool("mkfs.exfat", {path}) ? QString() : QStringLiteral("mkfs.exfat failed");
    }

    // Empty when the stick is mounted, else why it cannot be.
    QString make(const QString &folder)
    {
        image = folder + "stick.img";
        mountPoint = folder + "stick";
        if (const QString why = format(image); !why.isEmpty())
            return why;
        if (!QDir().mkpath(mountPoint))
            return QStringLiteral("no room for the mount point");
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
    // The card `card` (made by format()) in this one's place, as in a reader
    // slot: unmounted, the same loop device given the other image, mounted
    // again where it was, under the same device number. Empty when done, else
    // why not.
    QString insert(const QString &card)
    {
        if (!unmount())
            return QStringLiteral("the stick could not be unmounted");
        // The FUSE driver lets go of the device a moment after the unmount.
        for (int attempt = 0; attempt < 50; ++attempt) {
            runTool("losetup", {"--detach", device});
            if (runTool("losetup", {device, card})) {
                image = card;
                return mount() ? QString() : QStringLiteral("the kernel refused the FUSE mount");
            }
            QThread::msleep(100);
        }
        return QStringLiteral("the loop device could not be given the other card");
    }
    ~ExfatStick()
    {
        unmount();
        if (!device.isEmpty())
            runTool("losetup", {"--detach", device});
    }
};

// An ext4 file system made with 128-byte inodes, as older systems made them
// (mkfs.ext4 -I 128): it keeps inode numbers and generation numbers but no
// birth times. An image on a loop device, mounted by the kernel at
// <folder>/ext4.
struct SmallInodeExt4
{
    QString image, mountPoint;
    bool mounted = false;

    // Empty when mounted, else why it cannot be.
    QString make(const QString &folder)
    {
        if (!runAsRoot())
            return QStringLiteral("mounting needs root");
        if (QStandardPaths::findExecutable("mkfs.ext4", {"/usr/sbin", "/sbin"}).isEmpty())
            return QStringLiteral("e2fsprogs is not installed");
        image = folder + "ext4.img";
        mountPoint = folder + "ext4";
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(32 << 20) || !QDir().mkpath(mountPoint))
            return QStringLiteral("no room for the image");
        f.close();
        if (!runTool("mkfs.ext4", {"-q", "-F", "-I", "128", image}))
            return QStringLiteral("mkfs.ext4 failed");
        mounted = runTool("mount", {"-o", "loop", image, mountPoint}).has_value();
        return mounted ? QString() : QStringLiteral("the kernel refused the loop mount");
    }
    // Taken out and put in again under another device number, as a stick
    // put into another port: unmounted, and mounted where it was from a loop
    // device other than the one it had. True when mounted again so.
    bool replug()
    {
        struct stat before;
        if (!mounted || ::stat(QFile::encodeName(mountPoint).constData(), &before) != 0 || !runTool("umount", {mountPoint}))
            return false;
        mounted = false;
        // Two loop devices on the image: the kernel may hand the freed one
        // out first, and one of the two is another.
        QStringList loops;
        for (int i = 0; i < 2; ++i) {
            if (const std::optional<QByteArray> loop = runTool("losetup", {"--find", "--show", image}))
                loops << QString::fromUtf8(loop->trimmed());
        }
        QString chosen;
        for (const QString &loop : loops) {
            struct stat dev;
            if (chosen.isEmpty() && ::stat(QFile::encodeName(loop).constData(), &dev) == 0
                && dev.st_rdev != before.st_dev)
                chosen = loop;
        }
        for (const QString &loop : loops) {
            if (loop != chosen)
                runTool("losetup", {"--detach", loop});
        }
        if (chosen.isEmpty())
            return false;
        mounted = runTool("mount", {chosen, mountPoint}).has_value();
        if (mounted)
            loopDevice = chosen;
        else
            runTool("losetup", {"--detach", chosen});
        return mounted;
    }
    ~SmallInodeExt4()
    {
        if (mounted)
            runTool("umount", {mountPoint});
        if (!loopDevice.isEmpty())
            runTool("losetup", {"--detach", loopDevice});
    }
    // The loop device replug() mounted it from, let go with it.
    QString loopDevice;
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
    // Unmounted and mounted again from the same layers, as a restart of a
    // live session or a container does: the kernel numbers the new mount
    // anew. True when mounted again.
    bool remount()
    {
        if (!mounted || !runTool("umount", {mountPoint}))
            return false;
        mounted = false;
        return make().isEmpty();
    }
    ~Overlay()
    {
        if (mounted)
            runTool("umount", {mountPoint});
    }
};

} // namespace Mounts
