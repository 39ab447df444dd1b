#pragma once
// Runs one entry point of an imaging unit as its callers do, and keeps what
// it left behind: whether it set the abort flag, and the reason in the
// thread's failure slot.
#include <string>
#include <utility>

#include "imaging/formats/ieformats.h"
#include "platform/failures.h"

namespace vep::test {

struct EntryOutcome {
  bool aborted = false;
  std::string failure;  // the reason with its context; "" when none was recorded
};

// Calls Entry(progress) with a progress context whose abort flag is
// Outcome.aborted, then takes the thread's failure reason into Outcome (a
// test's own outcome type may derive from EntryOutcome).
template <class Entry>
void runEntry(EntryOutcome& Outcome, Entry&& entry) {
  Outcome.aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &Outcome.aborted;
  std::forward<Entry>(entry)(progress);
  Outcome.failure = vep::detail::FailureSlot::current().text();
}

template <class Entry>
EntryOutcome runEntry(Entry&& entry) {
  EntryOutcome outcome;
  runEntry(outcome, std::forward<Entry>(entry));
  return outcome;
}

}  // namespace vep::test
