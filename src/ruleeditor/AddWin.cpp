/*
 * Implements the rule editor window, which both adds a new rule and changes an existing one. A
 * single instance lives in a static QPointer. Opening builds the window, runs the open handlers
 * and then fills it; openForChange also records the rule file and on state that the change button
 * writes back. Handlers are bound through EventGuard only after the controls are built, and the
 * check methods enable the save buttons from the target path, the extension and the date preview.
 * Saving gathers the form into rule slot values, writes them through RuleFile, asks the link to
 * refresh and closes; every close passes through closeEvent, which clears the static pointer.
 */
#include "ruleeditor/AddWin.h"

#include "platform/controls/ScreenFit.h"

#include "engine/DateFolderNamer.h"
#include "intake/BatchIntake.h"
#include "platform/Clock.h"
#include "platform/EventGuard.h"
#include "platform/FileOps.h"
#include "platform/FindXT.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/controls/Choosers.h"
#include "platform/controls/FileDrops.h"
#include "rules/RuleFile.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

using namespace Controls;

namespace {

// Holds the open editor. It becomes null when the widget is destroyed, and closeEvent clears it
// even earlier.
QPointer<AddWin> &theWindow()
{
    static QPointer<AddWin> w;
    return w;
}

// The target path turns red when fillFromRule finds no target, and grey once a folder is taken
// with an extension set.
const QColor kPathRed(255, 0, 0);
const QColor kPathGrey(63, 63, 63);

// Readable names for the groups, which have no text of their own.
const std::pair<const char *, const char *> kGroupNames[] = {
    {"GroupBoxTargetFolder", "Target folder"},
    {"PathFieldBG", "Target folder path"},
    {"GroupBoxCopy", "Copy"},
    {"GroupBoxTimeSubfolder", "Date-dependent subfolders"},
    {"GroupBoxDateSubfolders", "About date-dependent subfolders"},
    {"GroupBoxCurrentDate", "Current-date subfolder"},
    {"CurrentDateFolderNameMonitorBG", "Current-date subfolder name"},
    {"GroupBoxAutoDate", "File-date subfolder"},
    {"AutoDateFolderNameMonitorBG", "File-date subfolder name"},
    {"GroupBoxKeywords", "Keywords"},
    {"GroupBoxCondition", "Date condition"},
    {"GroupBoxLimitDateM", "Modification date"},
    {"GroupBoxLimitDateC", "Creation date"},
    {"GroupBoxLimitDateCRange", "Creation date range"},
    {"GroupBoxLimitDateMRange", "Modification date range"},
    {"GroupBoxEXT", "File extension"},
    {"PathFieldBG1", "File extension box"},
};

// Zero-pads to at least two digits: 3 gives "03", 12 stays "12", and wider numbers are kept as
// they are.
QString today2(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

// ---- opening ------------------------------------------------------------

AddWin *AddWin::existing() { return theWindow(); }

AddWin *AddWin::instance(QWidget *parent, const QString &tempExt)
{
    // An open window is returned without running the open handlers again, so tempExt is ignored in
    // that case.
    if (AddWin *w = theWindow())
        return w; // an open editor is worked on as it is
    auto *w = new AddWin(parent);
    // The pointer is set before the open handlers run, so existing() already finds the window from
    // inside them.
    theWindow() = w; // the handlers that run while it is built reach it already
    w->runOpenHandlers(tempExt);
    w->Event_Open();
    return w;
}

AddWin *AddWin::openForNewRule(QWidget *parent)
{
    AddWin *w = instance(parent, QString());
    // A new rule starts on the first row of all four menus with an empty extension. Clearing the
    // rule file and the on flag leaves nothing for the change button to write to.
    w->AutoDateMenu()->setListIndex(0);
    w->CurrentDateMenu()->setListIndex(0);
    w->MenuAutoDateSort()->setListIndex(0);
    w->FileExtensionMenu()->setListIndex(0);
    w->ExtField()->setText(QString());
    w->m_changedRuleFile.clear();
    w->m_changedRuleOn = false;
    w->showInFront();
    return w;
}

AddWin *AddWin::openForChange(QWidget *parent, const QString &ruleFilePath, bool ruleOn, const Rule &rule)
{
    // A change needs the rule file it is saved into; without one the editor
    // would be left in change mode with nothing to change.
    if (ruleFilePath.isEmpty())
        return nullptr;
    // The rule's extension is passed so that a freshly built window opens its extension menu on
    // the matching row.
    AddWin *w = instance(parent, rule.XT);
    w->m_changedRuleFile = ruleFilePath;
    w->m_changedRuleOn = ruleOn;
    w->fillFromRule(rule);
    w->showInFront();
    return w;
}

void AddWin::fillFromRule(const Rule &rule)
{
    ExtField()->setText(rule.XT);
    PathField()->setText(rule.TargetPath);
    CopyStatusCheckBox()->setChecked(rule.CopyStatus);
    FieldStringMain()->setText(rule.KeyWordMain);
    FieldStringAnd1()->setText(rule.KeyWordA1);
    FieldStringAnd2()->setText(rule.KeyWordA2);
    FieldStringOr1()->setText(rule.KeyWordO1);
    FieldStringOr2()->setText(rule.KeyWordO2);
    setRow(CurrentDateMenu(), rule.CurrentDateMenu);
    FieldCurrentDatePrefix()->setText(rule.CurrentDatePrefix);
    FieldCurrentDateSuffix()->setText(rule.CurrentDateSuffix);
    setRow(ConditionMenu(), rule.ConditionMenu);

    // Dates are taken apart by position: day, month, year; a range is its
    // from date followed by its to date. Short texts give short pieces.
    auto single = [](const QString &date, TextField *day, TextField *year, TextField *month) {
        // For example "03112020" gives day "03", month "11" and year "2020". The year is always
        // the last four characters, so a longer text still gives its tail as the year.
        day->setText(date.left(2));
        year->setText(date.right(4));
        month->setText(date.mid(2, 2));
    };
    auto range = [](const QString &date, TextField *dayF, TextField *monthF, TextField *yearF, TextField *dayT,
                    TextField *monthT, TextField *yearT) {
        // A range is two dates of eight characters each: "0111202030112020" runs from
        // "01","11","2020" to "30","11","2020".
        dayF->setText(date.left(2));
        monthF->setText(date.mid(2, 2));
        yearF->setText(date.mid(4, 4));
        dayT->setText(date.mid(8, 2));
        monthT->setText(date.mid(10, 2));
        yearT->setText(date.right(4));
    };
    single(rule.DateC, FieldDayC(), FieldYearC(), FieldMonthC());
    setRow(MenuCDate(), rule.DateCMenu);
    single(rule.DateM, FieldDayM(), FieldYearM(), FieldMonthM());
    setRow(MenuMDate(), rule.DateMMenu);
    range(rule.DateCRange, FieldDayCRangeF(), FieldMonthCRangeF(), FieldYearCRangeF(), FieldDayCRangeT(),
          FieldMonthCRangeT(), FieldYearCRangeT());
    range(rule.DateMRange, FieldDayMRangeF(), FieldMonthMRangeF(), FieldYearMRangeF(), FieldDayMRangeT(),
          FieldMonthMRangeT(), FieldYearMRangeT());
    setRow(AutoDateMenu(), rule.AutoDateMenu);
    setRow(MenuAutoDateSort(), rule.AutoDateSortMenu);
    FieldPrefixAutoDateSort()->setText(rule.AutoDatePrefix);
    FieldSuffixAutoDateSort()->setText(rule.AutoDateSuffix);

    // The target folder test.
    if (targetExists()) {
        ButtChangeTheRule()->setEnabled(true);
        PathInfoField()->hide();
        if (AutoDateMenu()->listIndex() != 0 && txtCurrentDateFolderNameMonitor()->text().isEmpty())
            ButtChangeTheRule()->setEnabled(false);
    } else {
        ButtChangeTheRule()->setEnabled(false);
        PathField()->setTextColor(kPathRed);
        PathInfoField()->show();
    }
    // The window switches to change mode: the save button is hidden and the change button takes
    // its place.
    ButtSaveTheRule()->hide();
    ButtChangeTheRule()->show();
    txtAddWin()->setText(QStringLiteral("Change the Rule"));
}

void AddWin::setRow(PopupMenu *menu, const QString &storedRow)
{
    // A hand-edited file may name a row the menu does not have: such a rule
    // opens on the first row.
    const long long row = RuleFile::leadingNumber(storedRow);
    // For example a stored "7" on a menu of five rows opens on row 0, as does any negative number.
    menu->setListIndex(row >= 0 && row < menu->count() ? static_cast<int>(row) : 0);
}

void AddWin::showInFront()
{
    show();
    raise();
    activateWindow();
}

// ---- building -----------------------------------------------------------

AddWin::AddWin(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) // no close box, no zoom
{
    // The widget is deleted after it closes, which nulls the QPointer, so the next opening builds
    // a fresh form.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AddWin"));
    // The window is modal only to its parent window, and only when a parent is given.
    if (parent)
        setWindowModality(Qt::WindowModal);
    Layout();
    CreateControls();
}

void AddWin::Layout()
{
    setWindowTitle(QStringLiteral("Add a new Rule"));
    setFixedSize(800, 650);
    Controls::centreOnScreen(this);
}

void AddWin::CreateControls()
{
    // m_controls maps each control name to its widget; the accessible names below are looked up
    // through it.
    m_controls = Controls::buildNested(this, layoutTable());
    for (const auto &[name, readable] : kGroupNames)
        m_controls.widget(QString::fromUtf8(name))->setAccessibleName(QString::fromUtf8(readable));

    // Handlers are bound only now, after every design value is in place, so
    // building raises none of them.
    bindHandlers();
    // Tab reaches every control in reading order; disabled and hidden ones
    // are passed over.
    Controls::finishWindow(this);
}

void AddWin::bindHandlers()
{
// Each handler runs inside EventGuard::run under its own name, for buttons, menus, text fields and
// key presses alike.
#define ACTION(button, handler)                                                                                        \
    connect(button(), &QPushButton::clicked, this, [this] { EventGuard::run(#handler, [this] { handler(); }); })
#define CHANGE(popup, handler) popup()->onChange = [this] { EventGuard::run(#handler, [this] { handler(); }); }
#define TEXTCHANGE(field, handler) field()->onTextChange = [this] { EventGuard::run(#handler, [this] { handler(); }); }
// The handler's result is returned to the field; swallow starts false, so a key passes through
// unless the handler returns true.
#define KEYDOWN(field, handler)                                                                                        \
    field()->onKeyDown = [this](const QString &key) {                                                                  \
        bool swallow = false;                                                                                          \
        EventGuard::run(#handler, [&] { swallow = handler(key); });                                                    \
        return swallow;                                                                                                \
    }

    ACTION(ButtCancelNewRule, ButtCancelNewRule_Action);
    ACTION(ButtSaveTheRule, ButtSaveTheRule_Action);
    ACTION(ButtChangeTheRule, ButtChangeTheRule_Action);
    ACTION(ButtChooseTargetFolder, ButtChooseTargetFolder_Action);
    CHANGE(AutoDateMenu, AutoDateMenu_Change);
    TEXTCHANGE(FieldCurrentDatePrefix, FieldCurrentDatePrefix_TextChange);
    KEYDOWN(FieldCurrentDatePrefix, FieldCurrentDatePrefix_KeyDown);
    CHANGE(CurrentDateMenu, CurrentDateMenu_Change);
    TEXTCHANGE(FieldCurrentDateSuffix, FieldCurrentDateSuffix_TextChange);
    KEYDOWN(FieldCurrentDateSuffix, FieldCurrentDateSuffix_KeyDown);
    KEYDOWN(FieldPrefixAutoDateSort, FieldPrefixAutoDateSort_KeyDown);
    TEXTCHANGE(FieldPrefixAutoDateSort, FieldPrefixAutoDateSort_TextChange);
    KEYDOWN(FieldSuffixAutoDateSort, FieldSuffixAutoDateSort_KeyDown);
    TEXTCHANGE(FieldSuffixAutoDateSort, FieldSuffixAutoDateSort_TextChange);
    CHANGE(MenuAutoDateSort, MenuAutoDateSort_Change);
    TEXTCHANGE(FieldStringAnd1, FieldStringAnd1_TextChange);
    TEXTCHANGE(FieldStringOr1, FieldStringOr1_TextChange);
    TEXTCHANGE(FieldStringOr2, FieldStringOr2_TextChange);
    TEXTCHANGE(FieldStringAnd2, FieldStringAnd2_TextChange);
    TEXTCHANGE(FieldStringMain, FieldStringMain_TextChange);
    CHANGE(ConditionMenu, ConditionMenu_Change);
// Binds the lost-focus handler of each field in ADDWIN_DATE_FIELDS; this macro does not use the
// list's second argument.
#define LOSTFOCUS(field, rule)                                                                                         \
    field()->onLostFocus = [this] { EventGuard::run(#field "_LostFocus", [this] { field##_LostFocus(); }); };
    ADDWIN_DATE_FIELDS(LOSTFOCUS)
    ACTION(ButtChooseSampleFile, ButtChooseSampleFile_Action);
    CHANGE(FileExtensionMenu, FileExtensionMenu_Change);

#undef LOSTFOCUS
#undef KEYDOWN
#undef TEXTCHANGE
#undef CHANGE
#undef ACTION
}

void AddWin::runOpenHandlers(const QString &tempExt)
{
    // The extension menu is filled from tempExt after the two drop targets are set up, and the
    // date field open handlers run last.
    EventGuard::run("GroupBoxTargetFolder_Open", [this] { GroupBoxTargetFolder_Open(); });
    EventGuard::run("GroupBoxEXT_Open", [this] { GroupBoxEXT_Open(); });
    EventGuard::run("FileExtensionMenu_Open", [&] { FileExtensionMenu_Open(tempExt); });
#define OPEN(field, rule) EventGuard::run(#field "_Open", [this] { field##_Open(); });
    ADDWIN_DATE_FIELDS(OPEN)
#undef OPEN
}

void AddWin::Event_Open()
{
    setWindowOpacity(0.99);
    setFocus(); // the window itself, so that no field holds the focus
}

// ---- closing ------------------------------------------------------------

void AddWin::ButtCancelNewRule_Action()
{
    // The window is set back to add mode, then closeEditor marks the close as its own so
    // closeEvent does not run Cancel a second time.
    ButtChangeTheRule()->hide();
    ButtSaveTheRule()->show();
    closeEditor();
}

void AddWin::closeEditor()
{
    // The flag is set before close() so closeEvent can tell the editor's own close from the window
    // manager's.
    m_closing = true;
    close();
}

void AddWin::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        // The window manager's close leaves the editor the way "Cancel"
        // does; Cancel's own close call is refused while this one runs, and
        // this one completes it.
        EventGuard::run("ButtCancelNewRule_Action", [this] { ButtCancelNewRule_Action(); });
        m_closing = true;
    }
    // The close is always accepted; the editor has no unsaved-changes question.
    event->accept();
    // The window is deleted later; from now on the next opening builds a
    // new one.
    if (theWindow() == this)
        theWindow() = nullptr;
    // closed is emitted on every close, whether it came from Cancel, Escape, a save or the window
    // manager.
    emit closed();
}

void AddWin::keyPressEvent(QKeyEvent *event)
{
    // Escape presses "Cancel"; Return presses no button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // click() raises clicked, so Escape takes the same guarded path as a mouse press on
        // Cancel.
        ButtCancelNewRule()->click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- saving -------------------------------------------------------------

RuleFile::Slots AddWin::ruleValues(bool on) const
{
    using namespace RuleFile;
    // Booleans are stored as "True" and "False", and each menu as its row number in decimal, which
    // setRow reads back when the editor reopens.
    const auto truth = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    const auto row = [](const PopupMenu *menu) { return QString::number(menu->listIndex()); };
    // The stored dates first; every text goes in as the form shows it.
    const QString dateC = DateMerger(FieldDayC()->text(), FieldMonthC()->text(), FieldYearC()->text());
    const QString dateM = DateMerger(FieldDayM()->text(), FieldMonthM()->text(), FieldYearM()->text());
    const QString rangeC =
        DateMerger(FieldDayCRangeF()->text(), FieldMonthCRangeF()->text(), FieldYearCRangeF()->text())
        + DateMerger(FieldDayCRangeT()->text(), FieldMonthCRangeT()->text(), FieldYearCRangeT()->text());
    const QString rangeM =
        DateMerger(FieldDayMRangeF()->text(), FieldMonthMRangeF()->text(), FieldYearMRangeF()->text())
        + DateMerger(FieldDayMRangeT()->text(), FieldMonthMRangeT()->text(), FieldYearMRangeT()->text());

    Slots s;
    s[RuleStatus] = truth(on);
    s[EXT] = ExtField()->text();
    s[RuleFile::TargetPath] = PathField()->text();
    s[CopyOnly] = truth(CopyStatusCheckBox()->isChecked());
    s[RuleFile::AutoDateMenu] = row(AutoDateMenu());
    s[RuleFile::CurrentDatePrefix] = FieldCurrentDatePrefix()->text();
    s[RuleFile::CurrentDateSuffix] = FieldCurrentDateSuffix()->text();
    s[RuleFile::CurrentDateMenu] = row(CurrentDateMenu());
    s[RuleFile::AutoDateSortMenu] = row(MenuAutoDateSort());
    s[RuleFile::AutoDatePrefix] = FieldPrefixAutoDateSort()->text();
    s[RuleFile::AutoDateSuffix] = FieldSuffixAutoDateSort()->text();
    s[StrMain] = FieldStringMain()->text();
    s[StrA1] = FieldStringAnd1()->text();
    s[StrA2] = FieldStringAnd2()->text();
    s[StrO1] = FieldStringOr1()->text();
    s[StrO2] = FieldStringOr2()->text();
    s[RuleFile::ConditionMenu] = row(ConditionMenu());
    s[LimitDateC] = dateC;
    s[LimitDateCMenu] = row(MenuCDate());
    s[LimitDateM] = dateM;
    s[LimitDateMMenu] = row(MenuMDate());
    s[LimitDateCRange] = rangeC;
    s[LimitDateMRange] = rangeM;
    return s; // the two stamps are set by the writer
}

void AddWin::ButtSaveTheRule_Action()
{
    const QString folder = Paths::rulesFolder();
    // The new file takes the place after the listed rules.
    const int listed = m_link.listedRules ? m_link.listedRules()
                                          : static_cast<int>(RuleFile::ruleFileNames(folder).size());
    const RuleFile::NewRuleFile written =
        RuleFile::writeNewRuleFile(folder, listed, RuleFile::pairsInWritingOrder(ruleValues(true)));
    if (!written.ok()) {
        // When the writer reports no file path, the message names the rules folder instead.
        saveFailed(written.path.isEmpty() ? folder : written.path, written.result);
        return;
    }
    afterSave();
}

void AddWin::ButtChangeTheRule_Action()
{
    // The file the editor was opened for, with the state the list showed;
    // one that was removed meanwhile is written anew at its path.
    const WriteResult written =
        RuleFile::writeRuleFile(m_changedRuleFile, RuleFile::pairsInWritingOrder(ruleValues(m_changedRuleOn)));
    if (!written.ok()) {
        saveFailed(m_changedRuleFile, written);
        return;
    }
    // The editor is returned to add mode before it closes.
    ButtSaveTheRule()->show();
    ButtChangeTheRule()->hide();
    txtAddWin()->setText(QStringLiteral("Create a new Rule"));
    afterSave();
}

void AddWin::saveFailed(const QString &file, const WriteResult &result)
{
    // Nothing was written and nothing is rebuilt: the editor stays open with
    // the user's values, to be saved again or cancelled.
    QString reason = result.message;
    // A failure without a message still gives the user a reason.
    if (reason.isEmpty())
        reason = QStringLiteral("it could not be written");
    Messages::show(QStringLiteral("The Rule could not be saved to ''%1'': %2").arg(file, reason));
}

void AddWin::afterSave()
{
    // The list is rebuilt before the editor closes; without a refresh link, only the close
    // happens.
    if (m_link.refreshAfterSave)
        m_link.refreshAfterSave();
    closeEditor();
}

// ---- target folder ------------------------------------------------------

void AddWin::bringToFront()
{
    raise();
    activateWindow();
}

void AddWin::GroupBoxTargetFolder_Open()
{
    // Each drop on the target group runs its handler through EventGuard.
    FileDrops::accept(GroupBoxTargetFolder(), [this](const QByteArray &uriList) {
        EventGuard::run("GroupBoxTargetFolder_DropObject", [&] { GroupBoxTargetFolder_DropObject(uriList); });
    });
}

void AddWin::GroupBoxTargetFolder_DropObject(const QByteArray &uriList)
{
    bringToFront();
    const FirstDroppedItem item = firstDroppedItem(uriList);
    // Only a folder is taken as the target. A name that cannot be shown gets a message, and any
    // other drop is ignored. The check runs after every drop.
    if (item.path && FileOps::isFolder(*item.path))
        takeTargetFolder(*item.path);
    else if (item.unrepresentable)
        Messages::show(unrepresentableText(1));
    itemCheck();
}

void AddWin::ButtChooseTargetFolder_Action()
{
    // The chooser answers later; the guarded pointer turns the answer into a no-op if the editor
    // was destroyed in the meantime.
    QPointer<AddWin> self(this);
    Choosers::chooseFolder(
        ButtChooseTargetFolder(),
        [self](const QString &path) {
            if (self)
                EventGuard::run("ButtChooseTargetFolder_Action", [&] { self->targetFolderChosen(path); });
        },
        PathField()->text());
}

void AddWin::targetFolderChosen(const QString &path)
{
    // Only a folder that is there is taken (a name the chooser could not
    // render faithfully names none).
    if (!path.isEmpty() && FileOps::isFolder(path))
        takeTargetFolder(path);
    itemCheck();
    update();
}

void AddWin::takeTargetFolder(const QString &folder)
{
    PathInfoField()->hide();
    PathField()->setText(Paths::asFolderPath(folder));
    // Save is enabled only when both the path and the extension are set, and the grey colour is
    // set in that case only.
    if (PathField()->text().isEmpty() || ExtField()->text().isEmpty()) {
        ButtSaveTheRule()->setEnabled(false);
    } else {
        ButtSaveTheRule()->setEnabled(true);
        PathField()->setTextColor(kPathGrey);
    }
}

// ---- save-button checks -------------------------------------------------

void AddWin::setSaveButtons(bool enabled)
{
    // Both buttons take the same state; the current mode decides which one of them is visible.
    ButtSaveTheRule()->setEnabled(enabled);
    ButtChangeTheRule()->setEnabled(enabled);
}

bool AddWin::targetExists() const
{
    // Only an absolute path names an item; any existing item counts.
    const QString path = PathField()->text();
    return path.startsWith(QLatin1Char('/')) && FileOps::exists(path);
}

void AddWin::menuCheck()
{
    // This check always needs a current-date preview, whatever the subfolder mode.
    setSaveButtons(targetExists() && !PathField()->text().isEmpty() && !ExtField()->text().isEmpty()
                   && !txtCurrentDateFolderNameMonitor()->text().isEmpty());
}

void AddWin::previewCheck()
{
    // This is the same test without the empty-path check, which the absolute-path test in
    // targetExists already covers.
    setSaveButtons(targetExists() && !ExtField()->text().isEmpty()
                   && !txtCurrentDateFolderNameMonitor()->text().isEmpty());
}

void AddWin::itemCheck()
{
    // Unlike the other two checks, this one does not test that the target exists, and it needs the
    // preview only for row 2. For example, path "/a", extension "jpg" and row 0 with an empty
    // preview enable saving.
    bool complete = !PathField()->text().isEmpty() && !ExtField()->text().isEmpty();
    if (AutoDateMenu()->listIndex() == 2)
        complete = complete && !txtCurrentDateFolderNameMonitor()->text().isEmpty();
    setSaveButtons(complete);
}

// ---- date-dependent subfolders ------------------------------------------

void AddWin::AutoDateMenu_Change()
{
    // All three groups are hidden first, so exactly one is shown for rows 0, 2, 4 and 5, and none
    // for any other row.
    GroupBoxDateSubfolders()->hide();
    GroupBoxCurrentDate()->hide();
    GroupBoxAutoDate()->hide();
    switch (AutoDateMenu()->listIndex()) {
    case 0:
        GroupBoxDateSubfolders()->show();
        txtAutoDate()->setText(QString());
        break;
    case 2:
        GroupBoxCurrentDate()->show();
        txtAutoDate()->setText(
            QStringLiteral("Creates a subfolder for current date and puts the files in that subfolder."));
        break;
    case 4:
        GroupBoxAutoDate()->show();
        txtAutoDate()->setText(QStringLiteral("Creates a subfolder whose name includes creation date of the files."));
        break;
    case 5:
        GroupBoxAutoDate()->show();
        txtAutoDate()->setText(
            QStringLiteral("Creates a subfolder whose name includes modification date of the files."));
        break;
    default:
        break; // a separator row: no group, the help line stays
    }
    menuCheck();
    update();
}

void AddWin::currentDatePreview()
{
    const QDate today = Clock::now().date();
    const int row = CurrentDateMenu()->listIndex();
    // Only rows 0 to 2 are named. Any other row, or a nullopt name, leaves the preview text as it
    // was before the check runs.
    if (row >= 0 && row <= 2) {
        // The same naming the sort runs use for a current-date subfolder.
        const std::optional<QString> name =
            DateFolderNamer::MakeDateFolderName(QStringLiteral("2"), QString::number(row), today,
                                                FieldCurrentDatePrefix()->text(), FieldCurrentDateSuffix()->text());
        if (name)
            txtCurrentDateFolderNameMonitor()->setText(*name);
    }
    previewCheck();
}

void AddWin::fileDateTemplate()
{
    // The preview shows the pattern text of the selected row, such as "YYYY-MM", rather than a
    // real date.
    txtAutoDateFolderNameMonitor()->setText(FieldPrefixAutoDateSort()->text() + MenuAutoDateSort()->selectedText()
                                            + FieldSuffixAutoDateSort()->text());
}

bool AddWin::refusesPathKey(const QString &key)
{
    // True means the key is refused: a colon, a slash or a backslash.
    return key == QLatin1String(":") || key == QLatin1String("/") || key == QLatin1String("\\");
}

// ---- keywords -----------------------------------------------------------

void AddWin::chainStep(TextField *field, TextField *next)
{
    // The next field is usable only while this one has text. Emptying this field also empties and
    // disables the next, so clearing And1 empties And2.
    if (!field->text().isEmpty()) {
        next->setEnabled(true);
    } else {
        next->setText(QString());
        next->setEnabled(false);
    }
}

void AddWin::FieldStringMain_TextChange()
{
    if (!FieldStringMain()->text().isEmpty()) {
        FieldStringAnd1()->setEnabled(true);
        FieldStringOr1()->setEnabled(true);
    } else {
        // Emptying the main keyword clears and disables all four extra fields, so no extra keyword
        // is saved without a main one.
        for (TextField *f : {FieldStringAnd1(), FieldStringAnd2(), FieldStringOr1(), FieldStringOr2()}) {
            f->setText(QString());
            f->setEnabled(false);
        }
    }
    colonRule(FieldStringMain());
}

void AddWin::FieldStringAnd1_TextChange()
{
    chainStep(FieldStringAnd1(), FieldStringAnd2());
    colonRule(FieldStringAnd1());
}

void AddWin::FieldStringOr1_TextChange()
{
    chainStep(FieldStringOr1(), FieldStringOr2());
    colonRule(FieldStringOr1());
}

void AddWin::colonRule(TextField *field)
{
    // The text is cut at the first colon and the rest is dropped, so "ab:cd" becomes "ab". The cut
    // text has no colon, so any text change it raises stops at this test.
    const qsizetype colon = field->text().indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    // The field is cut before the message is up, so nothing behind the
    // message still holds the colon.
    field->setText(field->text().left(colon));
    Messages::show(QStringLiteral("Please don't use the character '':'' !"));
    update();
}

// ---- date conditions ----------------------------------------------------

void AddWin::ConditionMenu_Change()
{
    ConditionMenuDis()->hide();
    GroupBoxLimitDateC()->hide();
    GroupBoxLimitDateM()->hide();
    // Both date boxes are reset to their two-box positions on every change, so a box moved for a
    // single condition does not stay moved.
    const int boxTop = windowPosition(GroupBoxCondition()).y();
    setWindowTop(GroupBoxLimitDateC(), boxTop + 18);
    setWindowTop(GroupBoxLimitDateM(), boxTop + 66);
    GroupBoxLimitDateCRange()->hide();
    GroupBoxLimitDateMRange()->hide();
    switch (ConditionMenu()->listIndex()) {
    case 0:
        ConditionMenuDis()->show();
        break;
    case 2:
        setWindowTop(GroupBoxLimitDateC(), boxTop + 41);
        GroupBoxLimitDateC()->show();
        break;
    case 3:
        setWindowTop(GroupBoxLimitDateM(), boxTop + 41);
        GroupBoxLimitDateM()->show();
        break;
    case 4:
        GroupBoxLimitDateC()->show();
        GroupBoxLimitDateM()->show();
        break;
    case 6:
        GroupBoxLimitDateCRange()->show();
        break;
    case 7:
        GroupBoxLimitDateMRange()->show();
        break;
    default:
        break; // a separator row shows neither the hint nor a group
    }
    update();
}

// ---- date fields --------------------------------------------------------

namespace {

// A day or month: empty or out of 1..max becomes today's, then one digit
// gets a leading "0". The text is written only when it changes.
void dayOrMonthRule(TextField *field, int max, int todays)
{
    QString text = field->text();
    // For example "7" in a month field becomes "07", while "13" or an empty text becomes today's
    // month.
    const long long value = RuleFile::leadingNumber(text);
    if (text.isEmpty() || value > max || value < 1)
        text = today2(todays);
    if (text.size() == 1)
        text = QLatin1Char('0') + text;
    if (text != field->text())
        field->setText(text);
}

} // namespace

void AddWin::applyDayRule(TextField *field) { dayOrMonthRule(field, 31, Clock::now().date().day()); }

void AddWin::applyMonthRule(TextField *field) { dayOrMonthRule(field, 12, Clock::now().date().month()); }

void AddWin::applyYearRule(TextField *field)
{
    const QString text = field->text();
    const long long value = RuleFile::leadingNumber(text);
    // An empty year or one below 1500 becomes the current year; larger values are kept as typed,
    // with no upper limit.
    if (text.isEmpty() || value < 1500)
        field->setText(QString::number(Clock::now().date().year()));
}

QString AddWin::DateMerger(const QString &day, const QString &month, const QString &year)
{
    const QDate today = Clock::now().date();
    // Gives the same result as dayOrMonthRule but returns the text instead of writing a field. For
    // example ("5", "", "99") gives "05", then today's month padded to two digits, then the
    // current year.
    auto part = [](QString text, int max, int todays) {
        const long long value = RuleFile::leadingNumber(text);
        if (text.isEmpty() || value > max || value < 1)
            text = QString::number(todays);
        if (text.size() == 1)
            text = QLatin1Char('0') + text;
        return text;
    };
    QString y = year;
    if (y.isEmpty() || RuleFile::leadingNumber(y) < 1500)
        y = QString::number(today.year());
    return part(day, 31, today.day()) + part(month, 12, today.month()) + y;
}

// ---- extension ----------------------------------------------------------

int AddWin::rowLookup(const QString &key) const
{
    // The match ignores case and the first matching row wins. An empty key, or one that no row
    // lists, gives row 0.
    if (key.isEmpty())
        return 0;
    for (int i = 0; i < ExtensionArray.size(); ++i)
        if (ExtensionArray.at(i).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

void AddWin::FileExtensionMenu_Open(const QString &tempExt)
{
    ExtensionArray = extensionKeys(); // replaces, never adds to, what was there
    FileExtensionMenu()->setListIndex(rowLookup(tempExt));
}

void AddWin::FileExtensionMenu_Change()
{
    const int row = FileExtensionMenu()->listIndex();
    QString ext = FileExtensionMenu()->selectedText();
    // Only the first dot is removed, so ".jpg" becomes "jpg". Row 0 always gives an empty
    // extension and row 2 always gives "ANY", whatever their text.
    const qsizetype dot = ext.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        ext.remove(dot, 1);
    if (row == 0)
        ext.clear();
    else if (row == 2)
        ext = QStringLiteral("ANY");
    ExtField()->setText(ext);
    menuCheck();
}

void AddWin::GroupBoxEXT_Open()
{
    FileDrops::accept(GroupBoxEXT(), [this](const QByteArray &uriList) {
        EventGuard::run("GroupBoxEXT_DropObject", [&] { GroupBoxEXT_DropObject(uriList); });
    });
}

void AddWin::takeSampleName(const QString &name)
{
    const QString ext = FindXT(name);
    // When no row lists the extension, the menu falls back to row 0 while the field keeps the
    // extension found.
    FileExtensionMenu()->setListIndex(rowLookup(ext));
    // The extension as found, also where no row lists it or in another case.
    ExtField()->setText(ext);
}

void AddWin::ButtChooseSampleFile_Action()
{
    QPointer<AddWin> self(this);
    // The same guard as for the folder chooser: an answer that arrives after the editor is gone
    // does nothing.
    Choosers::chooseFile(ButtChooseSampleFile(), [self](const QString &path) {
        if (self)
            EventGuard::run("ButtChooseSampleFile_Action", [&] { self->sampleFileChosen(path); });
    });
}

void AddWin::sampleFileChosen(const QString &path)
{
    // An empty path, such as a cancelled chooser, changes nothing but still reruns the check.
    if (!path.isEmpty())
        takeSampleName(QFileInfo(path).fileName());
    itemCheck();
    update();
}

void AddWin::GroupBoxEXT_DropObject(const QByteArray &uriList)
{
    bringToFront();
    const FirstDroppedItem item = firstDroppedItem(uriList);
    // A dropped folder sets the extension to "ANY", and an existing file gives its own extension.
    // A name that cannot be shown gets a message, and anything else is ignored.
    if (item.path && FileOps::isFolder(*item.path)) {
        ExtField()->setText(QStringLiteral("ANY"));
        FileExtensionMenu()->setListIndex(rowLookup(QStringLiteral("ANY")));
    } else if (item.path && FileOps::exists(*item.path)) {
        takeSampleName(QFileInfo(*item.path).fileName());
    } else if (item.unrepresentable) {
        Messages::show(unrepresentableText(1));
    }
    itemCheck();
}
