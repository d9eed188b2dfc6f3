#pragma once

#include "settings/SettingsFiles.h"
#include "settings/SettingsSave.h"

#include <QObject>
#include <QStringList>

class RuleStore;

// Why a watch slot's settings changed.
enum class SlotChange {
    Loaded,      // read from the settings file at the open (or replaced whole)
    Saved,       // "Save Changes" took new settings for the slot
    Reset,       // "Factory Reset" put the defaults in
    SwitchedOff, // switched off for this run of the program only
};

// The owner of the main settings in force: the one place they are loaded,
// changed and announced. GUI thread only; what reads them (the batch, run and
// slot controllers, the windows) reads current() and hears of a change
// through the signals, in the order they were connected.
class SettingsController : public QObject
{
    Q_OBJECT
public:
    explicit SettingsController(RuleStore &rules, QObject *parent = nullptr);

    const MainSettings &current() const { return m_settings; }

    // The open's steps: reads the settings file; one with too few entries is
    // written anew with the defaults and read again. The settings in force
    // are taken (and announced) only when the read succeeds; otherwise the
    // failure of the last read comes back (TooShort when the rewrite failed).
    SettingsFailure load();
    // After an open that found a pair out of range: the defaults on disk,
    // which take effect at the next start.
    void writeDefaultsForNextStart();

    // "Save Changes": the four options from `edited`, and a watch slot's
    // settings only where they differ from those in force (a slot as it was
    // keeps its next sort time). The settings file and the login item are
    // written first; only when both are written are the settings taken over
    // and announced.
    SettingsSaveResult saveChanges(const MainSettings &edited);

    // "Factory Reset": the files (rules, settings file, login item), then the
    // defaults in force and a rule table rebuilt from the default rules.
    // Returns the items that could not be removed or written.
    QStringList factoryReset();

    // A slot whose folder is missing is switched off for this run only: the
    // settings file keeps it on, so the next start looks again.
    void switchSlotOffForThisRun(int slot);

    // Takes `settings` whole as the settings in force, as a load does.
    void replace(const MainSettings &settings);

signals:
    // The four options changed.
    void optionsChanged();
    // A watch slot's settings changed (1 or 2).
    void slotChanged(int slot, SlotChange change);

private:
    void announceAll(SlotChange change);

    RuleStore &m_rules;
    MainSettings m_settings;
};
