// Static set-up of the text editor: its clipboard format and the shortcut table it obeys.
#include "imaging/view/ietextc.h"
#include "platform/dialogs.h"

namespace ie {
uint32_t textClipboardFormat = 0;
}

// Constant-initialised, so the editor obeys the shortcuts before (and without) the vector
// layer's start-up filling the table.
std::array<TShortCut, 12> IEVectShortCuts = {
    scCtrl | 'L', scCtrl | 'E', scCtrl | 'R', scCtrl | 'J', scCtrl | 'C', scCtrl | 'X',
    scCtrl | 'V', scCtrl | 'F', scCtrl | 'B', scCtrl | 'I', scCtrl | 'U', scCtrl | 'G'};

TShortCut ShortCut(Word Key, TShiftState Shift) {
  TShortCut sc = TShortCut(Key & 0xFF);
  if (Shift.Contains(ssShift)) sc |= scShift;
  if (Shift.Contains(ssCtrl)) sc |= scCtrl;
  if (Shift.Contains(ssAlt)) sc |= scAlt;
  return sc;
}

void IETextControlStaticInit() { ie::textClipboardFormat = RegisterClipboardFormat("VARADIV TEXTMEMO"); }
void IETextControlStaticFinal() {}
