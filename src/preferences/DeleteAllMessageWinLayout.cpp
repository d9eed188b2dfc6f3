#include "preferences/DeleteAllMessageWin.h"

using namespace Controls;

namespace {

constexpr QRgb kBlack = 0xff000000;

const ControlDef kControls[] = {
    {.kind = Kind::PushButton, .name = "ButtOk", .geometry = {216, 112, 90, 18}, .text = "Ok",
     .font = {"Lucida Grande", 12, false}},
    {.kind = Kind::PushButton, .name = "ButtCancel", .geometry = {95, 112, 90, 18}, .text = "Cancel",
     .font = {"Lucida Grande", 12, false}},
    {.kind = Kind::Label, .name = "txtMessage1", .geometry = {20, 26, 360, 16},
     .text = "Do yau want to delete all the Rules ?", .font = {"Lucida Grande", 12, true},
     .flags = AlignCenter, .textColor = kBlack},
    {.kind = Kind::Label, .name = "txtMessage2", .geometry = {20, 54, 360, 14},
     .text = "Click on button ''Cancel'' to hold all the Rules or", .font = {"Lucida Grande", 11, false},
     .flags = AlignCenter, .textColor = kBlack},
    {.kind = Kind::Label, .name = "txtMessage3", .geometry = {20, 71, 360, 14},
     .text = "click on button ''Ok'' to delete all the Rules.", .font = {"Lucida Grande", 11, false},
     .flags = AlignCenter, .textColor = kBlack},
};

} // namespace

std::span<const ControlDef> DeleteAllMessageWin::layoutTable() { return kControls; }
