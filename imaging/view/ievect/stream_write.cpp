// Writing the vector objects as an "IEV" stream: a header, the shared
// bitmaps as PNG images, then the object records in one zlib stream.
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "imaging/formats/pngfilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"
#include "platform/sysutils.h"
#include "platform/zstreams.h"

namespace {

// Appends each object's fields to a memory buffer, so a batch of records goes out in one write.
// One record function serves both the full save, which adds header, images and compression, and
// the single-object write, which emits bare records. Fields carry no tags, so a reader must follow
// the same order and the same conditions on the object's kind. The full save goes back to fill in
// its length, so it needs a seekable stream.
class Out {
 public:
  explicit Out(std::vector<uint8_t>& bytes) : b_(bytes) {}
  template <class T>
  void put(const T& v) {
    const size_t at = b_.size();
    b_.resize(at + sizeof(T));
    std::memcpy(b_.data() + at, &v, sizeof(T));
  }
  void u8(uint8_t v) { b_.push_back(v); }
  void raw(const void* p, size_t n) {
    auto* c = static_cast<const uint8_t*>(p);
    b_.insert(b_.end(), c, c + n);
  }
  void text(const std::optional<std::string>& t) {
    const std::string& s = t ? *t : empty_;
    put(int32_t(s.size()));
    raw(s.data(), s.size());
  }
  // A flag byte, then the struct's memory image, so a change to the layout of TIEVFontRec changes
  // the stream.
  void font(const std::optional<TIEVFontRec>& f) {
    u8(f ? 1 : 0);
    if (f) raw(&*f, sizeof(TIEVFontRec));
  }
  std::vector<uint8_t>& bytes() { return b_; }

 private:
  std::vector<uint8_t>& b_;
  const std::string empty_;
};

// The name an extended part's class was registered under; empty when none.
std::string extendedClassName(TIEVExtendedObject* part) {
  if (!part || !IEVectExtendedClasses) return {};
  for (const TIEVExtendedClassEntry& e : *IEVectExtendedClasses) {
    if (!e.Create) continue;
    // A throwaway object is made from each factory to compare dynamic types. The match is exact: a
    // class merely derived from a registered one does not match that entry.
    std::unique_ptr<TIEVExtendedObject> probe(e.Create());
    if (probe && typeid(*probe) == typeid(*part)) return IEVectFindExtendedClassName(e.Create);
  }
  return {};
}

void writeRecord(Out& o, const TIEVectObjectRec& r, int32_t handle) {
  o.put(handle);
  o.put(r.X1), o.put(r.Y1), o.put(r.X2), o.put(r.Y2);
  o.u8(r.Kind);
  o.u8(r.KeepAspectRatio);
  o.u8(r.Shadow.Enabled);
  o.put(r.Shadow.Radius);
  o.put(r.Shadow.OffsetX), o.put(r.Shadow.OffsetY);
  o.put(r.Shadow.Intensity);
  o.u8(r.Shadow.Color.b), o.u8(r.Shadow.Color.g), o.u8(r.Shadow.Color.r);
  o.text(r.Name);
  o.put(r.Tag);
  o.put(int32_t(r.PenColor));
  o.u8(uint8_t(r.PenStyle));
  o.put(r.PenWidth);
  o.put(int32_t(r.BrushColor));
  o.u8(uint8_t(r.BrushStyle));
  o.u8(r.Style);
  o.put(r.Transparency);
  o.u8(r.Highlight);
  o.u8(r.FontQuality);
  // A length without a block (the caller set only the length) writes no bytes
  // it would have to read from nowhere: the record says 0.
  const int32_t userLen = r.UserData && r.UserDataLen > 0 ? r.UserDataLen : 0;
  o.put(userLen);
  if (userLen > 0) o.raw(r.UserData, size_t(userLen));

  const TIEVObjKind k = r.Kind;
  if (k == okLineLabel) {
    o.put(int32_t(r.LabelBrushColor));
    o.u8(uint8_t(r.LabelBrushStyle));
    o.u8(r.LabelPosition);
    o.u8(r.LabelShape);
  }
  if (k == okLine || k == okLineLabel) {
    o.u8(r.BeginShape), o.u8(r.EndShape);
    o.put(r.ShapeWidth), o.put(r.ShapeLength);
  }
  if (k == okArc) o.put(r.ArcStart), o.put(r.ArcEnd);
  if (k == okBitmap) {
    o.put(r.BitmapIndex);
    o.u8(r.BitmapBorder);
    o.text(r.Text);
  }
  if (k == okText || k == okLineLabel || k == okExtended) {
    o.u8(r.TextAlign);
    o.u8(r.TextAutoSize);
    o.text(r.Text);
    o.font(r.Font);
    o.put(r.CurvePointCount());
    if (!r.CurvePoints.empty()) {
      for (const TIEVDoublePoint& p : r.CurvePoints) o.put(p.X), o.put(p.Y);
      o.put(r.CurveCharAngle);
    }
  }
  if (k == okMemo) {
    o.text(r.Text);
    o.font(r.Font);
    // With 5 bytes of text and a list of 3 indexes, the loop below writes those 3 and then two
    // zeros; a list of 8 is cut to 5.
    const size_t length = r.Text ? r.Text->size() : 0;
    o.u8(r.MemoCharFormats ? 1 : 0);
    if (r.MemoCharFormats) {
      // One index per character, however many the list holds.
      for (size_t i = 0; i < length; ++i) o.put(i < r.MemoCharFormats->size() ? (*r.MemoCharFormats)[i] : int32_t(0));
    }
    o.put(int32_t(r.MemoFormats.size()));
    for (const TIETextFormat& f : r.MemoFormats) {
      const auto bytes = f.ToBytes();
      o.raw(bytes.data(), bytes.size());
    }
    o.u8(r.MemoFixedFont);
    o.u8(r.TextAutoSize);
    o.put(r.MemoLineSpacing);
    o.put(int32_t(r.MemoBorderColor));
    o.u8(uint8_t(r.MemoBorderStyle));
    o.u8(r.TextAlign);
    o.put(r.MemoLineHeight);
    o.u8(r.MemoHasBitmap);
    if (r.MemoHasBitmap) {
      o.put(r.BitmapIndex);
      o.u8(r.BitmapBorder);
    }
    for (double m : r.MemoMargins) o.put(m);
    o.u8(uint8_t(r.MemoBackStyle));
  }
  // Written for every kind, after the text and memo blocks but before the ruler, polyline, angle
  // and extended ones; moving it would shift the fields that follow.
  o.u8(r.TextEditable);
  if (k == okRuler) {
    o.u8(r.RulerUnit);
    o.u8(r.RulerType);
    o.font(r.Font);
  }
  if (k == okPolyline) {
    o.put(r.PolyPointCount());
    for (const TPoint& p : r.PolyPoints) o.put(int32_t(p.X)), o.put(int32_t(p.Y));
    o.put(int32_t(r.PolyBase.Left)), o.put(int32_t(r.PolyBase.Top));
    o.put(int32_t(r.PolyBase.Right)), o.put(int32_t(r.PolyBase.Bottom));
    o.u8(r.PolyClosed);
  }
  if (k == okAngle) {
    for (const TPoint& p : r.AnglePoints) o.put(int32_t(p.X)), o.put(int32_t(p.Y));
    o.font(r.Font);
  }
  if (k == okExtended) {
    o.u8(r.Extended ? 1 : 0);
    if (r.Extended) {
      o.text(extendedClassName(r.Extended));
      TMemoryStream own;
      r.Extended->SaveToStream(own);
      // No length precedes these bytes, so a reader depends on the part's class to know where its
      // data ends.
      o.raw(own.Memory(), size_t(own.GetSize()));
    }
  }
}

// The bitmap as a PNG image, its alpha channel kept.
void writePNGImage(TStream& s, TIEBitmap* bmp) {
  TIOParamsVals params(nullptr);
  bool aborted = false;
  TIEProgressContext progress;
  // The flag is the only outcome checked after the write; once set, it becomes an exception that
  // stops the save.
  progress.AbortFlag = &aborted;
  std::unique_ptr<TIEMask> mask;
  if (bmp->HasAlphaChannel()) {
    mask = std::make_unique<TIEMask>();
    bmp->GetAlphaChannel()->CopyToTIEMask(mask.get());
  }
  IEWritePNG(s, bmp, params, progress, mask.get());
  if (aborted) throw EWriteError("Vector objects: a shared bitmap could not be written");
}

}  // namespace

// The records go out without count, bitmaps or compression, so a BitmapIndex in them refers to a
// list that is not in the output.
void TVaradIvVect::WriteObjectRec(TStream& Stream, int hobj) {
  std::vector<uint8_t> bytes;
  Out o(bytes);
  if (hobj == -3 || hobj == -4) {
    for (int32_t h : order_) writeRecord(o, records_[size_t(h)], h);
  } else if (TIEVectObjectRec* r = GetObject(hobj)) {
    // Handle -2 is stored as the last index: with 4 records, 3 is written.
    writeRecord(o, *r, hobj == -2 ? int32_t(records_.size()) - 1 : hobj);
  }
  if (!bytes.empty()) Stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TVaradIvVect::SaveObjectsToStream(TStream& Stream) {
  // Must come before the count is taken, so that the header, the images and the indexes in the
  // records all describe the same list.
  RemoveUnusedBitmaps();
  const int64_t start = Stream.Position();
  uint8_t head[20] = {'I', 'E', 'V', IEVVersion};  // the length (bytes 4 to 7) is patched at the end
  const int32_t n = int32_t(bitmaps_.size());
  std::memcpy(head + 8, &mScale_, 8);
  std::memcpy(head + 16, &n, 4);
  Stream.WriteBuffer(head, sizeof head);
  for (size_t i = 0; i < bitmaps_.size(); ++i) {
    int32_t count = bitmaps_[i].Count;
    // The template is not saved, so its reference is left out: a bitmap held by the template alone
    // goes from 1 to 0 and gets no image.
    if (template_.BitmapIndex == int(i)) --count;
    // Written even when no image follows, so that each BitmapIndex still matches its entry's
    // position.
    Stream.WriteBuffer(&count, 4);
    if (count > 0 && bitmaps_[i].Bitmap) writePNGImage(Stream, bitmaps_[i].Bitmap.get());
  }
  std::vector<uint8_t> part;
  part.reserve(64 + order_.size() * 96);
  Out o(part);
  o.put(int32_t(order_.size()));
  for (int32_t h : order_) writeRecord(o, records_[size_t(h)], h);
  {
    TZCompressionStream z(zcDefault, Stream);
    z.WriteBuffer(part.data(), int64_t(part.size()));
    z.Finish();
  }
  // Taken after the compressor has finished, so the length includes its last bytes.
  const int64_t end = Stream.Position();
  if (end - start > INT32_MAX) throw EWriteError("Vector objects: the stream outgrows its length field");
  const int32_t length = int32_t(end - start);
  // The length counts from the header's first byte: a save from 100 to 1100 stores 1000 at
  // position 104, then returns to 1100 so that later writes append.
  Stream.SetPosition(start + 4);
  Stream.WriteBuffer(&length, 4);
  Stream.SetPosition(end);
}

