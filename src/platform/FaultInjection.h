#pragma once

#include <QString>
#include <functional>

// A seam in the file layer: tests make a chosen operation fail (as a full disk
// or a refused write would) to prove that no user file is lost on a failure.
// Nothing is installed in the program itself, so the checks cost one load.
namespace FaultInjection {

enum class Op {
    WriteFile,   // writing a settings, rule or log file
    CreateFolder,
    Rename,
    Copy,        // copying file data (fails after part of the data is written)
    Remove,
    SetPermissions,
    Flush,       // flushing a copy to disk before something is removed or replaced on its strength
    CrossDevice, // a rename behaves as if its target lay on another file system (EXDEV)
    NoReplaceRename, // a rename that must not replace anything is refused, as file systems without one do
    Exchange,    // an exchange of two items is refused, as file systems without one do
    Open,        // a source is about to be opened for copying (a seam point; failing it fails the open)
    CoarseTimes, // the times of a copy are stored in 2-second steps, as FAT-like file systems do
    Place,       // a placement begins, its destination folder found (a seam point; failing it fails the placement)
    StartThread, // a run's worker thread is about to be made (failing it is a system out of threads)
    UnnamedFile, // a copy is about to be written as an unnamed file (failing it refuses one, as file systems without O_TMPFILE do)
    UnstableInodes, // the folder's file system does not keep inode numbers across mounts, as FAT-like ones do
    MakePartial, // the top item of a copy is about to be made under its partial-copy name (failing it fails the making)
    LockPartial, // that item is made and about to be locked and recorded by its inode (failing it fails the lock)
    UniqueMountId, // the kernel is asked for its lasting number of a mount (failing it withholds one, as kernels before 6.8 have none)
    ReadVolume, // a stick's volume is about to be read from its device or the device database (failing it is a user who may read neither)
    MountOwner, // the item's file system gives every item the owner its mount names, as a drive mounted for every user does (failing it makes a copy there another's, whose mode the process may not change: EPERM; and a lease refused there says nothing of a writer)
    RefuseDates, // the dates of a copy are about to be set (failing it refuses them with EPERM, as a FUSE drive mounted for every user does to all but its owner)
    RefuseLease, // a read lease on a source is about to be asked for (failing it refuses the lease with EACCES, as for a file of another owner)
    LookAtProcesses, // the processes this one may look into are about to be looked at for a source's writer (a seam point only)
    OwnPidNamespace, // the process asks whether it runs in the system's first process-ID namespace, as a look at every process needs (failing it answers no, as in a container or sandbox)
};

using Hook = std::function<bool(Op op, const QString &path)>;

// Installs the hook (an empty hook removes it). Returns true from the hook to
// make the operation on that path fail.
void install(Hook hook);
bool shouldFail(Op op, const QString &path);

// Installs a hook for the lifetime of the guard.
class Scope
{
public:
    explicit Scope(Hook hook) { install(std::move(hook)); }
    ~Scope() { install({}); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace FaultInjection
