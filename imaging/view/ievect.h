#pragma once
// Vector-object layer: static set-up (clipboard format, shortcuts, class list).

void IEVectStaticInit();
void IEVectStaticFinal();

class TStream;
// True when the stream at its position holds a vector-object stream; the position is kept.
bool IEIsVectStream(TStream& Stream) noexcept;
