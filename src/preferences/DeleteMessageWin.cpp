/*
 * Runs the confirmation window for deleting one rule file. The open window is tracked through a
 * QPointer, which turns null once the window is destroyed. Ok removes the named file, refreshes
 * the preferences window's list and the rule table, and then reports a failed removal. Cancel only
 * closes and gives the focus back to the shown page.
 */
#include "preferences/DeleteMessageWin.h"

#include "preferences/PrefWin.h"
#include "preferences/RuleFileActions.h"

#include <QPointer>

namespace {
QPointer<DeleteMessageWin> &theWindow()
{
    static QPointer<DeleteMessageWin> w;
    return w;
}
} // namespace

DeleteMessageWin *DeleteMessageWin::existing() { return theWindow(); }

DeleteMessageWin *DeleteMessageWin::showWindow(QWidget *asker, const QString &ruleFilePath)
{
    // The constructor call sits inside a lambda, so a window is built only when showOne calls it.
    return showOne(theWindow(), [&] { return new DeleteMessageWin(asker, ruleFilePath); });
}

DeleteMessageWin::DeleteMessageWin(QWidget *asker, const QString &ruleFilePath)
    : ConfirmWin(asker, QStringLiteral("DeleteMessageWin"), layoutTable(), true), m_ruleFilePath(ruleFilePath)
{
}

void DeleteMessageWin::ButtOk_Action()
{
    const RuleFileActions::Outcome removed =
        m_ruleFilePath.isEmpty() ? RuleFileActions::Outcome{} : RuleFileActions::removeItem(m_ruleFilePath);
    // The list is refilled and the table rebuilt even when the removal failed, so both show what
    // is on disk; the failure message follows after the window has closed.
    PrefWin *prefs = PrefWin::existing();
    if (prefs)
        prefs->GetRuleFiles();
    PrefWin::rebuildRuleTable();
    closeByButton();
    if (prefs) {
        prefs->focusShownPage();
        prefs->update();
    }
    if (!removed.ok)
        PrefWin::showMessage(QStringLiteral("The Rule could not be deleted."),
                             QStringLiteral("Its rule file is still there."), removed.error);
}

void DeleteMessageWin::ButtCancel_Action()
{
    closeByButton();
    if (PrefWin *prefs = PrefWin::existing())
        prefs->focusShownPage();
}
