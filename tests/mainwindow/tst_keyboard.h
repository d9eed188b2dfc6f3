#pragma once

#include <QObject>

// Full keyboard access: the focus chain of every window, driven with Tab and
// Shift+Tab, and the keys that press, switch and close.
class TstKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void focusChain_data();
    void focusChain();
    void ctrlTabSwitchesPreferencesPages();
    void spacePressesAndReturnPressesNone();
    void escapeClosesTheInfoNotice();
    void aboutLinksTakeTheKeyboard();
};
