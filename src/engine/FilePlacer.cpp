#include "engine/FilePlacer.h"

namespace FilePlacer {

namespace {

Placement notPlaced(const QString &why)
{
    Placement p;
    p.failure = why;
    return p;
}

} // namespace

ReplaceAnswer AskReplace(const std::function<ReplaceAnswer(const ReplaceQuestion &)> &ask, const QString &opening,
                         const QString &entryName)
{
    ReplaceQuestion q;
    q.actionCaption = QStringLiteral("Yes");
    q.alternateCaption = QStringLiteral("Replace all");
    q.message = opening + entryName
        + QStringLiteral("'' still exists in the folder. Do you want to replace this file?");
    q.explanation = QStringLiteral(
        "Click ''Yes'' to replace the file. If you want to replace the next files too, press the button ''Replace all''.");
    return ask(q);
}

Placement PlaceFile(const FileOps::FileFacts &source, const QString &entryName,
                    const FileOps::FolderHandle &destination, bool copyOnly, ConflictState &conflictState,
                    const ReplaceDecision &decide)
{
    const QString &name = source.name;

    // Nothing is placed unless an operation below says so.
    FileOps::Result done;
    done.status = FileOps::Result::Failed;
    done.error = QStringLiteral("An item at the target kept appearing and vanishing.");
    // A move refuses an occupied target by itself, so the common case costs
    // no extra look; a copy looks first rather than copying in vain. Twice at
    // most: an item that stood at the target and went away meanwhile is not
    // asked about.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<FileOps::Identity> existing;
        if (copyOnly)
            existing = FileOps::identityOf(destination, name);
        if (!existing) {
            done = copyOnly ? FileOps::copy(source.source(), destination, name)
                            : FileOps::move(source.source(), destination, name);
            if (done.status != FileOps::Result::Exists)
                break;
            existing = FileOps::identityOf(destination, name);
            if (!existing)
                continue;
        }
        if (existing->sameItem(source.identity))
            return notPlaced(QStringLiteral("The file is already in this folder."));
        if (conflictState != 2) {
            switch (decide(entryName)) {
            case ReplaceAnswer::Yes: conflictState = 1; break;
            case ReplaceAnswer::ReplaceAll: conflictState = 2; break;
            case ReplaceAnswer::Cancel: {
                Placement p;
                p.result = Placement::Cancelled;
                return p;
            }
            }
        }
        done = FileOps::replace(source.source(), destination, name, copyOnly);
        break;
    }
    if (!done.isPlaced())
        return notPlaced(done.error);

    Placement p;
    p.result = Placement::Placed;
    p.name = source.name;
    p.folderPath = destination.path();
    // A move that left its source placed a copy: undo may remove that copy,
    // and the row says that the move failed.
    p.copy = copyOnly || done.status == FileOps::Result::SourceKept;
    if (done.status == FileOps::Result::SourceKept) {
        p.sourceKept = true;
        p.failure = done.error.isEmpty() ? QStringLiteral("The original could not be removed.") : done.error;
    }
    if (!done.leftover.isEmpty()) {
        p.leftover = done.leftover;
        if (p.failure.isEmpty())
            p.failure = done.error;
    }
    p.datesNotKept = done.datesNotKept;
    p.identity = done.placed;
    return p;
}

} // namespace FilePlacer
