// The object model: records and handles, deep copies, shared bitmaps, selection.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/proc/varadivproc.h"
#include "tests/imaging/view/ievect/fixture.h"

namespace vecttest {
namespace {

using VectObjects = Vect;

// The expected capacity is the record count before the add plus 522. The first add gives 0 + 522,
// the next 511 fit into that, and the 513th finds 512 records and gives 512 + 522 = 1034.
TEST_F(VectObjects, RecordArrayGrowsBy522AtEveryMultipleOf512) {
  EXPECT_EQ(view->ObjectCapacity(), 0);
  add(okBox, 0, 0, 5, 5);
  EXPECT_EQ(view->ObjectCapacity(), 522);
  for (int i = 1; i < 512; ++i) add(okBox, i, 0, i + 5, 5);
  EXPECT_EQ(view->ObjectCapacity(), 522);
  add(okBox, 0, 0, 5, 5);  // the 513th
  EXPECT_EQ(view->ObjectCapacity(), 1034);
  // Handle -2 stands for the newest record, here index 512 of 513, and must still resolve after
  // the array has grown.
  EXPECT_EQ(view->GetObject(-2), view->GetObject(512));
}

// Negative handles are aliases: -2 is the last record and -1 the template, while -3 and -4 resolve
// to no record. On an empty list -2 gives null as well, and numbering starts again at 0.
TEST_F(VectObjects, HandlesAfterAddingAndRemovingAll) {
  const int h = add(okLine, 1, 2, 3, 4);
  EXPECT_EQ(view->GetObject(-2), view->GetObject(h));
  EXPECT_EQ(view->GetObject(-1), &view->Template());
  EXPECT_EQ(view->GetObject(-3), nullptr);
  EXPECT_EQ(view->GetObject(-4), nullptr);
  view->RemoveAllObjects();
  EXPECT_EQ(view->GetObject(-2), nullptr);
  EXPECT_EQ(add(okBox, 0, 0, 1, 1), 0);
  // The template keeps its picture across the emptying of the shared list.
  ASSERT_NE(view->GetSharedBitmap(view->Template().BitmapIndex), nullptr);
  EXPECT_EQ(view->GetSharedBitmap(view->Template().BitmapIndex)->Bitmap->GetWidth(), 64);
}

TEST_F(VectObjects, HandlesOutsideTheRecordsAddressNothing) {
  add(okBox, 0, 0, 1, 1);
  // With one record, 1 is the first index past the end. The smallest int is written as a
  // subtraction because 2147483648 does not fit an int, and the elements of the list must share
  // one type.
  for (int h : {1, 1000, -5, -2147483647 - 1}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(view->GetObject(h), nullptr);
    // Setters on such handles do nothing (and touch no memory).
    view->SetObjUserDataLen(h, 5);
    view->SetObjBitmapIndex(h, 0);
    view->SetObjFont(h, view->MemoEditor()->Font());
    view->MoveObject(h, 1, 1);
  }
  EXPECT_EQ(view->RecordCount(), 1);
}

TEST_F(VectObjects, CopiesOwnTheirDataAndOrderTheirRectangles) {
  // The template lives on the heap so that it can be destroyed before the checks. A copy that
  // still pointed into its strings or curve points would then be caught.
  auto tmpl = std::make_unique<TIEVectObjectRec>(view->Template());
  tmpl->Kind = okText;
  // The corners are given in reverse, so the stored box has to swap both axes: (50, 40)-(10, 5)
  // becomes (10, 5)-(50, 40).
  tmpl->X1 = 50, tmpl->Y1 = 40, tmpl->X2 = 10, tmpl->Y2 = 5;
  // The literal is split because a hex escape takes every hex digit that follows, and "e" is one:
  // unsplit, it would read as \xDFe.
  tmpl->Text = std::string("Gr\xFC\xDF" "e");
  tmpl->Name = std::string("caption");
  tmpl->CurvePoints = {{0, 0.5}, {1, 0.5}};
  const int h = view->AddObjectRec(*tmpl);
  tmpl.reset();  // the template's buffers are gone; the copy owns its own
  TIEVectObjectRec* r = view->GetObject(h);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*r->Text, "Gr\xFC\xDF" "e");
  EXPECT_EQ(*r->Name, "caption");
  EXPECT_EQ(r->CurvePointCount(), 2);
  EXPECT_EQ(TRect(r->X1, r->Y1, r->X2, r->Y2), TRect(10, 5, 50, 40));

  // Lines keep their point order; a nil text of a text object becomes empty,
  // a nil memo text stays nil; names are never nil.
  const int line = add(okLine, 50, 40, 10, 5);
  EXPECT_EQ(view->GetObject(line)->X1, 50);
  const int text = add(okText, 0, 0, 9, 9, [](TIEVectObjectRec& o) { o.Text.reset(); });
  // This must be an ASSERT, since the next line dereferences the optional, which is undefined when
  // it is empty.
  ASSERT_TRUE(view->GetObject(text)->Text.has_value());
  EXPECT_EQ(*view->GetObject(text)->Text, "");
  const int memo = add(okMemo, 0, 0, 9, 9, [](TIEVectObjectRec& o) { o.Text.reset(); });
  EXPECT_FALSE(view->GetObject(memo)->Text.has_value());
  EXPECT_EQ(*view->GetObject(memo)->Name, "");
}

TEST_F(VectObjects, UserDataIsHandedOverNotCopied) {
  const int h = add(okBox, 0, 0, 9, 9);
  // No free follows in this test, because the object takes the block over.
  void* block = std::malloc(16);
  std::memset(block, 7, 16);
  view->SetObjUserData(h, block);
  view->SetObjUserDataLen(h, 16);
  // A copy of the object starts without the block; the object frees its own with the view.
  const int copy = view->AddObjectRec(*view->GetObject(h));
  // If the copy held the same pointer, two objects would each free one block. Pointer and length
  // are therefore both reset.
  EXPECT_EQ(view->GetObject(copy)->UserData, nullptr);
  EXPECT_EQ(view->GetObject(copy)->UserDataLen, 0);
}

TEST_F(VectObjects, SharedBitmaps) {
  TIEBitmap picture;
  picture.Location = ieMemory;
  ASSERT_TRUE(picture.Allocate(8, 6, ie24RGB));
  picture.Fill(0x123456);
  const int before = view->SharedBitmapCount();  // the template's picture
  const int a = add(okBitmap, 0, 0, 9, 9), b = add(okBitmap, 20, 0, 29, 9);
  view->SetObjBitmap(a, &picture);
  view->SetObjBitmap(b, &picture);
  EXPECT_EQ(view->GetObject(a)->BitmapIndex, view->GetObject(b)->BitmapIndex);
  // Two objects with the same picture add one entry, and its Count of 2 records the users. The
  // baseline is needed because the template already holds an entry.
  EXPECT_EQ(view->SharedBitmapCount(), before + 1);
  EXPECT_EQ(view->GetSharedBitmap(view->GetObject(a)->BitmapIndex)->Count, 2);

  // The list is emptied before sharing is switched off, so that no entry made under sharing takes
  // part in the second half.
  view->RemoveAllObjects();
  view->ShareBitmaps = false;
  const int c = add(okBitmap, 0, 0, 9, 9), d = add(okBitmap, 20, 0, 29, 9);
  view->SetObjBitmap(c, &picture);
  view->SetObjBitmap(d, &picture);
  EXPECT_NE(view->GetObject(c)->BitmapIndex, view->GetObject(d)->BitmapIndex);
  EXPECT_EQ(view->GetSharedBitmap(view->GetObject(c)->BitmapIndex)->Count, 1);

  // Releasing the last user empties the entry; compacting renumbers.
  view->SetObjBitmap(c, nullptr);
  EXPECT_EQ(view->GetObject(c)->BitmapIndex, -1);
  const int dIndexBefore = view->GetObject(d)->BitmapIndex;
  view->RemoveUnusedBitmaps();
  // The entry of c lay before that of d, so removing it moves d down. Bitmap indexes kept outside
  // the objects are stale after this call and must be read again.
  EXPECT_LT(view->GetObject(d)->BitmapIndex, dIndexBefore);
  EXPECT_TRUE(IEBitmapsEqual(view->GetSharedBitmap(view->GetObject(d)->BitmapIndex)->Bitmap.get(), &picture));
}

// Old and new picture are the same entry here, with a single user. A setter that released the old
// one first would destroy the picture it is about to store, so all four combinations of sharing
// and call are tried.
TEST_F(VectObjects, SettingAnObjectsOwnBitmapAgainKeepsIt) {
  TIEBitmap picture;
  picture.Location = ieMemory;
  ASSERT_TRUE(picture.Allocate(5, 3, ie24RGB));
  picture.Fill(0x00FF00);
  const struct { const char* name; bool share, byIndex; } kCases[] = {
      {"shared, by index", true, true},
      {"shared, by bitmap", true, false},
      {"own copies, by index", false, true},
      {"own copies, by bitmap", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    view->RemoveAllObjects();
    view->ShareBitmaps = c.share;
    const int h = add(okBitmap, 0, 0, 9, 9);
    view->SetObjBitmap(h, &picture);
    const int index = view->GetObject(h)->BitmapIndex;
    if (c.byIndex)
      view->SetObjBitmapIndex(h, index);
    else
      view->SetObjBitmap(h, view->GetSharedBitmap(index)->Bitmap.get());  // its own picture
    // The index is read again from the object, since setting the bitmap may have moved it to
    // another entry.
    const TIEVSharedBitmap* e = view->GetSharedBitmap(view->GetObject(h)->BitmapIndex);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->Bitmap, nullptr);
    EXPECT_EQ(e->Count, 1);
    EXPECT_TRUE(IEBitmapsEqual(e->Bitmap.get(), &picture));
  }
}

// Both source objects use one shared entry, but the copied view ends up with two, each holding an
// equal picture. Sharing is thus not carried over by Assign.
TEST_F(VectObjects, AssignGivesEveryBitmapAnEntryOfItsOwn) {
  TIEBitmap picture;
  picture.Location = ieMemory;
  ASSERT_TRUE(picture.Allocate(4, 4, ie24RGB));
  picture.Fill(0xFF);
  const int a = add(okBitmap, 0, 0, 9, 9), b = add(okBitmap, 20, 0, 29, 9);
  view->SetObjBitmap(a, &picture);
  view->SetObjBitmap(b, &picture);
  TVaradIvVect copy(nullptr);
  copy.Assign(view);
  ASSERT_EQ(copy.ObjectCount(), 2);
  const int ia = copy.GetObject(0)->BitmapIndex, ib = copy.GetObject(1)->BitmapIndex;
  EXPECT_NE(ia, ib);
  EXPECT_EQ(copy.GetSharedBitmap(ia)->Count, 1);
  EXPECT_TRUE(IEBitmapsEqual(copy.GetSharedBitmap(ib)->Bitmap.get(), &picture));
}

// An extended part that counts its living copies.
struct CountedPart : TIEVExtendedObject {
  static inline int living = 0;
  CountedPart() { ++living; }
  ~CountedPart() override { --living; }
  // Cloning goes through the default constructor on purpose: the implicit copy constructor would
  // not raise the counter, while the destructor would still lower it.
  TIEVExtendedObject* Clone() override { return new CountedPart; }
};

// The inner block ends the life of the second view and of the original before the final check.
// From 3 living parts, RemoveAllObjects drops the first view's clone, then the block's end drops
// the original and the other view's clone, leaving 0.
TEST_F(VectObjects, ExtendedPartsAreClonedOncePerCopy) {
  {
    TVaradIvVect other(nullptr);
    CountedPart original;
    add(okExtended, 0, 0, 9, 9, [&](TIEVectObjectRec& o) { o.Extended = &original; });
    EXPECT_EQ(CountedPart::living, 2);
    EXPECT_EQ(view->CopyObjectTo(0, &other), 0);
    EXPECT_EQ(CountedPart::living, 3);
    ASSERT_NE(other.GetObject(0)->Extended, nullptr);
    // The clone is tied to the view and handle that received it, not to those it was copied from.
    EXPECT_EQ(other.GetObject(0)->Extended->Owner, &other);
    EXPECT_EQ(other.GetObject(0)->Extended->Handle, 0);
    view->RemoveAllObjects();
  }
  EXPECT_EQ(CountedPart::living, 0);
}

TEST_F(VectObjects, SelectionListKeepsSelectableObjectsOnly) {
  int events = 0;
  view->OnSelectObject = [&](TObject*) { ++events; };
  // This style leaves out the selectable flag, so the object can be seen and moved but is refused
  // by the selection list.
  const int fixed = add(okBox, 0, 0, 9, 9, [](TIEVectObjectRec& o) { o.Style = ievsVisible | ievsMoveable; });
  const int free = add(okBox, 20, 20, 29, 29);
  view->AddSelObject(fixed);
  view->AddSelObject(free);
  EXPECT_FALSE(view->IsSelObject(fixed));
  EXPECT_TRUE(view->IsSelObject(free));
  // The event fires for both calls, also for the refused object, so a handler cannot take it as
  // proof that the selection changed.
  EXPECT_EQ(events, 2);
  view->UnSelAllObjects();
  view->SelectObjectsInRect(-3, 0, 0, 100, 100);
  EXPECT_EQ(view->SelObjectCount(), 1);
  view->UnSelAllObjects();
  // An object must lie wholly inside the rectangle: the box starts at x = 20 and the rectangle at
  // 21, so one column is enough to leave it out.
  view->SelectObjectsInRect(-3, 21, 0, 100, 100);  // the box reaches past the left edge
  EXPECT_EQ(view->SelObjectCount(), 0);
}

TEST_F(VectObjects, ExtentMovesAndPolylines) {
  // The rectangle starts with nonzero values so that the reset to zeros for a view without objects
  // becomes visible.
  TRect r(1, 1, 1, 1);
  view->GetObjectsExtent(r);
  EXPECT_EQ(r, TRect(0, 0, 0, 0));
  add(okBox, 10, 20, 30, 40);
  const int angle = add(okAngle, 0, 0, 100, 100, [](TIEVectObjectRec& o) {
    // A coordinate of -1000000 marks a point not yet placed. It must survive moves unchanged: (20,
    // 20) moved by (5, -5) becomes (25, 15), while the marker stays.
    o.AnglePoints = {TPoint{10, 10}, TPoint{20, 20}, TPoint{-1000000, -1000000}};
  });
  view->GetObjectsExtent(r);
  // Right and bottom are exclusive: the largest coordinate is 100, so the extent ends at 101.
  EXPECT_EQ(r, TRect(0, 0, 101, 101));
  view->MoveObject(angle, 5, -5);
  EXPECT_EQ(view->GetObject(angle)->AnglePoints[1], (TPoint{25, 15}));
  EXPECT_EQ(view->GetObject(angle)->AnglePoints[2].X, -1000000);

  // Started with the empty rectangle, a polyline's rectangle is its points' bounds.
  const int poly = add(okPolyline, 1000000, 1000000, -1000000, -1000000);
  view->AddPolylinePoint(poly, 10, 10);
  view->AddPolylinePoint(poly, 10, 10);  // the same point again is dropped
  view->AddPolylinePoint(poly, 30, 50);
  const TIEVectObjectRec* p = view->GetObject(poly);
  EXPECT_EQ(p->PolyPointCount(), 2);
  EXPECT_EQ(p->PolyBase, TRect(10, 10, 30, 50));
  EXPECT_EQ(TRect(p->X1, p->Y1, p->X2, p->Y2), TRect(10, 10, 30, 50));
  // A rectangle it had before is widened, not replaced.
  const int framed = add(okPolyline, 0, 0, 20, 20);
  view->AddPolylinePoint(framed, 40, 10);
  const TIEVectObjectRec* f = view->GetObject(framed);
  // The point (40, 10) widens the right edge from 20 to 40, but its y lies within 0 to 20, so the
  // bottom stays.
  EXPECT_EQ(TRect(f->X1, f->Y1, f->X2, f->Y2), TRect(0, 0, 40, 20));
  EXPECT_EQ(f->PolyBase, TRect(0, 0, 40, 20));
}

TEST_F(VectObjects, StaticSetUp) {
  IEVectStaticInit();
  EXPECT_NE(ie::vectClipboardFormat, 0u);
  EXPECT_EQ(IEVectShortCuts[0], TShortCut(scCtrl | 'L'));
  EXPECT_EQ(IEVectShortCuts[11], TShortCut(scCtrl | 'G'));
  ASSERT_NE(IEVectExtendedClasses, nullptr);
  // A name without a matching class yields null, so callers have to check the result.
  EXPECT_EQ(IEVectCreateExtendedObject("anything"), nullptr);
}

}  // namespace
}  // namespace vecttest
