// What is drawn inside one tab: its background, image, caption, bars, focus rectangle and the
// place of the close button on the selected tab; and how captions are measured.
#include <algorithm>

#include "controls/RzTabs.h"
#include "controls/rztabs/internal.h"

using rz::tabs::detail::restoreCanvas;
using rz::tabs::detail::saveCanvas;
using rz::tabs::detail::splitCaptionLines;
using rz::tabs::detail::withoutAccelerator;

// ---------------------------------------------------------------------------------------------
// The turned tab font.

void TRzCustomTabControl::pushTabFont(TFontStyles Style) {
  // The font goes into the canvas of bitmap_, whichever canvas the caller draws on, so measuring
  // and drawing must both go through that one. Levels nest: paintCaption holds one for the whole
  // caption while drawCaptionLine pushes another for each part.
  TCanvas* c = bitmap_->Canvas();
  // Saving comes before the font is made: saveCanvas throws when it fails, and at that point there
  // is no font handle to lose.
  const int saved = saveCanvas(c);
  TFont font;
  font.Assign(tabFont_.get());
  font.SetStyle(tabFont_->Style() | Style);
  int angle = 0;
  // Vertical text reads downwards on a right row (270 degrees) and upwards on a left or any other
  // row (90 degrees). The drawing code advances in the same directions.
  if (verticalText()) angle = tabOrientation_ == toRight ? 270 : 90;
  HFONT h = MakeAngledFont(&font, angle);
  SelectObject(c, h);
  fontStack_.push_back({h, saved});
}

void TRzCustomTabControl::popTabFont() {
  if (fontStack_.empty()) return;
  const FontLevel level = fontStack_.back();
  fontStack_.pop_back();
  // The restore takes the font out of the device context first, because GDI does not delete a font
  // that is still selected.
  restoreCanvas(bitmap_->Canvas(), level.savedDC);
  DeleteObject(level.font);
}

// Uses whatever font is selected in bitmap_, so pushTabFont has to come first. For vertical text
// the axes swap: lines of 40x13 and 60x13 give 60x26 horizontally but 26x60 vertically.
TSize TRzCustomTabControl::measureCaption(const std::string& Caption) {
  TCanvas* c = bitmap_->Canvas();
  TSize total;
  for (const std::string& line : splitCaptionLines(Caption)) {
    TSize e;
    // A line that cannot be measured counts as zero in size and does not spoil the total.
    if (!GetTextExtentPoint32(c, withoutAccelerator(line), e)) e = TSize(0, 0);
    if (verticalText()) {
      total.cx += e.cy;
      total.cy = std::max(total.cy, e.cx);
    } else {
      total.cx = std::max(total.cx, e.cx);
      total.cy += e.cy;
    }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// Rectangles inside a tab.

TRect TRzCustomTabControl::contentRect(const TRect& TR) const {
  // The tab rectangle is trimmed by style so that text stays off the slanted or cut parts. slant()
  // is given the tab's size across the row: the height in top and bottom rows, the width in side
  // rows.
  TRect C = TR;
  const int w = TR.Width(), h = TR.Height(), cut = cutCornerSize_;
  const bool side = sideTabs(), vert = verticalText();
  // Negative amounts widen the rectangle, which the double slant uses.
  auto inset = [&](int a, int b) {
    C.Left += a;
    C.Right -= a;
    C.Top += b;
    C.Bottom -= b;
  };
  auto moveX = [&](int d) { OffsetRect(C, d, 0); };
  auto moveY = [&](int d) { OffsetRect(C, 0, d); };
  // Room for the slanted end, and a pixel of breathing space on the row's outer side.
  auto xStep = [&](int d) {
    moveX(d);
    if (tabOrientation_ == toBottom) C.Bottom -= 2;
    if (tabOrientation_ == toTop) C.Top += 2;
    if (tabOrientation_ == toBottom) moveY(d);
  };
  auto yStep = [&](int d) {
    moveY(d);
    if (tabOrientation_ == toLeft)
      C.Left += 2;
    else
      C.Right -= 2;
    if (tabOrientation_ == toRight) moveX(1);
  };
  switch (tabStyle_) {
    // One slanted end, at the right of a horizontal row. With a top row, TR of 0,0,100,20 and
    // slant(h) of 5, the result is 4,3,90,19 before any focus inset. A left row loses the space at
    // its top and a right row at its bottom.
    case tsSingleSlant:
      inset(1, 1);
      if (!side) {
        C.Right -= 2 * slant(h) + 2;
        moveX(2);
        xStep(1);
      } else {
        if (tabOrientation_ == toLeft) {
          C.Top += 2 * slant(w) + 2;
          moveY(-2);
        } else {
          C.Bottom -= 2 * slant(w) + 2;
          moveY(2);
        }
        yStep(1);
      }
      break;
    case tsDoubleSlant:
      if (!side) {
        // Both ends give way equally: with a slant of 5, a tab from 0 to 100 becomes 4 to 96, and
        // xStep then shifts it to 5 to 97.
        inset(-1, 1);
        inset(slant(h), 0);
        xStep(1);
      } else {
        inset(1, -1);
        inset(0, slant(w));
        C.Bottom += 2;
        yStep(1);
      }
      break;
    case tsCutCorner:
      if (!side) {
        // The cut corners can be avoided in two ways. Text along the row is kept in from both ends
        // by the cut; text across the row keeps nearly the full length but stays below the cut on
        // the outer side. The side rows below do the same with the axes exchanged.
        if (vert) {
          inset(4, 1);
          if (tabOrientation_ == toBottom) C.Bottom -= cut + 3;
          if (tabOrientation_ == toTop) C.Top += cut + 3;
        } else {
          inset(cut + 3, 1);
          if (tabOrientation_ == toBottom) C.Bottom -= 3;
          if (tabOrientation_ == toTop) C.Top += 3;
        }
        if (tabOrientation_ == toBottom) moveY(1);
      } else {
        if (vert) {
          inset(1, cut + 3);
          if (tabOrientation_ == toLeft) C.Left += 5;
          if (tabOrientation_ == toRight) C.Right -= 5;
        } else {
          inset(1, 4);
          if (tabOrientation_ == toLeft) C.Left += cut + 5;
          if (tabOrientation_ == toRight) C.Right -= cut + 5;
        }
        if (tabOrientation_ == toRight) moveX(1);
      }
      break;
    // The mirror image of the single slant: the space is taken at the opposite end and the shifts
    // change sign.
    case tsBackSlant:
      inset(1, 1);
      if (!side) {
        C.Left += 2 * slant(h) + 2;
        moveX(-2);
        xStep(-1);
      } else {
        if (tabOrientation_ == toLeft) {
          C.Bottom -= 2 * slant(w) + 2;
          moveY(2);
        } else {
          C.Top += 2 * slant(w) + 2;
          moveY(-2);
        }
        yStep(-1);
      }
      break;
    case tsRoundCorners:
    case tsSquareCorners:
      if (vert)
        inset(2, 4);
      else
        inset(4, 2);
      break;
  }
  // Applied to every tab, selected or not, so that a caption does not jump when the selection
  // moves.
  if (showFocusRect_) inset(1, 1);
  return C;
}

// C is the result of contentRect, not the whole tab. The button goes to the far end of the row,
// which must be the same end that paintTabContent clears by 20 pixels.
TRect TRzCustomTabControl::closeButtonRect(const TRect& C) const {
  const bool standard = tabSequence_ == tsStandard;
  if (!sideTabs()) {
    const bool large = C.Height() > 12;
    const int w = large ? 15 : 10, h = large ? 13 : 9;
    // Centres the button by its size: a content height of 20 puts the 13 pixel button at offset 4,
    // and a height of 12 puts the 9 pixel one at offset 2.
    const int top = C.Top + C.Height() / 2 - 6 + (large ? 0 : 2);
    const int left = standard ? C.Right - w : C.Left;
    return Bounds(left, top, w, h);
  }
  const bool large = C.Width() > 14;
  const int w = large ? 15 : 10, h = large ? 13 : 9;
  const int left = C.Left + C.Width() / 2 - (large ? 7 : 5);
  // True for a standard left row, which runs upwards, and for a reversed right row.
  const bool atTop = (tabOrientation_ == toLeft) == standard;
  return Bounds(left, atTop ? C.Top : C.Bottom - h, w, h);
}

// ---------------------------------------------------------------------------------------------
// Background.

void TRzCustomTabControl::paintTabBackground(TCanvas* Canvas, int Index, const TRect& TR) {
  bool handled = false;
  // A handler that reports the background as handled replaces everything below, hot tracking
  // colours included.
  DoPaintTabBackground(Canvas, Index, TR, handled);
  if (handled) return;
  const TRzTabData* tab = tabs_->Items(Index);
  TColor base, hi, lo;
  if (useColoredTabs_) {
    base = tab->Color;
    hi = LightenColor(base, 20);
    // A very light tab would fade into white: its dark end is the face colour instead.
    lo = ColorsAreSimilar(hi, clWhite) ? clBtnFace : DarkenColor(base, 40);
  } else {
    base = Color();
    hi = tabColors_->Unselected();
    lo = tabColors_->Shadow();
  }
  // Only hi and lo change here. The selected tab is filled with base, so it looks the same under
  // the pointer.
  if (hotTrack_ && hotTrackStyle_ == htsTab && Index == hotTab_) {
    if (hotTrackColorSource_ == htcsTabColor) {
      lo = DarkenColor(lo, 30);
    } else if (hotTrackColorType_ == htctActual) {
      lo = hotTrackColor_;
      hi = LightenColor(hotTrackColor_, 60);
    } else {
      lo = ContrastColor(hotTrackColor_, 140);
      hi = LightenColor(lo, 60);
    }
  }
  Canvas->Brush()->SetStyle(bsSolid);
  if (Index == tabIndex_) {
    Canvas->Brush()->SetColor(base);
    Canvas->FillRect(TR);
  } else if (useGradients_ && FullColorDisplay) {
    // The two colours trade places for bottom and right rows, so the shading is mirrored along
    // with the row.
    switch (tabOrientation_) {
      case toTop: PaintGradient(Canvas, TR, gdHorizontalEnd, hi, lo, 1); break;
      case toBottom: PaintGradient(Canvas, TR, gdHorizontalEnd, lo, hi, 1); break;
      case toLeft: PaintGradient(Canvas, TR, gdVerticalEnd, hi, lo, 1); break;
      case toRight: PaintGradient(Canvas, TR, gdVerticalEnd, lo, hi, 1); break;
    }
  } else {
    Canvas->Brush()->SetColor(hi);
    Canvas->FillRect(TR);
  }
}

void TRzCustomTabControl::paintBar(TCanvas* Canvas, const TRect& TR, TColor Color) {
  TRect r = TR;
  // The bar overlaps the tab's outer edge by a pixel. For a top row with TR.Top at 10 it spans 9
  // to 15; for a bottom row with TR.Bottom at 30 it spans 27 to 31.
  InflateRect(r, 1, 1);
  switch (tabOrientation_) {
    case toTop: r.Bottom = r.Top + 6; break;
    case toLeft: r.Right = r.Left + 6; break;
    case toBottom: r.Top = r.Bottom - 4; break;
    case toRight: r.Left = r.Right - 4; break;
  }
  // Only the brush colour is put back to what it was; the brush and the pen are both left solid.
  const TColor brush = Canvas->Brush()->Color();
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(Color);
  Canvas->Pen()->SetStyle(psClear);
  Canvas->Rectangle(r);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Brush()->SetColor(brush);
}

// ---------------------------------------------------------------------------------------------
// Content.

void TRzCustomTabControl::paintTabContent(TCanvas* Canvas, int Index, const TRect& TR) {
  const TRzTabData* tab = tabs_->Items(Index);
  const bool side = sideTabs(), vert = verticalText(), standard = tabSequence_ == tsStandard;
  const bool selected = Index == tabIndex_;

  // 1. Content, text and image rectangles.
  const TRect C = contentRect(TR);
  const bool hasImage = images_ && tab->ImageIndex != -1;
  // Without an image the sizes and the margin are all zero, so the switch below leaves the text
  // the full content rectangle.
  const int iw = hasImage ? images_->Width() : 0, ih = hasImage ? images_->Height() : 0;
  const int m = hasImage ? imageMargin_ : 0;
  TRect T = C, I = C;
  switch (imagePosition_) {
    case ipLeft:
      // With C.Left at 4, an image 16 wide and a margin of 4, the image takes 4 to 20 and the text
      // starts at 24.
      T.Left = C.Left + iw + m;
      I.Right = C.Left + iw;
      break;
    case ipTop:
      T.Top = C.Top + ih + m;
      I.Bottom = C.Top + ih;
      break;
    case ipRight:
      T.Right = C.Right - iw - m;
      I.Left = C.Right - iw;
      break;
    case ipBottom:
      T.Bottom = C.Bottom - ih - m;
      I.Top = C.Bottom - ih;
      break;
    case ipBack:
    case ipStretch: break;
  }
  // The button has a place only where the text runs along the row. In the other layouts it gets an
  // empty rectangle in step 5, and no space is kept for it.
  const bool closeTakesPart = showCloseButtonOnActiveTab_ && ((!vert && !side) || (vert && side));
  if (selected && closeTakesPart) {
    // The button sits at the row's far end of the tab; text and image keep clear of it.
    if (!side) {
      if (standard)
        T.Right -= 20;
      else
        T.Left += 20;
    } else if ((tabOrientation_ == toLeft) == standard) {
      T.Top += 20;
    } else {
      T.Bottom -= 20;
    }
    // The image moves only when it sits at the button's end of the tab; at the other end it is
    // already clear.
    if (imagePosition_ == ipLeft && iw != 0 && !side && !standard) OffsetRect(I, 20, 0);
    if (imagePosition_ == ipRight && iw != 0 && !side && standard) OffsetRect(I, -20, 0);
    if (imagePosition_ == ipTop && ih != 0 && side && (tabOrientation_ == toLeft) == standard) OffsetRect(I, 0, 20);
    if (imagePosition_ == ipBottom && ih != 0 && side && (tabOrientation_ == toLeft) != standard)
      OffsetRect(I, 0, -20);
  }

  // 2. Image.
  if (hasImage) {
    int x = I.Left, y = I.Top;
    if (imagePosition_ != ipStretch) {
      if (imageAlignment_ == haCenter) x += (I.Width() - iw) / 2;
      if (imageAlignment_ == haRight) x += I.Width() - iw;
      if (imageAlignmentVertical_ == vaCenter) y += (I.Height() - ih) / 2;
      if (imageAlignmentVertical_ == vaBottom) y += I.Height() - ih;
    }
    // A tab with its own disabled image shows that one drawn as enabled; otherwise the normal
    // image is drawn with the tab's enabled state.
    if (tab->DisabledIndex == -1)
      images_->Draw(Canvas, x, y, tab->ImageIndex, tab->Enabled);
    else
      images_->Draw(Canvas, x, y, tab->Enabled ? tab->ImageIndex : tab->DisabledIndex, true);
  }

  // 3. Text colour and bars.
  const bool hot = hotTrack_ && Index == hotTab_;
  // Disabled wins over hot, and hot over selected, so a disabled tab under the pointer gets
  // neither hot colour nor bar.
  TRzTextStyle style = tsDisabled;
  TColor color = textColors_->Disabled();
  if (tab->Enabled && hot) {
    style = tsHotTrack;
    color = textColors_->Selected();
    if (hotTrackStyle_ == htsText)
      color = hotTrackColorType_ == htctActual ? hotTrackColor_ : ContrastColor(hotTrackColor_, 140);
  } else if (tab->Enabled && selected) {
    style = tsSelected;
    color = textColors_->Selected();
  } else if (tab->Enabled) {
    style = tsUnselected;
    color = textColors_->Unselected();
  }
  bool handled = false;
  // The handler works on a copy, and its colour counts only if it also sets handled.
  TColor asked = color;
  DoGetTextColor(Index, style, asked, handled);
  if (handled) color = asked;
  if (style == tsHotTrack && hotTrackStyle_ == htsTabBar) {
    TColor bar;
    if (hotTrackColorSource_ == htcsTabColor)
      bar = DarkenColor(tab->Color, 40);
    else
      bar = hotTrackColorType_ == htctActual ? hotTrackColor_ : ContrastColor(hotTrackColor_, 140);
    // Painted over the full tab rectangle and before the caption, so the text lies on top of the
    // bar.
    paintBar(Canvas, TR, bar);
  } else if (style == tsSelected && hotTrack_ && hotTrackStyle_ == htsTabBar) {
    paintBar(Canvas, TR, tabColors_->HighlightBar());
  }

  // 4. Caption.
  if (!tab->Caption.empty()) paintCaption(Canvas, Index, T, color);

  // 5. The close button of the selected tab.
  if (selected && showCloseButtonOnActiveTab_ && activeTabCloseButton_)
    activeTabCloseButton_->SetBoundsRect(closeTakesPart ? closeButtonRect(C) : TRect(0, 0, 0, 0));

  // 6. Focus rectangle.
  if (selected && showFocusRect_ && Focused()) {
    // paintCaption takes T by reference and fits it to the caption, so the frame follows the
    // aligned text. With an empty caption T is still the whole text area.
    TRect f = T;
    if (!side) {
      InflateRect(f, 1, 0);
      ++f.Bottom;
    } else {
      InflateRect(f, 0, 1);
    }
    if (cornerStyle()) {
      switch (tabOrientation_) {
        case toTop: ++f.Top; break;
        case toLeft: f.Left += 2; break;
        case toBottom: --f.Bottom; break;
        case toRight: f.Right -= 2; break;
      }
    }
    Canvas->DrawFocusRect(f);
  }
}

void TRzCustomTabControl::paintCaption(TCanvas* Canvas, int Index, TRect& T, TColor Color) {
  const TRzTabData* tab = tabs_->Items(Index);
  const TFontStyles style = boldCurrentTab_ && Index == tabIndex_ ? TFontStyles(fsBold) : TFontStyles();
  pushTabFont(style);
  // Pops the caption's font on every way out, including an exception from a nested pushTabFont.
  struct Pop {
    TRzCustomTabControl* self;
    ~Pop() { self->popTabFont(); }
  } pop{this};

  // Measured after the push, so a bold current tab is aligned by its bold size.
  const TSize block = measureCaption(tab->Caption);
  const bool vert = verticalText(), right = tabOrientation_ == toRight;
  if (vert) {
    const int spare = T.Width() - block.cx;
    // Right rows lay lines from T.Right leftwards, left rows from T.Left rightwards. Only the
    // alignment opposite to that starting side has to move an edge: with a width of 40 and a block
    // of 26, a left-aligned right row gets T.Right = T.Left + 26.
    if (right ? textAlignment_ == haLeft : textAlignment_ == haRight) {
      if (right)
        T.Right = T.Left + block.cx;
      else
        T.Left = T.Right - block.cx;
    } else if (textAlignment_ == haCenter) {
      T.Left += spare / 2;
      T.Right -= spare / 2;
    }
  } else {
    if (textAlignmentVertical_ == vaBottom) {
      T.Top = T.Bottom - block.cy;
    } else if (textAlignmentVertical_ == vaCenter) {
      // May be negative: a block of 26 in a height of 20 gives -3, and T grows by 3 at both ends,
      // keeping the text centred.
      const int spare = (T.Height() - block.cy) / 2;
      T.Top += spare;
      T.Bottom -= spare;
    }
  }

  int dx = 0, dy = 0;
  for (const std::string& line : splitCaptionLines(tab->Caption)) {
    TSize e;
    if (!line.empty() && !GetTextExtentPoint32(bitmap_->Canvas(), withoutAccelerator(line), e)) e = TSize(0, 0);
    if (!vert) {
      int c = 0;
      if (textAlignment_ == haCenter) c = (T.Width() - e.cx) / 2;
      if (textAlignment_ == haRight) c = T.Width() - e.cx;
      drawCaptionLine(Canvas, line, T.Left + c, T.Top + dy, Color, style);
      dy += e.cy;
    } else if (right) {
      int c = 0;
      if (textAlignmentVertical_ == vaCenter) c = (T.Height() - e.cx) / 2;
      if (textAlignmentVertical_ == vaBottom) c = T.Height() - e.cx;
      drawCaptionLine(Canvas, line, T.Right - dx, T.Top + c, Color, style);
      dx += e.cy;
    } else {
      int c = 0;
      // Here c is the distance up from T.Bottom, where upward text begins. With a height of 100
      // and a line of 60, top alignment starts 40 above the bottom and ends at the top edge.
      if (textAlignmentVertical_ == vaTop) c = T.Height() - e.cx;
      if (textAlignmentVertical_ == vaCenter) c = (T.Height() - e.cx) / 2;
      drawCaptionLine(Canvas, line, T.Left + dx, T.Bottom - c, Color, style);
      dx += e.cy;
    }
  }
}

void TRzCustomTabControl::drawCaptionLine(TCanvas* Canvas, const std::string& Line, int X, int Y, TColor Color,
                                          TFontStyles Style) {
  // The parts of the line and whether each is the accelerator character.
  std::vector<std::pair<std::string, bool>> parts;
  // Only the first ampersand is interpreted, as in withoutAccelerator, so the measured and drawn
  // texts agree. "E&xit" becomes "E", an underlined "x" and "it"; "A && B" becomes "A &" and " B";
  // a trailing ampersand is drawn as it is.
  const size_t at = Line.find('&');
  if (at == std::string::npos || at + 1 == Line.size()) {
    parts.emplace_back(Line, false);
  } else if (Line[at + 1] == '&') {
    parts.emplace_back(Line.substr(0, at + 1), false);
    parts.emplace_back(Line.substr(at + 2), false);
  } else {
    parts.emplace_back(Line.substr(0, at), false);
    parts.emplace_back(Line.substr(at + 1, 1), true);
    parts.emplace_back(Line.substr(at + 2), false);
  }
  const bool several = parts.size() > 1;
  // Font, colour and background mode are set on this canvas while TextOut writes to Canvas, so the
  // caller has to pass the canvas of bitmap_ for them to apply.
  TCanvas* dc = bitmap_->Canvas();
  int x = X, y = Y;
  for (const auto& [text, accelerator] : parts) {
    TFontStyles style = Style;
    if (accelerator) style.Include(fsUnderline);
    pushTabFont(style);
    // Set after the push, so popTabFont undoes it together with the font, and each part sets it
    // anew.
    SetTextColor(dc, ColorToRGB(Color));
    SetBkMode(dc, TRANSPARENT);
    TextOut(Canvas, x, y, text);
    if (several && !text.empty()) {
      // Measured with the part's own font still selected, which is why the pop comes last. The pen
      // position then moves along the reading direction: right, down or up.
      TSize e;
      GetTextExtentPoint32(dc, text, e);
      if (!verticalText())
        x += e.cx;
      else if (tabOrientation_ == toRight)
        y += e.cx;
      else
        y -= e.cx;
    }
    popTabFont();
  }
}
