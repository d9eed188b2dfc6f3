#pragma once

#include <QByteArray>
#include <functional>

class QWidget;

// Files and folders dropped onto a control, as a file manager drops them: a
// drag that carries a URL list is offered to the control, and the drop hands
// over the list's own bytes (a name that is no valid UTF-8 survives only
// there). Drops onto the control's children that take none themselves reach
// it too.
namespace FileDrops {

using Handler = std::function<void(const QByteArray &uriList)>;

// Makes `target` take such drops for as long as it lives.
void accept(QWidget *target, Handler onDrop);

} // namespace FileDrops
