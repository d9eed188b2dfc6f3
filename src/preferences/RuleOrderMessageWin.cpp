/*
 * Answers the rule order question. The one window is held in a static QPointer, which becomes null
 * once the window is destroyed. Ok saves the order through the preferences window and Cancel
 * discards it.
 */
#include "preferences/RuleOrderMessageWin.h"

#include "preferences/PrefWin.h"

#include <QPointer>

namespace {
QPointer<RuleOrderMessageWin> &theWindow()
{
    static QPointer<RuleOrderMessageWin> w;
    return w;
}
} // namespace

RuleOrderMessageWin *RuleOrderMessageWin::existing() { return theWindow(); }

RuleOrderMessageWin *RuleOrderMessageWin::showWindow(QWidget *asker)
{
    return showOne(theWindow(), [&] { return new RuleOrderMessageWin(asker); });
}

RuleOrderMessageWin::RuleOrderMessageWin(QWidget *asker)
    : ConfirmWin(asker, QStringLiteral("RuleOrderMessageWin"), layoutTable(), false)
{
}

void RuleOrderMessageWin::ButtOk_Action()
{
    PrefWin *prefs = PrefWin::existing();
    if (prefs) {
        // The saving state is shown and repainted first, because the save below runs before
        // control returns to the event loop.
        prefs->showSavingOrder();
        prefs->repaint();
    }
    closeByButton();
    // A failed save is reported and leaves the preferences window open.
    if (prefs && prefs->SaveRuleOrder())
        prefs->close();
}

void RuleOrderMessageWin::ButtCancel_Action()
{
    closeByButton();
    if (PrefWin *prefs = PrefWin::existing())
        prefs->close();
}
