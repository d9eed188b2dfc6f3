/*
 * Holds the main settings in force and announces each change through optionsChanged and
 * slotChanged. load reads the settings file and, when it is too short, rewrites it once and reads
 * again. saveChanges writes the file and login item before taking the new settings, while
 * factoryReset and replace take settings whole and announce both slots.
 */
#include "controllers/SettingsController.h"

#include "rules/RuleTable.h"
#include "settings/FactoryReset.h"
#include "settings/StartupFiles.h"

SettingsController::SettingsController(RuleStore &rules, QObject *parent) : QObject(parent), m_rules(rules) {}

SettingsFailure SettingsController::load()
{
    MainSettingsRead read = loadMainSettings();
    if (read.failure == SettingsFailure::TooShort) {
        // The first start's writer: it alone may make a write-protected
        // file readable and try once more.
        if (!writtenOrNoFolder(StartupFiles::FirstStatus()))
            return SettingsFailure::TooShort;
        // Whatever this second read returns, its failure is what load reports.
        read = loadMainSettings();
    }
    if (read.ok())
        replace(read.value);
    return read.failure;
}

void SettingsController::writeDefaultsForNextStart() { StartupFiles::FirstStatus(); }

SettingsSaveResult SettingsController::saveChanges(const MainSettings &edited)
{
    MainSettings next = m_settings;
    next.setOptionsFrom(edited);
    // Indexed by slot minus one and filled against the settings in force before they change, so
    // only slots that differed are announced as Saved.
    bool changed[2] = {false, false};
    for (int slot : {1, 2}) {
        changed[slot - 1] = edited.slot(slot) != m_settings.slot(slot);
        if (changed[slot - 1])
            next.setSlot(slot, edited.slot(slot));
    }
    // What runs and what the next start reads never disagree.
    const SettingsSaveResult saved = saveMainSettingsAndLoginItem(next);
    if (!saved.ok)
        return saved;
    // Reached only after both writes succeeded; a failed save leaves the settings in force
    // unchanged and emits nothing.
    m_settings = next;
    emit optionsChanged();
    for (int slot : {1, 2})
        if (changed[slot - 1])
            emit slotChanged(slot, SlotChange::Saved);
    return saved;
}

QStringList SettingsController::factoryReset()
{
    // Runs under way go on with the rule table and settings they started with.
    const QStringList problems = FactoryReset::resetFiles();
    // The defaults take effect even when some files could not be reset; those are only returned to
    // the caller.
    m_settings = MainSettings{};
    emit optionsChanged();
    announceAll(SlotChange::Reset);
    m_rules.rebuild();
    return problems;
}

void SettingsController::switchSlotOffForThisRun(int slot)
{
    SlotSettings s = m_settings.slot(slot);
    s.on = false;
    m_settings.setSlot(slot, s);
    emit slotChanged(slot, SlotChange::SwitchedOff);
}

void SettingsController::replace(const MainSettings &settings)
{
    m_settings = settings;
    emit optionsChanged();
    announceAll(SlotChange::Loaded);
}

void SettingsController::announceAll(SlotChange change)
{
    for (int slot : {1, 2})
        emit slotChanged(slot, change);
}
