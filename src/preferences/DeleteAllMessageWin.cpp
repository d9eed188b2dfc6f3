/*
 * Asks whether to delete every visible item of the rules folder. At most one such question is open
 * at a time, tracked by a function-local QPointer, so showWindow brings the open one forward
 * instead of building another. Ok deletes the items, reloads the preferences window's list when
 * that window exists, rebuilds the rule table, closes, and reports whatever could not be removed.
 * Cancel only closes and hands the focus back to the preferences window.
 */
#include "preferences/DeleteAllMessageWin.h"

#include "platform/Paths.h"
#include "preferences/PrefWin.h"
#include "preferences/RuleFileActions.h"

#include <QPointer>

namespace {
QPointer<DeleteAllMessageWin> &theWindow()
{
    // This turns null when the window is deleted on close, so existing() then returns null.
    static QPointer<DeleteAllMessageWin> w;
    return w;
}
} // namespace

DeleteAllMessageWin *DeleteAllMessageWin::existing() { return theWindow(); }

DeleteAllMessageWin *DeleteAllMessageWin::showWindow(QWidget *asker)
{
    return showOne(theWindow(), [&] { return new DeleteAllMessageWin(asker); });
}

DeleteAllMessageWin::DeleteAllMessageWin(QWidget *asker)
    : ConfirmWin(asker, QStringLiteral("DeleteAllMessageWin"), layoutTable(), true)
{
}

void DeleteAllMessageWin::ButtOk_Action()
{
    QString error;
    const QStringList left = RuleFileActions::removeVisibleItems(Paths::rulesFolder(), &error);
    PrefWin *prefs = PrefWin::existing();
    // The list shows what the folder now holds: nothing, or what stayed.
    if (prefs)
        prefs->GetRuleFiles();
    // This runs whether or not the preferences window is open.
    PrefWin::rebuildRuleTable();
    // The question closes before the preferences page takes the focus back.
    closeByButton();
    if (prefs) {
        prefs->focusShownPage();
        prefs->update();
    }
    // If three items stayed and the first is "a", the text reads "3 item(s) of the Rules folder
    // are still there, among them ''a''.", and the error text is passed along with it.
    if (!left.isEmpty())
        PrefWin::showMessage(QStringLiteral("Not every Rule could be deleted."),
                             QStringLiteral("%1 item(s) of the Rules folder are still there, among them ''%2''.")
                                 .arg(left.size())
                                 .arg(left.first()),
                             error);
}

void DeleteAllMessageWin::ButtCancel_Action()
{
    closeByButton();
    if (PrefWin *prefs = PrefWin::existing())
        prefs->focusShownPage();
}
