#pragma once

#include <array>

// The rows of the watch slots' interval menus (AS1TimeMenu, AS2TimeMenu), in
// menu order, and what each row adds to the time a slot was last started.
// One table for the scheduler and for the preferences window's preview of the
// next sort time, so the two always agree. A row's index is the slot's
// AS1MenuIDX / AS2MenuIDX.
//
// Minutes and hours are elapsed time; days are calendar days at the same
// clock time (a day across a change to or from summer time is 23 or 25 hours).
// "Month" is four weeks.
struct IntervalRow
{
    enum class Unit { None, Minutes, Hours, Days };

    const char *label; // the row's text; "-" for a separator row
    Unit unit;
    int amount;

    constexpr bool isSeparator() const { return unit == Unit::None; }
};

inline constexpr std::array<IntervalRow, 22> kIntervalTable{{
    {"5 mins", IntervalRow::Unit::Minutes, 5},
    {"10 mins", IntervalRow::Unit::Minutes, 10},
    {"15 mins", IntervalRow::Unit::Minutes, 15},
    {"20 mins", IntervalRow::Unit::Minutes, 20},
    {"30 mins", IntervalRow::Unit::Minutes, 30},
    {"45 mins", IntervalRow::Unit::Minutes, 45},
    {"-", IntervalRow::Unit::None, 0},
    {"hour", IntervalRow::Unit::Hours, 1},
    {"2 hours", IntervalRow::Unit::Hours, 2},
    {"5 hours", IntervalRow::Unit::Hours, 5},
    {"12 hours", IntervalRow::Unit::Hours, 12},
    {"-", IntervalRow::Unit::None, 0},
    {"Day", IntervalRow::Unit::Days, 1},
    {"2 Days", IntervalRow::Unit::Days, 2},
    {"3 Days", IntervalRow::Unit::Days, 3},
    {"5 Days", IntervalRow::Unit::Days, 5},
    {"-", IntervalRow::Unit::None, 0},
    {"Week", IntervalRow::Unit::Days, 7},
    {"2 Weeks", IntervalRow::Unit::Days, 14},
    {"3 Weeks", IntervalRow::Unit::Days, 21},
    {"-", IntervalRow::Unit::None, 0},
    {"Month", IntervalRow::Unit::Days, 28},
}};
