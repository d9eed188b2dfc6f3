/*
 * Declares two Qt Test classes whose private slots QtTest runs one by one as test functions.
 * TstAutoSort checks the pieces of a watch slot that work on their own: the schedule, the
 * scheduler tick, the folder scan and the log. TstSlotRun checks whole runs of one slot. Each slot
 * whose name ends in _data fills a table of rows, and the test function of the same name without
 * that suffix runs once for each row.
 */
#pragma once

#include <QObject>

// The parts of the watch slots that stand alone: interval table and next sort
// time, the scheduler tick's decision, the folder scan and the log.
class TstAutoSort : public QObject
{
    Q_OBJECT

private slots:
    // Supplies the rows that nextSortTime runs over.
    void nextSortTime_data();
    void nextSortTime();
    void daysKeepTheClockTimeAcrossSummerTime();

    // Supplies the rows that tick runs over.
    void tick_data();
    void tick();
    void tickStartsOnlyWhatItReaches();
    void clockSetBackTakesTheTimeBack();
    void nextSortTimeText();

    // Scan checks, with and without subfolders, plus the order the scan returns and an unreadable
    // folder.
    void scanFolderAlone();
    void scanWithSubfolders();
    void scanOrderIsTheRuleLoaders();
    void scanOfAFolderThatCannotBeRead();
    void ownTemporaryNamesAreTheFileLayers();

    // Log checks: the file name, how text is appended, keeping text after a write failure, and
    // flushing when the program quits.
    void logFileNameAndClosingLine();
    void logWriteAppendsExactTextAndCreatesFolders();
    void logWriteFailureKeepsTextAndFile();
    void pendingTextIsFlushedAtQuit();
    void logWrittenAsItGoesIsTheSameFile();
};

// The run of a watch slot against temporary folders, a fixed clock and a
// scripted GUI.
class TstSlotRun : public QObject
{
    Q_OBJECT

private slots:
    void copyAndMoveIntoTargetAndDateSubfolder();
    void moveRuleAsksBeforeReplacing();
    void cancelLeavesEverythingAndStillCloses();
    void copyRuleReplacesSilently();
    void slotTwoUsesItsOwnTexts();
    void missingWatchedFolderSwitchesTheSlotOff_data();
    void missingWatchedFolderSwitchesTheSlotOff();
    void missingTargetEndsTheRunAndKeepsLines();
    void nilObjectFailureKeepsWhatWasDone();
    void logWriteFailureShowsNoeAndKeepsText();
    void emptyFolderAndNoMatchingRule();
    void vanishedSourceTouchesNothing();
    void fileAlreadyInItsDestinationIsLeftAlone();
    void folderHoldingItemsIsNeverReplaced();
    void linkIsMovedAsALink();
    void dateFolderLinkIsFollowedOnlyByTheRule();
    void failureHalfWayLosesNothing_data();
    void failureHalfWayLosesNothing();
    void moveThatKeepsTheOriginalIsLoggedAsACopy();
    void datesADriveRefusesAreLogged_data();
    void datesADriveRefusesAreLogged();
    // QtTest pairs this with the test declared further down by name, not by position, so the pair
    // declared in between does not change which rows it gets.
    void copyRuleKnowsItsOwnCopyWhereDatesAreRefused_data();
    void oneLookServesEveryFolderASlotTakesFrom_data();
    void oneLookServesEveryFolderASlotTakesFrom();
    void copyRuleKnowsItsOwnCopyWhereDatesAreRefused();
    void fileSizeLimitLosesNothing();
    void stopRequestEndsAfterTheFileAndKeepsText();
    void noSecondRunWhileOneWaits();
    void foldersChangedAfterTheScanRedirectNothing_data();
    void foldersChangedAfterTheScanRedirectNothing();
    void folderSwappedInALoopDuringTheRunRedirectsNothing_data();
    void folderSwappedInALoopDuringTheRunRedirectsNothing();
    void anotherUsersFileIsNeverTakenHalfWritten();
    void copyRuleSlackOnlyWhereTimesAreWholeSeconds_data();
    void copyRuleSlackOnlyWhereTimesAreWholeSeconds();
    void anOverlayFolderIsWatchedWhole();
};
