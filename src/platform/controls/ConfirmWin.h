#pragma once

#include "platform/controls/Controls.h"
#include "platform/controls/Widgets.h"

#include <QPointer>
#include <QWidget>

// The shape the program's small questions share: "Info", 400 x 150, three
// centred lines, "Ok" and "Cancel", no close box: a question is answered by
// one of its buttons. A question asked by a window is window-modal to it, so
// that window waits for the answer while the rest of the program goes on; one
// asked with no window (the main window's question about its rows) is
// application-modal. Escape presses "Cancel"; Return presses "Ok" only where
// "Ok" is the default button. Such a window opens with the focus on "Ok", so
// that the button a reader names is the one Return presses; once the user
// moves the focus to "Cancel", Return presses "Cancel" and the default mark
// goes with it. Ctrl+Q quits, as in every window of the program.
class ConfirmWin : public QWidget
{
    Q_OBJECT
public:
    Controls::PushButton *ButtOk() const { return m_controls.get<Controls::PushButton>(QStringLiteral("ButtOk")); }
    Controls::PushButton *ButtCancel() const
    {
        return m_controls.get<Controls::PushButton>(QStringLiteral("ButtCancel"));
    }
    Controls::Label *txtMessage1() const { return m_controls.get<Controls::Label>(QStringLiteral("txtMessage1")); }
    Controls::Label *txtMessage2() const { return m_controls.get<Controls::Label>(QStringLiteral("txtMessage2")); }
    Controls::Label *txtMessage3() const { return m_controls.get<Controls::Label>(QStringLiteral("txtMessage3")); }

    virtual void ButtOk_Action() = 0;
    virtual void ButtCancel_Action() = 0;

    // On quit: every open question is answered "Cancel".
    static void cancelOpenQuestions();

protected:
    // `asker` null: an application-modal question of its own.
    ConfirmWin(QWidget *asker, const QString &name, std::span<const Controls::ControlDef> table, bool okIsDefault);
    // The one open window of a kind: built by `make` and opened when there is
    // none, then shown in front.
    template <class W, class Make>
    static W *showOne(QPointer<W> &one, Make make)
    {
        if (!one) {
            one = make();
            one->Event_Open();
        }
        one->show();
        one->raise();
        one->activateWindow();
        return one;
    }
    void Event_Open();
    // Closes the window; only its buttons do.
    void closeByButton();
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Controls::ControlSet m_controls;
    bool m_okIsDefault;
    bool m_closing = false;
};

// The rows of the small windows' layout tables: their buttons and their three
// lines of text stand at the same places, in the same fonts, in each of them
// (the question windows above and the message window).
namespace Controls::SmallWindowLayout {

// A button on the bottom row at `left` ("Ok" of a question: 216; of a
// message: 155; "Cancel": 95).
ControlDef button(const char *name, int left, const char *text);
ControlDef okButton(int left = 216);
ControlDef cancelButton();
// txtMessage1, bold: one line at the top, or two lines set higher.
ControlDef heading(const char *text, bool twoLines = false);
// txtMessage2 and txtMessage3 below it; `lower` for under a two-line heading.
ControlDef line2(const char *text, bool lower = false, unsigned flags = 0);
ControlDef line3(const char *text, bool lower = false);

} // namespace Controls::SmallWindowLayout
