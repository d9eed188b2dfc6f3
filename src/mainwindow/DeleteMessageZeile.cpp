/*
 * Keeps at most one removal confirmation window, held in a guarded pointer that becomes null once
 * the window is destroyed, so instance makes a new one after that. Ok removes the main window's
 * selected rows and repaints it; both buttons close the window and give focus back to the file
 * list.
 */
#include "mainwindow/DeleteMessageZeile.h"

#include "mainwindow/MainWin.h"

#include <QPointer>

namespace {
QPointer<DeleteMessageZeile> &theWindow()
{
    static QPointer<DeleteMessageZeile> w;
    return w;
}
} // namespace

DeleteMessageZeile *DeleteMessageZeile::existing() { return theWindow(); }

DeleteMessageZeile *DeleteMessageZeile::instance()
{
    if (DeleteMessageZeile *w = theWindow())
        return w;
    auto *w = new DeleteMessageZeile;
    // Stored before Event_Open, so existing already returns this window while it opens.
    theWindow() = w;
    w->Event_Open();
    return w;
}

DeleteMessageZeile::DeleteMessageZeile()
    : ConfirmWin(nullptr, QStringLiteral("DeleteMessageZeile"), layoutTable(), /*okIsDefault=*/true)
{
}

void DeleteMessageZeile::ButtOk_Action()
{
    if (MainWin *w = MainWin::existing())
        w->removeSelectedRows();
    closeAndFocusList();
    if (MainWin *w = MainWin::existing())
        w->update();
}

void DeleteMessageZeile::ButtCancel_Action() { closeAndFocusList(); }

void DeleteMessageZeile::closeAndFocusList()
{
    closeByButton();
    if (MainWin *w = MainWin::existing())
        w->FileListeBox()->setFocus();
}
