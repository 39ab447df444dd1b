#pragma once
// In-place text editor: static set-up (its clipboard format).

#include <cstdint>

void IETextControlStaticInit();
void IETextControlStaticFinal();
namespace ie {
// Clipboard format "VARADIV TEXTMEMO" of the text editor, registered by IETextControlStaticInit.
extern uint32_t textClipboardFormat;
}  // namespace ie
