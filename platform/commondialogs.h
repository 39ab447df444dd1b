#pragma once
// The font and colour dialogs of the common dialog library (ChooseFont, ChooseColor).
#include <functional>

#include "platform/graphics.h"

// Shows the font dialog starting at Font's face, size and style; on OK Font takes the choice
// (its colour stays) and the answer is true.
bool ChooseFontDialog(TFont& Font);
// Shows the colour dialog starting at Color; on OK Color takes the choice and the answer is true.
bool ChooseColorDialog(TColor& Color);

namespace vep::testing {
// When set, the dialogs call these instead of showing a window. On the offscreen platform,
// with no hook, the dialogs answer Cancel, so no test waits on a dialog nobody sees.
extern std::function<bool(TFont& Font)> FontDialogHook;
extern std::function<bool(TColor& Color)> ColorDialogHook;
}  // namespace vep::testing
