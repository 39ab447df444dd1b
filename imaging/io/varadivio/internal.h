#pragma once
// Helpers shared by the topic files of the I/O unit.
#include <cstdint>
#include <string>

#include "imaging/io/varadivio.h"

namespace ie::detail {

// Puts the stream back where it was, on every way out of a scope.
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

// Marks the calling thread as a worker of Owner for its lifetime: the
// component then posts its events to an attached view's window instead of
// calling them on the worker.
class IOWorkerScope {
 public:
  explicit IOWorkerScope(const TVaradIvIO* Owner);
  ~IOWorkerScope();
  IOWorkerScope(const IOWorkerScope&) = delete;
  IOWorkerScope& operator=(const IOWorkerScope&) = delete;

 private:
  const TVaradIvIO* previous_;
};
bool isWorkerOf(const TVaradIvIO* Owner);

// The name a file is moved aside to while it is transformed in place: the
// name followed by the first number for which nothing exists yet.
std::string freeTransformName(const std::string& FileName);

// The file itself when FileName is a symbolic link, so that a rewrite
// replaces the picture and keeps the link; FileName otherwise.
std::string resolvedFileName(const std::string& FileName);

// A new file written beside FinalName and put in its place only once
// complete: flushed to the disk, with the permission bits of the file it
// replaces (or of ModeFrom when there is none), then renamed. Removed when
// never committed. Raises EFCreateError when it cannot be made.
class ReplacementFile {
 public:
  ReplacementFile(const std::string& FinalName, const std::string& ModeFrom);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  TStream& stream() { return *stream_; }
  const std::string& name() const { return tempName_; }
  // Replace: put it over an existing file; otherwise fail when the name is taken.
  // Raises EWriteError / EFCreateError with the system's reason.
  void commit(bool Replace);

 private:
  std::string finalName_, modeFrom_, tempName_;
  TStream* stream_ = nullptr;
  bool committed_ = false;
};

// Video frames: the JPEG reader as the platform's decoder of Motion-JPEG frames, installed
// by the unit's static set-up and removed by its finalisation.
void installVideoDecoders();
void removeVideoDecoders();

}  // namespace ie::detail
