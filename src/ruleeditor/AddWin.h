/*
 * Declares the rule editor window and builds most of its members from two X-macro lists, so each
 * control and each date field is named in one place. ADDWIN_CONTROLS pairs a control kind with a
 * name and expands into one typed accessor per control, each a lookup by that name in the
 * ControlSet m_controls. ADDWIN_DATE_FIELDS pairs 18 text fields with Day, Month or Year and
 * expands into two handlers per field, both running the matching static apply...Rule. The private
 * constructor leaves creation to the class's own functions, and RuleListLink carries the callbacks
 * that tie the editor back to the rule list.
 */
#pragma once

#include "platform/controls/Controls.h"
#include "platform/controls/Nesting.h"
#include "platform/controls/TextField.h"
#include "platform/controls/Widgets.h"
#include "rules/RuleFile.h"
#include "rules/RuleTable.h"

#include <QStringList>
#include <QWidget>
#include <functional>

// The controls of the rule editor in creation order (which is also stacking
// order): kind and name.
#define ADDWIN_CONTROLS(X)                                                                                             \
    X(PushButton, ButtCancelNewRule)                                                                                   \
    X(Label, PathInfoField)                                                                                            \
    X(PushButton, ButtSaveTheRule)                                                                                     \
    X(PushButton, ButtChangeTheRule)                                                                                   \
    X(RoundRectangle, GroupBoxTargetFolder)                                                                            \
    X(Label, txtTargetFolder)                                                                                          \
    X(PushButton, ButtChooseTargetFolder)                                                                              \
    X(RoundRectangle, PathFieldBG)                                                                                     \
    X(Label, PathField)                                                                                                \
    X(RoundRectangle, GroupBoxCopy)                                                                                    \
    X(CheckBox, CopyStatusCheckBox)                                                                                    \
    X(Label, txtCopyStatus)                                                                                            \
    X(RoundRectangle, GroupBoxTimeSubfolder)                                                                           \
    X(PopupMenu, AutoDateMenu)                                                                                         \
    X(RoundRectangle, GroupBoxDateSubfolders)                                                                          \
    X(Label, txtDateSubfolders)                                                                                        \
    X(Label, txtDateSubfolders0)                                                                                       \
    X(RoundRectangle, GroupBoxCurrentDate)                                                                             \
    X(TextField, FieldCurrentDatePrefix)                                                                               \
    X(RoundRectangle, CurrentDateFolderNameMonitorBG)                                                                  \
    X(Label, txtCurrentDateFolderNameMonitor)                                                                          \
    X(PopupMenu, CurrentDateMenu)                                                                                      \
    X(Label, txtCurrentDateMenu)                                                                                       \
    X(Label, txtCurrentDatePrefix)                                                                                     \
    X(TextField, FieldCurrentDateSuffix)                                                                               \
    X(Label, txtCurrentDateSuffix)                                                                                     \
    X(Label, txtCurrentDateSubfolderName)                                                                              \
    X(RoundRectangle, GroupBoxAutoDate)                                                                                \
    X(TextField, FieldPrefixAutoDateSort)                                                                              \
    X(TextField, FieldSuffixAutoDateSort)                                                                              \
    X(Label, txtSuffixAutoDateSort)                                                                                    \
    X(Label, txtPrefixAutoDateSort)                                                                                    \
    X(PopupMenu, MenuAutoDateSort)                                                                                     \
    X(Label, txtMenuAutoDateSort)                                                                                      \
    X(Label, txtNewFolderNameMonitor1)                                                                                 \
    X(RoundRectangle, AutoDateFolderNameMonitorBG)                                                                     \
    X(Label, txtAutoDateFolderNameMonitor)                                                                             \
    X(Label, txtAutoDateSubfolderName)                                                                                 \
    X(RoundRectangle, GroupBoxKeywords)                                                                                \
    X(TextField, FieldStringAnd1)                                                                                      \
    X(TextField, FieldStringOr1)                                                                                       \
    X(Label, txtStringText)                                                                                            \
    X(Line, Line1)                                                                                                     \
    X(Line, Line2)                                                                                                     \
    X(Line, Line3)                                                                                                     \
    X(Line, Line4)                                                                                                     \
    X(Label, txtStringText1)                                                                                           \
    X(Label, txtStringText11)                                                                                          \
    X(TextField, FieldStringOr2)                                                                                       \
    X(TextField, FieldStringAnd2)                                                                                      \
    X(Line, Line5)                                                                                                     \
    X(Label, txtStringText12)                                                                                          \
    X(Line, Line6)                                                                                                     \
    X(Label, txtStringText111)                                                                                         \
    X(TextField, FieldStringMain)                                                                                      \
    X(RoundRectangle, GroupBoxCondition)                                                                               \
    X(PopupMenu, ConditionMenu)                                                                                        \
    X(Canvas, Canvas1)                                                                                                 \
    X(RoundRectangle, GroupBoxLimitDateM)                                                                              \
    X(PopupMenu, MenuMDate)                                                                                            \
    X(TextField, FieldDayM)                                                                                            \
    X(TextField, FieldYearM)                                                                                           \
    X(TextField, FieldMonthM)                                                                                          \
    X(Label, txtMday)                                                                                                  \
    X(Label, txtMmonth)                                                                                                \
    X(Label, txtMyear)                                                                                                 \
    X(Label, txtFileDateM)                                                                                             \
    X(RoundRectangle, GroupBoxLimitDateC)                                                                              \
    X(PopupMenu, MenuCDate)                                                                                            \
    X(TextField, FieldDayC)                                                                                            \
    X(TextField, FieldYearC)                                                                                           \
    X(TextField, FieldMonthC)                                                                                          \
    X(Label, txtCday)                                                                                                  \
    X(Label, txtCmonth)                                                                                                \
    X(Label, txtCyear)                                                                                                 \
    X(Label, txtFileDateC)                                                                                             \
    X(RoundRectangle, GroupBoxLimitDateCRange)                                                                         \
    X(TextField, FieldDayCRangeF)                                                                                      \
    X(TextField, FieldYearCRangeF)                                                                                     \
    X(TextField, FieldMonthCRangeF)                                                                                    \
    X(Label, txtCday11)                                                                                                \
    X(Label, txtCmonth11)                                                                                              \
    X(Label, txtCyear11)                                                                                               \
    X(Label, txtFileDateC12)                                                                                           \
    X(Label, txtCyear112)                                                                                              \
    X(Label, txtCmonth112)                                                                                             \
    X(Label, txtCday112)                                                                                               \
    X(TextField, FieldYearCRangeT)                                                                                     \
    X(TextField, FieldMonthCRangeT)                                                                                    \
    X(TextField, FieldDayCRangeT)                                                                                      \
    X(Label, txtTo)                                                                                                    \
    X(Label, txtFrom)                                                                                                  \
    X(Label, ConditionMenuDis)                                                                                         \
    X(RoundRectangle, GroupBoxEXT)                                                                                     \
    X(Label, txtSampleFile)                                                                                            \
    X(Label, StaticText1)                                                                                              \
    X(RoundRectangle, PathFieldBG1)                                                                                    \
    X(Label, ExtField)                                                                                                 \
    X(PushButton, ButtChooseSampleFile)                                                                                \
    X(PopupMenu, FileExtensionMenu)                                                                                    \
    X(RoundRectangle, BGRule)                                                                                          \
    X(Label, txtAddWin)                                                                                                \
    X(RoundRectangle, GroupBoxLimitDateMRange)                                                                         \
    X(TextField, FieldDayMRangeF)                                                                                      \
    X(TextField, FieldYearMRangeF)                                                                                     \
    X(TextField, FieldMonthMRangeF)                                                                                    \
    X(Label, txtCday12)                                                                                                \
    X(Label, txtCmonth12)                                                                                              \
    X(Label, txtCyear12)                                                                                               \
    X(Label, txtFileDateC11)                                                                                           \
    X(Label, txtCyear111)                                                                                              \
    X(Label, txtCmonth111)                                                                                             \
    X(Label, txtCday111)                                                                                               \
    X(TextField, FieldYearMRangeT)                                                                                     \
    X(TextField, FieldMonthMRangeT)                                                                                    \
    X(TextField, FieldDayMRangeT)                                                                                      \
    X(Label, txtTo1)                                                                                                   \
    X(Label, txtFrom1)                                                                                                 \
    X(Canvas, Canvas2)                                                                                                 \
    X(Label, txtAutoDate)

// The 18 date fields, each with the rule its Open and LostFocus handlers run.
#define ADDWIN_DATE_FIELDS(X)                                                                                          \
    X(FieldDayM, Day) X(FieldYearM, Year) X(FieldMonthM, Month)                                                        \
    X(FieldDayC, Day) X(FieldYearC, Year) X(FieldMonthC, Month)                                                        \
    X(FieldDayCRangeF, Day) X(FieldYearCRangeF, Year) X(FieldMonthCRangeF, Month)                                      \
    X(FieldYearCRangeT, Year) X(FieldMonthCRangeT, Month) X(FieldDayCRangeT, Day)                                      \
    X(FieldDayMRangeF, Day) X(FieldYearMRangeF, Year) X(FieldMonthMRangeF, Month)                                      \
    X(FieldYearMRangeT, Year) X(FieldMonthMRangeT, Month) X(FieldDayMRangeT, Day)

// The rule editor: one window in which a new rule is made or a listed rule is
// changed. The preferences window opens it, window-modal to itself, in one of
// two modes; the editor is built anew at each opening from its design values
// and destroyed when it closes. "Cancel", Escape and the window manager's
// close leave it without saving.
class AddWin : public QWidget
{
    Q_OBJECT
public:
    // New-rule mode: the design state with no extension, no target folder
    // and the date-subfolder menus on their first rows. Shown in front,
    // window-modal to `parent` (none: a free-standing window).
    static AddWin *openForNewRule(QWidget *parent);

    // Change mode, filled from a listed rule. `ruleFilePath` and `ruleOn` are
    // the rule file and the on/off state of the list row that was opened; the
    // saving of the change writes that file with that state. An empty
    // `ruleFilePath` (a double-click that hit no rule) opens nothing and
    // gives nullptr.
    static AddWin *openForChange(QWidget *parent, const QString &ruleFilePath, bool ruleOn, const Rule &rule);

    // The open editor, or null.
    static AddWin *existing();

    // What the editor needs of the rule list it was opened from. A new
    // rule's file takes the place after the listed rules; after a save the
    // list is refilled and the rule table rebuilt, in that order. Without a
    // link the rule files in the Rules folder are counted and nothing is
    // refreshed.
    struct RuleListLink
    {
        // Returns how many rules the list shows. A default-constructed RuleListLink holds two
        // empty std::function objects, and calling an empty one throws std::bad_function_call, so
        // code that uses the link has to test each member before calling it.
        std::function<int()> listedRules;
        // Takes nothing and returns nothing: the editor only reports that a save succeeded, and
        // what is reloaded is up to the opener that set the link.
        std::function<void()> refreshAfterSave;
    };
    // Taken by value and moved into m_link, so a temporary link passes its captured state without
    // a copy. A second call replaces the first link whole; the two callbacks cannot be set
    // separately here.
    void setRuleListLink(RuleListLink link) { m_link = std::move(link); }

    // The rule file and on/off state that change mode was opened with.
    QString changedRuleFile() const { return m_changedRuleFile; }
    // Until openForChange sets them, these return the member defaults: an empty QString and false.
    bool changedRuleOn() const { return m_changedRuleOn; }

    // The keys behind the extension menu's rows, row by row (filled when
    // the editor is built).
    QStringList ExtensionArray;

    // The stored date form of a day, month and year (DDMMYYYY): an empty or
    // out-of-range part is replaced by today's.
    static QString DateMerger(const QString &day, const QString &month, const QString &year);

// For an entry X(PushButton, ButtSaveTheRule) this defines Controls::PushButton *ButtSaveTheRule()
// const, which asks m_controls for the control keyed "ButtSaveTheRule". The key comes from #name,
// the stringized identifier, so an accessor's name and its lookup key cannot drift apart. The kind
// sets both the return type and the type get<> is asked for.
#define ADDWIN_ACCESSOR(type, name)                                                                                    \
    Controls::type *name() const { return m_controls.get<Controls::type>(QStringLiteral(#name)); }
    // One expansion makes every accessor, so adding an entry to ADDWIN_CONTROLS is enough to get
    // its accessor. The #undef right after keeps the helper macro from reaching files that include
    // this header.
    ADDWIN_CONTROLS(ADDWIN_ACCESSOR)
#undef ADDWIN_ACCESSOR

    static std::span<const Controls::NestedDef> layoutTable();
    // The 126 keys of the extension menu: "Menu", "Separator1", "ANY",
    // "Separator2", then the extensions without their dot.
    static QStringList extensionKeys();

signals:
    // The editor closed (by any way) and is about to be destroyed: the
    // opener gives its rule list the keyboard focus.
    void closed();

protected:
    // Qt calls this for key presses delivered to the editor window itself, including those that a
    // focused child control does not accept and passes up to its parent.
    void keyPressEvent(QKeyEvent *event) override;
    // Qt routes both the window manager's close and QWidget::close() through a QCloseEvent, so
    // every way of closing the window passes here before the closed signal can be sent.
    void closeEvent(QCloseEvent *event) override;

private:
    // Private, so code outside the class cannot build an editor and must go through the static
    // openers. explicit stops a bare QWidget pointer from converting to an AddWin.
    explicit AddWin(QWidget *parent);
    // The open editor, or a new one built for the extension `tempExt`.
    static AddWin *instance(QWidget *parent, const QString &tempExt);

    // Layout, control creation, handler binding and the open handlers are separate steps. The
    // generated accessors only find controls after they have been created into m_controls.
    void Layout();
    void CreateControls();
    void bindHandlers();
    // Receives the same tempExt that instance() is given, and FileExtensionMenu_Open takes a value
    // of that name too, so the extension travels from the opener down to the menu.
    void runOpenHandlers(const QString &tempExt);
    // Separate from bringToFront; both are declared, and the openers' comments say the editor is
    // shown in front.
    void showInFront();
    void closeEditor();

    // Bottom buttons, target folder.
    void ButtCancelNewRule_Action();
    // Save and Change are separate actions on separate buttons, matching the two modes; Change has
    // changedRuleFile and changedRuleOn to work with.
    void ButtSaveTheRule_Action();
    void ButtChangeTheRule_Action();
    void GroupBoxTargetFolder_Open();
    // Receives the drop payload as raw bytes under the name uriList. Turning it into a folder path
    // is the job of this handler.
    void GroupBoxTargetFolder_DropObject(const QByteArray &uriList);
    void ButtChooseTargetFolder_Action();
    // The picker's result arrives here as a path, and takeTargetFolder takes a folder string, so
    // choosing and dropping can meet in one setter.
    void targetFolderChosen(const QString &path);

    // Date-dependent subfolders.
    void AutoDateMenu_Change();
    // The current-date subfolder's prefix, menu and suffix all feed currentDatePreview, so a
    // change in any of the three rebuilds the same preview.
    void FieldCurrentDatePrefix_TextChange() { currentDatePreview(); }
    // Passes refusesPathKey's answer on unchanged. The same test guards all four prefix and suffix
    // fields of both date-subfolder groups.
    bool FieldCurrentDatePrefix_KeyDown(const QString &key) { return refusesPathKey(key); }
    void CurrentDateMenu_Change() { currentDatePreview(); }
    void FieldCurrentDateSuffix_TextChange() { currentDatePreview(); }
    bool FieldCurrentDateSuffix_KeyDown(const QString &key) { return refusesPathKey(key); }
    // The auto-date sort group works like the current-date group, but its prefix, suffix and menu
    // feed fileDateTemplate instead.
    bool FieldPrefixAutoDateSort_KeyDown(const QString &key) { return refusesPathKey(key); }
    void FieldPrefixAutoDateSort_TextChange() { fileDateTemplate(); }
    bool FieldSuffixAutoDateSort_KeyDown(const QString &key) { return refusesPathKey(key); }
    void FieldSuffixAutoDateSort_TextChange() { fileDateTemplate(); }
    // A new menu row changes the template just as typed text does, so the menu is wired to the
    // same rebuild.
    void MenuAutoDateSort_Change() { fileDateTemplate(); }

    // Keywords.
    void FieldStringAnd1_TextChange();
    // The first AND and OR fields have out-of-line handlers. The second ones below only run
    // colonRule on themselves. chainStep's field-and-next pair fits a first field handing on to
    // its second.
    void FieldStringOr1_TextChange();
    // The accessor call inside the inline body works because all accessors are generated earlier
    // in the class.
    void FieldStringOr2_TextChange() { colonRule(FieldStringOr2()); }
    void FieldStringAnd2_TextChange() { colonRule(FieldStringAnd2()); }
    // The main keyword field has its own out-of-line handler, not the colonRule one-liner used by
    // the second AND and OR fields.
    void FieldStringMain_TextChange();

    // Date conditions and date fields.
    void ConditionMenu_Change();
// Token pasting turns X(FieldDayM, Day) into FieldDayM_Open and FieldDayM_LostFocus, both calling
// applyDayRule(FieldDayM()). Each rule therefore runs both when the form opens and when the user
// leaves the field. Every field named here must be listed as a TextField in ADDWIN_CONTROLS: any
// other kind's accessor returns a pointer that does not convert to Controls::TextField*, and the
// build fails.
#define ADDWIN_DATE_HANDLERS(field, rule)                                                                              \
    void field##_Open() { apply##rule##Rule(field()); }                                                                \
    void field##_LostFocus() { apply##rule##Rule(field()); }
    // Expands into 36 inline handlers, two for each of the 18 date fields.
    ADDWIN_DATE_FIELDS(ADDWIN_DATE_HANDLERS)
#undef ADDWIN_DATE_HANDLERS

    // Extension.
    void GroupBoxEXT_Open();
    // Like the target-folder drop, this receives raw bytes under the name uriList and reads the
    // dropped file itself.
    void GroupBoxEXT_DropObject(const QByteArray &uriList);
    void ButtChooseSampleFile_Action();
    // The chosen file's path comes in here, and takeSampleName takes a name string. Dropping and
    // choosing a sample file can both feed it.
    void sampleFileChosen(const QString &path);
    void FileExtensionMenu_Change();
    // Unlike the other Open handlers it takes an argument: the extension the editor was opened
    // for.
    void FileExtensionMenu_Open(const QString &tempExt);

    // Named like a control handler but bound to no control in ADDWIN_CONTROLS.
    void Event_Open();

    // Field helpers shared by the handlers.
    void chainStep(Controls::TextField *field, Controls::TextField *next);
    // Acts on one field at a time, and the second AND and OR fields call it directly on
    // themselves.
    void colonRule(Controls::TextField *field);
    // Static because it sees only the key, never a field. Every KeyDown handler declared here
    // returns its result unchanged.
    static bool refusesPathKey(const QString &key);
    void currentDatePreview();
    void fileDateTemplate();
    // Sets the save buttons as a group through one bool rather than one by one.
    void setSaveButtons(bool enabled);
    // const, so it can only read the form and the controls, not change them.
    bool targetExists() const;
    void menuCheck();
    void previewCheck();
    void itemCheck();
    // Target folders and sample names each have one setter, whatever the user used to supply them.
    void takeTargetFolder(const QString &folder);
    void takeSampleName(const QString &name);
    void bringToFront();

    // Saving: the rule's 25 values as the form shows them, with its on/off
    // state; the message for a save that wrote nothing; what follows a
    // successful write.
    RuleFile::Slots ruleValues(bool on) const;
    // Receives the file it tried to write and the WriteResult, so the message can name both the
    // file and the outcome.
    void saveFailed(const QString &file, const WriteResult &result);
    void afterSave();
    // Static and given its field as a parameter, so three rules serve all 18 date fields through
    // the generated handlers.
    static void applyDayRule(Controls::TextField *field);
    static void applyMonthRule(Controls::TextField *field);
    static void applyYearRule(Controls::TextField *field);
    // Turns a key into an int row. ExtensionArray keeps the menu's keys in row order, and that is
    // the list such a lookup has to match.
    int rowLookup(const QString &key) const;
    // The row arrives as the text stored in a rule, not as an int, and the method is static, so it
    // sees only the menu it is given.
    static void setRow(Controls::PopupMenu *menu, const QString &storedRow);
    // Fills the form from the Rule that openForChange receives.
    void fillFromRule(const Rule &rule);

    // Holds every control under its name. The generated accessors are const and return non-const
    // pointers, so const members such as ruleValues and targetExists can still read the controls
    // through them.
    Controls::ControlSet m_controls;
    // Starts with both callbacks empty until setRuleListLink is called.
    RuleListLink m_link;
    // Empty and false until change mode sets them. A new rule leaves both at these defaults.
    QString m_changedRuleFile;
    bool m_changedRuleOn = false;
    // Starts false for each newly built editor.
    bool m_closing = false;
};
