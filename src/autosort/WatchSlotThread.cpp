#include "autosort/WatchSlotThread.h"

#include "autosort/AutoSortThreadClass.h"
#include "autosort/SlotPlacement.h"
#include "engine/DateFolderNamer.h"
#include "engine/FilePlacer.h"
#include "engine/RuleMatcher.h"
#include "platform/Clock.h"
#include "platform/FileOps.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kLineEnd = QStringLiteral("\n");

// Every run object of the process, for the exit hook.
struct LiveRuns
{
    std::mutex mutex;
    std::vector<WatchSlotThread *> runs;
};

LiveRuns &liveRuns()
{
    // Never destroyed: the exit hook may run after the static objects are gone.
    static LiveRuns *const live = new LiveRuns;
    return *live;
}

std::once_flag exitHookOnce;
// The process that set the hook: a child forked from it has none of its runs.
pid_t hookProcess = 0;

// Long enough for a copy to another disk to finish; the program is ending.
constexpr std::chrono::seconds kExitPatience{10};

void finishRunsAtExit()
{
    if (::getpid() == hookProcess)
        WatchSlotThread::finishAtExit(kExitPatience);
}

// Sets the run's mark of working on a file to `value` while it lives (true
// while a file is taken up, false while the run waits on a question, which
// no one answers at exit), and to the other value after.
class PlacingMark
{
public:
    PlacingMark(std::atomic<bool> &placing, bool value) : m_placing(placing), m_value(value) { m_placing = value; }
    ~PlacingMark() { m_placing = !m_value; }
    PlacingMark(const PlacingMark &) = delete;
    PlacingMark &operator=(const PlacingMark &) = delete;

private:
    std::atomic<bool> &m_placing;
    const bool m_value;
};

// Set once the exit hook has begun: the program is ending under the runs.
std::atomic<bool> &programExiting()
{
    static std::atomic<bool> exiting{false};
    return exiting;
}

// The watched folder stopped being usable while the run worked on it.
struct FolderGone
{
    QString text;
};

} // namespace

bool WatchSlotThread::folderUsable(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    return QFileInfo(path).isDir();
}

void WatchSlotThread::switchOffAsMissing(const QString &text)
{
    m_view.switchSlotOff(m_slot);
    m_view.showMessage(m_slot, messageHeading() + kLineEnd + kLineEnd + text);
    // Switched on again while the message was open: it stands on again, not
    // as a slot that is due.
    m_view.setSlotStanding(m_slot, m_view.isSlotOn(m_slot) ? SchedulerTick::SlotStanding::OnAgain
                                                           : SchedulerTick::SlotStanding::Off);
}

WatchSlotThread::WatchSlotThread(int slot, WatchSlotView &view, AutoSortLog &log)
    : m_slot(slot), m_view(view), m_log(log)
{
    LiveRuns &live = liveRuns();
    std::lock_guard lock(live.mutex);
    live.runs.push_back(this);
}

WatchSlotThread::~WatchSlotThread()
{
    {
        LiveRuns &live = liveRuns();
        std::lock_guard lock(live.mutex);
        live.runs.erase(std::remove(live.runs.begin(), live.runs.end(), this), live.runs.end());
    }
    wait();
}

void WatchSlotThread::finishAtExit(std::chrono::milliseconds patience)
{
    programExiting() = true;
    LiveRuns &live = liveRuns();
    std::lock_guard lock(live.mutex);
    // Stop first, then look whether a file is being placed: a run that took
    // up a file before the stop is waited for, and one that takes up a file
    // after it sees the stop and places nothing.
    for (WatchSlotThread *run : live.runs)
        run->StopRequested = true;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (WatchSlotThread *run : live.runs)
        while (run->m_placing && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const QDateTime now = Clock::now();
    for (WatchSlotThread *run : live.runs)
        run->m_log.finishAtExit(now);
}

bool WatchSlotThread::start(WatchSlotRunInput input)
{
    if (m_thread.isRunning())
        return false;
    // The toolkit ends the program with exit() when the display goes away;
    // the hook is set at the first run, after what writing the log needs of
    // the toolkit (the system locale, the log folder) is made, so that is
    // still there when the hook runs.
    std::call_once(exitHookOnce, [this] {
        (void)m_log.closingLine(Clock::now());
        (void)m_log.folderPath();
        hookProcess = ::getpid();
        std::atexit(finishRunsAtExit);
    });
    StopRequested = false;
    return m_thread.start([this, input = std::move(input)] { Thread_Run(input); });
}

QString WatchSlotThread::messageHeading() const { return QStringLiteral("Auto Sort %1 Message:").arg(m_slot); }

QString WatchSlotThread::questionOpening() const { return messageHeading() + QStringLiteral("  The file ''"); }

void WatchSlotThread::Thread_Run(const WatchSlotRunInput &input)
{
    try {
        if (!folderUsable(input.folder)) {
            switchOffAsMissing(QStringLiteral("The source folder does not exist."));
        } else {
            int vanished = 0;
            bool folderGone = false;
            try {
                sortFiles(input, vanished);
            } catch (const FolderGone &gone) {
                // Handled as a missing folder: off until the next start, and
                // this is the run's one message.
                folderGone = true;
                switchOffAsMissing(gone.text);
            }
            // Items gone singly since the scan: one word for all of them.
            if (vanished > 0 && !folderGone && !StopRequested)
                m_view.showMessage(m_slot, messageHeading() + kLineEnd + kLineEnd
                                               + (vanished == 1 ? QStringLiteral("1 file was no longer there and was skipped.")
                                                                : QStringLiteral("%1 files were no longer there and were skipped.")
                                                                      .arg(vanished)));
        }
    } catch (const NilObjectFailure &) {
        try {
            m_view.showMessage(m_slot, QStringLiteral("NOE"));
        } catch (...) {
        }
    } catch (...) {
        // Any other failure ends the run without a message; what was placed
        // stays placed and its log lines stay pending.
    }
    try {
        m_view.runEnded(m_slot);
    } catch (...) {
    }
}

void WatchSlotThread::sortFiles(const WatchSlotRunInput &input, int &vanished)
{
    const RuleTable emptyRules;
    const RuleTable &rules = input.rules ? *input.rules : emptyRules;

    AutoSortThreadClass scan;
    if (!scan.GetFilesToSort(input.folder, input.withSubfolders, &StopRequested))
        throw FolderGone{QStringLiteral("The source folder cannot be read:") + kLineEnd + input.folder};

    int conflictState = 0;
    DateFolderNamer::TargetFolders targets;
    FileOps::TrailCursor folders;
    const int N = static_cast<int>(scan.Dateien.size());
    const int R = rules.size();
    const SlotPlacement::AskReplace ask = [this](const QString &entryName) {
        ReplaceAnswer answer;
        {
            const PlacingMark waiting(m_placing, false);
            answer = FilePlacer::AskReplace([this](const ReplaceQuestion &q) { return m_view.askReplace(m_slot, q); },
                                            questionOpening(), entryName);
        }
        // The file is taken up again before the exit is looked at, as the
        // stop is at the top of the loop: an exit that wrote the logs while
        // the question was open must not be followed by a placement that the
        // ending process may never log.
        return programExiting() ? ReplaceAnswer::Cancel : answer;
    };

    {
        // Where a writer of a source can only be told by a look at the
        // user's programs, one look then serves the whole run.
        FileOps::TakingAhead ahead;
        for (const ScanEntry &entry : scan.Dateien)
            ahead.add(entry.trail, entry.Name);
    }

    for (int i = 0; i <= N - 1; ++i) {
        // Taken up before the stop is looked at (see finishAtExit).
        const PlacingMark placing(m_placing, true);
        if (StopRequested)
            return; // the log text stays pending; quitting writes it
        const ScanEntry &entry = scan.Dateien[size_t(i)];
        // The run acts only on what it scanned, and only through the folder
        // it found the item in, held open: every folder down to the item must
        // still be the one scanned, so a folder renamed away or swapped for a
        // link since then redirects nothing.
        const int changed = folders.enter(entry.trail);
        if (changed == 0)
            throw FolderGone{QStringLiteral("The source folder is no longer where it was scanned:") + kLineEnd
                             + input.folder};
        const FileOps::FileFacts source
            = changed > 0 ? FileOps::FileFacts{} : FileOps::readFacts(folders.folder(), entry.Name);

        if (!source.exists()) {
            // Gone since the scan (or its folder is): nothing is placed, and
            // nothing at a target is touched on its behalf.
            ++vanished;
        } else if (const std::optional<int> j = RuleMatcher::FindRule(rules, source, R)) {
            const Rule &rule = rules.rules[size_t(*j)];
            const DateFolderNamer::Destination destination = DateFolderNamer::GetDestinationFolder(rule, source, &targets);
            if (destination.status == DateFolderNamer::Destination::NoItem)
                throw NilObjectFailure();
            if (destination.status == DateFolderNamer::Destination::Missing) {
                // The files after this one wait for the next run; the lines
                // of those placed so far stay pending.
                const PlacingMark waiting(m_placing, false);
                m_view.showMessage(m_slot, QStringLiteral("The Target folder does not exist.") + kLineEnd + kLineEnd
                                               + QStringLiteral("Please check the target folder."));
                return;
            }
            // A date folder that is a link of another user: this file stays
            // in the watched folder, as one that could not be placed.
            const SlotPlacement::Result placed = destination.status == DateFolderNamer::Destination::Refused
                ? SlotPlacement::Result{SlotPlacement::Outcome::NotPlaced, destination.reason, {}}
                : SlotPlacement::PlaceFile(source, entry.Name, destination.folder, rule.CopyStatus, conflictState,
                                           ask);
            switch (placed.outcome) {
            case SlotPlacement::Outcome::Placed:
                m_log.AddEntry(source.path, rule.CopyStatus, destination.folderPath, placed.datesNotKept);
                break;
            case SlotPlacement::Outcome::PlacedAsCopy:
                // The move left the original in the watched folder: what
                // stands in the target is a copy, and the log says so.
                m_log.AddEntry(source.path, true, destination.folderPath, placed.datesNotKept);
                break;
            case SlotPlacement::Outcome::Cancelled:
                m_view.writingEnded(m_slot);
                break;
            case SlotPlacement::Outcome::NotPlaced:
                // Stays in the watched folder for the next run; not logged.
                break;
            }
        }

        if (i == N - 1)
            m_log.Close(Clock::now());
    }
}
