#include "autosort/SchedulerTick.h"

#include "autosort/NextSortTime.h"

namespace SchedulerTick {

QString NextSortTimeText(const QDateTime &t)
{
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const QDate d = t.date();
    const QTime c = t.time();
    return two(c.hour()) + QLatin1Char(':') + two(c.minute()) + QStringLiteral("  ") + two(d.day())
        + QLatin1Char('/') + two(d.month()) + QLatin1Char('/') + QString::number(d.year()).right(2);
}

namespace {

Display decideDisplay(const SlotState &s1, const SlotState &s2)
{
    Display d;
    if (!s1.on && !s2.on)
        return d;
    d.visible = true;
    auto show = [&](const QDateTime &t, SlotStanding p1, SlotStanding p2) {
        d.text = NextSortTimeText(t);
        d.standing = {p1, p2};
    };
    if (s1.on && s2.on) {
        // Both on but one not yet armed: an empty text, the slots' standing as it is.
        if (!s1.nextSortTime || !s2.nextSortTime)
            return d;
        const QDateTime &t1 = *s1.nextSortTime;
        const QDateTime &t2 = *s2.nextSortTime;
        if (t1 < t2)
            show(t1, SlotStanding::DueFirst, SlotStanding::DueLater);
        else if (t2 < t1)
            show(t2, SlotStanding::DueLater, SlotStanding::DueFirst);
        else
            show(t2, SlotStanding::DueFirst, SlotStanding::DueFirst);
        return d;
    }
    // One slot on. Not yet armed: an empty text, as above.
    const SlotState &on = s1.on ? s1 : s2;
    if (!on.nextSortTime)
        return d;
    if (s1.on)
        show(*on.nextSortTime, SlotStanding::DueFirst, SlotStanding::Off);
    else
        show(*on.nextSortTime, SlotStanding::Off, SlotStanding::DueFirst);
    return d;
}

} // namespace

Decision DecideTick(const std::array<SlotState, 2> &states, const QDateTime &now)
{
    Decision decision;
    decision.display = decideDisplay(states[0], states[1]);
    for (size_t k = 0; k < states.size(); ++k) {
        const SlotState &s = states[k];
        SlotDecision &out = decision.slot[k];
        if (!s.on) {
            out.action = SlotAction::DisableTimer;
        } else if (s.nextSortTime && *s.nextSortTime <= now) {
            if (s.runActive) {
                out.action = SlotAction::Refused;
                for (size_t later = k + 1; later < states.size(); ++later)
                    decision.slot[later].action = SlotAction::NotReached;
                break;
            }
            out.action = SlotAction::Start;
            out.nextSortTime = GetNextSortTime(s.menuIdx, now);
        } else if (s.nextSortTime) {
            // The clock was set back: a time further ahead than one interval
            // would keep the slot idle for as long as the clock went back.
            const QDateTime latest = GetNextSortTime(s.menuIdx, now);
            if (*s.nextSortTime > latest) {
                out.action = SlotAction::TakeBack;
                out.nextSortTime = latest;
            }
        }
    }
    return decision;
}

} // namespace SchedulerTick
