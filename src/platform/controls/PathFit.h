#pragma once

#include "platform/TextSpans.h"

#include <QString>

class QFontMetricsF;

namespace Controls {

// `text` in `width` pixels of the font `fm` measures, where `paths` mark the
// parts that name a path (TextSpans): too long, it gives up the middles of
// its paths first, so the words around them (what happened, and why) stay
// whole; only when the words alone do not fit, with every path down to "…",
// is it cut at its end. A text that fits, or marks no path, comes back as it
// is.
QString fitAroundPaths(const QString &text, const TextSpans &paths, const QFontMetricsF &fm, qreal width);

} // namespace Controls
