#pragma once

#include "platform/PropertyList.h"

#include <QString>
#include <span>
#include <vector>

// Reads the key/value pairs of a settings dict by position, the way the main
// window's open handler reads the position file and the main settings file:
// key elements at children 0, 2, 4, ... up to `limit`, each value the key's
// next sibling. Keys are matched by name, so pairs may stand in any order; a
// key given twice takes its later value; pairs beyond the limit are never
// read; an unknown key is passed over.
struct PairReading
{
    enum class Failure {
        None,
        OutOfRange,   // a key element beyond the last child: the dict is too short
        MissingValue, // a known key without a value element after it
    };
    Failure failure = Failure::None;
    std::vector<QString> values; // one per key, "" where the key was not found
};

PairReading readPairs(const PlistDict &dict, std::span<const QString> keys, int limit);

// A text's leading decimal number ("-660", "390.5", "12px"), 0 when it has none.
double leadingValue(const QString &text);
