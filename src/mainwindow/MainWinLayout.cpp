/*
 * Describes every main-window control in one constant table, which layoutTable hands to MainWin
 * for building its controls. Each entry gives a control's kind, name, place in the content area
 * and look. The macros stamp the two repeated shapes: pills and their labels in the indicator bar
 * (y 278, height 14), and phase lights and their labels (y 305, height 12). The runs and settings
 * later find these controls by name through the accessors in MainWin.h, so a renamed entry here
 * must be renamed there as well.
 */
#include "mainwindow/MainWin.h"

#include "platform/controls/Pictures.h"

using namespace Controls;

namespace {

constexpr FontDef kLucida12{"Lucida Grande", 12, false};
constexpr FontDef kLucida11{"Lucida Grande", 11, false};
constexpr FontDef kLucida10Bold{"Lucida Grande", 10, true};
constexpr FontDef kSystem12Bold{"System", 12, true};
constexpr FontDef kSystem9Bold{"System", 9, true};

constexpr QRgb kGreyText = 0xff505050;   // RGB(80, 80, 80)
constexpr QRgb kPillText = 0xffd6dbbf;   // RGB(214, 219, 191)
constexpr QRgb kLightText = 0xffbfbfbf;  // RGB(191, 191, 191)
// The same fill as MainWin::phaseColor(false), so each light starts out looking as it does when
// its phase is not going.
constexpr QRgb kBarFill = 0xffd6dbbf;    // RGB(214, 219, 191), also the idle phase light
constexpr QRgb kBarBorder = 0xffb1b1b1;  // RGB(177, 177, 177)
// The same colour as MainWin::settingOnColor(), the fill of a pill whose option is on.
constexpr QRgb kSettingOn = 0xff838675;  // RGB(131, 134, 117)
// The same fill as slotStandingColor gives SlotStanding::DueLater.
constexpr QRgb kSlotLater = 0xffc4a16a;  // RGB(196, 161, 106)
// The same fill as slotStandingColor gives SlotStanding::DueFirst, and the same colour as
// slotOnColor().
constexpr QRgb kSlotFirst = 0xff996633;  // RGB(153, 102, 51)

constexpr QSize kPillCorner{12, 16};
constexpr QSize kLightCorner{10, 16};

// The widths add up to 24 + 376 + 376 = 776, the file list's width, so the three columns span the
// list exactly.
const ListColumn kFileListColumns[] = {{" ", 24}, {"Source File", 376}, {"Target Folder", 376}};

// A pill's flags come only from `extra`, which is 0 or Hidden (the next-sort-time pill). Its fill
// is the caller's, and the runs may later repaint it.
#define PILL(nm, x, w, fillColour, extra) \
    {.kind = Kind::RoundRectangle, .name = nm, .geometry = {x, 278, w, 14}, .flags = extra, .fill = fillColour, .corner = kPillCorner}
// A label's flags are AlignCenter joined with `extra`, so a label that starts Hidden is still
// centred once it is shown. Most callers place a label 5 px right of its pill and 10 px narrower;
// the Auto Sort labels sit 6 px in.
#define PILL_LABEL(nm, x, w, txt, extra)                                                                        \
    {.kind = Kind::Label, .name = nm, .geometry = {x, 278, w, 14}, .text = txt, .font = kLucida10Bold,          \
     .flags = AlignCenter | (extra), .textColor = kPillText}
// Each light starts in kBarFill; showPhases repaints it with phaseColor as the run reports its
// phases.
#define LIGHT(nm, x, w) \
    {.kind = Kind::RoundRectangle, .name = nm, .geometry = {x, 305, w, 12}, .fill = kBarFill, .corner = kLightCorner}
#define LIGHT_LABEL(nm, x, w, txt)                                                                              \
    {.kind = Kind::Label, .name = nm, .geometry = {x, 305, w, 12}, .text = txt, .font = kSystem9Bold,           \
     .flags = AlignCenter, .textColor = kLightText}

// Three bands: the file list; the indicator bar with the rule count and the
// pills; the status area between "Preferences" and "Sort"/"Undo". Creation
// order is stacking order: labels over their pills, the canvases over all.
const ControlDef kControls[] = {
    {.kind = Kind::ListBox, .name = "FileListeBox", .geometry = {12, 12, 776, 258}, .font = kLucida12,
     .columns = kFileListColumns, .rowHeight = 20},
    {.kind = Kind::PushButton, .name = "SortButton", .geometry = {548, 313, 130, 20}, .text = "Sort",
     .font = kLucida12, .flags = Disabled},
    {.kind = Kind::PushButton, .name = "UndoButton", .geometry = {706, 313, 80, 18}, .text = "Undo",
     .font = kLucida11, .flags = Disabled},
    {.kind = Kind::PushButton, .name = "PrefButton", .geometry = {123, 313, 130, 20}, .text = "Preferences",
     .font = kLucida12},
    {.kind = Kind::RoundRectangle, .name = "BGAnzeige", .geometry = {12, 275, 776, 20}, .fill = kBarFill,
     .border = kBarBorder, .corner = {16, 16}},
    {.kind = Kind::Label, .name = "txtRuleInfo", .geometry = {26, 278, 230, 14},
     .text = "All 888 of 888 Rules are active .", .font = kLucida10Bold, .flags = AlignLeft, .textColor = kGreyText},
    PILL("BGaq", 724, 62, kSettingOn, 0),
    PILL_LABEL("txtAQ", 729, 52, "Auto Quit", 0),
    PILL("BGaf", 580, 78, kSettingOn, 0),
    PILL_LABEL("txtAF1", 585, 68, "Add to Batch", 0),
    PILL("BGAS2", 440, 70, kSlotLater, 0),
    PILL_LABEL("txtAS2", 446, 60, "Auto Sort 2", 0),
    PILL("BGAS1", 369, 70, kSlotLater, 0),
    PILL_LABEL("txtAS1", 375, 60, "Auto Sort 1", 0),
    PILL("BGNextSortTime", 266, 102, kSlotFirst, Hidden),
    PILL_LABEL("txtNextSortTime", 271, 92, "08:58  08/08/09", Hidden),
    PILL("BGas", 659, 64, kSettingOn, 0),
    PILL_LABEL("txtAS", 664, 54, "Auto Start", 0),
    PILL("BGSubFolder", 511, 68, kSettingOn, 0),
    PILL_LABEL("SubFolderFeld", 516, 58, "Subfolder", 0),
    {.kind = Kind::RoundRectangle, .name = "Rectangle1", .geometry = {285, 301, 230, 43}, .fill = kBarFill,
     .corner = {43, 43}},
    {.kind = Kind::Label, .name = "JobMonitorFeld", .geometry = {300, 320, 200, 20},
     .text = "Drop items in this window.", .font = kSystem12Bold, .flags = AlignCenter | StatusLine,
     .textColor = kGreyText},
    LIGHT("BGRead", 306, 54),
    LIGHT_LABEL("ReadDisplay", 308, 52, "Reading"),
    LIGHT("BGSort", 373, 62),
    LIGHT_LABEL("SortDisplay", 375, 60, "Ruling"),
    LIGHT("BGWrite", 440, 54),
    LIGHT_LABEL("WriteDisplay", 441, 52, "Writing"),
    {.kind = Kind::Canvas, .name = "Canvas3", .geometry = {285, 301, 231, 48}, .backdrop = &Pictures::JobMonitorOverlay},
    {.kind = Kind::Canvas, .name = "Canvas1", .geometry = {12, 275, 781, 25}, .backdrop = &Pictures::IndicatorBanner},
    {.kind = Kind::Canvas, .name = "Canvas2", .geometry = {772, 13, 24, 16}, .backdrop = &Pictures::BX16x16},
};

#undef PILL
#undef PILL_LABEL
#undef LIGHT
#undef LIGHT_LABEL

} // namespace

// Returns a span over the static array, so it stays valid while the program runs. Its order is the
// creation order, and so the stacking order.
std::span<const ControlDef> MainWin::layoutTable() { return kControls; }
