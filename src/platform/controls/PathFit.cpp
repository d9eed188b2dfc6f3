#include "platform/controls/PathFit.h"

#include <QFontMetricsF>
#include <algorithm>
#include <vector>

namespace Controls {

namespace {

// `paths` shown in `room` pixels between them: each whole where the room
// allows, the widest ones cut in their middle to equal shares of what is
// left, none to less than "…".
QStringList pathsIn(const QStringList &paths, const QFontMetricsF &fm, qreal room)
{
    std::vector<qreal> widths;
    std::vector<qsizetype> narrowFirst;
    for (qsizetype k = 0; k < paths.size(); ++k) {
        widths.push_back(fm.horizontalAdvance(paths[k]));
        narrowFirst.push_back(k);
    }
    std::stable_sort(narrowFirst.begin(), narrowFirst.end(),
                     [&](qsizetype a, qsizetype b) { return widths[size_t(a)] < widths[size_t(b)]; });
    QStringList shown = paths;
    qreal left = room;
    qsizetype count = paths.size();
    for (const qsizetype k : narrowFirst) {
        const qreal share = left / qreal(count--);
        if (widths[size_t(k)] > share) {
            const QString cut = fm.elidedText(paths[k], Qt::ElideMiddle, share);
            shown[k] = cut.isEmpty() ? QString(QChar(0x2026)) : cut;
        }
        left -= fm.horizontalAdvance(shown[k]);
    }
    return shown;
}

} // namespace

QString fitAroundPaths(const QString &text, const TextSpans &paths, const QFontMetricsF &fm, qreal width)
{
    if (fm.horizontalAdvance(text) <= width)
        return text;
    QStringList words; // words[k] stands before path k, the last one after the last path
    QStringList pathTexts;
    qsizetype at = 0;
    for (const TextSpan &p : paths) {
        if (p.start < at || p.length <= 0 || p.end() > text.size())
            continue;
        words << text.mid(at, p.start - at);
        pathTexts << text.mid(p.start, p.length);
        at = p.end();
    }
    words << text.mid(at);
    if (pathTexts.isEmpty())
        return text; // the list cuts it as any other
    const QString ellipsis(QChar(0x2026));
    qreal room = width - fm.horizontalAdvance(words.join(QString()));
    for (;;) {
        const QStringList shown = pathsIn(pathTexts, fm, room);
        QString fitted = words[0];
        for (qsizetype k = 0; k < shown.size(); ++k)
            fitted += shown[k] + words[k + 1];
        // Text measured whole can be a little wider than its parts.
        const qreal over = fm.horizontalAdvance(fitted) - width;
        if (over <= 0)
            return fitted;
        if (std::all_of(shown.begin(), shown.end(), [&](const QString &p) { return p == ellipsis; }))
            return fm.elidedText(fitted, Qt::ElideRight, width);
        room -= std::max(over, qreal(1));
    }
}

} // namespace Controls
