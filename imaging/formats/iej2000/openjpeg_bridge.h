#pragma once
// The one seam between the imaging library and OpenJPEG 2.5: streams over
// TStream (the caller's stream stays open, no temporary file is made), and the
// message handlers that keep the library's error text. OpenJPEG reports
// failures by return values, so no jump is needed; its call-backs catch every
// exception of our streams, which must not cross the library's C frames.
#include <cstdint>
#include <memory>
#include <string>

#include <openjpeg.h>

#include "platform/streams.h"

namespace ie::detail::j2k {

// What the stream call-backs see: the stream, the position that counts as
// offset 0 for the library, and the outcome of writes.
struct StreamContext {
  TStream* stream = nullptr;
  int64_t base = 0;
  bool failed = false;  // a read or write raised, or a write was short
};

// The library's last error (and warnings, for the record) of one codec.
struct Messages {
  std::string error;
};

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// A library stream reading from Context's stream from its current position
// to its end, or writing at its current position.
StreamPtr makeReadStream(StreamContext& Context);
StreamPtr makeWriteStream(StreamContext& Context);
// Routes the codec's error messages into Out; warnings and information are dropped.
void attachMessages(opj_codec_t* Codec, Messages& Out);

}  // namespace ie::detail::j2k
