// OpenJPEG's stream and message call-backs over our streams.
#include <algorithm>
#include <exception>

#include "imaging/formats/iej2000/openjpeg_bridge.h"

namespace ie::detail::j2k {
namespace {

// Connects OpenJPEG to a TStream and catches its error text. The two make functions note the
// stream's current position as base and register the call-backs, which receive the StreamContext
// as user data. Standard exceptions become return codes here, because they must not unwind through
// the C library, and the failed flag lets readJ2k and writeJ2k tell a stream fault from a codec
// error afterwards. The context and the Messages stay the caller's and must outlive the library
// calls.
constexpr OPJ_SIZE_T kChunk = OPJ_SIZE_T(1) << 20;

OPJ_SIZE_T readFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* c = static_cast<StreamContext*>(user);
  try {
    const int64_t n = c->stream->Read(buffer, int64_t(count));
    if (n > 0) return OPJ_SIZE_T(n);
  } catch (const std::exception&) {
    // The return value is the same as at the end of the data, so this flag is what tells them
    // apart.
    c->failed = true;
  }
  return OPJ_SIZE_T(-1);  // the end of the data
}

OPJ_SIZE_T writeFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* c = static_cast<StreamContext*>(user);
  try {
    const int64_t n = c->stream->Write(buffer, int64_t(count));
    // A partial write counts as failure: 100 bytes taken out of 200 sets the flag.
    if (n == int64_t(count)) return count;
  } catch (const std::exception&) {
  }
  c->failed = true;
  return OPJ_SIZE_T(-1);
}

OPJ_OFF_T skipFn(OPJ_OFF_T count, void* user) {
  auto* c = static_cast<StreamContext*>(user);
  try {
    const int64_t from = c->stream->Position();
    // Reports the distance really moved, which may differ from count.
    return OPJ_OFF_T(c->stream->Seek(from + count, soBeginning) - from);
  } catch (const std::exception&) {
    c->failed = true;
    return -1;
  }
}

OPJ_BOOL seekFn(OPJ_OFF_T offset, void* user) {
  auto* c = static_cast<StreamContext*>(user);
  try {
    // The library counts from the start of the image, so with base 100 an offset of 20 means
    // stream position 120.
    return c->stream->Seek(c->base + offset, soBeginning) == c->base + offset ? OPJ_TRUE : OPJ_FALSE;
  } catch (const std::exception&) {
    c->failed = true;
    return OPJ_FALSE;
  }
}

void errorFn(const char* message, void* user) {
  auto* m = static_cast<Messages*>(user);
  // The first error is kept and later ones are ignored.
  if (m->error.empty() && message) {
    m->error = message;
    while (!m->error.empty() && (m->error.back() == '\n' || m->error.back() == ' ')) m->error.pop_back();
  }
}

void quietFn(const char*, void*) {}

}  // namespace

StreamPtr makeReadStream(StreamContext& Context) {
  StreamPtr s(opj_stream_create(kChunk, OPJ_TRUE));
  if (!s) return s;
  Context.base = Context.stream->Position();
  opj_stream_set_user_data(s.get(), &Context, nullptr);
  // Size left after base: 1000 bytes with base 100 gives 900; a position past the end gives 0.
  opj_stream_set_user_data_length(s.get(), OPJ_UINT64(std::max<int64_t>(0, Context.stream->Size() - Context.base)));
  opj_stream_set_read_function(s.get(), readFn);
  opj_stream_set_skip_function(s.get(), skipFn);
  opj_stream_set_seek_function(s.get(), seekFn);
  return s;
}

StreamPtr makeWriteStream(StreamContext& Context) {
  StreamPtr s(opj_stream_create(kChunk, OPJ_FALSE));
  if (!s) return s;
  Context.base = Context.stream->Position();
  opj_stream_set_user_data(s.get(), &Context, nullptr);
  opj_stream_set_write_function(s.get(), writeFn);
  opj_stream_set_skip_function(s.get(), skipFn);
  opj_stream_set_seek_function(s.get(), seekFn);
  return s;
}

void attachMessages(opj_codec_t* Codec, Messages& Out) {
  opj_set_error_handler(Codec, errorFn, &Out);
  opj_set_warning_handler(Codec, quietFn, nullptr);
  opj_set_info_handler(Codec, quietFn, nullptr);
}

}  // namespace ie::detail::j2k
