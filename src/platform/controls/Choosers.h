#pragma once

#include <QString>
#include <functional>

class QWidget;

// The folder and file choosers. Each is window-modal to its parent and never
// holds up the program: it is shown with open(), and the answer comes later
// through a callback, exactly once, unless the parent goes away first. Tests
// install an answerer in place of the dialogs.
namespace Choosers {

enum class Kind { Folder, File };

// The chosen path, or the empty text when the chooser was cancelled.
using Answer = std::function<void(const QString &path)>;
// Stands in for the dialog: answers (now or later) through `answer`.
using Answerer = std::function<void(Kind kind, const Answer &answer)>;

// Installs an answerer; an empty one brings the dialogs back.
void setAnswerer(Answerer answerer);

// The folder a chooser opens in: `current` (the folder the user has set
// there) when it is a folder, else the home folder; never the folder the
// program was started from.
QString startFolder(const QString &current);

// A folder chooser with no prompt, opening in startFolder(current).
void chooseFolder(QWidget *parent, Answer answer, const QString &current = QString());
// A chooser of any one existing file, with no prompt, opening in
// startFolder(current).
void chooseFile(QWidget *parent, Answer answer, const QString &current = QString());

} // namespace Choosers
