#include "controllers/SlotController.h"

#include "autosort/NextSortTime.h"
#include "controllers/SettingsController.h"
#include "platform/Clock.h"
#include "platform/EventGuard.h"
#include "rules/RuleTable.h"

#include <QDir>
#include <QFileInfo>

SlotController::SlotController(SettingsController &settings, RuleStore &rules, QObject *parent)
    : QObject(parent), m_settings(settings), m_rules(rules)
{
    // Both timers run the same tick, which decides for both slots at once.
    for (QTimer *timer : {&m_as1Timer, &m_as2Timer}) {
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, [this] { EventGuard::run("WeckerClass.Action", [this] { tick(); }); });
    }
    // Half the longest a line may wait: a kill, a logout or a lost display
    // during a run leaves at most the last moment of it unlogged.
    m_logTimer.setInterval(500);
    connect(&m_logTimer, &QTimer::timeout, this, [this] { EventGuard::runQuietly([this] { writeLogs(); }); });
    // Only "Save Changes" schedules a slot anew: a reset's slots stop at
    // their next tick, a slot switched off for this run is stopped by
    // whoever switched it off, and a load is followed by arm().
    connect(&m_settings, &SettingsController::slotChanged, this, [this](int slot, SlotChange change) {
        if (change == SlotChange::Saved)
            reschedule(slot);
    });
}

SlotController::SlotParts SlotController::parts(int slot)
{
    if (slot == 1)
        return {m_as1Timer, AS1NextSortTime, m_as1Log, m_as1Thread};
    return {m_as2Timer, AS2NextSortTime, m_as2Log, m_as2Thread};
}

SlotController::~SlotController() { stopForQuit(); }

void SlotController::arm()
{
    // The same test as the run's: a slot armed here finds its folder usable.
    auto exists = [](const QString &path) { return WatchSlotThread::folderUsable(path); };
    const QDateTime now = Clock::now();
    for (int slot : {1, 2}) {
        const SlotSettings settings = m_settings.current().slot(slot);
        const SlotParts p = parts(slot);
        if (settings.on && exists(settings.path)) {
            p.next = GetNextSortTime(settings.menuIdx, now);
            p.timer.start();
        } else {
            if (settings.on)
                m_settings.switchSlotOffForThisRun(slot);
            p.timer.stop();
        }
    }
}

void SlotController::reschedule(int slot)
{
    const SlotSettings settings = m_settings.current().slot(slot);
    const SlotParts p = parts(slot);
    if (settings.on) {
        p.next = GetNextSortTime(settings.menuIdx, Clock::now());
        p.timer.start();
    } else {
        p.timer.stop();
        emit nextSortTimeChanged(false, QString());
    }
}

void SlotController::tick()
{
    // A tick that was already queued when the quit began starts nothing.
    if (m_quitting)
        return;
    using namespace SchedulerTick;
    std::array<SlotState, 2> states;
    for (int slot : {1, 2}) {
        const SlotSettings settings = m_settings.current().slot(slot);
        const SlotParts p = parts(slot);
        states[size_t(slot - 1)] = SlotState{settings.on, p.next, settings.menuIdx, p.thread.isRunning()};
    }
    const Decision decision = DecideTick(states, Clock::now());

    emit nextSortTimeChanged(decision.display.visible, decision.display.text);
    for (int i = 0; i < 2; ++i)
        if (decision.display.standing[size_t(i)])
            emit slotStandingChanged(i + 1, *decision.display.standing[size_t(i)]);

    for (int slot : {1, 2}) {
        const SlotDecision &d = decision.slot[size_t(slot - 1)];
        const SlotParts p = parts(slot);
        if (d.action == SlotAction::Start) {
            const SlotSettings settings = m_settings.current().slot(slot);
            const WatchSlotRunInput input{m_rules.current(), settings.path, settings.subFolder};
            if (p.thread.start(input)) {
                p.next = d.nextSortTime;
                m_logTimer.start();
            } else if (p.thread.startFailed()) {
                // No thread could be made: a failed run, not one still going
                // on. The slot is due again one interval on, and says so once.
                p.next = d.nextSortTime;
                if (m_questions)
                    m_questions->showMessageBox(
                        p.thread.messageHeading() + QStringLiteral("\n\n")
                            + RunThread::failedStartText(QStringLiteral("Auto Sort %1").arg(slot)),
                        [] {});
            }
            p.timer.start();
        } else if (d.action == SlotAction::DisableTimer) {
            p.timer.stop();
        } else if (d.action == SlotAction::TakeBack) {
            p.next = d.nextSortTime;
        }
    }
}

void SlotController::writeLogs()
{
    const QDateTime now = Clock::now();
    bool idle = true;
    for (int slot : {1, 2}) {
        const SlotParts p = parts(slot);
        // Read before the write, so lines a run adds as it ends are not
        // missed. Text that cannot be written now stays for the next run's
        // end or the quit, which say so when it still cannot.
        const bool running = p.thread.isRunning();
        p.log.writePending(now);
        idle = idle && !running;
    }
    if (idle)
        m_logTimer.stop();
}

void SlotController::stopForQuit()
{
    m_quitting = true;
    m_logTimer.stop();
    for (int slot : {1, 2})
        parts(slot).timer.stop();
    // Stopped before their questions are answered, so a run that gets its
    // answer ends after the file it is placing.
    for (int slot : {1, 2})
        parts(slot).thread.StopRequested = true;
    m_relay.close();
    for (int slot : {1, 2})
        parts(slot).thread.wait();
    // Text a run left pending is written with its closing line, not lost.
    const QDateTime now = Clock::now();
    for (int slot : {1, 2})
        parts(slot).log.FlushPending(now);
}

// ---- what the runs ask and report (their worker threads) -------------------

// The run waits for the answer; the window's box does not wait: it answers
// through the reply once the user has chosen.
void SlotController::showMessage(int, const QString &text) { m_relay.showMessage(m_questions, text); }

ReplaceAnswer SlotController::askReplace(int, const ReplaceQuestion &question)
{
    return m_relay.askReplace(m_questions, question);
}

void SlotController::switchSlotOff(int slot)
{
    m_relay.ask<bool>(
        [this, slot] {
            m_settings.switchSlotOffForThisRun(slot);
            return true;
        },
        true);
}

bool SlotController::isSlotOn(int slot)
{
    return m_relay.ask<bool>([this, slot] { return m_settings.current().slot(slot).on; }, false);
}

void SlotController::setSlotStanding(int slot, SchedulerTick::SlotStanding standing)
{
    m_relay.post([this, slot, standing] { emit slotStandingChanged(slot, standing); });
}

void SlotController::writingEnded(int slot)
{
    m_relay.post([this, slot] { emit slotWritingEnded(slot); });
}

void SlotController::makeArmedSlotsDueNow()
{
    const QDateTime now = Clock::now();
    for (std::optional<QDateTime> *next : {&AS1NextSortTime, &AS2NextSortTime})
        if (next->has_value())
            *next = now;
}
