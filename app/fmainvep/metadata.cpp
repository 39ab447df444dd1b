// The scan's view of a picture's metadata, read through the EXIF reader of the metadata library.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/fmainvep/renamer.h"
#include "metadata/exifdata.h"
#include "platform/fileheads.h"

namespace renamer {

namespace {
// The tags the scan reads, by the names it asks for; their numbers are looked up once.
enum Asked { kOrientation, kMake, kModel, kDatetimeOriginal, kDatetime, kAskedCount };
constexpr const char* kAskedNames[kAskedCount] = {"Orientation", "Make", "Model", "DatetimeOriginal", "Datetime"};

class ExifReader : public MetadataReader {
 public:
  ExifReader() {
    // The scan shows nothing else, so the reader formats nothing else.
    for (int k = 0; k < kAskedCount; ++k) {
      const int row = TImageInfo::ExifTableRowOfName(kAskedNames[k]);
      tags_[k] = row < 0 ? 0 : ExifTagTable()[size_t(row)].Tag;
      data_.WantedTags.push_back(tags_[k]);
    }
    // Nor anything outside the EXIF block: only the bytes of it that these tags need are read.
    data_.ExifOnly = true;
    // A TIFF or raw file's layout is walked over the same bytes: one cut short reads its date as ever,
    // and only the layout tells that its picture data are missing.
    data_.CheckLayout = true;
  }

  size_t PrefetchCount() const override { return kBatch; }
  void Prefetch(const std::vector<std::string>& FullPaths) override {
    if (!heads_) heads_ = std::make_unique<FileHeadReader>(kHeadSize, kBatch);
    paths_.assign(FullPaths.begin(), FullPaths.begin() + std::ptrdiff_t(std::min(FullPaths.size(), kBatch)));
    facts_.resize(paths_.size());
    ready_.assign(paths_.size(), false);
    // Each file is read from its head, without opening it again. One whose walk needs bytes beyond it
    // (the EXIF segment's values lie further on, or a colour profile or an XMP packet comes first) has
    // them read in a further round of the whole batch and is read again, up to kMaxFurther bytes
    // beyond its head; past that (a TIFF file's 256 KB block) the walk reads what it needs when it
    // asks, as without a head.
    fetched_ = &heads_->Read(paths_, [this](size_t i, const FileHead& head, std::vector<FileRange>& more) {
      // A header that ends a little beyond the head (an EXIF segment behind a colour profile) is read
      // to its end without a walk first.
      const uint64_t header = head.Pieces.empty() ? data_.HeaderEnd(paths_[i], head.Bytes) : 0;
      if (header > head.Bytes.size() && header - head.Bytes.size() <= kNear) {
        more.push_back({head.Bytes.size(), header - head.Bytes.size()});
        return;
      }
      readFacts(paths_[i], &head, &more, facts_[i]);
      ready_[i] = more.empty();
      const uint64_t size = uint64_t(std::max<int64_t>(0, head.Identity.Size));
      uint64_t asked = 0;
      for (const FileHead::Piece& p : head.Pieces) asked += p.Bytes.size();
      for (const FileRange& r : more) asked += r.Offset < size ? std::min(r.Size, size - r.Offset) : 0;
      if (asked > kMaxFurther) more.clear();
    });
    next_ = 0;
  }

  PictureFacts Read(const std::string& FullPath) override {
    // The head fetched for this file, when the reads come in the order announced.
    const FileHead* head = nullptr;
    if (fetched_ && next_ < paths_.size() && paths_[next_] == FullPath) {
      const size_t i = next_++;
      if (ready_[i]) return std::move(facts_[i]);
      head = &(*fetched_)[i];
    }
    PictureFacts facts;
    readFacts(FullPath, head, nullptr, facts);
    return facts;
  }

 private:
  // The file's facts, read as ProcessFile reads it with Head and Missing, into Facts (every field set,
  // the texts in the room they had).
  void readFacts(const std::string& FullPath, const FileHead* Head, std::vector<FileRange>* Missing, PictureFacts& facts) {
    facts.Read = data_.ProcessFile(FullPath, Head, Missing);
    facts.ErrStr = data_.ErrStr;
    facts.Picture = data_.FileKind != TRawKind::None;
    facts.Raw = facts.Picture && data_.FileKind != TRawKind::Jpeg && data_.FileKind != TRawKind::Tiff;
    facts.Fault = data_.LayoutFault;
    facts.Stamped = !data_.FilePath.empty();
    facts.FileSize = data_.FileSize;
    facts.FileDate = data_.FileTime;
    facts.Identity = data_.FileIdentity;
    facts.ExifFound = facts.Read && data_.ExifFound() && data_.ExifInfo != nullptr;
    facts.OrientationCode = 0;
    for (std::string* text : {&facts.Orientation, &facts.Make, &facts.Model, &facts.DatetimeOriginal, &facts.Datetime})
      text->clear();
    if (!facts.ExifFound) return;
    TImageInfo& info = *data_.ExifInfo;
    facts.OrientationCode = integer(info, kOrientation);
    facts.Orientation = text(info, kOrientation);
    facts.Make = text(info, kMake);
    facts.Model = text(info, kModel);
    facts.DatetimeOriginal = dateText(info, kDatetimeOriginal);
    facts.Datetime = dateText(info, kDatetime);
  }

  // A date tag's text as its fixed places read it (DateTextOf).
  std::string dateText(TImageInfo& info, Asked k) const {
    const int i = tags_[k] == 0 ? -1 : info.TagIndexOfNumber(tags_[k]);
    return i < 0 ? std::string() : DateTextOf(info.TagList[size_t(i)]);
  }

  // The tag's display text, as TagText of its name gives it, taken from the list: nothing reads this
  // file's list again before the next file's read clears it.
  std::string text(TImageInfo& info, Asked k) const {
    const int i = tags_[k] == 0 ? -1 : info.TagIndexOfNumber(tags_[k]);
    return i < 0 ? std::string() : std::move(info.TagList[size_t(i)].DisplayValue);
  }
  // The tag's first value as an integer; 0 when absent or not an integer.
  int integer(const TImageInfo& info, Asked k) const {
    const int i = tags_[k] == 0 ? -1 : info.TagIndexOfNumber(tags_[k]);
    if (i < 0) return 0;
    const TTagEntry& e = info.TagList[size_t(i)];
    const bool integral = e.Format == 1 || e.Format == 3 || e.Format == 4 || e.Format == 6 || e.Format == 8 ||
                          e.Format == 9;
    if (!integral) return 0;
    const size_t size = size_t(TiffFormatSizes[e.Format]);
    if (e.RawValue.size() < size) return 0;
    return info.DecodeInteger(std::string_view(e.RawValue).substr(0, size));
  }

  uint16_t tags_[kAskedCount] = {};
  TimgData data_{255};  // one reader for the whole scan
  // Heads of the next files, fetched in batches: a camera's first directories and the values the scan
  // asks for mostly lie in its first 2 KB. Made by the first batch: setting up the kernel's queue and
  // its buffers costs more than reading one file, which is all a row's refresh does.
  static constexpr size_t kHeadSize = 2048, kBatch = 32;
  // What a file's walk may have read beyond its head in further rounds: an EXIF segment holds at most
  // 64 KB, and a colour profile or an XMP packet before it little more.
  static constexpr uint64_t kMaxFurther = uint64_t(128) << 10;
  // How far beyond its head a header is read to its end without a walk first: one that ends in the
  // file's first 4 KB page (an EXIF segment behind a colour profile) costs a copy of little more than
  // the head, in a page the head's read brought into the cache. A camera's longer EXIF segment most
  // often holds all the walk needs in its first bytes (its directories before its thumbnail): it is
  // walked first, and only the bytes the walk missed are read, as they may lie in pages not read yet.
  static constexpr uint64_t kNear = 4096 - kHeadSize;
  std::unique_ptr<FileHeadReader> heads_;
  std::vector<std::string> paths_;
  std::vector<PictureFacts> facts_;  // of the batch's files read from their heads alone
  std::vector<bool> ready_;          // which of facts_ are the files' own
  const std::vector<FileHead>* fetched_ = nullptr;
  size_t next_ = 0;
};
}  // namespace

std::unique_ptr<MetadataReader> NewExifReader() { return std::make_unique<ExifReader>(); }

}  // namespace renamer
