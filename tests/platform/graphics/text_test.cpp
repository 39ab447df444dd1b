// Text: measured extents, drawn positions relative to them, alignment, rotation
// and DrawText layout. Exact glyph pixels depend on the installed face, so the
// checks compare ink against measured boxes.
#include <gtest/gtest.h>

#include "platform/regions.h"
#include "tests/platform/graphics/pixels.h"

namespace {

constexpr COLORREF kInk = 0, kPaper = 0xFFFFFF, kBack = RGB(255, 0, 0);

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    gfxtest::ensureGuiApplication();
    bmp = gfxtest::blank(160, 120, kPaper);
    c = bmp->Canvas();
    c->Font()->SetName("Tahoma");
    c->Font()->SetSize(10);
    c->Font()->SetColor(clBlack);
    c->Brush()->SetStyle(bsClear);
  }
  // True when every ink pixel lies within r grown by `slack` pixels.
  bool inkWithin(TRect r, int slack = 0) {
    InflateRect(r, slack, slack);
    TRect box = gfxtest::inkBox(*bmp, kInk);
    return !box.IsEmpty() && box.Left >= r.Left && box.Top >= r.Top && box.Right <= r.Right && box.Bottom <= r.Bottom;
  }
  std::unique_ptr<TBitmap> bmp;
  TCanvas* c = nullptr;
};

TEST_F(Text, ExtentsGrowWithTheTextAndFont) {
  ASSERT_TRUE(TextRenderingAvailable());
  TSize one = c->TextExtent("Photo"), two = c->TextExtent("Photo Photo");
  EXPECT_GT(one.cx, 0);
  EXPECT_GT(two.cx, one.cx);
  EXPECT_EQ(one.cy, two.cy);
  EXPECT_EQ(c->TextWidth(""), 0);
  c->Font()->SetSize(20);
  EXPECT_GT(c->TextHeight("Photo"), one.cy);
  TEXTMETRIC tm;
  GetTextMetrics(c->Handle(), tm);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(tm.tmHeight, c->TextHeight("Photo"));
  EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
  c->Font()->SetName("MS Sans Serif");
  GetTextMetrics(c->Handle(), tm);
  EXPECT_FALSE(tm.tmPitchAndFamily & TMPF_TRUETYPE) << "a bitmap face under Windows, it cannot rotate";
}

TEST_F(Text, TextOutInkStaysInTheMeasuredBox) {
  TSize e = c->TextExtent("Renamer");
  c->TextOut(20, 30, "Renamer");
  EXPECT_TRUE(inkWithin(Bounds(20, 30, e.cx, e.cy)));
  EXPECT_EQ(c->PenPos(), TPoint(20 + e.cx, 30));
  EXPECT_EQ(gfxtest::countInk(*bmp, kBack, TRect(0, 0, 160, 120)), 0) << "clear brush: no background";

  // An opaque brush fills exactly the text box behind the glyphs.
  auto opaque = gfxtest::blank(160, 120, kPaper);
  TCanvas* o = opaque->Canvas();
  o->Font()->Assign(c->Font());
  o->Brush()->SetColor(TColor(kBack));
  o->TextOut(20, 30, "Renamer");
  TRect box = Bounds(20, 30, e.cx, e.cy);
  EXPECT_EQ(gfxtest::inkBox(*opaque, kBack), box);
  EXPECT_EQ(gfxtest::countInk(*opaque, kBack, box) + gfxtest::countInk(*opaque, kInk, box), e.cx * e.cy);
}

TEST_F(Text, AlignmentMovesTheReferencePoint) {
  TSize e = c->TextExtent("Align");
  TEXTMETRIC tm;
  GetTextMetrics(c->Handle(), tm);
  const struct {
    UINT align;
    TRect box;  // the text box for a reference point at (80, 60)
  } kCases[] = {
      {TA_LEFT | TA_TOP, Bounds(80, 60, e.cx, e.cy)},
      {TA_RIGHT | TA_TOP, Bounds(80 - e.cx, 60, e.cx, e.cy)},
      {TA_CENTER | TA_TOP, Bounds(80 - e.cx / 2, 60, e.cx, e.cy)},
      {TA_LEFT | TA_BASELINE, Bounds(80, 60 - tm.tmAscent, e.cx, e.cy)},
      {TA_LEFT | TA_BOTTOM, Bounds(80, 60 - e.cy, e.cx, e.cy)},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.align);
    SetUp();
    SetTextAlign(c->Handle(), k.align);
    c->TextOut(80, 60, "Align");
    EXPECT_TRUE(inkWithin(k.box, 1));
  }
}

TEST_F(Text, EscapementRotatesCounterClockwise) {
  TSize e = c->TextExtent("Vertical text");
  // 900: the text climbs from the reference point, its top facing left.
  c->Font()->SetOrientation(900);
  c->TextOut(60, 110, "Vertical text");
  EXPECT_TRUE(inkWithin(TRect(60, 110 - e.cx, 60 + e.cy, 110), 1));
  TRect ink = gfxtest::inkBox(*bmp, kInk);
  EXPECT_GT(ink.Height(), ink.Width());

  SetUp();
  c->Font()->SetOrientation(2700);  // reading downwards
  c->TextOut(60, 5, "Vertical text");
  EXPECT_TRUE(inkWithin(TRect(60 - e.cy, 5, 60, 5 + e.cx), 1));

  // Any angle: at 45 degrees the text climbs to the right, as wide as it is high.
  SetUp();
  c->Font()->SetOrientation(450);
  c->TextOut(20, 100, "Vertical text");
  TRect slanted = gfxtest::inkBox(*bmp, kInk);
  EXPECT_TRUE(inkWithin(TRect(20, 100 - e.cx, 20 + e.cx + e.cy, 100 + e.cy), 1));
  EXPECT_LT(std::abs(slanted.Width() - slanted.Height()), e.cy + 2);
}

TEST_F(Text, ClippedOutput) {
  c->TextRect(TRect(10, 10, 30, 40), 5, 10, "Clipped words");
  EXPECT_TRUE(inkWithin(TRect(10, 10, 30, 40)));
  SetUp();
  IntersectClipRect(c->Handle(), 0, 0, 15, 120);
  c->TextOut(5, 10, "Clipped words");
  EXPECT_TRUE(inkWithin(TRect(5, 10, 15, 40)));
}

TEST_F(Text, DrawTextLayout) {
  HDC dc = c->Handle();
  TSize word = c->TextExtent("Camera");
  TRect r(0, 0, 1000, 0);
  EXPECT_EQ(DrawText(dc, "Camera", r, DT_CALCRECT | DT_SINGLELINE), word.cy);
  EXPECT_EQ(r, TRect(0, 0, word.cx, word.cy));

  // Word breaks at spaces: a width holding two words gives two lines of two.
  int two = c->TextWidth("Camera Camera");
  TRect wrapped(0, 0, two + 1, 0);
  EXPECT_EQ(DrawText(dc, "Camera Camera Camera Camera", wrapped, DT_CALCRECT | DT_WORDBREAK), 2 * word.cy);
  EXPECT_EQ(wrapped.Width(), two);
  // A word wider than the width keeps its own line; line breaks in the text count.
  TRect narrow(0, 0, 5, 0);
  EXPECT_EQ(DrawText(dc, "Camera\r\nCamera", narrow, DT_CALCRECT | DT_WORDBREAK), 2 * word.cy);

  // "&" marks the accelerator: not measured, underlined when drawn; "&&" is "&".
  TRect acc(0, 0, 1000, 0);
  DrawText(dc, "&Camera", acc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(acc.Width(), word.cx);
  TRect amp(0, 0, 1000, 0);
  DrawText(dc, "a&&b", amp, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(amp.Width(), c->TextWidth("a&b"));
  TRect literal(0, 0, 1000, 0);
  DrawText(dc, "a&&b", literal, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(literal.Width(), c->TextWidth("a&&b"));

  // An ellipsis keeps a cut line within the width.
  TRect cut(0, 0, word.cx * 2, 0);
  DrawText(dc, "Camera Camera Camera Camera", cut, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(cut.Width(), word.cx * 2);
  EXPECT_GT(cut.Width(), 0);
  TRect longCut(0, 0, 100, 0);
  DrawText(dc, std::string(20000, 'w'), longCut, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(longCut.Width(), 100);
  EXPECT_GT(longCut.Width(), 100 - c->TextWidth("w") - 1) << "as much as fits is kept";
  TRect path(0, 0, c->TextWidth("/...a/photo.jpg"), 0);
  DrawText(dc, "/home/user/pictures/a/photo.jpg", path, DT_CALCRECT | DT_SINGLELINE | DT_PATH_ELLIPSIS);
  EXPECT_LE(path.Width(), c->TextWidth("/...a/photo.jpg"));
}

TEST_F(Text, DrawTextPlacesAndUnderlines) {
  TSize e = c->TextExtent("Move");
  TRect r(10, 10, 150, 110);
  DrawText(c, "Move", r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  int left = 10 + (140 - e.cx) / 2, top = 10 + (100 - e.cy) / 2;
  EXPECT_TRUE(inkWithin(Bounds(left, top, e.cx, e.cy), 1));

  SetUp();
  DrawText(c, "Move", r, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
  EXPECT_TRUE(inkWithin(TRect(150 - e.cx, 110 - e.cy, 150, 110), 1));

  // The underline of "&M" spans the width of "M", one pixel below the baseline.
  SetUp();
  TEXTMETRIC tm;
  GetTextMetrics(c, tm);
  TRect u(0, 0, 150, 40);
  DrawText(c, "&Move", u, DT_LEFT | DT_SINGLELINE);
  int y = tm.tmAscent + 1;
  EXPECT_EQ(gfxtest::countInk(*bmp, kInk, TRect(0, y, c->TextWidth("M"), y + 1)), c->TextWidth("M"));
}

TEST_F(Text, DrawsOnEveryPixelFormat) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit}) {
    SCOPED_TRACE(int(pf));
    auto b = gfxtest::blank(60, 20, kPaper, pf);
    b->Canvas()->Brush()->SetStyle(bsClear);
    b->Canvas()->Font()->SetColor(clBlack);
    b->Canvas()->TextOut(2, 2, "Date");
    EXPECT_GT(gfxtest::countInk(*b, kInk, TRect(0, 0, 60, 20)), 5);
  }
  TCanvas detached;  // no target: nothing to draw on, nothing breaks
  detached.TextOut(0, 0, "x");
  EXPECT_GT(detached.TextWidth("x"), 0);
}

}  // namespace
