#include "platform/controls/MessageWin.h"

#include "platform/controls/ConfirmWin.h"

using namespace Controls;
using namespace Controls::SmallWindowLayout;

namespace {

// The three texts are placeholders that every caller replaces.
const ControlDef kControls[] = {
    okButton(155),
    heading("xxxxxxxx"),
    line2("xxxxxx", /*lower=*/false, MultiLine),
    line3("xxxx"),
};

} // namespace

std::span<const ControlDef> MessageWin::layoutTable() { return kControls; }
