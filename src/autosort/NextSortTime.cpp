/*
 * Adds one kIntervalTable row's amount to the given time, with minutes and hours as 64-bit seconds
 * and days as calendar days. A None row or an index out of range returns the time unchanged.
 */
#include "autosort/NextSortTime.h"

#include "settings/IntervalTable.h"
#include "platform/Clock.h"

QDateTime GetNextSortTime(int index, const QDateTime &now)
{
    if (index < 0 || index >= int(kIntervalTable.size()))
        return now;
    const IntervalRow &row = kIntervalTable[size_t(index)];
    switch (row.unit) {
    // A 90-minute row adds 5400 seconds.
    case IntervalRow::Unit::Minutes: return now.addSecs(qint64(row.amount) * 60);
    case IntervalRow::Unit::Hours: return now.addSecs(qint64(row.amount) * 3600);
    case IntervalRow::Unit::Days: return now.addDays(row.amount);
    case IntervalRow::Unit::None: break;
    }
    return now;
}

QDateTime GetNextSortTime(int index) { return GetNextSortTime(index, Clock::now()); }
