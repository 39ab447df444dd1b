#pragma once
// The I/O component's loads that only the view half can do (view/iofiles.cpp),
// handed to the toolkit-free half through the view link.
#include <cstdint>
#include <string>

class TStream;
class TVaradIvIO;

namespace ie::detail {
struct ViewFiles {
  static void loadVectorFile(TVaradIvIO& IO, const std::string& FileName, int FileType);
  static void loadVectorStream(TVaradIvIO& IO, TStream& Stream, int FileType);
  static void importMetafile(TVaradIvIO& IO, const std::string& FileName, int32_t Width, int32_t Height,
                             bool WithAlpha);
  static bool showPreviews(TVaradIvIO& IO, uint16_t Pages);
  static bool measureMetafile(TStream& Stream, bool& Enhanced, int32_t& Width, int32_t& Height);
};
}  // namespace ie::detail
