// The walker's bytes of a block read on demand from a picture file.
#include "metadata/exifdata/files.h"

namespace vep::meta::detail {

LazyBlocks::LazyBlocks(TStream& Stream, std::string& Bytes, std::vector<Run> Runs, std::span<const uint8_t> Head,
                       int64_t HeadAt, int64_t Written)
    : stream_(Stream), bytes_(Bytes), head_(Head), headAt_(HeadAt), written_(Written) {
  for (const Run& r : Runs) add(r);
}

void LazyBlocks::add(Run R) {
  // A run never reaches beyond the bytes.
  R.Size = std::clamp<int64_t>(R.Size, 0, std::max<int64_t>(0, int64_t(bytes_.size()) - R.At));
  runs_.push_back(R);
  loaded_.emplace_back(R.Size > 0 ? size_t((R.File + R.Size - 1) / kPage - R.File / kPage + 1) : 0, false);
}

void LazyBlocks::need(int64_t Position, uint64_t Count) {
  if (Position < 1 || Count == 0) return;
  const int64_t lo = Position - 1;
  const int64_t hi = lo + int64_t(std::min<uint64_t>(Count, uint64_t(INT64_MAX - lo)));
  const int64_t headEnd = headAt_ + int64_t(head_.size());
  for (size_t k = 0; k < runs_.size(); ++k) {
    const Run& r = runs_[k];
    const int64_t a = std::max(lo, r.At), b = std::min(hi, r.At + r.Size);
    if (a >= b) continue;
    int64_t first = r.File + (a - r.At);
    const int64_t last = r.File + (b - r.At) - 1;
    // The part the head holds is copied as asked; the head lies at the run's start, if anywhere.
    if (first >= headAt_ && first < headEnd) {
      const int64_t to = std::min(last + 1, headEnd);
      std::memcpy(bytes_.data() + (r.At + first - r.File), head_.data() + (first - headAt_), size_t(to - first));
      written_ = std::max(written_, r.At + to - r.File);
      first = to;
    }
    if (first > last) continue;
    // The rest by whole pages not read yet, one read for a run of them, from where the head ends.
    const int64_t firstPage = r.File / kPage;
    std::vector<bool>& loaded = loaded_[k];
    for (int64_t page = first / kPage; page <= last / kPage;) {
      if (loaded[size_t(page - firstPage)]) {
        ++page;
        continue;
      }
      int64_t end = page;
      while (end + 1 <= last / kPage && !loaded[size_t(end + 1 - firstPage)]) ++end;
      const int64_t from = std::max({r.File, page * kPage, headAt_ <= r.File ? std::max(headEnd, r.File) : r.File});
      const int64_t to = std::min(r.File + r.Size, (end + 1) * kPage);
      if (from < to && stream_.Seek(from, soBeginning) == from) {
        written_ = std::max(written_, r.At + to - r.File);
        stream_.Read(bytes_.data() + (r.At + from - r.File), to - from);
      }
      for (int64_t p = page; p <= end; ++p) loaded[size_t(p - firstPage)] = true;
      page = end + 1;
    }
  }
}

}  // namespace vep::meta::detail
