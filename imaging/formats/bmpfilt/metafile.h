#pragma once
// A metafile's parameters read without drawing it.
#include "platform/streams.h"

class TIOParamsVals;

namespace ie::detail::metafile {

// The parameters of the Windows or enhanced metafile at the stream's
// position, as the class library's metafile object sizes it (96 dots per
// inch): file type 10 (enhanced) or 9, 8 bits and 3 samples, that size, the
// default resolution, no colour map. False, Params untouched, when the
// object cannot read it or gives it no size. The position is restored.
bool readParams(TStream& Stream, TIOParamsVals& Params);

// The fields readParams sets, for a metafile of that kind and size.
void setParams(TIOParamsVals& Params, bool Enhanced, int32_t Width, int32_t Height);

}  // namespace ie::detail::metafile
