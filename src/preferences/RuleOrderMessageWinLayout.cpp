#include "preferences/RuleOrderMessageWin.h"

using namespace Controls;

namespace {

constexpr QRgb kBlack = 0xff000000;

const ControlDef kControls[] = {
    {.kind = Kind::PushButton, .name = "ButtOk", .geometry = {216, 112, 90, 18}, .text = "Ok",
     .font = {"Lucida Grande", 12, false}},
    {.kind = Kind::PushButton, .name = "ButtCancel", .geometry = {95, 112, 90, 18}, .text = "Cancel",
     .font = {"Lucida Grande", 12, false}},
    {.kind = Kind::Label, .name = "txtMessage1", .geometry = {20, 14, 360, 30},
     .text = "The Rule Order has been changed.\nDo yau want to save the Rule Order ?", .font = {"Lucida Grande", 12, true},
     .flags = AlignCenter | MultiLine, .textColor = kBlack},
    {.kind = Kind::Label, .name = "txtMessage2", .geometry = {20, 60, 360, 14},
     .text = "Click on button ''Cancel'' to hold the old Rule Order or", .font = {"Lucida Grande", 11, false},
     .flags = AlignCenter, .textColor = kBlack},
    {.kind = Kind::Label, .name = "txtMessage3", .geometry = {20, 77, 360, 14},
     .text = "click on button ''Ok'' to save the new Rule Order.", .font = {"Lucida Grande", 11, false},
     .flags = AlignCenter, .textColor = kBlack},
};

} // namespace

std::span<const ControlDef> RuleOrderMessageWin::layoutTable() { return kControls; }
