// Layers: the record's bytes, round trips in several pixel formats, hostile
// records, coordinates per layer, hit tests, and baking sizes, rotations and
// alpha crops into the bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/view/varadivview.h"
#include "platform/sysutils.h"

namespace {

// Copies the stream from its first byte for GetSize() bytes, wherever its position stands, so a
// test can save and compare without seeking back.
std::vector<uint8_t> bytesOf(TMemoryStream& s) {
  auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.GetSize());
}

// Builds the expected record field by field. The type of the argument sets the width of the field,
// so the casts at the call sites are part of the layout: put(int32_t(0)) adds four bytes, put(0.0)
// adds eight. Each call returns the builder so that fields can be chained.
struct Bytes {
  std::vector<uint8_t> b;
  template <class T>
  Bytes& put(T v) {
    uint8_t raw[sizeof(T)];
    // Takes the value in the host's own byte order, so a comparison against these bytes alone does
    // not pin the order.
    std::memcpy(raw, &v, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
    return *this;
  }
  Bytes& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
};

// Pins each byte of a record saved without its bitmap. The fields add up to 4 + 16 + 8 + 3 + 12 +
// 16 + 2 + 24 + 1 + 4 + 2 + 6 + 2 + 24 + 1 = 125, the number that also stands in the first field:
// the length counts itself. A changed field size or order shows here before it makes stored
// records unreadable.
TEST(ViewLayerRecord, GoldenBytesWithoutBitmap) {
  auto saved = ie::detail::layerGUIDSource;
  // Layer 0 is created by the view's constructor, so the fixed identifier has to be in place
  // before the view exists. The old source goes back right after, so that other tests get their
  // usual identifiers.
  ie::detail::layerGUIDSource = [] {
    TIELayerGUID g;
    for (size_t i = 0; i < g.size(); ++i) g[i] = uint8_t(0xA0 + i);
    return g;
  };
  TVaradIvView view(nullptr);
  ie::detail::layerGUIDSource = saved;
  TIELayer* l = view.GetLayer(0);
  l->LayerName = "ab";
  l->UserData = &view;  // a pointer of this run: never written
  TMemoryStream s;
  l->SaveToStream(s, false);
  Bytes want;
  want.put(int32_t(125));
  for (int i = 0; i < 16; ++i) want.put(uint8_t(0xA0 + i));
  want.put(int32_t(0)).put(int32_t(0));              // display size: the bitmap's own
  want.put(uint8_t(1)).put(uint8_t(0)).put(uint8_t(1));  // visible, no box (layer 0), selectable
  want.put(int32_t(255)).put(int32_t(0)).put(int32_t(0));
  want.zeros(16);                                     // screen rectangle
  want.put(uint8_t(0)).put(uint8_t(1));               // clip to base, locked (layer 0)
  // A block of 24 bytes: a flag, seven zeros that bring the double to offset 8, the double, two
  // flags and six zeros that fill up to a multiple of eight.
  want.put(uint8_t(0)).zeros(7).put(2.0).put(uint8_t(0)).put(uint8_t(1)).zeros(6);  // magnifier
  want.put(uint8_t(0));                               // operation
  want.put(int32_t(0));                               // user data
  want.put(uint8_t(0)).put(uint8_t(0));               // filter, use filter
  // The name is stored as its length in bytes followed by the characters, with no terminator; the
  // two letters here make the record 125 bytes long.
  want.put(int32_t(2)).put(uint8_t('a')).put(uint8_t('b'));
  want.put(uint8_t(0)).put(uint8_t(0));               // mask, draw outer
  want.put(0.0).put(0.5).put(0.5);                    // rotation and its centre
  want.put(uint8_t(0));                               // no bitmap
  ASSERT_EQ(s.GetSize(), 125);
  EXPECT_EQ(bytesOf(s), want.b);
  // 0.5 written out as a little-endian double. The rotation starts at byte 100, so the two centre
  // values stand at 108 and 116. Unlike the comparison above, this one does not depend on the
  // host's byte order.
  const uint8_t centre[8] = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
  EXPECT_EQ(std::memcmp(bytesOf(s).data() + 108, centre, 8), 0);
  EXPECT_EQ(std::memcmp(bytesOf(s).data() + 116, centre, 8), 0);
}

// Saves layer 0 with its bitmap and loads it into a separate layer, which must end up with the
// same identifier, pixel format, colours and alpha state. The size of 13 x 7 is odd both ways, so
// rows do not end on a round number of bytes by luck.
TEST(ViewLayerRecord, RoundTripsKeepPixelsAndIdentifier) {
  const struct { TIEPixelFormat pf; bool alpha; } kCases[] = {{ie24RGB, true}, {ie8g, false}, {ie1g, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.pf));
    TVaradIvView view(nullptr);
    view.SetLegacyBitmap(false);
    TIEBitmap* b = view.GetIEBitmap();
    ASSERT_TRUE(b->Allocate(13, 7, c.pf));
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        // The factors keep each value within a byte: at most 108, 180 and 198 for x = 12 and y =
        // 6. Pixels differ along both axes, so swapped or shifted rows are noticed.
        if (c.pf == ie24RGB) b->SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 9), uint8_t(y * 30), 7));
        if (c.pf == ie8g) b->SetPixel8(x, y, uint8_t(x * 16 + y));
        if (c.pf == ie1g) b->SetPixel8(x, y, uint8_t((x + y) % 3 == 0));
      }
    if (c.alpha)
      for (int x = 0; x < 13; ++x) b->SetAlpha(x, 3, uint8_t(x * 10));
    TMemoryStream s;
    view.GetLayer(0)->SaveToStream(s, true);
    TIELayer copy(&view, false, nullptr);
    // Saving leaves the position behind the record, and loading reads from the current position.
    s.Seek(0, soBeginning);
    ASSERT_TRUE(copy.LoadFromStream(s));
    EXPECT_EQ(copy.GUID, view.GetLayer(0)->GUID);
    ASSERT_EQ(copy.Bitmap->GetPixelFormat(), c.pf);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(copy.Bitmap->GetPixelAsRGB(x, y), b->GetPixelAsRGB(x, y)) << x << "," << y;
    // Checked in both directions: a bitmap saved without alpha must not gain a channel by loading.
    EXPECT_EQ(copy.Bitmap->HasAlphaChannel(), c.alpha);
    if (c.alpha) {
      EXPECT_EQ(copy.Bitmap->GetAlpha(7, 3), 70);
    }
  }
}

// A record that is cut short or carries an impossible length must raise EReadError, put the stream
// back where it was and leave the target layer untouched. A loader that assigned fields while
// still reading would fail here.
TEST(ViewLayerRecord, HostileRecordsRaiseAndChangeNothing) {
  TVaradIvView view(nullptr);
  TIELayer* l = view.GetLayer(0);
  l->LayerName = "sky";
  TMemoryStream s;
  l->SaveToStream(s, false);
  const std::vector<uint8_t> full = bytesOf(s);
  auto patched = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = full;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The sizes of the fields before the name, in record order: 92. It has to follow any change to
  // the layout pinned in the golden test.
  const size_t nameAt = 4 + 16 + 8 + 3 + 12 + 16 + 2 + 24 + 1 + 4 + 2;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"name length 2^31-1", patched(nameAt, 0x7FFFFFFF)},
      {"name length -1", patched(nameAt, -1)},
      {"record length 2^31-1", patched(0, 0x7FFFFFFF)},
      {"record length 3", patched(0, 3)},
  };
  // Each cut from 0 to one byte short of the whole, so that the end of the data falls inside each
  // field once. The full record is left out because it is valid.
  for (size_t n = 0; n < full.size(); ++n)
    cases.push_back({"prefix " + std::to_string(n), std::vector<uint8_t>(full.begin(), full.begin() + long(n))});
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TIELayer target(&view, false, nullptr);
    // Both values differ from those in the record ("sky" and 0), so a partial load cannot pass for
    // an unchanged layer.
    target.LayerName = "kept";
    target.OffsetX = 5;
    const TIELayerGUID guid = target.GUID;
    TMemoryStream in;
    // The prefix of length 0 has no bytes, and data() of an empty vector may be null.
    if (!bytes.empty()) in.Write(bytes.data(), int64_t(bytes.size()));
    in.Seek(0, soBeginning);
    EXPECT_THROW(target.LoadFromStream(in), EReadError);
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(target.LayerName, "kept");
    EXPECT_EQ(target.OffsetX, 5);
    EXPECT_EQ(target.GUID, guid);
  }
}

// A layer has its own offset and scale on top of the view's. With offset 10 and a 40 pixel bitmap
// shown 80 wide, bitmap column 10 lies at 10 + 10 * 2 = 30 image pixels, and the conversion back
// must agree.
TEST(ViewLayers, CoordinatesPerLayer) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(40, 40, ie24RGB);
  view.Update();
  view.LayersAdd();
  TIELayer* l = view.GetLayer(1);
  l->OffsetX = 10;
  l->Width = 80;  // shown twice as wide as its bitmap
  view.Update();
  const int base = view.XBmp2Scr(0);
  EXPECT_EQ(l->ConvXScr2Bmp(base + 10), 0);
  EXPECT_EQ(l->ConvXScr2Bmp(base + 30), 10) << "20 image pixels are 10 of the layer's bitmap";
  EXPECT_EQ(l->ConvXBmp2Scr(10), base + 30);
}

TEST(ViewLayers, FindLayerAtLooksThroughTransparentPixels) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(20, 20, ie24RGB);
  view.Update();
  view.LayersAdd();
  TIELayer* top = view.GetLayer(1);
  top->Bitmap->GetAlphaChannel()->Fill(255);
  top->Bitmap->SetAlpha(5, 5, 0);
  // Cleared by hand because the mask now holds a zero.
  top->Bitmap->GetAlphaChannel()->Full = false;
  const int x0 = view.XBmp2Scr(0), y0 = view.YBmp2Scr(0);
  // Hit tests go by the screen rectangle, which drawing normally sets. Nothing is drawn here, so
  // both layers get the same 20 x 20 place, where screen offset 5 is bitmap pixel 5.
  for (int i = 0; i < 2; ++i) view.GetLayer(i)->ScreenRect = TRect(x0, y0, x0 + 20, y0 + 20);
  EXPECT_EQ(view.FindLayerAt(x0 + 6, y0 + 6, true), 1);
  EXPECT_EQ(view.FindLayerAt(x0 + 5, y0 + 5, true), 0) << "transparent here: the layer below";
  // With this option a transparent pixel counts as part of its layer, so the same point now finds
  // the top layer.
  view.SetSelectionOptions(view.SelectionOptions() | ieSelectionOption(iesoSelectTranspLayers));
  EXPECT_EQ(view.FindLayerAt(x0 + 5, y0 + 5, true), 1);
  EXPECT_EQ(view.FindLayerAt(x0 + 50, y0 + 50, true), -1);
  EXPECT_TRUE(view.IsPointInLayer(x0 + 20, y0 + 20, 1)) << "bounds included";
  top->IsVisible = false;
  EXPECT_FALSE(view.IsPointInLayer(x0 + 1, y0 + 1, 1));
  EXPECT_FALSE(view.IsPointInLayer(0, 0, -1));
}

// Baking turns the pixels and keeps the layer's centre in place. A 100 x 50 layer at (10, 10) has
// its centre at (60, 35); turned by 90 degrees it is 50 x 100, so its corner moves to (60 - 25, 35
// - 50) = (35, -15).
TEST(ViewLayers, BakingARotationMovesTheOffsets) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(300, 300, ie24RGB);
  view.Update();
  view.LayersAdd();
  TIELayer* l = view.GetLayer(1);
  ASSERT_TRUE(l->Bitmap->Allocate(100, 50, ie24RGB));
  l->Bitmap->Fill(clRed);
  l->OffsetX = 10;
  l->OffsetY = 10;
  l->SetRotate(90);
  // Makes a layer other than the turned one current, so that the check at the end can tell whether
  // baking put it back. The -1 below stands for all layers.
  view.SetLayersCurrent(0);
  view.LayersFixRotations(-1);
  EXPECT_EQ(l->OffsetX, 35);
  EXPECT_EQ(l->OffsetY, -15);
  EXPECT_EQ(l->Bitmap->GetWidth(), 50);
  EXPECT_EQ(l->Bitmap->GetHeight(), 100);
  EXPECT_EQ(l->Rotate, 0);
  EXPECT_EQ(view.LayersCurrent(), 0) << "the current layer is restored";
}

TEST(ViewLayers, FixSizesAndAlphaCrops) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(60, 60, ie24RGB);
  view.Update();
  view.LayersAdd();
  TIELayer* l = view.GetLayer(1);
  l->Width = 30;
  l->Height = 20;
  view.LayersFixSizes(1);
  EXPECT_EQ(l->Bitmap->GetWidth(), 30);
  EXPECT_EQ(l->Bitmap->GetHeight(), 20);
  // Zero means the bitmap's own size, so the display size is dropped once the pixels have it.
  EXPECT_EQ(l->Width, 0);

  // No alpha above zero: nothing to crop to, the layer stays as it is.
  l->Bitmap->GetAlphaChannel()->Fill(0);
  l->Bitmap->GetAlphaChannel()->Full = false;
  view.LayersCropToAlpha(1);
  EXPECT_EQ(l->Bitmap->GetWidth(), 30);
  l->SetRotate(30);
  view.LayersFixRotations(1);
  // Baking a turn on a wholly transparent layer must still leave a bitmap with some width.
  EXPECT_GT(l->Bitmap->GetWidth(), 0);

  l->Bitmap->GetAlphaChannel()->Fill(0);
  l->Bitmap->SetAlpha(4, 6, 200);
  l->Bitmap->SetAlpha(9, 8, 200);
  view.LayersCropToAlpha(1);
  // The box around the two visible pixels includes both ends: 9 - 4 + 1 = 6 columns and 8 - 6 + 1
  // = 3 rows.
  EXPECT_EQ(l->Bitmap->GetWidth(), 6);
  EXPECT_EQ(l->Bitmap->GetHeight(), 3);
}

// The common size is taken per axis: 100 x 50 and 80 x 120 give 100 x 120, which neither layer
// had. Layer 0 grows downwards and layer 1 both ways are not mixed up: row 100 of the first and
// column 90 of the second are new.
TEST(ViewLayers, SyncGivesEveryLayerTheLargestSize) {
  TVaradIvView view(nullptr);
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(100, 50, ie24RGB);
  view.Update();
  view.LayersAdd();
  view.GetLayer(1)->Bitmap->Allocate(80, 120, ie24RGB);
  view.LayersSync = true;
  view.Update();
  EXPECT_EQ(view.ImageWidth(), 100);
  EXPECT_EQ(view.ImageHeight(), 120);
  for (int i = 0; i < 2; ++i) {
    TIEBitmap* b = view.GetLayer(i)->Bitmap;
    EXPECT_EQ(b->GetWidth(), 100);
    EXPECT_EQ(b->GetHeight(), 120);
  }
  EXPECT_EQ(view.GetLayer(0)->Bitmap->GetAlpha(50, 100), 0) << "the new area is transparent";
  EXPECT_EQ(view.GetLayer(0)->Bitmap->GetAlpha(50, 10), 255);
  EXPECT_EQ(view.GetLayer(1)->Bitmap->GetAlpha(90, 10), 0);
}

}  // namespace
