#include "mainwindow/DeleteMessageZeile.h"

#include "platform/controls/ScreenFit.h"

#include "mainwindow/MainWin.h"
#include "platform/EventGuard.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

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
    theWindow() = w;
    w->Event_Open();
    return w;
}

DeleteMessageZeile::DeleteMessageZeile()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) // no close box
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("DeleteMessageZeile"));
    setWindowModality(Qt::ApplicationModal);
    Layout();
    CreateControls();
}

void DeleteMessageZeile::Layout()
{
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(400, 150);
    Controls::centreOnScreen(this);
}

void DeleteMessageZeile::CreateControls()
{
    m_controls = Controls::build(this, layoutTable());
    ButtOk()->setDefault(true);
    connect(ButtOk(), &QPushButton::clicked, this, [this] { EventGuard::run("ButtOk_Action", [this] { ButtOk_Action(); }); });
    connect(ButtCancel(), &QPushButton::clicked, this,
            [this] { EventGuard::run("ButtCancel_Action", [this] { ButtCancel_Action(); }); });
    Controls::finishWindow(this);
}

void DeleteMessageZeile::Event_Open() { setWindowOpacity(0.97); }

void DeleteMessageZeile::keyPressEvent(QKeyEvent *event)
{
    // Return presses "Ok", Escape presses "Cancel".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        ButtOk()->click();
    else if (event->key() == Qt::Key_Escape)
        ButtCancel()->click();
    else
        QWidget::keyPressEvent(event);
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
    close();
    if (MainWin *w = MainWin::existing())
        w->FileListeBox()->setFocus();
}
