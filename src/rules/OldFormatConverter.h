#pragma once

#include "platform/PropertyList.h"
#include "rules/RuleFile.h"

#include <QString>
#include <optional>

// Rewrites one rule file of the older format in the current format: every
// non-empty value under a known key is kept, empty values take their defaults,
// the stamps become current. A file without a target folder keeps none: no
// folder is ever made up for it. A file that cannot be converted stays as it
// was; "Converting problem. #102" is shown when a known key has no value
// element or the file has no dict.
void ConvertOldPreset(const QString &path);

// The values an old file holds, read pair by pair as the conversion reads
// them (a key element without text keeps the key before it). nullopt when a
// known key has no value element after it.
std::optional<RuleFile::Slots> readOldSlots(const PlistDict &dict);
