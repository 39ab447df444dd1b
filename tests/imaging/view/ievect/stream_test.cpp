// The IEV stream and the combined layers-and-objects stream: bytes of our
// writer, hand-built streams of older versions, refused and damaged streams.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "imaging/io/varadivio.h"
#include "tests/imaging/view/ievect/fixture.h"
#include "tests/imaging/view/ievect/iev_builders.h"
#include "tests/imaging/view/layerfile_builders.h"
#include "tests/support/testsupport.h"

namespace vecttest {
namespace {

using namespace ievtest;
using VectStream = Vect;

// Loads bytes into the view; the position the load leaves.
bool load(TVaradIvVect& v, const Bytes& b, int64_t* end = nullptr) {
  TBytesStream s(b.data(), int64_t(b.size()));
  const bool ok = v.LoadObjectsFromStream(s);
  // The position is read after a refusal too, which is how callers can check that a failed load
  // rewound. When the load throws, this line is skipped and the caller's value stays as it was.
  if (end) *end = s.Position();
  return ok;
}

// The 36 bytes are 24 of plain header (three letters, the version byte, an int32 length, the scale
// as a double, two int32 for the one bitmap entry) and 12 of zlib data. The length field counts
// the whole stream, itself included: 0x24 is 36.
TEST_F(VectStream, FreshViewWritesTheShortestStream) {
  const Bytes b = saved(*view);
  ASSERT_EQ(b.size(), 36u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x49, 0x45, 0x56, 0x51, 0x24, 0, 0, 0}));
  double scale = 0;
  std::memcpy(&scale, b.data() + 8, 8);
  EXPECT_EQ(scale, 1.0);
  // One entry, the template's picture, counted without the template: no image.
  EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 24), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  // The compressed part unpacks to a lone int32 of zero, the object count, so a view without
  // objects still writes this block.
  EXPECT_EQ(inflate(b.data() + 24, b.size() - 24), (Bytes{0, 0, 0, 0}));

  // Written behind other bytes, the length counts from the stream's own start.
  TMemoryStream host;
  host.WriteBuffer("0123456789", 10);
  view->SaveObjectsToStream(host);
  EXPECT_EQ(std::string(host.Bytes().begin(), host.Bytes().begin() + 10), "0123456789");
  EXPECT_EQ(Bytes(host.Bytes().begin() + 10, host.Bytes().end()), b);
  // Ten foreign bytes and 36 of ours: the save leaves the position right behind its last byte, so
  // a caller can go on writing there.
  EXPECT_EQ(host.Position(), 46);
}

// The field checks name what went wrong when a kind breaks; the byte comparison at the end also
// covers the fields not listed here. The positions used with ObjectAt follow the order in which
// fillAllKinds adds its objects, so a new kind put in the middle shifts them.
TEST_F(VectStream, EveryKindLoadsAndSavesBackByteExact) {
  fillAllKinds(*view);
  const Bytes first = saved(*view);
  TVaradIvVect other(&form);
  ASSERT_TRUE(load(other, first));
  ASSERT_EQ(other.ObjectCount(), 11);
  EXPECT_EQ(other.MScale(), 2.5);
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    const TIEVectObjectRec& a = *view->GetObject(view->ObjectAt(i));
    const TIEVectObjectRec& b = *other.GetObject(other.ObjectAt(i));
    EXPECT_EQ(b.Kind, a.Kind);
    EXPECT_EQ(TRect(b.X1, b.Y1, b.X2, b.Y2), TRect(a.X1, a.Y1, a.X2, a.Y2));
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Tag, a.Tag);
    EXPECT_EQ(b.PenColor, a.PenColor);
    EXPECT_EQ(b.Transparency, a.Transparency);
    EXPECT_EQ(b.Shadow.Enabled, a.Shadow.Enabled);
    EXPECT_EQ(b.Shadow.Color, a.Shadow.Color);
    EXPECT_EQ(b.FontQuality, a.FontQuality);
    EXPECT_EQ(b.TextEditable, a.TextEditable);
    EXPECT_EQ(b.Font.has_value(), a.Font.has_value());
  }
  // The bitmap's caption goes through copies and the stream.
  ASSERT_TRUE(other.GetObject(other.ObjectAt(4))->Text.has_value());
  EXPECT_EQ(*other.GetObject(other.ObjectAt(4))->Text, "caption");
  const TIEVectObjectRec& text = *other.GetObject(other.ObjectAt(5));
  // The literal is split because a hex escape takes all the hex digits that follow it: joined, the
  // letter e would become part of the number after DF. The text is held as single bytes, not as
  // UTF-8.
  EXPECT_EQ(*text.Text, "Gr\xFC\xDF" "e");
  EXPECT_EQ(text.CurvePoints.size(), 3u);
  EXPECT_EQ(text.CurveCharAngle, 300);
  ASSERT_EQ(text.UserDataLen, 3);
  EXPECT_EQ(std::memcmp(text.UserData, "abc", 3), 0);
  const TIEVectObjectRec& memo = *other.GetObject(other.ObjectAt(9));
  // One entry for each character, an index into MemoFormats. The highest index here is 1, so two
  // formats must arrive with it.
  EXPECT_EQ(*memo.MemoCharFormats, (std::vector<int32_t>{0, 0, 1, 1, 0}));
  ASSERT_EQ(memo.MemoFormats.size(), 2u);
  EXPECT_EQ(memo.MemoFormats[1].GetFontName(), "Times New Roman");
  EXPECT_EQ(memo.MemoMargins[2], 2.5);
  EXPECT_EQ(memo.MemoBackStyle, bsClear);
  const TIEVectObjectRec& poly = *other.GetObject(other.ObjectAt(7));
  EXPECT_EQ(poly.PolyPoints.size(), 3u);
  EXPECT_TRUE(poly.PolyClosed);
  EXPECT_EQ(other.GetObject(other.ObjectAt(8))->AnglePoints[2], (TPoint{140, 60}));
  EXPECT_EQ(other.GetObject(other.ObjectAt(10))->LabelShape, 3);
  // The bitmap and the memo share one picture, alpha kept.
  const TIEVectObjectRec& bitmap = *other.GetObject(other.ObjectAt(4));
  // Two objects with the same picture must come back with one index and a use count of 2. Two
  // separate entries would draw the same but write the picture twice on the next save.
  EXPECT_EQ(bitmap.BitmapIndex, memo.BitmapIndex);
  TIEVSharedBitmap* e = other.GetSharedBitmap(bitmap.BitmapIndex);
  ASSERT_TRUE(e && e->Bitmap);
  EXPECT_EQ(e->Count, 2);
  EXPECT_EQ(e->Bitmap->GetWidth(), 5);
  ASSERT_TRUE(e->Bitmap->HasAlphaChannel());
  EXPECT_EQ(static_cast<uint8_t*>(e->Bitmap->GetAlphaChannel()->GetScanline(1))[1], 128);

  // Saving the loaded view again must give the same bytes, so object order, bitmap order and
  // compression all have to be repeatable.
  EXPECT_EQ(saved(other), first);
}

// A group is a record of kind okNone followed by a child count, the children's whole records and
// then its own closing byte. Its children become ordinary objects and the group itself leaves
// none, hence two objects from three records.
TEST_F(VectStream, GroupsAddTheirRecordsOnly) {
  Common box;
  Common group;
  group.kind = okNone;
  Put g = common(0x51, group);
  g.i32(2);
  for (int i = 0; i < 2; ++i) {
    box.x1 = 10 + i;
    // Each child must be complete, closing byte included, before the next begins. Records carry no
    // length of their own here, so one missing byte would shift the reading of everything behind
    // it.
    g.raw(common(0x51, box).u8(1).b);  // TextEditable
  }
  g.u8(1);  // the group's own TextEditable
  ASSERT_TRUE(load(*view, stream(0x51, 1, {}, {g.b})));
  ASSERT_EQ(view->ObjectCount(), 2);
  EXPECT_EQ(view->GetObject(0)->X1, 10);
  EXPECT_EQ(view->GetObject(1)->X1, 11);
  EXPECT_EQ(view->GetObject(1)->PenStyle, psDash);
}

// Fields that a version did not store yet are left out of the hand-built records, and the checks
// below expect the loader to fill them in. The chosen versions lie on different sides of the
// limits 0x34, 0x35 and 0x38 tested in the body.
TEST_F(VectStream, OlderVersionsTakeTheDefaults) {
  struct Case {
    uint8_t version;
    bool png;
  };
  for (const Case c : {Case{0x31, false}, Case{0x32, false}, Case{0x38, true}}) {
    SCOPED_TRACE(int(c.version));
    Bytes image = pictureFile(c.png, 3, 2);
    if (c.version == 0x38) {
      // The alpha rows, last row first, each the alpha channel's row length.
      TIEBitmap probe;
      probe.Allocate(3, 2, ie24RGB);
      // The row length is asked from a real alpha channel instead of taking the width of 3, since
      // rows may be padded and the stream stores them at full length.
      const int rowLen = probe.GetAlphaChannel()->GetRowLen();
      Bytes rows(size_t(rowLen) * 2, 0);
      std::fill(rows.begin(), rows.begin() + rowLen, 10);  // the bottom row
      std::fill(rows.begin() + rowLen, rows.end(), 20);
      const Bytes packed = deflate(rows);
      // Behind the picture file come an int32 with the packed size and then the deflated rows,
      // both rows packed as one block.
      image = Put().raw(image).i32(int32_t(packed.size())).raw(packed).b;
    }
    Common bmp;
    bmp.kind = okBitmap;
    // The closing number is the bitmap index, 0 for the first picture of the table. No
    // TextEditable byte follows in these versions, so the true expected below is a default.
    Put bitmapRec = common(c.version, bmp).i32(0);
    Common text;
    text.kind = okText;
    Put textRec = common(c.version, text);
    // From 0x34 on a text record has one more byte ahead of its text. Written for 0x31 or 0x32, it
    // would be taken as the start of the text's length.
    if (c.version >= 0x34) textRec.u8(1);
    textRec.text("hi").u8(0);
    Common ruler;
    ruler.kind = okRuler;
    Put rulerRec = common(c.version, ruler).u8(ieuCENTIMETERS);
    if (c.version >= 0x35) rulerRec.u8(1);
    std::vector<Bytes> records{bitmapRec.b, textRec.b, rulerRec.b};
    if (c.version >= 0x38) {
      Common angle;
      angle.kind = okAngle;
      records.push_back(common(c.version, angle).b);  // no points before 0x3A, no font before 0x4B
    }
    // The view is shared by the three rounds and loading adds to what is there, so it is emptied
    // first to keep handles 0 to 3 valid for the checks.
    view->RemoveAllObjects();
    ASSERT_TRUE(load(*view, stream(c.version, 3, {{1, image}}, records)));
    ASSERT_EQ(view->ObjectCount(), int(records.size()));
    EXPECT_EQ(view->MScale(), 3.0);
    const TIEVectObjectRec& b = *view->GetObject(0);
    EXPECT_EQ(b.Shadow.Radius, 3.0);
    EXPECT_EQ(b.Shadow.OffsetX, 2);
    EXPECT_EQ(b.Shadow.OffsetY, 2);
    EXPECT_EQ(b.Shadow.Intensity, 100);
    EXPECT_EQ(b.Transparency, 255);
    EXPECT_TRUE(b.TextEditable);
    TIEVSharedBitmap* e = view->GetSharedBitmap(b.BitmapIndex);
    ASSERT_TRUE(e && e->Bitmap);
    EXPECT_EQ(e->Bitmap->GetWidth(), 3);
    // The far corner of the 3 by 2 picture is checked, where a flipped picture or a wrong row
    // length would show.
    EXPECT_EQ(e->Bitmap->GetPixelRGB(2, 1), IEMakeRGB(80, 50, 200));
    if (c.version == 0x38) {
      // The rows are stored bottom first: the value 10 written first belongs to scanline 1, the
      // value 20 to scanline 0.
      EXPECT_EQ(static_cast<uint8_t*>(e->Bitmap->GetAlphaChannel()->GetScanline(1))[0], 10);
      EXPECT_EQ(static_cast<uint8_t*>(e->Bitmap->GetAlphaChannel()->GetScanline(0))[2], 20);
    }
    EXPECT_EQ(view->GetObject(1)->CurveCharAngle, -10);
    EXPECT_EQ(*view->GetObject(1)->Text, "hi");
    const TIEVectObjectRec& r = *view->GetObject(2);
    EXPECT_EQ(r.RulerUnit, ieuCENTIMETERS);
    // A ruler has a font of its own only from 0x35 on. For the older streams the font must stay
    // absent rather than be filled with a default.
    if (c.version >= 0x35) {
      ASSERT_TRUE(r.Font);
      EXPECT_EQ(r.Font->Height, 12);
      EXPECT_EQ(r.Font->GetFaceName(), "Arial");
    } else {
      EXPECT_FALSE(r.Font);
    }
    if (c.version >= 0x38) {
      const TIEVectObjectRec& a = *view->GetObject(3);
      ASSERT_TRUE(a.Font);
      EXPECT_EQ(a.Font->Height, 10);
      EXPECT_EQ(a.Font->GetFaceName(), "Arial");
      // The rest of the font is the template's.
      EXPECT_EQ(a.Font->Weight, view->Template().Font->Weight);
    }
  }
}

TEST_F(VectStream, ForeignVersionsAreRefusedUntouched) {
  const int h = add(okBox, 1, 1, 5, 5);
  // 0x31 and 0x51 are both accepted elsewhere in these tests, so 0x30 and 0x52 are the nearest
  // values outside, and a limit off by one fails here.
  for (uint8_t version : {uint8_t(0x30), uint8_t(0x52), uint8_t('V')}) {
    SCOPED_TRACE(int(version));
    Bytes b = stream(0x51, 1, {}, {});
    b[3] = version;
    TBytesStream s(b.data(), int64_t(b.size()));
    s.SetPosition(0);
    EXPECT_FALSE(IEIsVectStream(s));
    EXPECT_FALSE(view->LoadObjectsFromStream(s));
    // Both the probe and the refused load put the position back, so a caller may offer the same
    // stream to another reader.
    EXPECT_EQ(s.Position(), 0);
  }
  Bytes b = stream(0x51, 1, {}, {});
  TBytesStream s(b.data(), int64_t(b.size()));
  EXPECT_TRUE(IEIsVectStream(s));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(view->ObjectCount(), 1);
  EXPECT_EQ(view->GetObject(h)->X2, 5);
  // An empty file name is answered with false and not with an exception.
  EXPECT_FALSE(view->LoadObjectsFromFile(""));
  EXPECT_FALSE(view->LoadObjectsAndLayersFromFile(""));
}

TEST_F(VectStream, TemplateOnlyBitmapIsSavedWithoutItsImage) {
  TIEBitmap own;
  fillPicture(own, 9, 9);
  // The handle -1 addresses the template, not an object, so the picture gets a user that the saved
  // use count leaves out.
  view->SetObjBitmap(-1, &own);
  add(okBox, 0, 0, 4, 4);
  const Bytes b = saved(*view);
  int32_t n = 0, count = -1;
  std::memcpy(&n, b.data() + 16, 4);
  std::memcpy(&count, b.data() + 20, 4);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(count, 0);
  // Loading into the same view keeps the template's 9 pixel wide picture: the entry in the stream
  // has a count of 0 and brings no image that could replace it.
  ASSERT_TRUE(load(*view, b));
  EXPECT_EQ(view->ObjectCount(), 1);
  TIEVSharedBitmap* e = view->GetSharedBitmap(view->Template().BitmapIndex);
  ASSERT_TRUE(e && e->Bitmap);
  EXPECT_EQ(e->Bitmap->GetWidth(), 9);
  EXPECT_EQ(view->GetObject(0)->BitmapIndex, -1);
}

TEST_F(VectStream, CombinedStreamAtAnyOffset) {
  fillAllKinds(*view);
  // The stored offset is absolute, so a start at 0 alone could not tell it from one counted from
  // the combined stream's own start. At 1000 the two differ.
  for (int64_t at : {int64_t(0), int64_t(1000)}) {
    SCOPED_TRACE(at);
    TMemoryStream s;
    const Bytes host(size_t(at), 0xA5);
    if (at) s.WriteBuffer(host.data(), at);
    view->SaveObjectsAndLayersToStream(s, -1);
    const Bytes tail{'e', 'n', 'd'};
    s.WriteBuffer(tail.data(), 3);
    const Bytes& b = s.Bytes();
    EXPECT_EQ(Bytes(b.begin(), b.begin() + at), host);
    int32_t p = 0;
    std::memcpy(&p, b.data() + at, 4);
    // The first four bytes are the offset itself, so the objects can begin only behind them and
    // the layers: above 1004 when the start is 1000.
    EXPECT_GT(p, at + 4);
    EXPECT_EQ(Bytes(b.begin() + p, b.begin() + p + 3), (Bytes{'I', 'E', 'V'}));
    s.SetPosition(at);
    EXPECT_TRUE(IEIsObjectsAndLayersStream(s));
    EXPECT_EQ(s.Position(), at);
    TVaradIvVect other(&form);
    ASSERT_TRUE(other.LoadObjectsAndLayersFromStream(s));
    EXPECT_EQ(other.ObjectCount(), 11);
    EXPECT_EQ(other.GetLayersCount(), 1);
    EXPECT_EQ(other.GetIEBitmap()->GetWidth(), 300);
    EXPECT_EQ(other.GetIEBitmap()->GetPixelRGB(10, 10), IEMakeRGB(255, 255, 255));
    // The load must end on the first byte of the tail. It may not run to the end of the host
    // stream, where other data can follow.
    EXPECT_EQ(s.Position(), int64_t(b.size()) - 3);
  }
}

TEST_F(VectStream, CombinedProbeRefusesOffsetsOutside) {
  TMemoryStream s;
  view->SaveObjectsAndLayersToStream(s, -1);
  const Bytes good = s.Bytes();
  // These offsets point before the stream, at the offset field, right behind it, into the layer
  // part, to the end, to a place with only three bytes left, and far outside. None of them leads
  // to a readable object stream.
  for (int32_t p : {-1, 0, 4, 20, int32_t(good.size()), int32_t(good.size()) - 3, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(p);
    Bytes b = good;
    std::memcpy(b.data(), &p, 4);
    TBytesStream in(b.data(), int64_t(b.size()));
    EXPECT_FALSE(IEIsObjectsAndLayersStream(in));
    EXPECT_EQ(in.Position(), 0);
    EXPECT_FALSE(view->LoadObjectsAndLayersFromStream(in));
    EXPECT_EQ(in.Position(), 0);
  }
}

// Damaged streams: refused (False or a stream or zlib error) with the old
// objects and the template's bitmap as they were; nothing hangs or leaks.
class VectStreamDamage : public Vect {
 protected:
  void SetUp() override {
    Vect::SetUp();
    add(okBox, 3, 4, 50, 60);
    templateBitmap = view->Template().BitmapIndex;
  }
  // Reason: a part of the error's text, when one is expected.
  void expectRefusedUntouched(const Bytes& b, const char* reason = nullptr) {
    // This stays false when the load throws, so an exception and a plain false both count as a
    // refusal. The error text is filled only by an exception, and a test that gives a reason
    // therefore demands one.
    bool loaded = false;
    std::string error;
    try {
      loaded = load(*view, b);
    } catch (const Exception& e) {
      error = e.what();
    }
    EXPECT_FALSE(loaded);
    if (reason) {
      EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    expectObjectsUntouched();
  }
  // A failed ASSERT in here returns from this helper only. The calling test goes on with its next
  // case.
  void expectObjectsUntouched() {
    ASSERT_EQ(view->ObjectCount(), 1);
    EXPECT_EQ(view->GetObject(0)->X2, 50);
    EXPECT_EQ(view->Template().BitmapIndex, templateBitmap);
    ASSERT_NE(view->GetSharedBitmap(templateBitmap), nullptr);
    EXPECT_EQ(view->GetSharedBitmap(templateBitmap)->Bitmap->GetWidth(), 64);
  }
  int templateBitmap = -1;
};

// A combined stream whose layer file does not load whole (a picture that does
// not load, a table that lies) leaves the layers and the objects as they were.
TEST_F(VectStreamDamage, CombinedStreamWithABadLayerPartChangesNothing) {
  // The order matters: GetIEBitmap gives the current layer's bitmap. This pixel goes to the base
  // layer, and after LayersAdd the green fill goes to the new one, so a mix-up of the two layers
  // shows in the colours.
  view->GetIEBitmap()->SetPixelRGB(10, 10, IEMakeRGB(1, 2, 3));
  view->LayersAdd();
  TIELayer* top = view->GetLayer(1);
  top->OffsetX = 17;
  top->LayerName = "mine";
  top->SetRotate(30);
  top->UserData = std::malloc(2);
  top->UserDataLen = 2;
  std::memcpy(top->UserData, "uv", 2);
  view->GetLayer(0)->Opacity = 99;
  view->GetIEBitmap()->Fill(0x00FF00);
  view->Update();
  TVaradIvVect source(&form);
  fillAllKinds(source);
  const Bytes objects = saved(source);

  // The last field tells how a case is refused: the two cut pictures make the load return false,
  // while a position outside the stream raises an exception.
  const struct { const char* name; std::function<void(layerfile::File&)> spoil; bool raises; } kCases[] = {
      {"the top picture cut short", [](layerfile::File& f) { f.pictures[1].payload.resize(30); }, false},
      {"the base picture cut short", [](layerfile::File& f) { f.pictures[0].payload.resize(30); }, false},
      {"a picture beyond the stream", [](layerfile::File& f) { f.records[1].position = 1 << 20; }, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    layerfile::File f = layerfile::twoLayers(-2);
    f.offset = 4;  // the combined stream's offset of the objects
    c.spoil(f);
    Bytes b = f.bytes();
    // The objects are appended right behind the layer file, so its length is their offset. It is
    // written over the first four bytes once the size is known.
    const int32_t p = int32_t(b.size());
    std::memcpy(b.data(), &p, 4);
    b.insert(b.end(), objects.begin(), objects.end());
    TBytesStream in(b.data(), int64_t(b.size()));
    // It starts as true and keeps that value when the load throws, which is why the check below
    // looks at it only together with raised.
    bool loaded = true, raised = false;
    try {
      loaded = view->LoadObjectsAndLayersFromStream(in);
    } catch (const Exception&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_FALSE(loaded && !raised);
    if (!c.raises) {
      EXPECT_EQ(in.Position(), 0);
    }
    expectObjectsUntouched();
    ASSERT_EQ(view->GetLayersCount(), 2);
    EXPECT_EQ(view->LayersCurrent(), 1);
    // The current layer must be restored along with the layers, and the view's bitmap must be that
    // layer's bitmap again, not one left from the failed load.
    EXPECT_EQ(view->GetIEBitmap(), view->GetLayer(1)->Bitmap);
    TIELayer* base = view->GetLayer(0);
    EXPECT_EQ(base->Opacity, 99);
    EXPECT_EQ(base->Bitmap->GetWidth(), 300);
    EXPECT_EQ(base->Bitmap->GetPixelRGB(10, 10), IEMakeRGB(1, 2, 3));
    EXPECT_EQ(view->GetLayer(1), top) << "the top layer itself is back";
    EXPECT_EQ(top->OffsetX, 17);
    EXPECT_EQ(top->LayerName, "mine");
    EXPECT_EQ(top->Rotate, 30);
    EXPECT_EQ(top->Bitmap->GetPixelRGB(5, 5), IEMakeRGB(0, 255, 0));
    ASSERT_EQ(top->UserDataLen, 2);
    EXPECT_EQ(std::memcmp(top->UserData, "uv", 2), 0);
  }
  // The same layer file unspoilt loads, layers and objects.
  layerfile::File f = layerfile::twoLayers(-2);
  f.offset = 4;
  Bytes b = f.bytes();
  const int32_t p = int32_t(b.size());
  std::memcpy(b.data(), &p, 4);
  b.insert(b.end(), objects.begin(), objects.end());
  TBytesStream in(b.data(), int64_t(b.size()));
  // The control: the same bytes without the spoiling load, so the refusals above come from the
  // damage and not from how the stream was put together.
  ASSERT_TRUE(view->LoadObjectsAndLayersFromStream(in));
  EXPECT_EQ(view->ObjectCount(), 11);
  EXPECT_EQ(view->GetLayer(0)->Bitmap->GetWidth(), 5);
  EXPECT_EQ(view->GetLayer(1)->LayerName, "top");
}

// The cuts run from an empty stream to one byte short of the whole, so they also fall inside the
// header, the pictures and the end of the zlib data. A stream that lacks only its last byte must
// still be refused.
TEST_F(VectStreamDamage, EveryPrefixOfAnAllKindsStream) {
  TVaradIvVect source(&form);
  fillAllKinds(source);
  const Bytes whole = saved(source);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    expectRefusedUntouched(Bytes(whole.begin(), whole.begin() + cut));
  }
}

TEST_F(VectStreamDamage, LyingCountsAndLengths) {
  Common memo;
  memo.kind = okMemo;
  // A memo of text "ab": formats, format count, then the fixed tail.
  auto memoRec = [&](int32_t textLen, int32_t formatCount, int32_t charFormat) {
    Put p = common(0x51, memo);
    p.i32(textLen).raw({'a', 'b'}).u8(0).u8(1).i32(charFormat).i32(charFormat).i32(formatCount);
    // At most one format of 280 bytes is written whatever the count claims: -1 is clamped to 0 and
    // the largest int32 to 1. The count can lie without the test building gigabytes.
    for (int32_t i = 0; i < std::clamp(formatCount, 0, 1); ++i) p.raw(Bytes(280, 0));
    p.u8(1).u8(0).i32(0).i32(0).u8(0).u8(0).i32(0).u8(0).f64(0).f64(0).f64(0).f64(0).u8(0).u8(1);
    return p.b;
  };
  Common poly;
  poly.kind = okPolyline;
  Common group;
  group.kind = okNone;
  Common ext;
  ext.kind = okExtended;
  Common text;
  text.kind = okText;
  // A box whose user data length (the last field before the kind's own) is N.
  auto withUserDataLength = [](int32_t n) {
    Bytes b = common(0x51, Common{}).u8(1).b;
    // The record ends with the int32 length and the single TextEditable byte, so the length starts
    // five bytes before the end.
    std::memcpy(b.data() + b.size() - 5, &n, 4);
    return b;
  };
  // Loading the undamaged memo first shows that the builder's layout is right; otherwise the memo
  // cases below could be refused for a wrong layout. It changes the view, so the known box and the
  // template's index are set up anew afterwards.
  ASSERT_TRUE(load(*view, stream(0x51, 1, {}, {memoRec(2, 1, 0)})));  // the well-formed one
  view->RemoveAllObjects();
  add(okBox, 3, 4, 50, 60);
  templateBitmap = view->Template().BitmapIndex;

  const int32_t huge = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason = nullptr;
  };
  // A million groups, each holding the next (version 0x31 keeps them small).
  Bytes deep;
  {
    Common g;
    g.kind = okNone;
    g.name.clear();
    // Each group claims one child and the next group is that child. The reader must stop at its
    // depth limit, because a recursion a million levels deep would exhaust the stack.
    const Bytes one = common(0x31, g).i32(1).b;
    deep.reserve(one.size() * 1000000);
    for (int i = 0; i < 1000000; ++i) deep.insert(deep.end(), one.begin(), one.end());
  }
  Case cases[] = {
      {"object count -1", stream(0x51, 1, {}, {}, -1)},
      {"object count max", stream(0x51, 1, {}, {}, huge)},
      {"bitmap count -1", [] {
         Bytes b = stream(0x51, 1, {}, {});
         const int32_t n = -1;
         // The entry count lies at byte 16, behind three letters, the version byte, the int32
         // length and the eight bytes of scale.
         std::memcpy(b.data() + 16, &n, 4);
         return b;
       }()},
      {"bitmap count max", [&] {
         Bytes b = stream(0x51, 1, {}, {});
         std::memcpy(b.data() + 16, &huge, 4);
         return b;
       }()},
      {"name length -1", stream(0x51, 1, {}, {[] {
                                  Common c;
                                  Put p = common(0x51, c);
                                  const int32_t m = -1;
                                  // The sum, 46, is the place of the name's length in the record.
                                  // It holds for the common fields of version 0x51 and must change
                                  // with their layout.
                                  std::memcpy(p.b.data() + 4 + 16 + 1 + 1 + 1 + 8 + 8 + 4 + 3, &m, 4);
                                  return p.b;
                                }()})},
      {"memo text length max", stream(0x51, 1, {}, {memoRec(huge, 1, 0)})},
      {"memo format count -1", stream(0x51, 1, {}, {memoRec(2, -1, 0)})},
      {"memo format count max", stream(0x51, 1, {}, {memoRec(2, huge, 0)})},
      {"memo format index beyond", stream(0x51, 1, {}, {memoRec(2, 1, 1)})},
      {"polyline count -1", stream(0x51, 1, {}, {common(0x51, poly).u8(1).i32(-1).b})},
      {"polyline count max", stream(0x51, 1, {}, {common(0x51, poly).u8(1).i32(huge).b})},
      {"group count max", stream(0x51, 1, {}, {common(0x51, group).i32(huge).b})},
      {"group count -1", stream(0x51, 1, {}, {common(0x51, group).i32(-1).b})},
      {"user data length -1", stream(0x51, 1, {}, {withUserDataLength(-1)})},
      {"user data length max", stream(0x51, 1, {}, {withUserDataLength(huge)})},
      {"text length -1", stream(0x51, 1, {}, {common(0x51, text).u8(0).u8(0).i32(-1).b})},
      {"curve point count -1", stream(0x51, 1, {}, {common(0x51, text).u8(0).u8(0).text("t").u8(0).i32(-1).b})},
      {"curve point count max", stream(0x51, 1, {}, {common(0x51, text).u8(0).u8(0).text("t").u8(0).i32(huge).b})},
      {"alpha rows count -1", stream(0x38, 1, {{1, Put().raw(pictureFile(true, 2, 2)).i32(-1).b}}, {})},
      {"nesting 10^6", stream(0x31, 1, {}, {deep})},
      {"bad zlib", [] {
         Bytes b = stream(0x51, 1, {}, {});
         b[b.size() - 5] ^= 0xFF;
         // The zlib data starts at byte 24. Its first byte names the method in the low four bits,
         // 8 for deflate, and 0x12 puts a 2 there, so unpacking fails at once.
         b[24] = 0x12;
         return b;
       }()},
      {"bad PNG", [] {
         Bytes png = pictureFile(true, 4, 4);
         // Byte 20 is the top byte of the height in the PNG header, so the height of 4 turns into
         // more than a billion, and the chunk's checksum no longer fits either.
         png[20] ^= 0x55;
         return stream(0x51, 1, {{1, png}}, {});
       }()},
      {"BMP that is none", stream(0x32, 1, {{1, Bytes(40, 7)}}, {})},
      {"alpha rows past the end", stream(0x38, 1, {{1, Put().raw(pictureFile(true, 2, 2)).i32(huge).b}}, {})},
      {"unknown kind", [] {
         Common c;
         c.kind = 13;
         return stream(0x51, 1, {}, {common(0x51, c).u8(1).b});
       }()},
      {"unregistered extended class", stream(0x51, 1, {}, {common(0x51, ext)
                                                               .u8(0).u8(0).text("t").u8(0).i32(0)
                                                               .u8(1)
                                                               .u8(1).text("TNoSuchObject").raw({1, 2, 3, 4})
                                                               .b})},
  };
  // Each text holds the lying number or names the damaged part, so a case passes only when the
  // intended check refused it and not some later failure.
  const std::map<std::string, const char*> reasons = {
      {"object count -1", "object count -1"},
      {"object count max", "object count 2147483647"},
      {"bitmap count -1", "-1 shared bitmaps"},
      {"bitmap count max", "2147483647 shared bitmaps"},
      {"name length -1", "name -1"},
      {"memo text length max", "memo text 2147483647"},
      {"memo format count -1", "format count -1"},
      {"memo format count max", "format count 2147483647"},
      {"memo format index beyond", "character format 1 of 1"},
      {"polyline count -1", "polyline point count -1"},
      {"polyline count max", "polyline point count 2147483647"},
      {"group count max", "group count 2147483647"},
      {"group count -1", "group count -1"},
      {"user data length -1", "user data length -1"},
      {"user data length max", "user data length 2147483647"},
      {"text length -1", "text -1"},
      {"curve point count -1", "curve point count -1"},
      {"curve point count max", "curve point count 2147483647"},
      {"alpha rows count -1", "alpha rows"},
      {"nesting 10^6", "nested deeper than 64"},
      {"bad zlib", "zlib"},
      {"bad PNG", "not a readable image"},
      {"BMP that is none", "not a readable image"},
      {"alpha rows past the end", "alpha rows"},
      {"unknown kind", "unknown object kind 13"},
      {"unregistered extended class", "TNoSuchObject"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without an entry here makes at() throw, so a new case cannot go by without an
    // expected reason.
    c.reason = reasons.at(c.what);
    expectRefusedUntouched(c.bytes, c.reason);
  }
}

}  // namespace
}  // namespace vecttest

namespace vecttest {
namespace {

using namespace ievtest;

// An extended object that stores one number.
class Stamp : public TIEVExtendedObject {
 public:
  int32_t value = 0;
  // There is no length in front of the four bytes. An extended object must read exactly as much as
  // it wrote, or the next record starts at the wrong place.
  void SaveToStream(TStream& s) override { s.WriteBuffer(&value, 4); }
  void LoadFromStream(TStream& s) override { s.ReadBuffer(&value, 4); }
  // Only the value goes over to the copy; Owner is not set here.
  TIEVExtendedObject* Clone() override {
    auto* c = new Stamp;
    c->value = value;
    return c;
  }
};
// The class list pairs a name with a plain function, which lets the loader create an object from
// the name found in the stream.
TIEVExtendedObject* makeStamp() { return new Stamp; }

TEST_F(VectStream, RegisteredExtendedObjectsCarryTheirOwnData) {
  ASSERT_NE(IEVectExtendedClasses, nullptr);
  IEVectExtendedClasses->push_back({"TStamp", makeStamp});
  // The class list is global, so the entry must go even when an ASSERT leaves the test early.
  // pop_back takes the last entry, which is ours as long as nothing is registered after it.
  struct Unregister {
    ~Unregister() { IEVectExtendedClasses->pop_back(); }
  } unregister;
  const int h = add(okExtended, 1, 1, 9, 9, [](TIEVectObjectRec& r) { r.Text = std::string("x"); });
  auto* stamp = new Stamp;
  stamp->value = 4242;
  view->GetObject(h)->Extended = stamp;
  add(okBox, 2, 2, 3, 3);  // read from where the extended data ends
  const Bytes b = saved(*view);
  TVaradIvVect other(&form);
  ASSERT_TRUE(load(other, b));
  ASSERT_EQ(other.ObjectCount(), 2);
  // The cast gives null when the loader made an object of another class, so it checks the type as
  // well as the presence.
  auto* loaded = dynamic_cast<Stamp*>(other.GetObject(0)->Extended);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->value, 4242);
  EXPECT_EQ(loaded->Owner, &other);
  EXPECT_EQ(other.GetObject(1)->Kind, okBox);
  EXPECT_EQ(saved(other), b);
}

TEST_F(VectStream, TheIOComponentMergesAFileIntoAPlainView) {
  add(okBox, 2, 3, 11, 8, [](TIEVectObjectRec& r) {
    r.BrushStyle = bsSolid;
    r.BrushColor = 0;
  });
  const std::string file = vep::test::makeTempDir("iev") + "/objects.iev";
  {
    TFileStream f(file, fmCreate);
    view->SaveObjectsToStream(f);
  }
  {
    TFileStream f(file, fmOpenRead);
    EXPECT_TRUE(IEIsVectStream(f));
  }
  TVaradIvView plain(&form);
  TVaradIvIO* io = plain.GetIO();
  io->LoadFromFile(file);
  EXPECT_FALSE(io->Aborting);
  // A white canvas of the objects' extent with the objects drawn in.
  TIEBitmap* image = plain.GetIEBitmap();
  // The box reaches x 11 and y 8 and both edges are drawn, so the canvas from 0 is 12 by 9. The
  // point (6, 5) lies inside the black box, while (0, 0) lies outside it and stays white.
  EXPECT_EQ(image->GetWidth(), 12);
  EXPECT_EQ(image->GetHeight(), 9);
  EXPECT_EQ(image->GetPixelRGB(6, 5), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(image->GetPixelRGB(0, 0), IEMakeRGB(255, 255, 255));
}

}  // namespace
}  // namespace vecttest
