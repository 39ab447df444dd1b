// Static set-up of the vector-object layer, replaced by the unit itself.
#include "imaging/view/ievect.h"

void IEVectStaticInit() {}
void IEVectStaticFinal() {}
