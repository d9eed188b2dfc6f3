#pragma once

// Real file systems mounted for a test, as users meet them: an exFAT stick
// and an NTFS stick with owners through FUSE, an ext4 image without birth
// times (each but the NTFS one with another card in its place) and an
// overlay. Each is unmounted and let go when its object
// goes; a test skips (QSKIP) with the reason make() gives where it cannot be
// had (not root, tools missing, mounts refused). Every mount, unmount and
// loop device set-up goes through mountTool(), which waits while a device or
// mount point is still busy; loop devices are taken and handed on under one
// lock for the machine, so suites running at once never take each other's.
// A step that fails answers what failed and what the system said
// (MOUNTS_VERIFY).

#include "TestEnv.h"
#include "platform/FaultInjection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Fails the test where a step of a mounted file system (mount(), unmount(),
// insert() ...) could not be done, with the step and why not.
#define MOUNTS_VERIFY(step)                                                                                     \
    do {                                                                                                        \
        const QString mountsWhy = (step);                                                                       \
        QVERIFY2(mountsWhy.isEmpty(), qPrintable(QStringLiteral(#step ": ") + mountsWhy));                      \
    } while (false)

namespace Mounts {

inline bool runAsRoot() { return ::geteuid() == 0; }

// A system tool's run: whether it succeeded, its output and what it said on
// its error stream.
struct ToolRun
{
    bool ok = false;
    QByteArray out;
    QString said;
};

inline ToolRun runOnce(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ToolRun run;
    if (!p.waitForFinished(30000)) {
        run.said = p.state() == QProcess::NotRunning ? QStringLiteral("could not be run")
                                                     : QStringLiteral("did not end within 30 s");
        return run;
    }
    run.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    run.out = p.readAllStandardOutput();
    run.said = QString::fromLocal8Bit(p.readAllStandardError()).simplified();
    if (!run.ok && run.said.isEmpty())
        run.said = QStringLiteral("ended with %1").arg(p.exitCode());
    return run;
}

// Runs a system tool (never through a shell); its output, or nullopt when it
// could not be run or failed.
inline std::optional<QByteArray> runTool(const QString &program, const QStringList &args)
{
    ToolRun run = runOnce(program, args);
    return run.ok ? std::optional(std::move(run.out)) : std::nullopt;
}

// Runs a tool that mounts, unmounts or sets up a loop device. While it fails
// only because a device or mount point is still busy (the FUSE driver may hold
// its device a moment after its unmount, and on a loaded machine a moment can
// be long), it runs again, for up to 30 s. Empty when done (its output in
// *out), else the command and what the tool said: at once where it failed for
// another reason.
inline QString mountTool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QElapsedTimer waited;
    waited.start();
    for (int attempt = 1, pause = 20;; ++attempt, pause = qMin(pause * 2, 500)) {
        ToolRun run = runOnce(program, args);
        if (run.ok) {
            if (out)
                *out = std::move(run.out);
            return QString();
        }
        const bool busy = run.said.contains(QLatin1String("busy"), Qt::CaseInsensitive);
        if (!busy || waited.elapsed() > 30000) {
            const QString still = attempt == 1 ? QString()
                                               : QStringLiteral(" (still, after %1 tries in %2 s)")
                                                     .arg(attempt)
                                                     .arg(waited.elapsed() / 1000);
            return QStringLiteral("%1 %2 failed%3: %4").arg(program, args.join(' '), still, run.said);
        }
        QThread::msleep(pause);
    }
}

// Held while a loop device is taken or handed from one card to the next:
// between letting go of a device and giving it the other card, no other test
// (another suite running beside this one) may take it by its number. One
// lock for the whole machine; a loop device that is not free is never let go
// by anyone but its taker.
class LoopDeviceLock
{
public:
    LoopDeviceLock()
    {
        const QByteArray path = QFileInfo(QStringLiteral("/run/lock")).isDir()
            ? "/run/lock/pelmoria-tests-loop-devices"
            : "/tmp/pelmoria-tests-loop-devices";
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            why = QStringLiteral("%1 could not be opened: %2")
                      .arg(QString::fromLocal8Bit(path), qt_error_string(errno));
            return;
        }
        // Another suite holds it at most for one hand-over (see mountTool()).
        QElapsedTimer waited;
        waited.start();
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                why = QStringLiteral("%1 could not be locked: %2")
                          .arg(QString::fromLocal8Bit(path), qt_error_string(errno));
                return;
            }
            if (waited.elapsed() > 120000) {
                why = QStringLiteral("%1 is held by another test for over 120 s").arg(QString::fromLocal8Bit(path));
                return;
            }
            QThread::msleep(20);
        }
    }
    ~LoopDeviceLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    LoopDeviceLock(const LoopDeviceLock &) = delete;
    LoopDeviceLock &operator=(const LoopDeviceLock &) = delete;

    QString why; // empty while held

private:
    int fd = -1;
};

// Gives `image` a free loop device of its own (in *device), let go by its
// taker alone. Not through "mount -o loop", which opens every mounted loop
// device on the machine to look for the image: another test counting the
// opens of its stick's device would take that for a read of the stick.
// Empty when done, else why not.
inline QString takeLoopDevice(const QString &image, QString *device)
{
    const LoopDeviceLock lock;
    if (!lock.why.isEmpty())
        return lock.why;
    QByteArray loop;
    if (const QString why = mountTool("losetup", {"--find", "--show", image}, &loop); !why.isEmpty())
        return QStringLiteral("no loop device to be had: ") + why;
    *device = QString::fromUtf8(loop.trimmed());
    return QString();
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

// A card's image on a loop device of its own, mounted at mountPoint: what
// a stick of each kind below shares. Unmounted and let go when it goes.
struct LoopCard
{
    QString image, device, mountPoint;
    bool mounted = false;
    LoopCard() = default;
    LoopCard(const LoopCard &) = delete;
    LoopCard &operator=(const LoopCard &) = delete;
    virtual ~LoopCard()
    {
        unmount();
        if (!device.isEmpty())
            runTool("losetup", {"--detach", device});
    }
    // Mounted at mountPoint, each kind by its own driver. Empty when done,
    // else what failed and why.
    virtual QString mount() = 0;
    // Taken out and put in again under another device number, as a stick put
    // into another port: unmounted, and mounted where it was from another
    // loop device, taken while the one it had still holds its number. Empty
    // when done, else what failed and why.
    QString replug()
    {
        if (const QString why = unmount(); !why.isEmpty())
            return why;
        QString other;
        if (const QString why = takeLoopDevice(image, &other); !why.isEmpty())
            return why;
        runTool("losetup", {"--detach", device});
        device = other;
        return mount();
    }
    // Taken out while a program still holds folders of it open, and put in
    // again under another device number: as replug(), but the mount is let
    // go of lazily (umount -l), since a folder held keeps it busy; it stays,
    // reached by no path, until the last handle on it goes, and its loop
    // device with it. What was written to it is flushed first (a FUSE driver
    // flushes its own on an fsync), so the image holds it when mounted
    // again. Empty when done, else what failed and why.
    QString replugWhileHeld()
    {
        if (!mounted)
            return QStringLiteral("the card is not mounted");
        const int top = ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool flushed = top >= 0 && ::fsync(top) == 0;
        if (top >= 0)
            ::close(top);
        ::sync();
        if (!flushed)
            return QStringLiteral("the card could not be flushed");
        if (const QString why = mountTool("umount", {"-l", mountPoint}); !why.isEmpty())
            return why;
        mounted = false;
        QString other;
        if (const QString why = takeLoopDevice(image, &other); !why.isEmpty())
            return why;
        // Let go of once the old mount is gone.
        runTool("losetup", {"--detach", device});
        device = other;
        return mount();
    }
    // Empty when done, else what failed and why.
    QString unmount()
    {
        if (!mounted)
            return QString();
        const QString why = mountTool("umount", {mountPoint});
        mounted = !why.isEmpty();
        return why;
    }

protected:
    // The card `card` (an image of the same kind) in this one's place, as in a
    // reader slot: unmounted, and the same loop device given the other image,
    // which the caller then mounts where this one was, under the same device
    // number. Empty when done, else what failed and why.
    QString handLoopDeviceTo(const QString &card)
    {
        if (const QString why = unmount(); !why.isEmpty())
            return why;
        const LoopDeviceLock lock;
        if (!lock.why.isEmpty())
            return lock.why;
        // Let go once: the kernel frees the device once nothing holds it (the
        // FUSE driver may hold it a moment after the unmount); until then it
        // is busy and cannot be given the other card. Never let go again:
        // once free, the number is no longer this card's.
        if (const QString why = mountTool("losetup", {"--detach", device}); !why.isEmpty()) {
            device.clear();
            return why;
        }
        if (QString why = mountTool("losetup", {device, card}); !why.isEmpty()) {
            // Still busy: the old card's driver has not let go, or a program
            // that takes no lock took the device once free. Say which.
            const std::optional<QByteArray> holds
                = runTool("losetup", {"--noheadings", "--output", "BACK-FILE", device});
            if (holds && !holds->trimmed().isEmpty())
                why += QStringLiteral(" (%1 now holds %2)").arg(device, QString::fromLocal8Bit(holds->trimmed()));
            device.clear();
            return why;
        }
        image = card;
        return QString();
    }
};

// An exFAT stick: an image on a loop device, mounted through FUSE, whose
// inode numbers are handed out anew at each mount, as on a real stick
// plugged again, and whenever the kernel has forgotten an item.
struct ExfatStick : LoopCard
{
    // The FUSE driver's mount options (-o); none: the stick is root's alone.
    QString options;

    ExfatStick() = default;
    explicit ExfatStick(const QString &mountOptions) : options(mountOptions) {}
    // Mounted by root for every user, as an fstab line with umask=000 and no
    // uid=, usbmount or autofs does: every folder open to all, every item
    // root's, whoever made it.
    static ExfatStick forEveryUser() { return ExfatStick(QStringLiteral("allow_other,umask=0")); }

    // Makes a card of its own at `path`, 16 MiB, formatted: a serial number
    // of its own, as every stick has. Empty when made, else why not. The
    // formatting tool draws the serial number from the clock, OR-ing the
    // second into the nanoseconds: two cards formatted in one second share
    // it often enough (one pair in a hundred or so) to be one card to
    // anyone, so each gets a number drawn at random instead.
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
        if (!runTool("mkfs.exfat", {path}))
            return QStringLiteral("mkfs.exfat failed");
        const QString serial = QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        return runTool("tune.exfat", {"-I", serial, path}) ? QString() : QStringLiteral("tune.exfat failed");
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
        if (const QString why = takeLoopDevice(image, &device); !why.isEmpty())
            return why;
        if (const QString why = mount(); !why.isEmpty())
            return QStringLiteral("the kernel refused the FUSE mount: ") + why;
        return QString();
    }
    // Each: empty when done, else what failed and why.
    QString mount() override { return mountAt(mountPoint); }
    // Mounted where another stick was.
    QString mountAt(const QString &at)
    {
        mountPoint = at;
        const QString why = mountTool("mount.exfat-fuse", options.isEmpty()
                                          ? QStringList{device, mountPoint}
                                          : QStringList{"-o", options, device, mountPoint});
        mounted = why.isEmpty();
        return why;
    }
    // The card `card` (made by format()) in this one's place, as in a reader
    // slot: the same loop device given the other image, mounted again where
    // it was, under the same device number. Empty when done, else what failed
    // and why.
    QString insert(const QString &card)
    {
        const QString why = handLoopDeviceTo(card);
        return why.isEmpty() ? mount() : why;
    }
    // A byte-for-byte copy of this card at `path` given a serial number of its
    // own, taken while the card is out (unmounted; mount() or insert() puts
    // it back). Empty when made, else why not.
    QString copyWithAnotherSerial(const QString &path)
    {
        if (const QString why = unmount(); !why.isEmpty())
            return why;
        QFile::remove(path);
        if (!QFile::copy(image, path))
            return QStringLiteral("the image could not be copied");
        const QString serial = QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        return runTool("tune.exfat", {"-I", serial, path}) ? QString() : QStringLiteral("tune.exfat failed");
    }
};

// An NTFS stick whose files have real owners: an image on a loop device,
// mounted by root through ntfs-3g (FUSE, `fuseblk`) with `permissions`, as
// an fstab line may ask: each item keeps the owner and mode it is given
// (the top folder is open to all), while the mount table reads as for
// mount.exfat-fuse's drive mounted for every user.
struct NtfsStick : LoopCard
{
    // Empty when the stick is mounted at <folder>stick, else why it cannot be.
    QString make(const QString &folder)
    {
        if (!runAsRoot())
            return QStringLiteral("mounting needs root");
        const QStringList paths{"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
        if (QStandardPaths::findExecutable("mkntfs", paths).isEmpty()
            || QStandardPaths::findExecutable("ntfs-3g", paths).isEmpty())
            return QStringLiteral("ntfs-3g is not installed");
        image = folder + "ntfs.img";
        mountPoint = folder + "stick";
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(16 << 20))
            return QStringLiteral("no room for the image");
        f.close();
        if (!runTool("mkntfs", {"-q", "-F", "-Q", image}))
            return QStringLiteral("mkntfs failed");
        if (!QDir().mkpath(mountPoint))
            return QStringLiteral("no room for the mount point");
        if (const QString why = takeLoopDevice(image, &device); !why.isEmpty())
            return why;
        return mount();
    }
    QString mount() override
    {
        const QString why = mountTool("ntfs-3g", {"-o", "permissions", device, mountPoint});
        mounted = why.isEmpty();
        return mounted ? QString() : QStringLiteral("the kernel refused the FUSE mount: ") + why;
    }
};

// An ext4 file system made with 128-byte inodes, as older systems made them
// (mkfs.ext4 -I 128): it keeps inode numbers and generation numbers but no
// birth times, and the root folder of every such card looks alike (inode 2,
// generation number 0). An image on a loop device, mounted by the kernel at
// <folder>/ext4.
struct SmallInodeExt4 : LoopCard
{
    // Makes a card of its own at `path`, 32 MiB, formatted (a UUID of its
    // own, as every card has) and let go of. Empty when made, else why not.
    static QString format(const QString &path)
    {
        QString loop;
        const QString why = formatOnLoopDevice(path, &loop);
        if (!loop.isEmpty())
            runTool("losetup", {"--detach", loop});
        return why;
    }

    // Empty when mounted, else why it cannot be.
    QString make(const QString &folder)
    {
        image = folder + "ext4.img";
        mountPoint = folder + "ext4";
        if (!QDir().mkpath(mountPoint))
            return QStringLiteral("no room for the mount point");
        if (const QString why = formatOnLoopDevice(image, &device); !why.isEmpty())
            return why;
        const QString why = mount();
        return mounted ? QString() : QStringLiteral("the kernel refused the mount: ") + why;
    }
    // Each: empty when done, else what failed and why.
    QString mount() override { return mountAt(mountPoint); }
    // Mounted where another card was.
    QString mountAt(const QString &at)
    {
        mountPoint = at;
        const QString why = mountTool("mount", {device, mountPoint});
        mounted = why.isEmpty();
        return why;
    }
    // A byte-for-byte copy of this card at `path` given a UUID of its own, as
    // one makes a backup card to mount beside the original: taken while the
    // card is out (unmounted; mount() or insert() puts it back). Empty when
    // made, else why not.
    QString copyWithAnotherUuid(const QString &path)
    {
        if (const QString why = unmount(); !why.isEmpty())
            return why;
        QFile::remove(path);
        if (!QFile::copy(image, path))
            return QStringLiteral("the image could not be copied");
        // The tool changes the UUID only of a file system checked since it
        // was last mounted.
        if (const ToolRun check = runOnce("e2fsck", {"-f", "-p", path}); !check.ok)
            return QStringLiteral("e2fsck failed: ") + check.said;
        const ToolRun tune = runOnce("tune2fs", {"-U", "random", path});
        return tune.ok ? QString() : QStringLiteral("tune2fs -U failed: ") + tune.said;
    }
    // The card `card` (made by format(), or this one's earlier image) in this
    // one's place, as in a reader slot: the same loop device given the other
    // image, mounted again where it was, under the same device number. Empty
    // when done, else what failed and why.
    QString insert(const QString &card)
    {
        const QString why = handLoopDeviceTo(card);
        return why.isEmpty() ? mount() : why;
    }

private:
    // Makes the image at `path` and formats it on a loop device of its own
    // (*loop, which the caller lets go of): formatting an image file,
    // mkfs.ext4 opens every mounted loop device to see whether it is the
    // image's. Empty when done, else why not.
    static QString formatOnLoopDevice(const QString &path, QString *loop)
    {
        if (!runAsRoot())
            return QStringLiteral("mounting needs root");
        if (QStandardPaths::findExecutable("mkfs.ext4", {"/usr/sbin", "/sbin"}).isEmpty())
            return QStringLiteral("e2fsprogs is not installed");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(32 << 20))
            return QStringLiteral("no room for the image");
        f.close();
        if (const QString why = takeLoopDevice(path, loop); !why.isEmpty())
            return why;
        return runTool("mkfs.ext4", {"-q", "-F", "-I", "128", *loop}) ? QString()
                                                                       : QStringLiteral("mkfs.ext4 failed");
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
        const QString why = mountTool("mount", {"-t", "overlay", "overlay", "-o",
                                                QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3").arg(lower, upper, work),
                                                mountPoint});
        mounted = why.isEmpty();
        return mounted ? QString() : QStringLiteral("the kernel refused the overlay mount: ") + why;
    }
    // Unmounted and mounted again from the same layers, as a restart of a
    // live session or a container does: the kernel numbers the new mount
    // anew. Empty when mounted again, else what failed and why.
    QString remount()
    {
        if (!mounted)
            return QStringLiteral("the overlay is not mounted");
        if (const QString why = mountTool("umount", {mountPoint}); !why.isEmpty())
            return why;
        mounted = false;
        return make();
    }
    ~Overlay()
    {
        if (mounted)
            mountTool("umount", {mountPoint});
    }
};

// A card that root mounted for every user, as a plain user meets it: a real
// FUSE exFAT stick (every item root's, every folder open to all), or on the
// disk a folder of root's open to all, where the fault seams stand for such a
// drive. make() answers why the stick cannot be had (for a QSKIP).
struct EveryonesCard
{
    ExfatStick drive = ExfatStick::forEveryUser();
    bool stick = false;
    QString path; // its top folder, ending in "/"

    QString make(const QString &home, bool onAStick)
    {
        stick = onAStick;
        if (stick) {
            const QString why = drive.make(home);
            path = drive.mountPoint + QLatin1Char('/');
            return why;
        }
        path = QDir::cleanPath(home + QStringLiteral("/card")) + QLatin1Char('/');
        if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), 0777) != 0)
            return QStringLiteral("cannot make the card's folder");
        return {};
    }
    // The fault seams for a run that meets the card, counting in *looks the
    // looks at the user's processes: on the disk every move crosses file
    // systems and the card's files refuse leases and dates and have the owner
    // the mount names, as on such a drive.
    std::function<bool(FaultInjection::Op, const QString &)> seams(int *looks) const
    {
        return [this, looks](FaultInjection::Op op, const QString &item) {
            using Op = FaultInjection::Op;
            if (op == Op::LookAtProcesses)
                ++*looks;
            return !stick
                && (op == Op::CrossDevice
                    || (item.startsWith(path) && (op == Op::MountOwner || op == Op::RefuseDates || op == Op::RefuseLease)));
        };
    }
    // Writes `data` at `rel` on the card, its folders made and, on the disk,
    // open to all as on the stick; false where it cannot.
    bool put(const QString &rel, const QByteArray &data) const
    {
        const QStringList names = rel.split(QLatin1Char('/'));
        QString at = path;
        for (qsizetype i = 0; i + 1 < names.size(); ++i) {
            at += names[i] + QLatin1Char('/');
            if (!QDir().mkpath(at) || (!stick && ::chmod(QFile::encodeName(at).constData(), 0777) != 0))
                return false;
        }
        QFile f(path + rel);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return false;
        f.close();
        return stick || ::chmod(QFile::encodeName(path + rel).constData(), 0666) == 0;
    }
};

} // namespace Mounts
