#pragma once
// The class library's zlib stream pair: TZCompressionStream turns what is
// written to it into one zlib stream (RFC 1950) in another stream, and
// TZDecompressionStream reads such a stream back. Neither frees the stream it
// works on. zlib's errors raise EZCompressionError / EZDecompressionError
// with zlib's own message.
#include <cstdint>
#include <vector>

#include "platform/streams.h"
#include "platform/sysutils.h"

VEP_DECLARE_EXCEPTION(EZLibError, Exception)
VEP_DECLARE_EXCEPTION(EZCompressionError, EZLibError)
VEP_DECLARE_EXCEPTION(EZDecompressionError, EZLibError)

enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

struct z_stream_s;

// Write-only. The compressed bytes go to Dest from its position on; Finish
// (also run, with its errors swallowed, by the destructor) writes what zlib
// still holds and the stream's trailer. A short write to Dest raises
// EWriteError.
class TZCompressionStream : public TStream {
 public:
  TZCompressionStream(TZCompressionLevel Level, TStream& Dest);
  ~TZCompressionStream() override;
  TZCompressionStream(const TZCompressionStream&) = delete;
  TZCompressionStream& operator=(const TZCompressionStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;  // raises EZCompressionError
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Only the position can be asked (Seek(0, soCurrent)): the bytes written so far.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return totalIn_; }
  // A compression stream grows by writing only: a size asked for in advance
  // (writers pre-size their destination) is ignored, as the class library's
  // own streams ignore it.
  void SetSize(int64_t) override {}
  void Finish();
  // Compressed bytes given to Dest so far.
  int64_t CompressedSize() const { return totalOut_; }

 private:
  void drain(bool finishing);
  TStream& dest_;
  z_stream_s* z_;
  std::vector<uint8_t> out_;
  int64_t totalIn_ = 0, totalOut_ = 0;
  bool finished_ = false;
};

// Read-only. Reads the compressed bytes from Source's position on and leaves
// Source right behind the zlib stream once its end has been read; data that
// ends before the stream's end gives a short read. Seeking forward reads and
// drops; Seek(0, soBeginning) starts again from where Source was at creation.
class TZDecompressionStream : public TStream {
 public:
  explicit TZDecompressionStream(TStream& Source);
  ~TZDecompressionStream() override;
  TZDecompressionStream(const TZDecompressionStream&) = delete;
  TZDecompressionStream& operator=(const TZDecompressionStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;  // raises EZDecompressionError
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The size is not known before the end: asking for it raises EZDecompressionError.
  int64_t GetSize() override;
  // True once the zlib stream's end has been read.
  bool AtEnd() const { return ended_; }

 private:
  void restart();
  TStream& source_;
  int64_t sourceStart_;
  z_stream_s* z_;
  std::vector<uint8_t> in_;
  int64_t totalOut_ = 0;
  bool ended_ = false;
};
