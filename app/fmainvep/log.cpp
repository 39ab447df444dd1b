// Log lines: time-stamped, coloured records handed to the window's log.
#include <string>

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
    LogRecord rec;
    rec.Blank = true;
    if (LogSink) LogSink(rec);
    if (ProcessMessages) ProcessMessages();
  } catch (...) {
  }
}

}  // namespace renamer
