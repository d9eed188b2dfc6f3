#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// File names are bytes; the program works with text. Only a name whose bytes
// are valid UTF-8 turns into text and back into the very same bytes; any
// other name would come back as a different name, which could be another
// file. Such names are refused where the bytes are met, never repaired.
namespace FileNameBytes {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// and no NUL (which no file name can hold).
bool isValidUtf8(QByteArrayView bytes);

// The text of a name or path, or nullopt when its bytes are not valid UTF-8.
std::optional<QString> decode(QByteArrayView bytes);

// The text leads back to exactly one name on disk: it holds no NUL and no
// lone surrogate, so its bytes decode to the same text again.
bool isRepresentable(const QString &text);

} // namespace FileNameBytes
