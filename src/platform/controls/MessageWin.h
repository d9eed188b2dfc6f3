#pragma once

#include "platform/controls/Controls.h"
#include "platform/controls/Widgets.h"

#include <QWidget>

// The program's generic notice: "Info", up to three centred lines and "Ok".
// Callers obtain the one window (it is on screen from then on), set the three
// lines and show it; showing does not wait. "Ok" closes it, and so does
// Escape, as "Ok" would (the window has no close box, so a keyboard user
// needs a key that gets out). Return presses nothing: "Ok" is not the
// default button. Ctrl+Q quits, as in every window of the program.
class MessageWin : public QWidget
{
    Q_OBJECT
public:
    // The open message window, or a new one, already visible.
    static MessageWin *instance();
    static MessageWin *existing();

    Controls::PushButton *ButtOk() const { return m_controls.get<Controls::PushButton>(QStringLiteral("ButtOk")); }
    Controls::Label *txtMessage1() const { return m_controls.get<Controls::Label>(QStringLiteral("txtMessage1")); }
    Controls::Label *txtMessage2() const { return m_controls.get<Controls::Label>(QStringLiteral("txtMessage2")); }
    Controls::Label *txtMessage3() const { return m_controls.get<Controls::Label>(QStringLiteral("txtMessage3")); }

    // Shows the window and brings it to the front.
    void showNotice();
    // On quit: the open notice is closed as "Ok" closes it.
    static void closeOpenNotice();

    static std::span<const Controls::ControlDef> layoutTable();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    MessageWin();
    void Layout();
    void CreateControls();
    void ButtOk_Action();
    void Event_Open();

    Controls::ControlSet m_controls;
    bool m_closingByOk = false;
};
