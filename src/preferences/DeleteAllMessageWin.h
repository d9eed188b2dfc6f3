/*
 * Declares the confirmation window shown before every rule is deleted: a ConfirmWin reached
 * through showWindow and existing, with Ok and Cancel handlers.
 */
#pragma once

#include "platform/controls/ConfirmWin.h"

// Asks before every rule is deleted.
class DeleteAllMessageWin : public ConfirmWin
{
    Q_OBJECT
public:
    static DeleteAllMessageWin *showWindow(QWidget *asker);
    static DeleteAllMessageWin *existing();

    void ButtOk_Action() override;
    void ButtCancel_Action() override;

    static std::span<const Controls::ControlDef> layoutTable();

private:
    explicit DeleteAllMessageWin(QWidget *asker);
};
