#pragma once
// Helpers shared by the files of the view unit.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/ravovirov/recordwriter.h"
#include "imaging/core/ravovirov/streams.h"
#include "platform/graphics.h"
#include "platform/streams.h"

class TIEBitmap;
class TVaradIvView;

namespace ie::view {

// Puts a stream back where it was when the guard was made.
using ie::KeepStreamPosition;

// Halves to even, saturated to the 32-bit range (NaN gives 0).
inline int32_t roundInt(double v) {
  if (!(v == v)) return 0;
  v = std::nearbyint(v);
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Toward zero, saturated to the 32-bit range (NaN gives 0).
inline int32_t truncInt(double v) {
  if (!(v == v)) return 0;
  v = std::trunc(v);
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

using RecordWriter = ie::detail::RecordWriter;

// Grips as antialiased squares (Shape 0) or circles (1) of the given
// rectangles, outlined in Pen and filled in Brush with BrushStyle.
void drawGrips(TCanvas* canvas, const std::vector<TRect>& rects, uint8_t shape, TColor pen, TColor brush,
               TBrushStyle brushStyle);

// The picture of one of the view's cursors: cells row by row, ' ' clear,
// 'B' black, 'W' white; a cursor that is not drawn shows the pointer arrow.
struct CursorPicture {
  static constexpr int kSize = 32;
  int number = 0;
  const char* resource = "";
  bool drawn = false;
  int hotX = 0, hotY = 0;
  std::array<char, size_t(kSize * kSize)> cells{};
};
// The cursor numbers 1778 to 1814 in order.
const std::vector<CursorPicture>& viewCursorPictures();
// Registers the view's cursor numbers with the screen's cursor table.
void registerViewCursors();

// Exchanges a view's selection base with its saved one for as long as it
// lives: the mouse handlers work in client coordinates and give the user's
// base back however they end.
class SelectionBaseExchange {
 public:
  explicit SelectionBaseExchange(TVaradIvView& view);
  ~SelectionBaseExchange();
  SelectionBaseExchange(const SelectionBaseExchange&) = delete;
  SelectionBaseExchange& operator=(const SelectionBaseExchange&) = delete;

 private:
  TVaradIvView& view_;
};

}  // namespace ie::view
