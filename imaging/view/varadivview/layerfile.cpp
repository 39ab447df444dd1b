// Layer files: every layer of a view with its settings and its picture in one
// stream. A 25-byte header ("VARADIVLAYERS", version, storage, layer count),
// one record per layer, then the pictures; each record ends with the
// absolute position of its picture in the stream that holds the file, so a
// layer file embedded in a larger stream counts from that stream's start.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/ieformats.h"
#include "imaging/io/varadivio.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/bytereader.h"
#include "platform/sysutils.h"
#include "platform/zstreams.h"

namespace {

constexpr char kMagic[13] = {'V', 'A', 'R', 'A', 'D', 'I', 'V', 'L', 'A', 'Y', 'E', 'R', 'S'};
constexpr int32_t kVersion = 6;
// Storage values of the pictures besides the file types.
constexpr int32_t kZipRaw = -1, kPlainRaw = -2;

// The fewest bytes a record of a version can take (no name, no user data):
// what a layer count is checked against before anything is read for it.
int64_t smallestRecord(int32_t version) {
  if (version <= 2) return 43;
  if (version == 3) return 55;
  if (version <= 5) return 56;
  return 57;
}

[[noreturn]] void tableError(const char* what) {
  // The toolkit's read error, as a record cut short would give.
  throw EReadError(std::string("Layer file: ") + what);
}

// One layer record as stored; fields of later versions keep their "absent"
// marks when the file's version lacks them.
struct StoredLayer {
  uint8_t visible = 1, visibleBox = 1, clipToBase = 0, locked = 0, magnify = 0;
  int32_t opacity = 255, offsetX = 0, offsetY = 0, width = 0, height = 0;
  double magnifyRate = 2;
  uint8_t magnifyShape = 0, magnifySource = 1, operation = 0;
  uint8_t resizeFilter = 0, useResizeFilter = 0, isMask = 0, selectable = 1, drawOuter = 0;
  std::string name;
  std::vector<uint8_t> userData;
  int64_t position = 0;
};

// Reads a record's fields, each checked against the bytes left.
bool readRecord(vep::detail::StreamByteReader& in, int32_t version, StoredLayer& r) {
  int32_t userLen = 0;
  bool ok = in.value(r.visible) && in.value(r.visibleBox) && in.value(r.opacity) && in.value(r.offsetX) &&
            in.value(r.offsetY) && in.value(r.clipToBase) && in.value(r.locked) && in.value(r.magnify) &&
            in.value(r.magnifyRate) && in.value(r.magnifyShape);
  if (ok && version >= 3) ok = in.value(r.magnifySource);
  ok = ok && in.value(r.operation) && in.value(r.width) && in.value(r.height);
  if (ok && version >= 3) {
    // Lengths are checked against what is there before anything is allocated
    // for them (the name's by the string reader itself).
    ok = in.value(r.resizeFilter) && in.value(r.useResizeFilter) && IEStreamReadAnsiString(in.stream(), r.name);
    in.resync();
    if (!ok || !in.value(userLen) || userLen < 0 || userLen > in.remaining()) return false;
    ok = in.block(userLen, r.userData) && in.value(r.isMask);
  }
  if (ok && version >= 4) ok = in.value(r.selectable);
  if (ok && version >= 6) ok = in.value(r.drawOuter);
  return ok && in.value(r.position);
}

// A picture's bytes: the Int32 count M and M bytes at the recorded position.
// False for a position or count that runs past the stream.
bool rawPictureFits(vep::detail::StreamByteReader& in, int64_t position) {
  int32_t m = 0;
  return position >= 0 && in.seek(position) && in.i32(m) && m >= 0 && int64_t(m) <= in.remaining();
}

// The picture a "TIEBITMAPRAW" record holds, from its header.
struct RawShape {
  int32_t width = 0, height = 0, alignment = 0;
  TIEPixelFormat format = ieNoFormat;
  size_t headerSize = 0;
};

// Reads the header whose first bytes are in `head`: 0 while it is not
// complete, -1 for a header that is not one, 1 with Shape filled in.
int rawShape(const std::vector<uint8_t>& head, RawShape& shape) {
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, head.data() + at, 4);
    return v;
  };
  if (head.size() < 20) return 0;
  if (std::memcmp(head.data(), "TIEBITMAPRAW", 12) != 0) return -1;
  const int32_t paletteLen = i32(16);
  if (paletteLen < 0 || paletteLen > 256) return -1;
  const size_t fixed = 20 + 3 * size_t(paletteLen);
  // width, height, format, full, colour count, two doubles, four Int32, adjust, contrast, alignment
  shape.headerSize = fixed + 55;
  if (head.size() < shape.headerSize) return 0;
  shape.width = i32(fixed);
  shape.height = i32(fixed + 4);
  const uint8_t format = head[fixed + 8];
  shape.alignment = i32(fixed + 51);
  if (shape.width <= 0 || shape.height <= 0 || format == ieNoFormat || format >= IEPixelFormatCount ||
      shape.alignment < 8 || shape.alignment > 1024 || shape.alignment % 8 != 0)
    return -1;
  shape.format = TIEPixelFormat(format);
  return 1;
}

// The size of a record whose first bytes are in `head`, from its header; 0
// while the header is not complete, -1 for a header that is not one. A
// compressed picture may inflate to this size and no more.
int64_t rawRecordSize(const std::vector<uint8_t>& head) {
  RawShape shape;
  if (const int got = rawShape(head, shape); got <= 0) return got;
  const int64_t rows =
      int64_t(IEBitmapRowLen(shape.width, IEPixelFormat2BitCount[shape.format], shape.alignment)) * shape.height;
  const int64_t alphaRows = int64_t(IEBitmapRowLen(shape.width, 8, 32)) * shape.height;
  return int64_t(shape.headerSize) + rows + 1 + alphaRows + 1;
}

// Whether the record whose header is in `head`, read up to Position, held
// no alpha channel: its reader stops right after the has-alpha flag then,
// where a record with alpha goes on with the alpha rows.
bool rawRecordLacksAlpha(const std::vector<uint8_t>& head, int64_t Position) {
  RawShape shape;
  if (rawShape(head, shape) <= 0) return false;
  const int64_t rows =
      int64_t(IEBitmapRowLen(shape.width, IEPixelFormat2BitCount[shape.format], shape.alignment)) * shape.height;
  return Position == int64_t(shape.headerSize) + rows + 1;
}

// Whether Spare's storage is what Allocate would make for a record of Shape
// in Fresh, a layer's new bitmap: the same place, size, format and row
// alignment, and nothing a new one would not have (no palette, a toolkit
// bitmap as new ones are). Then Fresh can take those rows over instead of
// allocating and clearing its own.
bool storageFits(TIEBitmap& spare, TIEBitmap& fresh, const RawShape& shape) {
  if (spare.Location != fresh.Location || spare.TBitmapEncapsulated != fresh.TBitmapEncapsulated ||
      spare.GetWidth() != shape.width || spare.GetHeight() != shape.height || spare.GetPixelFormat() != shape.format ||
      spare.GetRowAlignment() != fresh.GetRowAlignment() || spare.GetPaletteLen() != 0)
    return false;
  if (spare.Location == ieTBitmap) {
    TBitmap* t = spare.GetTBitmap();
    return spare.TBitmapEncapsulated && t && t->PaletteSize() == 0 && t->TransparentMode() == tmAuto &&
           !t->Transparent() && !t->BottomUp();
  }
  // Memory rows stay in memory at this size (larger ones go to a file).
  return spare.Location == ieMemory && spare.MinFileSize == fresh.MinFileSize &&
         int64_t(spare.GetRowLen()) * spare.GetHeight() <= fresh.MinFileSize;
}

// Whether an alpha channel is what the record's reader would make new for
// a bitmap of Owner's place (its memory is taken over then).
bool likeNewAlpha(TIEBitmap& a, TIEBitmap& owner) {
  const TIEBitmap made;
  return a.IsAlphaChannel() && !a.TBitmapEncapsulated && a.Location == ieMemory &&
         (owner.Location == ieTBitmap || owner.Location == ieMemory) && a.GetPixelFormat() == ie8g &&
         a.GetPaletteLen() == 0 && a.GetRowAlignment() == made.GetRowAlignment() &&
         a.MinFileSize == made.MinFileSize && a.AccessMode == made.AccessMode && a.BWConversion == made.BWConversion &&
         a.AllocMethod == made.AllocMethod && a.UndoTag == made.UndoTag &&
         a.PaletteColorCount == made.PaletteColorCount && a.RangeMin == made.RangeMin &&
         a.RangeMax == made.RangeMax && a.ChannelOffsetRed == made.ChannelOffsetRed &&
         a.ChannelOffsetGreen == made.ChannelOffsetGreen && a.ChannelOffsetBlue == made.ChannelOffsetBlue &&
         a.AdjustEnabled == made.AdjustEnabled && a.Contrast == made.Contrast;
}

// The stored bytes of one picture: a window over the file's stream that
// ends where the picture does, so a damaged zlib stream cannot read into the
// next picture, and the bytes are not copied first.
class PictureWindow : public TStream {
 public:
  PictureWindow(TStream& s, int64_t start, int64_t size) : s_(s), start_(start), size_(size) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min(Count, size_ - pos_);
    if (n <= 0) return 0;
    s_.SetPosition(start_ + pos_);
    const int64_t got = s_.Read(Buffer, n);
    if (got > 0) pos_ += got;
    return got;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t to = Origin == soBeginning ? Offset : Origin == soCurrent ? pos_ + Offset : size_ + Offset;
    pos_ = std::clamp<int64_t>(to, 0, size_);
    return pos_;
  }
  int64_t GetSize() override { return size_; }

 private:
  TStream& s_;
  int64_t start_, size_, pos_ = 0;
};

// A compressed picture read as its raw record, inflating as the bitmap takes
// its rows (no copy of the whole record is made). Its size is what the
// record's header says it holds, capped by the decoders' limit and by what
// the stored bytes could ever inflate to, so the bitmap's reader checks its
// rows against that before it allocates anything.
class InflatedRecord : public TStream {
 public:
  explicit InflatedRecord(TStream& compressed)
      // Deflate cannot expand a byte to much more than a thousand.
      : mostPossible_(compressed.GetSize() * 1100 + 1024), z_(compressed) {}

  // Reads the record's header (at most 847 bytes); false when it is not one.
  bool start() {
    head_.resize(20);
    if (z_.Read(head_.data(), 20) < 20) return false;
    const int32_t paletteLen = int32_t(uint32_t(head_[16]) | uint32_t(head_[17]) << 8 | uint32_t(head_[18]) << 16 |
                                       uint32_t(head_[19]) << 24);
    if (paletteLen < 0 || paletteLen > 256) return false;
    const size_t whole = size_t(20 + 3 * paletteLen + 55);
    head_.resize(whole);
    if (z_.Read(head_.data() + 20, int64_t(whole) - 20) < int64_t(whole) - 20) return false;
    const int64_t limit = rawRecordSize(head_);
    if (limit <= 0 || limit > ie::maxDecodeBytes()) return false;
    size_ = std::min(limit, mostPossible_);
    inflated_ = int64_t(whole);
    return true;
  }
  const std::vector<uint8_t>& head() const { return head_; }
  // True when nothing follows the record: a stream that goes on past what
  // its record holds (a zlib bomb) is refused without inflating it.
  bool endsHere() { return chunkAt_ == chunkEnd_ && !refill() && z_.AtEnd(); }

  int64_t Read(void* Buffer, int64_t Count) override {
    Count = std::min(Count, size_ - pos_);
    if (Count <= 0) return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    if (pos_ < int64_t(head_.size())) {
      done = std::min(Count, int64_t(head_.size()) - pos_);
      std::memcpy(out, head_.data() + pos_, size_t(done));
    }
    while (done < Count) {
      if (chunkAt_ == chunkEnd_ && Count - done >= kDirect) {
        // A large read (a picture's rows in one block) inflates straight into
        // the caller's memory; zlib then copies only its last 32 KB aside.
        const int64_t got = z_.Read(out + done, Count - done);
        if (got <= 0) break;
        inflated_ += got;
        done += got;
        continue;
      }
      if (chunkAt_ == chunkEnd_ && !refill()) break;
      const int64_t n = std::min(Count - done, chunkEnd_ - chunkAt_);
      std::memcpy(out + done, chunk_.data() + chunkAt_, size_t(n));
      chunkAt_ += n;
      done += n;
    }
    pos_ += done;
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soCurrent && Offset == 0) return pos_;
    if (Origin == soEnd && Offset == 0) return size_;
    if (Origin == soBeginning && Offset == pos_) return pos_;
    throw EReadError("Layer file: a compressed picture is read in order");
  }
  int64_t GetSize() override { return size_; }

 private:
  // zlib inflates into large blocks (rows one by one would make it copy every
  // byte into its window as well); the reader takes its rows from them. The
  // block never reaches beyond the record's size and one byte.
  bool refill() {
    const int64_t want = std::min<int64_t>(kChunk, size_ + 1 - inflated_);
    if (want <= 0) return false;
    if (chunk_.empty()) chunk_.resize(size_t(std::min<int64_t>(kChunk, size_ + 1)));
    const int64_t got = z_.Read(chunk_.data(), want);
    chunkAt_ = 0;
    chunkEnd_ = std::max<int64_t>(got, 0);
    inflated_ += chunkEnd_;
    return chunkEnd_ > 0;
  }
  static constexpr int64_t kChunk = 1 << 20, kDirect = 1 << 16;
  int64_t mostPossible_;
  TZDecompressionStream z_;
  std::vector<uint8_t> head_;
  std::vector<uint8_t> chunk_;
  int64_t chunkAt_ = 0, chunkEnd_ = 0, inflated_ = 0;
  int64_t size_ = 0, pos_ = 0;
};

// Whether pictures can be kept as files of type T: a registered format that
// reads (Writing: writes) one picture, and none of the view's own
// containers (a layer file holding layer files would read itself forever).
bool pictureType(int32_t t, bool writing) {
  if (t == 25 || t == 26 || t == 27) return false;
  const TIEFileFormatInfo* info = IEFileFormatGetInfo(t);
  return info && (writing ? info->WriteFunction != nullptr : info->ReadFunction != nullptr);
}

// A layer shaped like LayersAdd makes it from Model (same storage, a toolkit
// bitmap of its own when Model wraps one), but without pixels yet.
TIELayer* unsizedLayer(TVaradIvView* view, TIEBitmap* model) {
  auto* layer = new TIELayer(view, false, nullptr);
  if (model->Location == ieTBitmap && model->TBitmapEncapsulated && model->GetTBitmap()) {
    auto* toolkit = new TBitmap();
    toolkit->SetPixelFormat(model->GetTBitmap()->PixelFormat());
    layer->Bitmap->EncapsulateTBitmap(toolkit, false);
  } else {
    layer->Bitmap->Location = model->Location;
  }
  return layer;
}

}  // namespace

bool IEIsLayersStream(TStream& Stream) noexcept {
  ie::KeepStreamPosition keep(Stream);
  try {
    // The whole 25-byte header must be there: a stream shorter than it is no layer file.
    char head[25];
    if (Stream.Read(head, sizeof head) != int64_t(sizeof head) || std::memcmp(head, kMagic, sizeof kMagic) != 0)
      return false;
    int32_t version = 0;
    std::memcpy(&version, head + 13, 4);
    return version > 0;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Writing

void TVaradIvView::LayersSaveToStream(TStream& Stream, int32_t Storage) {
  if (Storage == 1) Storage = 8;  // TIFF pictures are written as PNG
  if (Storage != kZipRaw && Storage != kPlainRaw && !pictureType(Storage, true))
    throw EWriteError(Format("Layer file: pictures cannot be kept as file type %d", int(Storage)));
  const int savedCurrent = layersCurrent_;
  const bool savedSelectableOnly = LayersSelectableOnly;
  // Every layer must be able to become current while its picture is written.
  LayersSelectableOnly = false;
  struct Restore {
    TVaradIvView& v;
    int current;
    bool selectableOnly;
    ~Restore() {
      try {
        v.SetLayersCurrent(current);
      } catch (...) {
      }
      v.LayersSelectableOnly = selectableOnly;
    }
  } restore{*this, savedCurrent, savedSelectableOnly};
  syncLayers();

  const int32_t count = GetLayersCount();
  ie::view::RecordWriter header;
  header.raw(kMagic, sizeof kMagic);
  header.put(kVersion);
  header.put(Storage);
  header.put(count);
  Stream.WriteBuffer(header.bytes.data(), int64_t(header.bytes.size()));

  std::vector<int64_t> slots(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TIELayer* l = layers_[size_t(i)];
    ie::view::RecordWriter w;
    w.put(uint8_t(l->IsVisible));
    w.put(uint8_t(l->VisibleBox));
    w.put(l->Opacity);
    w.put(l->OffsetX);
    w.put(l->OffsetY);
    w.put(uint8_t(l->ClipToBase));
    w.put(uint8_t(l->Locked));
    w.put(uint8_t(l->Magnify));
    w.put(l->MagnifyRate);
    w.put(l->MagnifyShape);
    w.put(l->MagnifySource);
    w.put(l->Operation);
    w.put(l->Width);
    w.put(l->Height);
    w.put(uint8_t(l->ResizeFilter));
    w.put(uint8_t(l->UseResizeFilter));
    Stream.WriteBuffer(w.bytes.data(), int64_t(w.bytes.size()));
    if (!IEStreamWriteAnsiString(Stream, l->LayerName)) throw EWriteError("Stream write error");
    ie::view::RecordWriter tail;
    const int32_t userLen = l->UserData && l->UserDataLen > 0 ? l->UserDataLen : 0;
    tail.put(userLen);
    if (userLen > 0) tail.raw(l->UserData, size_t(userLen));
    tail.put(uint8_t(l->IsMaskLayer));
    tail.put(uint8_t(l->Selectable));
    tail.put(uint8_t(l->DrawOuter));
    Stream.WriteBuffer(tail.bytes.data(), int64_t(tail.bytes.size()));
    slots[size_t(i)] = Stream.Position();
    const int64_t placeholder = 0;  // the picture's position, filled in below
    Stream.WriteBuffer(&placeholder, 8);
  }

  for (int32_t i = 0; i < count; ++i) {
    const int64_t here = Stream.Position();
    Stream.SetPosition(slots[size_t(i)]);
    const int32_t halves[2] = {int32_t(uint32_t(uint64_t(here))), int32_t(uint32_t(uint64_t(here) >> 32))};
    Stream.WriteBuffer(halves, 8);
    Stream.SetPosition(here);
    SetLayersCurrent(i);
    TIEBitmap* bmp = ieBitmap_;
    if (Storage == kZipRaw || Storage == kPlainRaw) {
      TMemoryStream picture;
      // Room for about half the rows (all of an alpha channel's): enough for
      // most compressed pictures; growing beyond it is only slower.
      int64_t estimate = int64_t(bmp->GetHeight()) * bmp->GetRowLen() / 2;
      if (bmp->HasAlphaChannel()) {
        TIEBitmap* a = bmp->GetAlphaChannel();
        estimate += int64_t(a->GetHeight()) * a->GetRowLen();
      }
      if (estimate > 0 && estimate < IEGetPhysicalMemory(true)) {
        try {
          picture.Bytes().reserve(size_t(estimate));
        } catch (const std::exception&) {
        }
      }
      if (Storage == kZipRaw) {
        TZCompressionStream z(zcDefault, picture);
        bmp->SaveRawToStream(nullptr, &z);
        z.Finish();
      } else {
        bmp->SaveRawToStream(nullptr, &picture);
      }
      // The count is an Int32: a picture beyond it cannot be stored, and
      // must not be written with a count that wraps.
      if (picture.GetSize() > INT32_MAX)
        throw EWriteError(Format("Layer file: the picture of layer %d takes %lld bytes, more than a record holds", i,
                                 static_cast<long long>(picture.GetSize())));
      const int32_t m = int32_t(picture.GetSize());
      Stream.WriteBuffer(&m, 4);
      IECopyStream(Stream, picture, 0);  // all of it, from its start
    } else {
      TVaradIvIO* io = GetIO();
      TIOParamsVals& p = *io->Params;
      switch (bmp->GetPixelFormat()) {
        case ie1g:
          p.BitsPerSample = 1;
          p.SamplesPerPixel = 1;
          break;
        case ie8g:
          p.BitsPerSample = 8;
          p.SamplesPerPixel = 1;
          p.JPEGColorSpace = 1;
          break;
        default:
          p.BitsPerSample = 8;
          p.SamplesPerPixel = 3;
          p.JPEGColorSpace = 2;
          break;
      }
      io->Aborting = false;
      io->SaveToStream(Stream, Storage);
      // A picture the component could not write would be a layer lost
      // without a word: the file is not finished.
      if (io->Aborting)
        throw EWriteError(Format("Layer file: the picture of layer %d could not be written as file type %d", i,
                                 int(Storage)));
    }
    Stream.Seek(0, soEnd);
  }
}

// ---------------------------------------------------------------------------
// Reading

bool TVaradIvView::LayersLoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return LayersLoadFromStream(file);
}

bool TVaradIvView::LayersLoadFromStream(TStream& Stream) {
  // Until the table is read whole, every refusal leaves the stream where it was.
  vep::detail::RewindUnlessKept rewind(Stream);
  vep::detail::StreamByteReader in(Stream);
  char magic[sizeof kMagic];
  if (!in.readRaw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return false;
  int32_t version = 0, storage = 0, count = 0;
  if (!in.i32(version) || !in.i32(storage) || !in.i32(count)) tableError("stream read error");

  if (version <= 0) {
    rewind.keep();
    layersSizeToIO();
    Update();
    return false;
  }

  // The whole table is read and checked before the view changes: counts and
  // lengths against the bytes that are there, positions inside the stream.
  std::vector<StoredLayer> table;
  if (count < 0 || int64_t(count) * smallestRecord(version) > in.remaining())
    tableError("the layer count runs past the end");
  table.resize(size_t(count));
  for (StoredLayer& r : table)
    if (!readRecord(in, version, r)) tableError("stream read error");
  const int64_t afterTable = in.position();
  const bool raw = storage == kZipRaw || storage == kPlainRaw;
  for (const StoredLayer& r : table)
    if (raw ? !rawPictureFits(in, r.position) : (r.position < 0 || r.position > in.end()))
      tableError("a picture position lies outside the stream");
  if (!in.seek(afterTable)) tableError("stream read error");
  rewind.keep();

  // The layers above 0 go as LayersRemove takes them, but are freed only
  // when the load ends: a picture of the same size and format takes over the
  // rows of one of their bitmaps (and its alpha channel) instead of having
  // new ones allocated and cleared.
  std::vector<TIELayer*> spare;
  struct FreeSpare {
    std::vector<TIELayer*>& layers;
    ~FreeSpare() {
      for (TIELayer* l : layers) delete l;
    }
  } freeSpare{spare};
  auto takeSpareRows = [&](int index, TIEBitmap* bmp, const std::vector<uint8_t>& head) {
    RawShape shape;
    if (rawShape(head, shape) <= 0) return;
    // The layer that had this place first (a file loaded again fits it with
    // its alpha channel), then any other; they were removed from the top down.
    std::vector<TIELayer*> order;
    const size_t samePlace = spare.size() - size_t(index);
    if (size_t(index) <= spare.size()) order.push_back(spare[samePlace]);
    for (TIELayer* l : spare)
      if (order.empty() || l != order[0]) order.push_back(l);
    for (TIELayer* l : order) {
      if (!storageFits(*l->Bitmap, *bmp, shape)) continue;
      bmp->SwapStorage(*l->Bitmap);
      bitmap_ = bmp->Location == ieTBitmap && bmp->TBitmapEncapsulated ? bmp->GetTBitmap() : nullptr;
      if (bmp->HasAlphaChannel() && !likeNewAlpha(*bmp->GetAlphaChannel(), *bmp))
        bmp->RemoveAlphaChannel(false, Background());
      return;
    }
  };

  // A picture that does not load leaves its layer in the background colour and
  // the load answers False: a lost picture is not reported as a success.
  bool allLoaded = true;
  try {
    syncLayers();
    spare.reserve(layers_.size());
    for (int i = GetLayersCount() - 1; i > 0; --i) removeLayers(i, &spare);
    for (int32_t i = 0; i < count; ++i) {
      const StoredLayer& r = table[size_t(i)];
      TIEBitmap* model = ieBitmap_;
      if (i > 0) {
        // A new current layer; its pixels come from the file, and only a
        // picture that does not load leaves it as the previous layer's twin.
        layers_.push_back(unsizedLayer(this, model));
        SetLayersCurrent(GetLayersCount() - 1);
      }
      TIELayer* l = layers_[size_t(i)];
      l->IsVisible = r.visible != 0;
      l->VisibleBox = r.visibleBox != 0;
      l->Opacity = r.opacity;
      l->OffsetX = r.offsetX;
      l->OffsetY = r.offsetY;
      l->ClipToBase = r.clipToBase != 0;
      l->Locked = r.locked != 0;
      l->Magnify = r.magnify != 0;
      l->MagnifyRate = r.magnifyRate;
      l->MagnifyShape = r.magnifyShape;
      l->Operation = r.operation;
      l->Width = r.width;
      l->Height = r.height;
      if (version >= 3) {
        l->MagnifySource = r.magnifySource;
        l->ResizeFilter = r.resizeFilter <= rfProjectWB ? TResampleFilter(r.resizeFilter) : rfNone;
        l->UseResizeFilter = r.useResizeFilter != 0;
        l->LayerName = r.name;
        if (l->UserDataLen > 0) std::free(l->UserData);
        l->UserData = nullptr;
        l->UserDataLen = 0;
        if (!r.userData.empty()) {
          l->UserData = std::malloc(r.userData.size());
          if (!l->UserData) throw EOutOfMemory("Layer file: no memory for a layer's user data");
          std::memcpy(l->UserData, r.userData.data(), r.userData.size());
          l->UserDataLen = int32_t(r.userData.size());
        }
        l->IsMaskLayer = r.isMask != 0;
      }
      if (version >= 4) l->Selectable = r.selectable != 0;
      if (version >= 6) l->DrawOuter = r.drawOuter != 0;
      l->ScreenRect = TRect();
      l->Rotate = 0;

      const int64_t resume = Stream.Position();
      Stream.SetPosition(r.position);
      SetLayersCurrent(i);
      TIEBitmap* bmp = ieBitmap_;
      bool loaded = false;
      if (storage == kZipRaw || storage == kPlainRaw) {
        int32_t m = 0;
        Stream.ReadBuffer(&m, 4);
        PictureWindow stored(Stream, r.position + 4, m);
        // A record without an alpha channel must not leave the layer's old one
        // behind, nor one taken over from a spare layer below: the bitmap's
        // reader keeps a channel where the bitmap keeps its storage.
        bmp->RemoveAlphaChannel(false, Background());
        auto dropAlphaTheRecordLacks = [&](const std::vector<uint8_t>& head, int64_t position) {
          if (bmp->HasAlphaChannel() && rawRecordLacksAlpha(head, position))
            bmp->RemoveAlphaChannel(false, Background());
        };
        if (storage == kZipRaw) {
          InflatedRecord record(stored);
          if (record.start()) {
            if (i > 0) takeSpareRows(i, bmp, record.head());
            loaded = bmp->LoadRawFromStream(nullptr, &record);
            dropAlphaTheRecordLacks(record.head(), record.Position());
            loaded = loaded && record.endsHere();
          }
        } else {
          std::vector<uint8_t> head(size_t(std::clamp<int64_t>(m, 0, 20 + 3 * 256 + 55)));
          head.resize(size_t(std::max<int64_t>(stored.Read(head.data(), int64_t(head.size())), 0)));
          stored.SetPosition(0);
          if (i > 0) takeSpareRows(i, bmp, head);
          loaded = bmp->LoadRawFromStream(nullptr, &stored);
          dropAlphaTheRecordLacks(head, stored.Position());
        }
      } else if (pictureType(storage, false)) {
        TVaradIvIO* io = GetIO();
        const bool native = io->GetNativePixelFormat();
        // A mask's grey pixels stay 8-bit.
        if (l->IsMaskLayer) io->SetNativePixelFormat(true);
        io->Aborting = false;
        io->LoadFromStreamAsType(Stream, storage);
        io->SetNativePixelFormat(native);
        loaded = !io->Aborting;
        bmp = ieBitmap_;
      }
      if (!loaded) {
        allLoaded = false;
        if (i > 0 || bmp->IsEmpty()) {
          // What a new layer holds before its picture: the previous layer's
          // size and format, in the background colour.
          const TIEPixelFormat pf = model->GetPixelFormat() == ieNoFormat ? ie24RGB : model->GetPixelFormat();
          if (bmp->Allocate(std::max(model->GetWidth(), 1), std::max(model->GetHeight(), 1), pf))
            bmp->Fill(double(uint32_t(Background())));
          bmp->RemoveAlphaChannel(false, Background());
        }
      }
      Stream.SetPosition(resume);
    }
  } catch (...) {
    layersSizeToIO();
    Update();
    throw;
  }
  layersSizeToIO();
  Update();
  return allLoaded;
}

void TVaradIvView::layersSizeToIO() {
  if (!io_) return;
  TIEBitmap* base = layers_[0]->Bitmap;
  io_->Params->Width = io_->Params->OriginalWidth = base->GetWidth();
  io_->Params->Height = io_->Params->OriginalHeight = base->GetHeight();
}

namespace {
// Every field of a layer, its bitmap and user data copied, for putting it back later.
void copyWholeLayer(TIELayer& To, const TIELayer& From) {
  void* userData = nullptr;
  if (From.UserDataLen > 0) {
    userData = std::malloc(size_t(From.UserDataLen));
    if (!userData) throw EOutOfMemory("Layer file: no memory for a layer's user data");
    std::memcpy(userData, From.UserData, size_t(From.UserDataLen));
  }
  if (To.UserDataLen > 0) std::free(To.UserData);
  To.Assign(&From);
  To.UserData = userData;
  To.UserDataLen = From.UserDataLen;
  To.GUID = From.GUID;
  To.Rotate = From.Rotate;
  To.RotateCenterX = From.RotateCenterX;
  To.RotateCenterY = From.RotateCenterY;
}
}  // namespace

bool TVaradIvView::layersLoadWhole(TStream& Stream) {
  syncLayers();
  const int current = layersCurrent_;
  // Layer 0 stays the view's own object (its bitmap may be the legacy
  // bitmap's): a copy of it is kept. The layers above it are kept themselves,
  // out of the list, the top one first.
  TIELayer base(nullptr, false, nullptr);
  copyWholeLayer(base, *layers_[0]);
  std::vector<TIELayer*> above;
  struct FreeKept {
    std::vector<TIELayer*>& layers;
    ~FreeKept() {
      for (TIELayer* l : layers) delete l;
    }
  } freeKept{above};
  LockUpdate();
  for (int i = GetLayersCount() - 1; i > 0; --i) removeLayers(i, &above);
  UnlockUpdateNoRefresh();

  auto putBack = [&] {
    LockUpdate();
    while (layers_.size() > 1) {
      delete layers_.back();
      layers_.pop_back();
    }
    for (auto it = above.rbegin(); it != above.rend(); ++it) layers_.push_back(*it);
    above.clear();
    copyWholeLayer(*layers_[0], base);
    layersCurrent_ = current;
    ieBitmap_ = layers_[size_t(current)]->Bitmap;
    bitmap_ = ieBitmap_->Location == ieTBitmap && ieBitmap_->TBitmapEncapsulated ? ieBitmap_->GetTBitmap() : nullptr;
    CallBitmapChangeEvents();
    layersSizeToIO();
    UnlockUpdate();
  };
  bool loaded = false;
  try {
    loaded = LayersLoadFromStream(Stream);
  } catch (...) {
    putBack();
    throw;
  }
  if (!loaded) putBack();
  return loaded;
}
