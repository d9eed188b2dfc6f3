/*
 * Supplies the controls of the single-rule delete confirmation: Ok and Cancel buttons, a heading
 * and two lines of text, which layoutTable hands out.
 */
#include "preferences/DeleteMessageWin.h"

using namespace Controls;
using namespace Controls::SmallWindowLayout;

namespace {

const ControlDef kControls[] = {
    okButton(),
    cancelButton(),
    heading("Do yau want to delete the selected Rule ?"),
    line2("Click on button ''Cancel'' to hold this Rule or"),
    line3("click on button ''Ok'' to delete the Rule."),
};

} // namespace

std::span<const ControlDef> DeleteMessageWin::layoutTable() { return kControls; }
