// The object model of TVaradIvVect: construction, the record array and its
// handles, deep copies of records, shared bitmaps, the selection list, object
// geometry and change notification.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"
#include "platform/gdi.h"

using namespace ie::vect;

namespace {
// The array grows by this many records whenever its count reaches a multiple of 512.
constexpr int kGrowStep = 522;
constexpr int kGrowAt = 512;

// These kinds run from their first corner to their second, so swapping coordinates would turn them
// round. A polyline may also start with an inverted, empty rectangle, which ordering would turn
// into a huge one that no point could shrink.
bool keepsPointOrder(TIEVObjKind k) { return k == okLine || k == okRuler || k == okPolyline || k == okLineLabel; }

void order(int32_t& a, int32_t& b) {
  if (a > b) std::swap(a, b);
}
}  // namespace

TVaradIvVect::TVaradIvVect(TComponent* AOwner) : TVaradIvView(AOwner) {
  // Objects draw on the antialiased painter while the view lives.
  IEGDIPlusAddRef();
  textEdit_ = new TIEEdit(this);
  textEdit_->SetVisible(false);
  memoEdit_ = new TIETextControl(this);
  memoEdit_->SetVisible(false);
  gripPen_ = std::make_unique<TPen>();
  gripPen_->SetColor(0);
  gripBrush_ = std::make_unique<TBrush>();
  gripBrush_->SetColor(TColor(0xBAFFFF));
  rubberBandPen_ = std::make_unique<TPen>();
  rubberBandPen_->SetColor(0);
  // This mode inverts the pixels beneath, so drawing the same shape a second time removes it.
  rubberBandPen_->SetMode(pmNot);
  hintFont_ = std::make_unique<TFont>();
  hintFont_->SetColor(0);
  hintFont_->SetStyle(TFontStyles(fsBold));
  hintBrush_ = std::make_unique<TBrush>();
  hintBrush_->SetColor(TColor(0x60FFFF));
  // One pixel marks the measure hint as hidden; see MeasureHintShown.
  hintSave_ = new TBitmap(1, 1, pf24bit);
  redrawTimer_ = new TTimer(this);
  redrawTimer_->SetEnabled(false);
  redrawTimer_->SetInterval(50);
  redrawTimer_->OnTimer = [this](TObject* Sender) { RedrawTimer(Sender); };

  template_.X1 = 0;
  template_.Y1 = 0;
  // Corners belong to the object: 0 to 63 spans 64 pixels, the size of the icon set below.
  template_.X2 = 63;
  template_.Y2 = 63;
  template_.ArcStart = 0;
  template_.ArcEnd = 2 * std::numbers::pi;
  template_.AnglePoints = {TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
  SetObjIconBitmap(-1, 64, 64);
  TFont font;
  // Without a canvas the toolkit's default font serves as the base; the face name is replaced in
  // both cases.
  if (TCanvas* c = Canvas()) font.Assign(c->Font());
  font.SetName("Arial");
  SetObjFont(-1, &font);
  template_.Shadow = TIEVSoftShadow{};
  template_.RulerUnit = mUnit_;
  recomputeUnitScale();
}

TVaradIvVect::~TVaradIvVect() {
  destroying_ = true;
  // A text being typed goes back to its object and the editors let go of the
  // view's handlers (quietly: see EndTextEditing).
  EndTextEditing();
  // A record does not free its user data or extended part by itself, since plain copies of records
  // share those pointers. They have to be freed here before the array is emptied.
  for (TIEVectObjectRec& r : records_) freeObjectData(r);
  freeObjectData(template_);
  records_.clear();
  order_.clear();
  selected_.clear();
  bitmaps_.clear();
  delete hintSave_;
  hintSave_ = nullptr;
  IEGDIPlusRelease();
}

void TVaradIvVect::freeObjectData(TIEVectObjectRec& Rec) {
  // A length above 0 means the view owns the block, which must then come from malloc. With length
  // 0 the pointer belongs to the caller and is just dropped. Clearing the fields makes a second
  // call harmless.
  if (Rec.UserDataLen > 0) std::free(Rec.UserData);
  Rec.UserData = nullptr;
  Rec.UserDataLen = 0;
  delete Rec.Extended;
  Rec.Extended = nullptr;
}

// Handle -1 is the template and -2 the newest record. The pointer holds only until the array
// grows, so fetch it again after adding an object.
TIEVectObjectRec* TVaradIvVect::GetObject(int hobj) {
  if (hobj == -1) return &template_;
  // With no records -2 becomes -1 here, after the template test, and so ends as null rather than
  // as the template.
  if (hobj == -2) hobj = int(records_.size()) - 1;
  // Handles outside the array (stale ones included) address nothing: no
  // caller can reach past the records with one.
  if (hobj < 0 || hobj >= int(records_.size())) return nullptr;
  return &records_[size_t(hobj)];
}

// Turns a plain copy of a record into one that owns its parts. Copy must already stand in the
// array at Handle, because the bitmap is attached through that handle.
void TVaradIvVect::copyOwnedData(TIEVectObjectRec& Copy, const TIEVectObjectRec& Source, int Handle) {
  // The plain copy shares nothing that the view frees: the caller's user data
  // stays with the caller, bitmaps and extended parts are made anew.
  Copy.UserData = nullptr;
  Copy.UserDataLen = 0;
  Copy.Extended = nullptr;
  // Has to come before SetObjBitmapIndex: with the source's index still in place, that call would
  // take the entry for the copy's own and return without raising its count.
  Copy.BitmapIndex = -1;
  Copy.Shadow = Source.Shadow;
  if (Source.Kind == okExtended && Source.Extended) {
    Copy.Extended = Source.Extended->Clone();
    if (Copy.Extended) {
      Copy.Extended->Owner = this;
      Copy.Extended->Record = &Copy;
      // Called last, once the clone knows its new view and record.
      Copy.Extended->Attach(Handle);
    }
  }
  if (Source.Kind == okBitmap || (Source.Kind == okMemo && Source.MemoHasBitmap)) {
    // The index refers to this view's bitmap list. CopyObjectTo clears it beforehand, since the
    // same number in another view is a different picture.
    if (Source.BitmapIndex >= 0) SetObjBitmapIndex(Handle, Source.BitmapIndex);
  }
  switch (Source.Kind) {
    case okText:
    case okLineLabel:
    case okExtended:
      // For these kinds a missing text becomes an empty one.
      Copy.Text = Source.Text ? *Source.Text : std::string();
      break;
    case okMemo:
      // Text, formats and font are copied as they are (nil stays nil). The
      // format list is kept even without per-character indexes: a stored memo
      // whose indexes are absent reads every character in its first format,
      // which a copy without the list would lose.
      break;
    case okBitmap:
      // A bitmap's caption is kept too (nil stays nil): the object stream
      // stores it, and a copy without it would lose it at every load.
      break;
    case okRuler:
    case okAngle:
      Copy.Text.reset();
      break;
    default:
      Copy.Text.reset();
      Copy.CurvePoints.clear();
      break;
  }
  if (Source.Kind != okMemo) {
    Copy.MemoCharFormats.reset();
    Copy.MemoFormats.clear();
  }
  if (Source.Kind != okText && Source.Kind != okLineLabel && Source.Kind != okExtended) Copy.CurvePoints.clear();
  if (Source.Kind != okText && Source.Kind != okLineLabel && Source.Kind != okExtended && Source.Kind != okMemo &&
      Source.Kind != okRuler && Source.Kind != okAngle)
    Copy.Font.reset();
  // The copy starts without the source's screen points.
  Copy.PolyScreenPoints.clear();
  // The copy has a name in every case, empty if the source had none.
  Copy.Name = Source.Name ? *Source.Name : std::string();
}

// Appends a copy of the record and returns its handle, which is its index in the array. It does
// not report the change; Assign, for one, does so once after all its copies.
int TVaradIvVect::AddObjectRec(const TIEVectObjectRec& Template) {
  const int count = int(records_.size());
  // Room for 522 records is made at count 0 and for 1034 at count 512, so appending up to the next
  // multiple of 512 does not move the array.
  if (count % kGrowAt == 0) {
    recordCapacity_ = count + kGrowStep;
    records_.reserve(size_t(recordCapacity_));
    order_.reserve(size_t(recordCapacity_));
  }
  // The template may live in the array itself (a copy of an object): copy it
  // out before the array can move.
  const TIEVectObjectRec source = Template;
  records_.push_back(source);
  const int handle = count;
  order_.push_back(handle);
  // Owned references are rebuilt from the source (its extended part and bitmap entry).
  copyOwnedData(records_.back(), source, handle);
  TIEVectObjectRec& rec = records_[size_t(handle)];
  // Corners of the other kinds are put in order: (10,5)-(2,9) is stored as (2,5)-(10,9).
  if (!keepsPointOrder(rec.Kind)) {
    order(rec.X1, rec.X2);
    order(rec.Y1, rec.Y2);
  }
  if (rec.Kind != okPolyline) {
    rec.PolyPoints.clear();
    rec.PolyBase = TRect();
  }
  return handle;
}

void TVaradIvVect::RemoveAllObjects() {
  // A text being edited belongs to an object about to go.
  CancelInteraction();
  // The undo step has to be taken while the records still exist.
  SaveObjUndoStep();
  // Keep the template's bitmap across the emptying of the shared list.
  std::unique_ptr<TIEBitmap> templateBitmap;
  if (TIEVSharedBitmap* e = GetSharedBitmap(template_.BitmapIndex); e && e->Bitmap) {
    templateBitmap = std::make_unique<TIEBitmap>();
    templateBitmap->Assign(e->Bitmap.get());
  }
  for (TIEVectObjectRec& r : records_) freeObjectData(r);
  records_.clear();
  records_.shrink_to_fit();
  recordCapacity_ = 0;
  order_.clear();
  order_.shrink_to_fit();
  selected_.clear();
  // The list goes whatever the counts say, as the objects that used it are gone.
  bitmaps_.clear();
  // Without this the template would keep its old number, which could later name the picture of
  // some other object.
  template_.BitmapIndex = -1;
  if (templateBitmap) SetObjBitmap(-1, templateBitmap.get());
  VectorialChanged();
  Update();
}

void TVaradIvVect::CopyObjectsTo(TVaradIvVect* Dest) {
  if (!Dest) return;
  // Follows order_, so the copies stand in the same order in the destination; their handles there
  // are new ones.
  for (int32_t h : order_) CopyObjectTo(h, Dest);
}

int TVaradIvVect::CopyObjectTo(int hobj, TVaradIvVect* Dest) {
  TIEVectObjectRec* rec = GetObject(hobj);
  // A missing destination or an unknown handle gives -4, which is no handle.
  if (!Dest || !rec) return -4;
  TIEVectObjectRec plain = *rec;
  const bool hasBitmap = plain.Kind == okBitmap || (plain.Kind == okMemo && plain.MemoHasBitmap);
  TIEVSharedBitmap* entry = hasBitmap ? GetSharedBitmap(plain.BitmapIndex) : nullptr;
  // The number means nothing in the destination's list; left in, AddObjectRec would attach
  // whatever picture has that number there.
  plain.BitmapIndex = -1;
  // The extended part is cloned (once) by AddObjectRec from the original.
  const int h = Dest->AddObjectRec(plain);
  if (entry && entry->Bitmap) {
    // A copy of its own in the destination, whatever the destination shares.
    const int slot = Dest->NewSharedBitmapSlot();
    Dest->bitmaps_[size_t(slot)].Bitmap = std::make_unique<TIEBitmap>();
    Dest->bitmaps_[size_t(slot)].Bitmap->Assign(entry->Bitmap.get());
    // The index is written directly to the record below, so the one user is counted by hand.
    Dest->bitmaps_[size_t(slot)].Count = 1;
    Dest->GetObject(h)->BitmapIndex = slot;
  }
  return h;
}

void TVaradIvVect::Assign(const TPersistent* Source) {
  if (!Source) {
    RemoveAllObjects();
    TVaradIvView::Assign(nullptr);
    return;
  }
  // A source of another class hands over what the base class copies, and the objects here stay as
  // they are.
  TVaradIvView::Assign(Source);
  auto* src = dynamic_cast<const TVaradIvVect*>(Source);
  // Assigning a view to itself stops here; going on would delete the very objects to be copied.
  if (!src || src == this) return;
  RemoveAllObjects();
  const_cast<TVaradIvVect*>(src)->CopyObjectsTo(this);
  mScale_ = src->mScale_;
  // The factors depend on the MScale just taken over; the measuring unit stays this view's own.
  recomputeUnitScale();
  VectorialChanged();
  Update();
}

// Gives the area from the origin to the farthest corner, with Left and Top at 0. An object ending
// at 63 gives 64, since end pixels count. The sums are made in 64 bits, so a corner at the largest
// 32-bit value does not overflow before it is cut back.
void TVaradIvVect::GetObjectsExtent(TRect& Rect) {
  Rect = TRect();
  int64_t right = 0, bottom = 0;
  for (int32_t h : order_) {
    const TIEVectObjectRec& r = records_[size_t(h)];
    right = std::max<int64_t>({right, int64_t(r.X1) + 1, int64_t(r.X2) + 1});
    bottom = std::max<int64_t>({bottom, int64_t(r.Y1) + 1, int64_t(r.Y2) + 1});
  }
  if (order_.empty()) return;
  Rect.Right = int32_t(std::min<int64_t>(right, std::numeric_limits<int32_t>::max()));
  Rect.Bottom = int32_t(std::min<int64_t>(bottom, std::numeric_limits<int32_t>::max()));
}

// ---------------------------------------------------------------------------
// Object settings

void TVaradIvVect::SetObjUserData(int hobj, void* UserData) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r) return;
  r->UserData = UserData;
  // The template is not drawn, so changing it needs no repaint.
  if (hobj != -1) Update();
}

void TVaradIvVect::SetObjUserDataLen(int hobj, int32_t Len) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r) return;
  // A positive length hands the block to the view, which frees it with the object.
  r->UserDataLen = Len;
  if (hobj != -1) Update();
}

void TVaradIvVect::SetObjFont(int hobj, const TFont* Font) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r || !Font) return;
  r->Font = fontRecOf(*Font);
  // The font's colour is kept as the object's pen colour.
  r->PenColor = Font->Color();
  if (hobj != -1) Update();
}

TFontStyles TVaradIvVect::GetObjFontStyle(int hobj) {
  TIEVectObjectRec* r = GetObject(hobj);
  return r && r->Font ? IEFontRecStyle(&*r->Font) : TFontStyles();
}

TIEVSharedBitmap* TVaradIvVect::GetSharedBitmap(int Index) {
  if (Index < 0 || Index >= int(bitmaps_.size())) return nullptr;
  return &bitmaps_[size_t(Index)];
}

// Compares picture contents, not pointers, from the newest entry back, and gives -1 when none is
// equal.
int TVaradIvVect::FindSharedBitmap(TIEBitmap* Bitmap) {
  if (!Bitmap) return -1;
  for (int i = int(bitmaps_.size()) - 1; i >= 0; --i)
    if (bitmaps_[size_t(i)].Bitmap && IEBitmapsEqual(bitmaps_[size_t(i)].Bitmap.get(), Bitmap)) return i;
  return -1;
}

// Reuses an emptied entry, so the other indexes stay as they are. The slot still counts as free
// until the caller gives it a bitmap, so fill it before asking for another. Adding an entry may
// move the list and make pointers from GetSharedBitmap invalid.
int TVaradIvVect::NewSharedBitmapSlot() {
  for (size_t i = 0; i < bitmaps_.size(); ++i)
    if (!bitmaps_[i].Bitmap) return int(i);
  bitmaps_.emplace_back();
  return int(bitmaps_.size()) - 1;
}

void TVaradIvVect::ReleaseSharedBitmap(int Index) {
  TIEVSharedBitmap* e = GetSharedBitmap(Index);
  if (!e) return;
  if (e->Count <= 1) {
    // The last user frees the picture, but the entry remains: erasing it would shift the indexes
    // held by other records.
    e->Bitmap.reset();
    e->Count = 0;
  } else {
    --e->Count;
  }
}

// Closes the gaps in the list and renumbers its users. With entries A, empty, C the new indexes
// are 0, -1, 1: a record using 2 then uses 1, and one naming an empty entry ends with -1.
void TVaradIvVect::RemoveUnusedBitmaps() {
  std::vector<int> newIndex(bitmaps_.size(), -1);
  std::vector<TIEVSharedBitmap> kept;
  for (size_t i = 0; i < bitmaps_.size(); ++i) {
    if (!bitmaps_[i].Bitmap) continue;
    newIndex[i] = int(kept.size());
    kept.push_back(std::move(bitmaps_[i]));
  }
  bitmaps_ = std::move(kept);
  auto remap = [&](TIEVectObjectRec& r) {
    if (r.BitmapIndex >= 0 && r.BitmapIndex < int(newIndex.size())) r.BitmapIndex = newIndex[size_t(r.BitmapIndex)];
  };
  for (TIEVectObjectRec& r : records_) remap(r);
  // The template uses the same list, so it is renumbered with the records.
  remap(template_);
}

// Gives the object a picture of its own or a share in an equal one; null takes its picture away.
void TVaradIvVect::SetObjBitmap(int hobj, TIEBitmap* Bitmap) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r) return;
  // The object's own picture set again is kept aside: releasing the entry
  // may free it.
  std::unique_ptr<TIEBitmap> kept;
  if (TIEVSharedBitmap* own = GetSharedBitmap(r->BitmapIndex); Bitmap && own && own->Bitmap.get() == Bitmap) {
    kept = std::make_unique<TIEBitmap>();
    kept->Assign(Bitmap);
    Bitmap = kept.get();
  }
  ReleaseSharedBitmap(r->BitmapIndex);
  r->BitmapIndex = -1;
  if (Bitmap) {
    // The search comes after the release. If three objects share a picture and one sets it again,
    // the count drops to 2, the entry is found and the count is 3 again.
    const int found = ShareBitmaps ? FindSharedBitmap(Bitmap) : -1;
    if (found >= 0) {
      ++bitmaps_[size_t(found)].Count;
      r->BitmapIndex = found;
    } else {
      const int slot = NewSharedBitmapSlot();
      // The copy made above moves into the list, which saves copying it twice.
      if (kept) {
        bitmaps_[size_t(slot)].Bitmap = std::move(kept);
      } else {
        bitmaps_[size_t(slot)].Bitmap = std::make_unique<TIEBitmap>();
        bitmaps_[size_t(slot)].Bitmap->Assign(Bitmap);
      }
      bitmaps_[size_t(slot)].Count = 1;
      r = GetObject(hobj);
      r->BitmapIndex = slot;
    }
  }
  if (hobj != -1) Update();
}

void TVaradIvVect::SetObjBitmapIndex(int hobj, int Index) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r) return;
  TIEVSharedBitmap* e = GetSharedBitmap(Index);
  // An index outside the list or an emptied entry leaves the object without a picture.
  const bool usable = Index >= 0 && e && e->Bitmap;
  if (usable && ShareBitmaps && Index == r->BitmapIndex) {
    // Its own entry again: releasing it first could free it.
    if (hobj != -1) Update();
    return;
  }
  std::unique_ptr<TIEBitmap> copy;
  // Without sharing the object gets its own copy. It is made before the release, because Index may
  // be the object's own entry, whose bitmap the release can free.
  if (usable && !ShareBitmaps) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(e->Bitmap.get());
  }
  ReleaseSharedBitmap(r->BitmapIndex);
  r->BitmapIndex = -1;
  if (usable) {
    if (ShareBitmaps) {
      ++bitmaps_[size_t(Index)].Count;
      r->BitmapIndex = Index;
    } else {
      const int slot = NewSharedBitmapSlot();
      bitmaps_[size_t(slot)].Bitmap = std::move(copy);
      bitmaps_[size_t(slot)].Count = 1;
      GetObject(hobj)->BitmapIndex = slot;
    }
  }
  if (hobj != -1) Update();
}

void TVaradIvVect::SetObjIconBitmap(int hobj, int Width, int Height) {
  // The stock error sign: a red disc with a white cross on white.
  TIEBitmap icon;
  icon.Location = ieTBitmap;
  // With a size of 0 or less, or a failed allocation, the object keeps the picture it has.
  if (Width <= 0 || Height <= 0 || !icon.Allocate(Width, Height, ie24RGB)) return;
  icon.Fill(0xFFFFFF);
  if (TCanvas* c = icon.GetCanvas()) {
    vep::gfx::SmoothPainter p(c);
    vep::gfx::SmoothBrush red;
    // Red sits in the low byte of a colour, so 0x0000E0 is red.
    red.Color = vep::gfx::MakeARGB(255, 0x0000E0);
    // The margin is a sixteenth of the shorter side: an icon of 64 by 64 has m = 4 and a disc 64 -
    // 1 - 8 = 55 across.
    const double m = std::min(Width, Height) / 16.0;
    p.FillEllipse(red, m, m, Width - 1 - 2 * m, Height - 1 - 2 * m);
    vep::gfx::SmoothPen white;
    white.Color = vep::gfx::MakeARGB(255, 0xFFFFFF);
    // A tenth of the shorter side, 6.4 for a side of 64, but at least one pixel so that the cross
    // shows in tiny icons.
    white.Width = std::max(1.0, std::min(Width, Height) / 10.0);
    p.DrawLine(white, Width * 0.33, Height * 0.33, Width * 0.67, Height * 0.67);
    p.DrawLine(white, Width * 0.67, Height * 0.33, Width * 0.33, Height * 0.67);
  }
  SetObjBitmap(hobj, &icon);
}

// ---------------------------------------------------------------------------
// Selection

void TVaradIvVect::AddSelObjectNoEvent(int hobj) {
  // The real handle goes into the list, as IsSelObject and UnSelObject compare plain numbers.
  if (hobj == -2) hobj = int(records_.size()) - 1;
  TIEVectObjectRec* r = hobj >= 0 ? GetObject(hobj) : nullptr;
  // The template and objects without the selectable style are passed over. A handle already in the
  // list is not looked for here; SelectObjectsInRect does that before calling.
  if (r && (r->Style & ievsSelectable)) selected_.push_back(hobj);
}

void TVaradIvVect::AddSelObject(int hobj) {
  AddSelObjectNoEvent(hobj);
  // Fires even when the object was not taken into the selection.
  if (OnSelectObject) OnSelectObject(this);
  Update();
}

bool TVaradIvVect::IsSelObject(int hobj) const {
  if (hobj == -2) hobj = int(records_.size()) - 1;
  return std::find(selected_.begin(), selected_.end(), hobj) != selected_.end();
}

void TVaradIvVect::UnSelObject(int hobj) {
  if (hobj == -2) hobj = int(records_.size()) - 1;
  auto it = std::find(selected_.begin(), selected_.end(), hobj);
  if (it != selected_.end()) selected_.erase(it);
  if (OnSelectObject) OnSelectObject(this);
  Update();
}

// For callers that repaint by themselves: the event fires, but the view is not updated.
void TVaradIvVect::UnSelAllObjectsNoUpdate() {
  selected_.clear();
  if (OnSelectObject) OnSelectObject(this);
}

void TVaradIvVect::UnSelAllObjects() {
  UnSelAllObjectsNoUpdate();
  Update();
}

// Adds objects lying wholly inside the rectangle, edges included, to the present selection. Handle
// -3 considers all objects, any other just that one. X1 and Y1 must be the smaller corner. Neither
// event nor repaint follows; that is left to the caller.
void TVaradIvVect::SelectObjectsInRect(int hobj, int X1, int Y1, int X2, int Y2) {
  auto consider = [&](int h) {
    TIEVectObjectRec* r = GetObject(h);
    if (!r || IsSelObject(h)) return;
    int32_t a = r->X1, b = r->Y1, c = r->X2, d = r->Y2;
    // A line may run backwards: one from (30,10) to (5,20) is tested as 5 to 30 across.
    order(a, c);
    order(b, d);
    if (a >= X1 && c <= X2 && b >= Y1 && d <= Y2) AddSelObjectNoEvent(h);
  };
  if (hobj == -3) {
    for (int32_t h : order_) consider(h);
  } else {
    consider(hobj);
  }
}

TRect TVaradIvVect::SelectionBounds() {
  // With nothing selected this inverted rectangle is returned, its Left greater than its Right.
  TRect r(1000000, 1000000, -1000000, -1000000);
  for (int32_t h : selected_) {
    const TIEVectObjectRec* o = GetObject(h);
    if (!o) continue;
    IEExtendRect(r, o->X1, o->Y1);
    IEExtendRect(r, o->X2, o->Y2);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Geometry

void TVaradIvVect::MoveObject(int hobj, int DX, int DY) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r) return;
  r->X1 = saturate(int64_t(r->X1) + DX);
  r->Y1 = saturate(int64_t(r->Y1) + DY);
  r->X2 = saturate(int64_t(r->X2) + DX);
  r->Y2 = saturate(int64_t(r->Y2) + DY);
  // Angle points are absolute and must move too. A point not set yet keeps its marker value, which
  // a shift would turn into a seemingly real position.
  if (r->Kind == okAngle)
    for (TPoint& p : r->AnglePoints)
      if (p.X != kUndefinedPoint) {
        p.X = saturate(int64_t(p.X) + DX);
        p.Y = saturate(int64_t(p.Y) + DY);
      }
}

void TVaradIvVect::AddPolylinePoint(int hobj, int X, int Y) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r) return;
  // A point equal to the last one is dropped, so no segment of zero length arises.
  if (!r->PolyPoints.empty() && r->PolyPoints.back() == TPoint{X, Y}) return;
  r->PolyPoints.push_back(TPoint{X, Y});
  // The rectangle grows to hold the point: a polyline started with the empty
  // rectangle (1000000, 1000000, -1000000, -1000000) takes its first point's.
  TRect bounds(r->X1, r->Y1, r->X2, r->Y2);
  IEExtendRect(bounds, X, Y);
  r->X1 = bounds.Left, r->Y1 = bounds.Top, r->X2 = bounds.Right, r->Y2 = bounds.Bottom;
  // With base and rectangle equal, PolylineScale gives 1, and the points stand where they were
  // added.
  r->PolyBase = bounds;
}

// Tells how far the rectangle has been stretched since the base was taken: a base 100 wide in a
// rectangle 250 wide gives 2.5. A rectangle whose X2 is left of X1 gives a negative, mirroring
// scale.
void TVaradIvVect::PolylineScale(int hobj, double& ScaleX, double& ScaleY) {
  ScaleX = ScaleY = 1;
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r) return;
  const double bw = double(int64_t(r->PolyBase.Right) - r->PolyBase.Left);
  const double bh = double(int64_t(r->PolyBase.Bottom) - r->PolyBase.Top);
  // A base without width, as of a vertical line, keeps the scale 1 instead of dividing by 0.
  if (bw != 0) ScaleX = double(int64_t(r->X2) - r->X1) / bw;
  if (bh != 0) ScaleY = double(int64_t(r->Y2) - r->Y1) / bh;
}

// Fits rectangle and base to the present points without moving the drawing. With a base of 0 to
// 100 shown at 0 to 200 and points left from 0 to 50, the rectangle becomes 0 to 100 and the base
// 0 to 50, so the scale is still 2.
void TVaradIvVect::UpdatePolylineBounds(int hobj) {
  TIEVectObjectRec* r = GetObject(hobj);
  if (!r) return;
  double sx = 1, sy = 1;
  PolylineScale(hobj, sx, sy);
  TRect mapped(1000000, 1000000, -1000000, -1000000), raw = mapped;
  for (const TPoint& p : r->PolyPoints) {
    IEExtendRect(mapped, saturate(int64_t(r->X1) + roundInt64((int64_t(p.X) - r->PolyBase.Left) * sx)),
                 saturate(int64_t(r->Y1) + roundInt64((int64_t(p.Y) - r->PolyBase.Top) * sy)));
    IEExtendRect(raw, p.X, p.Y);
  }
  // Written after the loop, since each point is mapped with the old rectangle and base. With no
  // points the rectangle becomes the empty one that AddPolylinePoint can extend.
  r->X1 = mapped.Left;
  r->Y1 = mapped.Top;
  r->X2 = mapped.Right;
  r->Y2 = mapped.Bottom;
  r->PolyBase = raw;
}

// ---------------------------------------------------------------------------
// Notification

void TVaradIvVect::VectorialChanged() {
  changedInAction_ = true;
  // Lets the next VectorialChangedOnce report again.
  changedOnce_ = false;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

// Reports the first of a run of changes; later calls stay silent until VectorialChanged clears the
// flag.
void TVaradIvVect::VectorialChangedOnce() {
  if (changedOnce_) return;
  if (OnVectorialChanged) OnVectorialChanged(this);
  changedOnce_ = true;
}

void TVaradIvVect::DoNewObject(int hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
}
void TVaradIvVect::DoUserSelectObject(int hobj) {
  if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}
void TVaradIvVect::DoUserDeselectObject(int hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}
void TVaradIvVect::DoObjectClick(int hobj) {
  if (OnObjectClick) OnObjectClick(this, hobj);
}
void TVaradIvVect::DoObjectDblClick(int hobj) {
  if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}
void TVaradIvVect::DoObjectOver(int hobj) {
  if (OnObjectOver) OnObjectOver(this, hobj);
}
// The offsets are passed by reference, so the caller should go on with their values after the
// call; without a handler they are unchanged.
void TVaradIvVect::DoObjectMoveResize(int hobj, int Grip, int& OffsetX, int& OffsetY) {
  if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, Grip, OffsetX, OffsetY);
}
