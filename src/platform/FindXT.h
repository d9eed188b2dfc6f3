#pragma once

#include <QString>

// The extension of a file name: the text after its last ".", letter case
// kept; empty when the name has no ".". A leading dot counts like any other
// (".TempFolder" gives "TempFolder").
QString FindXT(const QString &name);
