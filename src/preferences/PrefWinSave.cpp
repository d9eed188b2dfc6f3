// "Save Changes" and "Factory Reset": the two ways the preferences window's
// edits, or the defaults, reach the program and its files.
#include "preferences/PrefWin.h"

#include "controllers/SlotController.h"
#include "mainwindow/MainWin.h"
#include "platform/Messages.h"
#include "preferences/PrefWinSettings.h"
#include "settings/FactoryReset.h"
#include "settings/SettingsFiles.h"
#include "settings/SettingsSave.h"

namespace {

// A watch slot's four settings differ between two settings values.
bool slotChanged(int slot, const MainSettings &a, const MainSettings &b)
{
    if (slot == 1)
        return a.AutoSort1Status != b.AutoSort1Status || a.AS1MenuIDX != b.AS1MenuIDX || a.AS1Path != b.AS1Path
            || a.AS1SubFolder != b.AS1SubFolder;
    return a.AutoSort2Status != b.AutoSort2Status || a.AS2MenuIDX != b.AS2MenuIDX || a.AS2Path != b.AS2Path
        || a.AS2SubFolder != b.AS2SubFolder;
}

void copySlot(int slot, const MainSettings &from, MainSettings &to)
{
    if (slot == 1) {
        to.AutoSort1Status = from.AutoSort1Status;
        to.AS1MenuIDX = from.AS1MenuIDX;
        to.AS1Path = from.AS1Path;
        to.AS1SubFolder = from.AS1SubFolder;
    } else {
        to.AutoSort2Status = from.AutoSort2Status;
        to.AS2MenuIDX = from.AS2MenuIDX;
        to.AS2Path = from.AS2Path;
        to.AS2SubFolder = from.AS2SubFolder;
    }
}

void copyOptions(const MainSettings &from, MainSettings &to)
{
    to.SubFolderStatus = from.SubFolderStatus;
    to.AddFilesStatus = from.AddFilesStatus;
    to.AutoStartupStatus = from.AutoStartupStatus;
    to.AutoQuitStatus = from.AutoQuitStatus;
}

} // namespace

MainSettings PrefWin::editedSettings() const
{
    MainSettings s;
    s.SubFolderStatus = SubFolderStatusCheckBox()->isChecked();
    s.AddFilesStatus = AddFilesStatusCheckBox()->isChecked();
    s.AutoStartupStatus = StartupStatusCheckBox()->isChecked();
    s.AutoQuitStatus = AutoQuitStatusCheckBox()->isChecked();
    s.AutoSort1Status = AutoSort1CB()->isChecked();
    s.AS1MenuIDX = AS1TimeMenu()->listIndex();
    s.AS1Path = AS1FolderPath()->text();
    s.AS1SubFolder = AS1SubFolderCB()->isChecked();
    s.AutoSort2Status = AutoSort2CB()->isChecked();
    s.AS2MenuIDX = AS2TimeMenu()->listIndex();
    s.AS2Path = AS2FolderPath()->text();
    s.AS2SubFolder = AS2SubFolderCB()->isChecked();
    return s;
}

bool PrefWin::checkWatchedFolders()
{
    auto missingFolder = [this](int slot) {
        const SlotControls c = slotControls(slot);
        return c.on->isChecked() && !watchedFolderPresent(c.path->text());
    };
    if (missingFolder(1) || missingFolder(2)) {
        for (int slot : {1, 2}) {
            if (!missingFolder(slot))
                continue;
            const SlotControls c = slotControls(slot);
            c.path->setTextColor(kMissingFolderColour);
            c.on->setChecked(false); // its handler disables the title pill
        }
        showMessage(QStringLiteral("The folder of Auto Sort function does not exist."),
                    QStringLiteral("Auto Sort function is switched off."),
                    QStringLiteral("In order to switch on Auto Sort, please choose another folder."));
        return false;
    }
    if (AutoSort1CB()->isChecked() && AutoSort2CB()->isChecked() && AS1FolderPath()->text() == AS2FolderPath()->text()) {
        AutoSort2CB()->setChecked(false);
        showMessage(QStringLiteral("Auto Sort 1 and Auto Sort 2 can NOT use the same folder."),
                    QStringLiteral("Auto Sort 2 is switched off."),
                    QStringLiteral("In order to switch on Auto Sort 2, please choose another folder."));
        return false;
    }
    return true;
}

void PrefWin::ButtSavePreferences_Action()
{
    if (!checkWatchedFolders())
        return;

    const Services &owners = services();
    MainSettings &inForce = *owners.settings;
    const MainSettings edited = editedSettings();
    // A slot whose settings are as they were keeps its next sort time and
    // timer; only a changed one is taken over and scheduled anew.
    const bool changed[2] = {slotChanged(1, edited, inForce), slotChanged(2, edited, inForce)};

    // The files first: the settings file, then the login item. Only when
    // both are written does the program take the new settings, so what runs
    // and what the next start reads never disagree.
    MainSettings next = inForce;
    copyOptions(edited, next);
    for (int slot : {1, 2})
        if (changed[slot - 1])
            copySlot(slot, edited, next);
    const SettingsSaveResult saved = saveMainSettingsAndLoginItem(next);
    if (!saved.ok) {
        Messages::show(saved.message);
        return;
    }

    copyOptions(edited, inForce);
    for (int slot : {1, 2})
        if (changed[slot - 1])
            owners.watchSlots->applySlotSettings(slot, edited);
    MainWin *main = MainWin::existing();
    if (main)
        main->colourPills();

    if (orderChanged()) {
        showSavingOrder();
        repaint();
        if (!SaveRuleOrder())
            return;
    }
    close();
    if (main)
        main->update();
}

void PrefWin::ResetButton_Action()
{
    // The files: rules, settings file, login item. Runs under way go on with
    // the rule table and settings they started with.
    const QStringList problems = FactoryReset::resetFiles();
    *services().settings = MainSettings{};
    // The timers stay as they are: with both slots off, their next tick
    // stops them and hides the next-time display.
    if (MainWin *main = MainWin::existing())
        main->colourPills();
    GetRuleFiles();
    rebuildRuleTable();
    RuleList()->repaint();
    close();
    if (MainWin *main = MainWin::existing())
        main->update();
    if (!problems.isEmpty())
        Messages::show(QStringLiteral("The Factory Reset could not remove or write: %1")
                           .arg(problems.join(QStringLiteral(", "))));
}
