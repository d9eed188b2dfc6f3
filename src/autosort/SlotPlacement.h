#pragma once

#include "engine/ReplaceQuestion.h"
#include "platform/FileOps.h"

#include <QString>
#include <functional>

// The watch-slot run's one way into the file layer: puts one file into its
// destination folder and says what became of it.
namespace SlotPlacement {

enum class Outcome {
    Placed,       // copied or moved as the rule says
    PlacedAsCopy, // a move placed a copy and kept the original where it was
    Cancelled,    // the user answered the replace question with Cancel
    NotPlaced,    // nothing was placed (already there, a folder holding
                  // something in the way, or the file layer failed)
};

struct Result
{
    Outcome outcome = Outcome::NotPlaced;
    QString failure; // why, for NotPlaced and PlacedAsCopy
    // Placed, but its file system refused it the source's dates: why.
    QString datesNotKept;
};

// Asks the replace question for an existing item of that entry name.
using AskReplace = std::function<ReplaceAnswer(const QString &entryName)>;

// Places `source` into the open destination folder, through its handle,
// under its own name. An item of that name already there is replaced silently
// under a copy rule when it is the source's earlier copy (its size and
// modification time; where its file system may have refused the copy those
// dates, its bytes alone), and otherwise only after `ask` agreed, unless the run's
// conflict state is 2 ("Replace all"); `conflictState` follows the answers. It is never replaced when it is the source itself or a
// folder that holds anything, and never removed before the new item stands.
Result PlaceFile(const FileOps::FileFacts &source, const QString &entryName, const FileOps::FolderHandle &destination,
                 bool copyRule, int &conflictState, const AskReplace &ask);

} // namespace SlotPlacement
