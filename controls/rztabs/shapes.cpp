// Painting the tab row: paint sequence and drawing order, tab shapes and their regions, the
// cards with their frames and shadow, and the outline command list that draws every frame.
#include <algorithm>

#include "controls/RzTabs.h"
#include "controls/rztabs/internal.h"

using rz::tabs::detail::restoreCanvas;
using rz::tabs::detail::saveCanvas;

namespace {
// Opcodes of the outline command list.
constexpr int kPenColor = 0;
// Takes no arguments and draws nothing when played.
constexpr int kNothing = 1;
constexpr int kBegin = 2;  // kind (0 tab, 1 card), index
constexpr int kMove = 3;
constexpr int kLine = 4;
// The two shadow opcodes take an end point, darken the run from the pen position to it, and leave
// the pen there.
constexpr int kShadow30 = 5;
constexpr int kShadow15 = 6;

// Gives the number of integers after an opcode. Everything that walks the list steps by 1 plus
// this count, so a new opcode numbered kBegin or above must carry exactly two arguments.
int argumentCount(int op) { return op >= kBegin ? 2 : 0; }
}  // namespace

// ---------------------------------------------------------------------------------------------

void TRzCustomTabControl::Paint() {
  // SetTabIndex reads this flag, so selections made before the first paint do not mark the design
  // as modified.
  paintedOnce_ = true;
  // Layout is put off until here: setters only raise the flag, and many changes in a row cost one
  // layout.
  if (layoutDirty_) layoutTabs();
  const int w = Width(), h = Height();
  if (bitmap_->Width() != w || bitmap_->Height() != h) bitmap_->SetSize(w, h);
  TCanvas* c = bitmap_->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBlack);

  const TRect r(0, 0, w, h);
  // A handler that sets handled replaces the control's own background; otherwise the parent's
  // picture or the background colour fills the whole bitmap.
  bool handled = false;
  DoPaintBackground(c, r, handled);
  if (!handled) {
    if (transparent_) {
      PaintParentBackground(this, c, false);
    } else {
      c->Brush()->SetColor(TColor(ColorToRGB(backgroundColor_)));
      c->FillRect(r);
    }
  }

  // The buttons are placed only after the layout is up to date.
  placeButtons();
  if (showMenuButton_ && menuButton_) menuButton_->Invalidate();
  if (showCloseButton_ && closeButton_) closeButton_->Invalidate();
  if (scroller_) scroller_->Invalidate();

  // Back rows first, each row's tabs (last to first, so earlier tabs overlap later ones)
  // before its card; then the selected tab over its neighbours and the front card.
  const int n = tabs_->Count();
  if (n > 0) {
    // Finds the first visible tab of row 0, the front row. The walk below starts just before it
    // and goes backwards around the list, which leaves the front row for the end.
    int f = 0;
    for (int i = 0; i < n; ++i) {
      const TRzTabData* tab = tabs_->Items(i);
      if (tab->Visible && tab->Row == 0) {
        f = i;
        break;
      }
    }
    if (f == 0) f = n;
    int card = rowCount_ - 1;
    for (int k = 0; k < n; ++k) {
      // With n = 5 and f = 3 the order is 2, 1, 0, 4, 3: the back row's tabs 0 to 2 come first,
      // then the front row's 4 and 3. The added n keeps the remainder from going negative.
      const int i = ((f - 1 - k) % n + n) % n;
      const TRzTabData* tab = tabs_->Items(i);
      if (!tab->Visible || !TabCompletelyVisible(i) || i < firstVisibleTab_ || i == tabIndex_) continue;
      // The first tab of a nearer row closes the row behind it. With three rows, card 2 is painted
      // before the first tab of row 1, and card 1 before the first tab of row 0.
      if (tab->Row < card && card > 0) {
        paintCard(c, card);
        card = tab->Row;
      }
      paintTab(c, i);
    }
    // When the selected tab is the only one painted in the front row, the loop skipped it and
    // nothing triggered card 1, so it is painted here.
    if (card == 1) paintCard(c, 1);
  }
  // The front card follows the selected tab, and its frame stays open where that tab joins it; see
  // gapFrame.
  if (tabIndex_ >= 0 && tabIndex_ >= firstVisibleTab_ && TabCompletelyVisible(tabIndex_)) paintTab(c, tabIndex_);
  paintCard(c, 0);

  // The finished picture reaches the screen in one copy, so no half-drawn state is visible.
  BitBlt(Canvas(), 0, 0, w, h, c, 0, 0, SRCCOPY);
  // The tab-row-only repaint of hot tracking is done with this paint.
  tabRowOnlyRepaint_ = false;
}

// ---------------------------------------------------------------------------------------------
// Tabs.

std::vector<TPoint> TRzCustomTabControl::tabShape(int Index) {
  // The points are worked out for a row lying above its card and mapped to the real orientation at
  // the end. They run from the left end of the base over the top to the right end. The base itself
  // is not an edge, and addTabOutline and addCardFrame rely on the first and last points being its
  // ends.
  const TRect raw = rawTabRect(Index);
  const int L = raw.Left, T = raw.Top, R = raw.Right, B = raw.Bottom, H = B - T, C = cutCornerSize_;
  std::vector<TPoint> p;
  switch (tabStyle_) {
    // The slant runs as far sideways as the tab is high, giving 45 degrees. For a raw rectangle
    // from 0, 0 to 100, 20 it goes from 80, 0 to 100, 20; with soft corners it bends through 76, 0
    // and 82, 2 instead, which adds one point.
    case tsSingleSlant:
      if (softCorners_)
        p = {{L, B}, {L, T + 2}, {L + 2, T}, {R - H - 4, T}, {R - H + 2, T + 2}, {R, B}};
      else
        p = {{L, B}, {L, T + 2}, {L + 2, T}, {R - H, T}, {R, B}};
      break;
    case tsDoubleSlant:
      if (softCorners_)
        p = {{L, B}, {L + H - 2, T + 2}, {L + H + 4, T}, {R - H - 4, T}, {R - H + 2, T + 2}, {R, B}};
      else
        p = {{L, B}, {L + H, T}, {R - H, T}, {R, B}};
      break;
    // With C = 6 on a raw rectangle from 0, 0 to 100, 20 the cut runs from 94, 0 to 100, 6.
    case tsCutCorner: p = {{L, B}, {L, T}, {R - C, T}, {R, T + C}, {R, B}}; break;
    case tsRoundCorners: p = {{L, B}, {L, T + 2}, {L + 2, T}, {R - 2, T}, {R, T + 2}, {R, B}}; break;
    case tsBackSlant:
      if (softCorners_)
        p = {{L, B}, {L + H - 2, T + 2}, {L + H + 4, T}, {R - 2, T}, {R, T + 2}, {R, B}};
      else
        p = {{L, B}, {L + H, T}, {R - 2, T}, {R, T + 2}, {R, B}};
      break;
    case tsSquareCorners: p = {{L, B}, {L, T}, {R, T}, {R, B}}; break;
  }
  // The same raw shape turns with the orientation; a reversed row does not mirror it.
  const TRect a = TabAreaRect();
  const int s = scrollOffset();
  for (TPoint& q : p) q = mapPoint(q.X, q.Y, a, s);
  return p;
}

// Regions are cached under the tab's rectangle, not its index. A new region is handed to the
// cache, so callers use the handle without deleting it.
HRGN TRzCustomTabControl::TabRegion(int Index, const TRect& TabRect) {
  if (HRGN cached = regionCache_->Lookup(TabRect)) return cached;
  const std::vector<TPoint> points = tabShape(Index);
  // Fewer than three points enclose no area; paintTab then skips the background and content.
  if (points.size() < 3) return nullptr;
  HRGN region = CreatePolygonRgn(points.data(), int(points.size()), ALTERNATE);
  if (!region) throw ERzTabControlError(sRzCreateRegionError);
  regionCache_->Store(TabRect, region);
  return region;
}

void TRzCustomTabControl::paintTab(TCanvas* Canvas, int Index) {
  const TRect tr = TabRect(Index);
  TRect visible;
  // A tab wholly outside the clip rectangle needs neither shape nor outline.
  if (!IntersectRect(visible, tr, Canvas->ClipRect())) return;
  if (HRGN region = TabRegion(Index, tr)) {
    // The clip to the tab's shape must be undone before the outline is drawn, because a polygon
    // region leaves out its right and bottom edge pixels and would cut those lines away. The catch
    // block restores the canvas for handlers that throw.
    const int saved = saveCanvas(Canvas);
    try {
      SelectClipRgn(Canvas, region);
      paintTabBackground(Canvas, Index, tr);
      paintTabContent(Canvas, Index, tr);
    } catch (...) {
      restoreCanvas(Canvas, saved);
      throw;
    }
    restoreCanvas(Canvas, saved);
  }
  // commands_ is one buffer shared by tabs and cards, so it is emptied before each outline is
  // built and played at once.
  commands_.clear();
  cmd(kBegin, 0, Index);
  addTabOutline(Index);
  playCommands(Canvas);
}

void TRzCustomTabControl::addTabOutline(int Index) {
  const std::vector<TPoint> points = tabShape(Index);
  // These counts mirror the point lists in tabShape. Adding a point to a style there means
  // changing its count here, or painting throws. Double slant accepts both its plain and its soft
  // form.
  size_t expected = 0, alternative = 0;
  switch (tabStyle_) {
    case tsSingleSlant:
    case tsBackSlant: expected = softCorners_ ? 6 : 5; break;
    case tsDoubleSlant:
      expected = 4;
      alternative = 6;
      break;
    case tsCutCorner: expected = 5; break;
    case tsRoundCorners: expected = 6; break;
    case tsSquareCorners: expected = 4; break;
  }
  if (points.size() != expected && points.size() != alternative)
    throw ERzTabControlError(sRzIncorrectNumberOfPoints);
  // The closing edge is the card's: the card frame draws it, or leaves it open under the
  // selected tab.
  cmd(kPenColor);
  cmd(kMove, points.front());
  for (size_t k = 1; k < points.size(); ++k) cmd(kLine, points[k]);
}

// ---------------------------------------------------------------------------------------------
// Cards.

void TRzCustomTabControl::paintCard(TCanvas* Canvas, int Row) {
  const TRect card = CardRect(Row);
  // An all-zero rectangle means that this row has no card to paint.
  if (card == TRect(0, 0, 0, 0)) return;
  TRect fill = card;
  // FillRect leaves out the right and bottom edges. Growing the rectangle by one lets the fill
  // reach them: a card ending at 199, 99 is filled up to 200, 100, which covers pixel 199, 99. The
  // handler below gets the grown rectangle too.
  if (showCard_) {
    ++fill.Right;
    ++fill.Bottom;
  }
  bool handled = false;
  DoPaintCardBackground(Canvas, Row, fill, handled);
  if (!handled) {
    // Coloured tabs lend the card the selected tab's colour; with no valid selection the control's
    // own colour is used.
    const bool colored = useColoredTabs_ && tabIndex_ >= 0 && tabIndex_ < tabs_->Count();
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(colored ? tabs_->Items(tabIndex_)->Color : Color());
    Canvas->FillRect(fill);
  }
  // The frame is drawn even when a handler has painted the card's background.
  if (showCardFrame_) {
    commands_.clear();
    cmd(kBegin, 1, Row);
    addCardFrame(Row, card);
    playCommands(Canvas);
  }
}

// Only the front card opens towards a tab, and only when the selected tab is completely visible.
// Otherwise addCardFrame draws the tab-side edge unbroken.
bool TRzCustomTabControl::gapFrame(int Row) {
  const bool front = cornerStyle() ? Row <= 0 : Row == 0;
  return front && tabIndex_ >= 0 && TabCompletelyVisible(tabIndex_);
}

void TRzCustomTabControl::addCardFrame(int Row, const TRect& Card) {
  const TPoint c0(Card.Left, Card.Top), c1(Card.Right, Card.Top), c2(Card.Right, Card.Bottom),
      c3(Card.Left, Card.Bottom);
  const bool shadow = tabOrientation_ == toTop && tabSequence_ == tsStandard && showShadow_;
  cmd(kPenColor);
  if (!gapFrame(Row)) {
    cmd(kMove, c0);
    if (!shadow) {
      cmd(kLine, c1);
      if (showFullFrame_) {
        cmd(kLine, c2);
        cmd(kLine, c3);
        cmd(kLine, c0);
      }
    } else {
      // With a shadow the frame's right and bottom edges move in by two pixels. For a card ending
      // at 199, 99 they lie at 197 and 97, leaving 198 and 98 for the darker shadow band and 199
      // and 99 for the lighter one.
      cmd(kLine, c1.X - 2, c1.Y);
      cmd(kLine, c2.X - 2, c2.Y - 2);
      cmd(kLine, c3.X, c3.Y - 2);
      cmd(kLine, c0);
      addShadow(Card);
    }
    return;
  }

  // Where the selected tab opens into the card: from just past its first shape point to its
  // last one, along the card's tab-side edge.
  const TRect raw = rawTabRect(tabIndex_);
  const std::vector<TPoint> shape = tabShape(tabIndex_);
  const TRect a = TabAreaRect();
  const int s = scrollOffset();
  // The base's left end is mapped with the same area and scroll offset as the shape, so both ends
  // of the gap are in control coordinates.
  const TPoint gs = mapPoint(raw.Left + 1, raw.Bottom, a, s), ge = shape.back();
  const bool corners = cornerStyle();
  const bool full = showFullFrame_;

  // A closed frame, as a list of points with the gap between two of them.
  struct Step {
    bool line;
    TPoint to;
  };
  std::vector<Step> steps;
  auto move = [&](TPoint p) { steps.push_back({false, p}); };
  auto line = [&](TPoint p) { steps.push_back({true, p}); };
  // Each path walks the card's edges and lifts the pen between gs and ge. The cornerStyle variants
  // mostly cover the same edges but start at another corner.
  switch (tabOrientation_) {
    case toTop:
      if (shadow && full) {
        if (corners) {
          move({c3.X, c3.Y - 2});
          line(c0);
          line(gs);
          move(ge);
          line({c1.X - 2, c1.Y});
          line({c2.X - 2, c2.Y - 2});
          line({c3.X, c3.Y - 2});
        } else {
          move(c0);
          line(gs);
          move(ge);
          line({c1.X - 2, c1.Y});
          line({c2.X - 2, c2.Y - 2});
          line({c3.X, c3.Y - 2});
          // LineTo does not paint its end pixel, so running to c0.Y - 1 still paints the corner at
          // c0.Y. The other ends that overshoot by one work the same way.
          line({c0.X, c0.Y - 1});
        }
      } else if (full) {
        if (corners) {
          move(c3);
          line(c0);
          line(gs);
          move(ge);
          line(c1);
          line(c2);
          line(c3);
        } else {
          move(c0);
          line(gs);
          move(ge);
          line(c1);
          line(c2);
          line(c3);
          line(c0);
        }
      } else {
        move(c0);
        line(gs);
        move(ge);
        line({c1.X + 1, c1.Y});
      }
      if (corners) {
        // The enlarged selected tab ends one pixel short of the card edge.
        move(ge);
        line(ge);
        // This one-pixel line paints just the pixel at ge.
        line({ge.X + 1, ge.Y});
      }
      break;
    case toLeft:
      if (full) {
        if (corners) {
          move(c3);
          line(gs);
          move(ge);
          line(c0);
          line(c1);
          line(c2);
          line(c3);
        } else {
          move(c0);
          line(c1);
          line(c2);
          line(c3);
          line(gs);
          move(ge);
          line(c0);
        }
      } else {
        // Without the full frame, the left, bottom and right orientations draw their single edge
        // one pixel outside the card rectangle: X - 1 here, Y + 1 for bottom and X + 1 for right.
        move({c3.X - 1, c3.Y});
        line({gs.X - 1, gs.Y});
        move({ge.X - 1, ge.Y});
        line(corners ? TPoint(c0.X - 1, c0.Y) : TPoint(c0.X - 1, c0.Y - 1));
      }
      break;
    case toBottom:
      if (full) {
        if (corners) {
          move(c3);
          line(c0);
          line(c1);
          line(c2);
          // This edge is walked from right to left, so ge comes before gs. Both pieces use ge.Y
          // and therefore lie on one line.
          line({ge.X - 1, ge.Y});
          move({gs.X - 1, ge.Y});
          line(c3);
        } else {
          move(c0);
          line(c1);
          line(c2);
          line({ge.X - 1, ge.Y});
          move({gs.X - 1, ge.Y});
          line(c3);
          line(c0);
        }
      } else {
        move({c2.X, c2.Y + 1});
        line({ge.X - 1, ge.Y + 1});
        move({gs.X - 1, ge.Y + 1});
        line({c3.X - 1, c3.Y + 1});
      }
      break;
    case toRight:
      if (full) {
        if (corners) {
          move(c3);
          line(c0);
          line(c1);
          line(gs);
          move(ge);
          line(c2);
          line(c3);
        } else {
          move(c0);
          line(c1);
          line(gs);
          move(ge);
          line(c2);
          line(c3);
          line(c0);
        }
      } else {
        move({c1.X + 1, c1.Y});
        line({gs.X + 1, gs.Y});
        move({ge.X + 1, ge.Y});
        line({c2.X + 1, c2.Y + 1});
      }
      break;
  }
  for (const Step& step : steps) cmd(step.line ? kLine : kMove, step.to);
  if (shadow && full) addShadow(Card);
}

void TRzCustomTabControl::addShadow(const TRect& Card) {
  // Hot tracking repaints only the tab row; the shadow lies outside it and stays as it was.
  if (tabRowOnlyRepaint_) return;
  const TPoint c1(Card.Right, Card.Top), c2(Card.Right, Card.Bottom), c3(Card.Left, Card.Bottom);
  // The inner band runs down the column one pixel inside the right edge and back along the row one
  // pixel above the bottom edge. Each run begins where the previous one ended.
  cmd(kMove, c1.X - 1, c1.Y + 1);
  cmd(kShadow30, c2.X - 1, c2.Y - 1);
  cmd(kShadow30, c3.X, c3.Y - 1);
  // The outer, lighter band follows the card's own right and bottom edges and begins and ends with
  // a one-pixel step next to the inner band.
  cmd(kMove, c1.X - 1, c1.Y);
  cmd(kShadow15, c1);
  cmd(kShadow15, c2);
  cmd(kShadow15, c3);
  cmd(kShadow15, c3.X, c3.Y - 1);
}

void TRzCustomTabControl::playCommands(TCanvas* Canvas) {
  bool anyShadow = false;
  // The scan must step over arguments: a coordinate of 5 or 6 would otherwise pass for a shadow
  // opcode. The parent's picture is fetched only when a shadow needs it.
  for (size_t k = 0; k < commands_.size(); k += 1 + size_t(argumentCount(commands_[k])))
    if (commands_[k] == kShadow30 || commands_[k] == kShadow15) anyShadow = true;
  // A shadow darkens whatever the parent shows behind the control.
  std::unique_ptr<TBitmap> behind;
  if (anyShadow) {
    behind = std::make_unique<TBitmap>(std::max(1, Width()), std::max(1, Height()), pf32bit);
    PaintParentBackground(this, behind->Canvas(), false);
  }
  TColor frame = AdjustColor(flatColor_, flatColorAdjustment_);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetMode(pmCopy);
  for (size_t k = 0; k < commands_.size();) {
    const int op = commands_[k];
    const int x = argumentCount(op) ? commands_[k + 1] : 0, y = argumentCount(op) ? commands_[k + 2] : 0;
    k += 1 + size_t(argumentCount(op));
    switch (op) {
      case kPenColor: Canvas->Pen()->SetColor(frame); break;
      case kNothing: break;
      // The kind and index are not used in playing; the opcode only sets the frame colour again.
      case kBegin: frame = AdjustColor(flatColor_, flatColorAdjustment_); break;
      case kMove: Canvas->MoveTo(x, y); break;
      case kLine: Canvas->LineTo(x, y); break;
      case kShadow30:
      case kShadow15: {
        const Byte weight = op == kShadow30 ? 30 : 15;
        const TPoint from = Canvas->PenPos();
        // A run is taken as vertical when x does not change and as horizontal otherwise, so
        // diagonal shadow runs are not supported. Both end pixels are included, unlike with
        // LineTo. Corners are hit twice, but the colour is blended from the parent's picture and
        // not from the canvas, so a second hit with the same weight does not darken them further.
        if (x == from.X) {
          for (int yy = std::min(from.Y, y); yy <= std::max(from.Y, y); ++yy)
            Canvas->SetPixels(x, yy, BlendColors(clBlack, TColor(behind->GetPixelColor(x, yy)), weight));
        } else {
          for (int xx = std::min(from.X, x); xx <= std::max(from.X, x); ++xx)
            Canvas->SetPixels(xx, from.Y,
                              BlendColors(clBlack, TColor(behind->GetPixelColor(xx, from.Y)), weight));
        }
        // The next shadow run takes its start from the pen, which setting pixels one by one does
        // not move along.
        Canvas->MoveTo(x, y);
        break;
      }
      default: break;
    }
  }
}
