#pragma once

#include "engine/Batch.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

// Turning dropped items (or items opened with the program) into the batch of
// files that "Sort" will place. Pure file-system work without widgets, so the
// main window can run it off the GUI thread and tests can run it headless.

enum class RowIcon { IconDoc, IconFol, IconApp };

enum class IntakeSource {
    Drop,    // dropped onto the main window
    AppIcon  // opened with the program (file arguments, another instance)
};

// Items opened with the program show application bundles as folders.
RowIcon rowIconFor(ItemKind kind, IntakeSource source);

// An application bundle is a folder whose name ends in ".app", letter case
// ignored (the file layer's one bundle test, FileOps::isAppBundleName).
bool isAppBundleName(const QString &name);

struct IntakeSettings
{
    bool AddFilesStatus = false;  // add to a waiting batch
    bool SubFolderStatus = false; // search a single dropped folder at every level
    // Set from another thread to abandon the intake (the program is quitting):
    // the outcome then changes nothing.
    const std::atomic<bool> *cancel = nullptr;
};

// The main window's side before the intake.
struct IntakeState
{
    const BatchEntries *batch = nullptr; // the current batch, in list order
    int AnzahlDatei = 0;                 // the batch count (0 after an undo, rows still listed)
    bool batchWaiting = false;           // a batch waits to be sorted
    bool undoLogEmpty = true;
};

struct IntakeOutcome
{
    bool changed = false;  // false: nothing could be taken; nothing changes
    // Items left out because their names are no valid UTF-8 (or the text of a
    // path names no single file): nothing is taken in their place.
    int unrepresentable = 0;
    bool newBatch = false; // the old batch is discarded and the undo log emptied
    BatchEntries batch;    // the whole batch after the intake, sorted by name
    QString statusText;    // the status line's new text; empty leaves it as it is
    IntakeSource source = IntakeSource::Drop;
};

// Collects the items at `paths` (absolute or not; missing ones are skipped) as
// one intake. Several items are taken as they are; a single file or bundle is
// one entry; a single folder is opened (a single bundle too when opened with
// the program), and a link to a folder is opened like the folder. Inside an
// opened folder a symbolic link is an item of its own and never followed.
// Every entry carries the trail of the folder it was found or handed over in
// (entryForItem), so Sort never reaches an item by a path looked up later.
IntakeOutcome takeItems(const QStringList &paths, IntakeSource source, const IntakeSettings &settings,
                        const IntakeState &state);

// The entry of the item at `path` (absolute) handed over by itself, as the
// intake makes it: with the trail of its folder as that stands now, which
// Sort checks before it acts on the item. The trail is null when no folder
// stands there.
BatchEntry entryForItem(const QString &path);

// Files in a folder as a dropped folder takes them, for the walk alone.
// Counts into `unrepresentable` the items it would take but whose paths are
// no valid UTF-8.
void SubfolderLoop(const QString &folder, BatchEntries &out, const std::atomic<bool> *cancel = nullptr,
                   int *unrepresentable = nullptr);

// The local files of a drop, read from the bytes of its "text/uri-list": a
// path whose bytes are no valid UTF-8 is counted, never taken as another name.
struct DroppedItems
{
    QStringList paths;
    int unrepresentable = 0;
    bool isEmpty() const { return paths.isEmpty() && unrepresentable == 0; }
};
DroppedItems droppedItems(const QByteArray &uriList);

// The first item of a drop, and only that: a later item never stands in for
// a first one that cannot be taken (a folder chosen by dropping it).
struct FirstDroppedItem
{
    std::optional<QString> path;
    bool unrepresentable = false; // its name is no valid UTF-8
};
FirstDroppedItem firstDroppedItem(const QByteArray &uriList);

// The one message of an intake that left items out: how many names could not
// be represented.
QString unrepresentableText(int count);

// Status line after an intake: " Files  loaded." / " File  loaded." texts.
QString countText(int count);
// Status line after removing rows: " items  loaded.", " item  loaded.", "R e a d y".
QString removalCountText(int count);

