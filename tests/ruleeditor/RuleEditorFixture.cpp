/*
 * Builds text/uri-list bytes from local paths and hands them to a widget as a drag-enter and then
 * a drop, so tests reach its drop handling without a real drag.
 */
#include "RuleEditorFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QUrl>
#include <QWidget>

QByteArray uriList(const QStringList &paths)
{
    QByteArray list;
    // Each URL ends in CRLF, the line ending of text/uri-list.
    for (const QString &p : paths)
        list += QUrl::fromLocalFile(p).toEncoded() + "\r\n";
    return list;
}

bool dropOnto(QWidget *target, const QByteArray &list)
{
    RawDropData mime(list);
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A widget that refuses the enter would get no drop from a real drag either, so none is sent.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}
