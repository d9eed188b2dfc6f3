#pragma once

#include "platform/FileOps.h"
#include "rules/RuleTable.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>
#include <optional>
#include <utility>

// The folder a file goes into: the rule's target folder, or a subfolder of it
// named after today's date or the file's creation or modification date.
// Shared by the batch sort run and the watch-slot runs.
namespace DateFolderNamer {

struct Destination
{
    enum Status {
        Found,
        // No destination folder: the target folder is missing, the rule's
        // mode or pattern has no date text, or the date subfolder cannot be
        // made (creation failed, an item that is no folder has its name, or
        // its name would leave the target folder).
        Missing,
        // The rule's target path names no item at all (empty or relative)
        // for a date subfolder.
        NoItem,
        // The date subfolder is a symbolic link that may not be followed
        // (it belongs neither to the user nor to the target folder's owner):
        // this file is not placed, for `reason`.
        Refused,
    };
    Status status = Missing;
    // The destination folder, held open (Found): the file is placed through
    // this handle, so a folder swapped for a link after it was opened never
    // redirects the file.
    FileOps::FolderHandle folder;
    QString folderPath;  // ends with "/"
    QString folderName;  // the folder's own name: what the file list shows
    bool dateSubfolder = false;
    bool created = false; // this call made the date subfolder
    QString reason;       // why the destination was refused
};

// The subfolder name for mode "2" (today), "4" (creation date) or "5"
// (modification date) and the rule's pattern value: prefix + date text +
// suffix; nullopt when the value names no pattern for the mode.
std::optional<QString> MakeDateFolderName(const QString &mode, const QString &value, const QDate &date,
                                          const QString &prefix, const QString &suffix);

// The folders one run has opened to place into, kept open for the run: the
// rules' target folders and their date subfolders, of these as many as
// FileOps::foldersKeptPerRun() allows (past that the run starts over). Before
// each file a kept folder is used only while it still stands where opening
// afresh would find it: a target folder while the rule's target path still
// leads to that very folder (one look by path), a date subfolder while the
// item under its name in the target folder found for this file is that very
// folder itself (one look relative to the target's handle; a date subfolder
// reached through a link never is, so it is opened, and the link judged,
// afresh for every file). Otherwise the folder is opened afresh (a date
// subfolder made when missing), so every file goes exactly where opening it
// for that file alone would put it. What the file layer does once per folder
// handle (the sweep of partial copies) is therefore done once per folder for
// a run that meets no more folders than it keeps, in whatever order; what it
// asks of a file system, once while a folder on it is held. The durable
// record of "Replace all" moves into a folder is kept by the folder it was
// written for (FileOps::RecordedFolders), so it is written once per folder
// for a run that meets up to twice as many folders as it keeps open: a
// folder opened again takes it up where its marks show it to be that very
// folder. One per run,
// used by one thread.
class TargetFolders
{
public:
    struct Target
    {
        FileOps::FolderHandle folder;
        QString name; // the folder's own name: what the file list shows
        QByteArray at; // folder.path() encoded, looked at before each file
    };
    // The folder the rule's target path leads to, open; nullptr when no
    // folder stands there.
    const Target *open(const QString &targetPath);
    // The date subfolder `name` of `target`, which open(targetPath) returned
    // for this file: FileOps::openSubfolder's answer, `created` only when
    // this call made the folder.
    FileOps::Subfolder openSubfolder(const QString &targetPath, const Target &target, const QString &name);

private:
    struct Kept
    {
        FileOps::FolderHandle folder;
        QByteArray name; // encoded, looked at in the target before each file
    };
    FileOps::RecordedFolders m_recorded;
    QHash<QString, Target> m_kept;
    QHash<std::pair<QString, QString>, Kept> m_subfolders; // by target path and name
};

// Finds the destination folder of `source` under `rule` and opens it: the
// target folder, or its date subfolder opened relative to the target folder's
// handle and created when missing. Today's date is taken anew for each call.
// With `targets`, the run's target folders and date subfolders are kept open
// between files.
Destination GetDestinationFolder(const Rule &rule, const FileOps::FileFacts &source,
                                 TargetFolders *targets = nullptr);

} // namespace DateFolderNamer
