#include "controllers/SlotController.h"

#include "autosort/NextSortTime.h"
#include "controllers/RunController.h"
#include "platform/Clock.h"
#include "platform/EventGuard.h"
#include "rules/RuleTable.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFileInfo>

SlotController::SlotController(MainSettings &settings, RuleStore &rules, QObject *parent)
    : QObject(parent), m_settings(settings), m_rules(rules)
{
    // Both timers run the same tick, as they always have.
    for (QTimer *timer : {&m_as1Timer, &m_as2Timer}) {
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, [this] { EventGuard::run("WeckerClass.Action", [this] { tick(); }); });
    }
}

SlotController::~SlotController() { stopForQuit(); }

void SlotController::setDisplay(SlotDisplay *slotDisplay, RunDisplay *questions)
{
    m_slotDisplay = slotDisplay;
    m_questions = questions;
}

void SlotController::arm()
{
    // The same test as the run's: a slot armed here finds its folder usable.
    auto exists = [](const QString &path) { return WatchSlotThread::folderUsable(path); };
    const QDateTime now = Clock::now();
    struct Slot
    {
        bool &on;
        const QString &path;
        int menuIdx;
        std::optional<QDateTime> &next;
        QTimer &timer;
    };
    for (Slot s : {Slot{m_settings.AutoSort1Status, m_settings.AS1Path, m_settings.AS1MenuIDX, AS1NextSortTime, m_as1Timer},
                   Slot{m_settings.AutoSort2Status, m_settings.AS2Path, m_settings.AS2MenuIDX, AS2NextSortTime, m_as2Timer}}) {
        if (s.on && exists(s.path)) {
            s.next = GetNextSortTime(s.menuIdx, now);
            s.timer.start();
        } else {
            s.on = false;
            s.timer.stop();
        }
    }
}

void SlotController::applySlotSettings(int slot, const MainSettings &edited)
{
    const bool first = slot == 1;
    bool &on = first ? m_settings.AutoSort1Status : m_settings.AutoSort2Status;
    int &menuIdx = first ? m_settings.AS1MenuIDX : m_settings.AS2MenuIDX;
    on = first ? edited.AutoSort1Status : edited.AutoSort2Status;
    menuIdx = first ? edited.AS1MenuIDX : edited.AS2MenuIDX;
    (first ? m_settings.AS1Path : m_settings.AS2Path) = first ? edited.AS1Path : edited.AS2Path;
    (first ? m_settings.AS1SubFolder : m_settings.AS2SubFolder) = first ? edited.AS1SubFolder : edited.AS2SubFolder;

    QTimer &timer = first ? m_as1Timer : m_as2Timer;
    if (on) {
        (first ? AS1NextSortTime : AS2NextSortTime) = GetNextSortTime(menuIdx, Clock::now());
        timer.start();
    } else {
        timer.stop();
        if (m_slotDisplay)
            m_slotDisplay->showNextSortTime(false, QString());
    }
}

void SlotController::tick()
{
    // A tick that was already queued when the quit began starts nothing.
    if (m_quitting)
        return;
    using namespace SchedulerTick;
    const std::array<SlotState, 2> states = {
        SlotState{m_settings.AutoSort1Status, AS1NextSortTime, m_settings.AS1MenuIDX, m_as1Thread.isRunning()},
        SlotState{m_settings.AutoSort2Status, AS2NextSortTime, m_settings.AS2MenuIDX, m_as2Thread.isRunning()},
    };
    const Decision decision = DecideTick(states, Clock::now());

    if (m_slotDisplay) {
        m_slotDisplay->showNextSortTime(decision.display.visible, decision.display.text);
        for (int i = 0; i < 2; ++i)
            if (decision.display.pill[size_t(i)])
                m_slotDisplay->fillSlotPill(i + 1, *decision.display.pill[size_t(i)]);
    }

    for (int i = 0; i < 2; ++i) {
        const int slot = i + 1;
        const SlotDecision &d = decision.slot[size_t(i)];
        QTimer &timer = slot == 1 ? m_as1Timer : m_as2Timer;
        if (d.action == SlotAction::Start) {
            WatchSlotThread &thread = slot == 1 ? m_as1Thread : m_as2Thread;
            const WatchSlotRunInput input{m_rules.current(), slot == 1 ? m_settings.AS1Path : m_settings.AS2Path,
                                          slot == 1 ? m_settings.AS1SubFolder : m_settings.AS2SubFolder};
            if (thread.start(input)) {
                (slot == 1 ? AS1NextSortTime : AS2NextSortTime) = d.nextSortTime;
            } else if (thread.startFailed()) {
                // No thread could be made: a failed run, not one still going
                // on. The slot is due again one interval on, and says so once.
                (slot == 1 ? AS1NextSortTime : AS2NextSortTime) = d.nextSortTime;
                if (m_questions)
                    m_questions->showMessageBox(
                        thread.messageHeading() + QStringLiteral("\n\n")
                            + RunController::FailedStartText(QStringLiteral("Auto Sort %1").arg(slot)),
                        [] {});
            }
            timer.start();
        } else if (d.action == SlotAction::DisableTimer) {
            timer.stop();
        } else if (d.action == SlotAction::TakeBack) {
            (slot == 1 ? AS1NextSortTime : AS2NextSortTime) = d.nextSortTime;
        }
    }
}

void SlotController::stopForQuit()
{
    m_quitting = true;
    m_as1Timer.stop();
    m_as2Timer.stop();
    m_relay.close();
    m_as1Thread.StopRequested = true;
    m_as2Thread.StopRequested = true;
    m_as1Thread.wait();
    m_as2Thread.wait();
    // Text a run left pending is written with its closing line, not lost.
    const QDateTime now = Clock::now();
    m_as1Log.FlushPending(now);
    m_as2Log.FlushPending(now);
}

// ---- what the runs ask and report (their worker threads) -------------------

// The run waits for the answer; the window's box does not wait: it answers
// through the reply once the user has chosen.
void SlotController::showMessage(int, const QString &text)
{
    m_relay.ask<bool>(std::function<void(QuestionRelay::Reply<bool>)>([this, text](QuestionRelay::Reply<bool> reply) {
                          if (!m_questions)
                              return reply(true);
                          m_questions->showMessageBox(text, [reply] { reply(true); });
                      }),
                      false);
}

ReplaceAnswer SlotController::askReplace(int, const ReplaceQuestion &question)
{
    return m_relay.ask<ReplaceAnswer>(
        std::function<void(QuestionRelay::Reply<ReplaceAnswer>)>(
            [this, question](QuestionRelay::Reply<ReplaceAnswer> reply) {
                if (!m_questions)
                    return reply(ReplaceAnswer::Cancel);
                m_questions->showReplaceQuestion(question, reply);
            }),
        ReplaceAnswer::Cancel);
}

void SlotController::switchSlotOff(int slot)
{
    m_relay.ask<bool>(
        [this, slot] {
            (slot == 1 ? m_settings.AutoSort1Status : m_settings.AutoSort2Status) = false;
            return true;
        },
        true);
}

bool SlotController::isSlotOn(int slot)
{
    return m_relay.ask<bool>([this, slot] { return slot == 1 ? m_settings.AutoSort1Status : m_settings.AutoSort2Status; },
                             false);
}

void SlotController::post(std::function<void()> report)
{
    QMetaObject::invokeMethod(
        this, [report = std::move(report)] { EventGuard::runQuietly(report); }, Qt::QueuedConnection);
}

void SlotController::setSlotPill(int slot, SchedulerTick::SlotPill pill)
{
    post([this, slot, pill] {
        if (m_slotDisplay)
            m_slotDisplay->fillSlotPill(slot, pill);
    });
}

void SlotController::setWriteLightIdle()
{
    post([this] {
        if (m_slotDisplay)
            m_slotDisplay->setWriteLightIdle();
    });
}
