// Every histogram, threshold, filter, wand and reduction routine on empty,
// single-pixel and one-pixel-thin images: nothing crashes, reads or writes
// outside, and a single pixel gives its own result.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "imaging/proc/varadivproc.h"

namespace {

const struct {
  int w, h;
} kShapes[] = {{0, 0}, {1, 1}, {1, 100000}, {100000, 1}};

std::unique_ptr<TIEBitmap> make(int w, int h, TIEPixelFormat pf, double fill) {
  auto b = std::make_unique<TIEBitmap>();
  b->Location = ieMemory;
  if (w > 0 && h > 0) {
    b->Allocate(w, h, pf);
    // For a zero size neither call is made, so the routines under test get a bitmap that was never
    // given a format or pixels.
    b->Fill(fill);
  }
  return b;
}

TEST(ProcExtremes, AnalysisAndThresholds) {
  for (const auto& s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    auto img = make(s.w, s.h, ie24RGB, 0x646464);  // (100, 100, 100)
    std::array<int32_t, 256> h;
    IEHistogram256(img.get(), h);
    EXPECT_EQ(h[100], int64_t(s.w) * s.h);
    for (int level : {128, -1, -2}) {
      TIEBitmap bw;
      IEThresholdToBW(img.get(), &bw, level, nullptr);
      if (s.w == 0) {
        EXPECT_TRUE(bw.IsEmpty());
        // With no pixels, the last-pixel coordinates below would be -1, -1.
        continue;
      }
      // A single level never splits: -2 keeps its level and sets every pixel, like -1 at the average.
      EXPECT_EQ(bw.GetPixelAsRGB(s.w - 1, s.h - 1).r, level == 128 ? 0 : 255) << level;
    }
    auto ref = make(s.w, s.h, ie24RGB, 0x202020);
    IEMatchHistograms(ref.get(), img.get());
    // The letters stand for the new blue, green and red, so a leading 0 clears blue and (32, 32,
    // 32) becomes (32, 32, 0).
    IEReorderChannels(img.get(), "0GR", nullptr, nullptr);
    if (s.w > 0) {
      EXPECT_EQ(img->GetPixelRGB(s.w - 1, 0), IEMakeRGB(32, 32, 0)) << "one level maps onto the other, then blue goes";
    }
  }
}

TEST(ProcExtremes, FiltersAndShadows) {
  for (const auto& s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    auto plane = make(s.w, s.h, ie8g, 77);
    IEGaussianBlurGray(plane.get(), 0, 0, s.w - 1, s.h - 1, 10);
    // This rectangle reaches outside the image on every side and has to be clipped. Blurring a
    // constant plane must leave it at 77, so any stray value mixed in at a border would show.
    IEGaussianBlurGray(plane.get(), -5, -5, s.w + 5, s.h + 5, 0.3);
    IEApplyFilter3x3Gray(plane.get(), (*IEFilterPresets)[5], -1, -1, s.w + 1, s.h + 1);  // High Pass 2 sums to 1
    if (s.w > 0) {
      EXPECT_EQ(plane->GetPixel8(s.w - 1, s.h - 1), 77);
    }
    for (TIEPixelFormat pf : {ie24RGB, ie1g}) {
      auto img = make(s.w, s.h, pf, pf == ie1g ? 1 : 0xFFFFFF);
      if (s.w > 0) img->GetAlphaChannel()->Fill(0);
      // The return value is the same for both formats and every shape, even the empty one.
      EXPECT_EQ(IEAddSoftShadow(img.get(), -3, 7, 0, 0, 0, s.w - 1, s.h - 1, 0x000000, 50), 24);
      EXPECT_EQ(IEAddSoftShadow(img.get(), 0, 0, 2.5, 0, 0, s.w - 1, s.h - 1, 0x000000, 50), 12);
    }
  }
}

TEST(ProcExtremes, WandAndReduction) {
  for (const auto& s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    auto img = make(s.w, s.h, ie24RGB, 0x102030);
    TIEMask mask;
    if (s.w > 0) mask.AllocateBits(s.w, s.h, 1);
    IEMagicWandFill(img.get(), s.w - 1, s.h - 1, 1, &mask, 0, true);
    IEMagicWandGlobal(img.get(), 0, 0, 1, &mask, 0);
    // Starting at -1 proves that the call writes 0 for an empty image instead of leaving the count
    // alone.
    int count = -1;
    auto points = IEMagicWandOutline(img.get(), 0, 0, count, 0, false);
    if (s.w == 0) {
      EXPECT_EQ(count, 0);
      continue;
    }
    EXPECT_NE(mask.GetPixel(s.w - 1, s.h - 1), 0);
    ASSERT_EQ(count, 8) << "a rectangle: four corners, each twice";
    // Outline points lie on pixel edges, so the far corner is (w, h) rather than (w - 1, h - 1).
    EXPECT_EQ(points[3], TPoint(s.w, s.h));

    // proc is declared after img and so is destroyed first. The conversion changes img itself, as
    // the checks below read it directly.
    std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(img.get()));
    std::vector<TIERGB> palette;
    proc->ConvertToPalette(2, palette, true);
    EXPECT_EQ(img->GetPixelFormat(), ie1g);
    EXPECT_EQ(img->GetPixelAsRGB(s.w - 1, s.h - 1).r, 255) << "every pixel at the average level";
  }
}

}  // namespace
