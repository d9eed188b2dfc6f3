#pragma once

#include "engine/ReplaceQuestion.h"
#include "platform/FileOps.h"

#include <QString>
#include <functional>

// Puts one file into its destination folder, asking before an existing item
// is replaced. Shared by the batch sort run and the watch-slot runs, which
// decide in their own way whether and how to ask.
namespace FilePlacer {

// The conflict state of one run: 0 at its start, 1 once "Yes" was answered,
// 2 once "Replace all" was answered (no more questions in that run).
using ConflictState = int;

// Decides whether the existing item of that entry name is replaced.
using ReplaceDecision = std::function<ReplaceAnswer(const QString &entryName)>;

// Puts the question together and has `ask` put it to the user. The batch run
// opens its message with "The file ''".
ReplaceAnswer AskReplace(const std::function<ReplaceAnswer(const ReplaceQuestion &)> &ask, const QString &opening,
                         const QString &entryName);

struct Placement
{
    enum Result { Placed, Cancelled, NotPlaced };
    Result result = NotPlaced;
    QString name;        // the placed item's name (the source's name)
    QString folderPath;  // the destination folder's path, ending with "/"
    bool copy = false;   // the source stayed where it was
    // Placed, but a move left the source where it was: the move failed and
    // the placed item is a copy (`failure` says why the source was kept).
    bool sourceKept = false;
    // Placed, but the old item it replaced could not be removed: it is kept
    // at this path (`failure` says why).
    QString leftover;
    // Placed, but its file system refused it the source's dates (a drive
    // mounted for every user): why. Empty where they were kept.
    QString datesNotKept;
    // Of the placed item, read back after its final rename; none when it
    // could not be read (the undo then leaves the entry alone).
    std::optional<FileOps::Identity> identity;
    QString failure;     // why the file was not placed, or why something was kept
};

// Places the file `source` (copied when copyOnly, otherwise moved) into the
// open destination folder under its own name; every step acts through the
// folder's handle, never by its path, and on the source through the handle of
// the folder its facts were read in, where they were. An existing item of that name is
// replaced only after `decide` agreed (unless the conflict state is 2
// already); it is never removed before the new item stands, and a file that
// already lies there is left alone and not placed.
Placement PlaceFile(const FileOps::FileFacts &source, const QString &entryName,
                    const FileOps::FolderHandle &destination, bool copyOnly, ConflictState &conflictState,
                    const ReplaceDecision &decide);

} // namespace FilePlacer
