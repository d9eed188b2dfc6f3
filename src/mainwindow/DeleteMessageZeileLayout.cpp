/*
 * The confirmation window's controls as one static table: the Ok and Cancel buttons, a heading and
 * two lines of text, which layoutTable hands out.
 */
#include "mainwindow/DeleteMessageZeile.h"

using namespace Controls;
using namespace Controls::SmallWindowLayout;

namespace {

const ControlDef kControls[] = {
    okButton(),
    cancelButton(),
    heading("Do yau want to remove the selected item ?"),
    line2("Click on button ''Cancel'' to hold this item or", /*lower=*/false, MultiLine),
    line3("click on button ''Ok'' to remove the item from the list."),
};

} // namespace

std::span<const ControlDef> DeleteMessageZeile::layoutTable() { return kControls; }
