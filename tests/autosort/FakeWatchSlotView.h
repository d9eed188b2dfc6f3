/*
 * Stands in for the watch-slot view without a window: every override appends "<slot>: <what>" to
 * calls under the mutex, so a test can compare what a run showed and asked, in order, as text.
 * askReplace also keeps each question and answers from the front of replaceAnswers, with Cancel
 * once the script is used up.
 */
#pragma once

#include "autosort/WatchSlotView.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// The GUI side of a watch-slot run without a window: records what the run
// shows and asks, in order, and answers from a script.
class FakeWatchSlotView : public WatchSlotView
{
public:
    static QString standingName(SchedulerTick::SlotStanding p)
    {
        switch (p) {
        case SchedulerTick::SlotStanding::DueFirst: return QStringLiteral("due first");
        case SchedulerTick::SlotStanding::DueLater: return QStringLiteral("due later");
        case SchedulerTick::SlotStanding::Off: return QStringLiteral("off");
        case SchedulerTick::SlotStanding::OnAgain: return QStringLiteral("on again");
        }
        return {};
    }

    void showMessage(int slot, const QString &text) override
    {
        record(slot, QStringLiteral("message ") + text);
        // The hook runs after the entry is recorded and outside the lock.
        if (afterMessage)
            afterMessage(text);
    }
    ReplaceAnswer askReplace(int slot, const ReplaceQuestion &q) override
    {
        // The hook runs before the lock is taken, so it may call messages() or other locking
        // members without blocking on the non-recursive mutex.
        if (beforeReplaceAnswer)
            beforeReplaceAnswer(q);
        std::lock_guard lock(mutex);
        questions.push_back(q);
        calls << QStringLiteral("%1: ask replace").arg(slot);
        if (replaceAnswers.empty())
            return ReplaceAnswer::Cancel;
        const ReplaceAnswer a = replaceAnswers.front();
        replaceAnswers.pop_front();
        return a;
    }
    void switchSlotOff(int slot) override { record(slot, QStringLiteral("switch off")); }
    bool isSlotOn(int slot) override
    {
        record(slot, QStringLiteral("is on?"));
        // Every call answers the same scripted value, however many times the run asks.
        return slotOnAfterMessage;
    }
    void setSlotStanding(int slot, SchedulerTick::SlotStanding standing) override
    {
        record(slot, QStringLiteral("standing ") + standingName(standing));
    }
    void writingEnded(int slot) override { record(slot, QStringLiteral("writing ended")); }
    void runEnded(int slot) override { record(slot, QStringLiteral("end")); }

    QStringList messages() const
    {
        QStringList out;
        std::lock_guard lock(mutex);
        // Keeps only message entries and drops their prefix: "2: message Disk full" gives "Disk
        // full", 8 being the length of "message ".
        for (const QString &c : calls)
            if (c.contains(QStringLiteral(": message ")))
                out << c.mid(c.indexOf(QStringLiteral("message ")) + 8);
        return out;
    }

    mutable std::mutex mutex;
    QStringList calls; // "<slot>: <what>", in order
    std::vector<ReplaceQuestion> questions;
    std::deque<ReplaceAnswer> replaceAnswers;
    bool slotOnAfterMessage = false;
    std::function<void(const ReplaceQuestion &)> beforeReplaceAnswer;
    std::function<void(const QString &)> afterMessage;

private:
    void record(int slot, const QString &what)
    {
        std::lock_guard lock(mutex);
        calls << QStringLiteral("%1: ").arg(slot) + what;
    }
};
