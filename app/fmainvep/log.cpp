// Log lines: time-stamped, coloured records handed to the window's log.
#include <string>
#include <utility>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"

namespace renamer {

std::string LogRecord::Line() const {
  if (Blank) return std::string();
  return DateToDMY("/", When) + " " + TimeToHMS(When) + " " + Text;
}

void Model::LogLine(const std::string& Text, TColor Colour) {
  // Logging never fails its caller.
  try {
    if (heldLog_) {
      LogRecord held;
      held.Text = Text;
      held.Colour = Colour;
      heldLog_->push_back(std::move(held));
      return;
    }
    LogRecord rec;
    rec.When = Clock ? Clock() : Now();
    // One event, one line: a file name holding a line break must not split it or forge the next.
    rec.Text = EscapeControlChars(Text);
    rec.Colour = Colour;
    if (LogSink) LogSink(rec);
    if (ProcessMessages) ProcessMessages();
  } catch (...) {
  }
}

void Model::LogBlankLine() {
  try {
    if (heldLog_) {
      LogRecord held;
      held.Blank = true;
      heldLog_->push_back(std::move(held));
      return;
    }
    LogRecord rec;
    rec.Blank = true;
    if (LogSink) LogSink(rec);
    if (ProcessMessages) ProcessMessages();
  } catch (...) {
  }
}

void Model::emitHeld(const std::vector<LogRecord>& lines) {
  for (const LogRecord& line : lines) {
    if (line.Blank)
      LogBlankLine();
    else
      LogLine(line.Text, line.Colour);
  }
}

}  // namespace renamer
