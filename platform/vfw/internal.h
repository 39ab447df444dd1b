#pragma once
// Internals of the AVI file library: the parsed file (its video streams with their format
// and frame index) and the handles the functions give out.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/bytereader.h"
#include "platform/vfw.h"

namespace vep::media::detail {

using vep::detail::ByteReader;
using vep::detail::checkedAdd;
using vep::detail::checkedMul;
using vep::detail::formatText;
using vep::detail::fourccText;
using vep::detail::makeFourcc;

// Where one frame's bytes lie in the file (a size of 0: a dropped frame, shown as the one
// before it).
struct FrameRef {
  uint64_t offset = 0;
  uint32_t size = 0;
};

struct VideoStream {
  uint32_t number = 0;  // the stream's place in the file: chunk ids "NNdc" / "NNdb"
  AVISTREAMINFOW info;
  std::vector<uint8_t> format;  // the "strf" chunk: BITMAPINFOHEADER and colour table
  BITMAPINFOHEADER header;
  std::vector<FrameRef> frames;
};

struct AviContents {
  uint64_t fileSize = 0;
  std::vector<VideoStream> video;
};

// Reads the headers and the index of the file in stream; false with the reason when it is
// no AVI or its headers are malformed. A file without a video stream is read (no streams).
bool parseAvi(TStream& stream, AviContents& out, std::string& reason);

// Reads [offset, offset + size) of the stream, which the caller checked lies in the file.
bool readAt(TStream& stream, uint64_t offset, uint64_t size, std::vector<uint8_t>& out);

// A Motion-JPEG frame as a complete JPEG: the standard Huffman tables that such frames may
// leave out are inserted before the scan. Returns the frame as it is when it has them.
std::vector<uint8_t> completeMotionJpeg(std::span<const uint8_t> frame);

void setLastError(std::string reason);

}  // namespace vep::media::detail

struct AVIFILE {
  int references = 1;
  std::unique_ptr<TStream> stream;
  vep::media::detail::AviContents contents;
};

struct AVISTREAM {
  int references = 1;
  AVIFILE* file = nullptr;  // kept alive by the stream
  size_t index = 0;         // into file->contents.video
  const vep::media::detail::VideoStream& video() const { return file->contents.video[index]; }
};

struct GETFRAME {
  AVISTREAM* stream = nullptr;  // kept alive by the frame reader
  AVIFrameDecoder decoder;       // empty for uncompressed frames
  bool motionJpeg = false;
  std::vector<uint8_t> dib;      // the last frame handed out
};
