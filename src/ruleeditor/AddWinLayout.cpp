/*
 * Declares the rule editor window as a static table of 120 control definitions (kind, name,
 * rectangle, text, font, flags, colours, accessible name and input limits), together with the
 * extension menu's rows and a key list that runs parallel to those rows. Each entry names its
 * container by the name of an earlier entry, or nullptr for the form itself, and each container
 * appears in the table before the controls placed in it. AddWin::layoutTable hands the table out
 * as a span without copying it. AddWin::extensionKeys returns keys in the same order as the rows
 * that extensionMenuRows builds, so one row index selects both a menu row and its key.
 */
#include "ruleeditor/AddWin.h"

#include "platform/controls/Pictures.h"

#include <QByteArray>

using namespace Controls;

namespace {

// Each font is a family, a size and a bold flag. k12 is also fixed into every BUTTON, POPUP and
// FIELD entry, so only labels and the few hand-written entries pick another font.
constexpr FontDef k12{"Lucida Grande", 12, false};
constexpr FontDef k12Bold{"Lucida Grande", 12, true};
constexpr FontDef k11{"Lucida Grande", 11, false};
constexpr FontDef k10{"Lucida Grande", 10, false};

// QRgb values are 0xAARRGGBB with an opaque alpha byte. kBorder outlines every GROUP and the
// heading pill, kLineGrey colours the keyword link lines, and kPreview is the text colour of the
// subfolder-name preview labels.
constexpr QRgb kBlack = 0xff000000;
constexpr QRgb kDark = 0xff191919;        // RGB(25, 25, 25)
constexpr QRgb kPreview = 0xff3e3e3e;     // RGB(62, 62, 62)
constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kGroupFill = 0xffe7e7e7;   // RGB(231, 231, 231)
constexpr QRgb kLimitFill = 0xffebebeb;   // RGB(235, 235, 235)
constexpr QRgb kBoxFill = 0xffe1e1e1;     // RGB(225, 225, 225)
constexpr QRgb kPillFill = 0xffd9d9d9;    // RGB(217, 217, 217)
constexpr QRgb kBorder = 0xffb3b3b3;      // RGB(179, 179, 179)
constexpr QRgb kLineGrey = 0xff7f7f7f;    // RGB(127, 127, 127)

// Characters that would break a date subfolder's name.
constexpr const char *kPathCharacters = ":/\\";

// The 122 extensions of the extension menu, in row order from row 4.
constexpr const char *kExtensions[] = {
    "afm",  "ai",   "aif",  "aifc",  "aiff", "app",  "asp",  "aspx", "avi",   "au",   "bak",  "bin",  "bmp",
    "c",    "cat",  "cdf",  "cfm",   "css",  "csv",  "db",   "dfx",  "dic",   "dmg",  "doc",  "dot",  "dvi",
    "dxb",  "dxf",  "eps",  "flv",   "fm",   "fnt",  "fon",  "fot",  "gfx",   "gif",  "gtar", "gz",   "h",
    "hex",  "hlp",  "hqx",  "htm",   "html", "icn",  "icns", "ico",  "icon",  "idx",  "img",  "indd", "inf",
    "jpeg", "jpg",  "key",  "latex", "lbr",  "lha",  "lib",  "log",  "lzh",   "mac",  "mcs",  "mdb",  "mid",
    "midi", "mov",  "movie", "mp3",  "mp4",  "mpeg", "mpg",  "mpp",  "mpv",   "ori",  "pak",  "pdf",  "php",
    "pic",  "pict", "plist", "png",  "ppd",  "ppt",  "prj",  "ps",   "psd",   "qif",  "qt",   "qxd",  "ra",
    "ram",  "rar",  "rm",   "rsa",   "rtf",  "rtx",  "scpt", "sgm",  "sgml",  "sit",  "sitx", "snd",  "sql",
    "src",  "swf",  "tar",  "tex",   "tif",  "tiff", "tlx",  "ttf",  "txt",   "wav",  "wmv",  "xht",  "xhtml",
    "xls",  "xlsx", "xml",  "xsl",   "zip",
};
// Both extensionMenuRows and extensionKeys walk this array, so adding or dropping an extension
// fails the build until this count is changed with it.
static_assert(std::size(kExtensions) == 122);

// Builds the extension menu's row text: four fixed rows followed by one row per extension, each
// written with a leading dot. For example, "afm" becomes row 4, ".afm", and "zip" becomes the last
// row, 125.
const char *extensionMenuRows()
{
    // A function-local static is built once, on the first call, and is never changed afterwards.
    // That keeps the pointer returned below valid for the rest of the program, including the copy
    // that the FileExtensionMenu entry stores while kControls is being initialised.
    static const QByteArray rows = [] {
        // Rows are separated by "\n" with no trailing newline. Row 0 is the prompt, rows 1 and 3
        // are "-" rows, and row 2 is "Any File"; these match the keys Menu, Separator1, ANY and
        // Separator2 in extensionKeys.
        QByteArray r = "Choose a file extension ...\n-\nAny File\n-";
        for (const char *ext : kExtensions)
            r += QByteArray("\n.") + ext;
        return r;
    }();
    // The pointer refers into the static QByteArray above, so callers must not free it and may
    // keep it.
    return rows.constData();
}

// A rounded rectangle with a 16 by 16 corner, a kBorder outline and the given fill. It serves as a
// group box or as the grey backing of a display field. The last argument becomes the flags, for
// example Hidden on the four date-limit groups.
#define GROUP(parent, nm, x, y, w, h, fillColour, extra)                                                           \
    {.container = parent, .control = {.kind = Kind::RoundRectangle, .name = nm, .geometry = {x, y, w, h},         \
                                      .flags = extra, .fill = fillColour, .border = kBorder, .corner = {16, 16}}}
// The geometry arguments are x, y, width and height, on the same scale as the container's
// rectangle. For example, txtTargetFolder at (63,129) lies inside GroupBoxTargetFolder at
// (40,122,720,62).
#define LABEL(parent, nm, x, y, w, h, txt, fnt, extra, colour)                                                      \
    {.container = parent, .control = {.kind = Kind::Label, .name = nm, .geometry = {x, y, w, h}, .text = txt,      \
                                      .font = fnt, .flags = extra, .textColor = colour}}
// Every button uses k12; the last argument carries flags such as Disabled on ButtSaveTheRule or
// Hidden on ButtChangeTheRule.
#define BUTTON(parent, nm, x, y, w, h, txt, extra)                                                                 \
    {.container = parent, .control = {.kind = Kind::PushButton, .name = nm, .geometry = {x, y, w, h}, .text = txt, \
                                      .font = k12, .flags = extra}}
// The rows are one newline-separated string, and the starting row is an index into that string
// that counts the "-" rows as well. For example, MenuAutoDateSort starts at 5, which counts YYYY
// as 0 up to YYYY-MM-DD as 5.
#define POPUP(parent, nm, x, y, w, h, rows, access, row)                                                           \
    {.container = parent, .control = {.kind = Kind::PopupMenu, .name = nm, .geometry = {x, y, w, h}, .text = rows, \
                                      .font = k12},                                          \
     .accessibleName = access, .selectedRow = row}
// fieldDef limits what the field accepts. The keyword fields pass {}, so they keep FieldDef's own
// defaults, while the date and prefix/suffix fields use the definitions below.
#define FIELD(parent, nm, x, y, w, h, txt, extra, access, fieldDef)                                                \
    {.container = parent, .control = {.kind = Kind::TextField, .name = nm, .geometry = {x, y, w, h}, .text = txt, \
                                      .font = k12, .flags = extra},                                              \
     .accessibleName = access, .field = fieldDef}
// Each line is two pixels thick and grey. Its rectangle alone sets its direction: 27 by 2 for
// Line1 is horizontal, and 2 by 25 for Line4 is vertical. Line1 leads from the main keyword field
// to Line4, which joins Line2 (the AND row at y 420) to Line3 (the OR row at y 445). Line5 and
// Line6 carry those rows on to the second fields.
#define LINE(parent, nm, x, y, w, h)                                                                               \
    {.container = parent, .control = {.kind = Kind::Line, .name = nm, .geometry = {x, y, w, h}, .border = kLineGrey}, \
     .accessibleName = "Keyword link", .lineWidth = 2}

// Date fields: two digit places for a day or month, four for a year.
constexpr FieldDef kTwoDigits{.maxLength = 2, .digitsOnly = true};
// Years take up to four digits and nothing else.
constexpr FieldDef kFourDigits{.maxLength = 4, .digitsOnly = true};
// Current-date prefix and suffix: at most 24 characters, with ':', '/' and '\' refused so that the
// text cannot split or break the subfolder name.
constexpr FieldDef kPrefixSuffix24{.maxLength = 24, .refused = kPathCharacters};
// File-date prefix and suffix refuse the same path characters but set no length limit here.
constexpr FieldDef kPrefixSuffix{.refused = kPathCharacters};
// A day field is 24 by 20, centred, starts at "01" and accepts two digits.
#define DAY(parent, nm, x, y, access) FIELD(parent, nm, x, y, 24, 20, "01", AlignCenter, access, kTwoDigits)
// A month field has the same size, start text and limit as a day field; only the name and
// accessible name tell them apart.
#define MONTH(parent, nm, x, y, access) FIELD(parent, nm, x, y, 24, 20, "01", AlignCenter, access, kTwoDigits)
// A year field is wider, at 38, to fit four digits, and starts at "2010".
#define YEAR(parent, nm, x, y, access) FIELD(parent, nm, x, y, 38, 20, "2010", AlignCenter, access, kFourDigits)
// A small centred caption in k10 black, placed 16 above its date field. For example, txtCday at y
// 494 sits over FieldDayC at y 510.
#define CAPTION(parent, nm, x, y, txt) LABEL(parent, nm, x, y, 40, 14, txt, k10, AlignCenter, kBlack)

// The comparison menu rows are 0 "=", 1 ">", 2 "<", 3 ">=" and 4 "<=". Both MenuCDate and
// MenuMDate start at row 0.
constexpr const char *kCompare = "=\n>\n<\n>=\n<=";

// Creation order is stacking order; a contained control lies over its
// container. The backdrop picture lies over the whole form but lets every
// control beneath it show and take the mouse.
const NestedDef kControls[] = {
    // Bottom row, the missing-folder notice, target folder and copy groups.
    BUTTON(nullptr, "ButtCancelNewRule", 227, 614, 120, 20, "Cancel", 0),
    LABEL(nullptr, "PathInfoField", 17, 610, 206, 34,
          "The Target Folder does not exist.\nPlease choose a new Target Folder.", k12,
          AlignLeft | MultiLine | Hidden, kRed),
    BUTTON(nullptr, "ButtSaveTheRule", 474, 614, 120, 20, "Save the Rule", Disabled),
    BUTTON(nullptr, "ButtChangeTheRule", 473, 614, 120, 20, "Save changes", Hidden),
    GROUP(nullptr, "GroupBoxTargetFolder", 40, 122, 720, 62, kGroupFill, 0),
    LABEL("GroupBoxTargetFolder", "txtTargetFolder", 63, 129, 400, 14,
          "Choose a target folder to put the files for this Rule into:", k12Bold, AlignLeft, kDark),
    BUTTON("GroupBoxTargetFolder", "ButtChooseTargetFolder", 580, 155, 150, 20, "Choose a target folder", 0),
    GROUP("GroupBoxTargetFolder", "PathFieldBG", 78, 157, 480, 18, kBoxFill, 0),
    {.container = "PathFieldBG", .control = {.kind = Kind::Label, .name = "PathField", .geometry = {86, 159, 464, 14}, .font = k11,
                     .flags = AlignRight, .textColor = kBlack}, .accessibleName = "Target folder"},
    GROUP(nullptr, "GroupBoxCopy", 40, 192, 720, 30, kGroupFill, 0),
    {.container = "GroupBoxCopy", .control = {.kind = Kind::CheckBox, .name = "CopyStatusCheckBox", .geometry = {63, 200, 340, 16},
                      .font = k11}, .accessibleName = "Copy files, do not move the original files."},
    LABEL("CopyStatusCheckBox", "txtCopyStatus", 97, 200, 270, 16, "Copy files, do not move the original files.",
          k12Bold, AlignLeft, kDark),

    // Date-dependent subfolders: the mode menu over three groups at one place.
    GROUP(nullptr, "GroupBoxTimeSubfolder", 40, 230, 720, 148, kGroupFill, 0),
    POPUP("GroupBoxTimeSubfolder", "AutoDateMenu", 63, 243, 250, 20,
          "No Date-Dependent-Subfolders ...\n-\nSort by current Year, Month or Day\n-\n"
          "Sort automatically by date Created\nSort automatically by date Modified",
          "Date-dependent subfolders", 0),
    GROUP("GroupBoxTimeSubfolder", "GroupBoxDateSubfolders", 63, 275, 676, 90, kGroupFill, 0),
    LABEL("GroupBoxDateSubfolders", "txtDateSubfolders", 113, 305, 592, 48,
          "\u2022  creates a subfolder for current year, month or day and put the files in this subfolder.\n"
          "\u2022  creates a subfolder whose name contains the date created or modified of the files before the files\n"
          "    wil be sorted in to this subfolder.",
          k12, AlignLeft | MultiLine, kDark),
    LABEL("GroupBoxDateSubfolders", "txtDateSubfolders0", 83, 286, 192, 19, "Date-Dependent-Subfolders:", k12Bold,
          AlignLeft | MultiLine, kDark),
    GROUP("GroupBoxTimeSubfolder", "GroupBoxCurrentDate", 63, 275, 676, 90, kGroupFill, 0),
    FIELD("GroupBoxCurrentDate", "FieldCurrentDatePrefix", 132, 300, 110, 20, "", 0, "Current-date prefix",
          kPrefixSuffix24),
    GROUP("GroupBoxCurrentDate", "CurrentDateFolderNameMonitorBG", 376, 337, 350, 18, kBoxFill, 0),
    {.container = "CurrentDateFolderNameMonitorBG", .control = {.kind = Kind::Label, .name = "txtCurrentDateFolderNameMonitor",
                                        .geometry = {383, 338, 336, 16}, .font = k11, .flags = AlignLeft,
                                        .textColor = kPreview}, .accessibleName = "Current-date subfolder name"},
    POPUP("GroupBoxCurrentDate", "CurrentDateMenu", 410, 300, 133, 16, "  each Day\n  each Month\n  each Year",
          "Creates subfolders for", 0),
    LABEL("GroupBoxCurrentDate", "txtCurrentDateMenu", 248, 302, 150, 16, "Creates subfolders for:", k12,
          AlignRight, kBlack),
    LABEL("GroupBoxCurrentDate", "txtCurrentDatePrefix", 77, 302, 50, 16, "Prefix:", k12, AlignRight, kBlack),
    FIELD("GroupBoxCurrentDate", "FieldCurrentDateSuffix", 610, 300, 110, 20, "", 0, "Current-date suffix",
          kPrefixSuffix24),
    LABEL("GroupBoxCurrentDate", "txtCurrentDateSuffix", 550, 302, 50, 16, "Suffix:", k12, AlignRight, kBlack),
    LABEL("GroupBoxCurrentDate", "txtCurrentDateSubfolderName", 120, 338, 240, 16, "Template of the subfolder name:",
          k12, AlignRight, kBlack),
    GROUP("GroupBoxTimeSubfolder", "GroupBoxAutoDate", 63, 275, 676, 90, kGroupFill, 0),
    FIELD("GroupBoxAutoDate", "FieldPrefixAutoDateSort", 132, 300, 110, 20, "", 0, "File-date prefix", kPrefixSuffix),
    FIELD("GroupBoxAutoDate", "FieldSuffixAutoDateSort", 610, 300, 110, 20, "_Folder", 0, "File-date suffix",
          kPrefixSuffix),
    LABEL("GroupBoxAutoDate", "txtSuffixAutoDateSort", 550, 302, 50, 16, "Suffix:", k12, AlignRight, kDark),
    LABEL("GroupBoxAutoDate", "txtPrefixAutoDateSort", 77, 302, 50, 16, "Prefix:", k12, AlignRight, kDark),
    POPUP("GroupBoxAutoDate", "MenuAutoDateSort", 410, 300, 133, 20,
          "YYYY\nYYYY-MM\nYYYY_MM\nYYYY.MM\nYYYY MM\nYYYY-MM-DD\nYYYY_MM_DD\nYYYY.MM.DD\nYYYY MM DD",
          "Creates date format", 5),
    LABEL("GroupBoxAutoDate", "txtMenuAutoDateSort", 248, 302, 150, 16, "Creates date format:", k12, AlignRight,
          kDark),
    {.container = "GroupBoxAutoDate", .control = {.kind = Kind::Label, .name = "txtNewFolderNameMonitor1", .geometry = {357, 340, 336, 16},
                          .font = k11, .flags = AlignLeft | Disabled, .textColor = kPreview}, .accessibleName = "Subfolder name"},
    GROUP("GroupBoxAutoDate", "AutoDateFolderNameMonitorBG", 376, 337, 350, 18, kBoxFill, 0),
    {.container = "AutoDateFolderNameMonitorBG", .control = {.kind = Kind::Label, .name = "txtAutoDateFolderNameMonitor",
                                     .geometry = {383, 338, 336, 16}, .font = k11, .flags = AlignLeft,
                                     .textColor = kPreview}, .accessibleName = "File-date subfolder name"},
    LABEL("GroupBoxAutoDate", "txtAutoDateSubfolderName", 120, 338, 240, 16, "Template of the subfolder name:", k12,
          AlignRight, kDark),

    // Keywords: the main keyword forks into an AND row and an OR row.
    GROUP(nullptr, "GroupBoxKeywords", 40, 386, 720, 80, kGroupFill, 0),
    FIELD("GroupBoxKeywords", "FieldStringAnd1", 371, 410, 150, 20, "", Disabled, "First AND keyword", {}),
    FIELD("GroupBoxKeywords", "FieldStringOr1", 371, 436, 150, 20, "", Disabled, "First OR keyword", {}),
    LABEL("GroupBoxKeywords", "txtStringText", 63, 396, 190, 16, "Filename has the keywords:", k12Bold, AlignLeft,
          kDark),
    LINE("GroupBoxKeywords", "Line1", 282, 432, 27, 2),
    LINE("GroupBoxKeywords", "Line2", 311, 420, 20, 2),
    LINE("GroupBoxKeywords", "Line3", 311, 445, 20, 2),
    LINE("GroupBoxKeywords", "Line4", 310, 421, 2, 25),
    LABEL("GroupBoxKeywords", "txtStringText1", 336, 413, 26, 16, "AND", k12, AlignCenter, kBlack),
    LABEL("GroupBoxKeywords", "txtStringText11", 336, 439, 26, 16, "OR", k12, AlignCenter, kBlack),
    FIELD("GroupBoxKeywords", "FieldStringOr2", 580, 436, 150, 20, "", Disabled, "Second OR keyword", {}),
    FIELD("GroupBoxKeywords", "FieldStringAnd2", 580, 410, 150, 20, "", Disabled, "Second AND keyword", {}),
    LINE("GroupBoxKeywords", "Line5", 521, 420, 20, 2),
    LABEL("GroupBoxKeywords", "txtStringText12", 546, 413, 26, 16, "AND", k12, AlignCenter, kBlack),
    LINE("GroupBoxKeywords", "Line6", 521, 445, 20, 2),
    LABEL("GroupBoxKeywords", "txtStringText111", 546, 439, 26, 16, "OR", k12, AlignCenter, kBlack),
    FIELD("GroupBoxKeywords", "FieldStringMain", 102, 423, 180, 20, "", 0, "Main keyword", {}),

    // Date conditions: the menu, the picture and four date-limit groups.
    GROUP(nullptr, "GroupBoxCondition", 40, 474, 720, 128, kGroupFill, 0),
    POPUP("GroupBoxCondition", "ConditionMenu", 63, 530, 240, 20,
          "No Conditions ...\n-\nLimit Date Created\nLimit Date Modified\nLimit Date Created and Modified\n-\n"
          "Date Created Range\nDate Modified Range",
          "Date condition", 0),
    {.container = "GroupBoxCondition", .control = {.kind = Kind::Canvas, .name = "Canvas1", .geometry = {325, 480, 430, 115},
                           .backdrop = &Pictures::BGCon}, .accessibleName = "Date condition picture"},
    GROUP("Canvas1", "GroupBoxLimitDateM", 340, 540, 394, 44, kLimitFill, Hidden),
    POPUP("GroupBoxLimitDateM", "MenuMDate", 531, 558, 50, 18, kCompare, "Modification date comparison", 0),
    DAY("GroupBoxLimitDateM", "FieldDayM", 597, 558, "Modification day"),
    YEAR("GroupBoxLimitDateM", "FieldYearM", 684, 558, "Modification year"),
    MONTH("GroupBoxLimitDateM", "FieldMonthM", 640, 558, "Modification month"),
    CAPTION("GroupBoxLimitDateM", "txtMday", 589, 542, "Day"),
    CAPTION("GroupBoxLimitDateM", "txtMmonth", 633, 542, "Month"),
    CAPTION("GroupBoxLimitDateM", "txtMyear", 682, 542, "Year"),
    LABEL("GroupBoxLimitDateM", "txtFileDateM", 350, 559, 164, 16, "The file modification date is:", k12Bold,
          AlignLeft, kBlack),
    GROUP("Canvas1", "GroupBoxLimitDateC", 340, 492, 394, 44, kLimitFill, Hidden),
    POPUP("GroupBoxLimitDateC", "MenuCDate", 531, 510, 50, 18, kCompare, "Creation date comparison", 0),
    DAY("GroupBoxLimitDateC", "FieldDayC", 597, 510, "Creation day"),
    YEAR("GroupBoxLimitDateC", "FieldYearC", 684, 510, "Creation year"),
    MONTH("GroupBoxLimitDateC", "FieldMonthC", 640, 510, "Creation month"),
    CAPTION("GroupBoxLimitDateC", "txtCday", 589, 494, "Day"),
    CAPTION("GroupBoxLimitDateC", "txtCmonth", 633, 494, "Month"),
    CAPTION("GroupBoxLimitDateC", "txtCyear", 682, 494, "Year"),
    LABEL("GroupBoxLimitDateC", "txtFileDateC", 350, 511, 164, 16, "The file creation date is:", k12Bold, AlignLeft,
          kBlack),
    GROUP("Canvas1", "GroupBoxLimitDateCRange", 340, 499, 394, 78, kLimitFill, Hidden),
    DAY("GroupBoxLimitDateCRange", "FieldDayCRangeF", 413, 548, "Creation range from day"),
    YEAR("GroupBoxLimitDateCRange", "FieldYearCRangeF", 493, 548, "Creation range from year"),
    MONTH("GroupBoxLimitDateCRange", "FieldMonthCRangeF", 453, 548, "Creation range from month"),
    CAPTION("GroupBoxLimitDateCRange", "txtCday11", 405, 532, "Day"),
    CAPTION("GroupBoxLimitDateCRange", "txtCmonth11", 445, 532, "Month"),
    CAPTION("GroupBoxLimitDateCRange", "txtCyear11", 492, 532, "Year"),
    LABEL("GroupBoxLimitDateCRange", "txtFileDateC12", 351, 509, 260, 16, "The File Creation Date has the Range:",
          k12Bold, AlignLeft, kBlack),
    CAPTION("GroupBoxLimitDateCRange", "txtCyear112", 679, 532, "Year"),
    CAPTION("GroupBoxLimitDateCRange", "txtCmonth112", 632, 532, "Month"),
    CAPTION("GroupBoxLimitDateCRange", "txtCday112", 592, 532, "Day"),
    YEAR("GroupBoxLimitDateCRange", "FieldYearCRangeT", 680, 548, "Creation range to year"),
    MONTH("GroupBoxLimitDateCRange", "FieldMonthCRangeT", 640, 548, "Creation range to month"),
    DAY("GroupBoxLimitDateCRange", "FieldDayCRangeT", 600, 548, "Creation range to day"),
    LABEL("GroupBoxLimitDateCRange", "txtTo", 563, 551, 26, 16, "To:", k12Bold, AlignRight, kBlack),
    LABEL("GroupBoxLimitDateCRange", "txtFrom", 362, 551, 40, 16, "From:", k12Bold, AlignRight, kBlack),
    LABEL("GroupBoxCondition", "ConditionMenuDis", 372, 521, 330, 34,
          "To limit the file creation date or file modification date, please choose a condition from the condition "
          "menu.",
          k12, AlignCenter | MultiLine, kBlack),

    // Extension group at the top, under the heading pill.
    GROUP(nullptr, "GroupBoxEXT", 40, 50, 720, 64, kGroupFill, 0),
    LABEL("GroupBoxEXT", "txtSampleFile", 63, 60, 500, 14,
          "Choose a file extension or a sample file to create a new Rule for that file type:", k12Bold, AlignLeft,
          kDark),
    LABEL("GroupBoxEXT", "StaticText1", 77, 89, 90, 14, "File Extension:", k12, AlignRight, kBlack),
    GROUP("GroupBoxEXT", "PathFieldBG1", 180, 88, 120, 18, kBoxFill, 0),
    {.container = "PathFieldBG1", .control = {.kind = Kind::Label, .name = "ExtField", .geometry = {190, 90, 100, 14}, .font = k12Bold,
                      .flags = AlignCenter, .textColor = kBlack}, .accessibleName = "File extension"},
    BUTTON("GroupBoxEXT", "ButtChooseSampleFile", 580, 85, 150, 20, "Choose a sample file", 0),
    POPUP("GroupBoxEXT", "FileExtensionMenu", 352, 87, 160, 18, extensionMenuRows(), "File extension menu", 0),
    {.container = nullptr, .control = {.kind = Kind::RoundRectangle, .name = "BGRule", .geometry = {23, 18, 150, 22}, .fill = kPillFill,
               .border = kBorder, .corner = {20, 20}}, .accessibleName = "Heading"},
    LABEL("BGRule", "txtAddWin", 37, 21, 120, 14, "Create a new Rule", k12Bold, AlignLeft, kBlack),
    GROUP(nullptr, "GroupBoxLimitDateMRange", 340, 499, 394, 78, kLimitFill, Hidden),
    DAY("GroupBoxLimitDateMRange", "FieldDayMRangeF", 413, 548, "Modification range from day"),
    YEAR("GroupBoxLimitDateMRange", "FieldYearMRangeF", 493, 548, "Modification range from year"),
    MONTH("GroupBoxLimitDateMRange", "FieldMonthMRangeF", 453, 548, "Modification range from month"),
    CAPTION("GroupBoxLimitDateMRange", "txtCday12", 405, 532, "Day"),
    CAPTION("GroupBoxLimitDateMRange", "txtCmonth12", 445, 532, "Month"),
    CAPTION("GroupBoxLimitDateMRange", "txtCyear12", 492, 532, "Year"),
    LABEL("GroupBoxLimitDateMRange", "txtFileDateC11", 351, 509, 280, 16,
          "The File Modification Date has the Range:", k12Bold, AlignLeft, kDark),
    CAPTION("GroupBoxLimitDateMRange", "txtCyear111", 679, 532, "Year"),
    CAPTION("GroupBoxLimitDateMRange", "txtCmonth111", 632, 532, "Month"),
    CAPTION("GroupBoxLimitDateMRange", "txtCday111", 592, 532, "Day"),
    YEAR("GroupBoxLimitDateMRange", "FieldYearMRangeT", 680, 548, "Modification range to year"),
    MONTH("GroupBoxLimitDateMRange", "FieldMonthMRangeT", 640, 548, "Modification range to month"),
    DAY("GroupBoxLimitDateMRange", "FieldDayMRangeT", 600, 548, "Modification range to day"),
    LABEL("GroupBoxLimitDateMRange", "txtTo1", 563, 551, 26, 16, "To:", k12Bold, AlignRight, kDark),
    LABEL("GroupBoxLimitDateMRange", "txtFrom1", 362, 551, 40, 16, "From:", k12Bold, AlignRight, kDark),
    {.container = nullptr, .control = {.kind = Kind::Canvas, .name = "Canvas2", .geometry = {0, -1, 780, 648},
               .backdrop = &Pictures::BGAddWindow}, .accessibleName = "Rule editor backdrop"},
    {.container = nullptr, .control = {.kind = Kind::Label, .name = "txtAutoDate", .geometry = {326, 245, 420, 16},
                                       .text = "XXXXXXXXXX", .font = k12, .flags = AlignLeft, .textColor = kDark},
     .accessibleName = "What the date-dependent subfolder does"},
};
// The table holds 120 entries, and their order is their stacking order. Canvas2, the full-window
// backdrop, is the second-to-last entry, so only txtAutoDate is created over it. The three
// subfolder groups at (63,275,676,90) overlap exactly, and whichever one is shown covers the same
// place.
static_assert(std::size(kControls) == 120);

} // namespace

// A span over the static table: nothing is copied, and the span stays valid for the whole program.
std::span<const NestedDef> AddWin::layoutTable() { return kControls; }

// Builds keys in the same order as the extension menu's rows: the four fixed keys for rows 0 to 3,
// then the bare extension for each later row. For example, row 2 "Any File" maps to "ANY", and row
// 4 ".afm" maps to "afm".
QStringList AddWin::extensionKeys()
{
    QStringList keys{QStringLiteral("Menu"), QStringLiteral("Separator1"), QStringLiteral("ANY"),
                     QStringLiteral("Separator2")};
    for (const char *ext : kExtensions)
        keys.append(QString::fromLatin1(ext));
    return keys;
}
