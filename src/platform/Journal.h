#pragma once

// What the two journals of the file layer share: the set-aside journal
// (SetAsideJournal.cpp: items renamed aside or exchanged during a replace)
// and the partial-copy records (PartialRecords.cpp: copies being written
// under a partial-copy name). Both keep small record files in the settings
// folder's .TempFolder; docs/architecture.md has the protocol step by step.
// Not for use outside src/platform.

#include "platform/FileOpsInternal.h"

#include <QByteArrayList>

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
QByteArray joined(const QByteArray &folder, const QByteArray &name);

// A folder as a record knows it beside its path, so that a start tells that
// very folder from another one that stands at the path now (the empty mount
// point of a stick that is out, another card with the same folders, a folder
// made anew): its file system's type and, where that keeps them, its inode
// number and birth time.
struct FolderRecord
{
    quint64 fsType = 0;
    bool stable = false; // its file system keeps inode numbers
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 btimeNs = 0; // 0: none kept

    // The open folder fd; nullopt when it cannot be asked. `facts`: what its
    // handle learnt of its file system (FolderFacts), asked and kept there
    // once. The inode number and birth time are asked only where they last.
    static std::optional<FolderRecord> of(int fd, const QByteArray &path, std::atomic<quint64> *facts = nullptr);
    QByteArrayList fields() const;
    static std::optional<FolderRecord> fromFields(const QByteArrayList &fields, qsizetype at);
    static constexpr qsizetype kFieldCount = 5;

    // Whether the open folder fd is that folder: true or false where the file
    // system keeps what tells it, nullopt where it does not (the same type of
    // file system without inode numbers kept: the caller looks at what the
    // folder holds).
    std::optional<bool> isFolder(int fd) const;
};

// What a file system without kept inode numbers still keeps of an item: its
// type, size and modification time.
struct ItemMark
{
    mode_t type = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    static ItemMark of(const struct stat &st);
    QByteArray field() const;
    static ItemMark fromField(const QByteArray &field);
    bool isNone() const { return size < 0; }
    bool matches(const struct stat &st) const;
};

} // namespace FileOps::detail
