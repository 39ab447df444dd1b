#pragma once
// One buffer as an AVI file: its video streams' information and format, the stored bytes and
// the frames of the first few and the last frame. A stand-in decoder for Motion-JPEG hands
// back the frame's own bytes as a bitmap, so that the check of what decoders return is
// driven too. Shared by the fuzz target and the test that replays its corpus.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vfw.h"

namespace vep::fuzz {

inline void exerciseAvi(const uint8_t* data, size_t size) {
  AVIInstallDecoder(mmioFOURCC('M', 'J', 'P', 'G'),
                    [](std::span<const uint8_t> frame, const BITMAPINFOHEADER&, std::vector<uint8_t>& dib, std::string&) {
                      dib.assign(frame.begin(), frame.end());
                      return true;
                    });
  auto stream = std::make_unique<TMemoryStream>();
  stream->Bytes().assign(data, data + size);
  PAVIFILE file = nullptr;
  if (AVIFileOpenStream(&file, std::move(stream)) != AVIERR_OK) return;
  for (LONG n = 0;; ++n) {
    PAVISTREAM s = nullptr;
    if (AVIFileGetStream(file, &s, streamtypeVIDEO, n) != AVIERR_OK) break;
    AVISTREAMINFOW info;
    (void)AVIStreamInfo(s, &info, sizeof info);
    LONG formatSize = 0;
    (void)AVIStreamReadFormat(s, 0, nullptr, &formatSize);
    const LONG length = AVIStreamLength(s);
    std::vector<LONG> frames;
    for (LONG i = 0; i < std::min<LONG>(length, 8); ++i) frames.push_back(i);
    frames.push_back(length - 1);
    frames.push_back(length);
    for (LONG i : frames) {
      LONG bytes = 0;
      if (AVIStreamRead(s, i, 1, nullptr, 0, &bytes, nullptr) == AVIERR_OK && bytes > 0 && bytes < (1 << 24)) {
        std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
        (void)AVIStreamRead(s, i, 1, buffer.data(), bytes, &bytes, nullptr);
      }
    }
    if (PGETFRAME g = AVIStreamGetFrameOpen(s, nullptr)) {
      for (LONG i : frames) (void)AVIStreamGetFrame(g, i);
      AVIStreamGetFrameClose(g);
    }
    AVIStreamRelease(s);
  }
  AVIFileRelease(file);
}

}  // namespace vep::fuzz
