/*
 * Describes the message window's four designed controls: three centred text lines, a bold first
 * line and two smaller ones of which the middle may wrap, above one Ok button.
 */
#include "startup/MessageWin.h"

using namespace Controls;

namespace {

// Opaque black for all three labels; the button's entry sets no colour.
constexpr QRgb kBlack = 0xff000000;

// The three texts are placeholders that every caller replaces.
const ControlDef kControls[] = {
    {.kind = Kind::PushButton, .name = "ButtOk", .geometry = {155, 112, 90, 18}, .text = "Ok",
     .font = {"Lucida Grande", 12, false}},
    {.kind = Kind::Label, .name = "txtMessage1", .geometry = {20, 26, 360, 16}, .text = "xxxxxxxx",
     .font = {"Lucida Grande", 12, true}, .flags = AlignCenter, .textColor = kBlack},
    {.kind = Kind::Label, .name = "txtMessage2", .geometry = {20, 54, 360, 14}, .text = "xxxxxx",
     .font = {"Lucida Grande", 11, false}, .flags = AlignCenter | MultiLine, .textColor = kBlack},
    {.kind = Kind::Label, .name = "txtMessage3", .geometry = {20, 71, 360, 14}, .text = "xxxx",
     .font = {"Lucida Grande", 11, false}, .flags = AlignCenter, .textColor = kBlack},
};

} // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const ControlDef> MessageWin::layoutTable() { return kControls; }
