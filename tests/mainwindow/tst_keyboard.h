#pragma once

#include <QObject>

// Full keyboard access: the focus chain of every window, driven with Tab and
// Shift+Tab, and the keys that press, switch, choose and close; and what a
// window that scrolls still shows. The same tests run at scale 1 and at a
// scale where the larger windows scroll.
class TstKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void focusChain_data();
    void focusChain();
    void ctrlTabSwitchesPreferencesPages();
    void pageChangeFocusesTheShownPage_data();
    void pageChangeFocusesTheShownPage();
    void questionFocusAgreesWithReturn_data();
    void questionFocusAgreesWithReturn();
    void chooserGivesTheKeyboardBack_data();
    void chooserGivesTheKeyboardBack();
    void chooserAnswersWhatTheUserNamed_data();
    void chooserAnswersWhatTheUserNamed();
    void chooserTakesAnyName_data();
    void chooserTakesAnyName();
    void spacePressesAndReturnPressesNone();
    void escapeClosesTheInfoNotice();
    void aboutLinksTakeTheKeyboard();
    void aboutShowsItsPicture();
};
