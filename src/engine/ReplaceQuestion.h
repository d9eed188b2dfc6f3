#pragma once

#include <QString>

// The question asked before an existing item in a target folder is replaced,
// as the GUI shows it: a caution icon, the message, the explanation, an action
// button, the cancel button (its caption is the GUI's own) and an alternate
// action button. No title.
struct ReplaceQuestion
{
    QString message;
    QString explanation;
    QString actionCaption;     // "Yes"
    QString alternateCaption;  // "Replace all"
};

// Cancel is also the answer of a question that could not be put (the program
// is quitting).
enum class ReplaceAnswer { Yes, ReplaceAll, Cancel };
