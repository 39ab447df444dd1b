#pragma once
// The imaging units' side of the failure slot of platform/failures.h: one
// slot per thread for every unit, the first reason of an operation winning.
// Each unit keeps its own names for it (fail, lastFailure, clearFailure in
// the unit's namespace), all of them reaching that one slot.
#include <cstdarg>
#include <exception>
#include <string>

#include "imaging/formats/ieformats.h"
#include "platform/failures.h"

namespace ie::detail {

using vep::detail::FailureScope;
using vep::detail::FailureSlot;

// The slot of the calling thread.
inline FailureSlot& failureSlot() { return FailureSlot::current(); }

// The frame of an entry point around Work (a callable returning bool): an
// operation of its own (a clean slot unless another operation runs); an
// exception from the stream or an allocation kept as the reason, since
// readers and writers never raise for bad data themselves; and on failure
// Fallback as the reason when none was given (null: none) and the abort flag
// set, in this one place. Returns what Work returned.
template <class Work>
bool runEntryPoint(TIEProgressContext& Progress, const char* formatName, const char* fallback, Work&& work) {
  FailureScope operation;
  FailureSlot& slot = failureSlot();
  bool ok = false;
  try {
    ok = work();
  } catch (const std::exception& e) {
    ok = slot.record("%s: %s", formatName, e.what());
  }
  if (!ok) {
    if (fallback && slot.empty()) slot.record("%s", fallback);
    setAborted(Progress);
  }
  return ok;
}

}  // namespace ie::detail

// Defines, in a format unit's namespace, the functions its internal header
// declares around the thread's slot: failures(), lastFailure() (the reason
// with its context), clearFailure() (an operation's start: nothing while
// another operation runs) and fail(fmt, ...), which records a reason and
// returns false.
#define VEP_FORMAT_FAILURE_SLOT() VEP_FORMAT_FAILURE_SLOT_NAMED("")

// The same for a unit that puts Prefix (its name, say) before each reason.
#define VEP_FORMAT_FAILURE_SLOT_NAMED(prefix)                                 \
  ::ie::detail::FailureSlot& failures() { return ::ie::detail::failureSlot(); } \
  const std::string& lastFailure() { return failures().text(); }              \
  void clearFailure() { failures().clearOutsideOperation(); }                 \
  bool fail(const char* fmt, ...) {                                           \
    va_list ap;                                                               \
    va_start(ap, fmt);                                                        \
    failures().keepFormatted(prefix, fmt, ap);                                \
    va_end(ap);                                                               \
    return false;                                                             \
  }
