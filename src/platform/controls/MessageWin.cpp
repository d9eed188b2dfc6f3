#include "platform/controls/MessageWin.h"

#include "platform/EventGuard.h"

#include <QCloseEvent>
#include <QGuiApplication>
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
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MessageWin"));
    Layout();
    CreateControls();
}

void MessageWin::Layout()
{
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(400, 150);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
}

void MessageWin::CreateControls()
{
    m_controls = Controls::build(this, layoutTable());
    connect(ButtOk(), &QPushButton::clicked, this, [this] { EventGuard::run("ButtOk_Action", [this] { ButtOk_Action(); }); });
}

void MessageWin::showNotice()
{
    show();
    raise();
    activateWindow();
}

void MessageWin::ButtOk_Action()
{
    m_closingByOk = true;
    close();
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
