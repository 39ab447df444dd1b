// Tab layout: tab sizes, rows, placement in row space, scrolling, and the rectangles derived
// from them (tabs, tab area, cards, display area, buttons).
//
// Row space: x runs along the row from its starting end, y across it from the outer edge of
// the tab area (0) towards the card. Row 0 is the front row, next to the card.
#include <algorithm>
#include <cstdlib>

#include "controls/RzTabs.h"
#include "controls/rztabs/internal.h"

namespace {
// Undoes a selected font on every way out of the layout.
struct TabFontScope {
  explicit TabFontScope(std::function<void()> pop) : pop_(std::move(pop)) {}
  ~TabFontScope() { pop_(); }
  std::function<void()> pop_;
};
}  // namespace

// ---------------------------------------------------------------------------------------------
// Quantities.

int TRzCustomTabControl::slant(int x) const {
  // Gives the overlap between neighbouring tabs of a row when x is the row's thickness:
  // measureAndPlaceTabs moves on by a tab's length minus this value plus 1. At a thickness of 20 a
  // single or back slant overlaps by 10 and a double slant by 20, while the corner styles ignore
  // x. outerSize also uses it for the room the slanted ends need.
  switch (tabStyle_) {
    case tsSingleSlant:
    case tsBackSlant: return x / 2;
    case tsDoubleSlant: return x;
    case tsCutCorner:
    case tsRoundCorners: return tabOverlap_;
    case tsSquareCorners: return tabOverlap_ + 1;
  }
  return 0;
}

// With a card, the first row counts in full and a further row adds its thickness less the overlap:
// 20 thick with an overlap of 2 and three rows make 20 + 2 * 18 = 56. The 3 extra for corner
// styles keep the selected tab, which rawTabRect raises by 2, inside the tab area even in the
// outermost row. fixedDimension_ and rowCount_ must be set before this is called.
int TRzCustomTabControl::depth() {
  if (!showCard_) return sideTabs() ? Width() - 1 : Height() - 1;
  const int extra = cornerStyle() ? 3 : 0;
  return extra + fixedDimension_ + (fixedDimension_ - rowOverlap_) * (rowCount_ - 1);
}

TRect TRzCustomTabControl::TabAreaRect() {
  const int w = Width() - 1, h = Height() - 1, d = depth();
  switch (tabOrientation_) {
    case toTop: return TRect(0, 0, w - (showShadow_ && tabSequence_ == tsStandard ? 2 : 0), d);
    case toBottom: return TRect(0, h - d, w, h);
    case toLeft: return TRect(0, 0, d, h);
    case toRight: return TRect(w - d, 0, w, h);
  }
  return {};
}

// Does not depend on depth(), which only moves the edges across the row, so measureAndPlaceTabs
// can ask for the length before it knows the row count.
int TRzCustomTabControl::tabAreaLength() {
  const TRect a = TabAreaRect();
  return sideTabs() ? a.Bottom - a.Top : a.Right - a.Left;
}

// Room kept free at the end of the row, which placeButtons also uses as the offset of the next
// button inwards. It follows buttonLength_, so it is final only after step 3 of
// measureAndPlaceTabs; without tabs just the gap of 2 is left.
int TRzCustomTabControl::closeLength() const {
  if (!showCloseButton_) return 0;
  return (tabs_->Count() > 0 ? buttonLength_ : 0) + 2;
}

int TRzCustomTabControl::menuLength() const {
  if (!showMenuButton_) return 0;
  return (tabs_->Count() > 0 ? buttonLength_ : 0) + 2;
}

int TRzCustomTabControl::firstVisible() const {
  for (int i = 0; i < tabs_->Count(); ++i)
    if (tabs_->Items(i)->Visible) return i;
  return -1;
}

int TRzCustomTabControl::lastVisible() const {
  for (int i = tabs_->Count() - 1; i >= 0; --i)
    if (tabs_->Items(i)->Visible) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Tab sizes.

TSize TRzCustomTabControl::contentSize(int Index, TSize MinContent) {
  // Measures in the font selected at the time, so it has to run while the tab font is pushed. A
  // hidden tab has no size and so adds nothing to the maxima.
  const TRzTabData* tab = tabs_->Items(Index);
  if (!tab->Visible) return {0, 0};
  int iw = 0, ih = 0;
  if (images_ && tab->ImageIndex != -1) {
    iw = images_->Width();
    ih = images_->Height();
  }
  const TSize t = tab->Caption.empty() ? TSize(0, 0) : measureCaption(tab->Caption);
  int w = 0, h = 0;
  // An image beside or above the text adds to one direction, one behind it only sets a lower
  // bound, and a stretched one takes no room. A 16x16 image with a margin of 4 and text of 40x13
  // give 60x16 for ipLeft, 40x33 for ipTop, 40x16 for ipBack and 40x13 for ipStretch.
  switch (imagePosition_) {
    case ipLeft:
    case ipRight:
      w = imageMargin_ + iw + t.cx;
      h = std::max(ih, t.cy);
      break;
    case ipTop:
    case ipBottom:
      w = std::max(iw, t.cx);
      h = imageMargin_ + ih + t.cy;
      break;
    case ipBack:
      w = std::max(iw, t.cx);
      h = std::max(ih, t.cy);
      break;
    case ipStretch:
      w = t.cx;
      h = t.cy;
      break;
  }
  // The minimum matters just where the size is automatic (0); outerSize replaces a direction with
  // a fixed size anyway.
  if (tabWidth_ == 0) w = std::max(w, MinContent.cx);
  if (tabHeight_ == 0) h = std::max(h, MinContent.cy);
  // Room for the close button that sits on the selected tab, along the text.
  if (showCloseButtonOnActiveTab_) {
    if (!verticalText() && !sideTabs())
      w += 20;
    else if (verticalText() && sideTabs())
      h += 20;
  }
  return {w, h};
}

TSize TRzCustomTabControl::outerSize(TSize Content) const {
  // Adds the padding and the sloping or cut ends of the tab shape to the content. For a single
  // slant in a horizontal row with automatic sizes, content of 40x14 gives slant(20) = 10, so the
  // tab is 2 * 10 + 40 + 6 = 66 wide and 20 high.
  const int a = Content.cx, b = Content.cy, c = cutCornerSize_;
  int w = 0, h = 0;
  switch (tabStyle_) {
    case tsSingleSlant:
    case tsBackSlant:
      if (!sideTabs()) {
        w = 2 * slant(b + 6) + a + 6 + tabHeight_ / 2;
        h = b + 6;
      } else {
        w = a + 6;
        h = 2 * slant(a + 6) + b + 6 + tabHeight_ / 2;
      }
      break;
    case tsDoubleSlant:
      if (!sideTabs()) {
        w = 2 * slant(b + 2) + a + 6 + tabHeight_;
        h = b + 6;
      } else {
        w = a + 6;
        h = 2 * slant(a + 2) + b + 6 + tabHeight_;
      }
      break;
    case tsCutCorner:
      // The room for the cut goes in the direction the text runs: twice the cut size where the
      // text runs along the row, once where it runs across it.
      if (!sideTabs()) {
        w = verticalText() ? a + 10 : a + 8 + 2 * c;
        h = verticalText() ? b + 7 + c : b + 7;
      } else {
        w = verticalText() ? a + 7 : a + 7 + c;
        h = verticalText() ? b + 8 + 2 * c : b + 10;
      }
      break;
    case tsRoundCorners:
    case tsSquareCorners:
      w = a + 6;
      h = b + 6;
      break;
  }
  // Applied last, so a fixed size wins over whatever the shape and caption would need.
  if (tabWidth_ > 0) w = tabWidth_;
  if (tabHeight_ > 0) h = tabHeight_;
  return {w, h};
}

// ---------------------------------------------------------------------------------------------
// The layout.

void TRzCustomTabControl::measureAndPlaceTabs() {
  // Fills in Row and RowRect of the tabs together with the row count, row thickness and button
  // sizes, all in row space. The steps build on each other: content sizes give the thickness, the
  // thickness gives the overlap and the lengths, and those give the rows. Scrolling and the
  // selection are left to layoutTabs, which needs these results first.
  const int n = tabs_->Count();
  const bool side = sideTabs(), vert = verticalText();

  std::vector<TSize> content(static_cast<size_t>(n));
  TSize minContent;
  {
    // If the current tab is drawn bold, all tabs are measured bold, so moving the selection does
    // not change any tab's size.
    pushTabFont(boldCurrentTab_ ? TFontStyles(fsBold) : TFontStyles());
    TabFontScope scope([this] { popTabFont(); });
    const TSize sample = measureCaption(cornerStyle() ? "AAA" : "A");
    // A measured caption is turned with vertical text; the sample's own length is wanted.
    const int sampleLength = vert ? sample.cy : sample.cx;
    const int fontHeight = std::abs(tabFont_->Height());
    minContent = vert ? TSize(fontHeight, sampleLength) : TSize(sampleLength, fontHeight);
    for (int i = 0; i < n; ++i) content[size_t(i)] = contentSize(i, minContent);
    // The buttons of the row are as long as the letter "A" is high, plus a little.
    const TSize letter = measureCaption("A");
    // A first value only; step 3 starts from it and may enlarge it to match the row.
    buttonLength_ = (vert ? letter.cx : letter.cy) + (vert ? 2 : 4);
  }

  // 1, 2. Largest content and largest tab.
  int maxW = 0, maxH = 0;
  TSize largest;
  for (int i = 0; i < n; ++i) {
    if (!tabs_->Items(i)->Visible) continue;
    const TSize c = content[size_t(i)];
    maxW = std::max(maxW, c.cx);
    maxH = std::max(maxH, c.cy);
    const TSize o = outerSize(TSize(std::max(c.cx, minContent.cx), std::max(c.cy, minContent.cy)));
    largest.cx = std::max(largest.cx, o.cx);
    largest.cy = std::max(largest.cy, o.cy);
  }
  if (tabWidth_ > 0) largest.cx = tabWidth_;
  if (tabHeight_ > 0) largest.cy = tabHeight_;

  // 3. Row thickness, and the sizes of the row's buttons.
  const int fd = side ? largest.cx : largest.cy;
  fixedDimension_ = fd;
  const int h = buttonLength_;
  // Buttons never stick out across the row, and with a fixed row thickness they grow to fill it.
  // For a letter-based length of 17 in a horizontal row: automatic height with a 24 thick row
  // gives 17 by 17, tabHeight_ 24 gives 22 by 22, and tabHeight_ 10 gives a length of 17 but a
  // thickness of 8.
  int s = h, t = std::min(h, fd - 2);
  if ((!side && !vert && tabHeight_ >= 1) || (side && vert && tabWidth_ >= 1)) s = std::max(h, fd - 2);
  if ((!side && !vert && tabHeight_ >= h) || (side && vert && tabWidth_ >= h)) t = std::max(h, fd - 2);
  buttonLength_ = s;
  buttonThickness_ = t;

  const int L = tabAreaLength(), M = margin_, pad = cornerPad(), sl = slant(fd);
  // The content is first raised to the largest one across the row. Slanted ends take their length
  // from that direction, so tabs with small captions must be sized for the thickness they share
  // with the others.
  auto tabLength = [&](int i, int available) {
    TSize c = content[size_t(i)];
    if (side)
      c.cx = std::max(c.cx, maxW);
    else
      c.cy = std::max(c.cy, maxH);
    const TSize o = outerSize(c);
    const int length = side ? o.cy : o.cx;
    // Cut to the row; a control too small for any row still gets no negative tab.
    return std::max(0, std::min(length, available - pad));
  };
  std::vector<int> visible;
  for (int i = 0; i < n; ++i) {
    TRzTabData* tab = tabs_->Items(i);
    if (tab->Visible) {
      visible.push_back(i);
    } else {
      tab->RowRect = TRect();
      tab->Row = 0;
    }
  }

  // 4. Row count: try one more allowed row until the tabs fit into the rows allowed.
  int rows = 1;
  if (multiLine_ && !visible.empty()) {
    // Each further row allowed costs another rowIndent_ of length, so the whole arrangement is
    // tried again from the first tab. With L 200, margin 2, indent 5, overlap 10 and three tabs of
    // 80, one row has 196: the tabs start at 2, 73 and 144, and the third would end at 224. Two
    // rows have 191 each and the third tab starts the second row at 2.
    for (int allowed = 1;; ++allowed) {
      const int available = L - 2 * M - (allowed - 1) * rowIndent_;
      int row = 0, p = M;
      bool fits = true;
      for (size_t k = 0; k < visible.size() && fits; ++k) {
        const int len = tabLength(visible[k], available);
        const bool last = k + 1 == visible.size();
        for (;;) {
          if (p + len < available) {
            p += len - sl + 1;
            break;
          }
          // Moving to another row would not help a tab that is too long at the row's start, so it
          // stays and the row after it is opened at once. Without this case the loop would never
          // end.
          if (p == M) {  // alone in its row; the next tab needs another one
            if (!last) {
              if (row + 1 >= allowed) fits = false;
              ++row;
              p = M;
            }
            break;
          }
          if (row + 1 >= allowed) {
            fits = false;
            break;
          }
          ++row;
          p = M;
        }
      }
      // A failed try may already have counted one row more than allowed, hence the cap.
      rows = std::min(row + 1, allowed);
      // Every tab in a row of its own always fits, so this ends by then.
      if (fits || allowed >= int(visible.size())) break;
    }
  }
  // Has to come before depth(), which is computed from the row count and places the rows below.
  SetRowCount(rows);

  // 5. Placement.
  const int d = depth();
  // With several rows this is the length formula of the trial in step 4, so tabs wrap by the same
  // rule. In a single row nothing wraps and the value just caps the length of one tab, so that it
  // still fits between the buttons, including 2 * s + 2 for the scroller.
  const int av =
      L - 2 * M - (multiLine_ ? (rowCount_ - 1) * rowIndent_ : closeLength() + menuLength() + 2 * s + 2);
  // Row 0 ends at the card and later rows step outwards. With a thickness of 20, an overlap of 2
  // and two rows without the corner extra, d is 38: row 0 spans 18 to 38 and row 1 spans 0 to 20.
  int row = 0, y0 = d - fd;
  auto place = [&](int i, int left, int right) {
    TRzTabData* tab = tabs_->Items(i);
    tab->Row = row;
    tab->RowRect = TRect(left, y0, right, y0 + fd);
  };
  auto newRow = [&] {
    ++row;
    y0 -= fd - rowOverlap_;
  };
  if (tabSequence_ == tsStandard) {
    int p = M;
    for (int i : visible) {
      const int len = tabLength(i, av);
      for (;;) {
        if (!multiLine_ || p + len < av) {
          place(i, p, p + len);
          p += len - sl + 1;
          break;
        }
        if (p == M) {
          place(i, p, p + len);
          newRow();
          break;
        }
        newRow();
        p = M;
      }
    }
  } else {
    // The reverse sequence is laid out leftwards from -M, a mirror image of the standard case, and
    // moved to its final place afterwards.
    int p = -M;
    for (int i : visible) {
      const int len = tabLength(i, av);
      for (;;) {
        if (!multiLine_ || p - len > -av) {
          place(i, p - len, p);
          p -= len - sl + 1;
          break;
        }
        if (p == -M) {
          place(i, p - len, p);
          newRow();
          break;
        }
        newRow();
        p = -M;
      }
    }
    // A single row moves by the distance walked. With margin 2, overlap 10 and two tabs of 80, p
    // ends at -144, so the first tab's right edge lands at 142. layoutTabs compares that edge with
    // the room available to decide on scrolling.
    const int shift = multiLine_ ? Width() : std::abs(p);
    for (int i : visible) OffsetRect(tabs_->Items(i)->RowRect, shift, 0);
  }

  // 6. Stretching the rows of several.
  if (multiLine_ && alignTabs_ && ((!side && tabWidth_ == 0) || (side && tabHeight_ == 0))) stretchRows(L);

  // A new layout puts the rows back in tab order; the selected tab's row stays in front.
  if (tabIndex_ >= 0 && tabIndex_ < n) rotateRows();
}

// Shares the unused length of a row among its tabs. It relies on tabs of one row being neighbours
// among the visible tabs, which placement in index order ensures. The first tab's starting edge
// stays where it is, so scrollOffset is not affected.
void TRzCustomTabControl::stretchRows(int Length) {
  std::vector<int> visible;
  for (int i = 0; i < tabs_->Count(); ++i)
    if (tabs_->Items(i)->Visible) visible.push_back(i);
  const bool reverse = tabSequence_ == tsReverse;
  size_t start = 0;
  while (start < visible.size()) {
    size_t end = start;
    const int row = tabs_->Items(visible[start])->Row;
    while (end + 1 < visible.size() && tabs_->Items(visible[end + 1])->Row == row) ++end;
    const TRect& first = tabs_->Items(visible[start])->RowRect;
    const TRect& last = tabs_->Items(visible[end])->RowRect;
    int used = reverse ? first.Right - last.Left : last.Right - first.Left;
    // The selected tab grows by 2 at both ends in rawTabRect, and this keeps room for it.
    if (cornerStyle()) used += 4;
    const int slack = Length - 2 * margin_ - (rowCount_ - 1) * rowIndent_ - used;
    const int count = int(end - start + 1);
    if (slack >= 1) {
      int before = 0;
      for (int k = 0; k < count; ++k) {
        // The remainder goes to the first tabs one pixel at a time: a slack of 7 over three tabs
        // grows them by 3, 2 and 2, and their starting edges move by 0, 3 and 5. The row is then
        // filled exactly, with the overlaps unchanged.
        const int grow = slack / count + (k < slack % count ? 1 : 0);
        TRect& r = tabs_->Items(visible[start + size_t(k)])->RowRect;
        if (reverse) {
          r.Right -= before;
          r.Left -= before + grow;
        } else {
          r.Left += before;
          r.Right += before + grow;
        }
        before += grow;
      }
    }
    start = end + 1;
  }
}

void TRzCustomTabControl::rotateRows() {
  if (!multiLine_ || tabIndex_ < 0 || tabIndex_ >= tabs_->Count()) return;
  const TRzTabData* selected = tabs_->Items(tabIndex_);
  if (!selected->Visible) return;
  // The largest row of the visible tabs. A tab hidden since the last layout still holds its
  // old row; counting it would turn tabs into a row that no visible tab lies in, which has no
  // place across the tab area to take.
  int m = 0;
  for (int i = 0; i < tabs_->Count(); ++i)
    if (tabs_->Items(i)->Visible) m = std::max(m, tabs_->Items(i)->Row);
  const int s = selected->Row;
  if (m == 0 || s == 0) return;
  // The place of each row across the tab area is noted before any tab is changed, because the loop
  // below overwrites the very rectangles it is read from.
  std::vector<std::pair<int, int>> across(size_t(m + 1), {0, 0});
  std::vector<bool> seen(size_t(m + 1), false);
  for (int i = 0; i < tabs_->Count(); ++i) {
    const TRzTabData* tab = tabs_->Items(i);
    if (!tab->Visible || seen[size_t(tab->Row)]) continue;
    seen[size_t(tab->Row)] = true;
    across[size_t(tab->Row)] = {tab->RowRect.Top, tab->RowRect.Bottom};
  }
  for (int i = 0; i < tabs_->Count(); ++i) {
    TRzTabData* tab = tabs_->Items(i);
    if (!tab->Visible) continue;
    // Turns the rows in a ring until the selected row s becomes 0. With m = 2 and s = 1, row 0
    // becomes 2, row 1 becomes 0 and row 2 becomes 1. Left and Right stay as they are, since
    // rawTabRect applies the indent from the new row number.
    tab->Row = (tab->Row + m - s + 1) % (m + 1);
    tab->RowRect.Top = across[size_t(tab->Row)].first;
    tab->RowRect.Bottom = across[size_t(tab->Row)].second;
  }
}

void TRzCustomTabControl::layoutTabs() {
  // Cleared before the work, so that a mark set again by one of the steps below is not lost at the
  // end.
  SetLayoutDirty(false);
  measureAndPlaceTabs();
  // 7. Shapes of the old layout are stale now.
  regionCache_->Clear();
  // 8. Scrolling.
  const int first = firstVisible(), last = lastVisible();
  scrollingNeeded_ = false;
  if (!multiLine_ && first >= 0) {
    // The scroller's own room is not taken off here, because it is needed only once the tabs fail
    // to fit. TabCompletelyVisible subtracts it. In reverse sequence the first tab lies furthest
    // right, so its edge tells the length used.
    const int avs = tabAreaLength() - 2 * margin_ - closeLength() - menuLength();
    const int edge = tabSequence_ == tsStandard ? tabs_->Items(last)->RowRect.Right
                                                : tabs_->Items(first)->RowRect.Right;
    scrollingNeeded_ = edge > avs;
  }
  findFirstVisibleTab();
  // 9. The selection must rest on a tab that can be selected.
  revalidateSelection();
  // 10. Children follow a changed display area.
  if (DisplayRect() != lastDisplayRect_) Realign();
}

void TRzCustomTabControl::findFirstVisibleTab() {
  const int n = tabs_->Count();
  if (!scrollingNeeded_ || n == 0) {
    firstVisibleTab_ = firstVisible();
    return;
  }
  // The search starts at the previous first tab to keep the scroll position where possible, then
  // goes back towards the start. The index may be -1 or beyond a shortened list, hence the clamp,
  // which needs the n == 0 exit above.
  const int old = std::clamp(firstVisibleTab_, 0, n - 1);
  for (int i = old; i < n; ++i) {
    // Must be set before the test, because TabCompletelyVisible works from the scroll offset of
    // this very tab. The test then asks whether the tab is visible and short enough for the room
    // between the buttons.
    firstVisibleTab_ = i;
    if (TabCompletelyVisible(i)) return;
  }
  for (int i = old - 1; i >= 0; --i) {
    firstVisibleTab_ = i;
    if (TabCompletelyVisible(i)) return;
  }
  firstVisibleTab_ = firstVisible();
}

void TRzCustomTabControl::revalidateSelection() {
  const int n = tabs_->Count();
  // No selection stays no selection. Otherwise the nearest selectable tab at or after the current
  // index is taken, then the nearest before it. With index 5 and only three tabs left, the first
  // loop does nothing and the second tries 2, 1 and 0.
  if (tabIndex_ < 0) return;
  int result = -1;
  if (firstVisible() >= 0) {
    for (int i = tabIndex_; i < n && result < 0; ++i)
      if (CanSelectTab(i)) result = i;
    for (int i = std::min(tabIndex_, n - 1); i >= 0 && result < 0; --i)
      if (CanSelectTab(i)) result = i;
  }
  if (result == tabIndex_) return;
  {
    rz::tabs::detail::RaisedFlag forced(forcedSelection_);
    SetTabIndex(result);
  }
}

// ---------------------------------------------------------------------------------------------
// Scrolling.

int TRzCustomTabControl::scrollOffset() const {
  // The shift that puts the first visible tab one margin (plus the corner padding) from the start
  // of the row. A tab with Left 73, margin 2 and no padding gives 71, so it is drawn 2 from the
  // edge. In reverse sequence the right edge is the one that counts.
  if (firstVisibleTab_ < 0 || firstVisibleTab_ >= tabs_->Count()) return 0;
  const TRect& f = tabs_->Items(firstVisibleTab_)->RowRect;
  return tabSequence_ == tsStandard ? f.Left - cornerPad() - margin_ : f.Right + cornerPad() + margin_;
}

bool TRzCustomTabControl::TabCompletelyVisible(int Index) {
  if (Index < 0 || Index >= tabs_->Count() || !tabs_->Items(Index)->Visible) return false;
  if (!scrollingNeeded_) return true;
  const int s = scrollOffset();
  const int avv = tabAreaLength() - 2 * buttonLength_ - 2 * margin_ - closeLength() - menuLength();
  const TRect& r = tabs_->Items(Index)->RowRect;
  if (tabSequence_ == tsStandard) return r.Left >= s && r.Right - s <= avv;
  return s >= r.Right && s - r.Left <= avv;
}

void TRzCustomTabControl::ScrollTabs(bool Forward) {
  const int n = tabs_->Count(), old = firstVisibleTab_;
  if (Forward) {
    if (firstVisibleTab_ < n - 1 && !TabCompletelyVisible(lastVisible())) {
      do {
        // Hidden tabs fail the visibility test and are stepped over, as are tabs too long for the
        // room. If the end is reached without a match, the old position is put back and nothing is
        // redrawn.
        ++firstVisibleTab_;
      } while (firstVisibleTab_ < n && !TabCompletelyVisible(firstVisibleTab_));
      if (firstVisibleTab_ >= n)
        firstVisibleTab_ = old;
      else
        InvalidateTabs();
    }
  } else if (firstVisibleTab_ > 0 && !TabCompletelyVisible(firstVisible())) {
    do {
      --firstVisibleTab_;
    } while (firstVisibleTab_ >= 0 && !TabCompletelyVisible(firstVisibleTab_));
    if (firstVisibleTab_ < 0)
      firstVisibleTab_ = old;
    else
      InvalidateTabs();
  }
  // Reached even when the position did not change, so OnScrolledTabs handlers cannot take the
  // event as proof of a move.
  updateActiveTabCloseButton();
  if (scroller_) scroller_->Invalidate();
  if (OnScrolledTabs) OnScrolledTabs(this);
}

// ---------------------------------------------------------------------------------------------
// Rectangles in client coordinates.

TPoint TRzCustomTabControl::mapPoint(int X, int Y, const TRect& A, int S) const {
  // Turns a row-space point into client coordinates, with S the scroll offset. Y counts from the
  // outer edge, so it is subtracted at the bottom and right. On the left side the standard
  // sequence runs upwards, which is why X is subtracted there.
  const bool standard = tabSequence_ == tsStandard;
  switch (tabOrientation_) {
    case toTop: return {(standard ? A.Left : A.Right) + X - S, A.Top + Y};
    case toBottom: return {(standard ? A.Left : A.Right) + X - S, A.Bottom - Y};
    case toLeft: return {A.Left + Y, (standard ? A.Bottom : A.Top) + S - X};
    case toRight: return {A.Right - Y, (standard ? A.Top : A.Bottom) + X - S};
  }
  return {};
}

TRect TRzCustomTabControl::rawTabRect(int Index) const {
  const TRzTabData* tab = tabs_->Items(Index);
  TRect r = tab->RowRect;
  if (tab->Row > 0) OffsetRect(r, (tabSequence_ == tsStandard ? 1 : -1) * tab->Row * rowIndent_, 0);
  if (cornerStyle() && Index == tabIndex_) {
    r.Left -= 2;
    r.Right += 2;
    r.Top -= 2;
  }
  return r;
}

TRect TRzCustomTabControl::TabRect(int Index) {
  if (Index < 0 || Index >= tabs_->Count()) return {};
  const TRect raw = rawTabRect(Index);
  const TRect a = TabAreaRect();
  const int s = scrollOffset();
  const TPoint p = mapPoint(raw.Left, raw.Top, a, s), q = mapPoint(raw.Right, raw.Bottom, a, s);
  // Mapping can swap the corners: with tabs at the bottom and A.Bottom at 100, row-space 0 to 20
  // becomes 100 and 80. Sorting them gives back a proper rectangle.
  return TRect(std::min(p.X, q.X), std::min(p.Y, q.Y), std::max(p.X, q.X), std::max(p.Y, q.Y));
}

TRect TRzCustomTabControl::CardRect(int Row) {
  const int l = 0, t = 0, rt = Width() - 1, b = Height() - 1;
  if (tabs_->Count() == 0 && showCard_) return TRect(l, t, rt, b);
  // A card lies further out by e for its row, so its edge meets the tabs of that row, while d and
  // c spread the indent over both ends. With three rows and an indent of 5, row 0 is cut by 0 and
  // 10, row 1 by 5 and 5, and row 2 by 10 and 0.
  const int D = depth(), d = Row * rowIndent_, e = Row * (fixedDimension_ - rowOverlap_),
            c = (rowCount_ - Row - 1) * rowIndent_;
  const bool standard = tabSequence_ == tsStandard;
  TRect r;
  switch (tabOrientation_) {
    case toTop:
      r = standard ? TRect(l + d, t + D - e, rt - c, b - e) : TRect(l + c, t + D - e, rt - d, b - e);
      break;
    case toBottom:
      r = standard ? TRect(l + d, t + e, rt - c, b - D + e) : TRect(l + c, t + e, rt - d, b - D + e);
      break;
    case toLeft:
      r = standard ? TRect(l + D - e, t + c, rt - e, b - d) : TRect(l + D - e, t + d, rt - e, b - c);
      break;
    case toRight:
      r = standard ? TRect(l + e, t + d, rt - D + e, b - c) : TRect(l + e, t + c, rt - D + e, b - d);
      break;
  }
  if (r.Right < r.Left || r.Bottom < r.Top) return TRect(0, 0, 0, 0);
  if (!showCard_) {
    // Only the edge facing the tabs is to be seen.
    if (tabOrientation_ != toLeft) r.Left -= 3;
    if (tabOrientation_ != toTop) r.Top -= 3;
    if (tabOrientation_ != toRight) r.Right += 3;
    if (tabOrientation_ != toBottom) r.Bottom += 3;
  }
  return r;
}

TRect TRzCustomTabControl::DisplayRect() {
  // Without a card, children get a one-pixel area outside the client area.
  if (!showCard_) return TRect(-2, -2, -1, -1);
  TRect r = CardRect(0);
  if (showCardFrame_) {
    if (showFullFrame_) {
      const bool shadow = tabOrientation_ == toTop && tabSequence_ == tsStandard && showShadow_;
      return shadow ? TRect(r.Left + 1, r.Top + 1, r.Right - 2, r.Bottom - 2)
                    : TRect(r.Left + 1, r.Top + 1, r.Right, r.Bottom);
    }
    if (tabOrientation_ == toTop) ++r.Top;
  } else if (!showFullFrame_) {
    if (tabOrientation_ == toLeft) --r.Left;
    if (tabOrientation_ == toBottom) ++r.Bottom;
    if (tabOrientation_ == toRight) ++r.Right;
  }
  // CardRect names the last pixel inside, while this result excludes its right and bottom edges.
  // In a control 100 wide the card's Right is 99 and becomes 100 here; the framed cases above keep
  // 99 to spare the border pixel, or 97 with the shadow.
  ++r.Right;
  ++r.Bottom;
  return r;
}

void TRzCustomTabControl::AdjustClientRect(TRect& Rect) {
  Rect = DisplayRect();
  TCustomControl::AdjustClientRect(Rect);
}

void TRzCustomTabControl::AlignControls(TControl* AControl, TRect& Rect) {
  placeButtons();
  // Remembers the area the children were aligned to; layoutTabs calls Realign just when
  // DisplayRect has moved away from it.
  lastDisplayRect_ = DisplayRect();
  TCustomControl::AlignControls(AControl, Rect);
}

void TRzCustomTabControl::placeButtons() {
  if (loadingOrReading()) return;
  const TRect a = TabAreaRect();
  const int M = margin_, S = buttonLength_, T = buttonThickness_;
  const bool side = sideTabs(), standard = tabSequence_ == tsStandard;
  // From the end of the row inwards: close button, menu button, scroller, each after the
  // room taken by those before it.
  auto position = [&](int w, int h, int before) -> TPoint {
    switch (tabOrientation_) {
      case toTop:
        return {standard ? a.Right - M - w - before + (showShadow_ ? -1 : 1) : a.Left + M + before,
                a.Bottom - h - 2};
      case toBottom: return {standard ? a.Right - w - M + 1 - before : a.Left + M + before, a.Top + 2};
      case toLeft: return {a.Right - w - 2, standard ? a.Top + M + before : a.Bottom - h - M + 1 - before};
      case toRight: return {a.Left + 2, standard ? a.Bottom - h - M + 1 - before : a.Top + M + before};
    }
    return {};
  };
  const int bw = side ? T : S, bh = side ? S : T;
  if (showCloseButton_ && closeButton_) {
    const TPoint p = position(bw, bh, 0);
    closeButton_->SetBounds(p.X, p.Y, bw, bh);
    closeButton_->SetVisible(true);
  }
  if (showMenuButton_ && menuButton_) {
    const TPoint p = position(bw, bh, closeLength());
    menuButton_->SetBounds(p.X, p.Y, bw, bh);
    menuButton_->SetVisible(true);
  }
  const int sw = side ? T : 2 * S - 1, sh = side ? 2 * S - 1 : T;
  if (scrollingNeeded_) {
    needScroller();
    scroller_->SetOrientation(side ? orVertical : orHorizontal);
    // With a button length of 17 and both other buttons shown, the close button starts at 0, the
    // menu button at 19 and the scroller at 38, counted from the end of the row.
    const TPoint p = position(sw, sh, closeLength() + menuLength());
    scroller_->SetBounds(p.X, p.Y, sw, sh);
    scroller_->SetVisible(true);
  } else if (scroller_) {
    // A scroller no longer needed is kept and moved completely outside the client area: one of
    // 33x17 goes to -34, -18.
    scroller_->SetBounds(-(scroller_->Width() + 1), -(scroller_->Height() + 1), scroller_->Width(),
                         scroller_->Height());
  }
}
