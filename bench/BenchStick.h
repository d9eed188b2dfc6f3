#pragma once

// An exFAT stick for the benchmarks that need one (run as root).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <unistd.h>

namespace BenchStick {

// Runs a system tool (never through a shell); its output, or nullopt when it
// could not be run or failed.
inline std::optional<QByteArray> runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// An exFAT stick: an image of `mib` MiB in `folder` on a loop device, mounted
// through FUSE at <folder>/<name> with the mount options `options` (none by
// default). Unmounted and let go when the object goes.
struct ExfatStick
{
    QString image, device, mountPoint;
    bool mounted = false;

    // Empty when the stick is mounted, else why it cannot be.
    QString make(const QString &folder, int mib, const QString &name = QStringLiteral("stick"),
                 const QString &options = QString())
    {
        if (::geteuid() != 0)
            return QStringLiteral("mounting needs root");
        image = folder + QLatin1Char('/') + name + QStringLiteral(".img");
        mountPoint = folder + QLatin1Char('/') + name;
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(mib) << 20) || !QDir().mkpath(mountPoint))
            return QStringLiteral("no room for the image");
        f.close();
        if (!runTool(QStringLiteral("mkfs.exfat"), {image}))
            return QStringLiteral("mkfs.exfat failed (is exfatprogs installed?)");
        const std::optional<QByteArray> loop = runTool(QStringLiteral("losetup"), {QStringLiteral("--find"),
                                                                                  QStringLiteral("--show"), image});
        if (!loop)
            return QStringLiteral("no loop device to be had");
        device = QString::fromUtf8(loop->trimmed());
        QStringList mountArgs{device, mountPoint};
        if (!options.isEmpty())
            mountArgs << QStringLiteral("-o") << options;
        mounted = runTool(QStringLiteral("mount.exfat-fuse"), mountArgs).has_value();
        return mounted ? QString() : QStringLiteral("the FUSE mount failed (is exfat-fuse installed?)");
    }
    ~ExfatStick()
    {
        if (mounted)
            runTool(QStringLiteral("umount"), {mountPoint});
        if (!device.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("--detach"), device});
    }
};

} // namespace BenchStick
