#pragma once

#include <QDateTime>

// The time a watch slot with interval-menu row `index` is next due, counted
// from `now`: rows 0-5 add 5, 10, 15, 20, 30, 40 minutes; rows 7-10 add 1, 2,
// 5, 12 hours; rows 12-15 add 1, 2, 3, 5 days; rows 17, 18, 19, 21 add 7, 14,
// 21, 28 days. Separator rows and any other index add nothing.
QDateTime GetNextSortTime(int index, const QDateTime &now);
