#pragma once

#include <QObject>

// The batch on the main window: drops, items opened with the program, the
// file list, removing rows, and Sort and Undo through the window.
class TstBatch : public QObject
{
    Q_OBJECT
private slots:
    void dropsFillTheBatch_data();
    void dropsFillTheBatch();
    void dropOntoWaitingBatch();
    void openedItemsAreSortedByTheStartTimer();
    void backspaceRemovesSelectedRows();
    void removalRefusedWhileSorting();
    void openingRowsThroughTheDesktop();
    void sortAndUndoThroughTheWindow();
    void dropDuringSortStartsANewGeneration();
    void oneRunAtATime();
    void openQuestionLeavesTheWindowWorking();
    void quitAnswersTheOpenQuestion_data();
    void quitAnswersTheOpenQuestion();
    void undoOfAReplacedBatchLeavesItsStatus();
};
