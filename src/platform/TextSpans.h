#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A part of a text: its first character and its length.
struct TextSpan
{
    qsizetype start = 0;
    qsizetype length = 0;

    qsizetype end() const { return start + length; }
    bool operator==(const TextSpan &) const = default;
};

using TextSpans = QList<TextSpan>;

// Where `text` names any of `paths`: every place each path stands, in text
// order, places that overlap joined into one (a folder's path at the start
// of the path of an item in it is part of that path). Only absolute paths
// count; a folder's path counts without its closing "/", so that it is
// found where a text names the folder itself as well as where it names an
// item in it. A path counts only where it stands whole: not where it is the
// start of a longer name ("/h/Pictures" in "/h/Pictures 2024/a.jpg"); it
// ends where the text ends, goes on into an item inside it ("/"), or goes on
// with words.
TextSpans spansOf(const QString &text, const QStringList &paths);
