#pragma once
// Why the operation running on a thread failed. Each thread has one slot,
// shared by every codec of the imaging library, the I/O component and the
// platform's own codec services beneath them, with one rule: the first
// reason recorded in an operation is the reason; what is recorded after it
// (mostly its consequence, or an outer step saying what it was doing) is
// kept behind it as context. Within an operation a reason never replaces an
// earlier one, unless it quotes it (an outer step saying where the fault was).
//
// An operation starts the slot afresh: an entry point opens a FailureScope,
// and the outermost scope on the thread empties the slot, so a reason left by
// an earlier operation never shows. Scopes opened inside it (a codec called
// by another, a reader called by the component) keep what is there.
#include <cstdarg>
#include <string>
#include <vector>

namespace vep::detail {

class FailureSlot {
 public:
  // The slot of the calling thread.
  static FailureSlot& current();

  bool empty() const { return reason_.empty(); }
  // The first reason of the operation.
  const std::string& reason() const { return reason_; }
  // What was recorded after it, in order (a few at most; repeats dropped).
  const std::vector<std::string>& context() const { return context_; }
  // The reason followed by its context, as shown to a person: "" when none.
  const std::string& text() const { return text_; }

  // Empties the slot, unless an operation is running on the thread.
  void clearOutsideOperation() {
    if (depth_ == 0) clear();
  }
  // Empties the slot whatever runs (tests, and a caller that starts anew).
  void clear();

  // Where the slot stands, for forgetSince.
  struct Mark {
    bool hadReason = false;
    size_t context = 0;
  };
  Mark mark() const { return {!reason_.empty(), context_.size()}; }
  // Drops what was recorded after Mark: the reasons of a step that was only
  // tried, whose failure the operation tolerates.
  void forgetSince(Mark m);

  // Records Reason: the first one of the operation, or context behind it.
  // Outside any operation (a service called on its own, a step a test runs)
  // the reason stands alone and replaces what the slot held. Always false,
  // so that a step can return what it records.
  bool keep(std::string Reason);
  bool keepFormatted(const char* prefix, const char* fmt, va_list args);
  [[gnu::format(printf, 2, 3)]] bool record(const char* fmt, ...);

 private:
  friend class FailureScope;
  void rebuildText();

  std::string reason_;
  std::vector<std::string> context_;
  std::string text_;
  int depth_ = 0;
};

// The extent of one operation on the calling thread (see above).
class FailureScope {
 public:
  FailureScope() : slot_(FailureSlot::current()) {
    if (slot_.depth_++ == 0) slot_.clear();
  }
  ~FailureScope() { --slot_.depth_; }
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;

 private:
  FailureSlot& slot_;
};

}  // namespace vep::detail
