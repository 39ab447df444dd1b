// Object undo (own list and the processing component's) and merging the
// objects into the image.
#include "imaging/proc/varadivproc.h"
#include "tests/imaging/view/ievect/fixture.h"
#include "tests/imaging/view/ievect/iev_builders.h"

namespace vecttest {
namespace {

using VectUndo = Vect;

// One user action as the interaction runs it: press, the edit (if any), release.
void action(TVaradIvVect& v, const std::function<void()>& edit) {
  // Start and end bracket the edit even when there is none, as a press and release do, so a plain
  // click passes through the same undo code as a real change.
  v.ObjUndoActionStart();
  // A null edit stands for the plain click; calling an empty std::function would throw
  // std::bad_function_call.
  if (edit) edit();
  v.ObjUndoActionEnd();
}
void moveBy(TVaradIvVect& v, int h, int dx) {
  // MoveObject takes a distance, not a position, so successive moves add up in X1.
  v.MoveObject(h, dx, 0);
  v.VectorialChanged();
}

std::vector<ievtest::Bytes> ownList(TVaradIvVect& v) {
  std::vector<ievtest::Bytes> out;
  // The bytes are copied out of each stream, so a later comparison sees the old contents even if
  // the list has changed since.
  for (int i = 0; i < v.ObjUndoCount(); ++i) out.push_back(v.ObjUndoStream(i)->Bytes());
  return out;
}

TEST_F(VectUndo, LimitOneKeepsTheStateBeforeTheLastEdit) {
  view->ObjAutoUndo = true;
  // The box starts at X1 = 10 and goes to 15, then 22. No limit is set here, so the test relies on
  // the view's initial limit being one.
  const int h = add(okBox, 10, 10, 20, 20);
  int saves = 0;
  view->OnSaveUndo = [&](TObject*, uint8_t source) {
    EXPECT_EQ(source, ieuObject);
    ++saves;
  };
  action(*view, [&] { moveBy(*view, h, 5); });
  action(*view, [&] { moveBy(*view, h, 7); });
  // The hook counts saves and not kept entries: both edits save, but the second entry takes the
  // place of the first.
  EXPECT_EQ(saves, 2);
  ASSERT_EQ(view->ObjUndoCount(), 1);
  TVaradIvVect restored(&form);
  // The entry is loaded into a second view, which leaves the edited one as it is for the last
  // check.
  ASSERT_TRUE(restored.LoadObjectsFromStream(*view->ObjUndoStream(0)));
  ASSERT_EQ(restored.ObjectCount(), 1);
  // 10 + 5: the state between the two edits. The live object is at 10 + 5 + 7 = 22.
  EXPECT_EQ(restored.GetObject(0)->X1, 15);
  EXPECT_EQ(view->GetObject(h)->X1, 22);
}

TEST_F(VectUndo, ClickThatChangesNothingLeavesEitherListAsItWas) {
  struct Case {
    TIEVUndoMode mode;
    int limit;
  };
  // Limit 1 is the delicate case: a click that saved an entry and then dropped it would already
  // have pushed out the one worth keeping. Limit 3 leaves room after two edits.
  for (const Case c : {Case{ieumSeparated, 1}, Case{ieumSeparated, 3}, Case{ieumShared, 1}, Case{ieumShared, 3}}) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " limit " << c.limit);
    view->RemoveAllObjects();
    // Clearing comes after the objects are removed, because removing them can itself store an undo
    // step while ObjAutoUndo is still on from the previous case.
    view->ObjClearUndo();
    view->GetProc()->ClearAllUndo();
    view->ObjAutoUndo = true;
    view->ObjUndoMode = c.mode;
    view->ObjUndoLimit = c.limit;
    // Separate mode fills the view's own list and shared mode the processing component's, so both
    // get the same limit.
    view->GetProc()->SetUndoLimit(c.limit);
    const int h = add(okBox, 10, 10, 20, 20);
    action(*view, [&] { moveBy(*view, h, 1); });
    action(*view, [&] { moveBy(*view, h, 1); });
    const auto own = ownList(*view);
    const int procCount = view->GetProc()->UndoCount();
    // Two edits leave min(limit, 2) entries in the list the mode uses: 1 for limit 1, 2 for limit
    // 3.
    EXPECT_EQ(c.mode == ieumSeparated ? int(own.size()) : procCount, std::min(c.limit, 2));
    action(*view, nullptr);
    // Contents are compared as well as counts, since at limit 1 a replaced entry would still leave
    // a count of 1.
    EXPECT_EQ(ownList(*view), own);
    EXPECT_EQ(view->GetProc()->UndoCount(), procCount);
    if (c.mode == ieumShared) {
      // The entry left is still the state before the last edit.
      view->GetProc()->Undo();
      // The edits took X1 from 10 to 11 to 12, so undoing the last gives 11. An entry stored by
      // the click would give 12.
      EXPECT_EQ(view->GetObject(0)->X1, 11);
    }
  }
}

TEST_F(VectUndo, NothingStoredWithoutLimitOrAutoUndo) {
  const int h = add(okBox, 10, 10, 20, 20);
  view->ObjAutoUndo = true;
  view->ObjUndoLimit = 0;
  action(*view, [&] { moveBy(*view, h, 1); });
  // Limit 0 turns away the explicit save as well as the automatic one.
  view->ObjSaveUndo();
  EXPECT_EQ(view->ObjUndoCount(), 0);
  view->ObjUndoLimit = 2;
  view->ObjAutoUndo = false;
  action(*view, [&] { moveBy(*view, h, 1); });
  EXPECT_EQ(view->ObjUndoCount(), 0);
  // Explicit saves ignore ObjAutoUndo, and two in a row with no change between them make two
  // entries.
  view->ObjSaveUndo();
  view->ObjSaveUndo();
  EXPECT_EQ(view->ObjUndoCount(), 2);
  view->ObjClearLastUndo();
  EXPECT_EQ(view->ObjUndoCount(), 1);
  view->ObjClearUndo();
  EXPECT_EQ(view->ObjUndoCount(), 0);
}

TEST_F(VectUndo, RemovingAllObjectsIsAnUndoStep) {
  add(okBox, 10, 10, 20, 20);
  view->ObjAutoUndo = true;
  // No start and end pair is needed here; the call stores the state itself, before the objects go,
  // so the entry holds one object.
  view->RemoveAllObjects();
  ASSERT_EQ(view->ObjUndoCount(), 1);
  TVaradIvVect restored(&form);
  ASSERT_TRUE(restored.LoadObjectsFromStream(*view->ObjUndoStream(0)));
  EXPECT_EQ(restored.ObjectCount(), 1);
}

TEST_F(VectUndo, ObjectsAndLayersEntryRestoresBothTogether) {
  const int h = add(okBox, 10, 10, 20, 20);
  view->LayersAdd();
  view->GetLayer(1)->OffsetX = 4;
  TVaradIvProc* proc = view->GetProc();
  // One entry covers both kinds of state, so a single Undo or Redo has to move objects and layers
  // together.
  proc->SaveUndo(ieuObjectsAndLayers);
  ASSERT_EQ(proc->UndoCount(), 1);

  view->MoveObject(h, 30, 0);
  add(okLine, 0, 0, 50, 50);
  view->GetLayer(1)->OffsetX = 40;
  view->LayersAdd();
  // Undoing also leaves one redo entry with the edited state: two objects, the box at 10 + 30 =
  // 40, three layers and OffsetX 40.
  proc->Undo(true);
  ASSERT_EQ(view->ObjectCount(), 1);
  EXPECT_EQ(view->GetObject(0)->X1, 10);
  ASSERT_EQ(view->GetLayersCount(), 2);
  EXPECT_EQ(view->GetLayer(1)->OffsetX, 4);

  ASSERT_EQ(proc->RedoCount(), 1);
  proc->Redo();
  ASSERT_EQ(view->ObjectCount(), 2);
  EXPECT_EQ(view->GetObject(0)->X1, 40);
  ASSERT_EQ(view->GetLayersCount(), 3);
  EXPECT_EQ(view->GetLayer(1)->OffsetX, 40);
}

TEST_F(VectUndo, MergingIntoGreyDrawsInColourAndConvertsBack) {
  TIEBitmap* image = view->GetIEBitmap();
  ASSERT_TRUE(image->Allocate(40, 30, ie8g));
  image->Fill(255.0);
  add(okBox, 5, 5, 20, 20, [](TIEVectObjectRec& r) {
    r.BrushStyle = bsSolid;
    r.BrushColor = TColor(0x0000FF);  // red
    r.PenColor = TColor(0x0000FF);
  });
  int changes = 0;
  view->OnImageChange = [&](TObject*) { ++changes; };
  view->CopyObjectsToBack(true);
  // The merge reports one change, although the image passes through colour and back to grey.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(image->GetPixelFormat(), ie8g);
  // (12, 12) lies inside the box from 5 to 20; (30, 25) lies outside it and must keep the white
  // fill.
  const uint8_t inside = static_cast<uint8_t*>(image->GetScanline(12))[12];
  const uint8_t outside = static_cast<uint8_t*>(image->GetScanline(25))[30];
  EXPECT_NEAR(inside, 255 * 21 / 100, 3);  // the grey of red
  EXPECT_EQ(outside, 255);
  EXPECT_EQ(view->ObjectCount(), 1);  // the objects stay
}

TEST_F(VectUndo, DrawingOneObjectIntoAPlainBitmap) {
  const int a = add(okBox, 2, 2, 8, 8, [](TIEVectObjectRec& r) {
    r.BrushStyle = bsSolid;
    r.BrushColor = 0;
  });
  add(okBox, 12, 2, 18, 8, [](TIEVectObjectRec& r) {
    r.BrushStyle = bsSolid;
    r.BrushColor = 0;
  });
  TIEBitmap plain;
  plain.Location = ieMemory;
  ASSERT_TRUE(plain.Allocate(20, 10, ie24RGB));
  plain.Fill(0xFFFFFF);
  // Passing the handle a limits the drawing to the first box. (15, 5) lies in the second box, so
  // white there shows that it was left out.
  view->DrawObjectsToBitmap(&plain, false, a);
  EXPECT_EQ(plain.Location, ieMemory);
  EXPECT_EQ(plain.GetPixelRGB(5, 5), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(plain.GetPixelRGB(15, 5), IEMakeRGB(255, 255, 255));
}

}  // namespace
}  // namespace vecttest
