#pragma once

#include <QStringList>

// "Factory Reset" on disk: the Rules folder emptied, the five default rules
// and the default main settings written, the login item removed.
namespace FactoryReset {

// Removes every visible item of the Rules folder whose name does not begin
// with "." (a folder only when it is empty; nothing is removed recursively),
// working on one listing taken first and trying each item once. Returns the
// names of the items that stay.
QStringList emptyRulesFolder();

// The whole reset of the files; returns the items that could not be removed
// or written, one path per item, for the user to be told.
QStringList resetFiles();

} // namespace FactoryReset
