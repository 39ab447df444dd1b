// zlib compression and decompression streams over TStream.
#include "platform/zstreams.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace {
// Size of the buffer each stream keeps for compressed data: output waiting for the destination, or
// input fetched from the source.
constexpr size_t kBufferSize = 256 * 1024;

int zlibLevel(TZCompressionLevel level) {
  switch (level) {
    case zcNone: return Z_NO_COMPRESSION;
    case zcFastest: return Z_BEST_SPEED;
    case zcMax: return Z_BEST_COMPRESSION;
    case zcDefault: break;
  }
  return Z_DEFAULT_COMPRESSION;
}

// Prefers the text zlib left in the stream, which is more specific than the code. It must run
// before the z_stream is freed.
std::string zlibMessage(const z_stream& z, int code) {
  if (z.msg) return std::string("zlib: ") + z.msg;
  switch (code) {
    case Z_MEM_ERROR: return "zlib: insufficient memory";
    case Z_BUF_ERROR: return "zlib: buffer error";
    case Z_DATA_ERROR: return "zlib: data error";
    case Z_STREAM_ERROR: return "zlib: stream error";
    case Z_VERSION_ERROR: return "zlib: incompatible version";
    default: return "zlib: error " + std::to_string(code);
  }
}

// zlib counts in 32-bit units: large transfers go in slices.
constexpr int64_t kSlice = int64_t(1) << 30;
}  // namespace

// ---------------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(TZCompressionLevel Level, TStream& Dest)
    : dest_(Dest), z_(new z_stream{}), out_(kBufferSize) {
  const int rc = deflateInit(z_, zlibLevel(Level));
  if (rc != Z_OK) {
    const std::string why = zlibMessage(*z_, rc);
    // A constructor that throws never gets its destructor run, so the z_stream is freed here,
    // after its message has been copied.
    delete z_;
    throw EZCompressionError(why);
  }
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; a caller that cares calls Finish itself.
  }
  deflateEnd(z_);
  delete z_;
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError("Invalid stream operation"); }

// Runs deflate until it has taken all pending input, passing each bufferful to the destination. A
// completely filled buffer may mean more output is waiting, so the loop goes round again; if
// nothing was left, that extra call gives Z_BUF_ERROR, which here just means done. When finishing,
// only Z_STREAM_END stops it.
void TZCompressionStream::drain(bool finishing) {
  for (;;) {
    z_->next_out = out_.data();
    z_->avail_out = uInt(out_.size());
    const int rc = deflate(z_, finishing ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) throw EZCompressionError(zlibMessage(*z_, rc));
    const size_t produced = out_.size() - z_->avail_out;
    if (produced > 0) {
      dest_.WriteBuffer(out_.data(), int64_t(produced));
      totalOut_ += int64_t(produced);
    }
    if (finishing ? rc == Z_STREAM_END : (z_->avail_in == 0 && z_->avail_out != 0)) return;
    if (!finishing && rc == Z_BUF_ERROR) return;
  }
}

int64_t TZCompressionStream::Write(const void* Buffer, int64_t Count) {
  if (finished_) throw EZCompressionError("zlib: the stream is finished");
  if (Count <= 0) return 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    // avail_in is a 32-bit count, so a 2.5 GiB write goes in as slices of 1, 1 and 0.5 GiB.
    const int64_t n = std::min(left, kSlice);
    z_->next_in = const_cast<Bytef*>(p);
    z_->avail_in = uInt(n);
    drain(false);
    p += n;
    left -= n;
  }
  totalIn_ += Count;
  return Count;
}

int64_t TZCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Only the position query is supported; it answers the uncompressed bytes accepted so far, not
  // the size written to the destination.
  if (Offset == 0 && Origin == soCurrent) return totalIn_;
  throw EZCompressionError("Invalid stream operation");
}

void TZCompressionStream::Finish() {
  if (finished_) return;
  // Set before draining, so if the destination fails here, the destructor's own call does not try
  // again.
  finished_ = true;
  z_->next_in = nullptr;
  z_->avail_in = 0;
  drain(true);
}

// ---------------------------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream& Source)
    : source_(Source), sourceStart_(Source.Position()), z_(new z_stream{}), in_(kBufferSize) {
  const int rc = inflateInit(z_);
  if (rc != Z_OK) {
    const std::string why = zlibMessage(*z_, rc);
    delete z_;
    throw EZDecompressionError(why);
  }
}

TZDecompressionStream::~TZDecompressionStream() {
  inflateEnd(z_);
  delete z_;
}

// Fills Buffer from as many source blocks as needed. Compressed input left over stays in in_ for
// the next call, so the source usually stands ahead of what has been decoded.
int64_t TZDecompressionStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || ended_) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count && !ended_) {
    bool sourceDry = false;
    if (z_->avail_in == 0) {
      const int64_t got = source_.Read(in_.data(), int64_t(in_.size()));
      if (got > 0) {
        z_->next_in = in_.data();
        z_->avail_in = uInt(got);
      } else {
        sourceDry = true;  // zlib may still hold output; one more call tells
      }
    }
    const int64_t want = std::min(Count - done, kSlice);
    z_->next_out = out + done;
    z_->avail_out = uInt(want);
    const int rc = inflate(z_, Z_NO_FLUSH);
    const int64_t produced = want - int64_t(z_->avail_out);
    done += produced;
    if (rc == Z_STREAM_END) {
      ended_ = true;
      // What was read beyond the zlib stream goes back to the source.
      if (z_->avail_in > 0) source_.Seek(-int64_t(z_->avail_in), soCurrent);
      z_->avail_in = 0;
    } else if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      // Z_NEED_DICT is reported as a data error, as no preset dictionary is ever supplied.
      throw EZDecompressionError(zlibMessage(*z_, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
    } else if (sourceDry && produced == 0) {
      break;  // the data ends before the zlib stream does
    }
  }
  totalOut_ += done;
  return done;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) { throw EZDecompressionError("Invalid stream operation"); }

void TZDecompressionStream::restart() {
  // Decoding begins again from sourceStart_, so the source must be able to seek. Buffered input
  // belongs to the old position and is dropped.
  inflateReset(z_);
  z_->avail_in = 0;
  z_->next_in = nullptr;
  source_.SetPosition(sourceStart_);
  totalOut_ = 0;
  ended_ = false;
}

int64_t TZDecompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target = 0;
  switch (Origin) {
    case soBeginning: target = Offset; break;
    case soCurrent: target = totalOut_ + Offset; break;
    case soEnd: throw EZDecompressionError("Invalid stream operation");
  }
  if (target < 0) throw EZDecompressionError("Invalid stream operation");
  // Inflate cannot run backwards: going from 10000 to 4000 restarts and decodes 4000 bytes again.
  if (target < totalOut_) restart();
  uint8_t scrap[4096];
  while (totalOut_ < target) {
    // Skips forward by decoding into scrap; 10000 bytes take reads of 4096, 4096 and 1808. A
    // target past the end stops at the end, and the position actually reached is returned.
    if (Read(scrap, std::min<int64_t>(target - totalOut_, sizeof scrap)) <= 0) break;
  }
  return totalOut_;
}

int64_t TZDecompressionStream::GetSize() { throw EZDecompressionError("Invalid stream operation"); }
