/*
 * Manages the single notice window through a static QPointer. Because the window deletes itself on
 * close, the pointer becomes null afterwards, so existing() returns null and instance() builds a
 * new window. m_closingByOk is the only way a close gets past closeEvent, and both the Ok button
 * and closeOpenNotice set it.
 */
#include "platform/controls/MessageWin.h"

#include "platform/controls/ScreenFit.h"

#include "platform/EventGuard.h"
#include "platform/controls/QuitRequest.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

namespace {
QPointer<MessageWin> &theWindow()
{
    static QPointer<MessageWin> w;
    return w;
}
} // namespace

MessageWin *MessageWin::existing() { return theWindow(); }

MessageWin *MessageWin::instance()
{
    // Reuses the open window and does not show it again. Callers that want it brought forward call
    // showNotice.
    if (MessageWin *w = theWindow())
        return w;
    auto *w = new MessageWin;
    theWindow() = w;
    w->Event_Open();
    w->show();
    return w;
}

MessageWin::MessageWin()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) // no close box
{
    // Deleted once the close is accepted, which is what clears theWindow().
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MessageWin"));
    Layout();
    CreateControls();
}

void MessageWin::Layout()
{
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(400, 150);
    Controls::centreOnScreen(this);
}

void MessageWin::CreateControls()
{
    m_controls = Controls::build(this, layoutTable());
    connect(ButtOk(), &QPushButton::clicked, this, [this] { EventGuard::run("ButtOk_Action", [this] { ButtOk_Action(); }); });
    Controls::finishWindow(this);
}

void MessageWin::showNotice()
{
    show();
    raise();
    activateWindow();
}

void MessageWin::ButtOk_Action()
{
    // Set before close() so that closeEvent, which runs inside close(), accepts the close.
    m_closingByOk = true;
    close();
}

void MessageWin::closeOpenNotice()
{
    // A notice whose Ok has already run is not closed a second time.
    if (MessageWin *w = existing(); w && !w->m_closingByOk)
        w->ButtOk_Action();
}

void MessageWin::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Q && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        QuitRequest::request();
        return;
    }
    // Only a bare Escape acts as Ok. Escape with any modifier falls through to QWidget's handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        ButtOk()->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MessageWin::Event_Open() { setWindowOpacity(0.97); }

void MessageWin::closeEvent(QCloseEvent *event)
{
    // "Ok" is the one way the user closes a notice.
    if (m_closingByOk)
        event->accept();
    else
        event->ignore();
}
