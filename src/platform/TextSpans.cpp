#include "platform/TextSpans.h"

#include <algorithm>

TextSpans spansOf(const QString &text, const QStringList &paths)
{
    TextSpans found;
    for (QString path : paths) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.startsWith(QLatin1Char('/')) || path.size() < 2)
            continue;
        for (qsizetype at = text.indexOf(path); at >= 0; at = text.indexOf(path, at + path.size()))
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
