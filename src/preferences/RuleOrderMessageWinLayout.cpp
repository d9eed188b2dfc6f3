/*
 * Lists the controls of the rule order question: the Ok and Cancel buttons, a two-line heading and
 * two lower text lines, built with the SmallWindowLayout helpers.
 */
#include "preferences/RuleOrderMessageWin.h"

using namespace Controls;
using namespace Controls::SmallWindowLayout;

namespace {

const ControlDef kControls[] = {
    okButton(),
    cancelButton(),
    heading("The Rule Order has been changed.\nDo yau want to save the Rule Order ?", /*twoLines=*/true),
    line2("Click on button ''Cancel'' to hold the old Rule Order or", /*lower=*/true),
    line3("click on button ''Ok'' to save the new Rule Order.", /*lower=*/true),
};

} // namespace

std::span<const ControlDef> RuleOrderMessageWin::layoutTable() { return kControls; }
