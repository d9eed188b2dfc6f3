#include "platform/TextSpans.h"

#include <algorithm>

namespace {

// Whether a path that stands in `text` before `end` ends there whole rather
// than being the start of a longer name ("/h/Pictures" in "/h/Pictures
// 2024/a.jpg"): the text ends, or goes on into an item inside the path
// ("/"), or goes on with words: a white space that no rest of a name follows
// (a word that goes on to a "/" is one: " 2024/a.jpg"), or a mark that closes
// a clause (":,;.)") followed by a white space or the end.
bool endsWhole(const QString &text, qsizetype end)
{
    if (end == text.size() || text[end] == QLatin1Char('/'))
        return true;
    if (QStringView(u":,;.)").contains(text[end]))
        return end + 1 == text.size() || text[end + 1].isSpace();
    if (!text[end].isSpace())
        return false;
    qsizetype wordEnd = end + 1;
    while (wordEnd < text.size() && !text[wordEnd].isSpace())
        ++wordEnd;
    const QStringView word = QStringView(text).sliced(end + 1, wordEnd - end - 1);
    return word.startsWith(QLatin1Char('/')) || !word.contains(QLatin1Char('/'));
}

} // namespace

TextSpans spansOf(const QString &text, const QStringList &paths)
{
    TextSpans found;
    for (QString path : paths) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.startsWith(QLatin1Char('/')) || path.size() < 2)
            continue;
        for (qsizetype at = text.indexOf(path); at >= 0; at = text.indexOf(path, at + 1))
            if (endsWhole(text, at + path.size()))
                found.append(TextSpan{at, path.size()});
    }
    std::sort(found.begin(), found.end(), [](const TextSpan &a, const TextSpan &b) { return a.start < b.start; });
    TextSpans joined;
    for (const TextSpan &s : std::as_const(found)) {
        if (!joined.isEmpty() && s.start < joined.last().end())
            joined.last().length = std::max(joined.last().end(), s.end()) - joined.last().start;
        else
            joined.append(s);
    }
    return joined;
}
