/*
 * Declares the Qt Test class for the main window shell; QtTest runs each private slot as a test in
 * declaration order, and feeds every row of a slot ending in _data to the slot with the same stem.
 */
#pragma once

#include <QObject>

class TstShell : public QObject
{
    Q_OBJECT
private slots:
    void startOrderAndFirstStart();
    void ruleCountLabel_data();
    void ruleCountLabel();
    /* Makes the preferences folder a file, so no settings can be written; the window must still
       open with one message. */
    void failedSettingsStepStillOpensWindow();
    void startPutsBackSetAsidesAndTellsOnce();
    void ctrlQQuitsFromTheStartsNote();
    void pipesAndDevicesAsSettingsFiles_data();
    void pipesAndDevicesAsSettingsFiles();
    void damagedRuleFilesAreNamedOnce();
    void menuBarItems_data();
    void menuBarItems();
    void menuBarOrder();
    void undoItemFollowsItsAutomaticEnabling();
    void preferencesItemFollowsButtons_data();
    void preferencesItemFollowsButtons();
    void aboutWindowOpensOnceWithCentredLinks();
    void aboutLinksAreLinksThatSayWhenTheyFail();
    void aboutClosesOnAnyKey_data();
    void aboutClosesOnAnyKey();
    void aboutClickClosesButLinksOpen();
    void aboutCtrlQClosesPreferencesAndQuits();
    void versionText_data();
    void versionText();
    void messageWindow();
    void picturesLoadOnceAndAreShared();
    void designedTextsFitTheirBoxes();
};
