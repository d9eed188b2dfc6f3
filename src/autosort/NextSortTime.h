#pragma once

#include <QDateTime>

// The time a watch slot with interval-menu row `index` is next due, counted
// from `now`, by the amounts of kIntervalTable (IntervalTable.h). A separator
// row or an index outside the table adds nothing: the slot is due again at
// once.
QDateTime GetNextSortTime(int index, const QDateTime &now);

// The same, counted from the program's clock (Clock::now()).
QDateTime GetNextSortTime(int index);
