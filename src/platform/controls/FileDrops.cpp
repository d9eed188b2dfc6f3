/*
 * accept gives the target a DropFilter child object, so the filter lives exactly as long as the
 * target. The filter takes drags whose data carries a URL list and turns away all others. On a
 * drop it hands the list's raw bytes, undecoded, to the handler.
 */
#include "platform/controls/FileDrops.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace FileDrops {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

bool carriesItems(const QMimeData *mime) { return mime && mime->hasFormat(kUriList); }

class DropFilter : public QObject
{
public:
    DropFilter(QWidget *target, Handler onDrop) : QObject(target), m_onDrop(std::move(onDrop))
    {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

protected:
    // Every drag and drop event is consumed here, so the target's own drag handling never sees
    // one. All other events pass through.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so this one cast covers both event
            // types.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (carriesItems(drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (!carriesItems(drop->mimeData())) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            const QByteArray list = drop->mimeData()->data(kUriList);
            // With an empty handler the drop is still accepted, but nothing is done with the list.
            if (m_onDrop)
                m_onDrop(list);
            return true;
        }
        default:
            return false;
        }
    }

private:
    Handler m_onDrop;
};

} // namespace

void accept(QWidget *target, Handler onDrop) { new DropFilter(target, std::move(onDrop)); }

} // namespace FileDrops
