#pragma once

#include "platform/controls/Controls.h"
#include "platform/controls/Widgets.h"

#include <QWidget>

// Asks whether the selected rows of the file list are to be taken out of the
// batch. "Ok" removes them (only from the batch: no file is touched),
// "Cancel" changes nothing. One window at a time.
class DeleteMessageZeile : public QWidget
{
    Q_OBJECT
public:
    // The open window, or a new one (not yet shown).
    static DeleteMessageZeile *instance();
    static DeleteMessageZeile *existing();

    Controls::PushButton *ButtOk() const { return m_controls.get<Controls::PushButton>(QStringLiteral("ButtOk")); }
    Controls::PushButton *ButtCancel() const
    {
        return m_controls.get<Controls::PushButton>(QStringLiteral("ButtCancel"));
    }
    Controls::Label *txtMessage1() const { return m_controls.get<Controls::Label>(QStringLiteral("txtMessage1")); }
    Controls::Label *txtMessage2() const { return m_controls.get<Controls::Label>(QStringLiteral("txtMessage2")); }
    Controls::Label *txtMessage3() const { return m_controls.get<Controls::Label>(QStringLiteral("txtMessage3")); }

    void ButtOk_Action();
    void ButtCancel_Action();

    static std::span<const Controls::ControlDef> layoutTable();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    DeleteMessageZeile();
    void Layout();
    void CreateControls();
    void Event_Open();
    void closeAndFocusList();

    Controls::ControlSet m_controls;
};
