// Layer files: the golden bytes of a one-layer file, round trips of every
// stored field and picture in each storage, older versions, files inside a
// larger stream, the probe, and tables that lie about their sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "imaging/io/varadivio.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "tests/imaging/view/layerfile_builders.h"
#include "tests/support/testsupport.h"

namespace {

using layerfile::Bytes;
using layerfile::put;

// Returns everything in the stream, filler included, so a caller that passes a hostOffset has to
// add it to each index into the result. The 0xEE filler puts the layer file at a position other
// than zero, as it would be inside a larger stream.
Bytes saved(TVaradIvView& view, int32_t storage, size_t hostOffset = 0) {
  TMemoryStream s;
  if (hostOffset > 0) {
    Bytes filler(hostOffset, 0xEE);
    s.WriteBuffer(filler.data(), int64_t(filler.size()));
  }
  view.LayersSaveToStream(s, storage);
  return s.Bytes();
}

// Compares what the pixels show, not how they are stored: row padding, palettes and bitmap
// settings are left to expectSameBitmap. Size and format are checked first, because the loops use
// the bounds of a to index b as well.
bool samePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (!(a.GetPixelAsRGB(x, y) == b.GetPixelAsRGB(x, y))) return false;
  if (a.HasAlphaChannel() != b.HasAlphaChannel()) return false;
  // Alpha is read only when both bitmaps have a channel; the line before has already turned away a
  // pair where only one has it.
  if (a.HasAlphaChannel())
    for (int y = 0; y < a.GetHeight(); ++y)
      for (int x = 0; x < a.GetWidth(); ++x)
        if (a.GetAlpha(x, y) != b.GetAlpha(x, y)) return false;
  return true;
}

TEST(LayerFile, GoldenOneLayerPlainRaw) {
  TVaradIvView view(nullptr);
  ASSERT_TRUE(view.GetIEBitmap()->Allocate(1, 1, ie24RGB));
  view.GetIEBitmap()->SetPixelRGB(0, 0, IEMakeRGB(10, 20, 30));
  view.Update();
  const Bytes file = saved(view, -2);

  Bytes expected;
  layerfile::text(expected, "VARADIVLAYERS");
  // Three little-endian 32-bit numbers follow the 13 letters: version 6, storage -2 and a count of
  // one layer. That makes the header 13 + 12 = 25 bytes, the figure the other tests use to find
  // the first record.
  for (uint8_t b : {0x06, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}) expected.push_back(b);
  // One table record with no name and no user data takes 57 bytes. Its last eight bytes hold the
  // picture's position in the stream, here 25 + 57 = 82, or 0x52, which is the first byte after
  // the table.
  const Bytes record = {
      0x01,                                            // visible
      0x00,                                            // visible box (off for layer 0)
      0xFF, 0x00, 0x00, 0x00,                          // opacity
      0, 0, 0, 0, 0, 0, 0, 0,                          // offsets
      0x00, 0x01, 0x00,                                // clip to base, locked, magnify
      0, 0, 0, 0, 0, 0, 0, 0x40,                       // magnify rate 2.0
      0x00, 0x01, 0x00,                                // shape, source, operation
      0, 0, 0, 0, 0, 0, 0, 0,                          // display size
      0x00, 0x00,                                      // filter, use filter
      0, 0, 0, 0, 0, 0, 0, 0,                          // name, user data
      0x00, 0x01, 0x00,                                // mask, selectable, draw outer
      0x52, 0, 0, 0, 0, 0, 0, 0};                      // the picture at byte 82
  ASSERT_EQ(record.size(), 57u);
  expected.insert(expected.end(), record.begin(), record.end());
  const Bytes raw = layerfile::rawRecord(*view.GetIEBitmap());
  // Position 82 points at this byte count, not at the record behind it. The count goes before the
  // picture in raw storage.
  put(expected, int32_t(raw.size()));
  expected.insert(expected.end(), raw.begin(), raw.end());
  EXPECT_EQ(file, expected);

  TVaradIvView back(nullptr);
  TBytesStream in(file.data(), int64_t(file.size()));
  ASSERT_TRUE(back.LayersLoadFromStream(in));
  EXPECT_EQ(back.GetLayersCount(), 1);
  EXPECT_TRUE(samePixels(*back.GetIEBitmap(), *view.GetIEBitmap()));
  EXPECT_EQ(in.Position(), int64_t(25 + 57)) << "the reader stops behind the table";
}

// A file built field by field, with a named layer and user data, loads and
// is written back to the same bytes.
TEST(LayerFile, GoldenNamedLayerSavesBackByteForByte) {
  const Bytes file = layerfile::twoLayers(-2).bytes();
  TVaradIvView view(nullptr);
  TBytesStream in(file.data(), int64_t(file.size()));
  ASSERT_TRUE(view.LayersLoadFromStream(in));
  ASSERT_EQ(view.GetLayer(1)->LayerName, "top");
  EXPECT_EQ(saved(view, -2), file);
}

// A view of four layers covering every stored field: a base, a 24-bit layer
// with alpha, its 8-bit grey mask above it, and a 1-bit layer.
struct FourLayers {
  TVaradIvView view{nullptr};
  FourLayers() {
    layerfile::fillPicture(*view.GetIEBitmap(), 9, 7, ie24RGB, false, 1);
    view.Update();
    // LayersAdd makes the new layer the current one, so GetIEBitmap and CurrentLayer refer to that
    // layer from here until the next LayersAdd. The order of the statements therefore decides
    // which layer each picture and setting goes to.
    view.LayersAdd();
    TIELayer* l = view.CurrentLayer();
    layerfile::fillPicture(*view.GetIEBitmap(), 6, 5, ie24RGB, true, 2);
    l->OffsetX = -7;
    l->OffsetY = 3;
    l->Opacity = 200;
    l->Operation = 4;
    // The last character is the single byte 0xE9, outside ASCII, so the name takes 6 bytes in the
    // file. A conversion to another encoding on the way would change its length or its content.
    l->LayerName = "kept \xE9";
    l->UserDataLen = 5;
    l->UserData = std::malloc(5);
    // The data has a zero in the middle and a 0xFF after it, so code that treated it as text and
    // stopped at the zero would lose the last two bytes.
    std::memcpy(l->UserData, "\x01\x02\x00\xFF\x7F", 5);
    // These settings differ from the values in the golden one-layer record, for example rate 3.5
    // against 2.0 and source 0 against 1. A field that was not written or not read would come back
    // with its default and fail the comparison.
    l->Magnify = true;
    l->MagnifyRate = 3.5;
    l->MagnifyShape = 1;
    l->MagnifySource = 0;
    l->Width = 12;
    l->Height = 10;
    l->ResizeFilter = rfLanczos3;
    l->UseResizeFilter = true;
    l->ClipToBase = true;
    l->Locked = true;
    l->VisibleBox = false;
    l->DrawOuter = true;
    l->IsVisible = false;
    view.LayersAdd();
    layerfile::fillPicture(*view.GetIEBitmap(), 6, 5, ie8g, false, 3);
    // The mask has the pixel size and the offsets of the layer below it, 6 x 5 at (-7, 3), so it
    // lies over that layer exactly.
    view.CurrentLayer()->IsMaskLayer = true;
    view.CurrentLayer()->OffsetX = -7;
    view.CurrentLayer()->OffsetY = 3;
    view.LayersAdd();
    // Eleven one-bit pixels fill one byte and three bits of the next, so this width also tests
    // rows that do not end on a byte boundary.
    layerfile::fillPicture(*view.GetIEBitmap(), 11, 3, ie1g, false, 4);
    // Together with LayersSelectableOnly, which some tests switch on, this layer checks that
    // saving does not pass over layers the user cannot select.
    view.CurrentLayer()->Selectable = false;
    view.CurrentLayer()->OffsetX = 2;
    view.Update();
  }
};

// The count is asserted first because the loop indexes both views. A failed ASSERT leaves only
// this helper, not the test that called it. GUID, Rotate and ScreenRect are not compared here; the
// reload test looks at those itself.
void expectSameLayers(TVaradIvView& a, TVaradIvView& b) {
  ASSERT_EQ(a.GetLayersCount(), b.GetLayersCount());
  for (int i = 0; i < a.GetLayersCount(); ++i) {
    SCOPED_TRACE(i);
    TIELayer* x = a.GetLayer(i);
    TIELayer* y = b.GetLayer(i);
    EXPECT_EQ(x->IsVisible, y->IsVisible);
    EXPECT_EQ(x->VisibleBox, y->VisibleBox);
    EXPECT_EQ(x->Opacity, y->Opacity);
    EXPECT_EQ(x->OffsetX, y->OffsetX);
    EXPECT_EQ(x->OffsetY, y->OffsetY);
    EXPECT_EQ(x->ClipToBase, y->ClipToBase);
    EXPECT_EQ(x->Locked, y->Locked);
    EXPECT_EQ(x->Magnify, y->Magnify);
    // Exact equality is right for this double: the file holds all eight of its bytes, so nothing
    // is rounded.
    EXPECT_EQ(x->MagnifyRate, y->MagnifyRate);
    EXPECT_EQ(x->MagnifyShape, y->MagnifyShape);
    EXPECT_EQ(x->MagnifySource, y->MagnifySource);
    EXPECT_EQ(x->Operation, y->Operation);
    EXPECT_EQ(x->Width, y->Width);
    EXPECT_EQ(x->Height, y->Height);
    EXPECT_EQ(x->ResizeFilter, y->ResizeFilter);
    EXPECT_EQ(x->UseResizeFilter, y->UseResizeFilter);
    EXPECT_EQ(x->LayerName, y->LayerName);
    // The lengths have to agree before memcmp runs, or it would read past the end of the shorter
    // block. The check for a length above zero keeps layers without data, whose pointer may be
    // null, away from memcmp.
    ASSERT_EQ(x->UserDataLen, y->UserDataLen);
    if (x->UserDataLen > 0) {
      EXPECT_EQ(std::memcmp(x->UserData, y->UserData, size_t(x->UserDataLen)), 0);
    }
    EXPECT_EQ(x->IsMaskLayer, y->IsMaskLayer);
    EXPECT_EQ(x->Selectable, y->Selectable);
    EXPECT_EQ(x->DrawOuter, y->DrawOuter);
    EXPECT_TRUE(samePixels(*x->Bitmap, *y->Bitmap));
  }
}

TEST(LayerFile, RoundTripsKeepEveryFieldAndPixel) {
  // The three storages are -1 for raw records packed with zlib, -2 for plain raw records and 8 for
  // PNG.
  for (int32_t storage : {-1, -2, 8}) {
    SCOPED_TRACE(storage);
    FourLayers source;
    // Layer 1 is neither the first layer nor the last one added, so finding it current after the
    // save shows that the selection was kept or put back, not just left where a walk over the
    // layers ended.
    source.view.SetLayersCurrent(1);
    source.view.LayersSelectableOnly = true;
    const Bytes file = saved(source.view, storage);
    EXPECT_EQ(source.view.LayersCurrent(), 1) << "the current layer is back";
    EXPECT_TRUE(source.view.LayersSelectableOnly);

    TVaradIvView back(nullptr);
    back.GetIO();  // its parameters follow layer 0
    TBytesStream in(file.data(), int64_t(file.size()));
    ASSERT_TRUE(back.LayersLoadFromStream(in));
    expectSameLayers(source.view, back);
    EXPECT_EQ(back.GetLayer(2)->Bitmap->GetPixelFormat(), ie8g) << "a mask stays 8-bit grey";
    // 9 and 7 are the size of layer 0. The top layer is 11 x 3, so parameters taken from the wrong
    // layer would show here.
    EXPECT_EQ(back.GetIO()->Params->Width, 9);
    EXPECT_EQ(back.GetIO()->Params->OriginalHeight, 7);
    EXPECT_EQ(back.GetLayer(1)->Rotate, 0.0);
  }
}

// A destination that fails once it holds so many bytes.
class FullDisk : public TMemoryStream {
 public:
  explicit FullDisk(int64_t room) : room_(room) {}
  // Reports a full disk by a short count and raises nothing itself, so the EWriteError the test
  // expects has to come from the code that calls it. With room 10 and position 8, a request for 13
  // bytes stores 2 and returns 2, and the next request returns 0. The room is counted from the
  // start of the stream.
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t n = std::min(Count, room_ - Position());
    return n <= 0 ? 0 : TMemoryStream::Write(Buffer, n);
  }

 private:
  int64_t room_;
};

TEST(LayerFile, StorageThatCannotHoldPicturesIsRefusedUpFront) {
  // Storage 1 is missing from this list on purpose: it is accepted and written as PNG, which a
  // later test covers.
  for (int32_t storage : {0, 26, 27, 28, 77, -3}) {
    SCOPED_TRACE(storage);
    FourLayers source;
    TMemoryStream s;
    EXPECT_THROW(source.view.LayersSaveToStream(s, storage), EWriteError);
    // An empty stream shows that the storage is checked before even the header goes out.
    EXPECT_EQ(s.GetSize(), 0) << "nothing written";
  }
}

TEST(LayerFile, WriteErrorRestoresTheCurrentLayer) {
  // Each room ends in a different part of the file. The header takes 25 bytes and the table ends
  // at 25 + 4 * 57 + 6 + 5 = 264, the 6 and 5 being the name and user data of layer 1. So 10 falls
  // in the header, 200 in the table and 400 among the pictures.
  for (int64_t room : {10, 200, 400}) {
    SCOPED_TRACE(room);
    FourLayers source;
    source.view.SetLayersCurrent(1);
    source.view.LayersSelectableOnly = true;
    FullDisk disk(room);
    EXPECT_THROW(source.view.LayersSaveToStream(disk, -2), EWriteError);
    EXPECT_EQ(source.view.LayersCurrent(), 1);
    EXPECT_TRUE(source.view.LayersSelectableOnly);
  }
}

TEST(LayerFile, TiffStorageIsWrittenAsPngThatPngToolsRead) {
  FourLayers source;
  const Bytes file = saved(source.view, 1);
  int32_t storage = 0;
  // The storage number sits behind 13 bytes of magic and 4 of version. It is copied out with
  // memcpy because offset 17 is not aligned for an int32_t.
  std::memcpy(&storage, file.data() + 17, 4);
  EXPECT_EQ(storage, 8);
  // Each picture runs from its position to the next one (the last to the end).
  std::vector<int64_t> at;
  TBytesStream s(file.data(), int64_t(file.size()));
  TVaradIvView back(nullptr);
  ASSERT_TRUE(back.LayersLoadFromStream(s));
  EXPECT_EQ(back.GetLayer(2)->Bitmap->GetPixelFormat(), ie8g);
  size_t walk = 25;
  for (int i = 0; i < 4; ++i) {
    // Moves walk to the end of record i, whose last eight bytes are the position. Layer 0 has no
    // name or data, so its record ends at 25 + 57 = 82 and its position is read at 74. Layer 1
    // adds 6 + 5 bytes, so its record ends at 150 and its position is read at 142.
    walk += 57 + source.view.GetLayer(i)->LayerName.size() + size_t(std::max(source.view.GetLayer(i)->UserDataLen, 0));
    int64_t p = 0;
    std::memcpy(&p, file.data() + walk - 8, 8);
    at.push_back(p);
  }
  // The file size serves as a fifth position, so that at[i + 1] - at[i] gives the length of the
  // last picture too.
  at.push_back(int64_t(file.size()));
  const std::string dir = vep::test::makeTempDir("layerpng");
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string png = dir + "/l" + std::to_string(i) + ".png";
    {
      // The inner block closes the file, and so flushes it, before the outside tools read it. The
      // slice begins right at the picture's position: PNG storage has no byte count in front,
      // unlike raw storage.
      std::ofstream f(png, std::ios::binary);
      f.write(reinterpret_cast<const char*>(file.data() + at[size_t(i)]), at[size_t(i) + 1] - at[size_t(i)]);
    }
    EXPECT_EQ(std::system(("pngcheck -q " + png + " > /dev/null").c_str()), 0);
    const std::string pam = dir + "/l" + std::to_string(i) + ".pam";
    ASSERT_EQ(std::system(("pngtopam -alphapam " + png + " > " + pam + " 2>/dev/null").c_str()), 0);
    // pngtopam -alphapam: a PAM header ending in ENDHDR, then the samples,
    // the alpha sample last (the largest value where the picture has none).
    std::ifstream f(pam, std::ios::binary);
    Bytes pamBytes((std::istreambuf_iterator<char>(f)), {});
    // The header is text at the front of the file, so the search covers at most 200 bytes; the
    // samples behind it could hold any byte values.
    const std::string head(pamBytes.begin(), pamBytes.begin() + std::min<size_t>(pamBytes.size(), 200));
    const size_t end = head.find("ENDHDR\n");
    ASSERT_NE(end, std::string::npos);
    const size_t depthAt = head.find("DEPTH ");
    ASSERT_NE(depthAt, std::string::npos);
    const size_t depth = size_t(std::atoi(head.c_str() + depthAt + 6));
    const int maxval = std::atoi(head.c_str() + head.find("MAXVAL ") + 7);
    TIEBitmap* bmp = source.view.GetLayer(i)->Bitmap;
    const size_t channels = bmp->GetPixelFormat() == ie24RGB ? 3 : 1;
    // The extra sample is the alpha that -alphapam adds even to pictures without a channel: 4
    // samples per pixel for 24-bit colour, 2 for grey and 1-bit pictures.
    ASSERT_EQ(depth, channels + 1);
    const uint8_t* px = pamBytes.data() + end + 7;
    // The samples start after the 7 characters of "ENDHDR\n". This exact size also proves that
    // each sample is one byte, which the walk with px below depends on.
    ASSERT_EQ(pamBytes.size() - (end + 7), size_t(bmp->GetWidth()) * bmp->GetHeight() * depth);
    for (int y = 0; y < bmp->GetHeight(); ++y)
      for (int x = 0; x < bmp->GetWidth(); ++x, px += depth) {
        const TIERGB c = bmp->GetPixelAsRGB(x, y);
        if (channels == 3) {
          EXPECT_EQ(px[0], c.r);
          EXPECT_EQ(px[1], c.g);
          EXPECT_EQ(px[2], c.b);
        } else {
          // pngtopam gives 1-bit samples as 0/1 with maxval 1.
          EXPECT_EQ(px[0] != 0, c.r != 0);
        }
        // A picture without alpha must come out fully opaque, and the value for that is the maxval
        // of its own file, 1 for the 1-bit layer, not a fixed 255.
        EXPECT_EQ(px[channels], bmp->HasAlphaChannel() ? bmp->GetAlpha(x, y) : maxval);
      }
  }
  std::filesystem::remove_all(dir);
}

TEST(LayerFile, VersionTwoKeepsTheDefaultsOfLaterFields) {
  layerfile::File f = layerfile::twoLayers(-2);
  f.version = 2;
  TVaradIvView view(nullptr);
  // This name must outlive the load, because version 2 does not store names and layer 0 keeps what
  // the view already had. Layer 1 comes from the file, so its unstored fields are checked against
  // the defaults further down.
  view.GetLayer(0)->LayerName = "base keeps its name";
  const Bytes bytes = f.bytes();
  TBytesStream in(bytes.data(), int64_t(bytes.size()));
  ASSERT_TRUE(view.LayersLoadFromStream(in));
  ASSERT_EQ(view.GetLayersCount(), 2);
  EXPECT_EQ(view.GetLayer(0)->LayerName, "base keeps its name");
  TIELayer* l = view.GetLayer(1);
  EXPECT_EQ(l->OffsetX, -2);
  EXPECT_EQ(l->Opacity, 200);
  EXPECT_EQ(l->MagnifySource, 1);
  EXPECT_EQ(l->ResizeFilter, rfNone);
  EXPECT_FALSE(l->UseResizeFilter);
  EXPECT_EQ(l->LayerName, "");
  EXPECT_EQ(l->UserDataLen, 0);
  EXPECT_FALSE(l->IsMaskLayer);
  EXPECT_TRUE(l->Selectable);
  EXPECT_FALSE(l->DrawOuter);
  EXPECT_EQ(l->Bitmap->GetWidth(), 3);
}

TEST(LayerFile, InsideAHostStreamPositionsCountFromItsStart) {
  FourLayers source;
  const Bytes file = saved(source.view, -1, 1000);
  int64_t first = 0;
  // Reads the position from the end of the first record, at 1000 + 25 + 57 - 8 = 1074.
  std::memcpy(&first, file.data() + 1000 + 25 + 57 - 8, 8);
  const size_t tableEnd = 1000 + 25 + 4 * 57 + source.view.GetLayer(1)->LayerName.size() + 5;
  // The position counts from the start of the host stream, not from the magic: it is 1264, not
  // 264. A layer file copied to another offset would therefore need its positions rewritten.
  EXPECT_EQ(first, int64_t(tableEnd));
  TBytesStream in(file.data(), int64_t(file.size()));
  in.SetPosition(1000);
  EXPECT_TRUE(IEIsLayersStream(in));
  // The load below starts at the current position, so it works only because the probe has put the
  // stream back to 1000.
  EXPECT_EQ(in.Position(), 1000);
  TVaradIvView back(nullptr);
  ASSERT_TRUE(back.LayersLoadFromStream(in));
  expectSameLayers(source.view, back);
}

TEST(LayerFile, ProbeKeepsThePosition) {
  layerfile::File good = layerfile::twoLayers(-2);
  // Two bytes ahead of the magic make the probe start at position 2, so a probe that went back to
  // 0 instead of to where it began would be caught.
  good.offset = 2;
  layerfile::File zero = good;
  zero.version = 0;
  const Bytes goodBytes = good.bytes(), zeroBytes = zero.bytes();
  // Two of these seven bytes lie before the start position, which leaves the probe five bytes,
  // less than the magic alone.
  const Bytes five(goodBytes.begin(), goodBytes.begin() + 7);
  // Magic and version are there, the storage and count are not.
  const Bytes cutHeader(goodBytes.begin(), goodBytes.begin() + 2 + 24);
  const struct {
    const char* name;
    // A reference, so the byte arrays have to be named variables that live as long as the table.
    const Bytes& bytes;
    bool expected;
  } kCases[] = {{"layer file", goodBytes, true},
                {"version 0", zeroBytes, false},
                {"5 bytes", five, false},
                {"header cut one byte short", cutHeader, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TBytesStream s(c.bytes.data(), int64_t(c.bytes.size()));
    s.SetPosition(2);
    EXPECT_EQ(IEIsLayersStream(s), c.expected);
    EXPECT_EQ(s.Position(), 2);
  }
}

TEST(LayerFile, LoadFromFileOpensAndCloses) {
  FourLayers source;
  const std::string dir = vep::test::makeTempDir("layerfile");
  {
    // The inner block closes the written file before it is opened again for reading.
    TFileStream f(dir + "/four.lyr", fmCreate);
    source.view.LayersSaveToStream(f, -1);
  }
  TVaradIvView back(nullptr);
  EXPECT_TRUE(back.LayersLoadFromFile(dir + "/four.lyr"));
  expectSameLayers(source.view, back);
  // A file that cannot be opened raises an error, while content that is not a layer file gives
  // false.
  EXPECT_THROW(back.LayersLoadFromFile(dir + "/missing.lyr"), EFOpenError);
  std::filesystem::remove_all(dir);
}

// What a refused or partly read file leaves must still draw and be freed.
void expectUsable(TVaradIvView& view) {
  // There is nothing to compare here: the check is that painting and merging all layers ends
  // without a crash or an exception. The frame is larger than the small test pictures, so the area
  // around them is painted too.
  TIEBitmap frame(40, 30, ie24RGB);
  view.PaintLayersTo(&frame, true, true, nullptr);
  TIEBitmap merged;
  merged.Location = ieMemory;
  view.LayersDrawTo(&merged);
}

TEST(LayerFile, BadMagicAndVersions) {
  TVaradIvView view(nullptr);
  layerfile::fillPicture(*view.GetIEBitmap(), 4, 4, ie24RGB, false, 0);
  view.Update();
  view.LayersAdd();
  {
    layerfile::File f = layerfile::twoLayers(-2);
    f.magic = "VARADIVLAYERZ";
    const Bytes b = f.bytes();
    TBytesStream in(b.data(), int64_t(b.size()));
    in.SetPosition(0);
    // A foreign magic gives false, puts the stream back and leaves the view alone, so the caller
    // can try another format from the same position.
    EXPECT_FALSE(view.LayersLoadFromStream(in));
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(view.GetLayersCount(), 2) << "nothing changed";
  }
  for (int32_t version : {0, -1}) {
    SCOPED_TRACE(version);
    layerfile::File f = layerfile::twoLayers(-2);
    f.version = version;
    const Bytes b = f.bytes();
    // LayersAdd left layer 1 current, so layer 0 has to be selected for Allocate to resize the
    // base. The view last saw a 4 x 4 base; a width of 6 means that the refused load still ran an
    // update.
    view.SetLayersCurrent(0);
    view.GetIEBitmap()->Allocate(6, 2, ie24RGB);  // not yet seen by Update
    TBytesStream in(b.data(), int64_t(b.size()));
    EXPECT_FALSE(view.LayersLoadFromStream(in));
    EXPECT_EQ(view.LastBitmapWidth(), 6) << "the view is refreshed";
    EXPECT_EQ(view.GetLayersCount(), 2);
  }
  expectUsable(view);
}

// Rows of lying tables: each gives the read error before the view changes.
TEST(LayerFile, TablesThatLieRaiseBeforeAnyChange) {
  using layerfile::File;
  // Each row starts from a valid file and falsifies a single field, so an error can be traced to
  // that field.
  const auto base = [] { return layerfile::twoLayers(-2); };
  std::vector<std::pair<std::string, File>> rows;
  // A count of 3 is the subtle case: the file has two layers, so a third record would be read out
  // of the picture bytes.
  for (int32_t v : {-1, INT32_MAX, 3}) {
    File f = base();
    f.count = v;
    rows.push_back({"N " + std::to_string(v), f});
  }
  for (int32_t v : {-1, INT32_MAX, 1000}) {
    File f = base();
    f.records[1].nameLen = v;
    rows.push_back({"n " + std::to_string(v), f});
    // Starting again from a valid file removes the false name length; otherwise this row would
    // fail for the name and never test the user data length.
    f = base();
    f.records[1].userLen = v;
    rows.push_back({"L " + std::to_string(v), f});
  }
  // 1 << 40 catches a reader that cuts the position down to 32 bits, where it would become 0 and
  // look valid. 100000 is a harmless-looking number that merely lies beyond this small file.
  for (int64_t v : {int64_t(-1), int64_t(1) << 40, int64_t(100000)}) {
    File f = base();
    f.records[0].position = v;
    rows.push_back({"position " + std::to_string(v), f});
  }
  for (int32_t v : {-1, INT32_MAX, 100000}) {
    File f = base();
    f.pictures[1].count = v;
    rows.push_back({"M " + std::to_string(v), f});
  }
  {
    File f = base();
    // The count needs four bytes and only two are left. Changing the position does not change the
    // size of the file, as the field is always eight bytes wide, so the size taken beforehand
    // still holds.
    f.records[1].position = int64_t(f.bytes().size()) - 2;  // the count itself runs past the end
    rows.push_back({"position at the end", f});
  }
  for (auto& [name, f] : rows) {
    SCOPED_TRACE(name);
    TVaradIvView view(nullptr);
    layerfile::fillPicture(*view.GetIEBitmap(), 4, 4, ie24RGB, false, 0);
    view.Update();
    view.LayersAdd();
    view.GetLayer(1)->LayerName = "untouched";
    const Bytes b = f.bytes();
    TBytesStream in(b.data(), int64_t(b.size()));
    EXPECT_THROW(view.LayersLoadFromStream(in), EReadError);
    // An error puts the stream back to its start as well, and the checks that follow show that the
    // whole table was judged before a layer was removed or renamed.
    EXPECT_EQ(in.Position(), 0);
    ASSERT_EQ(view.GetLayersCount(), 2);
    EXPECT_EQ(view.GetLayer(1)->LayerName, "untouched");
    expectUsable(view);
  }
}

// A raw record that claims a size it does not hold.
Bytes bigRawHeader(int32_t w, int32_t h, size_t extra) {
  Bytes b;
  layerfile::text(b, "TIEBITMAPRAW");
  put(b, int32_t(0));
  put(b, int32_t(0));  // no palette
  put(b, w);
  put(b, h);
  put(b, uint8_t(ie24RGB));
  put(b, uint8_t(0));
  put(b, int32_t(256));
  put(b, 0.0);
  put(b, 0.0);
  for (int i = 0; i < 4; ++i) put(b, int32_t(0));
  put(b, uint8_t(0));
  put(b, int32_t(0));
  put(b, int32_t(32));
  b.insert(b.end(), extra, 0);
  return b;
}

TEST(LayerFile, PicturesThatDoNotLoadGiveFalse) {
  using layerfile::File;
  // In these files the table is sound and the fault lies in a picture or the storage number. That
  // is answered with false instead of the read error, and the view may already have changed by
  // then.
  const auto base = [](int32_t storage) { return layerfile::twoLayers(storage); };
  std::vector<std::pair<std::string, File>> rows;
  {
    File f = base(-1);
    f.pictures[1].payload = {0x78, 0x9C, 0xFF, 0xFF, 0x00, 0x12, 0x34};
    rows.push_back({"corrupt zlib", f});
  }
  {
    // A 1 x 1 record followed by 64 MB that inflate from 64 KB.
    File f = base(-1);
    f.pictures[1].payload = layerfile::zlib(bigRawHeader(1, 1, size_t(64) << 20));
    rows.push_back({"zlib bomb", f});
  }
  {
    File f = base(-1);
    // The claimed pixels need 65535 * 65535 * 3 bytes, nearly 13 GB and more than 32 bits can
    // count, while only 1000 bytes follow. The size has to be refused before memory is taken for
    // it.
    f.pictures[1].payload = layerfile::zlib(bigRawHeader(65535, 65535, 1000));
    rows.push_back({"compressed 65535 x 65535", f});
  }
  {
    File f = base(-2);
    f.pictures[1].payload = bigRawHeader(65535, 65535, 1000);
    rows.push_back({"raw 65535 x 65535", f});
  }
  {
    File f = base(-2);
    f.pictures[1].payload[0] = 'X';
    rows.push_back({"raw record with a foreign magic", f});
  }
  {
    // Saving with this number raises EWriteError; loading a file that carries it gives false.
    File f = base(77);
    rows.push_back({"storage 77", f});
  }
  for (auto& [name, f] : rows) {
    SCOPED_TRACE(name);
    TVaradIvView view(nullptr);
    const Bytes b = f.bytes();
    TBytesStream in(b.data(), int64_t(b.size()));
    // Starts as true so that only a real refusal makes it false. Just the zlib error is caught: an
    // EReadError here would fail the test, since the tables are in order.
    bool result = true;
    try {
      result = view.LayersLoadFromStream(in);
    } catch (const EZLibError&) {
      result = false;  // zlib's own error passes through
    }
    EXPECT_FALSE(result);
    // Layers may be lost on the way, but a view must keep at least its base layer.
    EXPECT_GE(view.GetLayersCount(), 1);
    expectUsable(view);
  }
}

TEST(LayerFile, EveryPrefixIsRefusedCleanly) {
  for (int32_t storage : {-1, -2}) {
    SCOPED_TRACE(storage);
    const Bytes whole = layerfile::twoLayers(storage).bytes();
    // n stops one short of the full length, so every cut is tried, from an empty stream to a file
    // that lacks only its last byte. Where the cut falls decides between false and one of the two
    // errors; another exception would fail the test.
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(n);
      TVaradIvView view(nullptr);
      TBytesStream in(whole.data(), int64_t(n));
      bool result = true;
      try {
        result = view.LayersLoadFromStream(in);
      } catch (const EReadError&) {
        result = false;
      } catch (const EZLibError&) {
        result = false;
      }
      EXPECT_FALSE(result);
      expectUsable(view);
    }
  }
}

// One layer of a view built for the reload tests.
struct LayerSpec {
  int w, h;
  TIEPixelFormat pf;
  bool alpha;
};

// The seed keeps two sets of layers apart. Layer 1 gets offset 21, opacity 121 and the name "layer
// 20.1" with seed 20, but 2, 102 and "layer 1.1" with seed 1, so a value left over from the old
// layers is recognised.
void buildLayers(TVaradIvView& view, const std::vector<LayerSpec>& specs, int seed) {
  for (size_t i = 0; i < specs.size(); ++i) {
    // Layer 0 exists in every view, so the first spec fills it and only the others add a layer.
    if (i > 0) view.LayersAdd();
    const LayerSpec& l = specs[i];
    layerfile::fillPicture(*view.GetIEBitmap(), l.w, l.h, l.pf, l.alpha, seed + int(i));
    TIELayer* layer = view.CurrentLayer();
    layer->IsMaskLayer = i > 0 && l.pf == ie8g;
    if (i == 0) continue;
    layer->OffsetX = seed + int(i);
    layer->Opacity = 100 + seed + int(i);
    layer->LayerName = "layer " + std::to_string(seed) + "." + std::to_string(i);
    // Only odd layers get user data and these settings. Even layers keep the defaults, so
    // something carried over from a neighbour would show on them.
    if (i % 2 == 1) {
      layer->UserDataLen = 2;
      layer->UserData = std::malloc(2);
      std::memcpy(layer->UserData, "\x05\x06", 2);
      layer->Magnify = true;
      layer->ResizeFilter = rfTriangle;
      layer->UseResizeFilter = true;
      layer->DrawOuter = true;
    }
  }
  view.Update();
}

// Every setting and byte of two bitmaps, their toolkit bitmaps and alpha channels.
void expectSameBitmap(TIEBitmap& a, TIEBitmap& b) {
  // Sizes, row length and palette length are asserted because the loops below rely on them; the
  // remaining settings are only expected, so one run reports every difference.
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  ASSERT_EQ(a.GetHeight(), b.GetHeight());
  ASSERT_EQ(a.GetPixelFormat(), b.GetPixelFormat());
  ASSERT_EQ(a.GetRowLen(), b.GetRowLen());
  EXPECT_EQ(a.Location, b.Location);
  EXPECT_EQ(a.TBitmapEncapsulated, b.TBitmapEncapsulated);
  EXPECT_EQ(a.GetRowAlignment(), b.GetRowAlignment());
  EXPECT_EQ(a.Full, b.Full);
  EXPECT_EQ(a.MinFileSize, b.MinFileSize);
  EXPECT_EQ(a.BWConversion, b.BWConversion);
  EXPECT_EQ(a.AllocMethod, b.AllocMethod);
  EXPECT_EQ(a.UndoTag, b.UndoTag);
  EXPECT_EQ(a.AccessMode, b.AccessMode);
  EXPECT_EQ(a.PaletteColorCount, b.PaletteColorCount);
  EXPECT_EQ(a.RangeMin, b.RangeMin);
  EXPECT_EQ(a.RangeMax, b.RangeMax);
  EXPECT_EQ(a.ChannelOffsetRed, b.ChannelOffsetRed);
  EXPECT_EQ(a.ChannelOffsetGreen, b.ChannelOffsetGreen);
  EXPECT_EQ(a.ChannelOffsetBlue, b.ChannelOffsetBlue);
  EXPECT_EQ(a.AdjustEnabled, b.AdjustEnabled);
  EXPECT_EQ(a.Contrast, b.Contrast);
  ASSERT_EQ(a.GetPaletteLen(), b.GetPaletteLen());
  for (int i = 0; i < a.GetPaletteLen(); ++i) EXPECT_TRUE(a.GetPaletteColor(i) == b.GetPaletteColor(i)) << i;
  // Compares whole rows of bytes, so the unused bits behind the last pixel count as well. Old
  // content left in memory that was taken over would be found here even though no pixel shows it.
  for (int y = 0; y < a.GetHeight(); ++y)
    ASSERT_EQ(std::memcmp(a.GetScanline(y), b.GetScanline(y), size_t(a.GetRowLen())), 0) << "row " << y;
  if (a.TBitmapEncapsulated && b.TBitmapEncapsulated) {
    TBitmap* x = a.GetTBitmap();
    TBitmap* y = b.GetTBitmap();
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->PixelFormat(), y->PixelFormat());
    EXPECT_EQ(x->TransparentMode(), y->TransparentMode());
    EXPECT_EQ(x->BottomUp(), y->BottomUp());
    ASSERT_EQ(x->PaletteSize(), y->PaletteSize());
    std::vector<PALETTEENTRY> px(size_t(x->PaletteSize())), py(px.size());
    x->GetPaletteEntries(0, x->PaletteSize(), px.data());
    y->GetPaletteEntries(0, y->PaletteSize(), py.data());
    for (size_t i = 0; i < px.size(); ++i)
      EXPECT_TRUE(px[i].peRed == py[i].peRed && px[i].peGreen == py[i].peGreen && px[i].peBlue == py[i].peBlue) << i;
  }
  ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
  if (a.HasAlphaChannel()) {
    SCOPED_TRACE("alpha channel");
    // The alpha channel is a bitmap of its own, so the same comparison is used on it; the
    // recursion ends at a bitmap that has no alpha channel.
    expectSameBitmap(*a.GetAlphaChannel(), *b.GetAlphaChannel());
  }
}

// What a bitmap-change listener sees: the layer count, the current layer and its bitmap.
struct Seen {
  int count, current, w, h;
  TIEPixelFormat pf;
  bool alpha;
  bool operator==(const Seen&) const = default;
};
// The listener is a plain function registered without an object, so it finds its list through this
// pointer. Null means that nothing is recorded.
std::vector<Seen>* gSeen = nullptr;
void recordChange(TObject*, TIEView* v, bool destroying) {
  auto* view = dynamic_cast<TVaradIvView*>(v);
  if (destroying || !view || !gSeen) return;
  TIEBitmap* b = view->GetIEBitmap();
  gSeen->push_back({view->GetLayersCount(), view->LayersCurrent(), b->GetWidth(), b->GetHeight(),
                    b->GetPixelFormat(), b->HasAlphaChannel()});
}

// What the listener saw once the old layers were gone (the same as a view of one layer sees).
std::vector<Seen> afterRemovals(const std::vector<Seen>& all) {
  size_t from = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].count == 1) from = i + 1;
  return std::vector<Seen>(all.begin() + std::ptrdiff_t(from), all.end());
}

TEST(LayerFile, LoadingOverLayersGivesWhatAFreshViewGets) {
  // layer and plain differ only in alpha, so swapping them tests that a bitmap of matching size
  // neither keeps an old alpha channel nor misses a new one.
  const LayerSpec base{9, 7, ie24RGB, false}, layer{6, 5, ie24RGB, true}, plain{6, 5, ie24RGB, false};
  const struct {
    const char* name;
    std::vector<LayerSpec> before, file;
    bool sync;
  } kCases[] = {
      {"more layers of the same sizes, alpha swapped",
       {base, layer, {6, 5, ie8g, false}},
       {base, plain, layer, {11, 3, ie1g, false}, layer},
       false},
      {"fewer layers", {base, layer, layer, {4, 4, ie24RGB, false}, plain}, {{9, 7, ie24RGB, true}, layer}, false},
      {"the same layers again",
       {base, layer, {6, 5, ie8g, false}, {3, 8, ie24RGB, false}},
       {base, layer, {6, 5, ie8g, false}, {3, 8, ie24RGB, false}},
       false},
      {"other sizes and formats",
       {base, layer, {5, 6, ie24RGB, false}, {4, 3, ie24RGB, true}},
       {{4, 3, ie8g, false}, {5, 6, ie24RGB, true}, {6, 5, ie1g, false}, {6, 5, ie8g, false}},
       false},
      {"layers kept at one size", {base, layer, plain}, {base, {3, 4, ie24RGB, true}, plain, layer}, true},
  };
  for (const auto& c : kCases) {
    for (int32_t storage : {-1, -2, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", storage " + std::to_string(storage));
      TVaradIvView source(nullptr);
      buildLayers(source, c.file, 20);
      const Bytes file = saved(source, storage);

      TVaradIvView reused(nullptr), fresh(nullptr);
      reused.LayersSync = fresh.LayersSync = c.sync;
      buildLayers(reused, c.before, 1);
      // Makes a layer that the load will remove the current one, so the view has to let go of its
      // bitmap.
      reused.SetLayersCurrent(1);
      std::vector<TIELayerGUID> before;
      // The GUIDs are noted before the load, because the old layers cannot be asked once it has
      // replaced them.
      for (int i = 0; i < reused.GetLayersCount(); ++i) before.push_back(reused.GetLayer(i)->GUID);
      std::vector<Seen> seenReused, seenFresh;
      for (auto [view, seen] : {std::pair{&reused, &seenReused}, std::pair{&fresh, &seenFresh}}) {
        view->GetIO();
        // A limit of two leaves room for one more entry. With one saved here, a count of 1 after
        // the load proves that loading neither cleared the undo list nor added to it.
        view->GetProc()->SetUndoLimit(2);
        view->GetProc()->SaveUndo(ieuLayer);
        view->RegisterBitmapChangeEvent(recordChange, nullptr);
        TBytesStream in(file.data(), int64_t(file.size()));
        gSeen = seen;
        const bool loaded = view->LayersLoadFromStream(in);
        // Recording must stop before the test case ends: the lists are declared after the views
        // and so are destroyed first, and an event from a dying view would otherwise write to a
        // list that is gone.
        gSeen = nullptr;
        ASSERT_TRUE(loaded);
        EXPECT_EQ(view->GetProc()->UndoCount(), 1);
      }

      EXPECT_EQ(afterRemovals(seenReused), seenFresh) << "the same notifications once the old layers are gone";
      ASSERT_EQ(reused.GetLayersCount(), fresh.GetLayersCount());
      EXPECT_EQ(reused.LayersCurrent(), fresh.LayersCurrent());
      // Both pointers the view hands out must belong to the new current layer, not to one that the
      // load has removed.
      EXPECT_EQ(reused.GetIEBitmap(), reused.CurrentLayer()->Bitmap);
      EXPECT_EQ(reused.GetBitmap(), reused.GetIEBitmap()->GetTBitmap());
      EXPECT_EQ(reused.GetIO()->Params->Width, fresh.GetIO()->Params->Width);
      EXPECT_EQ(reused.GetIO()->Params->OriginalHeight, fresh.GetIO()->Params->OriginalHeight);
      expectSameLayers(reused, fresh);
      for (int i = 0; i < reused.GetLayersCount(); ++i) {
        SCOPED_TRACE(i);
        TIELayer* x = reused.GetLayer(i);
        TIELayer* y = fresh.GetLayer(i);
        EXPECT_TRUE(x->ScreenRect == y->ScreenRect);
        EXPECT_EQ(x->Rotate, y->Rotate);
        EXPECT_EQ(x->RotateCenterX, y->RotateCenterX);
        EXPECT_EQ(x->RotateCenterY, y->RotateCenterY);
        // Layer 0 is left out because the view keeps its base layer and fills it again instead of
        // making a new one.
        if (i > 0) {
          EXPECT_EQ(std::count(before.begin(), before.end(), x->GUID), 0) << "a loaded layer is a new one";
        }
        expectSameBitmap(*x->Bitmap, *y->Bitmap);
      }
      expectUsable(reused);
    }
  }
}

TEST(LayerFile, ReloadingTakesOverTheRowsOfLayersOfTheSameSize) {
  TVaradIvView source(nullptr);
  buildLayers(source, {{9, 7, ie24RGB, false}, {6, 5, ie24RGB, true}, {6, 5, ie24RGB, false}}, 3);
  const Bytes file = saved(source, -1);
  TVaradIvView view(nullptr);
  TBytesStream first(file.data(), int64_t(file.size()));
  ASSERT_TRUE(view.LayersLoadFromStream(first));
  std::vector<void*> rows;
  // Only the addresses are kept, for comparison. They are not read through later, since the
  // bitmaps they came from are replaced by the second load.
  for (int i = 1; i < 3; ++i) rows.push_back(view.GetLayer(i)->Bitmap->GetScanline(0));
  void* alphaRows = view.GetLayer(1)->Bitmap->GetAlphaChannel()->GetScanline(0);
  // A new stream is needed because the first one now stands behind the table, not at the magic.
  TBytesStream again(file.data(), int64_t(file.size()));
  ASSERT_TRUE(view.LayersLoadFromStream(again));
  std::vector<void*> reloaded;
  for (int i = 1; i < 3; ++i) reloaded.push_back(view.GetLayer(i)->Bitmap->GetScanline(0));
  // Compared in order, so each layer must get back the rows of the layer at its own index. Layers
  // 1 and 2 have the same size and format, and exchanged rows would fail here.
  EXPECT_EQ(reloaded, rows);
  EXPECT_EQ(view.GetLayer(1)->Bitmap->GetAlphaChannel()->GetScanline(0), alphaRows);
  // Taking over memory must not bring old content with it: the pixels and settings still have to
  // match the source.
  expectSameLayers(source, view);
}

}  // namespace
