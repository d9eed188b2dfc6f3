/*
 * Keeps the open window and the show callback in function-local statics that the preferences
 * window sets. The QPointer clears itself when that window is destroyed, so openWindow returns
 * null rather than a dangling pointer.
 */
#include "platform/controls/PrefWinHook.h"

#include <QPointer>
#include <QWidget>

namespace PrefWinHook {

namespace {
QPointer<QWidget> &openPointer()
{
    static QPointer<QWidget> w;
    return w;
}
Shower &shower()
{
    static Shower s;
    return s;
}
} // namespace

QWidget *openWindow() { return openPointer().data(); }
void setOpenWindow(QWidget *window) { openPointer() = window; }

void closeIfOpen()
{
    if (QWidget *w = openPointer().data())
        w->close();
}

void setShower(Shower s) { shower() = std::move(s); }

void show(bool focusRuleList)
{
    if (shower())
        shower()(focusRuleList);
}

} // namespace PrefWinHook
