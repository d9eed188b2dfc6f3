#pragma once

#include "autosort/AutoSortLog.h"
#include "autosort/SchedulerTick.h"
#include "autosort/WatchSlotThread.h"
#include "autosort/WatchSlotView.h"
#include "controllers/RunRelay.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class RuleStore;
class RunQuestions;
class SettingsController;
enum class SlotChange;

// The two watch slots: their one-second timers, next sort times, runs and
// logs. GUI thread only: the timers tick here and start the slots' runs on
// their workers with snapshots of the rule table and the slot's settings; a
// run's questions and reports come back here through the relay every run
// uses, and what they mean is announced. A slot whose settings "Save Changes"
// changed is scheduled anew from the settings owner's announcement.
class SlotController : public QObject, private WatchSlotView
{
    Q_OBJECT
public:
    SlotController(SettingsController &settings, RuleStore &rules, QObject *parent = nullptr);
    ~SlotController() override;

    // Where the runs' questions are put (the same boxes a batch sort uses).
    void setQuestions(RunQuestions *questions) { m_questions = questions; }

    // Sets the first sort time of each slot that is on and whose folder
    // exists to one interval from now and starts its timer; a slot whose
    // folder is missing is switched off in the settings for this run only
    // (the settings file keeps it on, so the next start looks again).
    void arm();

    // One tick of either timer (WeckerClass's Action): shows the next due
    // time and starts the slots that are due.
    void tick();

    // On quit: stop the timers, answer open questions, stop the runs after
    // the file they are placing, wait for them and write the log text they
    // left. No run starts after it.
    void stopForQuit();

    // When a slot (1 or 2) is next due (AS1NextSortTime, AS2NextSortTime);
    // unset until it is first armed. Only the scheduling here changes it.
    const std::optional<QDateTime> &nextSortTime(int slot) const { return slot == 1 ? AS1NextSortTime : AS2NextSortTime; }
    // Brings every armed slot's next sort time to now, so its next tick
    // starts it: for the developer program that drives slot runs at once.
    void makeArmedSlotsDueNow();
    QTimer *AS1Timer() { return &m_as1Timer; }
    QTimer *AS2Timer() { return &m_as2Timer; }
    WatchSlotThread &AS1Thread() { return m_as1Thread; }
    WatchSlotThread &AS2Thread() { return m_as2Thread; }
    AutoSortLog &log(int slot) { return parts(slot).log; }

signals:
    // The next due time is shown with `text`, or nothing is shown.
    void nextSortTimeChanged(bool shown, const QString &text);
    // How a slot stands (see SchedulerTick::SlotStanding).
    void slotStandingChanged(int slot, SchedulerTick::SlotStanding standing);
    // A slot's run stopped writing (the user cancelled a replace question).
    void slotWritingEnded(int slot);

private:
    // Tests put a slot at a chosen next sort time through this.
    friend struct SlotControllerTestAccess;

    std::optional<QDateTime> AS1NextSortTime;
    std::optional<QDateTime> AS2NextSortTime;

    // A slot whose settings "Save Changes" changed: now on, it is due one
    // interval from now (replacing any earlier time) and its timer runs; now
    // off, its timer stops and the next-time display is hidden until the
    // other slot's next tick shows it again, and it keeps its last next sort
    // time. A run of the slot already under way goes on with the settings it
    // started with.
    void reschedule(int slot);
    // Writes the log lines the runs have gathered; stops once no run goes on
    // and nothing waits to be written.
    void writeLogs();

    // One slot's timer, next sort time, log and run.
    struct SlotParts
    {
        QTimer &timer;
        std::optional<QDateTime> &next;
        AutoSortLog &log;
        WatchSlotThread &thread;
    };
    SlotParts parts(int slot);

    void showMessage(int slot, const QString &text) override;
    ReplaceAnswer askReplace(int slot, const ReplaceQuestion &question) override;
    void switchSlotOff(int slot) override;
    bool isSlotOn(int slot) override;
    void setSlotStanding(int slot, SchedulerTick::SlotStanding standing) override;
    void writingEnded(int slot) override;

    SettingsController &m_settings;
    RuleStore &m_rules;
    RunQuestions *m_questions = nullptr;
    bool m_quitting = false; // no run starts once the quit has begun
    QTimer m_as1Timer;
    QTimer m_as2Timer;
    // Carries the runs' log lines to their files while the runs go on.
    QTimer m_logTimer;
    RunRelay m_relay;
    AutoSortLog m_as1Log{1};
    AutoSortLog m_as2Log{2};
    // Declared last: destroyed (and so joined) first.
    WatchSlotThread m_as1Thread{1, *this, m_as1Log};
    WatchSlotThread m_as2Thread{2, *this, m_as2Log};
};
