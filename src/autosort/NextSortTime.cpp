#include "autosort/NextSortTime.h"

QDateTime GetNextSortTime(int index, const QDateTime &now)
{
    constexpr int kMinutes[] = {5, 10, 15, 20, 30, 40};
    constexpr int kHours[] = {1, 2, 5, 12};
    constexpr int kDays[] = {1, 2, 3, 5};
    if (index >= 0 && index <= 5)
        return now.addSecs(kMinutes[index] * 60);
    if (index >= 7 && index <= 10)
        return now.addSecs(kHours[index - 7] * 3600);
    if (index >= 12 && index <= 15)
        return now.addDays(kDays[index - 12]);
    switch (index) {
    case 17: return now.addDays(7);
    case 18: return now.addDays(14);
    case 19: return now.addDays(21);
    case 21: return now.addDays(28);
    default: return now;
    }
}
