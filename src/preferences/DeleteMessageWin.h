#pragma once

#include "platform/controls/ConfirmWin.h"

// Asks before the selected rule is deleted. The rule is the one selected when
// "Delete Rule" was pressed: its file is named when the question is asked, so
// "Ok" deletes that file and no other.
class DeleteMessageWin : public ConfirmWin
{
    Q_OBJECT
public:
    // Asks about the rule file `ruleFilePath`; an empty path deletes nothing.
    static DeleteMessageWin *showWindow(QWidget *asker, const QString &ruleFilePath);
    static DeleteMessageWin *existing();
    QString ruleFilePath() const { return m_ruleFilePath; }

    void ButtOk_Action() override;
    void ButtCancel_Action() override;

    static std::span<const Controls::ControlDef> layoutTable();

private:
    DeleteMessageWin(QWidget *asker, const QString &ruleFilePath);
    QString m_ruleFilePath;
};
