#pragma once
// Vector-object layer: static set-up (clipboard format, shortcuts, class list).

void IEVectStaticInit();
void IEVectStaticFinal();
