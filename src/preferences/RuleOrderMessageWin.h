#pragma once

#include "platform/controls/ConfirmWin.h"

// Asks whether a changed rule order is to be saved as the preferences window
// is cancelled. Either answer ends the preferences window; Return answers
// nothing here, "Ok" not being the default button.
class RuleOrderMessageWin : public ConfirmWin
{
    Q_OBJECT
public:
    static RuleOrderMessageWin *showWindow(QWidget *asker);
    static RuleOrderMessageWin *existing();

    void ButtOk_Action() override;
    void ButtCancel_Action() override;

    static std::span<const Controls::ControlDef> layoutTable();

private:
    explicit RuleOrderMessageWin(QWidget *asker);
};
