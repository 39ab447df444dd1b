#pragma once
// In-place text editor: static set-up (its clipboard format).

void IETextControlStaticInit();
void IETextControlStaticFinal();
