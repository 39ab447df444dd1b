#pragma once
// Helpers shared by the topic files of the tab unit.
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/graphics.h"

namespace rz::tabs::detail {

// A caption's lines, split at each carriage-return line-feed pair.
std::vector<std::string> splitCaptionLines(const std::string& Caption);

// A line as measured: only its first "&" counts, and it goes unless it ends the line
// ("&&" leaves one "&", "&x" leaves "x").
std::string withoutAccelerator(const std::string& Line);

// RestoreDC brings the context back, but the canvas's own pen, brush and font objects still
// describe what was set since; this puts them back into the context so later changes of
// those objects are not lost as "unchanged".
void restoreCanvas(TCanvas* Canvas, int Saved);

// Holds a flag up for the life of a scope, also when an exception leaves it.
class RaisedFlag {
 public:
  explicit RaisedFlag(bool& Flag) : flag_(Flag) { flag_ = true; }
  ~RaisedFlag() { flag_ = false; }
  RaisedFlag(const RaisedFlag&) = delete;
  RaisedFlag& operator=(const RaisedFlag&) = delete;

 private:
  bool& flag_;
};

// Saves Canvas's context or raises ERzTabControlError "Error saving device context".
int saveCanvas(TCanvas* Canvas);

}  // namespace rz::tabs::detail
