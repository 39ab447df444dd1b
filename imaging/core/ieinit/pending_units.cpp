// Placeholders for the static pairs of units that the library does not hold
// yet. They only (re)establish the defaults that the core reads; each unit
// replaces its pair with its own when it is added.
#include "imaging/core/ieinit.h"

// Switches of the I/O unit that the quantizer reads. Constant-initialised to
// their defaults; the I/O unit's static set-up is where they are reset.
int32_t IEQuantizerMethod = -1;
int32_t IENeuQuantSampleFactor = -1;
