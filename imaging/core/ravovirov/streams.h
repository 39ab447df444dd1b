#pragma once
// Streams of the imaging library and the stream helpers its readers and
// writers share. Wrapper streams never own the stream they wrap.
//
// Seeking from the end follows the class library's rule for every stream
// here: the new position is size + Offset (Offset <= 0 reaches inside).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/streams.h"

// Stores nothing and only measures: Size is the largest position reached.
// The encoded size of an image is found by writing it here.
class TNulStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;  // Buffer untouched
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return size_; }
  void SetSize(int64_t NewSize) override;

 private:
  void advance(int64_t to);
  int64_t pos_ = 0;
  int64_t size_ = 0;
};

// Read-only stream over memory the caller owns and keeps alive. Writes write
// nothing and return 0 (so a checked write reports a short write); SetSize does nothing.
class TIEMemStream : public TBytesStream {
 public:
  TIEMemStream(const void* Buffer, int64_t Size);
  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
};

// Read-ahead stream over Source. With Relative its positions count from
// Source's position at creation and it cannot seek before that origin;
// otherwise they are Source's own. Source's size is read once at creation.
// Source's position is undefined while this stream reads from it.
class TIEBufferedReadStream : public TStream {
 public:
  TIEBufferedReadStream(TStream& Source, int32_t BufferSize, bool Relative);
  ~TIEBufferedReadStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;  // raises Exception
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;

 private:
  void setBufferSize(int32_t n);
  void fillBuffer();
  TStream& source_;
  std::vector<uint8_t> buffer_;
  int64_t position_ = 0;   // absolute position in Source of the next byte
  int32_t bufferIndex_ = 0;
  int32_t valid_ = 0;      // bytes of buffer_ that the last fill really read
  int64_t sourceSize_ = 0;
  int64_t base_ = 0;
};

// Write-behind stream over Dest: writes are collected and passed on when the
// buffer is full, on a seek, on Flush and when it is freed. Once Dest has
// taken fewer bytes than offered, the stream is Failed and every later Write
// returns 0, so a checked write notices the loss.
class TIEBufferedWriteStream : public TStream {
 public:
  TIEBufferedWriteStream(TStream& Dest, int32_t BufferSize);
  ~TIEBufferedWriteStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;  // raises Exception
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  // Passes the collected bytes to Dest; false when Dest has ever taken fewer than offered.
  bool Flush();
  bool Failed() const { return failed_; }

 private:
  TStream& dest_;
  std::vector<uint8_t> buffer_;
  int32_t used_ = 0;
  bool failed_ = false;
};

// File stream over a descriptor opened by IEFileCreateW / IEFileOpenW.
// Mode 0xFFFF creates (or truncates) the file; any other mode opens an existing
// one: bits 0..1 the access (0 read, 1 write, 2 both), bits 4..7 the sharing
// (0..4, accepted and ignored). Folders, named pipes and sockets are refused.
// Raises EFCreateError "Cannot create file ..." or EFOpenError "Cannot open
// file ..." with the expanded name and the system's reason.
class TIEWideFileStream : public TStream {
 public:
  TIEWideFileStream(const std::string& FileName, uint16_t Mode);
  ~TIEWideFileStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;
  int Handle() const { return fd_; }

 private:
  int fd_ = -1;
};

// Creates or truncates FileName for reading and writing; a descriptor, or -1.
int IEFileCreateW(const std::string& FileName);
// Opens an existing file with the access of Mode (see TIEWideFileStream); -1 on
// failure, and without touching the file for an access above 2 or sharing above 4.
int IEFileOpenW(const std::string& FileName, uint16_t Mode);

// Writes Count bytes; when fewer are written sets Aborting (never clears it).
void IEStreamWriteOrAbort(TStream& Stream, bool& Aborting, const void* Buffer, int64_t Count);
// Copies min(Count, bytes left) bytes from Source's position into Dest; Count 0
// copies all of Source from its start. Returns the bytes copied. A short read
// or write raises EReadError / EWriteError.
int64_t IECopyStream(TStream& Dest, TStream& Source, int64_t Count);
// Length-prefixed 8-bit string: 4-byte little-endian signed length, then the
// bytes. False when the stream took fewer bytes than offered.
bool IEStreamWriteAnsiString(TStream& Stream, const std::string& S);
// Reads one such string. A negative length, a length beyond the stream's
// remaining bytes or a short read gives false and an empty S.
bool IEStreamReadAnsiString(TStream& Stream, std::string& S);

namespace ie {

// Puts the stream back where it was, on every way out of a scope (a probe, a
// peek); Start is -1 for a stream that could not tell its position.
class KeepStreamPosition {
 public:
  explicit KeepStreamPosition(TStream& stream) noexcept : stream_(stream), start_(position(stream)) {}
  ~KeepStreamPosition() {
    try {
      if (start_ >= 0) stream_.SetPosition(start_);
    } catch (...) {
      // A stream that cannot seek back has nothing more to lose here.
    }
  }
  KeepStreamPosition(const KeepStreamPosition&) = delete;
  KeepStreamPosition& operator=(const KeepStreamPosition&) = delete;
  int64_t start() const { return start_; }

 private:
  static int64_t position(TStream& stream) noexcept {
    try {
      return stream.Position();
    } catch (...) {
      return -1;
    }
  }
  TStream& stream_;
  int64_t start_;
};

}  // namespace ie
