// The image as source text: its encoding as a byte-array constant, as a list
// of hexadecimal bytes or as Base64 lines, or the pixels themselves drawn in
// characters. The text file takes the place of an old one only when whole.
#include <cstdio>
#include <sstream>

#include "imaging/io/varadivio/internal.h"
#include "platform/files.h"

namespace {

constexpr size_t kLongestLine = 70;
constexpr int32_t kBase64LineLength = 76;
// From the darkest to the lightest; pure white, one step beyond the last, is a blank.
constexpr char kShades[] = "W@#*+:., ";

std::string hexByte(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// Kind 0: a Pascal byte-array constant named after the file.
void byteArrayConstant(std::ostream& out, const std::string& name, const uint8_t* bytes, size_t size) {
  const std::string sizeName = name + "_Size";
  out << "const\n";
  out << "  " << sizeName << " = " << size << ";\n";
  out << "  " << name << " : array [0.." << sizeName << "-1] of byte = (\n";
  std::string line;
  for (size_t i = 0; i + 1 < size; ++i) {
    line += "$" + hexByte(bytes[i]) + ",";
    if (line.size() > kLongestLine) {
      out << "    " << line << "\n";
      line.clear();
    }
  }
  out << "    " << line << "$" << hexByte(bytes[size - 1]) << ");\n";
}

// Kind 1: the size, then the bytes as a C list, the last line without an end.
void hexList(std::ostream& out, const uint8_t* bytes, size_t size) {
  out << "\\\\ Size=" << size << "\n";
  std::string line;
  for (size_t i = 0; i + 1 < size; ++i) {
    line += "0x" + hexByte(bytes[i]) + ",";
    if (line.size() > kLongestLine) {
      out << line << "\n";
      line.clear();
    }
  }
  out << line << "0x" << hexByte(bytes[size - 1]);
}

}  // namespace

void TVaradIvIO::SaveToSourceText(const std::string& FileName, TIOFileType FileType, uint8_t Kind) {
  if (Kind > 3) return;
  std::ostringstream text;
  if (Kind == 3) {
    Aborting = false;
    // Only 24-bit pictures are drawn. Another one fails here, before the file is created: an empty
    // text reported as written would pass for a picture of nothing, and a file of that name would
    // lose its contents.
    if (!CheckBitmap(1u << ie24RGB)) {
      Aborting = true;
      return;
    }
    for (int y = 0; y < IEBitmap->GetHeight(); ++y) {
      const auto* row = static_cast<const TIERGB*>(IEBitmap->GetScanline(y));
      std::string line(size_t(IEBitmap->GetWidth()), ' ');
      for (int x = 0; x < IEBitmap->GetWidth(); ++x) {
        const int gray = (row[x].r * IEGrayWeightRed + row[x].g * IEGrayWeightGreen + row[x].b * IEGrayWeightBlue) / 100;
        const int index = int(gray / 255.0 * 9);
        line[size_t(x)] = index >= 0 && index < 9 ? kShades[index] : ' ';
      }
      text << line << "\n";
    }
    IEBitmap->UnmapAllRows();
  } else {
    TMemoryStream encoded;
    {
      // The encoding is read right after: it is made here, not on a worker.
      ie::detail::SynchronousScope synchronous(this);
      SaveToStream(encoded, FileType);
    }
    // An encoding that failed or is empty would only make a text of nothing.
    if (Aborting || encoded.Size() == 0) {
      Aborting = true;
      return;
    }
    const auto size = size_t(encoded.Size());
    // An identifier of the file's own name, not of its folders.
    std::string name = ExtractFileName(FileName);
    if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
    if (Kind == 0) {
      byteArrayConstant(text, name, encoded.Memory(), size);
    } else if (Kind == 1) {
      hexList(text, encoded.Memory(), size);
    } else {
      encoded.SetPosition(0);
      IEStreamToBase64Text(encoded, text, kBase64LineLength);
    }
  }
  try {
    ie::detail::ReplacementFile file(ie::detail::resolvedFileName(FileName), std::string());
    const std::string bytes = text.str();
    file.stream().WriteBuffer(bytes.data(), int64_t(bytes.size()));
    file.commit(true);
  } catch (...) {
    Aborting = true;
    throw;
  }
  Params->FileName = FileName;
}
