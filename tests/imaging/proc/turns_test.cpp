// Exact turns and mirrors: every pixel of every format lands where its turn puts it, wherever the
// bitmaps keep their rows.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/turns.h"

namespace {
using ie::detail::Turn;

constexpr Turn kTurns[] = {Turn::none,      Turn::mirrorLeftRight, Turn::mirrorTopBottom,  Turn::half,
                           Turn::transpose, Turn::counterClockwise, Turn::clockwise, Turn::transverse};
constexpr TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
// Odd sizes, single rows and columns, and sizes that cross the tiles and the bands of file rows
// (68 x 44: rows of 3-byte pixels without padding either way, so a byte written or read past the
// last pixel of a row shows).
constexpr std::pair<int, int> kSizes[] = {{1, 1}, {9, 1}, {1, 9}, {37, 23}, {68, 44}};

enum class Storage { memory, file, toolkit };

// The source pixel that Dest pixel (x, y) shows, for a W x H source.
std::pair<int, int> sourceOf(Turn t, int x, int y, int w, int h) {
  switch (t) {
    case Turn::none: return {x, y};
    case Turn::mirrorLeftRight: return {w - 1 - x, y};
    case Turn::mirrorTopBottom: return {x, h - 1 - y};
    case Turn::half: return {w - 1 - x, h - 1 - y};
    case Turn::transpose: return {y, x};
    case Turn::counterClockwise: return {w - 1 - y, x};
    case Turn::clockwise: return {y, h - 1 - x};
    case Turn::transverse: return {w - 1 - y, h - 1 - x};
  }
  return {x, y};
}

void place(TIEBitmap& b, Storage s) {
  b.Location = s == Storage::file ? ieFile : ieMemory;
  b.MinFileSize = s == Storage::file ? 0 : int64_t(1) << 40;
}

// Every byte of every row (padding included) and the palette from a running number.
void scribble(TIEBitmap& b, int w, int h, TIEPixelFormat pf, Storage s, uint32_t seed) {
  place(b, s);
  ASSERT_TRUE(b.Allocate(w, h, pf));
  if (s == Storage::toolkit) {
    b.SetLocation(ieTBitmap);
    ASSERT_EQ(b.Location, ieTBitmap);
  }
  auto next = [&seed] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
  for (int y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(b.GetScanline(y));
    for (int i = 0; i < b.GetRowLen(); ++i) r[i] = next();
  }
  b.UnmapAllRows();
  for (int i = 0; i < b.GetPaletteLen(); ++i) b.SetPaletteColor(i, TIERGB{next(), next(), next()});
}

bool bitAt(const std::vector<uint8_t>& row, int x) { return IEGetBit(row.data(), x) != 0; }

std::vector<std::vector<uint8_t>> rowsOf(TIEBitmap& b) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b.GetScanline(y));
    rows.emplace_back(r, r + b.GetRowLen());
  }
  b.UnmapAllRows();
  return rows;
}

// Dest's pixels against the turn of the source's; 1-bit rows end in cleared bits, or, when
// KeptPadding is given, in the padding bits of the source row they came from.
void expectTurned(const std::vector<std::vector<uint8_t>>& source, int w, int h, int bits, Turn t, TIEBitmap& dest,
                  const std::vector<std::vector<uint8_t>>* keptPadding = nullptr) {
  const bool exchange = ie::detail::exchangesSides(t);
  ASSERT_EQ(dest.GetWidth(), exchange ? h : w);
  ASSERT_EQ(dest.GetHeight(), exchange ? w : h);
  const auto got = rowsOf(dest);
  const int dw = dest.GetWidth(), bytes = bits / 8;
  for (int y = 0; y < dest.GetHeight(); ++y) {
    for (int x = 0; x < dw; ++x) {
      const auto [sx, sy] = sourceOf(t, x, y, w, h);
      if (bits == 1) {
        ASSERT_EQ(bitAt(got[size_t(y)], x), bitAt(source[size_t(sy)], sx)) << x << "," << y;
      } else {
        ASSERT_EQ(std::memcmp(&got[size_t(y)][size_t(x * bytes)], &source[size_t(sy)][size_t(sx * bytes)], size_t(bytes)),
                  0)
            << x << "," << y;
      }
    }
    for (int x = dw; bits == 1 && x < (dw + 7) / 8 * 8; ++x) {
      const int from = sourceOf(t, 0, y, w, h).second;
      const bool expected = keptPadding ? bitAt((*keptPadding)[size_t(from)], x) : false;
      ASSERT_EQ(bitAt(got[size_t(y)], x), expected) << "padding bit " << x << " of row " << y;
    }
  }
}

TEST(Turns, EveryTurnOfEveryFormatIntoAnotherBitmap) {
  const int64_t savedBand = ie::detail::turnFileBandBytes;
  ie::detail::turnFileBandBytes = 100;  // file rows a few at a time: the bands meet inside the picture
  uint32_t seed = 1;
  for (Storage storage : {Storage::memory, Storage::file})
    for (TIEPixelFormat pf : kFormats)
      for (const auto& [w, h] : kSizes)
        for (Turn t : kTurns) {
          SCOPED_TRACE(testing::Message() << (storage == Storage::file ? "file " : "memory ") << "format " << int(pf)
                                          << " " << w << "x" << h << " turn " << int(t));
          TIEBitmap source, dest;
          scribble(source, w, h, pf, storage, ++seed);
          place(dest, storage);
          const auto before = rowsOf(source);
          ASSERT_TRUE(ie::detail::turnBitmap(source, dest, t));
          EXPECT_EQ(rowsOf(source), before) << "the source is only read";
          expectTurned(before, w, h, source.GetBitCount(), t, dest);
          if (pf == ie8p) {
            EXPECT_EQ(dest.GetPaletteColor(200), source.GetPaletteColor(200));
          }
        }
  ie::detail::turnFileBandBytes = savedBand;

  TIEBitmap source(4, 4, ie24RGB);
  EXPECT_FALSE(ie::detail::turnBitmap(source, source, Turn::clockwise)) << "a bitmap is not its own destination";
}

TEST(Turns, EveryTurnInPlaceCarriesTheAlphaChannel) {
  uint32_t seed = 99;
  for (Storage storage : {Storage::memory, Storage::file, Storage::toolkit})
    for (TIEPixelFormat pf : kFormats) {
      // A toolkit bitmap holds 1-bit, 8-bit, 24-bit and 32-bit rows only.
      if (storage == Storage::toolkit && pf != ie1g && pf != ie8p && pf != ie8g && pf != ie24RGB && pf != ie32RGB)
        continue;
      for (const auto& [w, h] : kSizes)
        for (Turn t : kTurns) {
          SCOPED_TRACE(testing::Message() << int(storage) << " format " << int(pf) << " " << w << "x" << h << " turn "
                                          << int(t));
          TIEBitmap b;
          scribble(b, w, h, pf, storage, ++seed);
          TIEBitmap* alpha = b.GetAlphaChannel();
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.SetAlpha(x, y, uint8_t(x * 7 + y * 13));
          const auto pixels = rowsOf(b), alphas = rowsOf(*alpha);
          TBitmap* toolkit = storage == Storage::toolkit ? b.GetTBitmap() : nullptr;

          ASSERT_TRUE(ie::detail::turnInPlace(b, t, true));
          EXPECT_EQ(b.GetPixelFormat(), pf);
          // Mirrors keep the padding bits of 1-bit rows; new rows start cleared.
          expectTurned(pixels, w, h, b.GetBitCount(), t, b, ie::detail::exchangesSides(t) ? nullptr : &pixels);
          ASSERT_TRUE(b.HasAlphaChannel());
          EXPECT_EQ(b.GetAlphaChannel(), alpha) << "the alpha channel object stays";
          expectTurned(alphas, w, h, 8, t, *alpha);
          if (toolkit) {
            EXPECT_EQ(b.Location, ieTBitmap);
            EXPECT_EQ(b.GetTBitmap(), toolkit) << "the caller's toolkit bitmap stays";
          }
        }
    }
}

TEST(Turns, InPlaceWithoutTheAlphaChannelLeavesItAlone) {
  TIEBitmap b(5, 3, ie24RGB);
  b.GetAlphaChannel()->Fill(7);
  b.SetAlpha(4, 0, 200);
  ASSERT_TRUE(ie::detail::turnInPlace(b, Turn::clockwise, false));
  EXPECT_EQ(b.GetWidth(), 3);
  EXPECT_EQ(b.GetAlphaChannel()->GetWidth(), 5);
  EXPECT_EQ(b.GetAlpha(4, 0), 200);
}

}  // namespace
