// The picture data of a TIFF-structured file (a camera raw file or a TIFF): the strips and tiles of each
// image directory and the JPEG pictures they hold must lie inside the file. A file cut short (a copy
// that broke off, a card pulled too early) keeps its directories at its start whole, and ends inside or
// before the picture data they point at: its date and camera read as ever, and only this walk tells.
#include <algorithm>
#include <string>
#include <vector>

#include "metadata/rawlayout.h"
#include "metadata/rawlayout/internal.h"

namespace vep::meta::raw {

namespace {
constexpr uint16_t kStripOffsets = 0x0111, kStripByteCounts = 0x0117, kTileOffsets = 0x0144, kTileByteCounts = 0x0145;
constexpr uint16_t kTileWidth = 0x0142, kTileLength = 0x0143;
constexpr uint16_t kSubIfds = 0x014A, kJpegOffset = 0x0201, kJpegLength = 0x0202;
constexpr uint16_t kShort = 3, kLong = 4, kIfd = 13;
// Real files hold a handful of image directories, SubIFDs at most two deep, and at most some tens of
// thousands of strips or tiles in one.
constexpr int kMaxDirectories = 64;
constexpr int kMaxDepth = 4;
constexpr uint32_t kMaxPieces = 1u << 20;
constexpr uint16_t kMaxEntries = 1024;
// An offset no 32-bit file can reach: writers that take the picture data out of a file (small sample
// files) leave it so; a file cut short has real offsets.
constexpr uint32_t kNoPlace = 0xFFFFFFFF;

struct Entry {
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t valueAt = 0;  // where its values lie: in the entry itself, or at the offset it holds
  bool present = false;
};

class DataWalk {
 public:
  DataWalk(Source& in, bool be) : in_(in), be_(be) {}

  // A directory and the chain of those after it; Name names the first ("IFD0", "SubIFD1 of IFD0").
  bool chain(uint32_t first, int depth, const std::string& name) {
    uint32_t offset = first;
    std::string at = name;
    for (int index = 0; offset != 0; ++index) {
      for (uint32_t seen : walked_)
        if (seen == offset) return true;  // reached before: its data are checked
      if (int(walked_.size()) >= kMaxDirectories) return true;
      walked_.push_back(offset);
      if (index > 0) at = depth == 0 ? "IFD" + std::to_string(index) : "the directory after " + at;
      if (!directory(offset, depth, at, offset)) return false;
    }
    return true;
  }

 private:
  // Count bytes at At, into Out; the reason names the structure What gives (made only when the bytes lie
  // outside the file, as a file cut short leaves them).
  template <class What>
  bool take(uint64_t at, size_t count, std::vector<uint8_t>& out, const What& what) {
    if (!in_.holds(at, count)) return in_.read(at, nullptr, count, what().c_str());
    return in_.bytes(at, count, out, "a directory or table of the picture data");
  }
  uint32_t valueOf(const Entry& e, const std::vector<uint8_t>& bytes, size_t i) const {
    return e.type == kShort ? getU16(&bytes[2 * i], be_) : getU32(&bytes[4 * i], be_);
  }
  static size_t widthOf(const Entry& e) { return e.type == kShort ? 2 : 4; }

  bool directory(uint32_t offset, int depth, const std::string& name, uint32_t& next) {
    if (!take(offset, 2, bytes_, [&] { return name + "'s entry count"; })) return false;
    const uint16_t count = getU16(bytes_.data(), be_);
    if (count > kMaxEntries) return true;  // no directory a camera writes; the metadata walk says what it is
    if (!take(uint64_t(offset) + 2, size_t(count) * 12 + 4, bytes_, [&] { return name; })) return false;
    Entry strips, stripCounts, tiles, tileCounts, jpeg, jpegLength, subIfds;
    bool tiled = false;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = bytes_.data() + 12 * i;
      Entry* kept = nullptr;
      const uint16_t tag = getU16(e, be_);
      if (tag == kTileWidth || tag == kTileLength) {
        // A tile size makes the image tiled (its first value, in the entry itself).
        const uint16_t type = getU16(e + 2, be_);
        const uint32_t size = type == kShort ? getU16(e + 8, be_) : type == kLong ? getU32(e + 8, be_) : 0;
        tiled = tiled || (getU32(e + 4, be_) > 0 && size > 0);
        continue;
      }
      switch (tag) {
        case kStripOffsets: kept = &strips; break;
        case kStripByteCounts: kept = &stripCounts; break;
        case kTileOffsets: kept = &tiles; break;
        case kTileByteCounts: kept = &tileCounts; break;
        case kJpegOffset: kept = &jpeg; break;
        case kJpegLength: kept = &jpegLength; break;
        case kSubIfds: kept = &subIfds; break;
        default: continue;
      }
      kept->type = getU16(e + 2, be_);
      kept->count = getU32(e + 4, be_);
      // Values of four bytes or fewer stand in the entry itself.
      const bool inEntry = uint64_t(kept->count) * widthOf(*kept) <= 4;
      kept->valueAt = inEntry ? uint64_t(offset) + 2 + 12 * i + 8 : getU32(e + 8, be_);
      kept->present = (kept->type == kShort || kept->type == kLong || kept->type == kIfd) && kept->count > 0 &&
                      kept->count <= kMaxPieces;
    }
    next = getU32(bytes_.data() + 12 * size_t(count), be_);
    // The pixels are read by one kind of offsets: a tiled image's tile offsets (its strip offsets when
    // it has none), any other image's strip offsets. A table of the other kind beside them is read by
    // no decoder (libtiff neither), so that a stray one cut short or pointing past the end costs nothing.
    const bool byTiles = tiled && tiles.present;
    if ((!byTiles && !pieces(strips, stripCounts, "strip", name)) || (byTiles && !pieces(tiles, tileCounts, "tile", name)) ||
        !pieces(jpeg, jpegLength, "JPEG picture", name))
      return false;
    if (!subIfds.present || depth >= kMaxDepth) return true;
    if (!take(subIfds.valueAt, widthOf(subIfds) * subIfds.count, bytes_,
              [&] { return name + "'s table of SubIFD offsets"; }))
      return false;
    std::vector<uint32_t> children(subIfds.count);
    for (size_t k = 0; k < children.size(); ++k) children[k] = valueOf(subIfds, bytes_, k);
    for (size_t k = 0; k < children.size(); ++k)
      if (!chain(children[k], depth + 1, "SubIFD" + std::to_string(k) + " of " + name)) return false;
    return true;
  }

  // The offsets and byte counts of one kind of piece (What: "strip", "tile"): each piece must end inside
  // the file.
  bool pieces(const Entry& at, const Entry& sizes, const char* what, const std::string& name) {
    if (!at.present || !sizes.present) return true;
    if (!take(at.valueAt, widthOf(at) * at.count, offsets_,
              [&] { return name + "'s table of " + what + " offsets"; }) ||
        !take(sizes.valueAt, widthOf(sizes) * sizes.count, counts_,
              [&] { return name + "'s table of " + what + " byte counts"; }))
      return false;
    const size_t n = std::min(at.count, sizes.count);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t offset = valueOf(at, offsets_, i), count = valueOf(sizes, counts_, i);
      if (offset == kNoPlace || in_.holds(offset, count)) continue;
      const std::string piece =
          n == 1 ? "the " + std::string(what) + " of " + name
                 : what + (" " + std::to_string(i + 1)) + " of " + std::to_string(n) + " of " + name;
      return in_.fail("%s (%u bytes at offset %u) runs past the end of the %llu-byte file", piece.c_str(), count,
                      offset, (unsigned long long)in_.size());
    }
    return true;
  }

  Source& in_;
  bool be_;
  std::vector<uint32_t> walked_;
  std::vector<uint8_t> bytes_, offsets_, counts_;  // a directory's entries or a table; a kind of piece's tables
};
}  // namespace

bool tiffPictureData(Source& in, bool bigEndian, uint32_t first) {
  DataWalk walk(in, bigEndian);
  return walk.chain(first, 0, "IFD0");
}

}  // namespace vep::meta::raw
