#pragma once

#include <QList>
#include <QMessageBox>
#include <functional>

// Asking the user without stopping the program: the one way every window
// and every run puts up a question or a message.
//
// The box is not modal: the caller's code goes on at once, the windows
// beneath keep repainting and taking drops and commands, and `answered` is
// called once, on the GUI thread, when the box closes: with the button the
// user pressed, or with nullptr when it was closed without one (the window
// system's close box of a box that has no escape button, or
// closeOpenQuestions()). The box deletes itself afterwards. Ctrl+Q in the box
// quits the program, as in every window of the program.
namespace Controls {

using Answered = std::function<void(QAbstractButton *pressed)>;

// Shows `box` (configured by the caller: icon, texts, buttons, default and
// escape button; parented to the window it belongs to) and returns it.
QMessageBox *askUser(QMessageBox *box, Answered answered);

// The boxes put up by askUser that are still open, oldest first.
QList<QMessageBox *> openQuestions();

// On quit: closes every open box; each is answered with nullptr.
void closeOpenQuestions();

} // namespace Controls
