// Canon's CR3 files: ISO base media boxes (ISO/IEC 14496-12, 4.2: a 32-bit big-endian size, a type,
// a 64-bit size after the type when the first is 1, a size of 0 running to the end of the parent).
// The "moov" box holds Canon's box (type "uuid", 85C0B687-820F-11E0-8111-F4CE462B6A48) with the TIFF
// blocks CMT1 (image directory), CMT2 (EXIF directory), CMT3 (maker note) and CMT4 (GPS), then the
// movie header and the tracks, whose headers carry creation and modification times; the track of
// timed metadata ("CTMD") has a sample in the media data whose first record is a time stamp.
#include <algorithm>
#include <cstring>
#include <functional>

#include "metadata/rawlayout.h"
#include "metadata/rawlayout/internal.h"

namespace vep::meta::raw {

namespace {

constexpr int kMaxDepth = 8;
constexpr int kMaxBoxes = 1024;
constexpr int kMaxRecords = 64;
constexpr uint8_t kCanonUuid[16] = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                    0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
constexpr uint64_t kSecondsFrom1904To1970 = 2082844800;

struct Box {
  char type[5] = {};
  uint64_t start = 0, data = 0, end = 0;  // the box, its contents, its end
};

class Cr3Walk {
 public:
  // A check of the file walks every box the date's writer walks, and checks what it checks, without
  // keeping the dates.
  Cr3Walk(Source& in, TRawWanted wanted)
      : in_(in), walkAll_(wanted != TRawWanted::Facts), dates_(wanted == TRawWanted::Everything) {}

  // Calls Visit on each box of [Start, End) in turn; false when one runs out of bounds.
  bool boxes(uint64_t start, uint64_t end, int depth, const std::function<bool(const Box&, int)>& visit) {
    if (depth > kMaxDepth) return in_.fail("boxes nested more than %d deep", kMaxDepth);
    for (uint64_t at = start; end - at >= 8;) {
      if (++boxes_ > kMaxBoxes) return in_.fail("more than %d boxes", kMaxBoxes);
      uint8_t b[16];
      if (!in_.read(at, b, 8, "a box's header")) return false;
      Box box;
      std::memcpy(box.type, b + 4, 4);
      uint64_t size = getU32(b, true), header = 8;
      if (size == 1) {
        if (!in_.u64(at + 8, true, size, "a box's 64-bit size")) return false;
        header = 16;
      } else if (size == 0) {
        size = end - at;
      }
      if (size < header || size > end - at)
        return in_.fail("box %.4s at offset %llu, %llu bytes long, runs outside its parent", box.type, (unsigned long long)at,
                        (unsigned long long)size);
      box.start = at;
      box.data = at + header;
      box.end = at + size;
      if (!visit(box, depth)) return false;
      at = box.end;
    }
    return true;
  }

  bool file() {
    // Each visit returns false to end the walk: at a fault (with its reason), or once the movie box
    // gave all that is wanted.
    boxes(0, in_.size(), 0, [&](const Box& box, int depth) {
      if (std::strcmp(box.type, "moov") != 0) return true;
      moov_ = true;
      boxes(box.data, box.end, depth + 1, [&](const Box& b, int d) { return movieChild(b, d); });
      return false;
    });
    // The blocks found stay when a fault came after them (in a track's boxes, say).
    for (const auto& block : cmt_)
      if (block.Size > 0) in_.out().Blocks.push_back(block);
    if (!in_.out().Why.empty()) return false;
    if (!moov_) return in_.fail("no moov box");
    if (in_.out().Blocks.empty()) return in_.fail("no CMT1 to CMT4 blocks in its moov box");
    return !walkAll_ || wholeBoxes();
  }

 private:
  bool movieChild(const Box& box, int depth) {
    if (std::strcmp(box.type, "uuid") == 0) {
      uint8_t id[16];
      if (box.end - box.data < 16 || !in_.read(box.data, id, 16, "a uuid box's identifier")) return in_.out().Why.empty();
      if (std::memcmp(id, kCanonUuid, 16) != 0) return true;
      // Its blocks are all a reader of the facts needs.
      return boxes(box.data + 16, box.end, depth + 1, [&](const Box& b, int) { return canonChild(b); }) && walkAll_;
    }
    if (!walkAll_) return true;
    if (std::strcmp(box.type, "mvhd") == 0) return headerDates(box, "mvhd");
    if (std::strcmp(box.type, "trak") == 0) {
      ctmd_ = false;
      chunk_ = sample_ = 0;
      if (!boxes(box.data, box.end, depth + 1, [&](const Box& b, int d) { return trackChild(b, d); })) return false;
      return !ctmd_ || timedMetadata();
    }
    return true;
  }

  // Every box of the file ends inside it: a file cut short ends inside its media data (the picture),
  // which follows the movie box.
  bool wholeBoxes() {
    for (uint64_t at = 0; in_.size() - at >= 8;) {
      if (++boxes_ > kMaxBoxes) return in_.fail("more than %d boxes", kMaxBoxes);
      uint8_t b[8];
      if (!in_.read(at, b, 8, "a box's header")) return false;
      uint64_t size = getU32(b, true);
      if (size == 1 && !in_.u64(at + 8, true, size, "a box's 64-bit size")) return false;
      if (size == 0) return true;  // it runs to the file's end
      if (size < 8 || size > in_.size() - at)
        return in_.fail("box %.4s at offset %llu, %llu bytes long, runs past the end of the %llu-byte file",
                        reinterpret_cast<const char*>(b + 4), (unsigned long long)at, (unsigned long long)size,
                        (unsigned long long)in_.size());
      at += size;
    }
    return true;
  }

  bool canonChild(const Box& box) {
    static const char* const kBlocks[] = {"CMT1", "CMT2", "CMT3", "CMT4"};
    static const TRawTiffBlock::Holds kHolds[] = {TRawTiffBlock::Holds::Exif, TRawTiffBlock::Holds::Exif,
                                                   TRawTiffBlock::Holds::MakerNote, TRawTiffBlock::Holds::Gps};
    for (int k = 0; k < 4; ++k) {
      if (std::strcmp(box.type, kBlocks[k]) != 0) continue;
      if (box.end - box.data < 8) return in_.fail("block %s at offset %llu is too short", kBlocks[k], (unsigned long long)box.start);
      // Listed CMT1 to CMT4 whatever their order in the box: the image directory, then the EXIF one.
      cmt_[k] = {box.data, box.end - box.data, kHolds[k]};
    }
    // The image and EXIF directories are all a reader of the facts needs: the maker note and the GPS
    // directory behind them are not walked to.
    return walkAll_ || cmt_[0].Size == 0 || cmt_[1].Size == 0;
  }

  // The creation and modification times of a movie, track or media header: version, flags, then
  // both times as 32 bits (version 0) or 64 bits (version 1).
  bool headerDates(const Box& box, const char* name) {
    uint8_t version = 0;
    if (box.end - box.data < 4 || !in_.read(box.data, &version, 1, "a header box's version"))
      return in_.out().Why.empty() ? in_.fail("%s box at offset %llu is too short", name, (unsigned long long)box.start) : false;
    const uint32_t size = version == 1 ? 8 : 4;
    if (version > 1 || box.end - box.data < 4 + 2 * uint64_t(size))
      return in_.fail("%s box at offset %llu has version %u", name, (unsigned long long)box.start, version);
    if (!dates_) return true;
    in_.out().Dates.push_back({TRawDateField::Encoding::QuickTimeSeconds, box.data + 4, size, true, std::string(name) + " creation time"});
    in_.out().Dates.push_back(
        {TRawDateField::Encoding::QuickTimeSeconds, box.data + 4 + size, size, true, std::string(name) + " modification time"});
    return true;
  }

  bool trackChild(const Box& box, int depth) {
    const std::string type = box.type;
    if (type == "tkhd" || type == "mdhd") return headerDates(box, box.type);
    if (type == "mdia" || type == "minf" || type == "stbl")
      return boxes(box.data, box.end, depth + 1, [&](const Box& b, int d) { return trackChild(b, d); });
    uint8_t b[16];
    if (type == "stsd") {  // version and flags, entry count, then the first entry's size and format
      if (box.end - box.data < 16 || !in_.read(box.data, b, 16, "the sample description")) return in_.out().Why.empty();
      ctmd_ = getU32(b + 4, true) >= 1 && std::memcmp(b + 12, "CTMD", 4) == 0;
    } else if (type == "stco" || type == "co64") {  // version and flags, count, then the chunks' offsets
      const bool wide = type == "co64";
      if (box.end - box.data < (wide ? 16u : 12u) || !in_.read(box.data, b, wide ? 16 : 12, "the chunk offsets"))
        return in_.out().Why.empty();
      if (getU32(b + 4, true) >= 1) chunk_ = wide ? getU64(b + 8, true) : getU32(b + 8, true);
    } else if (type == "stsz") {  // version and flags, one size for all, count, then each sample's size
      const bool table = box.end - box.data >= 16;
      if (box.end - box.data < 12 || !in_.read(box.data, b, table ? 16 : 12, "the sample sizes")) return in_.out().Why.empty();
      sample_ = getU32(b + 4, true) != 0 ? getU32(b + 4, true) : table && getU32(b + 8, true) >= 1 ? getU32(b + 12, true) : 0;
    }
    return true;
  }

  // The records of the timed-metadata sample (each a 32-bit little-endian size and a 16-bit type):
  // record type 1 holds the time stamp at its 14th byte.
  bool timedMetadata() {
    // A sample past the end of a file cut short is told as the box that holds it, as the check of the
    // boxes alone tells it.
    if (!in_.holds(chunk_, sample_))
      return wholeBoxes() && in_.fail("the CTMD sample (%llu bytes at offset %llu) runs past the end of the file",
                                      (unsigned long long)sample_, (unsigned long long)chunk_);
    const uint64_t end = chunk_ + sample_;
    uint64_t at = chunk_;
    for (int k = 0; k < kMaxRecords && end - at >= 6; ++k) {
      uint8_t b[22];
      if (!in_.read(at, b, 6, "a CTMD record's header")) return false;
      const uint64_t size = getU32(b, false);
      if (size < 6 || size > end - at)
        return in_.fail("CTMD record at offset %llu, %llu bytes long, runs past its sample", (unsigned long long)at, (unsigned long long)size);
      if (getU16(b + 4, false) == 1) {
        if (size < 22 || !in_.read(at, b, 22, "the CTMD time stamp")) return in_.out().Why.empty() ? in_.fail("a short CTMD time stamp") : false;
        const uint8_t* t = b + 14;  // year, month, day, hours, minutes, seconds, hundredths
        if (t[2] < 1 || t[2] > 12 || t[3] < 1 || t[3] > 31 || t[4] > 23 || t[5] > 59 || t[6] > 59)
          return in_.fail("the CTMD time stamp at offset %llu holds no date", (unsigned long long)(at + 14));
        if (dates_) in_.out().Dates.push_back({TRawDateField::Encoding::CtmdTime, at + 14, 8, false, "CTMD time stamp"});
        return true;
      }
      at += size;
    }
    return true;
  }

  Source& in_;
  bool walkAll_;  // the tracks and every box of the file are walked, not only the blocks
  bool dates_;    // the tracks' dates are kept
  int boxes_ = 0;
  bool moov_ = false;
  TRawTiffBlock cmt_[4];
  bool ctmd_ = false;
  uint64_t chunk_ = 0, sample_ = 0;
};

}  // namespace

bool locateCr3(Source& in, TRawWanted wanted) {
  Cr3Walk walk(in, wanted);
  return walk.file();
}

}  // namespace vep::meta::raw
