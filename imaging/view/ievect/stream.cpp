// Reading the vector objects from an "IEV" stream (a header, the shared
// bitmaps as PNG images, then the object records in one zlib stream; its
// writer is stream_write.cpp), and the combined stream that puts a layer file
// and an IEV stream behind one offset.
//
// Everything a stream holds is read aside and checked first (every count and
// length against the bytes that are there, groups nested 64 deep at most);
// only a stream read whole replaces the view's objects, so a damaged one
// leaves them, and the template's bitmap, as they were.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/bytereader.h"
#include "platform/sysutils.h"
#include "platform/zstreams.h"

using vep::detail::ByteReader;

namespace {

constexpr uint8_t kOldestVersion = 0x31;
constexpr uint8_t kNewestVersion = TVaradIvVect::IEVVersion;
// Groups hold groups; deeper nesting than this is no stream anyone wrote.
constexpr int kMaxNesting = 64;
// The object part inflates to no more than this (ten thousand objects take
// about 1.3 MB), and the objects read from it take no more memory than the
// other: a few bytes of a record become hundreds in memory.
constexpr int64_t kMaxObjectBytes = int64_t(256) << 20;
constexpr int64_t kMaxLoadedBytes = int64_t(512) << 20;
// The fewest bytes a record takes (rectangle and kind).
constexpr int64_t kSmallestRecord = 17;

static_assert(sizeof(TIEVFontRec) == 60, "the font record is stored as its 60 bytes");

[[noreturn, gnu::format(printf, 1, 2)]] void streamError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[256];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  throw EReadError(std::string("Vector objects: ") + buffer);
}

// ---------------------------------------------------------------------------
// Reading

// The zlib stream at the stream's position inflated whole; the stream ends
// behind it. A stream that is cut short or does not inflate raises.
std::vector<uint8_t> inflateObjectPart(TStream& s) {
  const int64_t stored = s.GetSize() - s.Position();
  // Deflate cannot expand a byte to much more than a thousand.
  const int64_t most = std::min<int64_t>(kMaxObjectBytes, stored * 1100 + 1024);
  TZDecompressionStream z(s);
  std::vector<uint8_t> out;
  size_t chunk = 64 << 10;
  while (!z.AtEnd()) {
    if (int64_t(out.size()) >= most) streamError("the object part inflates beyond %lld bytes", (long long)most);
    const size_t at = out.size();
    const size_t want = size_t(std::min<int64_t>(int64_t(chunk), most + 1 - int64_t(at)));
    out.resize(at + want);
    const int64_t got = z.Read(out.data() + at, int64_t(want));
    out.resize(at + size_t(std::max<int64_t>(got, 0)));
    if (got <= 0 && !z.AtEnd()) streamError("the object part is cut short");
    chunk = std::min<size_t>(chunk * 2, 16 << 20);
  }
  return out;
}

class In {
 public:
  In(ByteReader& r, uint8_t version) : r_(r), version(version) {}
  template <class T>
  T get(const char* what) {
    T v{};
    if (!r_.value(v)) streamError("the record ends before its %s", what);
    return v;
  }
  uint8_t u8(const char* what) { return get<uint8_t>(what); }
  bool flag(const char* what) { return get<uint8_t>(what) != 0; }
  int32_t i32(const char* what) { return get<int32_t>(what); }
  double f64(const char* what) { return get<double>(what); }
  // A count of items of Size bytes each, checked against the bytes left.
  int32_t count(const char* what, int64_t size) {
    const int32_t n = i32(what);
    if (n < 0 || int64_t(n) * size > int64_t(r_.remaining()))
      streamError("%s %d runs past the %zu bytes left", what, int(n), r_.remaining());
    return n;
  }
  std::string text(const char* what) {
    const int32_t n = count(what, 1);
    std::span<const uint8_t> b;
    if (!r_.bytes(uint64_t(n), b)) streamError("the record ends inside its %s", what);
    return std::string(b.begin(), b.end());
  }
  std::optional<TIEVFontRec> font() {
    if (!flag("font flag")) return std::nullopt;
    TIEVFontRec f;
    std::span<const uint8_t> b;
    if (!r_.bytes(sizeof f, b)) streamError("the record ends inside its font");
    std::memcpy(&f, b.data(), sizeof f);
    return f;
  }
  bool from(uint8_t v) const { return version >= v; }
  ByteReader& reader() { return r_; }

 private:
  ByteReader& r_;

 public:
  const uint8_t version;
};

TPenStyle penStyle(uint8_t v) { return v <= psInsideFrame ? TPenStyle(v) : psSolid; }
TBrushStyle brushStyle(uint8_t v) { return v <= bsDiagCross ? TBrushStyle(v) : bsSolid; }
TIEUnits unitOf(uint8_t v) { return v <= ieuNANOMETERS ? TIEUnits(v) : ieuPIXELS; }

}  // namespace

// Objects, bitmaps and the scale of one stream, read but not yet the view's.
struct TVaradIvVect::LoadedObjects {
  double MScale = 1.0;
  std::vector<std::unique_ptr<TIEBitmap>> Bitmaps;
  struct Object {
    TIEVectObjectRec Rec;
    std::vector<uint8_t> UserData;
    std::unique_ptr<TIEVExtendedObject> Extended;
  };
  std::vector<Object> Objects;
  const TIEVectObjectRec* Template = nullptr;
  // What the objects read so far take in memory, roughly.
  int64_t Memory = 0;

  // One record, or a group's records, appended to Objects; false for a group.
  bool readRecord(In& in, int depth) {
    TIEVectObjectRec r;
    // Fields the record lacks take these; everything else starts at zero.
    r.Transparency = 255;
    r.ShapeWidth = r.ShapeLength = 0;
    r.LabelBrushColor = 0;
    r.LabelPosition = r.LabelShape = 0;
    r.BrushColor = 0;
    r.BrushStyle = bsSolid;
    r.ArcEnd = 0;
    r.MemoFixedFont = false;
    r.MemoBorderColor = 0;
    r.Style = 0;
    r.RulerType = 0;
    r.AnglePoints = {};
    r.Shadow = TIEVSoftShadow{};
    r.Shadow.OffsetX = r.Shadow.OffsetY = 2;

    if (in.from(0x3C)) in.i32("handle");
    r.X1 = in.i32("rectangle"), r.Y1 = in.i32("rectangle"), r.X2 = in.i32("rectangle"), r.Y2 = in.i32("rectangle");
    const uint8_t kind = in.u8("kind");
    if (kind > okExtended) streamError("unknown object kind %u", unsigned(kind));
    r.Kind = TIEVObjKind(kind);
    if (in.from(0x4D)) r.KeepAspectRatio = in.flag("aspect flag");
    if (in.from(0x3D)) {
      r.Shadow.Enabled = in.flag("shadow");
      r.Shadow.Radius = in.f64("shadow");
      r.Shadow.OffsetX = in.i32("shadow");
      r.Shadow.OffsetY = in.i32("shadow");
    }
    if (in.from(0x4F)) {
      r.Shadow.Intensity = in.i32("shadow");
      r.Shadow.Color.b = in.u8("shadow"), r.Shadow.Color.g = in.u8("shadow"), r.Shadow.Color.r = in.u8("shadow");
    }
    r.Name = in.text("name");
    r.Tag = in.i32("tag");
    r.PenColor = in.i32("pen");
    r.PenStyle = penStyle(in.u8("pen"));
    r.PenWidth = in.i32("pen");
    r.BrushColor = in.i32("brush");
    r.BrushStyle = brushStyle(in.u8("brush"));
    r.Style = in.u8("style");
    if (in.from(0x3D)) r.Transparency = in.i32("transparency");
    if (in.from(0x40)) r.Highlight = in.flag("highlight");
    if (in.from(0x51)) r.FontQuality = in.u8("font quality");
    std::vector<uint8_t> userData;
    if (in.from(0x49)) {
      const int32_t n = in.count("user data length", 1);
      std::span<const uint8_t> b;
      if (!in.reader().bytes(uint64_t(n), b)) streamError("the record ends inside its user data");
      userData.assign(b.begin(), b.end());
    }

    if (r.Kind == okNone) {
      // A group: its records, and no object of its own.
      if (depth >= kMaxNesting) streamError("groups nested deeper than %d", kMaxNesting);
      const int32_t g = in.count("group count", kSmallestRecord);
      for (int32_t i = 0; i < g; ++i) readRecord(in, depth + 1);
      if (in.from(0x4A)) in.flag("editable flag");
      return false;
    }
    const TIEVObjKind k = r.Kind;
    if (k == okLineLabel) {
      r.LabelBrushColor = in.i32("label");
      r.LabelBrushStyle = brushStyle(in.u8("label"));
      r.LabelPosition = in.u8("label");
      if (in.from(0x50)) r.LabelShape = in.u8("label shape");
    }
    if (k == okLine || k == okLineLabel) {
      r.BeginShape = in.u8("line ends"), r.EndShape = in.u8("line ends");
      r.ShapeWidth = in.i32("line ends"), r.ShapeLength = in.i32("line ends");
    }
    if (k == okArc) r.ArcStart = in.f64("arc"), r.ArcEnd = in.f64("arc");
    if (k == okBitmap) {
      r.BitmapIndex = in.i32("bitmap index");
      if (in.from(0x42)) r.BitmapBorder = in.flag("bitmap border");
      if (in.from(0x46)) r.Text = in.text("caption");
    }
    if (k == okText || k == okLineLabel || k == okExtended) {
      if (in.from(0x34)) r.TextAlign = in.u8("alignment");
      if (in.from(0x39)) r.TextAutoSize = in.flag("auto size");
      r.Text = in.text("text");
      r.Font = in.font();
      if (in.from(0x3F)) {
        const int32_t p = in.count("curve point count", 16);
        if (p > 0) {
          r.CurvePoints.resize(size_t(p));
          for (TIEVDoublePoint& q : r.CurvePoints) q.X = in.f64("curve"), q.Y = in.f64("curve");
          r.CurveCharAngle = in.i32("curve character angle");
        }
      }
    }
    if (k == okMemo) {
      r.Text = in.text("memo text");
      const size_t length = r.Text->size();
      r.Font = in.font();
      const bool formats = in.from(0x43) ? in.flag("format flag") : true;
      if (formats) {
        if (length * 4 > in.reader().remaining())
          streamError("%zu character formats run past the %zu bytes left", length, in.reader().remaining());
        r.MemoCharFormats.emplace(length);
        for (int32_t& f : *r.MemoCharFormats) f = in.i32("character formats");
      }
      const int32_t f = in.count("format count", int64_t(TIETextFormat::kSize));
      r.MemoFormats.reserve(size_t(f));
      for (int32_t i = 0; i < f; ++i) {
        std::span<const uint8_t> b;
        if (!in.reader().bytes(TIETextFormat::kSize, b)) streamError("the record ends inside a character format");
        r.MemoFormats.push_back(TIETextFormat::FromBytes(b.first<TIETextFormat::kSize>()));
      }
      if (r.MemoCharFormats) {
        // An index the formats do not hold would send the editor past them.
        for (int32_t i : *r.MemoCharFormats)
          if (i < 0 || i >= f) streamError("character format %d of %d formats", int(i), int(f));
      }
      r.MemoFixedFont = in.flag("memo");
      r.TextAutoSize = in.flag("memo");
      r.MemoLineSpacing = in.i32("memo");
      r.MemoBorderColor = in.i32("memo");
      r.MemoBorderStyle = penStyle(in.u8("memo"));
      r.TextAlign = in.u8("memo");
      r.MemoLineHeight = in.i32("memo");
      if (in.from(0x49)) {
        r.MemoHasBitmap = in.flag("memo bitmap");
        if (r.MemoHasBitmap) {
          r.BitmapIndex = in.i32("memo bitmap");
          if (in.from(0x42)) r.BitmapBorder = in.flag("memo bitmap");
        }
      }
      if (in.from(0x48))
        for (double& m : r.MemoMargins) m = in.f64("memo margins");
      if (in.from(0x4C)) r.MemoBackStyle = brushStyle(in.u8("memo back style"));
    }
    r.TextEditable = in.from(0x4A) ? in.flag("editable flag") : true;
    auto defaultFont = [&](int32_t height) {
      TIEVFontRec f = Template && Template->Font ? *Template->Font : TIEVFontRec{};
      f.Height = height;
      f.FaceName = {};
      std::memcpy(f.FaceName.data(), "Arial", 5);
      return f;
    };
    if (k == okRuler) {
      r.RulerUnit = unitOf(in.u8("ruler"));
      if (in.from(0x35)) r.RulerType = in.u8("ruler");
      if (in.from(0x41)) r.Font = in.font();
      if (in.from(0x35) && !r.Font) r.Font = defaultFont(12);
    }
    if (k == okPolyline) {
      const int32_t p = in.count("polyline point count", 8);
      r.PolyPoints.resize(size_t(p));
      for (TPoint& q : r.PolyPoints) q.X = in.i32("polyline"), q.Y = in.i32("polyline");
      if (in.from(0x38)) {
        r.PolyBase.Left = in.i32("polyline base"), r.PolyBase.Top = in.i32("polyline base");
        r.PolyBase.Right = in.i32("polyline base"), r.PolyBase.Bottom = in.i32("polyline base");
      }
      if (in.from(0x3B)) r.PolyClosed = in.flag("closed flag");
    }
    if (k == okAngle) {
      if (in.from(0x3A))
        for (TPoint& q : r.AnglePoints) q.X = in.i32("angle points"), q.Y = in.i32("angle points");
      if (in.from(0x4B)) r.Font = in.font();
      if (!r.Font) r.Font = defaultFont(10);
    }
    std::unique_ptr<TIEVExtendedObject> extended;
    if (k == okExtended && in.from(0x4E) && in.flag("extended flag")) {
      const std::string name = in.text("class name");
      extended.reset(IEVectCreateExtendedObject(name));
      // Its data has no length of its own: without the class the rest cannot be read.
      if (!extended) streamError("no extended-object class \"%s\" is registered", name.c_str());
      extended->Init();
      const std::span<const uint8_t> rest = in.reader().rest();
      TBytesStream data(rest.data(), int64_t(rest.size()));
      extended->LoadFromStream(data);
      if (!in.reader().skip(uint64_t(std::max<int64_t>(data.Position(), 0))))
        streamError("an extended object read past the record");
    }
    Memory += int64_t(sizeof(Object)) + int64_t(userData.size()) + int64_t(r.CurvePoints.size() * sizeof(TIEVDoublePoint)) +
              int64_t(r.PolyPoints.size() * sizeof(TPoint)) + int64_t(r.MemoFormats.size() * sizeof(TIETextFormat)) +
              (r.Text ? int64_t(r.Text->size()) * 5 : 0) + (r.Name ? int64_t(r.Name->size()) : 0);
    if (Memory > kMaxLoadedBytes)
      streamError("the objects would take more than %lld bytes of memory", (long long)kMaxLoadedBytes);
    Objects.push_back(Object{std::move(r), std::move(userData), std::move(extended)});
    return true;
  }

  // The whole stream from its position: False, with the position kept, for
  // a stream that is not one of ours; a damaged one raises.
  bool readStream(TStream& s) {
    const int64_t start = s.Position();
    uint8_t head[4] = {};
    if (s.Read(head, 4) != 4 || head[0] != 'I' || head[1] != 'E' || head[2] != 'V' || head[3] < kOldestVersion ||
        head[3] > kNewestVersion) {
      s.SetPosition(start);
      return false;
    }
    const uint8_t version = head[3];
    vep::detail::StreamByteReader f(s);
    int32_t length = 0, n = 0;
    if (!f.value(length)) streamError("the header is cut short");
    if (version == 0x31) {
      int32_t scale = 0;
      if (!f.value(scale)) streamError("the header is cut short");
      MScale = scale;
    } else if (!f.value(MScale)) {
      streamError("the header is cut short");
    }
    if (!f.value(n) || n < 0 || int64_t(n) * 4 > f.remaining())
      streamError("%d shared bitmaps run past the %lld bytes left", int(n), (long long)f.remaining());
    Bitmaps.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      int32_t count = 0;
      if (!f.value(count)) streamError("shared bitmap %d is cut short", int(i));
      if (count <= 0) continue;
      auto bmp = std::make_unique<TIEBitmap>();
      TIOParamsVals params(nullptr);
      bool aborted = false;
      TIEProgressContext progress;
      progress.AbortFlag = &aborted;
      if (version <= 0x32) {
        TIEMask* mask = nullptr;
        IEReadBMP(s, bmp.get(), int32_t(std::min<int64_t>(f.remaining(), INT32_MAX)), params, progress, false, false,
                  mask, true);
        delete mask;
      } else {
        IEReadPNG(s, bmp.get(), params, progress, false);
      }
      f.resync();  // the image reader moved the stream
      if (aborted || bmp->IsEmpty()) streamError("shared bitmap %d is not a readable image", int(i));
      if (version >= 0x37 && version <= 0x3C) readAlphaRows(f, *bmp, i);
      Bitmaps[size_t(i)] = std::move(bmp);
    }
    const std::vector<uint8_t> part = inflateObjectPart(s);
    ByteReader reader{std::span<const uint8_t>(part)};
    In in(reader, version);
    const int32_t m = in.count("object count", kSmallestRecord);
    // The count is not trusted with memory before its records are there.
    Objects.reserve(size_t(std::min<int32_t>(m, 1 << 16)));
    for (int32_t i = 0; i < m; ++i) readRecord(in, 0);
    return true;
  }

  // Alpha rows kept beside an image: a byte count, then a zlib stream of the
  // rows, the last one first.
  static void readAlphaRows(vep::detail::StreamByteReader& f, TIEBitmap& bmp, int index) {
    int32_t k = 0;
    if (!f.i32(k) || k < 0 || k > f.remaining())
      streamError("the alpha rows of shared bitmap %d run past the end", index);
    std::vector<uint8_t> stored;
    if (!f.block(k, stored)) streamError("the alpha rows of shared bitmap %d are cut short", index);
    TIEBitmap* alpha = bmp.GetAlphaChannel();
    TBytesStream packed(stored.data(), k);
    TZDecompressionStream z(packed);
    const int rowLen = alpha->GetRowLen();
    for (int y = alpha->GetHeight() - 1; y >= 0; --y) {
      if (z.Read(alpha->GetScanline(y), rowLen) != rowLen)
        streamError("the alpha rows of shared bitmap %d are cut short", index);
    }
    alpha->Full = false;
  }
};

void TVaradIvVect::adoptObjects(LoadedObjects& Loaded) {
  struct Restore {
    TVaradIvVect& v;
    bool share, autoUndo;
    ~Restore() {
      v.ShareBitmaps = share;
      v.ObjAutoUndo = autoUndo;
      v.UnlockUpdateNoRefresh();
    }
  } restore{*this, ShareBitmaps, ObjAutoUndo};
  LockUpdate();
  // Loaded bitmaps equal to each other stay one entry as they were.
  ShareBitmaps = true;
  std::unique_ptr<TIEBitmap> templateBitmap;
  if (TIEVSharedBitmap* e = GetSharedBitmap(template_.BitmapIndex); e && e->Bitmap) {
    templateBitmap = std::make_unique<TIEBitmap>();
    templateBitmap->Assign(e->Bitmap.get());
  }
  ObjAutoUndo = false;
  RemoveAllObjects();
  ObjAutoUndo = restore.autoUndo;
  template_.BitmapIndex = -1;
  bitmaps_.clear();
  mScale_ = Loaded.MScale;
  recomputeUnitScale();
  // The stored use counts are not kept: each object adds its own.
  bitmaps_.resize(Loaded.Bitmaps.size());
  for (size_t i = 0; i < Loaded.Bitmaps.size(); ++i) bitmaps_[i].Bitmap = std::move(Loaded.Bitmaps[i]);
  // Room for every record at once: the array is not moved at each step of its growth.
  records_.reserve(Loaded.Objects.size());
  order_.reserve(Loaded.Objects.size());
  for (LoadedObjects::Object& o : Loaded.Objects) {
    const int h = AddObjectRec(o.Rec);
    TIEVectObjectRec& rec = records_[size_t(h)];
    if (!o.UserData.empty()) {
      rec.UserData = std::malloc(o.UserData.size());
      if (!rec.UserData) throw EOutOfMemory("Vector objects: no memory for an object's user data");
      std::memcpy(rec.UserData, o.UserData.data(), o.UserData.size());
      rec.UserDataLen = int32_t(o.UserData.size());
    }
    if (o.Extended) {
      delete rec.Extended;
      rec.Extended = o.Extended.release();
      rec.Extended->Owner = this;
      rec.Extended->Record = &rec;
      rec.Extended->Attach(h);
    }
  }
  ShareBitmaps = restore.share;
  // The template's own bitmap back, an equal loaded one reused when shared.
  if (templateBitmap) SetObjBitmap(-1, templateBitmap.get());
  VectorialChanged();
}

bool TVaradIvVect::LoadObjectsFromStream(TStream& Stream) {
  LoadedObjects loaded;
  loaded.Template = &template_;
  if (!loaded.readStream(Stream)) return false;
  adoptObjects(loaded);
  Update();
  return true;
}

bool TVaradIvVect::LoadObjectsFromFile(const std::string& FileName) {
  if (FileName.empty()) return false;
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadObjectsFromStream(file);
}

int TVaradIvVect::ReadObjectRecs(TStream& Stream, uint8_t Version) {
  if (Version < kOldestVersion || Version > kNewestVersion) return -4;
  const int64_t start = Stream.Position();
  const int64_t left = Stream.GetSize() - start;
  std::vector<uint8_t> bytes(size_t(std::clamp<int64_t>(left, 0, kMaxObjectBytes)));
  if (!bytes.empty()) bytes.resize(size_t(std::max<int64_t>(Stream.Read(bytes.data(), int64_t(bytes.size())), 0)));
  ByteReader reader{std::span<const uint8_t>(bytes)};
  In in(reader, Version);
  LoadedObjects loaded;
  loaded.Template = &template_;
  bool own = false;
  try {
    own = loaded.readRecord(in, 0);
  } catch (...) {
    Stream.SetPosition(start);
    throw;
  }
  Stream.SetPosition(start + int64_t(reader.position()));
  int added = -4;
  LockUpdate();
  try {
    for (LoadedObjects::Object& o : loaded.Objects) {
      added = AddObjectRec(o.Rec);
      TIEVectObjectRec& rec = records_[size_t(added)];
      if (!o.UserData.empty()) {
        rec.UserData = std::malloc(o.UserData.size());
        if (rec.UserData) {
          std::memcpy(rec.UserData, o.UserData.data(), o.UserData.size());
          rec.UserDataLen = int32_t(o.UserData.size());
        }
      }
      if (o.Extended) {
        rec.Extended = o.Extended.release();
        rec.Extended->Owner = this;
        rec.Extended->Record = &rec;
        rec.Extended->Attach(added);
      }
    }
  } catch (...) {
    UnlockUpdateNoRefresh();
    throw;
  }
  UnlockUpdateNoRefresh();
  Update();
  // A group adds no object of its own.
  return own ? added : -4;
}

// ---------------------------------------------------------------------------
// The combined stream

void TVaradIvVect::SaveObjectsAndLayersToStream(TStream& Stream, int32_t Compression) {
  // The offset is written where the combined stream begins: a host stream's
  // bytes before it stay as they are.
  const int64_t start = Stream.Position();
  const int32_t zero = 0;
  Stream.WriteBuffer(&zero, 4);
  LayersSaveToStream(Stream, Compression);
  const int64_t at = Stream.Position();
  if (at > INT32_MAX) throw EWriteError("Vector objects: the layers outgrow the offset of the objects");
  const int32_t p = int32_t(at);
  Stream.SetPosition(start);
  Stream.WriteBuffer(&p, 4);
  Stream.SetPosition(at);
  SaveObjectsToStream(Stream);
}

bool TVaradIvVect::LoadObjectsAndLayersFromStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  int32_t p = 0;
  if (Stream.Read(&p, 4) != 4 || int64_t(p) < start + 4 || int64_t(p) > Stream.GetSize()) {
    Stream.SetPosition(start);
    return false;
  }
  if (!IEIsLayersStream(Stream)) {
    Stream.SetPosition(start);
    return false;
  }
  // The objects are read before the layers change, so a damaged object part
  // leaves both as they were.
  LoadedObjects loaded;
  loaded.Template = &template_;
  Stream.SetPosition(p);
  bool objects = false;
  try {
    objects = loaded.readStream(Stream);
  } catch (...) {
    Stream.SetPosition(start);
    throw;
  }
  if (!objects) {
    Stream.SetPosition(start);
    return false;
  }
  const int64_t end = Stream.Position();
  Stream.SetPosition(start + 4);
  // A layer part that is refused or fails part-way leaves the layers and the
  // objects as they were: a failed load must not leave half a load behind.
  if (!layersLoadWhole(Stream)) {
    Stream.SetPosition(start);
    return false;
  }
  adoptObjects(loaded);
  Update();
  Stream.SetPosition(end);
  return true;
}

bool TVaradIvVect::LoadObjectsAndLayersFromFile(const std::string& FileName) {
  if (FileName.empty()) return false;
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadObjectsAndLayersFromStream(file);
}

// ---------------------------------------------------------------------------

bool IEIsVectStream(TStream& Stream) noexcept {
  ie::view::KeepStreamPosition keep(Stream);
  try {
    uint8_t head[4];
    if (Stream.Read(head, 4) != 4) return false;
    return head[0] == 'I' && head[1] == 'E' && head[2] == 'V' && head[3] >= kOldestVersion &&
           head[3] <= kNewestVersion;
  } catch (...) {
    return false;
  }
}

bool IEIsObjectsAndLayersStream(TStream& Stream) noexcept {
  ie::view::KeepStreamPosition keep(Stream);
  try {
    const int64_t start = Stream.Position();
    const int64_t size = Stream.GetSize();
    int32_t p = 0;
    if (Stream.Read(&p, 4) != 4) return false;
    // The IEV part lies behind this offset and the layer file's header, and
    // holds at least its magic and version.
    if (p < 0 || int64_t(p) < start + 4 + 25 || int64_t(p) > size - 4) return false;
    if (!IEIsLayersStream(Stream)) return false;
    Stream.SetPosition(p);
    return IEIsVectStream(Stream);
  } catch (...) {
    return false;
  }
}
