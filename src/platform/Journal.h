#pragma once

// What the two journals of the file layer share: the set-aside journal
// (SetAsideJournal.cpp: items renamed aside or exchanged during a replace)
// and the partial-copy records (PartialRecords.cpp: copies being written
// under a partial-copy name). Both keep small record files in the settings
// folder's .TempFolder; docs/architecture.md has the protocol step by step.
// Not for use outside src/platform.

#include "platform/FileOpsInternal.h"

#include <QByteArrayList>

#include <initializer_list>
#include <optional>

namespace FileOps::detail {

QByteArray journalFolderBytes();
// Makes the journal's folder when the settings folder is there (never the
// settings folder itself: its absence marks a first start). 0 or the error.
int ensureJournalFolder();

// A record file holds a magic word and fields, each ended by a NUL: a path may
// hold any other byte.
QByteArray encodeRecord(const QByteArrayList &fields);
// The fields (magic first), or nullopt for bytes that are no whole record.
std::optional<QByteArrayList> decodeRecord(const QByteArray &bytes);

// Appended to the name of a record the user has been told about while it
// stays (its folder cannot be seen or told now), so that a later start does
// not tell it again.
inline constexpr char kToldSuffix[] = "-told";

// Writes `bytes` under a fresh name `prefix`<random> in the journal folder and
// returns its path (empty with errno set when it cannot be written). With
// `lock`, the file is locked before it holds anything and stays locked, its
// descriptor handed over in *lock: whoever finds it locked knows its writer
// lives. With `durable`, the record and its folder entry are on disk before
// this returns.
QByteArray writeRecordFile(const char *prefix, const QByteArray &bytes, bool durable, int *lock = nullptr);

// Opens the journal folder as *dir and lists its record files whose names
// begin with `prefix`, sorted. False when there is no journal to read.
bool listRecords(const char *prefix, Fd *dir, std::vector<QByteArray> *names);

// One record file of the journal folder `dir`, read whole (up to 256 KiB),
// its descriptor kept open in *fd for the lock test. False when it cannot be
// opened or read.
bool readRecordFile(int dir, const QByteArray &name, QByteArray *bytes, Fd *fd);
// Whether nobody holds the lock of the open record fd: its writer is gone
// (then this descriptor holds it).
bool writerGone(int fd);
// Whether the fields of a whole record are under a magic word of this
// program's but of none of the kinds `known` this version reads: another
// version (a later one, or an earlier one) wrote it.
bool ofAnotherVersion(const QByteArrayList &fields, std::initializer_list<const char *> known);

// The path the kernel gives for the open item fd (links resolved; an unnamed
// or removed item's ends in " (deleted)"), or an empty array.
QByteArray kernelPathOf(int fd);
// The same for an item that has a name, else an empty array.
QByteArray presentPathOf(int fd);
// Where the item s stands now: through a folder handle, the folder's present
// path and s's name in it, so that a record still names the item when the
// folder was renamed or its name taken by a link meanwhile; s.path where the
// kernel cannot say.
QByteArray presentPath(const Spot &s);

QByteArray folderPart(const QByteArray &path);

// Whether a file system of the type keeps inode numbers; `path` is for the
// fault seam.
bool keepsInodes(quint64 fsType, const QByteArray &path);
// The type of the file system of the open item fd (statfs f_type), asked
// once while a folder on it is held where `facts` is the held folder's
// FolderFacts; nullopt when it cannot be asked.
std::optional<quint64> fileSystemType(int fd, std::atomic<quint64> *facts = nullptr);
QByteArray joined(const QByteArray &folder, const QByteArray &name);

// How the folder that stands at a record's path now relates to the folder
// the record was written in.
enum class FolderSeen {
    Other,  // another folder (another kind of file system: the mount point of
            // a medium that is out; another card; a folder made anew)
    Untold, // it cannot be told (a volume told on one side only): nothing is
            // done there on the strength of the record
    That,   // that very folder
    // Nothing names the medium (an overlay, a network share, a FUSE file
    // system without a device) and the mount cannot be matched: the folder at
    // the recorded path, on a file system of the recorded kind, is taken for
    // it, as far as the items under the record's own hidden names go, by the
    // marks it recorded.
    AtItsPath,
    // The medium names a volume that could not be read (when the record was
    // written, or now): only an item under the record's own hidden names, as
    // recorded, shows the folder at the recorded path to be that folder; where
    // none stands there it cannot be told from another card's.
    ByItsItems,
};

// A folder as a record knows it beside its path, so that a start tells that
// very folder from another one that stands at the path now (the empty mount
// point of a stick that is out, another card with the same folders, a folder
// made anew): its file system's type and, where that keeps them, its inode
// number with its birth time or, where no birth time is kept, its generation
// number, and its file system's id (cardOfFolder: the card, which a copy of
// the stick given another UUID does not share), stored as its volume (an
// earlier version wrote it only where those marks are ones every card has, a
// stick's root folder: FileOps::everyCardShares); where inode numbers are not
// kept, the volume it is on (a stick's serial number and size) or that it
// could not be read, and the mount it is on where the volume does not tell it.
struct FolderRecord
{
    quint64 fsType = 0;
    bool stable = false; // its file system keeps inode numbers
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 btimeNs = 0; // 0: none kept
    quint32 generation = 0;
    bool hasGeneration = false;
    QByteArray volume; // empty: none told (where stable: none needed, or none named)
    // Its medium names a volume that could not be read (stored as the volume
    // "?", which an earlier version takes for a volume no card has).
    bool volumeUnread = false;
    // The kernel's number of its mount, which no other mount gets while the
    // system runs, with the number of that run; empty: none.
    QByteArray mount;

    // The open folder fd; nullopt when it cannot be asked. `facts` and
    // `volume`: what the folders held open on its device learnt of its file
    // system (FolderFacts) and the volume it is on, asked and kept there once
    // (FolderHandle::State::FileSystem). The inode number and birth time are
    // asked only where they last.
    static std::optional<FolderRecord> of(int fd, const QByteArray &path, std::atomic<quint64> *facts = nullptr,
                                          FolderHandle::State::Volume *volume = nullptr);
    QByteArrayList fields() const;
    // `count`: kFieldCount, or kEarlierFieldCount for a record written before
    // volumes and generations were kept.
    static std::optional<FolderRecord> fromFields(const QByteArrayList &fields, qsizetype at,
                                                  qsizetype count = kFieldCount);
    static constexpr qsizetype kFieldCount = 8;
    static constexpr qsizetype kEarlierFieldCount = 5;

    // How the open folder fd, found at the recorded path, relates to that
    // folder.
    FolderSeen seen(int fd) const;
};

// An item as a record knows it: its type, size and modification time, and
// where its file system keeps them for the item's life its device, inode
// number and birth time (or generation number where no birth time is kept).
// `unchanged` tells the very item, as it was recorded; `sameItem` the very
// item, whatever was written into it since.
struct ItemMark
{
    mode_t type = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    bool lasting = false; // the identity below counts
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 btimeNs = 0;
    quint32 generation = 0;
    bool hasGeneration = false;
    // An earlier record's: device, inode and birth time alone, so whether
    // the item changed cannot be told.
    bool identityOnly = false;

    // The item `s`; none when nothing stands there. `lasting`: its file
    // system keeps inode numbers.
    static ItemMark at(const Spot &s, bool lasting);
    QByteArray field() const;
    static ItemMark fromField(const QByteArray &field);
    bool isNone() const { return size < 0; }
    // `veryFolder`: the item is looked at in that very folder, so a medium
    // plugged in again under another device number still counts.
    bool sameItem(const ItemMark &now, bool veryFolder) const;
    bool unchanged(const ItemMark &now, bool veryFolder) const;
};

// The one identity rule (FileOps::tellApart) for two marks of an item on a
// file system that keeps inode numbers, with the generation number where no
// birth time is kept. `anyDevice`: the item is looked at in its very folder,
// whose medium may have been plugged in again under another device number;
// its inode number with its birth time, or its generation number where no
// birth time was recorded, then tells it. The volumes: the file system's id
// on either side, the card (FolderRecord), which tells where both are known.
Told identityOfMarks(const ItemMark &recorded, const ItemMark &now, bool anyDevice,
                     const QByteArray &recordedVolume = {}, const QByteArray &nowVolume = {});
// What tellApart compares of a mark.
Kept keptOf(const ItemMark &m, const QByteArray &volume = {});

} // namespace FileOps::detail
