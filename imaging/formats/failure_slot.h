#pragma once
// The reason a format unit's entry point failed. Each unit keeps one slot per
// thread: its entry points clear it, the step that finds the fault records
// why, and the entry point sets the abort flag.
#include <cstdarg>
#include <exception>
#include <string>

#include "imaging/formats/ieformats.h"

namespace ie::detail {

class FailureSlot {
 public:
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }
  // Keeps the formatted reason unless the slot holds one already: what goes
  // wrong after the first fault is mostly its consequence. Always false.
  bool keepFirst(const char* fmt, va_list args);
  [[gnu::format(printf, 2, 3)]] bool record(const char* fmt, ...);

  // The frame of an entry point around Work (a callable returning bool): a
  // clean slot; an exception from the stream or an allocation kept as the
  // reason, since readers and writers never raise for bad data themselves;
  // and on failure Fallback as the reason when none was given (null: none)
  // and the abort flag set, in this one place. Returns what Work returned.
  template <class Work>
  bool runEntryPoint(TIEProgressContext& Progress, const char* formatName, const char* fallback, Work&& work) {
    clear();
    bool ok = false;
    try {
      ok = work();
    } catch (const std::exception& e) {
      ok = record("%s: %s", formatName, e.what());
    }
    if (!ok) {
      if (fallback && text_.empty()) record("%s", fallback);
      setAborted(Progress);
    }
    return ok;
  }

 private:
  std::string text_;
};

}  // namespace ie::detail

// Defines, in a format unit's namespace, the unit's slot on the calling thread
// and the functions its internal header declares around it: failures(),
// lastFailure(), clearFailure() and fail(fmt, ...), which keeps the first
// reason and returns false.
#define VEP_FORMAT_FAILURE_SLOT()                                       \
  ::ie::detail::FailureSlot& failures() {                               \
    thread_local ::ie::detail::FailureSlot slot;                        \
    return slot;                                                        \
  }                                                                     \
  const std::string& lastFailure() { return failures().text(); }        \
  void clearFailure() { failures().clear(); }                           \
  bool fail(const char* fmt, ...) {                                     \
    va_list ap;                                                         \
    va_start(ap, fmt);                                                  \
    failures().keepFirst(fmt, ap);                                      \
    va_end(ap);                                                         \
    return false;                                                       \
  }
