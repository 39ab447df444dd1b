// Netpbm files (PAM, PNM) between a file and a bitmap's rows, a buffer of rows at a time.
#include "bench/netpbm_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"
#include "platform/sysutils.h"

namespace vep::bench {
namespace {

// Moves pixels between Netpbm files and bitmap rows. On the way out, a writer sends one header and
// then any rows not yet written through a chunk of memory; the last part of that chunk reaches the
// file only on close. On the way in, the header is parsed, its size is checked against the bytes
// left in the file, and only then is the bitmap allocated and filled. Files hold R,G,B and
// big-endian 16-bit samples, while 24-bit bitmap rows hold B,G,R and 16-bit ones native words in
// R,G,B order. Writing reports failure by throwing, reading by returning false with a reason.
constexpr size_t kChunk = size_t(256) << 10;

// An open file descriptor, closed when it goes.
struct FileHandle {
  // A negative value means there is nothing to close; ChunkWriter::close sets it so that the
  // destructor does not close the descriptor a second time.
  int fd = -1;
  explicit FileHandle(int f) : fd(f) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads errno, which the next failing system call may overwrite, so it belongs directly after the
// call that failed.
std::string systemReason() { return std::strerror(errno); }

// N bytes, not cleared, whose pages the system gives in one call rather than a fault at each first write.
std::unique_ptr<uint8_t[]> freshBuffer(size_t n) {
  // Plain new leaves the bytes unset, where std::make_unique would clear them first.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[n]);
  vep::detail::populatePages(buffer.get(), int64_t(n));
  return buffer;
}

// Bytes collected into a chunk and written when it fills, so that each write hands the system a
// few hundred kilobytes. The chunk is never cleared: every byte of it is written before it is sent.
class ChunkWriter {
 public:
  explicit ChunkWriter(const std::string& path)
      : path_(path), file_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (file_.fd < 0) throw std::runtime_error("cannot create " + path + ": " + systemReason());
  }
  // The file will hold about TOTAL bytes: a smaller one gets a chunk of its own size, made by the
  // first write (each page of a chunk costs, used or not).
  void expect(size_t total) {
    // Has an effect only before the first extend, because the chunk's size is fixed once it
    // exists. A 100 x 100 P6 picture has 15 header bytes and 30000 sample bytes, so its chunk is
    // 30015 bytes and the whole file goes out in one write.
    if (!buffer_) capacity_ = std::clamp<size_t>(total, 1, kChunk);
  }
  // Room for N more bytes at the end of the chunk, written by the caller; a chunk grows to hold N.
  uint8_t* extend(size_t n) {
    if (!buffer_) buffer_ = freshBuffer(capacity_ = std::max(capacity_, n));
    // The pending bytes go out before the chunk may be replaced by a larger one, so nothing has to
    // be copied across.
    if (size_ + n > capacity_) {
      flush();
      if (n > capacity_) buffer_ = freshBuffer(capacity_ = n);
    }
    // The pointer holds only until the next extend or put, which may flush or replace the chunk.
    // The caller must fill all N bytes, since they are counted as written from here on.
    uint8_t* at = buffer_.get() + size_;
    size_ += n;
    return at;
  }
  void put(const std::string& text) { std::memcpy(extend(text.size()), text.data(), text.size()); }
  void flush() {
    size_t done = 0;
    // A write may take fewer bytes than offered, so the loop goes on from what was taken. An
    // interrupted call is repeated; a result of 0 counts as failure, as the loop would otherwise
    // never end.
    while (done < size_) {
      const ssize_t n = ::write(file_.fd, buffer_.get() + done, size_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("cannot write " + path_ + ": " + (n < 0 ? systemReason() : "no room"));
      done += size_t(n);
    }
    size_ = 0;
  }
  void close() {
    flush();
    const int fd = file_.fd;
    // Cleared before the call, so that the destructor leaves the descriptor alone even when the
    // throw below unwinds.
    file_.fd = -1;
    // Some file systems report a failed write only at this point, so the result decides whether
    // the file is whole.
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + path_ + ": " + systemReason());
  }

 private:
  std::string path_;
  FileHandle file_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = kChunk, size_ = 0;
};

// Netpbm stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34.
void putWide(uint8_t* out, unsigned v) {
  out[0] = uint8_t(v >> 8);
  out[1] = uint8_t(v);
}

// Reads a file through a buffer: header bytes one at a time, rows straight into the caller's memory.
class ChunkReader {
 public:
  explicit ChunkReader(const std::string& path) : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    // The size stays 0 when the file cannot be examined, and is 0 for a pipe. left() then goes
    // negative as bytes are consumed, which is why callers raise it to 0 before comparing.
    if (file_.fd >= 0 && ::fstat(file_.fd, &st) == 0) size_ = int64_t(st.st_size);
  }
  bool open() const { return file_.fd >= 0; }
  int64_t left() const { return size_ - consumed_; }
  // The next byte, or -1 at the end.
  int next() {
    if (at_ == buffer_.size() && !refill()) return -1;
    ++consumed_;
    return buffer_[at_++];
  }
  // Exactly N bytes into Out; false when the file ends first.
  bool take(uint8_t* out, size_t n) {
    // Reading the header usually pulls in the first pixels as well, up to 4096 bytes at a time.
    // Those must be handed over first; the rest is then read directly into Out, bypassing the
    // buffer.
    const size_t buffered = std::min(n, buffer_.size() - at_);
    if (buffered > 0) std::memcpy(out, buffer_.data() + at_, buffered);
    at_ += buffered;
    size_t done = buffered;
    while (done < n) {
      const ssize_t got = ::read(file_.fd, out + done, n - done);
      if (got < 0 && errno == EINTR) continue;
      // End of file and a read error both end up here; Out may then be partly filled.
      if (got <= 0) return false;
      done += size_t(got);
    }
    consumed_ += int64_t(n);
    return true;
  }
 private:
  bool refill() {
    buffer_.resize(4096);
    ssize_t got;
    do got = ::read(file_.fd, buffer_.data(), buffer_.size());
    while (got < 0 && errno == EINTR);
    // Shrunk to what arrived, so that at_ == buffer_.size() means used up. At the end of the file
    // the buffer is empty and next() returns -1 each time.
    buffer_.resize(got > 0 ? size_t(got) : 0);
    at_ = 0;
    return got > 0;
  }
  FileHandle file_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;
  int64_t size_ = 0, consumed_ = 0;
};

}  // namespace

struct NetpbmWriter::Output {
  explicit Output(const std::string& path) : file(path) {}
  ChunkWriter file;
};

NetpbmWriter::NetpbmWriter(const std::string& path, bool pnm) : out_(std::make_unique<Output>(path)), pnm_(pnm) {}

// Defined here because the unique_ptr can destroy Output only where that type is complete.
NetpbmWriter::~NetpbmWriter() = default;

// Rows is a limit counted from the top, not a number of rows to add: calls with 64 and then 128
// write rows 0 to 63 and then 64 to 127. A limit already reached writes nothing after the header.
void NetpbmWriter::writeRows(TIEBitmap& bmp, int rows) {
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  const TIEPixelFormat pf = bmp.GetPixelFormat();
  const bool alpha = bmp.HasAlphaChannel();
  const bool wide = pf == ie16g || pf == ieRGB48;
  // A grey bitmap with an alpha channel does not count as grey: it is written as RGB_ALPHA with
  // its grey value repeated three times.
  const bool grey = !alpha && (pf == ie8g || pf == ie16g || pf == ie1g);
  const int depth = grey ? 1 : alpha ? 4 : 3;
  ChunkWriter& out = out_->file;
  const size_t sampleBytes = wide ? 2 : 1;
  // For example, a 6000 pixel wide ieRGB48 row takes 6000 * 3 * 2 = 36000 bytes.
  const size_t rowBytes = size_t(w) * size_t(depth) * sampleBytes;
  if (!headerWritten_) {
    if (pnm_ && alpha) throw std::runtime_error("a picture with an alpha channel has no PNM form; write a .pam file");
    const std::string maxval = wide ? "65535" : "255";
    const std::string header =
        pnm_ ? std::string(grey ? "P5" : "P6") + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + maxval + "\n"
             : "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " + std::to_string(depth) +
                   "\nMAXVAL " + maxval + "\nTUPLTYPE " + (grey ? "GRAYSCALE" : alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    // Has to come before the put below, which makes the chunk.
    out.expect(header.size() + rowBytes * size_t(h));
    out.put(header);
    headerWritten_ = true;
  }
  TIEBitmap* a = alpha ? bmp.GetAlphaChannel() : nullptr;
  const TIEAccessMode access = bmp.AccessMode;
  bmp.AccessMode = iemRead;
  for (int y = rowsWritten_; y < std::min(rows, h); ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp.GetScanline(y));
    uint8_t* d = out.extend(rowBytes);
    if (!alpha && pf == ie24RGB) {
      IECopyRowSwapRedBlue(d, row, w);
    } else if (!alpha && pf == ie8g) {
      std::memcpy(d, row, size_t(w));
    } else if (!alpha && (pf == ie16g || pf == ieRGB48)) {
      const size_t samples = size_t(w) * size_t(depth);
      // Words are copied out with memcpy, which needs no alignment, and stored high byte first.
      // The channels of ieRGB48 are already in the file's order, so there is no red and blue swap.
      for (size_t i = 0; i < samples; ++i) {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        putWide(d + 2 * i, v);
      }
    } else {
      // The general path, for pictures with an alpha channel and for formats without a direct copy
      // above, such as ie1g.
      const uint8_t* alphaRow = a ? static_cast<const uint8_t*>(a->GetScanline(y)) : nullptr;
      // The alpha row stays where it is while the bitmap's own row is read pixel by pixel.
      std::vector<uint8_t> alphaCopy(alphaRow ? alphaRow : nullptr, alphaRow ? alphaRow + w : nullptr);
      for (int x = 0; x < w; ++x) {
        if (pf == ie16g || pf == ieRGB48) {
          uint16_t v[3];
          std::memcpy(v, row + (pf == ie16g ? 2 : 6) * size_t(x), pf == ie16g ? 2 : 6);
          // The file has three colour samples per pixel here, so the single grey value fills all
          // of them.
          if (pf == ie16g) v[1] = v[2] = v[0];
          for (int c = 0; c < (grey ? 1 : 3); ++c, d += 2) putWide(d, v[c]);
        } else if (grey) {
          *d++ = pf == ie8g ? row[x] : bmp.GetPixelAsRGB(x, y).r;
        } else {
          const TIERGB c = bmp.GetPixelAsRGB(x, y);
          *d++ = c.r, *d++ = c.g, *d++ = c.b;
        }
        if (a) {
          const uint8_t v = alphaCopy[size_t(x)];
          // The alpha channel has 8 bits, and 257 spreads them over the full 16-bit range: 255
          // becomes 65535 and 128 becomes 32896. readPam divides by 257 to get the same value
          // back.
          if (wide) putWide(d, v * 257u), d += 2;
          else *d++ = v;
        }
      }
    }
    // Advanced after each row, so the next call resumes right behind the last row put into the
    // chunk.
    rowsWritten_ = y + 1;
  }
  bmp.AccessMode = access;
}

void NetpbmWriter::close() { out_->file.close(); }

void writeNetpbm(TIEBitmap& bmp, const std::string& path, bool pnm) {
  NetpbmWriter out(path, pnm);
  out.writeRows(bmp, bmp.GetHeight());
  // Needed for the file to be complete: the writer's destructor closes the descriptor but does not
  // flush the chunk.
  out.close();
}

struct PpmReader::Input {
  explicit Input(const std::string& path) : file(path) {}
  ChunkReader file;
  std::unique_ptr<uint8_t[]> buffer;
  size_t rowBytes = 0;
  int rowsRead = 0;
};

// A file that cannot be opened does not throw here; start() reports it.
PpmReader::PpmReader(const std::string& path) : in_(std::make_unique<Input>(path)) {}

PpmReader::~PpmReader() = default;

// Until the magic and maxval have matched, a failure leaves handled_ false. From then on the file
// belongs to this reader, and a failure means it is bad or short.
bool PpmReader::start(TIEBitmap& bmp, std::string& reason) {
  handled_ = false;
  ChunkReader& in = in_->file;
  if (!in.open()) return reason = "cannot open the file: " + systemReason(), false;
  uint8_t magic[2] = {};
  if (!in.take(magic, 2) || magic[0] != 'P' || magic[1] != '6') return reason = "not a binary PPM file", false;
  // Width, height and maxval, each after white space and comments; one white-space byte ends the header.
  long fields[3] = {};
  // c is one byte of look-ahead carried through the whole loop: each field stops at the first byte
  // that is not a digit, and the next field starts from it.
  int c = in.next();
  for (long& field : fields) {
    for (;;) {
      if (c == '#')
        while (c >= 0 && c != '\n' && c != '\r') c = in.next();
      else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
        c = in.next();
      else
        break;
    }
    // This also catches the -1 that next() gives at the end of the file.
    if (c < '0' || c > '9') return reason = "bad PNM header", false;
    // Held at 1048576, so that a long run of digits cannot overflow and still fails the 65535
    // limit below.
    for (; c >= '0' && c <= '9'; c = in.next()) field = std::min(field * 10 + (c - '0'), 1L << 20);
  }
  const long width = fields[0], height = fields[1], maxval = fields[2];
  if (maxval != 255) return reason = "not 8-bit samples", false;
  handled_ = true;
  // c is the single byte after maxval and has already been consumed, so the next byte is the first
  // sample. Skipping further white space would eat samples that happen to have such values.
  if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return reason = "bad PNM header", false;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return reason = "bad PNM size", false;
  in_->rowBytes = size_t(width) * 3;
  // Computed in 64 bits, as the largest size allowed is about 12.9 GB. Checking before Allocate
  // means a false header does not cost a huge bitmap.
  if (uint64_t(in_->rowBytes) * uint64_t(height) > uint64_t(std::max<int64_t>(in.left(), 0)))
    return reason = "the pixel data is shorter than the header says", false;
  if (!bmp.Allocate(int(width), int(height), ie24RGB)) return reason = "cannot allocate the bitmap", false;
  return true;
}

// Call only after start() has succeeded, since it sets the rowBytes used as a divisor here. Rows
// is a limit from the top, as in NetpbmWriter::writeRows.
bool PpmReader::readRows(TIEBitmap& bmp, int rows) {
  // A band of rows at a time into a buffer that stays in the processor's cache, then into the bitmap's
  // rows in B,G,R order. (Turning the bytes round in the rows themselves is slower: each 16-byte step
  // then reads a byte the step before has just written.)
  constexpr size_t kBandBytes = size_t(64) << 10;
  // A 6000 pixel row has 18000 bytes, so a band has 65536 / 18000 = 3 rows. At 30000 pixels the
  // division gives 0, which is raised to one row.
  const int band = int(std::max<size_t>(1, kBandBytes / in_->rowBytes));
  const int width = bmp.GetWidth();
  rows = std::min(rows, bmp.GetHeight());
  if (!in_->buffer) in_->buffer = freshBuffer(size_t(band) * in_->rowBytes);
  uint8_t* const buffer = in_->buffer.get();
  const TIEAccessMode access = bmp.AccessMode;
  bmp.AccessMode = iemWrite;
  bool ok = true;
  while (ok && in_->rowsRead < rows) {
    const int y = in_->rowsRead, n = std::min(band, rows - y);
    // A band that comes up short is neither copied nor counted, so rowsRead names only rows that
    // are in the bitmap.
    ok = in_->file.take(buffer, size_t(n) * in_->rowBytes);
    if (ok) {
      for (int i = 0; i < n; ++i) IECopyRowSwapRedBlue(bmp.GetScanline(y + i), buffer + size_t(i) * in_->rowBytes, width);
      in_->rowsRead = y + n;
    }
  }
  bmp.AccessMode = access;
  return ok;
}

bool readPpm(const std::string& path, TIEBitmap& bmp, bool& handled, std::string& reason) {
  PpmReader in(path);
  const bool ok = in.start(bmp, reason);
  // Passed on before the result is tested, because the caller needs it most when start() has
  // failed.
  handled = in.handled();
  if (!ok) return false;
  if (!in.readRows(bmp, bmp.GetHeight())) return reason = "the file ended early", false;
  return true;
}

bool readPam(const std::string& path, TIEBitmap& bmp, std::string& reason) {
  ChunkReader in(path);
  if (!in.open()) return reason = "cannot open the file: " + systemReason(), false;
  // Reads up to a line feed and keeps the first 4096 characters, dropping the rest of a longer
  // line. It returns false only when the file ends with nothing read, so a last line without a
  // line feed still counts.
  auto line = [&](std::string& text) {
    text.clear();
    int c;
    while ((c = in.next()) >= 0 && c != '\n')
      if (text.size() < 4096) text.push_back(char(c));
    return c >= 0 || !text.empty();
  };
  std::string text;
  if (!line(text) || text != "P7") return reason = "not a PAM file (P7)", false;
  long width = 0, height = 0, depth = 0, maxval = 0;
  std::string tuple;
  for (;;) {
    if (!line(text)) return reason = "PAM header without ENDHDR", false;
    if (text.empty() || text[0] == '#') continue;
    if (text == "ENDHDR") break;
    const size_t space = text.find(' ');
    // A key without a value gets an empty string, which atol turns into 0, and the range checks
    // below refuse that. Keys not listed here are ignored.
    const std::string key = text.substr(0, space), value = space == std::string::npos ? "" : text.substr(space + 1);
    if (key == "WIDTH") width = std::atol(value.c_str());
    else if (key == "HEIGHT") height = std::atol(value.c_str());
    else if (key == "DEPTH") depth = std::atol(value.c_str());
    else if (key == "MAXVAL") maxval = std::atol(value.c_str());
    else if (key == "TUPLTYPE") tuple = value;
  }
  // Taken right after ENDHDR, so it counts pixel data only.
  const uint64_t left = uint64_t(std::max<int64_t>(in.left(), 0));
  const TIEAccessMode access = bmp.AccessMode;
  if (tuple == "BLACKANDWHITE") {
    if (depth != 1 || maxval != 1 || width <= 0 || height <= 0 || width > 65535 || height > 65535)
      return reason = "bad BLACKANDWHITE header", false;
    if (uint64_t(width) * uint64_t(height) > left) return reason = "the pixel data is shorter than the header says", false;
    if (!bmp.Allocate(int(width), int(height), ie1g)) return reason = "cannot allocate the bitmap", false;
    std::vector<uint8_t> samples(static_cast<size_t>(width));
    bmp.AccessMode = iemWrite;
    for (long y = 0; y < height; ++y) {
      if (!in.take(samples.data(), samples.size())) return bmp.AccessMode = access, reason = "the file ended early", false;
      auto* row = static_cast<uint8_t*>(bmp.GetScanline(int(y)));
      // Cleared first because the loop below only sets bits. A width of 10 takes (10 + 7) / 8 = 2
      // bytes, and the pixel at x = 9 is bit 0x80 >> 1 = 0x40 of the second.
      std::fill(row, row + (width + 7) / 8, uint8_t(0));
      for (long x = 0; x < width; ++x)  // 1 is white, as in ie1g
        if (samples[size_t(x)] != 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    bmp.AccessMode = access;
    return true;
  }
  const bool alpha = tuple == "RGB_ALPHA" || tuple == "GRAYSCALE_ALPHA";
  const bool grey = tuple == "GRAYSCALE" || tuple == "GRAYSCALE_ALPHA";
  const long channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
  // A header without a TUPLTYPE line is refused here too, since the kind is not inferred from
  // DEPTH.
  if (!grey && tuple != "RGB" && tuple != "RGB_ALPHA") return reason = "TUPLTYPE " + tuple + " is not supported", false;
  if (depth != channels) return reason = "DEPTH " + std::to_string(depth) + " does not fit TUPLTYPE " + tuple, false;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || maxval < 1 || maxval > 65535)
    return reason = "bad WIDTH, HEIGHT or MAXVAL", false;
  const bool wide = maxval > 255;
  const size_t sampleBytes = wide ? 2 : 1;
  const size_t fileRow = size_t(width) * size_t(channels) * sampleBytes;
  if (uint64_t(fileRow) * uint64_t(height) > left) return reason = "the pixel data is shorter than the header says", false;
  const TIEPixelFormat pf = grey ? (wide ? ie16g : ie8g) : (wide ? ieRGB48 : ie24RGB);
  if (!bmp.Allocate(int(width), int(height), pf)) return reason = "cannot allocate the bitmap", false;
  const unsigned full = wide ? 65535 : 255;
  std::vector<uint8_t> samples(fileRow), alphaRow(alpha ? size_t(width) : 0);
  // Stretches a sample from 0..maxval to the bitmap's full range: with maxval 15, a 7 becomes 7 *
  // 255 / 15 = 119. Limiting raw to maxval keeps the result in range, and the largest product,
  // 65535 * 65535, still fits in 32 bits.
  auto sample = [&](size_t at) {
    const unsigned raw = wide ? unsigned(samples[at]) << 8 | samples[at + 1] : samples[at];
    return std::min(raw, unsigned(maxval)) * full / unsigned(maxval);
  };
  TIEBitmap* a = alpha ? bmp.GetAlphaChannel() : nullptr;
  bmp.AccessMode = iemWrite;
  for (long y = 0; y < height; ++y) {
    if (!in.take(samples.data(), fileRow)) return bmp.AccessMode = access, reason = "the file ended early", false;
    auto* row = static_cast<uint8_t*>(bmp.GetScanline(int(y)));
    // Only samples that need no scaling can be copied as they are; any other maxval takes the
    // pixel loop below.
    if (maxval == 255 && !alpha && pf == ie24RGB) {
      IECopyRowSwapRedBlue(row, samples.data(), int32_t(width));
      continue;
    }
    if (maxval == 255 && !alpha && pf == ie8g) {
      std::memcpy(row, samples.data(), fileRow);
      continue;
    }
    for (long x = 0; x < width; ++x) {
      const size_t at = size_t(x * channels) * sampleBytes;
      unsigned s[4];
      for (long c = 0; c < channels; ++c) s[c] = sample(at + size_t(c) * sampleBytes);
      if (pf == ie8g) {
        row[x] = uint8_t(s[0]);
      } else if (pf == ie24RGB) {
        // Red and blue change places here; the 16-bit branch below keeps the file's order.
        row[3 * x] = uint8_t(s[2]);
        row[3 * x + 1] = uint8_t(s[1]);
        row[3 * x + 2] = uint8_t(s[0]);
      } else {
        const int n = pf == ie16g ? 1 : 3;
        for (int c = 0; c < n; ++c) {
          const uint16_t v = uint16_t(s[c]);
          std::memcpy(row + 2 * (n * x + c), &v, 2);
        }
      }
      if (alpha) alphaRow[size_t(x)] = uint8_t(wide ? s[channels - 1] / 257 : s[channels - 1]);
    }
    if (a) std::memcpy(a->GetScanline(int(y)), alphaRow.data(), alphaRow.size());
  }
  bmp.AccessMode = access;
  // Set without looking at the samples, so it is false even when every alpha value in the file is
  // 255.
  if (a) a->Full = false;
  return true;
}

}  // namespace vep::bench
