#pragma once

#include "platform/controls/Controls.h"
#include "platform/controls/Widgets.h"

#include <QPointer>
#include <QWidget>

// The shape the preferences window's small questions share: "Info", 400 x 150,
// three centred lines, "Ok" and "Cancel", no close box. A question is
// window-modal to the window that asks it, so that window waits for the
// answer while the rest of the program goes on. Escape presses "Cancel";
// Return presses "Ok" only where "Ok" is the default button.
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

protected:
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
