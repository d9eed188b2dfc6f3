#include "platform/FileNameBytes.h"

#include <algorithm>

#include <QFile>

namespace FileNameBytes {

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    auto continuation = [&](qsizetype i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < n && b[i] >= low && b[i] <= high;
    };
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c == 0)
            return false;
        if (c < 0x80) {
            i += 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // E0 needs A0.. (no overlong form), ED stops at 9F (no surrogates).
            const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = c == 0xED ? 0x9F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2))
                return false;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // F0 needs 90.. (no overlong form), F4 stops at 8F (U+10FFFF).
            const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<QString> decode(QByteArrayView bytes)
{
    // Plain ASCII, most names, reads the same in every file-name codec.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    if (!isValidUtf8(bytes))
        return std::nullopt;
    QString text = QFile::decodeName(bytes.toByteArray());
    // The file-name codec must give the same bytes back, or the text names
    // another file.
    if (QFile::encodeName(text) != bytes.toByteArray())
        return std::nullopt;
    return text;
}

bool isRepresentable(const QString &text)
{
    if (text.contains(QChar(0)))
        return false;
    const QByteArray bytes = QFile::encodeName(text);
    return isValidUtf8(bytes) && QFile::decodeName(bytes) == text;
}

} // namespace FileNameBytes
