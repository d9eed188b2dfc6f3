#pragma once

#include "platform/controls/ConfirmWin.h"

// Asks whether the selected rows of the file list are to be taken out of the
// batch. "Ok" removes them (only from the batch: no file is touched),
// "Cancel" changes nothing. One window at a time, application-modal.
class DeleteMessageZeile : public ConfirmWin
{
    Q_OBJECT
public:
    // The open window, or a new one (not yet shown).
    static DeleteMessageZeile *instance();
    static DeleteMessageZeile *existing();

    void ButtOk_Action() override;
    void ButtCancel_Action() override;

    static std::span<const Controls::ControlDef> layoutTable();

private:
    DeleteMessageZeile();
    void closeAndFocusList();
};
