// Caption splitting and device-context bookkeeping shared by the tab unit.
#include "controls/rztabs/internal.h"

#include "controls/RzTabs.h"

namespace rz::tabs::detail {

std::vector<std::string> splitCaptionLines(const std::string& Caption) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t at = Caption.find("\r\n", start);
    if (at == std::string::npos) break;
    lines.push_back(Caption.substr(start, at - start));
    start = at + 2;
  }
  lines.push_back(Caption.substr(start));
  return lines;
}

std::string withoutAccelerator(const std::string& Line) {
  const size_t at = Line.find('&');
  if (at == std::string::npos || at + 1 == Line.size()) return Line;
  std::string out = Line;
  out.erase(at, 1);
  return out;
}

int saveCanvas(TCanvas* Canvas) {
  const int saved = SaveDC(Canvas);
  if (saved == 0) throw ERzTabControlError(sRzSaveDCError);
  return saved;
}

void restoreCanvas(TCanvas* Canvas, int Saved) {
  RestoreDC(Canvas, Saved);
  // The font stays as restored: captions select their own fonts and nest them.
  if (Canvas->Pen()->OnChange) Canvas->Pen()->OnChange(Canvas->Pen());
  if (Canvas->Brush()->OnChange) Canvas->Brush()->OnChange(Canvas->Brush());
}

}  // namespace rz::tabs::detail
