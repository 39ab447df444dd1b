// Effects 1-30, drawn by the engine itself: blends and fades on the row bytes,
// wipes, slides, pushes, random reveals and centred wipes and expansions.
#include <cmath>
#include <cstring>

#include "imaging/proc/ietransitions.h"
#include "imaging/proc/ietransitions/internal.h"
#include "imaging/view/varadivview.h"
#include "platform/gdi.h"
#include "platform/numerics.h"

using namespace ie::detail;

namespace {

// Paints one frame of effects 1 to 30 into OutputBitmap, choosing the drawing by effect number and
// the amount by the step. The helper class reaches the pixels in two ways: GDI calls on the canvas
// for rectangles and scaling, and direct access to the row pointers for blends and slides. Wipes,
// corner slides, random reveals and growing boxes copy the source at step 0 and then draw over
// what earlier frames left, so OutputBitmap must survive between ticks; the other effects rebuild
// the whole picture. The random reveals also carry RevealedCount from tick to tick. Positions are
// cut by a shift or rounded here, where a half goes to the even neighbour: 2.5 becomes 2.
int roundHalfEven(double v) { return int(std::nearbyint(v)); }

// The drawing steps of one built-in frame of W x H at step s.
class Frame {
 public:
  explicit Frame(TIETransitionEffects& e)
      : W(e.FrameWidth), H(e.FrameHeight), e_(e), out_(e.OutputBitmap->Canvas()) {}

  void source() const { copyFrameRows(e_.OutputRows, e_.SourceRows, W * 3); }
  // copy (x, y, w, h) of the target at the same place.
  void copy(int x, int y, int w, int h) const {
    if (w > 0 && h > 0) BitBlt(out_, x, y, w, h, e_.TargetBitmap->Canvas(), x, y, SRCCOPY);
  }
  void copySource(int x, int y, int w, int h) const {
    if (w > 0 && h > 0) BitBlt(out_, x, y, w, h, e_.SourceBitmap->Canvas(), x, y, SRCCOPY);
  }
  // The whole target drawn with its top-left corner at (x, y).
  void drawTarget(int x, int y) const { BitBlt(out_, x, y, W, H, e_.TargetBitmap->Canvas(), 0, 0, SRCCOPY); }
  void stretchInto(TBitmap* from, int x, int y, int w, int h) const {
    if (w <= 0 || h <= 0) return;
    // HALFTONE averages pixels when shrinking and has to be set before the stretch that uses it.
    SetStretchBltMode(out_, HALFTONE);
    StretchBlt(out_, x, y, w, h, from->Canvas(), 0, 0, W, H, SRCCOPY);
  }
  void redLine(int x1, int y1, int x2, int y2) const {
    // The pen is set up anew because the canvas belongs to the output bitmap and others may have
    // changed it. LineTo leaves out its end point, so callers may pass H or W as the end.
    TPen* pen = out_->Pen();
    pen->SetStyle(psSolid);
    pen->SetMode(pmCopy);
    pen->SetWidth(1);
    pen->SetColor(TColor(255));
    out_->MoveTo(x1, y1);
    out_->LineTo(x2, y2);
  }

  // Every byte (a x (1024 - s) + b x s) shr 10; a null row stands for the background.
  void blend(const std::vector<uint8_t*>* a, const std::vector<uint8_t*>* b, int s) const {
    const TIERGB bg = IEColorToIERGB(e_.View ? e_.View->Background() : clBlack);
    // Blue, green, red is the byte order of the 24-bit rows, so i % 3 below picks the matching
    // channel.
    const uint8_t bgBytes[3] = {bg.b, bg.g, bg.r};
    const int rowBytes = W * 3;
    for (int y = 0; y < H; ++y) {
      const uint8_t* ra = a ? (*a)[size_t(y)] : nullptr;
      const uint8_t* rb = b ? (*b)[size_t(y)] : nullptr;
      uint8_t* o = e_.OutputRows[size_t(y)];
      for (int i = 0; i < rowBytes; ++i) {
        const int va = ra ? ra[i] : bgBytes[i % 3], vb = rb ? rb[i] : bgBytes[i % 3];
        // The weights add up to 1024, so the result stays within a byte and both ends are exact.
        // 200 and 100 at s = 256 give 179200 >> 10 = 175.
        o[i] = uint8_t((va * (1024 - s) + vb * s) >> 10);
      }
    }
  }

  // One output row made of pixels first .. first + count - 1 of `from`, placed at column at.
  void rowPart(int y, const std::vector<uint8_t*>& from, int first, int count, int at) const {
    // Nothing is checked against the row's end: first + count and at + count must not exceed W.
    if (count > 0)
      std::memcpy(e_.OutputRows[size_t(y)] + size_t(at) * 3, from[size_t(y)] + size_t(first) * 3, size_t(count) * 3);
  }
  // Output row `to` := row `row` of `from`.
  void wholeRow(int to, const std::vector<uint8_t*>& from, int row) const {
    std::memcpy(e_.OutputRows[size_t(to)], from[size_t(row)], size_t(W) * 3);
  }

  const int W, H;

 private:
  TIETransitionEffects& e_;
  TCanvas* out_;
};

}  // namespace

void TIETransitionEffects::drawBuiltIn() {
  const Frame f(*this);
  const int W = f.W, H = f.H;
  const int s = Step;  // 0..1024, held there by drawFrame
  switch (Effect) {
    case 1: f.blend(&SourceRows, &TargetRows, s); break;
    case 2: f.blend(&SourceRows, nullptr, s); break;
    case 3: f.blend(nullptr, &TargetRows, s); break;
    case 4:
      // Each half of the run gets a full fade: s = 256 blends at 512, and at s = 512 the picture
      // is pure background before the target rises.
      if (s < 512)
        f.blend(&SourceRows, nullptr, 2 * s);
      else
        f.blend(nullptr, &TargetRows, 2 * s - 1024);
      break;
    case 5:
    case 6: {
      if (s == 0) f.source();
      const int x = (s * W) >> 10;
      f.copy(0, 0, x, H);
      // Drawn after the copy, on the first column not yet revealed; the next, wider copy wipes it
      // out. At step 1024 it falls outside the frame.
      if (Effect == 6) f.redLine(x, 0, x, H);
      break;
    }
    case 7:
    case 8: {
      if (s == 0) f.source();
      // The left edge moves from W down to 0 as the width grows, which keeps the strip against the
      // right side.
      const int x = roundHalfEven(W * (1024 - s) / 1024.0);
      f.copy(x, 0, roundHalfEven(s * W / 1024.0), H);
      if (Effect == 8) f.redLine(x, 0, x, H);
      break;
    }
    case 9:
    case 10: {
      if (s == 0) f.source();
      const int y = roundHalfEven(s * H / 1024.0);
      f.copy(0, 0, W, y);
      if (Effect == 10) f.redLine(0, y, W, y);
      break;
    }
    case 11:
    case 12: {
      if (s == 0) f.source();
      const int y = roundHalfEven(H * (1024 - s) / 1024.0);
      f.copy(0, y, W, roundHalfEven(s * H / 1024.0));
      if (Effect == 12) f.redLine(0, y, W, y);
      break;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
      if (s == 0) f.source();
      // The offset shrinks to zero, so the target slides in from a corner: W = 400 at s = 768
      // leaves 100 pixels to go.
      const int dx = ((1024 - s) * W) >> 10, dy = ((1024 - s) * H) >> 10;
      const bool right = Effect == 14 || Effect == 16, bottom = Effect == 15 || Effect == 16;
      f.drawTarget(right ? dx : -dx, bottom ? dy : -dy);
      break;
    }
    case 17:
    case 18: {
      const int c = (s * W) >> 10;
      for (int y = 0; y < H; ++y) {
        // Effect 17 takes the target's last c columns, so it moves in with the source; 18 takes
        // the first c, so it stands still while the source is pushed right.
        f.rowPart(y, TargetRows, Effect == 17 ? W - c : 0, c, 0);
        f.rowPart(y, SourceRows, 0, W - c, c);
      }
      break;
    }
    case 19:
    case 20: {
      const int c = ((1024 - s) * W) >> 10;
      for (int y = 0; y < H; ++y) {
        // Here c counts the source columns left. Effect 19 keeps the last ones, so the source
        // moves out; 20 keeps the first, so the target slides over it.
        f.rowPart(y, SourceRows, Effect == 19 ? W - c : 0, c, 0);
        f.rowPart(y, TargetRows, 0, W - c, c);
      }
      break;
    }
    case 21:
    case 22: {
      const int n = (s * H) >> 10;
      // Effect 21 moves the target down with the source, 22 uncovers it in place.
      for (int y = 0; y < n; ++y) f.wholeRow(y, TargetRows, Effect == 21 ? H - n + y : y);
      for (int y = n; y < H; ++y) f.wholeRow(y, SourceRows, y - n);
      break;
    }
    case 23:
    case 24: {
      const int n = ((1024 - s) * H) >> 10;
      for (int y = 0; y < n; ++y) f.wholeRow(y, SourceRows, H - n + y);
      // The source moves up in both; effect 23 brings the target up behind it, 24 shows it
      // standing still.
      for (int y = n; y < H; ++y) f.wholeRow(y, TargetRows, Effect == 23 ? y - n : y);
      break;
    }
    case 25: {
      if (s == 0) {
        f.source();
        break;
      }
      // Only the points added since the previous frame are copied.
      const int total = roundHalfEven(s * double(W) * (s / 180.0) / 1024);
      const int k = total - RevealedCount;
      RevealedCount = total;
      for (int y = 0; y < H; ++y) {
        uint8_t* o = OutputRows[size_t(y)];
        const uint8_t* t = TargetRows[size_t(y)];
        for (int i = 0; i < k; ++i) {
          const int x = Random(W);
          std::memcpy(o + size_t(x) * 3, t + size_t(x) * 3, 3);
        }
      }
      break;
    }
    case 26: {
      if (s == 0) {
        f.source();
        break;
      }
      const double blocks = double((int64_t(W) * H) / 64);
      // The cap comes before the cast, since a double beyond int range has no defined conversion.
      const int total = int(std::min(std::nearbyint(s * blocks * (s / 180.0) / 1024), 2147483647.0));
      const int k = total - RevealedCount;
      RevealedCount = total;
      for (int i = 0; i < k; ++i) {
        // Clearing the low three bits snaps to the 8-pixel grid, 45 to 40, so blocks land on each
        // other or side by side.
        const int x = Random(W) & ~7, y = Random(H) & ~7;
        f.copy(x, y, 8, 8);
      }
      break;
    }
    case 27:
    case 29: {
      if (s == 0) f.source();
      // The corner moves half as far as the size grows, which keeps the box centred: W = 400 at s
      // = 512 gives x = 100 and width 200.
      const int x = W / 2 - ((s * (W / 2)) >> 10), y = H / 2 - ((s * (H / 2)) >> 10);
      const int w = (s * W) >> 10, h = (s * H) >> 10;
      if (Effect == 27)
        f.copy(x, y, w, h);
      else
        f.stretchInto(TargetBitmap, x, y, w, h);
      break;
    }
    case 28:
    case 30: {
      // The source box shrinks, so the target must be laid down afresh to cover the previous,
      // larger box.
      f.drawTarget(0, 0);
      const int r = 1024 - s;
      const int x = W / 2 - ((r * (W / 2)) >> 10), y = H / 2 - ((r * (H / 2)) >> 10);
      const int w = (r * W) >> 10, h = (r * H) >> 10;
      if (Effect == 28)
        f.copySource(x, y, w, h);
      else
        f.stretchInto(SourceBitmap, x, y, w, h);
      break;
    }
    default: break;
  }
}
