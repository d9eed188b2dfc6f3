#pragma once

#include <QObject>

// The batch on the main window: drops, items opened with the program, the
// file list, removing rows, Sort and Undo through the window, and the watch
// slots through their real timers, also as the preferences window sets them.
class TstBatch : public QObject
{
    Q_OBJECT
private slots:
    void dropsFillTheBatch_data();
    void dropsFillTheBatch();
    void dropOntoWaitingBatch();
    void openedItemsAreSortedByTheStartTimer();
    void unrepresentableNamesAreCountedInOneMessage();
    void backspaceRemovesSelectedRows();
    void ctrlBackspaceNeverAsksToRemoveRows_data();
    void ctrlBackspaceNeverAsksToRemoveRows();
    void removalRefusedWhileSorting();
    void openingRowsThroughTheDesktop();
    void sortAndUndoThroughTheWindow();
    void keptFileRowSaysWhyItWasKept_data();
    void keptFileRowSaysWhyItWasKept();
    void aReaderHearsARunsResult_data();
    void aReaderHearsARunsResult();
    void aReaderThatKeepsWhatItReadHearsEveryRowsResult();
    void dropDuringSortStartsANewGeneration();
    void oneRunAtATime();
    void watchSlotSortsWhenDue();
    void aReaderHearsTheMainWindow();
    void aReaderHearsTheRunsOnTheStatusLine();
    void aReaderHearsTheSelectedRowAfterAHandOver();
    void watchSlotWithMissingFolderSwitchesOff();
    void noRunStartsOnceTheQuitBegan();
    void runThatCannotStartEndsAsAFailedRun();
    void slotSwitchedOnInPreferencesSortsAndSurvivesARestart();
    void openQuestionLeavesTheWindowWorking();
    void quitAnswersTheOpenQuestion_data();
    void quitAnswersTheOpenQuestion();
    void undoOfAReplacedBatchLeavesItsStatus();
};
