// Static set-up of the text editor, replaced by the unit itself.
#include "imaging/view/ietextc.h"
#include "platform/dialogs.h"

namespace ie {
uint32_t textClipboardFormat = 0;
}

void IETextControlStaticInit() { ie::textClipboardFormat = RegisterClipboardFormat("VARADIV TEXTMEMO"); }
void IETextControlStaticFinal() {}
