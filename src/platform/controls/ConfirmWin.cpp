/*
 * Builds the shared question window from a control table, binds its two buttons to the subclass's
 * actions, and refuses every close that does not come through closeByButton. The m_closing flag
 * links three methods: closeByButton sets it before calling close(), closeEvent accepts only when
 * it is set, and cancelOpenQuestions skips windows that already have it. The SmallWindowLayout
 * helpers below build the table rows at fixed positions, so every small window puts its lines and
 * buttons in the same places.
 */
#include "platform/controls/ConfirmWin.h"

#include "platform/controls/ScreenFit.h"

#include "platform/EventGuard.h"
#include "platform/controls/QuitRequest.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

ConfirmWin::ConfirmWin(QWidget *asker, const QString &name, std::span<const Controls::ControlDef> table,
                       bool okIsDefault)
    : QWidget(asker, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_okIsDefault(okIsDefault)
{
    // Once a close is accepted the window is deleted, so anything that keeps a pointer to it must
    // be a QPointer, as showOne's is.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(name);
    // With no asker there is no window to block alone, so the question blocks the whole
    // application instead.
    setWindowModality(asker ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(400, 150);
    Controls::centreOnScreen(this);
    m_controls = Controls::build(this, table);
    // Without this call no button is the default, and Return reaches keyPressEvent instead of
    // pressing a button.
    ButtOk()->setDefault(okIsDefault);
    connect(ButtOk(), &QPushButton::clicked, this, [this] { EventGuard::run("ButtOk_Action", [this] { ButtOk_Action(); }); });
    connect(ButtCancel(), &QPushButton::clicked, this,
            [this] { EventGuard::run("ButtCancel_Action", [this] { ButtCancel_Action(); }); });
    Controls::finishWindow(this);
    if (okIsDefault) {
        // The focus starts where Return acts: on "Ok", not on "Cancel", the
        // first button in reading order. Set before the window is shown, it
        // is the focus the window takes when it becomes active.
        ButtOk()->setFocus(Qt::OtherFocusReason);
        // The default mark follows the focused button, as Return does. (The
        // buttons, not the control set, are reached here: the focus also
        // changes while the window is being destroyed.)
        QPointer<QPushButton> ok = ButtOk();
        // The connection's context object is the Ok button, so Qt drops the connection when that
        // button is destroyed. The other button is checked in the lambda too.
        QPointer<QPushButton> cancel = ButtCancel();
        connect(qApp, &QApplication::focusChanged, ok, [ok, cancel](QWidget *, QWidget *now) {
            // Focus moving anywhere else, such as to another window, leaves the mark on whichever
            // button last had the focus.
            if (!ok || !cancel || (now != ok && now != cancel))
                return;
            ok->setDefault(now == ok);
            cancel->setDefault(now == cancel);
        });
    }
}

void ConfirmWin::Event_Open() { setWindowOpacity(0.97); }

void ConfirmWin::closeByButton()
{
    // Set before close() so that closeEvent, which runs inside close(), accepts the close.
    m_closing = true;
    close();
}

void ConfirmWin::cancelOpenQuestions()
{
    // Question windows are created with Qt::Dialog, so they are top-level, and this list reaches
    // every one that is open.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (auto *question = qobject_cast<ConfirmWin *>(w); question && !question->m_closing)
            EventGuard::runQuietly([question] { question->ButtCancel_Action(); });
}

void ConfirmWin::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Escape and Return go through click() on a button, so the keyboard takes the same path as the
    // mouse. Return presses Cancel only while Cancel has the focus, and presses Ok in every other
    // case.
    if (key == Qt::Key_Q && (event->modifiers() & Qt::ControlModifier))
        QuitRequest::request();
    else if (key == Qt::Key_Escape)
        ButtCancel()->click();
    else if (m_okIsDefault && (key == Qt::Key_Return || key == Qt::Key_Enter))
        (focusWidget() == ButtCancel() ? ButtCancel() : ButtOk())->click();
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

namespace Controls::SmallWindowLayout {

namespace {
// The alpha byte keeps black from being 0, because a textColor of 0 means the style's colour.
constexpr QRgb kBlack = 0xff000000;

ControlDef label(const char *name, QRect geometry, const char *text, bool bold, unsigned flags)
{
    // Every label is centred, whatever `flags` asks for, because AlignCenter comes first in the
    // alignment order.
    return {.kind = Kind::Label, .name = name, .geometry = geometry, .text = text,
            .font = {"Lucida Grande", bold ? 12 : 11, bold}, .flags = AlignCenter | flags, .textColor = kBlack};
}
} // namespace

ControlDef button(const char *name, int left, const char *text)
{
    // All buttons share row 112 and size 90 x 18. For example, Cancel at 95 ends at 185, which
    // leaves a 31-pixel gap before a question's Ok at 216.
    return {.kind = Kind::PushButton, .name = name, .geometry = {left, 112, 90, 18}, .text = text,
            .font = {"Lucida Grande", 12, false}};
}

ControlDef okButton(int left) { return button("ButtOk", left, "Ok"); }

ControlDef cancelButton() { return button("ButtCancel", 95, "Cancel"); }

ControlDef heading(const char *text, bool twoLines)
{
    // The two-line heading runs from 14 to 44 and wraps its text. The one-line heading sits at 26.
    return twoLines ? label("txtMessage1", {20, 14, 360, 30}, text, true, MultiLine)
                    : label("txtMessage1", {20, 26, 360, 16}, text, true, 0);
}

ControlDef line2(const char *text, bool lower, unsigned flags)
{
    // Under a two-line heading, which ends at 44, the second line moves from 54 down to 60. The
    // third line moves from 71 to 77 with it.
    return label("txtMessage2", {20, lower ? 60 : 54, 360, 14}, text, false, flags);
}

ControlDef line3(const char *text, bool lower)
{
    return label("txtMessage3", {20, lower ? 77 : 71, 360, 14}, text, false, 0);
}

} // namespace Controls::SmallWindowLayout
