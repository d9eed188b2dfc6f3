#pragma once

#include <QString>
#include <functional>

class QWidget;

// The folder and file choosers. Each is asked for by a control (the button
// that opens it, or a window), is window-modal to that control's window and
// never holds up the program: it is shown with open(), and the answer comes
// later through a callback, exactly once, unless the window goes away first.
// A chooser opens inside its screen's free area, at any display scale. When
// it answers or is cancelled, the window that asked is made the active window
// again with the focus on the control that asked, before the answer is
// handled, a popup still open (the completion list, when the path was typed
// and Return pressed in it) closed first: however the chooser was closed, the
// keyboard goes on where the user left it. Tests install an answerer in place
// of the dialogs.
namespace Choosers {

enum class Kind { Folder, File };

// The chosen path, or the empty text when the chooser was cancelled. The
// chosen path is the one the user named, whatever its name holds (quotes
// too): the row last clicked, double-clicked or reached by the arrow keys,
// unless a path was typed after it; else the path typed (full, relative to
// the folder shown, or from "~"); else (for a folder) the folder shown; never
// a row the toolkit merely left selected beside it. A name
// of the wrong kind, or of nothing, is refused with a message that says why,
// and the chooser stays open.
using Answer = std::function<void(const QString &path)>;
// Stands in for the dialog: answers (now or later) through `answer`.
using Answerer = std::function<void(Kind kind, const Answer &answer)>;

// Installs an answerer; an empty one brings the dialogs back.
void setAnswerer(Answerer answerer);

// The folder a chooser opens in: `current` (the folder the user has set
// there) when it is a folder, else the home folder; never the folder the
// program was started from.
QString startFolder(const QString &current);

// A folder chooser with no prompt, asked for by `opener`, opening in
// startFolder(current).
void chooseFolder(QWidget *opener, Answer answer, const QString &current = QString());
// A chooser of any one existing file, with no prompt, asked for by `opener`,
// opening in startFolder(current).
void chooseFile(QWidget *opener, Answer answer, const QString &current = QString());

} // namespace Choosers
