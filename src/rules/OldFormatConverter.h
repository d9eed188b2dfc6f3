#pragma once

#include <QString>

// Rewrites one rule file of the older format in the current format: every
// non-empty value under a known key is kept, empty values take their defaults,
// the stamps become current. A file that cannot be converted stays as it was;
// "Converting problem. #102" is shown when a known key has no value element
// or the file has no dict.
void ConvertOldPreset(const QString &path);
