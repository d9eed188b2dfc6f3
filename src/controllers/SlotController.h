#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

struct MainSettings;

// The two watch slots' timers and next sort times. GUI thread only: the
// timers tick here, and the window only shows the slots' pills and label.
class SlotController : public QObject
{
    Q_OBJECT
public:
    explicit SlotController(QObject *parent = nullptr);

    // Sets the first sort time of each slot that is on and whose folder
    // exists to one interval from now and starts its timer; a slot whose
    // folder is missing is switched off in `settings` for this run only (the
    // settings file keeps it on, so the next start looks again).
    void arm(MainSettings &settings);

    std::optional<QDateTime> AS1NextSortTime;
    std::optional<QDateTime> AS2NextSortTime;
    QTimer *AS1Timer() { return &m_as1Timer; }
    QTimer *AS2Timer() { return &m_as2Timer; }

    // Called at every tick of slot 1's or slot 2's timer.
    std::function<void(int slot)> watchTick;

private:
    QTimer m_as1Timer;
    QTimer m_as2Timer;
};
