/*
 * Describes every control of the preferences window as data: each ControlDef gives a kind, a name
 * and a rectangle, and as needed text, font, flags, colours, corner size, list columns or a
 * backdrop picture. The tables are grouped into sections, each tagged with the window or one of
 * the tab panel's pages, and layoutSections hands them out in building order. The names are the
 * keys that other code looks controls up by, such as
 * get<Controls::RoundRectangle>("AutoSortGroup1") or "ButtChooseFolderAS%1" with the slot number
 * filled in, so renaming an entry here means changing those lookups too. A page can be named by
 * more than one section, so its controls are built in section order, not all together.
 */
#include "preferences/PrefWin.h"

#include "platform/controls/Pictures.h"

using namespace Controls;

namespace {

// Fonts as family, point size and a flag that is set only in the Bold variants. kLG12 is the
// common text font, kLG13Bold serves the two slot titles and the options header, and kLG12Bold
// serves only the hidden rule-order notice.
constexpr FontDef kLG11{"Lucida Grande", 11, false};
// Used for the last and next sort time value labels of both slots.
constexpr FontDef kLG11Bold{"Lucida Grande", 11, true};
constexpr FontDef kLG12{"Lucida Grande", 12, false};
constexpr FontDef kLG12Bold{"Lucida Grande", 12, true};
constexpr FontDef kLG13Bold{"Lucida Grande", 13, true};
// Used only by the two on/off boxes, AutoSort1CB and AutoSort2CB, whose own text is empty; the
// title pill beside each box carries the words.
constexpr FontDef kSystem12{"System", 12, false};

// Colours are 32-bit ARGB with a fully opaque alpha byte. Both folder labels start black and read
// "No source folder."; that text is no absolute path, so watchedFolderPresent fails on it, and
// ticking a slot's box before a folder is chosen clears the box again and recolours the label with
// kMissingFolderColour.
constexpr QRgb kBlack = 0xff000000;
// Used only for the hidden rule-order notice at the top of the Rules page.
constexpr QRgb kRed = 0xffff0000;
// Text colour of the two slot titles on their grey pills; AutoSortCB_Action enables or disables
// title and pill together with the box.
constexpr QRgb kTitleGreen = 0xffbeff00; // RGB(190, 255, 0)
// Used only for the one-pixel separator line above the window's bottom buttons.
constexpr QRgb kLineGrey = 0xff7f7f7f;   // RGB(127, 127, 127)
// Corner rounding shared by every RoundRectangle here, the header strip and title pills as much as
// the large groups.
constexpr QSize kCorner{16, 16};

// The interval rows; "-" rows are separators that keep their row numbers.
constexpr const char *kIntervalRows = "5 mins\n10 mins\n15 mins\n20 mins\n30 mins\n45 mins\n-\n"
                                      "hour\n2 hours\n5 hours\n12 hours\n-\n"
                                      "Day\n2 Days\n3 Days\n5 Days\n-\n"
                                      "Week\n2 Weeks\n3 Weeks\n-\nMonth";

// The rule list's 29 columns (RuleListRow): seven shown, 740 pixels in all,
// the others hidden and moving with their rows.
const ListColumn kRuleListColumns[] = {
    {"On", 26, ColumnCheckBox},
    {"File Extension", 108},
    {"Target Folder \u2026 <Subfolder>", 298},
    {"Copy", 58},
    {"Keyword", 78},
    {"Subfolder", 84},
    {"Subfolder Name", 0, ColumnHidden},
    {"Target Folder Path", 0, ColumnHidden},
    {"Rule File Name", 0, ColumnHidden},
    {"KW", 0, ColumnHidden},
    {"KWA1", 0, ColumnHidden},
    {"KWA2", 0, ColumnHidden},
    {"KWO1", 0, ColumnHidden},
    {"KWO2", 0, ColumnHidden},
    {"SubfolderNameMenuIDX", 0, ColumnHidden},
    {"SubfolderNameONLY", 0, ColumnHidden},
    {"Date Limit", 88},
    {"", 0, ColumnHidden}, {"", 0, ColumnHidden}, {"", 0, ColumnHidden}, {"", 0, ColumnHidden},
    {"", 0, ColumnHidden}, {"", 0, ColumnHidden}, {"", 0, ColumnHidden}, {"", 0, ColumnHidden},
    {"", 0, ColumnHidden}, {"", 0, ColumnHidden}, {"", 0, ColumnHidden}, {"", 0, ColumnHidden},
};

// The tab panel comes first. Its newline-separated titles give three pages in the order Rules,
// Options, Auto Sort, and every later section except the window's last one places controls on
// those pages. It runs from y 5 to 350, above the separator line at 357.
const ControlDef kWindowFirst[] = {
    {.kind = Kind::TabPanel, .name = "TabMenu", .geometry = {15, 5, 770, 345}, .text = "Rules\nOptions\nAuto Sort",
     .font = kLG12},
};

// Rules page controls built before the list. The notice label and the icon in kRulesIcon sit side
// by side above the list and both start hidden; the two delete buttons start disabled while New
// Rule starts enabled. All three buttons lie at y 318, below the list's bottom edge at 304.
const ControlDef kRulesFirst[] = {
    {.kind = Kind::Label, .name = "PrefWinInfoDisplay", .geometry = {60, 34, 400, 16},
     .text = "Saving the Rule Order ...", .font = kLG12Bold, .flags = AlignLeft | Hidden, .textColor = kRed},
    {.kind = Kind::PushButton, .name = "ButtDeleteAll", .geometry = {636, 318, 120, 18}, .text = "Delete all Rules",
     .font = kLG12, .flags = Disabled},
    {.kind = Kind::PushButton, .name = "ButtDelete", .geometry = {468, 318, 120, 18}, .text = "Delete Rule",
     .font = kLG12, .flags = Disabled},
    {.kind = Kind::PushButton, .name = "ButtSave", .geometry = {47, 318, 120, 18}, .text = "New Rule ...",
     .font = kLG12},
};

// The options panel: four rows 28 pixels apart; the quit row is built before
// the login row, which lies above it on the screen.
const ControlDef kOptions[] = {
    {.kind = Kind::RoundRectangle, .name = "RoundRectangle1", .geometry = {100, 107, 600, 160}, .fill = 0xffe9e9e9,
     .border = 0xffb2b2b2, .corner = kCorner},
    {.kind = Kind::CheckBox, .name = "SubFolderStatusCheckBox", .geometry = {203, 149, 450, 16}, .text = "",
     .font = kLG11},
    {.kind = Kind::Label, .name = "txtSubFolderStatus", .geometry = {238, 149, 400, 16},
     .text = "Search subfolders for files too.", .font = kLG12, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::CheckBox, .name = "AddFilesStatusCheckBox", .geometry = {203, 177, 450, 16}, .text = "",
     .font = kLG11},
    {.kind = Kind::Label, .name = "txtAddFilesStatus", .geometry = {238, 177, 400, 16},
     .text = "On drop, add files to a batch.", .font = kLG12, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::CheckBox, .name = "AutoQuitStatusCheckBox", .geometry = {203, 233, 450, 16}, .text = "",
     .font = kLG11},
    {.kind = Kind::Label, .name = "txtAutoQuitStatus", .geometry = {238, 233, 400, 16},
     .text = "Quit the Application automatically after the job is completed.", .font = kLG12, .flags = AlignLeft,
     .textColor = kBlack},
    {.kind = Kind::CheckBox, .name = "StartupStatusCheckBox", .geometry = {203, 205, 450, 16}, .text = "",
     .font = kLG11},
    {.kind = Kind::Label, .name = "txtStartupStatus", .geometry = {238, 205, 400, 16},
     .text = "Start the application at login.", .font = kLG12, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::RoundRectangle, .name = "BGMainAppOptions", .geometry = {100, 107, 600, 24}, .fill = 0xffcbcbcb,
     .border = 0xffb2b2b2, .corner = kCorner},
    {.kind = Kind::Label, .name = "AddOptionsText", .geometry = {200, 110, 400, 18},
     .text = "Main Application Settings", .font = kLG13Bold, .flags = AlignCenter, .textColor = 0xff333333},
};

// The two watch-slot groups.
const ControlDef kAutoSort[] = {
// Watch slot 1, in its order of building.
    {.kind = Kind::RoundRectangle, .name = "AutoSortGroup1", .geometry = {30, 44, 740, 140}, .fill = 0xffefefef, .border = 0xffb2b2b2, .corner = kCorner},
    {.kind = Kind::RoundRectangle, .name = "AS1FolderPathBG", .geometry = {91, 94, 650, 18}, .fill = 0xffe5e5e5, .border = 0xffb2b2b2, .corner = kCorner},
    {.kind = Kind::Label, .name = "AS1FolderPath", .geometry = {100, 96, 632, 14}, .text = "No source folder.", .font = kLG11, .flags = AlignRight, .textColor = kBlack},
    {.kind = Kind::CheckBox, .name = "AutoSort1CB", .geometry = {48, 58, 160, 18}, .text = "", .font = kSystem12},
    {.kind = Kind::RoundRectangle, .name = "bgAS1", .geometry = {70, 58, 126, 18}, .fill = 0xff7f7f7f, .border = 0xff585858, .corner = kCorner},
    {.kind = Kind::Label, .name = "txtAS1", .geometry = {83, 59, 100, 16}, .text = "Auto Sort 1", .font = kLG13Bold, .flags = AlignCenter, .textColor = kTitleGreen},
    {.kind = Kind::Label, .name = "txtChooseFolderAS1", .geometry = {213, 67, 350, 14}, .text = "Choose a folder which you want to be sorted automatically:", .font = kLG12, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::RoundRectangle, .name = "bgTimeLastSortAS11", .geometry = {511, 152, 230, 18}, .fill = 0xffe5e5e5, .border = 0xff7f7f7f, .corner = kCorner},
    {.kind = Kind::RoundRectangle, .name = "bgmonitor1", .geometry = {91, 123, 297, 18}, .fill = 0xffe5e5e5, .border = 0xffb2b2b2, .corner = kCorner},
    {.kind = Kind::Label, .name = "txtEachTimeAS1", .geometry = {106, 125, 190, 14}, .text = "Monitor the source folder every:", .font = kLG12, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::PopupMenu, .name = "AS1TimeMenu", .geometry = {301, 123, 110, 16}, .text = kIntervalRows, .font = kLG12},
    {.kind = Kind::RoundRectangle, .name = "bgTimeLastSortAS1", .geometry = {617, 152, 126, 18}, .fill = 0xffcbcbcb, .border = 0xff7f7f7f, .corner = kCorner},
    {.kind = Kind::Label, .name = "txtAS1LastSort", .geometry = {625, 154, 110, 14}, .text = "Last Sort time", .font = kLG11Bold, .flags = AlignLeft, .textColor = 0xff333333},
    {.kind = Kind::RoundRectangle, .name = "bgTimeNextSortAS11", .geometry = {511, 123, 230, 18}, .fill = 0xffe5e0c0, .border = 0xff7f7f7f, .corner = kCorner},
    {.kind = Kind::RoundRectangle, .name = "bgTimeNextSortAS1", .geometry = {617, 123, 126, 18}, .fill = 0xff996633, .border = 0xff7f7f7f, .corner = kCorner},
    {.kind = Kind::Label, .name = "txtAS1NextSort", .geometry = {625, 125, 110, 14}, .text = "Next Sort time", .font = kLG11Bold, .flags = AlignLeft, .textColor = 0xffe0e6cb},
    {.kind = Kind::PushButton, .name = "ButtChooseFolderAS1", .geometry = {589, 64, 150, 16}, .text = "Choose source folder", .font = kLG12},
    {.kind = Kind::CheckBox, .name = "AS1SubFolderCB", .geometry = {93, 154, 160, 16}, .text = "", .font = kLG11},
    {.kind = Kind::Label, .name = "txtAS1SubFolderCB", .geometry = {120, 154, 130, 16}, .text = "Sort subfolders too.", .font = kLG12, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::PushButton, .name = "ButtLogFolderAS1", .geometry = {304, 152, 80, 16}, .text = "Log files", .font = kLG12},
    {.kind = Kind::Label, .name = "txtTimeNextSortAS1", .geometry = {527, 125, 90, 14}, .text = "New Sort time:", .font = kLG11, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::Label, .name = "txtTimeLastSortAS1", .geometry = {527, 154, 90, 14}, .text = "Last Sort time:", .font = kLG11, .flags = AlignLeft, .textColor = kBlack},
    // Watch slot 2: 152 pixels lower, built in an order of its own.
    {.kind = Kind::RoundRectangle, .name = "AutoSortGroup2", .geometry = {30, 196, 740, 140}, .fill = 0xffefefef, .border = 0xffb2b2b2, .corner = kCorner},
    {.kind = Kind::CheckBox, .name = "AutoSort2CB", .geometry = {48, 210, 160, 18}, .text = "", .font = kSystem12},
    {.kind = Kind::RoundRectangle, .name = "bgAS2", .geometry = {70, 210, 126, 18}, .fill = 0xff7f7f7f, .border = 0xff585858, .corner = kCorner},
    {.kind = Kind::Label, .name = "txtAS2", .geometry = {83, 211, 100, 16}, .text = "Auto Sort 2", .font = kLG13Bold, .flags = AlignCenter, .textColor = kTitleGreen},
    {.kind = Kind::PushButton, .name = "ButtChooseFolderAS2", .geometry = {589, 216, 150, 16}, .text = "Choose source folder", .font = kLG12},
    {.kind = Kind::RoundRectangle, .name = "AS2FolderPathBG", .geometry = {91, 246, 650, 18}, .fill = 0xffe5e5e5, .border = 0xffb2b2b2, .corner = kCorner},
    {.kind = Kind::Label, .name = "AS2FolderPath", .geometry = {100, 248, 632, 14}, .text = "No source folder.", .font = kLG11, .flags = AlignRight, .textColor = kBlack},
    {.kind = Kind::RoundRectangle, .name = "bgTimeNextSortAS21", .geometry = {511, 275, 230, 18}, .fill = 0xffe5e0c0, .border = 0xff7f7f7f, .corner = kCorner},
    {.kind = Kind::RoundRectangle, .name = "bgTimeNextSortAS2", .geometry = {617, 275, 126, 18}, .fill = 0xff996633, .border = 0xff7f7f7f, .corner = kCorner},
    {.kind = Kind::Label, .name = "txtAS2NextSort", .geometry = {625, 277, 110, 14}, .text = "Next Sort time", .font = kLG11Bold, .flags = AlignLeft, .textColor = 0xffe0e6cb},
    {.kind = Kind::RoundRectangle, .name = "bgmonitor2", .geometry = {91, 275, 297, 18}, .fill = 0xffe5e5e5, .border = 0xffb2b2b2, .corner = kCorner},
    {.kind = Kind::Label, .name = "txtEachTimeAS2", .geometry = {106, 277, 190, 14}, .text = "Monitor the source folder every:", .font = kLG12, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::PopupMenu, .name = "AS2TimeMenu", .geometry = {301, 275, 110, 16}, .text = kIntervalRows, .font = kLG12},
    {.kind = Kind::RoundRectangle, .name = "bgTimeLastSortAS21", .geometry = {511, 304, 230, 18}, .fill = 0xffe5e5e5, .border = 0xff7f7f7f, .corner = kCorner},
    {.kind = Kind::RoundRectangle, .name = "bgTimeLastSortAS2", .geometry = {617, 304, 126, 18}, .fill = 0xffcbcbcb, .border = 0xff7f7f7f, .corner = kCorner},
    {.kind = Kind::Label, .name = "txtAS2LastSort", .geometry = {625, 306, 110, 14}, .text = "Last Sort time", .font = kLG11Bold, .flags = AlignLeft, .textColor = 0xff333333},
    {.kind = Kind::Label, .name = "txtChooseFolderAS2", .geometry = {213, 219, 350, 14}, .text = "Choose a folder which you want to be sorted automatically:", .font = kLG12, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::CheckBox, .name = "AS2SubFolderCB", .geometry = {93, 306, 160, 16}, .text = "", .font = kLG11},
    {.kind = Kind::Label, .name = "txtAS2SubFolderCB", .geometry = {120, 306, 130, 16}, .text = "Sort subfolders too.", .font = kLG12, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::PushButton, .name = "ButtLogFolderAS2", .geometry = {304, 304, 80, 16}, .text = "Log files", .font = kLG12},
    {.kind = Kind::Label, .name = "txtTimeNextSortAS2", .geometry = {527, 277, 90, 14}, .text = "New Sort time:", .font = kLG11, .flags = AlignLeft, .textColor = kBlack},
    {.kind = Kind::Label, .name = "txtTimeLastSortAS2", .geometry = {527, 306, 90, 14}, .text = "Last Sort time:", .font = kLG11, .flags = AlignLeft, .textColor = kBlack},
};

// Its 740-pixel width equals the seven shown column widths, 26 + 108 + 298 + 58 + 78 + 84 + 88,
// and the 22 hidden columns have width 0. Rows are 18 pixels high; the list runs from y 58 to 304,
// between the notice at 34 and the buttons at 318.
const ControlDef kRulesList[] = {
    {.kind = Kind::ReorderListBox, .name = "RuleList", .geometry = {30, 58, 740, 246}, .font = kLG12,
     .columns = kRuleListColumns, .rowHeight = 18},
};
// The Auto Sort backdrop covers both watch-slot groups, starting 3 pixels left of and above
// AutoSortGroup1 at (30, 44) and reaching past AutoSortGroup2's right edge at 770 and bottom edge
// at 336. Finding the slot for a drop uses only the groups' rectangles, never this canvas.
const ControlDef kAutoSortCanvas[] = {
    {.kind = Kind::Canvas, .name = "Canvas1", .geometry = {27, 41, 750, 300}, .backdrop = &Pictures::BGAS},
};
// Backdrop of the options panel, starting 3 pixels left of and above RoundRectangle1 at (100, 107)
// and reaching 11 pixels past its right edge and 9 pixels past its bottom.
const ControlDef kOptionsCanvas[] = {
    {.kind = Kind::Canvas, .name = "Canvas2", .geometry = {97, 104, 614, 172}, .backdrop = &Pictures::BGMainOP},
};
// Icon for the rule-order notice: it ends at x 55, just left of the label at x 60, and like the
// label it starts hidden.
const ControlDef kRulesIcon[] = {
    {.kind = Kind::Canvas, .name = "PrefWinInfoDisplayIcon", .geometry = {31, 31, 24, 22}, .flags = Hidden,
     .backdrop = &Pictures::ICRO},
};

// Window-level controls below the tab panel: the three buttons share y 367, and the 806-pixel line
// at y 357 starts 2 pixels left of the origin. The button names match the handlers
// ButtSavePreferences_Action and ResetButton_Action. Cancel sits beside Save Changes, and Factory
// Reset sits on the far left.
const ControlDef kWindowLast[] = {
    {.kind = Kind::PushButton, .name = "ButtSavePreferences", .geometry = {626, 367, 140, 20}, .text = "Save Changes",
     .font = kLG12},
    {.kind = Kind::PushButton, .name = "ResetButton", .geometry = {34, 367, 140, 20}, .text = "Factory Reset",
     .font = kLG12},
    {.kind = Kind::PushButton, .name = "ButtCancelPreferences", .geometry = {457, 367, 140, 20}, .text = "Cancel",
     .font = kLG12},
    {.kind = Kind::Line, .name = "Line1", .geometry = {-2, 357, 806, 1}, .border = kLineGrey},
};

// The order of building: the tab panel, the controls of its pages, the list,
// the pictures, and the buttons and line at the foot of the window.
const PrefWin::LayoutSection kSections[] = {
    {PrefWin::kWindow, kWindowFirst},
    {PrefWin::kRulesPage, kRulesFirst},
    {PrefWin::kOptionsPage, kOptions},
    {PrefWin::kAutoSortPage, kAutoSort},
    {PrefWin::kRulesPage, kRulesList},
    {PrefWin::kAutoSortPage, kAutoSortCanvas},
    {PrefWin::kOptionsPage, kOptionsCanvas},
    {PrefWin::kRulesPage, kRulesIcon},
    {PrefWin::kWindow, kWindowLast},
};

} // namespace

// Returns a view of the static table, so the span stays valid for the program's whole life. Its
// nine sections are read front to back, which makes the table's order the order in which controls
// are built.
std::span<const PrefWin::LayoutSection> PrefWin::layoutSections() { return kSections; }
