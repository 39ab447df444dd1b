// Laying the text out and drawing it: lines broken at blanks, each line measured, aligned
// (left, right, centre, justified) and drawn on its baseline, the caches and the caret set.
#include <algorithm>

#include "imaging/view/ietextc/internal.h"
#include "platform/gdi.h"

using ie::detail::isLineFeed;
using ie::detail::roundToInt;
using ie::detail::truncToInt;

class TIETextControl::Layout {
 public:
  Layout(TIETextControl& control, TIECanvas& canvas, int x, int y, int width, int height)
      : t_(control), c_(canvas), x_(x), y_(y), width_(width), height_(height),
        zoom_(control.Zoom > 0 ? control.Zoom : 1.0) {}

  void run();

 private:
  // A character or a gap of blanks collected for zoomed drawing.
  struct Placed {
    int X, Baseline;
    char Ch;
    int32_t Index;
    int GapEnd;  // a gap of blanks up to here (exclusive), or -1 for a character
  };
  struct Line {
    int32_t start = 0, end = 0;  // characters start .. end - 1
    int32_t lastMeasured = 0;    // where the next line's largest values start
    LineMetrics metrics;
  };

  Line measureLine(int32_t start, const LineMetrics& from);
  void alignLine(const Line& line, int& offset, double& factor) const;
  bool placeLine(const Line& line, int top);
  void drawCollected();
  void placeCaret(int nextTop, const LineMetrics& nextMetrics);
  void scaleCaches();
  void textMetrics(TEXTMETRIC& tm);
  // Fills the blank cells from x to before toX (exclusive) on the baseline in the canvas's
  // brush, as blanks drawn side by side would; nothing with a clear brush.
  void fillBlanks(int x, int toX, int baseline);
  bool selected(int32_t i) const {
    return i >= std::min(t_.SelStart, t_.SelStop) && i < std::max(t_.SelStart, t_.SelStop);
  }
  void applyFormat(int32_t i);
  void measure(int32_t i);
  void drawChar(int x, int baseline, char ch);

  TIETextControl& t_;
  TIECanvas& c_;
  const int x_, y_, width_, height_;
  const double zoom_;
  int W_ = 0, H_ = 0, L_ = 0, T_ = 0;
  std::vector<Placed> placed_;  // zoomed drawing: everything collected first
  LineMetrics lastLine_;
  // The metrics of the canvas font last measured, so every character is not measured anew.
  TEXTMETRIC tm_{};
  LOGFONT tmFont_{};
  bool tmValid_ = false;
};

void TIETextControl::DrawText(TIECanvas& Canvas, int X, int Y, int Width, int Height) {
  if (Width <= 1 || Height <= 1) return;
  Layout(*this, Canvas, X, Y, Width, Height).run();
}

void TIETextControl::Layout::textMetrics(TEXTMETRIC& tm) {
  const LOGFONT& f = c_.GetFont()->LogFont();
  if (!tmValid_ || f.lfFaceName != tmFont_.lfFaceName || f.lfHeight != tmFont_.lfHeight ||
      f.lfWeight != tmFont_.lfWeight || f.lfItalic != tmFont_.lfItalic || f.lfUnderline != tmFont_.lfUnderline ||
      f.lfStrikeOut != tmFont_.lfStrikeOut) {
    GetTextMetrics(c_.GetHandle(), tm_);
    tmFont_ = f;
    tmValid_ = true;
  }
  tm = tm_;
}

void TIETextControl::Layout::applyFormat(int32_t i) {
  t_.ApplyCharFormat(i, c_);
  if (!selected(i)) return;
  // Selected characters show inverted on a solid background.
  TIETextFormat f = t_.CurrentFormat;
  t_.GetCharFormat(i, f);
  const TColor font = t_.fixedFont_ ? t_.Font()->Color() : f.FontColor;
  const TColor back = t_.fixedFont_ ? t_.textBrush_->Color() : f.BackColor;
  c_.GetFont()->SetColor(TColor(~ColorToRGB(font) & 0xFFFFFF));
  c_.Brush->SetColor(TColor(~ColorToRGB(back) & 0xFFFFFF));
  c_.Brush->SetStyle(bsSolid);
}

void TIETextControl::Layout::fillBlanks(int x, int toX, int baseline) {
  if (toX <= x || c_.Brush->Style() == bsClear) return;
  TEXTMETRIC tm;
  textMetrics(tm);
  const TRect cell(x, baseline - tm.tmAscent, toX, baseline + tm.tmDescent);
  ExtTextOut(c_.GetHandle(), x, baseline, ETO_OPAQUE, &cell, "");
}

void TIETextControl::Layout::run() {
  const int32_t n = t_.CharCount();
  t_.PlainText.clear();
  t_.resizeCaches();

  // The box.
  c_.Pen->SetWidth(1);
  c_.Pen->SetColor(t_.Font()->Color());
  if (!t_.DrawingAlpha) c_.Pen->SetColor(t_.borderPen_->Color());
  c_.Pen->SetStyle(t_.borderPen_->Style());
  c_.Brush->SetColor(t_.backBrush_->Color());
  c_.Brush->SetStyle(t_.backBrush_->Style());
  c_.Rectangle(x_, y_, roundToInt(x_ + width_ * zoom_), roundToInt(y_ + height_ * zoom_));
  c_.Pen->SetStyle(psSolid);

  // The text area inside the margins.
  const TIETextMargins& m = t_.Margins;
  W_ = truncToInt(width_ - width_ * m.Right / 100 - width_ * m.Left / 100) - 2;
  H_ = truncToInt(height_ - height_ * m.Bottom / 100 - height_ * m.Top / 100) - 2;
  L_ = truncToInt(width_ * m.Left / 100) + 1;
  T_ = truncToInt(height_ * m.Top / 100) + 1;

  const UINT oldAlign = SetTextAlign(c_.GetHandle(), TA_BASELINE);
  int top = 0;
  LineMetrics next;
  bool complete = true;
  for (int32_t s = 0; s < n;) {
    const Line line = measureLine(s, next);
    if (!placeLine(line, top)) {
      complete = false;
      break;
    }
    lastLine_ = line.metrics;
    top = ie::detail::clampCoordinate(int64_t(top) + line.metrics.Height + t_.LineSpacing);
    const CharBox& last = t_.boxes_[size_t(line.lastMeasured)];
    next = {last.Height, last.Leading, last.Descent};
    s = line.end;
  }
  if (complete) {
    if (zoom_ != 1.0) drawCollected();
    placeCaret(top, next);
    if (zoom_ != 1.0) scaleCaches();
    // The control grows to show the caret's line.
    if (t_.AutoHeight && t_.Visible() && t_.Parent() && t_.caret_.Y + t_.caretHeight_ > truncToInt(H_ * zoom_))
      t_.SetHeight(t_.caret_.Y + t_.caretHeight_ + lastLine_.Descent);
  }
  SetTextAlign(c_.GetHandle(), oldAlign);
}

TIETextControl::Layout::Line TIETextControl::Layout::measureLine(int32_t start, const LineMetrics& from) {
  const int32_t n = t_.CharCount();
  Line line;
  line.start = start;
  int advance = 0;
  int32_t i = start;
  for (;; ++i) {
    if (i >= n) {
      line.end = n;
      line.lastMeasured = n - 1;
      break;
    }
    measure(i);
    CharBox& b = t_.boxes_[size_t(i)];
    b.X = L_ + advance;  // the measuring x, which alignment reads
    const char ch = t_.Chars[size_t(i)];
    line.lastMeasured = i;
    if (isLineFeed(ch)) {
      line.end = i + 1;
      break;
    }
    if (i > start && advance + b.Width + 2 >= W_) {
      // Broken after the line's last blank (a blank at the break stays on this line), or
      // before this character when the line has none.
      int32_t blank = i;
      while (blank >= start && t_.Chars[size_t(blank)] != ' ') --blank;
      line.end = blank >= start ? blank + 1 : i;
      break;
    }
    advance = ie::detail::clampCoordinate(int64_t(advance) + b.Width);
  }
  line.metrics = from;
  for (int32_t k = line.start; k < line.end; ++k) {
    const CharBox& b = t_.boxes_[size_t(k)];
    line.metrics.Height = std::max(line.metrics.Height, b.Height);
    line.metrics.Leading = std::max(line.metrics.Leading, b.Leading);
    line.metrics.Descent = std::max(line.metrics.Descent, b.Descent);
  }
  return line;
}

void TIETextControl::Layout::alignLine(const Line& line, int& offset, double& factor) const {
  const int32_t n = t_.CharCount();
  const int32_t last = line.end - 1;
  uint8_t align = t_.Alignment;
  if (!t_.fixedFont_) {
    TIETextFormat f = t_.CurrentFormat;
    t_.GetCharFormat(last, f);
    align = f.Alignment;
  }
  // The reference is the line's last character before a final line feed and one final blank.
  int32_t r = last;
  if (isLineFeed(t_.Chars[size_t(r)]) && r > line.start) --r;
  if (t_.Chars[size_t(r)] == ' ' && r > line.start) --r;
  const CharBox& ref = t_.boxes_[size_t(r)];
  const int end = ref.X + ref.Width;  // counts from the box's edge, the left margin included
  offset = 0;
  factor = 1.0;
  switch (align) {
    case 1: offset = W_ - end - 1; break;
    case 2: offset = (W_ - end) / 2; break;
    case 3: {
      // The last line of a paragraph stays left-aligned.
      const bool lastOfParagraph = r + 1 >= n || r + 2 == n || isLineFeed(t_.Chars[size_t(r) + 1]);
      if (!lastOfParagraph && end + 1 > 0) factor = double(W_) / double(end + 1);
      break;
    }
    default: break;
  }
}

bool TIETextControl::Layout::placeLine(const Line& line, int top) {
  int offset = 0;
  double factor = 1.0;
  alignLine(line, offset, factor);
  const LineMetrics& lm = line.metrics;
  const int baseline = T_ + top + (lm.Height - lm.Leading);  // from the box's top
  const bool fits = baseline + lm.Descent < T_ + H_;
  const TIETextMargins& m = t_.Margins;
  // Growing makes no room when the margins take the whole height.
  if (!fits && t_.AutoHeight && t_.Visible() && t_.Parent() && m.Top + m.Bottom < 100) {
    t_.SetHeight(truncToInt((baseline + lm.Descent + lm.Height) * zoom_));
    return false;  // the resize repaints
  }
  const int baselineAt = y_ + baseline;
  const int limit = x_ + L_ + W_;
  int advance = offset;
  int prevEnd = 0;
  for (int32_t k = line.start; k < line.end; ++k) {
    CharBox& b = t_.boxes_[size_t(k)];
    const int rel = L_ + truncToInt(advance * factor);
    const int at = x_ + rel;
    b.X = rel;
    b.Y = T_ + top;
    b.LineHeight = lm.Height;
    const char ch = t_.Chars[size_t(k)];
    if (fits) {
      applyFormat(k);
      // A stretched line leaves gaps, filled with blanks of the character after them.
      const bool gap = k > line.start && at > prevEnd;
      if (zoom_ != 1.0) {
        if (gap) placed_.push_back({prevEnd, baselineAt, ' ', k, at});
        placed_.push_back({at, baselineAt, ch, k, -1});
      } else {
        if (gap) {
          TSize blank;
          GetTextExtentPoint32(c_.GetHandle(), " ", blank);
          fillBlanks(prevEnd, at - 1 + blank.cx, baselineAt);
        }
        if (at + b.Width < limit) drawChar(at, baselineAt, ch);
      }
      // A paragraph's own line feed ends its line: it is written once, as the
      // line feed after the line, not twice.
      if (t_.CollectText && !isLineFeed(ch)) t_.PlainText += ch;
    }
    prevEnd = ie::detail::clampCoordinate(int64_t(at) + b.Width);
    advance = ie::detail::clampCoordinate(int64_t(advance) + b.Width);
  }
  if (fits && t_.CollectText) t_.PlainText += ie::detail::kLineFeed;
  return true;
}

void TIETextControl::Layout::drawCollected() {
  auto scaleX = [this](int x) { return x_ + truncToInt((x - x_) * zoom_); };
  auto scaleY = [this](int y) { return y_ + truncToInt((y - y_) * zoom_); };
  const int limit = x_ + L_ + W_;
  for (size_t k = 0; k < placed_.size(); ++k) {
    const Placed& p = placed_[k];
    applyFormat(p.Index);
    TIETextFormat f = t_.CurrentFormat;
    t_.GetCharFormat(p.Index, f);
    const int h = t_.fixedFont_ ? t_.Font()->Height() : f.FontHeight;
    c_.GetFont()->SetHeight(ie::detail::drawableFontHeight(truncToInt(h * zoom_)));
    const int sx = scaleX(p.X), sb = scaleY(p.Baseline);
    TSize blank;
    GetTextExtentPoint32(c_.GetHandle(), " ", blank);
    const int step = std::max(1, blank.cx);
    // A gap of blanks at every pixel up to its end, scaled.
    if (p.GapEnd >= 0) fillBlanks(sx, scaleX(p.GapEnd - 1) + step, sb);
    // Scaled characters do not meet exactly: blanks close the space to the next one.
    if (k + 1 < placed_.size() && placed_[k + 1].Baseline == p.Baseline) {
      const int nextX = scaleX(placed_[k + 1].X);
      if (nextX > sx) fillBlanks(sx, sx + ((nextX - 1 - sx) / step) * step + step, sb);
    }
    if (p.GapEnd < 0 && p.X + t_.boxes_[size_t(p.Index)].Width < limit) drawChar(sx, sb, p.Ch);
  }
}

void TIETextControl::Layout::placeCaret(int nextTop, const LineMetrics& nextMetrics) {
  const int32_t n = t_.CharCount();
  // The end of the text: after its last character, or at the start of the next line after a
  // line feed; an empty text's caret has the canvas font's height.
  CharBox& end = t_.boxes_[size_t(n)];
  if (n == 0) {
    TEXTMETRIC tm;
    textMetrics(tm);
    end.X = L_;
    end.Y = T_;
    end.LineHeight = tm.tmHeight;
  } else if (isLineFeed(t_.Chars[size_t(n) - 1])) {
    end.X = L_;
    end.Y = T_ + nextTop;
    end.LineHeight = nextMetrics.Height;
  } else {
    const CharBox& last = t_.boxes_[size_t(n) - 1];
    end.X = last.X + last.Width;
    end.Y = last.Y;
    end.LineHeight = last.LineHeight;
  }
  const CharBox& at = t_.boxes_[size_t(std::clamp(t_.CaretPos, 0, n))];
  t_.caret_ = {at.X, at.Y};
  t_.caretHeight_ = at.LineHeight;
}

void TIETextControl::Layout::scaleCaches() {
  for (CharBox& b : t_.boxes_) {
    if (b.X >= 0) b.X = truncToInt(b.X * zoom_);
    if (b.Y >= 0) b.Y = truncToInt(b.Y * zoom_);
    b.LineHeight = truncToInt(b.LineHeight * zoom_);
  }
  t_.caret_ = {truncToInt(t_.caret_.X * zoom_), truncToInt(t_.caret_.Y * zoom_)};
  t_.caretHeight_ = truncToInt(t_.caretHeight_ * zoom_);
}

// ---------------------------------------------------------------------------

void TIETextControl::Layout::measure(int32_t i) {
  t_.ApplyCharFormat(i, c_);
  CharBox& b = t_.boxes_[size_t(i)];
  if (b.Measured) return;
  const char ch = t_.Chars[size_t(i)];
  b.Width = c_.TextWidth(ie::detail::drawnAsBlank(ch) ? std::string(" ") : ie::detail::charText(ch));
  if (t_.LineHeight > 0) {
    b.Height = ie::detail::clampCoordinate(t_.LineHeight);
    b.Leading = 0;
    b.Descent = 0;
  } else {
    TEXTMETRIC tm;
    textMetrics(tm);
    b.Height = tm.tmHeight;
    b.Leading = tm.tmInternalLeading;
    b.Descent = tm.tmDescent;
  }
  b.Measured = true;
}

void TIETextControl::Layout::drawChar(int x, int baseline, char ch) {
  c_.TextOut(x, baseline, ie::detail::drawnAsBlank(ch) ? std::string(" ") : ie::detail::charText(ch));
}
