/*
 * Formats and keeps the first failure reason until the slot is emptied, cutting it at 319
 * characters, and returns false throughout.
 */
#include "imaging/formats/failure_slot.h"

#include <cstdio>

namespace ie::detail {

bool FailureSlot::keepFirst(const char* fmt, va_list args) {
  if (!text_.empty()) return false;
  char text[320];
  std::vsnprintf(text, sizeof text, fmt, args);
  text_ = text;
  return false;
}

bool FailureSlot::record(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  keepFirst(fmt, args);
  va_end(args);
  return false;
}

}  // namespace ie::detail
