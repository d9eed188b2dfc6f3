#pragma once

// The set-aside journal: what a replace moves out of sight, recorded before
// it is moved (the writers and the record format: SetAsideJournal.cpp), so
// that a start after a kill finishes the replace the user agreed to, puts the
// old item back, or says where it was left (SetAsideRecovery.cpp).
// docs/architecture.md has the protocol step by step. Not for use outside
// src/platform.

#include "platform/Journal.h"

#include <map>
#include <mutex>

namespace FileOps::detail {

// The source of a move to another file system that replaces an item, which
// the move removes only once the replace is over: where it stands, and its
// type, size and modification time as it was copied.
struct MovedSource
{
    QByteArray path;
    ItemMark mark;
};

// One record of a replace by a copy, on disk (flushed) before the item it
// names is moved out of sight, removed once that is over.
class JournalRecord
{
public:
    enum class Kind {
        Old, // the user's old item is set aside at `aside`, the copy then renamed in
        Own, // this program's complete copy is set aside at `aside`, then exchanged with the old item
    };
    // `moved`: the source of a move to another file system (else none).
    explicit JournalRecord(MovedSource moved = {}) : m_moved(std::move(moved)) {}
    // A record not cleared stays for the next start, which finds its
    // writer gone.
    ~JournalRecord() { release(); }
    JournalRecord(const JournalRecord &) = delete;
    JournalRecord &operator=(const JournalRecord &) = delete;
    // Writes and flushes the record: an item goes to `aside` in place of the
    // old item at `original`; `incoming` is the new item as it stands now,
    // `old` the old one, and the record knows the folder they are in.
    // Returns 0 or the error (with a text). Writing again replaces the record.
    int write(Kind kind, const Spot &aside, const Spot &original, const ItemMark &incoming, const ItemMark &old,
              QString *error);
    // The step is over (put back, removed or reported): the record goes.
    // A record never cleared stays for the next start.
    void clear();

private:
    void release();
    MovedSource m_moved;
    QByteArray m_path;
    int m_lock = -1;
};

// The record of the moves on one file system that replace items in one
// folder, made durable once for all of them: it names the folder and a
// token, and every item such a move takes out of sight goes under a name
// that carries the token, so a start finds each one by the durable part
// alone. Each move then notes, before it acts, what it is about to do (its
// source, the name it replaces, both items as they are): a kill keeps that
// note, and a start finishes or undoes each move by it; only a machine that
// went down can lose a note, and then the item under the token's name is
// kept and the user told where. A move that is over appends that as well, so
// a start says nothing of it. The record is locked by its writer and goes
// with the folder handle it was made for, or where a run keeps the record
// for that folder, with the run (RecordedGroups).
class ReplaceGroup
{
public:
    // The group of the folder `folder` (the folder spot of the target),
    // kept in its handle (Spot::replaces) where it has one, and in the
    // records of the run that keeps the handle (Spot::recorded), where one
    // written for that very folder is taken up again. Null (errno set) when
    // it cannot be written.
    static std::shared_ptr<ReplaceGroup> of(const Spot &folder);
    // A fresh name for the item of the next replace, beside `dst`.
    Spot asideFor(const Spot &dst);
    // Notes the next move (not flushed): `source` goes to the target
    // `original` by way of `aside`, exchanged with the old item (exchange) or
    // the old item set aside there first. 0 or the error.
    int note(const Spot &aside, const Spot &original, const QByteArray &source, const ItemMark &incoming,
             const ItemMark &old, bool exchange);
    // The move noted with `aside` is over: nothing of it stands under that
    // name (its old item removed, or all back where it was). Appended as its
    // note was (not flushed); where it cannot be, a start reads the note
    // alone and looks.
    void over(const Spot &aside);
    // A move left an item under the group's name that it could not put
    // back: the record stays for the next start, which deals with it.
    void keep() { m_keep = true; }
    ~ReplaceGroup();
    ReplaceGroup(const ReplaceGroup &) = delete;
    ReplaceGroup &operator=(const ReplaceGroup &) = delete;

private:
    friend class RecordedGroups;
    ReplaceGroup() = default;
    bool full() const;
    int append(const QByteArray &bytes);
    FolderRecord m_folder; // the folder as its record names it
    QByteArray m_path;
    int m_fd = -1;
    QByteArray m_token;
    quint64 m_next = 0;
    std::atomic<qint64> m_size{0};
    std::atomic<bool> m_keep{false};
    std::mutex m_mutex;
};

// The groups one run wrote (FileOps::RecordedFolders), by the folder each
// names: a folder the run opens again takes up the group written for it
// where its marks, read afresh, show it to be that very folder.
class RecordedGroups
{
public:
    // The group written for the folder `now` (its record, as it stands now),
    // where its marks tell it and it still takes notes; else null.
    std::shared_ptr<ReplaceGroup> find(const FolderRecord &now) const;
    // Keeps `group` where its folder's marks can tell it again (past the
    // most a run keeps, in place of all the others).
    void keep(const std::shared_ptr<ReplaceGroup> &group);
    qsizetype size() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<quint64, quint64>, std::shared_ptr<ReplaceGroup>> m_groups; // by device and inode
};

// The record files, as a start reads them.
inline constexpr char kSetAsidePrefix[] = "set-aside-";
// magic, token, folder (FolderRecord), then per move: aside, original,
// source, the new item's mark, the old item's mark, road; and once a move is
// over, a note of the same length: an empty field, the name it went under,
// three empty fields and kOverRoad. Earlier versions skip a note without an
// aside, so they read such a record as before.
inline constexpr char kGroupMagic[] = "pelmoria-replace-group-1";
inline constexpr qsizetype kGroupHeader = 3 + FolderRecord::kFieldCount;
inline constexpr qsizetype kNoteFields = 6;
inline constexpr char kOverRoad[] = "over";

enum class Road {
    Aside,     // the old item was set aside at `aside`, the new one renamed in
    OwnCopy,   // the copy was set aside at `aside`, then exchanged with the old item
    MoveIn,    // a move's source was renamed to `aside`, then exchanged with the old item
    Exchanged, // an earlier version's move: the old item exchanged into the source's name
};

// One replace as its record (or its group's note) tells it.
struct SetAside
{
    Road road = Road::Aside;
    QByteArray aside;
    QByteArray original;
    QByteArray source; // a move's source, where it is put back
    std::optional<FolderRecord> folder; // none in a version-1 record
    ItemMark incoming; // the new item, where recorded
    ItemMark old;      // the old item, where recorded
    // A move to another file system, by a copy: its source, which it
    // removes only once the replace is over; none for a copy.
    MovedSource moved;
    bool legacyByName = false; // a version-1 own copy on a file system without kept inode numbers
};

// A replace-by-copy record of this version or an earlier one; nullopt for
// anything else (a group record included).
std::optional<SetAside> parseSetAside(const QByteArrayList &fields);

// Whether the fields of a whole set-aside record are of a kind this version
// does not read (ofAnotherVersion).
bool setAsideOfAnotherVersion(const QByteArrayList &fields);

} // namespace FileOps::detail
