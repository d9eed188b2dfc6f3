/*
 * Supplies the controls of the delete-all confirmation window: Ok and Cancel buttons, a heading
 * and two lines of text, which layoutTable hands out.
 */
#include "preferences/DeleteAllMessageWin.h"

using namespace Controls;
using namespace Controls::SmallWindowLayout;

namespace {

const ControlDef kControls[] = {
    okButton(),
    cancelButton(),
    heading("Do yau want to delete all the Rules ?"),
    line2("Click on button ''Cancel'' to hold all the Rules or"),
    line3("click on button ''Ok'' to delete all the Rules."),
};

} // namespace

std::span<const ControlDef> DeleteAllMessageWin::layoutTable() { return kControls; }
