#pragma once

#include "platform/FileOps.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

// One handled batch file: what became of it, complete enough for the undo run
// to take it back without looking at the batch or the rules again.
struct UndoEntry
{
    bool placed = false;
    QString Name;        // the name the file was placed under, or the not-placed marker
    QString Pfad;        // the folder it was placed in (ends with "/"), or the not-placed marker
    // Where the file was before: the record of the folder it came from,
    // shared with the other files of that folder and with the batch, and its
    // name. The record's trail is that folder as the sort reached it: by path
    // and, level by level, by its mark (device, inode and birth time; the
    // last mark is that folder's own). The undo puts the file back, or reads
    // its original, only through this very folder; with no trail, nothing.
    std::shared_ptr<const FileOps::ItemFolder> origin;
    QString sourceName;
    bool copy = false;   // the source stayed where it was: undo removes the placed item
    // Of the placed item, read back after its final rename; identityKnown is
    // false when it could not be read, and the undo then leaves the entry.
    FileOps::Identity identity;
    bool identityKnown = false;
    QString createdFolder; // the date subfolder the run made for this file, if it made one
    // For a copy: the original it was made from, right after placing. The
    // copy is removed only while this very original still stands.
    std::optional<FileOps::Identity> sourceIdentity;
    // False where the drive refused the copy its original's dates (a drive
    // mounted for every user): the copy then matches its original by size
    // alone, and only the very item the sort left is known as the copy.
    bool datesKept = true;

    QString sourceFolder() const { return origin ? origin->path : QString(); }
    QString sourcePath() const { return sourceFolder() + sourceName; }
    std::shared_ptr<const FileOps::FolderTrail> originTrail() const { return origin ? origin->trail : nullptr; }
    QString placedPath() const { return Pfad + Name; }
};

// The undo log of one batch sort run: entry k tells what became of batch entry
// k. It belongs to the run that filled it and to that run's batch.
class UndoLog
{
public:
    // Shown and stored for a file that was not placed.
    static inline const QString kNotPlaced = QStringLiteral("::::::");

    explicit UndoLog(quint64 batchGeneration = 0) : m_batchGeneration(batchGeneration) {}

    quint64 batchGeneration() const { return m_batchGeneration; }

    // `source` is where the file was, in the folder the run held open: for a
    // copy, the original's identity is read there, through that handle.
    // `origin` is the record of that folder (its path, ending with "/", and
    // its trail), which the files of one folder share. `datesKept`: see
    // UndoEntry.
    void AddPlaced(const QString &name, const QString &folderPath, const FileOps::Source &source,
                   std::shared_ptr<const FileOps::ItemFolder> origin, bool copy,
                   const std::optional<FileOps::Identity> &identity, const QString &createdFolder = QString(),
                   bool datesKept = true);
    void AddNotPlaced();
    // Room for `count` entries, so a run that knows its batch size does not
    // grow the log as it goes.
    void reserve(int count) { m_entries.reserve(size_t(count > 0 ? count : 0)); }

    const std::vector<UndoEntry> &entries() const { return m_entries; }
    int size() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    const UndoEntry &at(int k) const { return m_entries.at(size_t(k)); }

private:
    quint64 m_batchGeneration;
    std::vector<UndoEntry> m_entries;
};
