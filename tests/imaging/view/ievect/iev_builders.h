#pragma once
// IEV streams built byte by byte: a header of any version, bitmap entries,
// and an object part of hand-made records, compressed as the writer does.
// Also the streams our own writer makes of a view with one object of each
// kind, which the reader tests and the fuzz corpus share.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/ievect.h"
#include "platform/streams.h"
#include "platform/zstreams.h"

namespace ievtest {

using Bytes = std::vector<uint8_t>;

struct Put {
  Bytes b;
  template <class T>
  Put& v(T x) {
    uint8_t t[sizeof(T)];
    std::memcpy(t, &x, sizeof(T));
    b.insert(b.end(), t, t + sizeof(T));
    return *this;
  }
  Put& u8(uint8_t x) { return v(x); }
  Put& i32(int32_t x) { return v(x); }
  Put& f64(double x) { return v(x); }
  Put& text(const std::string& s) {
    i32(int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Put& raw(const Bytes& x) {
    b.insert(b.end(), x.begin(), x.end());
    return *this;
  }
};

inline Bytes deflate(const Bytes& plain) {
  TMemoryStream out;
  {
    TZCompressionStream z(zcDefault, out);
    if (!plain.empty()) z.WriteBuffer(plain.data(), int64_t(plain.size()));
    z.Finish();
  }
  return out.Bytes();
}

inline Bytes inflate(const uint8_t* data, size_t size) {
  TBytesStream in(data, int64_t(size));
  TZDecompressionStream z(in);
  Bytes out;
  uint8_t buf[4096];
  for (int64_t n; (n = z.Read(buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

// A small 24-bit picture as a PNG or BMP file made by our writers.
inline void fillPicture(TIEBitmap& bmp, int w, int h) {
  bmp.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 40), uint8_t(y * 50), 200));
}
inline Bytes pictureFile(bool png, int w, int h) {
  TIEBitmap bmp;
  fillPicture(bmp, w, h);
  TIOParamsVals params(nullptr);
  TIEProgressContext progress;
  TMemoryStream s;
  if (png)
    IEWritePNG(s, &bmp, params, progress, nullptr);
  else
    IEWriteBMP(s, &bmp, params, progress, false);
  return s.Bytes();
}

// The common part of a record of Version, up to the user data.
struct Common {
  int32_t x1 = 1, y1 = 2, x2 = 30, y2 = 40;
  uint8_t kind = okBox;
  std::string name = "obj";
  int32_t tag = 7, pen = 0x112233, penWidth = 2, brush = 0x445566;
  uint8_t penStyle = psDash, brushStyle = bsSolid, style = 15;
};
inline Put common(uint8_t version, const Common& c) {
  Put p;
  if (version >= 0x3C) p.i32(99);
  p.i32(c.x1).i32(c.y1).i32(c.x2).i32(c.y2).u8(c.kind);
  if (version >= 0x4D) p.u8(0);
  if (version >= 0x3D) p.u8(1).f64(5.5).i32(4).i32(6);
  if (version >= 0x4F) p.i32(80).u8(1).u8(2).u8(3);
  p.text(c.name).i32(c.tag).i32(c.pen).u8(c.penStyle).i32(c.penWidth).i32(c.brush).u8(c.brushStyle).u8(c.style);
  if (version >= 0x3D) p.i32(200);
  if (version >= 0x40) p.u8(0);
  if (version >= 0x51) p.u8(0);
  if (version >= 0x49) p.i32(0);
  return p;
}

// A whole stream: header of Version (an Int32 scale for 0x31), the entries
// as given (count and image bytes), then the object count and records.
struct Entry {
  int32_t count = 0;
  Bytes image;  // written after the count when count > 0
};
inline Bytes stream(uint8_t version, double scale, const std::vector<Entry>& entries, const std::vector<Bytes>& records,
                    std::optional<int32_t> objectCount = std::nullopt) {
  Put p;
  p.raw({'I', 'E', 'V', version}).i32(0);
  if (version == 0x31)
    p.i32(int32_t(scale));
  else
    p.f64(scale);
  p.i32(int32_t(entries.size()));
  for (const Entry& e : entries) {
    p.i32(e.count);
    if (e.count > 0) p.raw(e.image);
  }
  Put part;
  part.i32(objectCount ? *objectCount : int32_t(records.size()));
  for (const Bytes& r : records) part.raw(r);
  p.raw(deflate(part.b));
  const int32_t length = int32_t(p.b.size());
  std::memcpy(p.b.data() + 4, &length, 4);
  return p.b;
}

inline TIEVFontRec font(int32_t height, const char* face) {
  TIEVFontRec f;
  f.Height = height;
  f.Weight = 700;
  f.SetFaceName(face);
  return f;
}

// One object of every kind the writer stores, with a picture of their own
// for the bitmap and the memo, user data, names, curve points and formats.
inline void fillAllKinds(TVaradIvVect& v) {
  TIEBitmap pic;
  fillPicture(pic, 5, 4);
  pic.GetAlphaChannel()->Fill(128);
  auto base = [&](TIEVObjKind k, int i) {
    TIEVectObjectRec r = v.Template();
    r.Kind = k;
    r.X1 = 10 * i, r.Y1 = 5 + i, r.X2 = 10 * i + 40, r.Y2 = 60 + i;
    r.PenColor = 0x0000FF + i;
    r.PenWidth = 1 + i % 3;
    r.Name = "object " + std::to_string(i);
    r.Tag = 1000 + i;
    r.Shadow.Enabled = i % 2 == 0;
    r.Shadow.Color = IEMakeRGB(uint8_t(i), 2, 3);
    r.Transparency = 200 + i;
    r.FontQuality = uint8_t(i % 7);
    r.TextEditable = i % 3 != 0;
    return r;
  };
  TIEVectObjectRec r = base(okLine, 1);
  r.BeginShape = 1, r.EndShape = 2, r.ShapeWidth = 12, r.ShapeLength = 22;
  v.AddObjectRec(r);
  r = base(okBox, 2);
  r.Highlight = true;
  r.BrushStyle = bsSolid;
  r.KeepAspectRatio = true;
  v.AddObjectRec(r);
  v.AddObjectRec(base(okEllipse, 3));
  r = base(okArc, 4);
  r.ArcStart = 0.25, r.ArcEnd = 3.5;
  v.AddObjectRec(r);
  r = base(okBitmap, 5);
  r.BitmapBorder = true;
  r.Text = std::string("caption");
  int h = v.AddObjectRec(r);
  v.SetObjBitmap(h, &pic);
  r = base(okText, 6);
  r.Text = std::string("Gr\xFC\xDF" "e");
  r.TextAlign = 2;
  r.TextAutoSize = true;
  r.CurvePoints = {{0, 0.5}, {0.5, 0.25}, {1, 0.5}};
  r.CurveCharAngle = 300;
  h = v.AddObjectRec(r);
  v.SetObjUserDataLen(h, 3);
  void* data = std::malloc(3);
  std::memcpy(data, "abc", 3);
  v.SetObjUserData(h, data);
  r = base(okRuler, 7);
  r.RulerUnit = ieuMILLIMETERS;
  r.RulerType = 1;
  v.AddObjectRec(r);
  r = base(okPolyline, 8);
  r.PolyPoints = {TPoint{0, 0}, TPoint{20, 5}, TPoint{7, 30}};
  r.PolyBase = TRect(0, 0, 20, 30);
  r.PolyClosed = true;
  v.AddObjectRec(r);
  r = base(okAngle, 9);
  r.AnglePoints = {TPoint{100, 10}, TPoint{90, 50}, TPoint{140, 60}};
  r.Font = font(-14, "Courier New");
  v.AddObjectRec(r);
  r = base(okMemo, 10);
  r.Text = std::string("ab\ncd");
  r.MemoCharFormats = std::vector<int32_t>{0, 0, 1, 1, 0};
  r.MemoFormats.resize(2);
  r.MemoFormats[0].SetFontName("Arial");
  r.MemoFormats[0].FontHeight = 12;
  r.MemoFormats[1].SetFontName("Times New Roman");
  r.MemoFormats[1].FontStyle = 1;
  r.MemoFormats[1].FontColor = 0xFF;
  r.MemoLineSpacing = 2;
  r.MemoBorderColor = 0x808080;
  r.MemoBorderStyle = psDot;
  r.MemoLineHeight = 18;
  r.MemoHasBitmap = true;
  r.MemoMargins = {1.5, 2, 2.5, 3};
  r.MemoBackStyle = bsClear;
  r.MemoFixedFont = false;
  h = v.AddObjectRec(r);
  v.SetObjBitmap(h, &pic);  // the same picture: one shared entry
  r = base(okLineLabel, 11);
  r.Text = std::string("label");
  r.LabelBrushColor = 0x00FF00;
  r.LabelPosition = 0;
  r.LabelShape = 3;
  r.BeginShape = 2;
  v.AddObjectRec(r);
  v.SetMScale(2.5);
}

inline Bytes saved(TVaradIvVect& v) {
  TMemoryStream s;
  v.SaveObjectsToStream(s);
  return s.Bytes();
}

}  // namespace ievtest
