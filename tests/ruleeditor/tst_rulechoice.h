#pragma once

#include "TestEnv.h"
#include "platform/Clock.h"

#include <QObject>
#include <memory>

// Choosing the target folder and the extension: dropped or chosen, and the
// save buttons that follow.
class TestRuleChoice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void targetFolderGating_data();
    void targetFolderGating();
    void targetFolderDropTakesOnlyTheFirstFolder();
    void targetChooserCancelAndMissingFolder();
    void extensionFromSample_data();
    void extensionFromSample();
    void extensionDropAndCancel();
    void choosersDoNotHoldTheProgram();
    void aReaderHearsTheChosenValues();

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Clock::Scope> m_clock;
    std::unique_ptr<MessageLog> m_messages;
};
