// Marker walks over the raw bytes of a JPEG stream: the ICC profile chunks.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "platform/bytereader.h"

namespace ie::detail::jpeg {
namespace {

// ICC.1:2010 annex B.4: "ICC_PROFILE" and a zero, sequence number, count.
constexpr std::array<uint8_t, 12> kIccSignature = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr size_t kIccChunkHeader = 14;

}  // namespace

std::vector<uint8_t> readIccProfile(TStream& Stream) {
  KeepPosition keep(Stream);
  std::map<int, std::vector<uint8_t>> chunks;  // by sequence number
  int count = 0;
  try {
    TIEBufferedReadStream buffered(Stream, 8192, true);
    vep::detail::StreamByteReader in(buffered);
    uint8_t b = 0;
    while (in.u8(b)) {
      if (b != 0xFF) continue;
      uint8_t m = 0;
      // Fill bytes (FF) may come before any marker (T.81 B.1.1.2).
      do {
        if (!in.u8(m)) return {};
      } while (m == 0xFF);
      if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8)) continue;  // no length: stuffed zero, RSTn, SOI
      const bool segment = m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xFE);
      if (!segment) break;  // a frame header or EOI: the profile comes before it
      uint16_t length = 0;
      if (!in.u16be(length) || length < 2) break;
      if (m != 0xE2) {
        if (!in.skip(length - 2)) break;
        continue;
      }
      std::vector<uint8_t> payload;
      if (!in.block(length - 2, payload)) break;
      // A chunk shorter than its header, numbered 0, numbered beyond its
      // count, announcing another count than the first, or repeated, is
      // ignored: joining it would give a damaged profile.
      if (payload.size() < kIccChunkHeader || std::memcmp(payload.data(), kIccSignature.data(), 12) != 0) continue;
      const int seq = payload[12], total = payload[13];
      if (seq == 0 || total == 0 || seq > total || (count != 0 && total != count) || chunks.count(seq)) continue;
      count = total;
      chunks[seq].assign(payload.begin() + kIccChunkHeader, payload.end());
      if (int(chunks.size()) == count) break;
    }
  } catch (const std::exception&) {
    // A stream that fails to read ends the walk with what was gathered.
  }
  std::vector<uint8_t> profile;
  for (const auto& [seq, data] : chunks) profile.insert(profile.end(), data.begin(), data.end());
  return profile;
}

}  // namespace ie::detail::jpeg

// ---------------------------------------------------------------------------
// EXIF replacement and stream length

namespace ie::detail::jpeg {
namespace {

// The new segment's length field counts itself: 65,535 - 2 bytes of payload.
constexpr size_t kMaxSegmentPayload = 65533;
// An EXIF payload: "Exif" 00 00, then the TIFF structure, whose header alone takes 8 bytes.
constexpr int64_t kExifHeaderBytes = 6, kTiffHeaderBytes = 8;
// The walk reads the source a window at a time, small enough to stay in the
// processor's cache while it is searched: a larger one is slower to fill.
constexpr int64_t kWindow = 64 * 1024;

// The source seen through one window of bytes, for the marker walk.
class WalkReader {
 public:
  explicit WalkReader(RewriteSource& source)
      : source_(source), size_(source.size()), capacity_(std::clamp<int64_t>(size_, 0, kWindow)),
        window_(new uint8_t[size_t(capacity_)]) {}
  int64_t size() const { return size_; }
  bool failed() const { return failed_; }

  // The offset of the next FF at or after Pos, or size() (also when the rest cannot be read).
  int64_t nextFF(int64_t pos) {
    while (pos < size_) {
      if (!covers(pos, 1) && !load(pos)) return size_;
      const uint8_t* from = window_.get() + (pos - start_);
      const size_t n = size_t(start_ + valid_ - pos);
      if (const auto* ff = static_cast<const uint8_t*>(std::memchr(from, 0xFF, n))) return pos + (ff - from);
      pos = start_ + valid_;
    }
    return size_;
  }

  // N bytes at Pos, or false when fewer are there.
  bool peek(int64_t pos, uint8_t* out, int64_t n) {
    if (pos < 0 || n > size_ - pos) return false;
    if (!covers(pos, n) && !load(pos)) return false;
    std::memcpy(out, window_.get() + (pos - start_), size_t(n));
    return true;
  }

 private:
  bool covers(int64_t pos, int64_t n) const { return pos >= start_ && pos + n <= start_ + valid_; }

  bool load(int64_t pos) {
    const int64_t want = std::min(capacity_, size_ - pos);
    int64_t got = 0;
    while (got < want) {
      const int64_t n = source_.readAt(pos + got, window_.get() + got, want - got);
      if (n <= 0) break;
      got += n;
    }
    start_ = pos;
    valid_ = got;
    // The size was taken before the walk: a source that now ends sooner, or fails, is not walked as whole.
    if (got < want) failed_ = true;
    return got == want;
  }

  RewriteSource& source_;
  int64_t size_, capacity_;
  std::unique_ptr<uint8_t[]> window_;  // filled by each load before it is read
  int64_t start_ = 0, valid_ = 0;
  bool failed_ = false;
};

uint32_t mpfU32(const uint8_t* p, bool big) {
  return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
             : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
void mpfPut32(uint8_t* p, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) p[big ? i : 3 - i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

// The index's entries give each image's size and its offset from the index's own TIFF header; the first
// image is the one at offset 0.
void adjustMpfIndex(uint8_t* payload, size_t size, int64_t firstDelta, int64_t shift) {
  if (size < 4 + 8) return;
  uint8_t* t = payload + 4;  // after "MPF" 00
  const size_t n = size - 4;
  const bool big = t[0] == 'M';
  if (!(t[0] == t[1] && (t[0] == 'M' || t[0] == 'I'))) return;
  const uint32_t ifd = mpfU32(t + 4, big);
  if (uint64_t(ifd) + 2 > n) return;
  const uint32_t count = big ? uint32_t(t[ifd] << 8 | t[ifd + 1]) : uint32_t(t[ifd + 1] << 8 | t[ifd]);
  for (uint32_t i = 0; i < count && uint64_t(ifd) + 2 + uint64_t(i + 1) * 12 <= n; ++i) {
    const uint8_t* e = t + ifd + 2 + i * 12;
    const uint32_t tag = big ? uint32_t(e[0] << 8 | e[1]) : uint32_t(e[1] << 8 | e[0]);
    if (tag != 0xB002) continue;  // MPEntry: 16 bytes per image
    const uint32_t bytes = mpfU32(e + 4, big), at = mpfU32(e + 8, big);
    if (bytes < 16 || uint64_t(at) + bytes > n) return;
    for (uint32_t k = 0; k + 16 <= bytes; k += 16) {
      uint8_t* entry = t + at + k;
      const uint32_t offset = mpfU32(entry + 8, big);
      if (offset == 0) {
        const int64_t length = int64_t(mpfU32(entry + 4, big)) + firstDelta;
        if (length > 0 && length <= INT64_C(0xFFFFFFFF)) mpfPut32(entry + 4, uint32_t(length), big);
      } else if (int64_t(offset) + shift > 0 && int64_t(offset) + shift <= INT64_C(0xFFFFFFFF)) {
        mpfPut32(entry + 8, uint32_t(int64_t(offset) + shift), big);
      }
    }
    return;
  }
}

namespace {

// Segments that no longer belong to the file's headers: tables, frames, scans (not APPn or COM).
bool endsHeaders(uint8_t m) {
  return (m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xDF) || (m >= 0xF0 && m <= 0xFD);
}

}  // namespace

struct ExifRewritePlanner::Walk {
  Walk(RewriteSource& source, std::span<const uint8_t> block, const ExifSplice& splice, TIEProgressContext* progress)
      : in(source), blockSize(int64_t(block.size())), splice(splice), progress(progress) {}

  // Walks on to the end, or with HeadersOnly to the first marker that ends the headers.
  void run(bool headersOnly) {
    if (done) return;
    const int64_t size = in.size();
    while (pos < size) {
      const int64_t ff = in.nextFF(pos);
      if (ff >= size) break;
      uint8_t m = 0;
      if (!in.peek(ff + 1, &m, 1)) break;  // a last FF stays as it is
      if (headersOnly && endsHeaders(m)) {
        keep(ff);
        pos = ff;
        moveIndex();
        return;
      }
      const int64_t next = marker(ff, m);
      if (next < 0) {
        keep(ff);  // what came before the refused marker
        done = true;
        return;
      }
      pos = next;
      reportProgress(pos);
    }
    keep(size);
    pos = size;
    done = true;
    plan.walked = !in.failed();
    moveIndex();
  }

  // Where the walk goes on after the marker at ff, or -1 for a marker that ends it.
  int64_t marker(int64_t ff, uint8_t m) {
    const int64_t size = in.size();
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // stuffed zero, TEM, RSTn, SOI: no length
      if (ff + 2 == splice.start && splice.end == splice.start) insert(ff + 2);
      return ff + 2;
    }
    if (m == 0xD9) {  // EOI: the rest (trailing data included) unchanged
      plan.imageEnded = true;
      return size;
    }
    if (m == 0xFF) return ff + 1;  // a fill byte before the marker (T.81 B.1.1.2; some cameras end so)
    if (m < 0xC0) return -1;       // not a marker (T.81 B.1.1.3)
    uint8_t len[2];
    // A length below 2 cannot be: it counts its own two bytes.
    if (!in.peek(ff + 2, len, 2)) return -1;
    const int64_t length = len[0] << 8 | len[1];
    if (length < 2) return -1;
    // A segment cut by the end of the file: what is there is kept.
    const int64_t end = std::min(ff + 2 + length, size);
    if (ff == splice.start && splice.end > splice.start) {
      keep(ff);
      runStart = end;  // the old EXIF segment, replaced
      changes.push_back({ff, -(end - ff)});
      insert(end);
    } else if (m == 0xE1 && segmentStarts(ff, end, "Exif\0", 5)) {
      // "Exif" with its zero byte, not the four letters alone: an APP1 that goes on otherwise holds no
      // EXIF block (EXIF 2.3 section 4.7.2), and dropping it would lose whatever it does hold.
      keep(ff);
      runStart = end;  // another EXIF segment, dropped
      changes.push_back({ff, -(end - ff)});
    } else if (m == 0xE2 && indexAt < 0 && segmentStarts(ff, end, "MPF\0", 4)) {
      keep(ff);  // the multi-picture index: a piece of its own, replaced when the images move
      indexAt = ff;
      indexPiece = plan.pieces.size();
      add(ff, end - ff);
      runStart = end;
    } else if (end == splice.start && splice.end == splice.start) {
      insert(end);
    }
    return end;
  }

  bool segmentStarts(int64_t ff, int64_t end, const char* text, int64_t n) {
    uint8_t head[8];
    return end - ff >= 4 + n && in.peek(ff + 4, head, n) && std::memcmp(head, text, size_t(n)) == 0;
  }

  // The index after the changes walked so far: every one lies within the first image, which the index
  // measures from its start; the images after it move with every change, the index's header only with
  // those before it.
  void moveIndex() {
    if (indexAt < 0) return;
    int64_t firstDelta = 0, shift = 0;
    for (const auto& [at, delta] : changes) {
      firstDelta += delta;
      if (at > indexAt) shift += delta;
    }
    ExifRewrite::Piece& piece = plan.pieces[indexPiece];
    if (firstDelta == 0 && shift == 0) {
      piece.offset = indexAt;
      return;
    }
    plan.index.resize(size_t(piece.length));
    if (!in.peek(indexAt, plan.index.data(), piece.length)) return;
    adjustMpfIndex(plan.index.data() + 4, plan.index.size() - 4, firstDelta, shift);
    piece.offset = ExifRewrite::kNewIndex;
  }

  // The source's bytes from the end of the last piece up to End stay.
  void keep(int64_t end) {
    if (end > runStart) add(runStart, end - runStart);
    runStart = std::max(runStart, end);
  }

  void insert(int64_t at) {
    if (plan.inserted) return;
    plan.inserted = true;
    keep(at);
    if (blockSize == 0) return;
    const int64_t length = blockSize + 2;
    plan.segmentHead[2] = uint8_t(length >> 8);
    plan.segmentHead[3] = uint8_t(length);
    add(ExifRewrite::kNewSegment, blockSize + 4);
    changes.push_back({at, blockSize + 4});
  }

  void add(int64_t offset, int64_t length) { plan.pieces.push_back({offset, length}); }

  void reportProgress(int64_t at) {
    if (!progress || !progress->Progress) return;
    const int percent = int(double(at) * progress->PerUnit);
    if (percent != lastPercent) {
      progress->Progress(progress->Sender, percent);
      lastPercent = percent;
    }
  }

  WalkReader in;
  int64_t blockSize;
  ExifSplice splice;
  TIEProgressContext* progress;
  ExifRewrite plan;
  std::string failure;
  std::vector<std::pair<int64_t, int64_t>> changes;  // where the source grows or shrinks, and by how much
  int64_t indexAt = -1;                              // the multi-picture index's segment
  size_t indexPiece = 0;
  int64_t pos = 0, runStart = 0;
  int lastPercent = -1;
  bool done = false;
};

ExifRewritePlanner::ExifRewritePlanner(RewriteSource& Source, std::span<const uint8_t> Block,
                                       const ExifSplice& Splice, TIEProgressContext* Progress)
    : walk_(std::make_unique<Walk>(Source, Block, Splice, Progress)) {
  if (Block.size() > kMaxSegmentPayload) {
    walk_->failure =
        "JPEG: the EXIF block of " + std::to_string(Block.size()) + " bytes exceeds one segment (65533 bytes)";
    walk_->done = true;
    return;
  }
  if (Progress) Progress->PerUnit = walk_->in.size() > 0 ? 100.0 / double(walk_->in.size()) : 0;
}

ExifRewritePlanner::~ExifRewritePlanner() = default;

bool ExifRewritePlanner::walkHeaders() {
  walk_->run(true);
  return !walk_->done;
}

int64_t ExifRewritePlanner::position() const { return walk_->pos; }

void ExifRewritePlanner::walkRest() { walk_->run(false); }

const ExifRewrite& ExifRewritePlanner::plan() const { return walk_->plan; }

bool ExifRewritePlanner::finish(std::string& Failure) {
  const ExifRewrite& plan = walk_->plan;
  Failure = walk_->failure;
  if (!Failure.empty())
    return false;
  if (walk_->in.failed())
    Failure = "JPEG: the stream could not be read to its end";
  else if (!plan.walked)
    Failure = "JPEG: an invalid marker ends the stream";
  else if (!plan.inserted)
    Failure = "JPEG: the place of the EXIF segment was not reached";
  return Failure.empty();
}

namespace {

// A stream from its position, read where the walk asks.
class StreamSource : public RewriteSource {
 public:
  explicit StreamSource(TStream& s) : stream_(s), base_(s.Position()), size_(std::max<int64_t>(s.Size() - base_, 0)) {
    memory_ = dynamic_cast<TMemoryStream*>(&s);
  }
  int64_t size() override { return size_; }
  int64_t readAt(int64_t offset, uint8_t* buffer, int64_t count) override {
    if (const uint8_t* m = memory()) {
      const int64_t n = std::min(count, size_ - offset);
      std::memcpy(buffer, m + offset, size_t(n));
      return n;
    }
    stream_.SetPosition(base_ + offset);
    return stream_.Read(buffer, count);
  }
  int64_t end() const { return base_ + size_; }
  // The bytes themselves, when the stream holds them in memory.
  const uint8_t* memory() const { return memory_ && size_ > 0 ? memory_->Memory() + base_ : nullptr; }

 private:
  TStream& stream_;
  TMemoryStream* memory_ = nullptr;
  int64_t base_, size_;
};

bool putAll(TStream& dest, const uint8_t* p, int64_t n) {
  while (n > 0) {
    const int64_t w = dest.Write(p, n);
    if (w <= 0) return false;
    p += w;
    n -= w;
  }
  return true;
}

// The planned pieces into Dest: a stream in memory in one write per piece, any other through a buffer.
bool writePieces(StreamSource& source, TStream& dest, const ExifRewrite& plan, std::span<const uint8_t> block) {
  std::vector<uint8_t> buffer;
  for (const ExifRewrite::Piece& piece : plan.pieces) {
    if (piece.offset == ExifRewrite::kNewSegment) {
      if (!putAll(dest, plan.segmentHead, 4) || !putAll(dest, block.data(), int64_t(block.size()))) return false;
      continue;
    }
    if (piece.offset == ExifRewrite::kNewIndex) {
      if (!putAll(dest, plan.index.data(), int64_t(plan.index.size()))) return false;
      continue;
    }
    if (const uint8_t* m = source.memory()) {
      if (!putAll(dest, m + piece.offset, piece.length)) return false;
      continue;
    }
    buffer.resize(size_t(std::min(piece.length, kWindow)));
    for (int64_t done = 0; done < piece.length;) {
      const int64_t n = source.readAt(piece.offset + done, buffer.data(), std::min(piece.length - done, kWindow));
      if (n <= 0 || !putAll(dest, buffer.data(), n)) return false;
      done += n;
    }
  }
  return true;
}

}  // namespace

bool planExifRewrite(RewriteSource& Source, std::span<const uint8_t> Block, const ExifSplice& Splice,
                     TIEProgressContext* Progress, ExifRewrite& Plan, std::string& Failure) {
  try {
    ExifRewritePlanner planner(Source, Block, Splice, Progress);
    planner.walkRest();
    const bool planned = planner.finish(Failure);
    Plan = planner.plan();
    return planned;
  } catch (const std::exception& e) {
    Plan = ExifRewrite();
    Failure = std::string("JPEG: ") + e.what();
    return false;
  }
}

bool locateExifSplice(TStream& Source, ExifSplice& Splice, std::string& Failure) {
  try {
    StreamSource source(Source);
    return locateExifSplice(source, Splice, Failure);
  } catch (const std::exception& e) {
    Failure = std::string("JPEG: ") + e.what();
    return false;
  }
}

bool replaceExif(TStream& Source, TStream& Dest, std::span<const uint8_t> Block, const ExifSplice& Splice,
                 TIEProgressContext* Progress, std::string& Failure) {
  try {
    StreamSource source(Source);
    ExifRewrite plan;
    const bool planned = planExifRewrite(source, Block, Splice, Progress, plan, Failure);
    const bool written = writePieces(source, Dest, plan, Block);
    Source.SetPosition(source.end());  // read to its end, as a copy leaves it
    if (planned && !written) Failure = "JPEG: the rewritten stream could not be written whole";
    return planned && written;
  } catch (const std::exception& e) {
    Failure = std::string("JPEG: ") + e.what();
    return false;
  }
}

bool locateExifSplice(RewriteSource& Source, ExifSplice& Splice, std::string& Failure) {
  Splice = ExifSplice{};
  WalkReader in(Source);
  uint8_t soi[2];
  if (!in.peek(0, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) {
    Failure = "JPEG: the file does not start with a start-of-image marker";
    return false;
  }
  int64_t pos = 2;
  int64_t firstAppStart = -1, firstAppEnd = -1;  // the first APP0 or APP1 segment
  int64_t exifStart = -1;                         // the first EXIF segment
  // The segments before the scan; nothing after it is metadata.
  for (int segments = 0; segments < 4096; ++segments) {
    uint8_t m = 0;
    if (!in.peek(pos, &m, 1) || m != 0xFF) break;  // not a marker: the headers end here
    do {  // fill bytes (T.81 B.1.1.2) before the marker byte
      if (!in.peek(++pos, &m, 1)) m = 0xFF;
    } while (m == 0xFF && pos < in.size());
    if (m == 0xFF || m == 0xDA || m == 0xD9 || m < 0xC0 || (m >= 0xD0 && m <= 0xD8)) break;
    uint8_t len[2];
    if (!in.peek(pos + 1, len, 2)) break;
    const int64_t length = len[0] << 8 | len[1];
    if (length < 2 || pos + 1 + length > in.size()) break;
    const int64_t start = pos - 1, end = pos + 1 + length;
    if ((m == 0xE0 || m == 0xE1) && firstAppStart < 0) {
      firstAppStart = start;
      firstAppEnd = end;
    }
    uint8_t head[5];
    // "Exif" and its zero byte make the segment an EXIF one, as the walk that drops the old segments
    // reads it, however short: one that holds the header alone (a camera or tool that left the block
    // empty) goes like any other.
    if (m == 0xE1 && length >= 2 + 5 && in.peek(pos + 3, head, 5) && std::memcmp(head, "Exif\0", 5) == 0) {
      if (exifStart >= 0) {
        Splice.laterExif = true;
        break;
      }
      exifStart = start;
      // Without room for a TIFF header there is nothing in it to keep: the block is made anew.
      if (length - 2 >= kExifHeaderBytes + kTiffHeaderBytes) {
        Splice.payload.resize(size_t(length - 2));
        if (!in.peek(pos + 3, Splice.payload.data(), length - 2)) break;
      }
    }
    pos = end;
  }
  if (in.failed()) {
    Failure = "JPEG: the stream could not be read";
    return false;
  }
  if (exifStart >= 0 && exifStart == firstAppStart) {
    // The first APP0 or APP1 is the EXIF segment itself (as cameras write it): replaced where it stands.
    Splice.start = firstAppStart;
    Splice.end = firstAppEnd;
    return true;
  }
  // The new segment right after the first APP0 or APP1 segment, where EXIF 2.3 section 4.5.4 puts it (an
  // EXIF segment further on goes, and readers that look only at the first segments find the new one),
  // else right after the start of image. A picture with neither APP0 nor APP1 (a bare encoder's output,
  // an Adobe CMYK file, a copy stripped of its metadata) thus gets its block too, instead of the write
  // failing: refusing would leave a date the user asked for unwritten (the renamer writes one into
  // pictures without EXIF from the file's date or the date dialog), and the segment after the start of
  // image is the very place the standard gives it.
  Splice.start = Splice.end = firstAppEnd >= 0 ? firstAppEnd : 2;
  // The old segment goes from where it was, so the file changes even when the block does not.
  if (exifStart >= 0) Splice.laterExif = true;
  return true;
}

int64_t streamLength(TStream& Stream) {
  KeepPosition keep(Stream);
  const int64_t start = Stream.Position();
  TIEBufferedReadStream in(Stream, 8192, false);
  uint8_t b = 0;
  while (in.Read(&b, 1) == 1) {
    if (b != 0xFF) continue;
    uint8_t m = 0;
    if (in.Read(&m, 1) != 1) break;
    if (m == 0xD9) break;
    if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
      uint8_t len[2];
      if (in.Read(len, 2) != 2) break;
      const int length = len[0] << 8 | len[1];
      // A length below 2 would step back over itself forever.
      if (length < 2) break;
      in.Seek(length - 2, soCurrent);
    }
  }
  return std::min(in.Position(), in.Size()) - start;
}

}  // namespace ie::detail::jpeg
