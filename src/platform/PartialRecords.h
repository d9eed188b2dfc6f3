#pragma once

// The partial-copy records (PartialRecords.cpp): what lets a sweep tell the
// program's own copy, left under a partial-copy name by a writer that was
// stopped, from a user's item of such a name. Not for use outside
// src/platform.

#include "platform/FileOpsInternal.h"

#include <QByteArrayList>

#include <set>
#include <utility>
#include <vector>

namespace FileOps::detail {

// A partial copy's claim while it is written: its lock, and its record in
// the journal folder (device and inode; its folder as the kernel knows it and
// its unique name, for file systems that do not keep inode numbers across
// mounts), which is what lets a later sweep tell the program's own leftover
// from a user's item of such a name. The record also names the name the copy
// is renamed to once complete and the source's type, size and modification
// time, which the complete copy carries: where nothing but the copy itself
// tells its folder (a stick whose volume could not be read), a start knows by
// them a copy renamed into place from a folder that holds neither.
//
// An item made under a partial-copy name is announced first: a record that
// names it by folder and name, locked by its writer, is written before the
// item is made, so a kill at any point leaves nothing that no record names.
// Once the item is made and locked, the full record takes the announcement's
// place. A copied link cannot be locked: its announcement stays its record
// while it is held, and follows it when it is renamed. Letting go removes the
// records, then the locks.
class PartialHold
{
public:
    // Announces the partial copy about to be made at `item`, a fresh name
    // that the caller then makes exclusively (letting go of the hold when
    // the name is taken). `finalName`: its name in the same folder once it
    // is complete; `source`: what it copies, as read. Null when the folder
    // cannot be opened.
    static std::shared_ptr<PartialHold> announce(const Spot &item, const QByteArray &finalName, const Mark &source);
    // Locks the open item fd (an unnamed file about to be named) and records
    // it under `path`, with `finalName` and `source` as above. Null when it
    // cannot be locked. Where no record can be written it is still held,
    // unrecorded: were it left over, no sweep would take it, the safe side.
    static std::shared_ptr<PartialHold> take(int fd, const QByteArray &path, const QByteArray &finalName,
                                             const Mark &source);
    // Locks and records the announced item, now made and open as fd; the
    // announcement goes once the full record is written (were it not, the
    // announcement still names the item). False when the item cannot be
    // locked.
    bool claim(int fd);
    // Renames the held item, standing at `from`, to the fresh partial-copy
    // name `to` (never replacing). A record naming it at `to` is written
    // first, and the one naming its old place goes once it is renamed, so a
    // kill in between leaves nothing that no record names. Returns 0 or the
    // error; on an error the item stays where it was, recorded as it was.
    int moveTo(const Spot &from, const Spot &to, const QString &hookPath);
    ~PartialHold();
    PartialHold(const PartialHold &) = delete;
    PartialHold &operator=(const PartialHold &) = delete;

private:
    PartialHold() = default;
    void dropAnnouncement();
    QByteArray m_path;
    QByteArrayList m_folder; // the record of the item's folder, asked once
    QByteArrayList m_final;  // its final name and the source's marks, as recorded
    int m_lock = -1;
    QByteArray m_record;
    int m_announcementLock = -1;
    QByteArray m_announcement;
    // How the announcement named the item (its folder as the kernel knew it,
    // and its name): what its full record says.
    QByteArray m_recorded;
};

// The recorded partial copies: their record files by device and inode, and
// by the path they were written under (the folder as the kernel knew it, and
// the unique name); the announcements of items about to be made, by that
// path. With `tidy` (at start, before any copy is written), records whose
// copy no longer stands at the path it was written under are removed, and
// so are announcements whose item never came (unless their writer still
// holds them).
struct PartialRecords
{
    std::map<std::pair<quint64, quint64>, QByteArray> byInode;
    // By the copy's path: its record, and the inode number it holds (0 for
    // an earlier record without one).
    std::map<QByteArray, std::pair<QByteArray, quint64>> byPath;
    std::map<QByteArray, QByteArray> announced;
    // With `tidy`: the folders, seen as the very ones, that hold a recorded
    // partial copy whose writer may be gone: a start sweeps them.
    std::set<QByteArray> sweep;
    // With `tidy`: whole records of a kind this version does not read
    // (ofAnotherVersion) whose writer is gone, by their names in the journal
    // folder. They are kept: what they name may be a copy under a hidden
    // name that nothing else names.
    std::vector<std::pair<QByteArray, QByteArrayList>> ofAnotherVersion;
    // With `tidy`: what to tell, once, of records kept where the folder at
    // their path cannot be told from another card's and holds neither their
    // copy nor, under its final name, the complete copy.
    QStringList told;
};
PartialRecords readPartialRecords(bool tidy = false);

// Removes the partial copies in folder whose writer is gone (their lock is
// free, or for a link its announcement's lock), and nothing else. A folder is
// looked through again only while it held a partial copy that was still being
// written; a folder reached through a handle that looked through it already
// is not looked at at all.
void sweepPartialCopies(const Spot &folder);

} // namespace FileOps::detail
