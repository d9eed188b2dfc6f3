/*
 * Holds the About window's designed controls as one constant table of eight entries, each giving
 * kind, name, place, size, font, alignment and colour, and hands it out through layoutTable(). The
 * names here are the strings the window's getters look up in its control set.
 */
#include "startup/AboutPelmoria.h"

#include "platform/controls/Pictures.h"

using namespace Controls;

namespace {

// The System face serves only the group box; the two captions take the bold Helvetica, and the
// link labels and the version label take the plain one.
constexpr FontDef kSystem12{"System", 12, false};
constexpr FontDef kHelvetica12{"Helvetica", 12, false};
constexpr FontDef kHelvetica12Bold{"Helvetica", 12, true};
constexpr QRgb kBlack = 0xff000000;
// Opaque pure blue, given only to the two link labels, which start with empty text.
constexpr QRgb kLinkBlue = 0xff0000ff;

// Creation order is stacking order. The address labels stand at their
// designed places; the open handler centres them under each other.
const ControlDef kControls[] = {
    {.kind = Kind::GroupBox, .name = "GroupBox1", .geometry = {30, 244, 740, 74}, .font = kSystem12},
    {.kind = Kind::Label, .name = "StaticText5", .geometry = {654, 251, 100, 18}, .text = "Home Page:",
     .font = kHelvetica12Bold, .flags = AlignRight, .textColor = kBlack},
    {.kind = Kind::Label, .name = "StaticText7", .geometry = {654, 285, 100, 18}, .text = "Email:",
     .font = kHelvetica12Bold, .flags = AlignRight, .textColor = kBlack},
    {.kind = Kind::Label, .name = "StaticText8", .geometry = {373, 298, 380, 18}, .text = "",
     .font = kHelvetica12, .flags = AlignRight, .textColor = kLinkBlue},
    {.kind = Kind::Label, .name = "StaticText6", .geometry = {373, 264, 380, 18}, .text = "",
     .font = kHelvetica12, .flags = AlignRight, .textColor = kLinkBlue},
    {.kind = Kind::Canvas, .name = "Canvas1", .geometry = {271, 327, 16, 16}, .backdrop = &Pictures::BX16x16},
    {.kind = Kind::Label, .name = "AppVersion", .geometry = {660, 17, 100, 12}, .text = "Version",
     .font = kHelvetica12, .flags = AlignRight, .textColor = kBlack},
    {.kind = Kind::Canvas, .name = "Canvas2", .geometry = {766, 14, 16, 16}, .backdrop = &Pictures::BX16x16},
};

} // namespace

// The span views the static array, so it stays valid for the whole run and holds all eight
// entries.
std::span<const ControlDef> AboutPelmoria::layoutTable() { return kControls; }
