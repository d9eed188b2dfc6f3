#include "platform/controls/AskUser.h"

#include "platform/EventGuard.h"
#include "platform/controls/QuitRequest.h"

#include <QPointer>
#include <QShortcut>
#include <memory>

namespace Controls {

namespace {

QList<QPointer<QMessageBox>> &openBoxes()
{
    static QList<QPointer<QMessageBox>> boxes;
    return boxes;
}

void forget(QMessageBox *box)
{
    openBoxes().removeIf([box](const QPointer<QMessageBox> &p) { return !p || p == box; });
}

} // namespace

QMessageBox *askUser(QMessageBox *box, Answered answered)
{
    box->setWindowModality(Qt::NonModal);
    auto once = std::make_shared<Answered>(std::move(answered));
    QObject::connect(box, &QDialog::finished, box, [box, once] {
        forget(box);
        box->deleteLater();
        if (!*once)
            return;
        const Answered call = std::exchange(*once, Answered{});
        call(box->clickedButton());
    });
    // Ctrl+Q quits from a box as from every window of the program; the quit
    // answers the box as it answers every open question.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), box);
    QObject::connect(quit, &QShortcut::activated, box,
                     [] { EventGuard::run("Ctrl+Q", [] { QuitRequest::request(); }); });
    openBoxes().append(box);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

QList<QMessageBox *> openQuestions()
{
    QList<QMessageBox *> boxes;
    for (const QPointer<QMessageBox> &p : openBoxes())
        if (p && p->isVisible())
            boxes.append(p);
    return boxes;
}

void closeOpenQuestions()
{
    const QList<QPointer<QMessageBox>> boxes = openBoxes();
    for (const QPointer<QMessageBox> &p : boxes) {
        if (!p)
            continue;
        // Closed without a button: the caller's answer for "closed".
        p->setEscapeButton(static_cast<QAbstractButton *>(nullptr));
        p->done(QDialog::Rejected);
    }
}

} // namespace Controls
