// Static set-up of the vector-object layer, replaced by the unit itself.
#include "imaging/view/ievect.h"

void IEVectStaticInit() {}
void IEVectStaticFinal() {}

// Without the vector layer no stream is recognised as one of its files.
bool IEIsVectStream(TStream&) noexcept { return false; }
