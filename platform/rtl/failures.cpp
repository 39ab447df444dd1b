#include "platform/failures.h"

#include <cstdio>

namespace vep::detail {

namespace {
// Context stays short: a failing loop must not grow it, and a person reads
// the first few steps at most.
constexpr size_t kMaxContext = 4;
}  // namespace

FailureSlot& FailureSlot::current() {
  thread_local FailureSlot slot;
  return slot;
}

void FailureSlot::clear() {
  reason_.clear();
  context_.clear();
  text_.clear();
}

void FailureSlot::forgetSince(Mark m) {
  if (!m.hadReason) {
    clear();
    return;
  }
  if (m.context >= context_.size()) return;
  context_.resize(m.context);
  rebuildText();
}

void FailureSlot::rebuildText() {
  text_ = reason_;
  for (const std::string& kept : context_) text_ += "; then " + kept;
}

bool FailureSlot::keep(std::string Reason) {
  if (Reason.empty()) return false;
  if (depth_ == 0) clear();
  if (reason_.empty()) {
    reason_ = std::move(Reason);
    text_ = reason_;
    return false;
  }
  // A step that quotes the reason says the same with where it happened: it
  // takes the reason's place, and the context it quotes too.
  if (Reason.find(reason_) != std::string::npos) {
    reason_ = std::move(Reason);
    std::erase_if(context_, [&](const std::string& kept) { return reason_.find(kept) != std::string::npos; });
    rebuildText();
    return false;
  }
  // A repeated reason adds nothing.
  if (context_.size() >= kMaxContext) return false;
  for (const std::string& kept : context_)
    if (kept == Reason) return false;
  text_ += "; then ";
  text_ += Reason;
  context_.push_back(std::move(Reason));
  return false;
}

bool FailureSlot::keepFormatted(const char* prefix, const char* fmt, va_list args) {
  char text[320];
  std::vsnprintf(text, sizeof text, fmt, args);
  return keep(std::string(prefix) + text);
}

bool FailureSlot::record(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  keepFormatted("", fmt, args);
  va_end(args);
  return false;
}

}  // namespace vep::detail
