/*
 * Declares the main window's test class, whose private slots Qt Test runs one after another, in
 * the order they are declared, as separate test functions.
 */
#pragma once

#include <QObject>

class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void newWindowState();
    void layoutMatchesDesign();
    void stackingAndStates();
    void pillsLightsAndScrollBar();
    /* Qt Test calls each slot ending in _data before the slot of the same name without it; that
       slot then runs once for every row the _data slot adds. */
    void openingPlacesWindow_data();
    void openingPlacesWindow();
    void smallScreensKeepTheWholeWindowReachable_data();
    void smallScreensKeepTheWholeWindowReachable();
    void shortPositionFileIsRewritten();
    void openingAppliesFirstTwelveSettings();
    void shortSettingsFileIsRewrittenAlone();
    void unreadableSettingsStillOpen();
    void closingStoresPositionForNextStart();
    void positionRoundTripsUnderAFrame();
    void failedPositionWriteStillQuits();
    void quitMenuGoesThroughClose();
    void sortGate_data();
    void sortGate();
    void keys_data();
    void keys();
    void ctrlBackspaceDiscardsWaitingBatch_data();
    void ctrlBackspaceDiscardsWaitingBatch();
    void failingHandlerLeavesProgramUsable();
    void readPairsByName_data();
    void readPairsByName();
};
