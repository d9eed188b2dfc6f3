// "Save Changes" and "Factory Reset": the two ways the preferences window's
// edits, or the defaults, reach the program and its files.
#include "preferences/PrefWin.h"

#include "controllers/SettingsController.h"
#include "platform/Messages.h"
#include "preferences/PrefWinSettings.h"
#include "settings/SettingsFiles.h"

MainSettings PrefWin::editedSettings() const
{
    MainSettings s;
    s.SubFolderStatus = SubFolderStatusCheckBox()->isChecked();
    s.AddFilesStatus = AddFilesStatusCheckBox()->isChecked();
    s.AutoStartupStatus = StartupStatusCheckBox()->isChecked();
    s.AutoQuitStatus = AutoQuitStatusCheckBox()->isChecked();
    for (int slot : {1, 2}) {
        const SlotControls c = slotControls(slot);
        s.setSlot(slot, {c.on->isChecked(), c.interval->listIndex(), c.path->text(), c.subfolders->isChecked()});
    }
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

    // The settings' owner writes the files first and takes the new settings
    // only when both are written; the main window and the watch slots follow
    // its announcements.
    const SettingsSaveResult saved = services().settings->saveChanges(editedSettings());
    if (!saved.ok) {
        Messages::show(saved.message);
        return;
    }

    if (orderChanged()) {
        showSavingOrder();
        repaint();
        if (!SaveRuleOrder())
            return;
    }
    close();
}

void PrefWin::ResetButton_Action()
{
    // The files, the defaults in force and the rule table rebuilt. The
    // timers stay as they are: with both slots off, their next tick stops
    // them and hides the next-time display.
    const QStringList problems = services().settings->factoryReset();
    GetRuleFiles();
    RuleList()->repaint();
    close();
    if (!problems.isEmpty())
        Messages::show(QStringLiteral("The Factory Reset could not remove or write: %1")
                           .arg(problems.join(QStringLiteral(", "))));
}
