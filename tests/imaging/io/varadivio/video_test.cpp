// Motion-JPEG frames of AVI files through the JPEG reader, which the unit's static set-up
// installs as the video library's decoder. Full-chroma frames equal ffmpeg's decode within the
// rounding of the two decoders; subsampled ones equal libjpeg's djpeg (ffmpeg widens the
// chroma its own way, so its pictures differ from any libjpeg decode there).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/vfw.h"

namespace {

namespace fs = std::filesystem;

// Runs the lookup through the shell with both output streams discarded, so the answer rests on the
// exit status alone: 0 means the tool was found.
bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0; }

// Copies the stream's raw bytes up to its end. A file that can't be opened gives an empty vector
// instead of an error, so the size checks in the test are what catch a missing output.
std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MotionJpeg, FramesDecodeThroughTheJpegReader) {
  if (!have("ffmpeg") || !have("djpeg")) GTEST_SKIP() << "ffmpeg or djpeg is not installed";
  const fs::path dir = fs::temp_directory_path() / ("vep_mjpeg_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const struct {
    const char* chroma;
    bool byDjpeg;
    // Upper bound, not itself allowed, for the mean absolute difference per colour byte of a
    // frame. A frame has 48 * 32 * 3 = 4608 such bytes, so 0.01 leaves room for a summed
    // difference of 46 over the whole picture.
    double meanTolerance;
  } kCases[] = {{"yuvj444p", false, 1.0}, {"yuvj420p", true, 0.01}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.chroma);
    const fs::path avi = dir / "clip.avi", raw = dir / "frames.bgr";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=48x32:rate=25 -frames:v 3 -c:v mjpeg -q:v 2 -pix_fmt " +
                             std::string(c.chroma) + " '" + avi.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const int w = 48, h = 32, stride = DibRowBytes(w, 24);
    // Holds the expected frames one after another, top row first, in BGR order and without row
    // padding, whichever tool produced them.
    std::vector<uint8_t> reference;
    if (!c.byDjpeg) {
      const std::string decode = "ffmpeg -v error -y -i '" + avi.string() + "' -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'";
      ASSERT_EQ(std::system(decode.c_str()), 0);
      reference = readFile(raw);
    } else {
      // Each frame as a JPEG file, through djpeg into a 24-bit BMP (rows bottom-up).
      const std::string split = "ffmpeg -v error -y -i '" + avi.string() + "' -c copy -f image2 '" + (dir / "f%d.jpg").string() + "'";
      ASSERT_EQ(std::system(split.c_str()), 0);
      for (int i = 1; i <= 3; ++i) {
        const fs::path jpg = dir / ("f" + std::to_string(i) + ".jpg"), bmp = dir / "f.bmp";
        ASSERT_EQ(std::system(("djpeg -bmp '" + jpg.string() + "' > '" + bmp.string() + "'").c_str()), 0);
        const std::vector<uint8_t> b = readFile(bmp);
        // A 24-bit BMP has 14 + 40 header bytes and no palette, so the pixels start at 54. With
        // rows of 48 * 3 = 144 bytes, already a multiple of 4, the file is 54 + 144 * 32 = 4662
        // bytes.
        ASSERT_EQ(b.size(), 54u + size_t(stride * h));
        for (int y = 0; y < h; ++y) {
          // Turns the rows over: y = 0 takes the last row stored in the file, row 31.
          const uint8_t* row = b.data() + 54 + size_t(h - 1 - y) * size_t(stride);
          reference.insert(reference.end(), row, row + w * 3);
        }
      }
    }

    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, avi.string(), OF_READ, nullptr), AVIERR_OK) << AVILastError();
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0), AVIERR_OK);
    PGETFRAME frames = AVIStreamGetFrameOpen(stream, nullptr);
    ASSERT_NE(frames, nullptr) << AVILastError();
    // Three frames of 4608 bytes make 13824. The check must come before the loop, which indexes
    // the reference without testing bounds.
    ASSERT_EQ(reference.size(), size_t(w * h * 3 * 3));
    for (int i = 0; i < AVIStreamLength(stream); ++i) {
      SCOPED_TRACE(i);
      const auto* dib = static_cast<const uint8_t*>(AVIStreamGetFrame(frames, i));
      ASSERT_NE(dib, nullptr) << AVILastError();
      BITMAPINFOHEADER header;
      std::memcpy(&header, dib, sizeof header);
      ASSERT_EQ(header.biWidth, w);
      ASSERT_EQ(header.biHeight, h);
      ASSERT_EQ(header.biBitCount, 24);
      double total = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
          // The frame is a packed DIB: a 40-byte header, no colour table at 24 bits, then rows
          // bottom-up. Our row is therefore mirrored, while the reference row is read straight.
          const uint8_t ours = dib[40 + size_t(h - 1 - y) * size_t(stride) + size_t(x)];
          const uint8_t theirs = reference[size_t(i) * size_t(w * h * 3) + size_t(y) * size_t(w * 3) + size_t(x)];
          total += std::abs(int(ours) - int(theirs));
        }
      EXPECT_LT(total / (w * h * 3), c.meanTolerance);
    }
    // Released in the reverse order of opening: frame getter, stream, then file.
    AVIStreamGetFrameClose(frames);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
  }
  fs::remove_all(dir);
}

}  // namespace
