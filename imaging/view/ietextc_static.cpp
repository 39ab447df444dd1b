// Static set-up of the text editor, replaced by the unit itself.
#include "imaging/view/ietextc.h"

void IETextControlStaticInit() {}
void IETextControlStaticFinal() {}
