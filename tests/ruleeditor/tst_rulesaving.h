#pragma once

#include <QObject>

// Saving a new or a changed rule: the file written, the rule list and rule
// table that follow, the failures, and a rule made in the editor sorting
// files in the running program.
class TestRuleSaving : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newRuleWrittenExactly();
    void newRuleNames_data();
    void newRuleNames();
    void oddTextsRoundTrip();
    void failedSaveKeepsTheEditor_data();
    void failedSaveKeepsTheEditor();
    void fullDiskKeepsTheRuleAndTheEditor();
    void noFreeNameWritesNothing();
    void newRuleNeverReplacesAFile();
    void changedRuleRewritesOnlyItsFile();
    void removedRuleFileWrittenAnew();
    void changeIntoAMissingFolderFails();
    void ruleMadeInTheEditorSortsFiles();
};
