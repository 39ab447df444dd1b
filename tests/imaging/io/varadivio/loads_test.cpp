// The per-format loads: stream headers on loading and saving, and the GIF
// load's composition of animation frames (on a stand-in frame source, so that
// the composition is checked on frames whose every pixel is known).
#include <gtest/gtest.h>

#include "imaging/formats/giffilter.h"
#include "imaging/io/varadivio/internal.h"
#include "tests/imaging/formats/tiff_fixtures.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

// A saved stream starts with a 12-byte header (a name, then the data's length), and the JPEG
// follows it. Each load must stop at the end of that data, whatever comes behind it.
TEST(StreamHeaders, AJpegIsLeftJustBehindWhateverTheSetting) {
  const Bytes jpeg = jpegFile(12, 10);
  TMemoryStream written;
  {
    TVaradIvIO io(nullptr);
    paint(*io.IEBitmap, 12, 10);
    io.StreamHeaders = true;
    io.SaveToStreamJPEG(written);
    ASSERT_FALSE(io.Aborting);
  }
  // Taken before the trailer goes in, so this is the end of header and JPEG together, the position
  // each load below must reach.
  const int64_t dataEnd = written.Position();
  const Bytes trailer = bytesOf("other data");
  written.WriteBuffer(trailer.data(), int64_t(trailer.size()));
  const Bytes bytes = streamBytes(written);
  ASSERT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{'J', 'F', 'I', 'F', 0}));
  // The length is little-endian at byte 8 and leaves out the header's own 12 bytes. For a dataEnd
  // of 700 it would be 688, stored as B0 02. Two bytes are enough to compare for a picture this
  // small.
  EXPECT_EQ(bytes[8] | bytes[9] << 8, dataEnd - 12);

  // The header is recognised from its bytes, so both settings must give the same picture and the
  // same final position.
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "StreamHeaders set" : "StreamHeaders off");
    TVaradIvIO io(nullptr);
    io.StreamHeaders = headers;
    ByteStream in(bytes);
    io.LoadFromStreamJPEG(in);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.IEBitmap->GetWidth(), 12);
    // A load that ran on to the end of the stream would stand 10 bytes further, behind "other
    // data".
    EXPECT_EQ(in.Position(), dataEnd);
    // Detection knows the header too.
    ByteStream detected(bytes);
    io.LoadFromStream(detected);
    EXPECT_EQ(io.Params->FileType, 3);
    EXPECT_EQ(detected.Position(), dataEnd);
  }
  // Without a header the JPEG is read from where the stream stands.
  TVaradIvIO io(nullptr);
  ByteStream bare(jpeg);
  io.LoadFromStreamJPEG(bare);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.IEBitmap->GetHeight(), 10);
}

// TIFF differs from JPEG here: with StreamHeaders set, the header is required. The refusal returns
// 0 and sets Aborting, yet the finish event still comes once.
TEST(StreamHeaders, ATiffLoadWithHeadersRefusesABareTiff) {
  TVaradIvIO io(nullptr);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  paint(*io.IEBitmap, 3, 3);
  io.StreamHeaders = true;
  // A little-endian TIFF signature with its first directory at offset 8, and no stream header in
  // front of it.
  ByteStream bare(padded(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, 64, 0));
  EXPECT_EQ(io.LoadFromStreamTIFF(bare), 0);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(io.IEBitmap->GetWidth(), 3) << "nothing was read into the bitmap";
}

TEST(StreamHeaders, ATiffSavedWithHeadersAndLoadedBack) {
  TVaradIvIO io(nullptr);
  paint(*io.IEBitmap, 7, 5);
  io.StreamHeaders = true;
  TMemoryStream s;
  io.SaveToStreamTIFF(s);
  ASSERT_FALSE(io.Aborting);
  const Bytes bytes = streamBytes(s);
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{'T', 'I', 'F', 'F', 0, 0, 0, 0}));
  // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
  // by 24 would not fit a signed int.
  const uint32_t length = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | uint32_t(bytes[11]) << 24;
  EXPECT_EQ(length, bytes.size() - 12);
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 14), (Bytes{'I', 'I'}));
  // Saving must leave the stream at its end, otherwise the trailer written next would overwrite
  // part of the TIFF.
  EXPECT_EQ(s.Position(), s.Size());

  const Bytes trailer = bytesOf("more");
  s.WriteBuffer(trailer.data(), int64_t(trailer.size()));
  // The load starts at the header again. It must then stop where the saved bytes ended, in front
  // of "more", which shows that the length in the header is respected.
  s.SetPosition(0);
  TVaradIvIO back(nullptr);
  back.StreamHeaders = true;
  EXPECT_EQ(back.LoadFromStreamTIFF(s), 1);
  EXPECT_FALSE(back.Aborting);
  EXPECT_EQ(s.Position(), int64_t(bytes.size()));
  EXPECT_EQ(back.IEBitmap->GetWidth(), 7);
  // Column 6 of row 4 is the last pixel of a 7 x 5 picture, so a short read would show here.
  EXPECT_EQ(back.IEBitmap->GetPixelRGB(6, 4), io.IEBitmap->GetPixelRGB(6, 4));
}

// The size claims 9,555,148,800 pixels of four samples each, more than a 32-bit count can hold
// (4,294,967,295). The load must fail cleanly and leave the bitmap without an alpha channel.
TEST(TiffLoads, ARefusedSizeLeavesNoMaskToFree) {
  // LZW RGBA of 324 x 29,491,200 pixels in a few bytes: the reader refuses it
  // before making its alpha mask, and the load frees nothing twice.
  const Bytes file = vep::test::buildTiff({{256, 4, {324}, {}},
                                           {257, 4, {29491200}, {}},
                                           {258, 3, {8, 8, 8, 8}, {}},
                                           {259, 3, {5}, {}},
                                           {262, 3, {2}, {}},
                                           {277, 3, {4}, {}},
                                           {338, 3, {1}, {}}},
                                          {vep::test::lzwStrip(Bytes(64, 7))});
  TVaradIvIO io(nullptr);
  paint(*io.IEBitmap, 3, 3);
  ByteStream in(file);
  io.LoadFromStreamTIFF(in);
  EXPECT_TRUE(io.Aborting);
  EXPECT_FALSE(io.IEBitmap->HasAlphaChannel());
}

// ---------------------------------------------------------------------------
// GIF composition

// One frame of the stand-in source: a rectangle of one palette colour, the
// first pixel transparent when asked.
struct Frame {
  // Size first, then the position of the top left corner on the GIF's screen.
  int w, h, x, y;
  TIERGB colour;
  // As in a GIF file: 1 leaves the frame in place, 2 restores its rectangle to the background
  // before the next one is drawn.
  uint8_t disposal;
  bool transparentCorner = false;
};

// The state is static because the reader is installed as a plain function, which can carry no
// object. It outlives each test and the constructor clears just the decoded list, so a test must
// set the frames and screen it relies on, and two instances must not be in use together.
struct StandInGif {
  static inline std::vector<Frame> frames;
  static inline int screenW = 0, screenH = 0;
  static inline TIERGB background{};
  // The frame indexes asked for, in order, including one that was refused.
  static inline std::vector<int> decoded;

  static void read(TStream&, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
                   TIEProgressContext& Progress, bool, TIEMask*& Mask, bool) {
    // Set before the index is checked, so that a caller asking beyond the last frame still learns
    // how many there are.
    FrameCount = int32_t(frames.size());
    const int i = Params.GIFImageIndex;
    decoded.push_back(i);
    if (i >= FrameCount) {
      ie::detail::setAborted(Progress);
      return;
    }
    const Frame& f = frames[size_t(i)];
    Params.GIFScreenWidth = screenW;
    Params.GIFScreenHeight = screenH;
    Params.GIFBackground = background;
    Params.GIFXPosition = f.x;
    Params.GIFYPosition = f.y;
    Params.GIFDisposalMethod = f.disposal;
    // The bitmap is paletted: filling it with index 0 paints the whole frame in the colour just
    // put into entry 0.
    Bitmap->Allocate(f.w, f.h, ie8p);
    Bitmap->SetPaletteColor(0, f.colour);
    Bitmap->Fill(0);
    if (f.transparentCorner) {
      // The mask is handed out through the reference and not freed here. Without a transparent
      // corner, Mask stays as the caller passed it.
      Mask = new TIEMask();
      Mask->AllocateBits(f.w, f.h, 1);
      Mask->Fill(255);  // every bit set
      Mask->SetPixel(0, 0, 0);
    }
  }

  StandInGif() {
    decoded.clear();
    ie::detail::gifFrameReader = read;
  }
  // Puts the real reader back, so that later tests in the same program decode real GIF data.
  ~StandInGif() { ie::detail::gifFrameReader = IEReadGIF; }
};

// The components are given blue first, so kBack is blue 30, green 20, red 10.
constexpr TIERGB kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255}, kBack{30, 20, 10};

TEST(GifLoad, FramesAreComposedUpToTheOneAsked) {
  StandInGif gif;
  gif.screenW = 20, gif.screenH = 10, gif.background = kBack;
  gif.frames = {
      {20, 10, 0, 0, kRed, 1},   // kept
      {5, 5, 2, 2, kGreen, 2},   // restored to background before the next
      {4, 4, 10, 3, kBlue, 1},
      {3, 3, 15, 5, kWhite, 1},
      {2, 2, 0, 0, kGreen, 1},  // after the one asked: never decoded
  };
  TVaradIvIO io(nullptr);
  io.Params->GIFImageIndex = 3;
  ByteStream s(Bytes(16, 0));
  // The result is the number of frames in the file, 5, not the number decoded, 4.
  EXPECT_EQ(io.LoadFromStreamGIF(s), 5);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(gif.decoded, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(io.Params->GIFImageIndex, 3) << "the index asked for is kept";
  // Frame 3 itself has disposal 1 at 15,5. The record must describe the composed 20 x 10 picture
  // instead, which starts at 0,0.
  EXPECT_EQ(io.Params->GIFDisposalMethod, 2) << "describes the composed picture";
  EXPECT_EQ(io.Params->GIFXPosition, 0);
  EXPECT_EQ(io.Params->GIFYPosition, 0);
  EXPECT_EQ(io.Params->FileType, 2);

  TIEBitmap& b = *io.IEBitmap;
  ASSERT_EQ(b.GetWidth(), 20);
  ASSERT_EQ(b.GetHeight(), 10);
  // Frame 1 covers x and y from 2 to 6, frame 2 x 10-13 and y 3-6, frame 3 x 15-17 and y 5-7.
  // Restoring to the background also makes the pixels transparent, hence alpha 0 at 3,3, although
  // frame 0 had painted it red.
  const struct {
    int x, y;
    TIERGB colour;
    int alpha;
  } kPixels[] = {
      {0, 0, kRed, 255},    // frame 0, kept
      {3, 3, kBack, 0},     // frame 1's rectangle, restored to the background
      {11, 4, kBlue, 255},  // frame 2
      {16, 6, kWhite, 255}, // frame 3
      {19, 9, kRed, 255},
  };
  for (const auto& p : kPixels) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(b.GetPixelAsRGB(p.x, p.y), p.colour);
    EXPECT_EQ(b.GetAlpha(p.x, p.y), p.alpha);
  }
  EXPECT_EQ(io.GetBackground(), ie::detail::colorOf(kBack));
}

// Index 0 is asked for by default, so one frame is decoded. As the file has two, that frame is
// still placed on the full 40 x 30 screen.
TEST(GifLoad, AFrameOffTheCornerFillsTheScreen) {
  StandInGif gif;
  gif.screenW = 40, gif.screenH = 30, gif.background = kBack;
  gif.frames = {{5, 4, 10, 20, kRed, 1, true}, {40, 30, 0, 0, kGreen, 1}};
  TVaradIvIO io(nullptr);
  ByteStream s(Bytes(16, 0));
  EXPECT_EQ(io.LoadFromStreamGIF(s), 2);
  TIEBitmap& b = *io.IEBitmap;
  ASSERT_EQ(b.GetWidth(), 40);
  ASSERT_EQ(b.GetHeight(), 30);
  EXPECT_EQ(gif.decoded, std::vector<int>{0});
  // The frame covers x 10-14 and y 20-23. The points at 9,20 and 15,20 lie just outside it, and
  // 14,23 is its last pixel.
  const struct {
    int x, y;
    TIERGB colour;
    int alpha;
  } kPixels[] = {
      {0, 0, kBack, 0},    {39, 29, kBack, 0}, {9, 20, kBack, 0}, {15, 20, kBack, 0},
      {10, 20, kBack, 0},  // the frame's own transparent pixel
      {11, 20, kRed, 255}, {14, 23, kRed, 255},
  };
  for (const auto& p : kPixels) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(b.GetPixelAsRGB(p.x, p.y), p.colour);
    EXPECT_EQ(b.GetAlpha(p.x, p.y), p.alpha);
  }
}

// With one frame there is no composition: the bitmap keeps the frame's 7 x 3 size and palette
// format, not the 50 x 50 screen, and the reader's mask becomes its alpha.
TEST(GifLoad, ASingleFrameIsTakenAsRead) {
  StandInGif gif;
  gif.screenW = 50, gif.screenH = 50;
  gif.frames = {{7, 3, 4, 4, kBlue, 2, true}};
  TVaradIvIO io(nullptr);
  ByteStream s(Bytes(16, 0));
  EXPECT_EQ(io.LoadFromStreamGIF(s), 1);
  TIEBitmap& b = *io.IEBitmap;
  EXPECT_EQ(b.GetWidth(), 7);
  EXPECT_EQ(b.GetHeight(), 3);
  EXPECT_EQ(b.GetPixelFormat(), ie8p);
  EXPECT_EQ(b.GetAlpha(0, 0), 0);
  EXPECT_EQ(b.GetAlpha(1, 0), 255);
  EXPECT_EQ(io.Params->GIFXPosition, 4) << "a single frame keeps its own description";

  // A frame asked for beyond the last: the frames there are, then the failure.
  io.Params->GIFImageIndex = 3;
  EXPECT_EQ(io.LoadFromStreamGIF(s), 1);
  EXPECT_FALSE(io.Aborting) << "the loop ends at the last frame there is";
}

}  // namespace
