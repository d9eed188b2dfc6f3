#include "engine/SortThreadClass.h"

#include "engine/DateFolderNamer.h"
#include "engine/FilePlacer.h"
#include "engine/RuleMatcher.h"
#include "engine/UndoLog.h"
#include "platform/FileOps.h"

#include <exception>

namespace {

const QString kLineEnd = QStringLiteral("\n");

// A run met an object that is not there (a batch entry without a path, a
// target path that names no item): it ends with the message "NOE".
struct NilObjectFailure : std::exception
{
    const char *what() const noexcept override { return "nil object"; }
};

QString notPlacedText(const QString &why) { return QStringLiteral("Not placed: ") + why; }

// What a placed item's row says beyond its folder: the old item it replaced
// that could not be removed, and dates its file system would not take.
QStringList placedNotes(const FilePlacer::Placement &p)
{
    QStringList notes;
    if (!p.leftover.isEmpty())
        notes << QStringLiteral("old item kept as %1").arg(p.leftover);
    if (!p.datesNotKept.isEmpty())
        notes << datesNotKeptNote(p.datesNotKept);
    return notes;
}

// A move that placed a copy but could not take the original away.
QString sourceKeptText(const QString &folderName, const FilePlacer::Placement &p)
{
    const QString text = QStringLiteral("Not moved: copied to %1, the original was kept (%2)").arg(folderName, p.failure);
    return p.datesNotKept.isEmpty() ? text : text + QStringLiteral("; ") + datesNotKeptNote(p.datesNotKept);
}

// Placed; in place of an old item that could not be removed, or without its
// dates, the row says so.
QString placedText(const QString &folderName, const FilePlacer::Placement &p)
{
    const QStringList notes = placedNotes(p);
    return notes.isEmpty() ? folderName
                           : QStringLiteral("%1 (placed, %2)").arg(folderName, notes.join(QStringLiteral("; ")));
}

} // namespace

SortThreadClass::SortThreadClass(SortRunView &view) : m_view(view) {}

SortThreadClass::~SortThreadClass() { wait(); }

bool SortThreadClass::start(SortRunInput input)
{
    return m_thread.start([this, input = std::move(input)] { Event_Run(input); });
}

void SortThreadClass::Event_Run(const SortRunInput &input)
{
    SortRunView &view = m_view;
    const RuleTable emptyRules;
    const BatchSnapshot emptyBatch;
    const RuleTable &rules = input.rules ? *input.rules : emptyRules;
    const BatchSnapshot &batch = input.batch ? *input.batch : emptyBatch;
    const quint64 generation = batch.generation;
    auto log = std::make_shared<UndoLog>(generation);

    RunPhases phases;
    auto showPhases = [&](RunPhases next) {
        if (next == phases)
            return;
        phases = next;
        view.setPhases(phases);
    };
    // `named`: the paths of the row's item and folders that its text may
    // name (failure texts name the item or a folder on either side).
    auto recordRow = [&](int j, const QString &text, const QStringList &named = {}) {
        view.setRowOutcome(generation, j, RowOutcome{text, spansOf(text, named)});
    };

    bool failed = false;
    try {
        view.runStarted();

        const int N = static_cast<int>(batch.entries.size());
        const int R = rules.size();
        log->reserve(N);
        // "Sorting file %1 of %2", of which only the first number changes.
        const QString sortingFile = QStringLiteral("Sorting file ");
        const QString ofN = QStringLiteral(" of ") + QString::number(N);
        if (N == 0)
            view.setStatusText(QStringLiteral("No file to sort."));
        StopSorting = false;

        FilePlacer::ConflictState conflictState = 0;
        DateFolderNamer::TargetFolders targets;
        FileOps::TrailCursor folders;
        const FilePlacer::ReplaceDecision askUser = [&view](const QString &entryName) {
            return FilePlacer::AskReplace([&view](const ReplaceQuestion &q) { return view.askReplace(q); },
                                          QStringLiteral("The file ''"), entryName);
        };

        {
            // Where a writer of a source can only be told by a look at the
            // user's programs, one look then serves the whole run.
            FileOps::TakingAhead ahead;
            for (const BatchEntry &entry : batch.entries)
                ahead.add(entry.trail(), entry.name);
        }

        for (int j = 0; j <= N - 1; ++j) {
            if (StopSorting || m_quitRequested) {
                const StopAnswer answer = view.askContinue(
                    QStringLiteral("Do you want to continue with the Sorting process?") + kLineEnd + kLineEnd
                    + QStringLiteral("Click ''Yes'' to continue or ''No'' to cancel the process!"));
                if (answer == StopAnswer::No) {
                    showPhases({false, phases.ruling, phases.writing});
                    StopSorting = false;
                    break;
                }
                StopSorting = false;
            }

            showPhases({true, phases.ruling, phases.writing});
            view.setStatusText(sortingFile + QString::number(j + 1) + ofN);

            const BatchEntry &entry = batch.entries[size_t(j)];
            const QString folderPath = entry.folderPath();
            if (!folderPath.startsWith(QLatin1Char('/')))
                throw NilObjectFailure();
            // The run acts on each item only through its folder, held open,
            // and only while every folder down to it is still the one it was
            // found or handed over in: a folder swapped for a link, or
            // renamed, since then redirects nothing. No item is reached by a
            // path looked up now.
            const bool folderChanged = folders.enter(entry.trail()) >= 0;
            const FileOps::FileFacts source
                = folderChanged ? FileOps::FileFacts{} : FileOps::readFacts(folders.folder(), entry.name);

            bool aborted = false;
            if (folderChanged) {
                log->AddNotPlaced();
                recordRow(j, notPlacedText(QStringLiteral("Its folder changed after it was dropped.")));
            } else if (!source.exists()) {
                // Nothing to place, and nothing at a target may be replaced
                // on its behalf; the entry keeps its place in the log.
                view.showMessage(QStringLiteral("The Source file does not exist.") + kLineEnd + kLineEnd
                                 + QStringLiteral("Please check the dropped files."));
                log->AddNotPlaced();
                recordRow(j, notPlacedText(QStringLiteral("The source file does not exist.")));
            } else {
                const std::optional<int> i = RuleMatcher::FindRule(rules, source, R, [&] {
                    showPhases({false, true, phases.writing});
                });
                if (!i) {
                    log->AddNotPlaced();
                    recordRow(j, QStringLiteral("No Rule found for this file."));
                } else {
                    const Rule &rule = rules.rules[size_t(*i)];
                    showPhases({phases.reading, false, true});
                    const DateFolderNamer::Destination destination
                        = DateFolderNamer::GetDestinationFolder(rule, source, &targets);
                    if (destination.status == DateFolderNamer::Destination::NoItem)
                        throw NilObjectFailure();
                    if (destination.status == DateFolderNamer::Destination::Refused) {
                        log->AddNotPlaced();
                        recordRow(j, notPlacedText(destination.reason), {rule.TargetPath});
                    } else if (destination.status == DateFolderNamer::Destination::Missing) {
                        view.showMessage(QStringLiteral("The Target folder does not exist.") + kLineEnd + kLineEnd
                                         + QStringLiteral("Please check the target folder."));
                        aborted = true;
                    } else {
                        const FilePlacer::Placement placement = FilePlacer::PlaceFile(
                            source, entry.name, destination.folder, rule.CopyStatus, conflictState, askUser);
                        const auto named = [&] {
                            return QStringList{source.path, folderPath, destination.folderPath + entry.name,
                                               destination.folderPath, placement.leftover};
                        };
                        switch (placement.result) {
                        case FilePlacer::Placement::Cancelled:
                            showPhases({phases.reading, phases.ruling, false});
                            log->AddNotPlaced();
                            recordRow(j, QStringLiteral("User cancelled."));
                            break;
                        case FilePlacer::Placement::Placed: {
                            // The Undo knows the placed item by its card, as
                            // it knows the folder it came from: on the stick
                            // put in again under another device number, not
                            // on a copy of it given another UUID or serial.
                            std::optional<FileOps::Identity> placed = placement.identity;
                            if (placed)
                                placed->volume = FileOps::cardOf(destination.folder, *placed);
                            log->AddPlaced(placement.name, placement.folderPath, source.source(), entry.folder,
                                           placement.copy, placed,
                                           destination.created ? destination.folderPath : QString(),
                                           placement.datesNotKept.isEmpty());
                            if (placement.sourceKept)
                                recordRow(j, sourceKeptText(destination.folderName, placement), named());
                            else if (!placement.leftover.isEmpty() || !placement.datesNotKept.isEmpty())
                                recordRow(j, placedText(destination.folderName, placement), named());
                            else
                                recordRow(j, destination.folderName);
                            break;
                        }
                        case FilePlacer::Placement::NotPlaced:
                            log->AddNotPlaced();
                            recordRow(j, notPlacedText(placement.failure), named());
                            break;
                        }
                    }
                }
            }

            if (aborted)
                view.setStatusText(QStringLiteral("Sorting have been aborted."));
            else if (j == N - 1)
                view.setStatusText(QStringLiteral("All files have been sorted."));
            showPhases({});
            if (aborted)
                break;
        }
    } catch (const NilObjectFailure &) {
        failed = true;
        try {
            view.showMessage(QStringLiteral("NOE"));
        } catch (...) {
        }
    } catch (...) {
        failed = true;
    }

    // The end steps are taken after a failure too, so the program stays
    // usable; only the quit after sorting is left out then.
    try {
        showPhases({});
        view.setStatusText(QStringLiteral("R e a d y"));
    } catch (...) {
    }
    try {
        view.runEnded(RunSummary{generation, log, false, input.AutoQuitStatus && !failed});
    } catch (...) {
    }
}
