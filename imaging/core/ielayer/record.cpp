// The TIELayer record: creation, reset, copy and its stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "imaging/core/ielayer.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/recordwriter.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace {
// Creates layers, copies them, and turns them into length-prefixed binary records and back. Saving
// gathers the fields in memory first, so that the length is known before anything is written;
// loading reads the body into a scratch layer and touches the real one only once the record has
// proved readable. The two methods share one field order and must be changed together. A layer
// owns its bitmap, and new identifiers come through a replaceable function pointer.
TIELayerGUID newGUID() {
  // A version-4 identifier from the system's random source.
  static thread_local std::mt19937_64 random{std::random_device{}() ^ (uint64_t(std::random_device{}()) << 32)};
  TIELayerGUID g;
  // Two 8-byte random words fill the 16 bytes.
  for (size_t i = 0; i < g.size(); i += 8) {
    uint64_t v = random();
    std::memcpy(g.data() + i, &v, 8);
  }
  // The high four bits become the version and the low four stay random: 0xAB turns into 0x4B.
  g[6] = uint8_t((g[6] & 0x0F) | 0x40);
  // The top two bits become binary 10, the standard variant: 0xFF turns into 0xBF.
  g[8] = uint8_t((g[8] & 0x3F) | 0x80);
  return g;
}

// A bounded reader over one record's bytes.
class RecordReader {
 public:
  // The bytes are borrowed, so the buffer has to outlive the reader.
  RecordReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  template <class T>
  bool get(T& v) {
    // pos_ never passes n_, so the subtraction cannot wrap. A failed read changes neither the
    // value nor the position.
    if (n_ - pos_ < sizeof(T)) return false;
    // Fields sit in the record without alignment, so they are copied bytewise instead of read
    // through a cast pointer.
    std::memcpy(&v, p_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool skip(size_t n) {
    if (n_ - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  // A length-prefixed text; the length is checked against the bytes left
  // before anything is allocated.
  bool text(std::string& s) {
    int32_t len = 0;
    if (!get(len) || len < 0 || uint64_t(len) > uint64_t(n_ - pos_)) return false;
    s.assign(reinterpret_cast<const char*>(p_ + pos_), size_t(len));
    pos_ += size_t(len);
    return true;
  }
  size_t pos() const { return pos_; }
  size_t size() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

void freeLayerBitmap(TIELayer& layer) {
  if (!layer.OwnsBitmap || !layer.Bitmap) return;
  // The toolkit bitmap has to be fetched while its wrapper still exists; it is then deleted
  // separately, since the layer owns both.
  TBitmap* toolkit = layer.Bitmap->TBitmapEncapsulated ? layer.Bitmap->GetTBitmap() : nullptr;
  delete layer.Bitmap;
  delete toolkit;
  layer.Bitmap = nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// TIELayer

namespace ie::detail {
TIELayerGUID (*layerGUIDSource)() = newGUID;
}  // namespace ie::detail

// The new bitmap copies only the shape of the given one, not its pixels. With UseBitmap the
// pointer may be null, as in the scratch layer of LoadFromStream, but methods that use the bitmap
// then must not be called.
TIELayer::TIELayer(TVaradIvView* Owner, bool UseBitmap, TIEBitmap* Bitmap_)
    : GUID(ie::detail::layerGUIDSource ? ie::detail::layerGUIDSource() : newGUID()), View(Owner) {
  if (UseBitmap) {
    Bitmap = Bitmap_;
  } else {
    Bitmap = new TIEBitmap();
    if (Bitmap_) {
      if (Bitmap_->Location == ieTBitmap && Bitmap_->TBitmapEncapsulated && Bitmap_->GetTBitmap()) {
        TBitmap* model = Bitmap_->GetTBitmap();
        auto* toolkit = new TBitmap();
        toolkit->SetPixelFormat(model->PixelFormat());
        toolkit->SetSize(model->Width(), model->Height());
        Bitmap->EncapsulateTBitmap(toolkit, false);
      } else {
        Bitmap->Location = Bitmap_->Location;
        // An empty model has no size to copy, so only its location is taken over.
        if (!Bitmap_->IsEmpty()) Bitmap->Allocate(Bitmap_->GetWidth(), Bitmap_->GetHeight(), Bitmap_->GetPixelFormat());
      }
    }
  }
  // Holds for both branches: a bitmap passed in is deleted with the layer, so the caller must not
  // delete it.
  OwnsBitmap = true;
  Reset();
}

TIELayer::~TIELayer() {
  freeLayerBitmap(*this);
  // The length decides ownership: data with a positive length must come from malloc, and a pointer
  // held with length 0 is not freed.
  if (UserDataLen > 0) std::free(UserData);
  delete AlphaCache;
}

void TIELayer::Reset() {
  Width = Height = 0;
  OffsetX = OffsetY = 0;
  IsVisible = VisibleBox = Selectable = true;
  Locked = false;
  Opacity = 255;
  ScreenRect = TRect();
  ClipToBase = false;
  Magnify = false;
  MagnifyRate = 2.0;
  MagnifyShape = 0;
  MagnifySource = 1;
  Operation = 0;
  UserData = nullptr;
  UserDataLen = 0;
  IsMaskLayer = false;
  DrawOuter = false;
  Rotate = 0;
  RotateCenterX = RotateCenterY = 0.5;
}

void TIELayer::Assign(const TIELayer* Source) {
  if (!Source || Source == this) return;
  Width = Source->Width;
  Height = Source->Height;
  // Copies into the layer's existing bitmap object, which therefore must not be null.
  Bitmap->Assign(Source->Bitmap);
  IsVisible = Source->IsVisible;
  VisibleBox = Source->VisibleBox;
  Selectable = Source->Selectable;
  Opacity = Source->Opacity;
  OffsetX = Source->OffsetX;
  OffsetY = Source->OffsetY;
  ScreenRect = Source->ScreenRect;
  ClipToBase = Source->ClipToBase;
  Locked = Source->Locked;
  Magnify = Source->Magnify;
  MagnifyRate = Source->MagnifyRate;
  MagnifyShape = Source->MagnifyShape;
  MagnifySource = Source->MagnifySource;
  Operation = Source->Operation;
  UserData = Source->UserData;
  ResizeFilter = Source->ResizeFilter;
  UseResizeFilter = Source->UseResizeFilter;
  LayerName = Source->LayerName;
  IsMaskLayer = Source->IsMaskLayer;
  DrawOuter = Source->DrawOuter;
}

void TIELayer::SetRotate(double Angle) {
  bool whole = std::trunc(Angle) == Angle;
  // 720 and -360 are stored as 0, but 450 stays 450: other angles are not reduced to one turn.
  Rotate = whole && std::fmod(Angle, 360.0) == 0 ? 0 : Angle;
}

int TIELayer::GetWidth() { return Width != 0 ? Width : Bitmap->GetWidth(); }
int TIELayer::GetHeight() { return Height != 0 ? Height : Bitmap->GetHeight(); }

// The layer needs a bitmap when SaveBitmap is set. Without one in the record, the record takes 123
// bytes plus the name, so a 5-character name gives 128.
void TIELayer::SaveToStream(TStream& Stream, bool SaveBitmap) {
  ie::detail::RecordWriter w;
  w.put(int32_t(0));  // the length, set below
  w.bytes.insert(w.bytes.end(), GUID.begin(), GUID.end());
  w.put(Width);
  w.put(Height);
  w.put(uint8_t(IsVisible));
  w.put(uint8_t(VisibleBox));
  w.put(uint8_t(Selectable));
  w.put(Opacity);
  w.put(OffsetX);
  w.put(OffsetY);
  w.put(int32_t(ScreenRect.Left));
  w.put(int32_t(ScreenRect.Top));
  w.put(int32_t(ScreenRect.Right));
  w.put(int32_t(ScreenRect.Bottom));
  w.put(uint8_t(ClipToBase));
  w.put(uint8_t(Locked));
  w.put(uint8_t(Magnify));
  // Filler that LoadFromStream skips by the same count, as it does the 6 bytes further down.
  w.zeros(7);
  w.put(MagnifyRate);
  w.put(MagnifyShape);
  w.put(MagnifySource);
  w.zeros(6);
  w.put(Operation);
  // The record keeps a pointer's 4 bytes; a pointer value is never written to a stream.
  w.put(int32_t(0));
  w.put(uint8_t(ResizeFilter));
  w.put(uint8_t(UseResizeFilter));
  // The name is stored as a byte count and then its bytes, without a terminator.
  w.put(int32_t(LayerName.size()));
  w.bytes.insert(w.bytes.end(), LayerName.begin(), LayerName.end());
  w.put(uint8_t(IsMaskLayer));
  w.put(uint8_t(DrawOuter));
  w.put(Rotate);
  w.put(RotateCenterX);
  w.put(RotateCenterY);
  w.put(uint8_t(SaveBitmap ? 1 : 0));
  // Stays empty when no bitmap is wanted. The bitmap data has no length of its own: it runs from
  // the flag above to the end of the record.
  TMemoryStream raw;
  if (SaveBitmap) Bitmap->SaveRawToStream(nullptr, &raw);
  int64_t total = int64_t(w.bytes.size()) + raw.GetSize();
  int32_t length = int32_t(total);
  // Fills in the placeholder at the front; the stored length includes these 4 bytes.
  std::memcpy(w.bytes.data(), &length, 4);
  Stream.WriteBuffer(w.bytes.data(), int64_t(w.bytes.size()));
  if (raw.GetSize() > 0) Stream.WriteBuffer(raw.Memory(), raw.GetSize());
}

bool TIELayer::LoadFromStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  // Ends in a throw, so the code after a call to it needs no return.
  auto refuse = [&](const char* why) {
    Stream.Seek(start, soBeginning);
    throw EReadError(std::string("Layer record: ") + why);
  };
  int32_t length = 0;
  if (Stream.Read(&length, 4) != 4) refuse("stream read error");
  // The length counts itself; the rest must be there before anything is allocated.
  if (length < 4 || int64_t(length) - 4 > Stream.GetSize() - Stream.Position()) refuse("stream read error");
  // A length of exactly 4 gives an empty body, which passes here and is refused at the first
  // field.
  std::vector<uint8_t> body(size_t(length - 4));
  if (!body.empty() && Stream.Read(body.data(), int64_t(body.size())) != int64_t(body.size()))
    refuse("stream read error");
  RecordReader r(body.data(), body.size());
  // Has no view and no bitmap, so its destructor has nothing to free, and a refused record leaves
  // the real layer as it was.
  TIELayer l(nullptr, true, nullptr);
  // Flags are read as bytes and compared with 0 later, because a bool must not receive an
  // arbitrary byte value.
  uint8_t visible = 0, box = 0, selectable = 0, clip = 0, locked = 0, magnify = 0, filter = 0, useFilter = 0, mask = 0,
          outer = 0, hasBitmap = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0, userData = 0;
  // The chain stops at the first field that does not fit. Its order and widths must match
  // SaveToStream exactly, as the record carries no field tags.
  bool ok = r.get(l.GUID) && r.get(l.Width) && r.get(l.Height) && r.get(visible) && r.get(box) &&
            r.get(selectable) && r.get(l.Opacity) && r.get(l.OffsetX) && r.get(l.OffsetY) && r.get(left) &&
            r.get(top) && r.get(right) && r.get(bottom) && r.get(clip) && r.get(locked) && r.get(magnify) &&
            r.skip(7) && r.get(l.MagnifyRate) && r.get(l.MagnifyShape) && r.get(l.MagnifySource) && r.skip(6) &&
            r.get(l.Operation) && r.get(userData) && r.get(filter) && r.get(useFilter) && r.text(l.LayerName) &&
            r.get(mask) && r.get(outer) && r.get(l.Rotate) && r.get(l.RotateCenterX) && r.get(l.RotateCenterY) &&
            r.get(hasBitmap);
  if (!ok) refuse("stream read error");
  (void)userData;  // a pointer of the run that wrote it: never read back
  if (hasBitmap) {
    TIEMemStream raw(body.data() + r.pos(), int64_t(r.size() - r.pos()));
    // Decoded into a separate bitmap first, so that unreadable data cannot spoil the layer's own.
    // A record without a bitmap leaves the present one in place.
    TIEBitmap loaded;
    if (!loaded.LoadRawFromStream(nullptr, &raw)) refuse("bitmap unreadable");
    Bitmap->Assign(&loaded);
  }
  // No check refuses the record from here on. The view and the user data keep their values.
  GUID = l.GUID;
  Width = l.Width;
  Height = l.Height;
  IsVisible = visible != 0;
  VisibleBox = box != 0;
  Selectable = selectable != 0;
  Opacity = l.Opacity;
  OffsetX = l.OffsetX;
  OffsetY = l.OffsetY;
  ScreenRect = TRect(left, top, right, bottom);
  ClipToBase = clip != 0;
  Locked = locked != 0;
  Magnify = magnify != 0;
  MagnifyRate = l.MagnifyRate;
  MagnifyShape = l.MagnifyShape;
  MagnifySource = l.MagnifySource;
  Operation = l.Operation;
  // An unknown filter number becomes rfNone instead of refusing the whole record.
  ResizeFilter = filter <= rfProjectWB ? TResampleFilter(filter) : rfNone;
  UseResizeFilter = useFilter != 0;
  LayerName = l.LayerName;
  IsMaskLayer = mask != 0;
  DrawOuter = outer != 0;
  Rotate = l.Rotate;
  RotateCenterX = l.RotateCenterX;
  RotateCenterY = l.RotateCenterY;
  return true;
}

