#pragma once

#include "platform/PropertyList.h"

#include <QString>
#include <functional>
#include <span>
#include <vector>

// The one walk over the key/value pairs of a property-list dict, shared by
// the settings files, the rule loader and the old-format converter: key
// elements at children 0, 2, 4, ..., each value the key's next sibling. Keys
// are matched by name, so pairs may stand in any order, and a key given twice
// takes its later value. The readers differ only in the options below.
struct PairWalk
{
    // The last child index at which a key is read; -1 walks every child. A
    // key index past the end of a shorter dict is OutOfRange, unless the walk
    // covers every child.
    int lastKeyChild = -1;
    // A key element without text repeats the key before it (the rule files'
    // reading); otherwise the pair names no key and is passed over.
    bool textlessKeyRepeatsPrevious = false;
};

enum class PairFailure {
    None,
    OutOfRange,   // a key element beyond the last child: the dict is too short
    MissingValue, // a known key without a value element after it
};

// Walks the pairs; slotOf gives a key's slot in values (-1: not a key the
// reader knows, passed over with its value); values holds one text per slot.
PairFailure walkPairs(const PlistDict &dict, const PairWalk &walk, const std::function<int(const QString &)> &slotOf,
                      std::span<QString> values);

// The settings files' reading: the values of keys, "" where a key was not found.
struct PairReading
{
    using Failure = PairFailure;
    Failure failure = Failure::None;
    std::vector<QString> values; // one per key
};

PairReading readPairs(const PlistDict &dict, std::span<const QString> keys, int limit);

// The small texts every stored value is made of.
namespace PlistText {
// "True" (in any letter case) is true; every other text is false.
bool toBool(const QString &text);
QString fromBool(bool value);
// A text's leading whole number ("12px" gives 12), 0 when it has none.
long long leadingNumber(const QString &text);
// A text's leading decimal number ("-660", "390.5", "12px"), 0 when it has none.
double leadingValue(const QString &text);
} // namespace PlistText
