#pragma once
// CMYK pixels converted by the plain formulas for the length of one test,
// whatever coated-press profile the build embeds: for tests of the
// conversions' own arithmetic.
#include "imaging/io/varadivio.h"

namespace vep::test {
struct CMYKByFormula {
  bool saved = IEUseCMYKProfile;
  CMYKByFormula() { IEUseCMYKProfile = false; }
  ~CMYKByFormula() { IEUseCMYKProfile = saved; }
  CMYKByFormula(const CMYKByFormula&) = delete;
  CMYKByFormula& operator=(const CMYKByFormula&) = delete;
};
}  // namespace vep::test
