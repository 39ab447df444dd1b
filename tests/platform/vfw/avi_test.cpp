// AVI files: ffmpeg's own files at several pixel formats and in Motion-JPEG give the frame
// count, rate and size ffprobe reports and the frames ffmpeg decodes; files built in code
// show top-down rows, the indexes, dropped frames and the failure paths.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include <jpeglib.h>

#include "platform/vfw.h"
#include "tests/platform/vfw/builders.h"

namespace {

namespace fs = std::filesystem;
using avitest::Avi;

bool haveFfmpeg() { return std::system("command -v ffmpeg > /dev/null 2>&1 && command -v ffprobe > /dev/null 2>&1") == 0; }

std::string output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("vep_avi_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// An opened file with its video stream and frame reader, released in order.
struct Opened {
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  PGETFRAME frames = nullptr;
  HRESULT result = AVIERR_OK;
  ~Opened() {
    if (frames) AVIStreamGetFrameClose(frames);
    if (stream) AVIStreamRelease(stream);
    if (file) AVIFileRelease(file);
  }
};

void openBytes(Opened& o, const std::vector<uint8_t>& bytes) {
  auto s = std::make_unique<TMemoryStream>();
  s->Bytes() = bytes;
  o.result = AVIFileOpenStream(&o.file, std::move(s));
  if (o.result != AVIERR_OK) return;
  o.result = AVIFileGetStream(o.file, &o.stream, streamtypeVIDEO, 0);
  if (o.result == AVIERR_OK) o.frames = AVIStreamGetFrameOpen(o.stream, nullptr);
}

// A packed DIB as rows of B, G, R bytes, top row first, through the layer's DIB drawing.
std::vector<uint8_t> bgrRows(const void* packed) {
  BITMAPINFO info;
  std::memcpy(&info.bmiHeader, packed, 40);
  const BITMAPINFOHEADER& h = info.bmiHeader;
  const size_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) : 0;
  std::memcpy(info.bmiColors, static_cast<const uint8_t*>(packed) + 40, colours * 4);
  const auto* bits = static_cast<const uint8_t*>(packed) + 40 + colours * 4;
  TBitmap b(h.biWidth, h.biHeight, pf24bit);
  TCanvas c(&b);
  SetDIBitsToDevice(&c, 0, 0, DWORD(h.biWidth), DWORD(h.biHeight), 0, 0, 0, UINT(h.biHeight), bits, &info, DIB_RGB_COLORS);
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + size_t(b.Width()) * 3);
  return out;
}

// A packed DIB's own pixel bytes, top row first, without row padding.
std::vector<uint8_t> nativeRows(const void* packed) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, packed, 40);
  const size_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) : 0;
  const auto* bits = static_cast<const uint8_t*>(packed) + 40 + colours * 4;
  const size_t stride = size_t(DibRowBytes(h.biWidth, h.biBitCount)), used = size_t(h.biWidth) * h.biBitCount / 8;
  std::vector<uint8_t> out;
  for (int y = h.biHeight - 1; y >= 0; --y) out.insert(out.end(), bits + size_t(y) * stride, bits + size_t(y) * stride + used);
  return out;
}

// Motion-JPEG frames through libjpeg, standing in for the imaging library's JPEG reader (which the
// imaging tests drive through this same path).
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

bool decodeGuarded(jpeg_decompress_struct& c, JpegError& e, std::span<const uint8_t> in, std::vector<uint8_t>& dib) {
  if (setjmp(e.jump)) return false;
  jpeg_mem_src(&c, in.data(), static_cast<unsigned long>(in.size()));
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&c);
  const size_t stride = (size_t(c.output_width) * 3 + 3) & ~size_t(3);
  BITMAPINFOHEADER h;
  h.biWidth = LONG(c.output_width);
  h.biHeight = LONG(c.output_height);
  h.biBitCount = 24;
  dib.assign(40 + stride * c.output_height, 0);
  std::memcpy(dib.data(), &h, 40);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = dib.data() + 40 + size_t(c.output_height - 1 - c.output_scanline) * stride;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  return true;
}

bool decodeJpeg(std::span<const uint8_t> frame, const BITMAPINFOHEADER&, std::vector<uint8_t>& dib, std::string& reason) {
  jpeg_decompress_struct c;
  JpegError e;
  c.err = jpeg_std_error(&e.manager);
  e.manager.error_exit = [](j_common_ptr common) {
    auto* err = reinterpret_cast<JpegError*>(common->err);
    (*common->err->format_message)(common, err->message);
    longjmp(err->jump, 1);
  };
  jpeg_create_decompress(&c);
  const bool ok = decodeGuarded(c, e, frame, dib);
  if (!ok) reason = e.message;
  jpeg_destroy_decompress(&c);
  return ok;
}

struct Probed {
  int width = 0, height = 0, frames = 0;
  std::string rate;
};

Probed ffprobe(const fs::path& file) {
  const std::string line = output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                  "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" + file.string() + "'");
  Probed p;
  char rate[64] = {};
  std::sscanf(line.c_str(), "%d,%d,%63[^,],%d", &p.width, &p.height, rate, &p.frames);
  p.rate = rate;
  return p;
}

// ffmpeg's decode of every frame in a pixel format, top row first.
std::vector<uint8_t> ffmpegFrames(const fs::path& file, const fs::path& dir, const std::string& pixelFormat) {
  const fs::path raw = dir / "frames.raw";
  output("ffmpeg -v error -y -i '" + file.string() + "' -f rawvideo -pix_fmt " + pixelFormat + " '" + raw.string() + "'");
  return readFile(raw);
}

// Frames compared as B, G, R bytes; 5-5-5 frames as their own words, since widening 5 bits
// to 8 is a choice of the reader (GDI shifts, ffmpeg repeats the high bits).
void expectSameAsFfmpeg(const fs::path& avi, const fs::path& dir, int tolerance, double meanTolerance,
                        const std::string& pixelFormat = "bgr24") {
  const Probed probe = ffprobe(avi);
  ASSERT_GT(probe.frames, 0);
  Opened o;
  openBytes(o, readFile(avi));
  ASSERT_EQ(o.result, AVIERR_OK) << AVILastError();
  ASSERT_NE(o.frames, nullptr) << AVILastError();
  AVISTREAMINFOW info;
  ASSERT_EQ(AVIStreamInfo(o.stream, &info, sizeof info), AVIERR_OK);
  EXPECT_EQ(int(info.dwLength), probe.frames);
  EXPECT_EQ(std::to_string(info.dwRate) + "/" + std::to_string(info.dwScale), probe.rate);
  EXPECT_EQ(info.rcFrame, TRect(0, 0, probe.width, probe.height));
  const std::vector<uint8_t> reference = ffmpegFrames(avi, dir, pixelFormat);
  const bool words = pixelFormat == "rgb555le";
  const size_t frameBytes = size_t(probe.width) * size_t(probe.height) * (words ? 2 : 3);
  ASSERT_EQ(reference.size(), frameBytes * size_t(probe.frames));
  for (int i = 0; i < probe.frames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const void* dib = AVIStreamGetFrame(o.frames, i);
    ASSERT_NE(dib, nullptr) << AVILastError();
    const std::vector<uint8_t> ours = words ? nativeRows(dib) : bgrRows(dib);
    ASSERT_EQ(ours.size(), frameBytes);
    int worst = 0;
    double total = 0;
    for (size_t k = 0; k < frameBytes; ++k) {
      const int d = std::abs(int(ours[k]) - int(reference[size_t(i) * frameBytes + k]));
      worst = std::max(worst, d);
      total += d;
    }
    EXPECT_LE(worst, tolerance);
    EXPECT_LE(total / double(frameBytes), meanTolerance);
  }
  EXPECT_EQ(AVIStreamGetFrame(o.frames, probe.frames), nullptr);
  EXPECT_EQ(AVIStreamGetFrame(o.frames, -1), nullptr);
}

void ffmpeg(const std::string& args, const fs::path& out) {
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi " + args + " '" + out.string() + "'").c_str()), 0);
}

TEST(AviFiles, UncompressedFramesEqualFfmpegsDecode) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  // Odd sizes put padding at the end of every row.
  const struct {
    const char* pixelFormat;
    const char* rate;
  } kCases[] = {{"bgr24", "25"}, {"pal8", "25"}, {"rgb555le", "30000/1001"}, {"bgra", "3/2"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pixelFormat);
    const fs::path avi = dir.path / (std::string(c.pixelFormat) + ".avi");
    ffmpeg(std::string("-i testsrc=size=33x17:rate=") + c.rate + " -frames:v 4 -c:v rawvideo -pix_fmt " + c.pixelFormat, avi);
    expectSameAsFfmpeg(avi, dir.path, 0, 0, std::string(c.pixelFormat) == "rgb555le" ? "rgb555le" : "bgr24");
  }
}

// A negative height in the format marks top-down rows; ffmpeg reads them so too.
TEST(AviFiles, TopDownRowsAreTurnedTheRightWayUp) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const fs::path avi = dir.path / "bottomup.avi", flipped = dir.path / "topdown.avi";
  ffmpeg("-i testsrc=size=32x16:rate=25 -frames:v 2 -c:v rawvideo -pix_fmt bgr24", avi);
  std::vector<uint8_t> bytes = readFile(avi);
  const std::string needle = "strf";
  auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(at, bytes.end());
  const size_t height = size_t(at - bytes.begin()) + 8 + 8;
  int32_t h = 0;
  std::memcpy(&h, &bytes[height], 4);
  h = -h;
  std::memcpy(&bytes[height], &h, 4);
  std::ofstream(flipped, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  expectSameAsFfmpeg(flipped, dir.path, 0, 0);
}

TEST(AviFiles, MotionJpegFramesGoThroughTheInstalledDecoder) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const fs::path avi = dir.path / "mjpeg.avi";
  ffmpeg("-i testsrc=size=64x48:rate=25 -frames:v 3 -c:v mjpeg -pix_fmt yuvj444p -q:v 2", avi);
  {
    Opened o;
    openBytes(o, readFile(avi));
    EXPECT_EQ(o.frames, nullptr) << "no decoder yet";
    EXPECT_NE(AVILastError().find("'MJPG'"), std::string::npos) << AVILastError();
  }
  AVIInstallDecoder(mmioFOURCC('m', 'j', 'p', 'g'), decodeJpeg);
  // The decoders' colour conversions and inverse DCTs round differently.
  expectSameAsFfmpeg(avi, dir.path, 6, 1.0);

  // A frame without its Huffman tables uses the standard ones.
  const fs::path standard = dir.path / "standard.avi";
  ffmpeg("-i testsrc=size=32x16:rate=25 -frames:v 1 -c:v mjpeg -huffman default -q:v 2", standard);
  Opened source;
  openBytes(source, readFile(standard));
  ASSERT_NE(source.frames, nullptr) << AVILastError();
  LONG size = 0;
  ASSERT_EQ(AVIStreamRead(source.stream, 0, 1, nullptr, 0, &size, nullptr), AVIERR_OK);
  std::vector<uint8_t> jpeg(static_cast<size_t>(size));
  ASSERT_EQ(AVIStreamRead(source.stream, 0, 1, jpeg.data(), size, &size, nullptr), AVIERR_OK);
  std::vector<uint8_t> stripped;
  for (size_t i = 0; i < jpeg.size();) {
    if (jpeg[i] == 0xFF && i + 3 < jpeg.size() && jpeg[i + 1] == 0xC4) {
      i += 2 + ((size_t(jpeg[i + 2]) << 8) | jpeg[i + 3]);
      continue;
    }
    stripped.push_back(jpeg[i++]);
  }
  ASSERT_LT(stripped.size(), jpeg.size());
  Avi built;
  built.width = 32, built.height = 16, built.compression = mmioFOURCC('M', 'J', 'P', 'G');
  built.frames = {stripped};
  Opened o;
  openBytes(o, built.bytes());
  ASSERT_NE(o.frames, nullptr) << AVILastError();
  const void* ours = AVIStreamGetFrame(o.frames, 0);
  const void* theirs = AVIStreamGetFrame(source.frames, 0);
  ASSERT_NE(ours, nullptr) << AVILastError();
  ASSERT_NE(theirs, nullptr) << AVILastError();
  EXPECT_EQ(bgrRows(ours), bgrRows(theirs));
  AVIInstallDecoder(mmioFOURCC('M', 'J', 'P', 'G'), nullptr);
}

TEST(AviFiles, AnotherCodecTakesTheFailurePathButKeepsItsStoredBytes) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const fs::path avi = dir.path / "mpeg4.avi";
  ffmpeg("-i testsrc=size=64x48:rate=25 -frames:v 2 -c:v mpeg4", avi);
  Opened o;
  openBytes(o, readFile(avi));
  ASSERT_EQ(o.result, AVIERR_OK);
  EXPECT_EQ(o.frames, nullptr);
  EXPECT_NE(AVILastError().find("'FMP4'"), std::string::npos) << AVILastError();
  EXPECT_EQ(AVIStreamLength(o.stream), 2);
  LONG bytes = 0;
  EXPECT_EQ(AVIStreamRead(o.stream, 0, 1, nullptr, 0, &bytes, nullptr), AVIERR_OK);
  EXPECT_GT(bytes, 0);
}

// Files built in code: 4 x 2 pixels, 24 bits (rows of 12 bytes), three frames of one colour each.
Avi threeFrames() {
  Avi a;
  for (uint8_t v : {0x10, 0x20, 0x30}) a.frames.push_back(std::vector<uint8_t>(24, v));
  return a;
}

uint8_t firstByte(Opened& o, int frame) {
  const void* dib = AVIStreamGetFrame(o.frames, frame);
  return dib ? static_cast<const uint8_t*>(dib)[40] : 0;
}

TEST(AviFiles, EveryIndexFindsTheSameFrames) {
  const struct {
    const char* name;
    bool idx1, openDml;
  } kCases[] = {{"idx1", true, false}, {"OpenDML index", false, true}, {"no index: the movi list", false, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Avi a = threeFrames();
    a.idx1 = c.idx1;
    a.openDml = c.openDml;
    Opened o;
    openBytes(o, a.bytes());
    ASSERT_NE(o.frames, nullptr) << AVILastError();
    EXPECT_EQ(AVIStreamLength(o.stream), 3);
    EXPECT_EQ(firstByte(o, 0), 0x10);
    EXPECT_EQ(firstByte(o, 2), 0x30);
  }
  // An empty chunk is a dropped frame: the one before it shows again.
  Avi dropped = threeFrames();
  dropped.frames[1].clear();
  Opened o;
  openBytes(o, dropped.bytes());
  EXPECT_EQ(firstByte(o, 1), 0x10);
  // 8 bits with the stream's palette, and the frame count and delay of the header.
  Avi pal;
  pal.bits = 8;
  pal.palette = {0, 0, 0, 0, 0x30, 0x20, 0x10, 0};
  pal.frames = {std::vector<uint8_t>(8, 1)};
  pal.rate = 30000, pal.scale = 1001;
  Opened p;
  openBytes(p, pal.bytes());
  ASSERT_NE(p.frames, nullptr);
  AVISTREAMINFOW info;
  AVIStreamInfo(p.stream, &info, sizeof info);
  EXPECT_EQ(info.dwRate, 30000u);
  EXPECT_EQ(info.dwScale, 1001u);
  EXPECT_EQ(bgrRows(AVIStreamGetFrame(p.frames, 0))[0], 0x30);
}

// Damaged and hostile files: refused with a reason, or read as far as they are sound;
// never a read outside the data.
TEST(AviFiles, DamagedFilesAreRefusedOrReadAsFarAsTheyAreSound) {
  const std::vector<uint8_t> good = threeFrames().bytes();
  auto patched = [&](size_t at, uint32_t value, std::vector<uint8_t> bytes = {}) {
    if (bytes.empty()) bytes = good;
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  const auto find = [&](const std::vector<uint8_t>& in, const char* id) {
    return size_t(std::search(in.begin(), in.end(), id, id + 4) - in.begin());
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // nullptr: opens
  } kCases[] = {
      {"no RIFF", std::vector<uint8_t>(good.begin() + 4, good.end()), "no RIFF"},
      {"cut in the header list", std::vector<uint8_t>(good.begin(), good.begin() + 60), "header list of"},
      {"stream header chunk larger than its list", patched(find(good, "strh") + 4, 0x7FFFFFF0), "runs past its stream list"},
      {"header list of 2 GB", patched(16, 0x7FFFFFF0), "header list of"},
      {"zero frame rate", patched(find(good, "strh") + 8 + 20, 0), "frame rate"},
      {"frames of 0 pixels", patched(find(good, "strf") + 8 + 4, 0), "0 x 2 pixels"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Opened o;
    openBytes(o, c.bytes);
    EXPECT_EQ(o.result, AVIERR_BADFORMAT);
    EXPECT_NE(AVILastError().find(c.reason), std::string::npos) << AVILastError();
  }

  // Cut anywhere after the header list: what is whole is read, nothing else.
  for (size_t cut = good.size(); cut-- > find(good, "movi");) {
    Opened o;
    openBytes(o, std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(cut)));
    ASSERT_EQ(o.result, AVIERR_OK) << cut;
    for (LONG i = 0; i < AVIStreamLength(o.stream); ++i) (void)AVIStreamGetFrame(o.frames, i);
  }

  // idx1 entries outside the movi list or past the file: the movi list is read instead.
  std::vector<uint8_t> badIndex = patched(find(good, "idx1") + 8 + 16 + 8, 0x7FFFFFF0);
  Opened o;
  openBytes(o, badIndex);
  ASSERT_NE(o.frames, nullptr);
  EXPECT_EQ(AVIStreamLength(o.stream), 3);
  EXPECT_EQ(firstByte(o, 1), 0x20);

  // A super index pointing at itself, and one whose chunk index counts more entries than it
  // holds: the next index takes over.
  Avi odml = threeFrames();
  odml.openDml = true;
  const std::vector<uint8_t> base = odml.bytes();
  const size_t entry = odml.indxChunk + 8 + 24;
  for (const std::vector<uint8_t>& bytes :
       {patched(entry, uint32_t(odml.indxChunk), base), patched(find(base, "ix00") + 8 + 4, 0x0FFFFFFF, base)}) {
    Opened q;
    openBytes(q, bytes);
    ASSERT_NE(q.frames, nullptr) << AVILastError();
    EXPECT_EQ(AVIStreamLength(q.stream), 3);
    EXPECT_EQ(firstByte(q, 2), 0x30);
  }

  // Many super index entries pointing at one large chunk index: each reads its entries only.
  Avi repeated = threeFrames();
  repeated.openDml = true;
  repeated.superEntries = 2000;
  repeated.chunkIndexPadding = 4 << 20;
  Opened r;
  openBytes(r, repeated.bytes());
  ASSERT_NE(r.frames, nullptr) << AVILastError();
  EXPECT_EQ(AVIStreamLength(r.stream), 6000);
  EXPECT_EQ(firstByte(r, 5999), 0x30);

  // A frame chunk shorter than the format needs gives no frame, with the reason.
  Avi shortFrame = threeFrames();
  shortFrame.frames[1].resize(10);
  Opened s;
  openBytes(s, shortFrame.bytes());
  EXPECT_EQ(AVIStreamGetFrame(s.frames, 1), nullptr);
  EXPECT_NE(AVILastError().find("needs 24 bytes, the chunk holds 10"), std::string::npos) << AVILastError();
  EXPECT_EQ(firstByte(s, 2), 0x30);
}

TEST(AviFiles, AFileWithoutVideoHasNoVideoStream) {
  Avi a = threeFrames();
  std::vector<uint8_t> bytes = a.bytes();
  const std::string_view vids = "vids";
  const auto at = std::search(bytes.begin(), bytes.end(), vids.begin(), vids.end());
  std::memcpy(&*at, "auds", 4);
  Opened o;
  openBytes(o, bytes);
  EXPECT_EQ(o.result, AVIERR_NODATA);
  EXPECT_EQ(o.stream, nullptr);
  PAVIFILE missing = nullptr;
  EXPECT_EQ(AVIFileOpen(&missing, "/nonexistent/clip.avi", OF_READ, nullptr), AVIERR_FILEOPEN);
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
