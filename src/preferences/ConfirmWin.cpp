/*
 * Builds the shared question window: a fixed-size, window-modal dialog with no close box, whose
 * controls come from a table and whose Ok and Cancel buttons run the subclass's actions through
 * EventGuard. Only closeByButton lets it close, because closeEvent refuses any close until
 * m_closing is set. Escape clicks Cancel, and Return or Enter clicks Ok only when Ok is the
 * default.
 */
#include "preferences/ConfirmWin.h"

#include "platform/controls/ScreenFit.h"

#include "platform/EventGuard.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

ConfirmWin::ConfirmWin(QWidget *asker, const QString &name, std::span<const Controls::ControlDef> table,
                       bool okIsDefault)
    : QWidget(asker, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_okIsDefault(okIsDefault)
{
    // The window is deleted once closed, so the QPointer that showOne keeps turns null and the
    // next showOne builds a fresh window.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(name);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(400, 150);
    Controls::centreOnScreen(this);
    m_controls = Controls::build(this, table);
    ButtOk()->setDefault(okIsDefault);
    connect(ButtOk(), &QPushButton::clicked, this, [this] { EventGuard::run("ButtOk_Action", [this] { ButtOk_Action(); }); });
    connect(ButtCancel(), &QPushButton::clicked, this,
            [this] { EventGuard::run("ButtCancel_Action", [this] { ButtCancel_Action(); }); });
    Controls::finishWindow(this);
}

void ConfirmWin::Event_Open() { setWindowOpacity(0.97); }

void ConfirmWin::closeByButton()
{
    // This must be set before close(), or closeEvent ignores the close and the window stays open.
    m_closing = true;
    close();
}

void ConfirmWin::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // click() does nothing on a disabled button, so a key press cannot trigger an action the
    // button itself would refuse.
    if (key == Qt::Key_Escape)
        ButtCancel()->click();
    else if (m_okIsDefault && (key == Qt::Key_Return || key == Qt::Key_Enter))
        ButtOk()->click();
    else
        QWidget::keyPressEvent(event);
}

void ConfirmWin::closeEvent(QCloseEvent *event)
{
    // No close box: a question is answered by one of its buttons.
    if (m_closing)
        event->accept();
    else
        event->ignore();
}
