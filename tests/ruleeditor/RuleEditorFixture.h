#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>

class QWidget;

// Drop data as a display system delivers it: the URL list's own bytes, which
// may hold names that are no valid UTF-8.
class RawDropData : public QMimeData
{
public:
    explicit RawDropData(QByteArray uriList) : m_list(std::move(uriList)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString &mime) const override { return mime == QLatin1String("text/uri-list"); }

protected:
    QVariant retrieveData(const QString &mime, QMetaType) const override
    {
        return mime == QLatin1String("text/uri-list") ? QVariant(m_list) : QVariant();
    }

private:
    QByteArray m_list;
};

// The URL list of these local paths, as a file manager writes it.
QByteArray uriList(const QStringList &paths);

// Drags the list over `target` and drops it there, through the events a
// drop sends. Returns whether the drop was taken.
bool dropOnto(QWidget *target, const QByteArray &uriList);
