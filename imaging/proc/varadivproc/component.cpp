// TVaradIvProc: what the component works on (its own bitmap, a view's, a
// picture control's toolkit bitmap, or a given one), the pixel-format check,
// the selection-aware operation frame, refresh and finish events, and the
// unit's static set-up.
#include <algorithm>
#include <cstring>

#include "imaging/core/iecolour.h"
#include "imaging/core/ieviewlink.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"
#include "platform/extctrls.h"

namespace ie {
// Operations work on one bitmap, bitmap_, whatever was attached, and ownsBitmap_ says whether the
// component deletes it. tbitmapRef_ is set while bitmap_ wraps a toolkit bitmap, and the wrapper
// is renewed before pixels are used. An operation calls BeginSelectionOp, changes the bitmap and
// rectangle it hands out, then calls EndSelectionOp, which writes a cropped copy back and lets
// Update notify the view or the toolkit bitmap. IEProcStaticInit has to run before the presets or
// the raw clipboard format are used, as they are null and 0 until then.
uint32_t rawClipboardFormat = 0;
}

namespace {
// For each format, the formats an automatic conversion tries first, in order.
constexpr TIEPixelFormat kPreferred[IEPixelFormatCount][7] = {
    /* ieNoFormat */ {},
    /* ie1g */ {ie8g, ie16g, ie32f, ie24RGB},
    /* ie8p */ {ie24RGB, ieCMYK, ieRGB48, ieCIELab},
    /* ie8g */ {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48},
    /* ie16g */ {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK},
    /* ie24RGB */ {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g},
    /* ie32f */ {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab},
    /* ieCMYK */ {ie24RGB, ieRGB48, ieCIELab, ie8g},
    /* ieRGB48 */ {ie24RGB, ieCMYK, ieCIELab, ie16g},
    /* ieCIELab */ {ie24RGB, ieCMYK, ieRGB48, ie8g},
    /* ie32RGB */ {ie24RGB, ieCMYK, ieRGB48, ie8g},
};

// A set holds one bit per format, at the position given by the format's enum value.
bool allows(TIEPixelFormatSet set, TIEPixelFormat pf) { return (set >> pf) & 1u; }
}  // namespace

// Indexes 0 to 3 are accepted and others ignored. An accepted call drops the cached preview even
// when Value is unchanged.
void TIPDialogParams::SetPageIndex(int Which, int32_t Value) {
  if (Which < 0 || Which >= 4) return;
  pageIndexes_[Which] = Value;
  PreviewCache.Clear();
}

void TIPDialogParams::SetDefaults() {
  std::fill(std::begin(pageIndexes_), std::end(pageIndexes_), -1);
  std::fill(std::begin(Values), std::end(Values), 0);
  for (auto& r : Matrix) std::fill(std::begin(r), std::end(r), 0);
  // Only the centre is set and Divisor is 0, the same numbers as the preset None in
  // IEProcStaticInit.
  Matrix[1][1] = 1;
  Divisor = 0;
  Colors[0] = Colors[2] = IEMakeRGB(0, 0, 0);
  Colors[1] = Colors[3] = IEMakeRGB(255, 255, 255);
  Byte1 = 0;
  Pair1[0] = Pair1[1] = 0;
  Pair2[0] = Pair2[1] = 150;
  Color5 = IEMakeRGB(255, 255, 255);
  Int1 = 0;
  Byte2 = 1;
  Pair3[0] = Pair3[1] = 0;
  Pair4[0] = Pair4[1] = 150;
  Gamma = 1.7;
  Byte3 = 1;
  Pair5[0] = Pair5[1] = 10;
  Int2 = 0;
  Byte4 = 0;
  Int3 = 0;
  Int4 = 1;
  Range[0] = 0.0;
  Range[1] = 1.0;
  Pair6[0] = 1;
  Pair6[1] = 4;
  Byte5 = 1;
  PreviewCache.Clear();
}

// ---------------------------------------------------------------------------
// Life

TVaradIvProc::TVaradIvProc(TComponent* AOwner) : TComponent(AOwner) {
  AutoUndo = AOwner != nullptr;
  bitmap_ = new TIEBitmap();
  ownsBitmap_ = true;
}

// The caller keeps ownership of Bitmap and also owns the returned component. The empty bitmap made
// by the constructor is freed on the way; a null Bitmap leaves bitmap_ null, and CheckPixelFormat
// then returns false.
TVaradIvProc* TVaradIvProc::CreateFromBitmap(TIEBitmap* Bitmap) {
  auto* proc = new TVaradIvProc(nullptr);
  proc->AutoUndo = false;
  proc->AttachBitmap(Bitmap);
  return proc;
}

// The view is unwatched first, so that no callback reaches a half-destroyed component. A view's or
// a caller's bitmap survives, because freeOwnBitmap deletes only an owned one.
TVaradIvProc::~TVaradIvProc() {
  detachView();
  if (image_) RemoveFreeNotification(image_);
  ClearAllUndo();
  ClearAllRedo();
  freeOwnBitmap();
}

void TVaradIvProc::SetPreviewFont(const TFont* Font) {
  if (Font) previewFont_.Assign(Font);
}

// ---------------------------------------------------------------------------
// Attachment

void TVaradIvProc::freeOwnBitmap() {
  // bitmap_ ends up null even when nothing was deleted, so a caller that goes on working must set
  // it again.
  if (ownsBitmap_) delete bitmap_;
  ownsBitmap_ = false;
  bitmap_ = nullptr;
}

void TVaradIvProc::useOwnBitmap() {
  freeOwnBitmap();
  bitmap_ = new TIEBitmap();
  ownsBitmap_ = true;
}

// Ends only the link to the view. bitmap_ may still point at the view's bitmap afterwards, so
// callers have to replace or drop it themselves. Without a view the call does nothing.
void TVaradIvProc::detachView() {
  if (!view_) return;
  const ie::ViewLink& link = ie::viewLink();
  if (registration_) link.unwatch(view_, registration_);
  RemoveFreeNotification(link.component(view_));
  registration_ = nullptr;
  view_ = nullptr;
}

// GetSelection goes through this, so a view that is not layered counts as having no selection,
// although Update still notifies it.
TIEView* TVaradIvProc::varadivView() const { return view_ && ie::viewLink().layered(view_) ? view_ : nullptr; }

void TVaradIvProc::SetAttachedVaradIv(TIEView* View) {
  detachView();
  if (!View) {
    // Back to a bitmap of its own: a picture attached before is not followed
    // again behind that bitmap's back.
    if (image_) RemoveFreeNotification(image_);
    image_ = nullptr;
    useOwnBitmap();
    tbitmapRef_ = nullptr;
    return;
  }
  const ie::ViewLink& link = ie::viewLink();
  freeOwnBitmap();
  tbitmapRef_ = nullptr;
  bitmap_ = link.ieBitmap(View);
  // A view without a library bitmap gets its toolkit bitmap wrapped. The wrapper is created here,
  // so the component owns it.
  if (!bitmap_) {
    tbitmapRef_ = link.bitmap(View);
    bitmap_ = new TIEBitmap();
    ownsBitmap_ = true;
    bitmap_->EncapsulateTBitmap(tbitmapRef_, true);
  }
  view_ = View;
  FreeNotification(link.component(View));
  if (image_) RemoveFreeNotification(image_);
  image_ = nullptr;
  registration_ = link.watch(View, &TVaradIvProc::viewBitmapChanged, this);
}

// Keeps bitmap_ from pointing at a bitmap the view has replaced or is about to free. A call for a
// view that is no longer attached is ignored.
void TVaradIvProc::viewBitmapChanged(TObject* Owner, TIEView* View, bool Destroying) {
  auto* self = static_cast<TVaradIvProc*>(Owner);
  if (View != self->view_) return;
  const ie::ViewLink& link = ie::viewLink();
  if (Destroying) {
    // The view frees the registration itself; its bitmap goes with it, so the
    // component works on an empty bitmap of its own from now on.
    self->RemoveFreeNotification(link.component(View));
    self->registration_ = nullptr;
    self->view_ = nullptr;
    self->tbitmapRef_ = nullptr;
    // If bitmap_ is the view's own bitmap, ownership is cleared so that useOwnBitmap cannot delete
    // it.
    self->ownsBitmap_ = self->ownsBitmap_ && self->bitmap_ != link.ieBitmap(View);
    self->useOwnBitmap();
    return;
  }
  TIEBitmap* current = link.ieBitmap(View);
  if (current) {
    self->freeOwnBitmap();
    self->bitmap_ = current;
    self->tbitmapRef_ = nullptr;
  } else {
    self->tbitmapRef_ = link.bitmap(View);
    // A bitmap that is not owned is not the component's to turn into a wrapper, so a new one is
    // made. An owned one is reused.
    if (!self->ownsBitmap_) {
      self->bitmap_ = new TIEBitmap();
      self->ownsBitmap_ = true;
    }
    self->bitmap_->EncapsulateTBitmap(self->tbitmapRef_, false);
  }
}

void TVaradIvProc::SetAttachedTImage(TImage* Image) {
  detachView();
  if (image_) RemoveFreeNotification(image_);
  if (Image) {
    useOwnBitmap();
    // Cleared first so that refreshPicture sees the picture's bitmap as new and wraps it.
    tbitmapRef_ = nullptr;
    image_ = Image;
    refreshPicture();
    FreeNotification(Image);
    return;
  }
  image_ = nullptr;
  tbitmapRef_ = nullptr;
  // Only a bitmap of the component's own has its storage released: a view's or
  // a caller's bitmap is not the component's to empty, and the component no
  // longer follows it, so it starts on an empty one of its own instead.
  if (ownsBitmap_)
    bitmap_->FreeImage(true);
  else
    useOwnBitmap();
}

// Null is ignored while a view or a picture is attached; ReplaceBitmap has no such guard.
void TVaradIvProc::AttachBitmap(TIEBitmap* Bitmap) {
  if (!Bitmap && (view_ || image_)) return;
  ReplaceBitmap(Bitmap);
}

// Bitmap belongs to the caller afterwards, even if it was the component's own: it is then not
// freed, only no longer owned. A bitmap ends the view and picture links, while null leaves them
// and makes bitmap_ null.
void TVaradIvProc::ReplaceBitmap(TIEBitmap* Bitmap) {
  tbitmapRef_ = nullptr;
  if (bitmap_ != Bitmap) freeOwnBitmap();
  ownsBitmap_ = false;
  bitmap_ = Bitmap;
  if (Bitmap) {
    detachView();
    if (image_) RemoveFreeNotification(image_);
    image_ = nullptr;
  }
}

// This and the Destroying call of viewBitmapChanged may both report the end of a view. Whichever
// runs first clears view_, and the other then finds nothing to do.
void TVaradIvProc::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (view_ && AComponent == ie::viewLink().component(view_)) {
    detachView();
    useOwnBitmap();
    tbitmapRef_ = nullptr;
  } else if (AComponent == image_) {
    // The picture's bitmap went with its control: nothing may read it again.
    image_ = nullptr;
    tbitmapRef_ = nullptr;
    useOwnBitmap();
  }
}

TColor TVaradIvProc::GetBackground() { return view_ ? ie::viewLink().background(view_) : background_; }

void TVaradIvProc::SetBackground(TColor Value) {
  if (view_)
    ie::viewLink().setBackground(view_, Value);
  else
    background_ = Value;
}

// ---------------------------------------------------------------------------
// Operation frame

// The picture frees its bitmap when it is given another one: the bitmap it
// holds now is the one to use, never the one it held at the attachment.
void TVaradIvProc::refreshPicture() {
  if (!image_ || !bitmap_) return;
  const auto picture = ie::viewLink().pictureBitmap;
  TBitmap* now = picture ? picture(image_) : nullptr;
  if (now == tbitmapRef_) return;
  tbitmapRef_ = now;
  if (now)
    bitmap_->EncapsulateTBitmap(now, false);
  else
    bitmap_->FreeImage(true);
}

// refreshPicture stops when the pointer is unchanged, so the same toolkit bitmap is wrapped again
// here in case it was altered in place.
void TVaradIvProc::reencapsulate() {
  refreshPicture();
  if (tbitmapRef_ && bitmap_) bitmap_->EncapsulateTBitmap(tbitmapRef_, false);
}

bool TVaradIvProc::CheckPixelFormat(TIEPixelFormatSet Allowed) {
  if (!bitmap_) return false;
  reencapsulate();
  return EnsurePixelFormat(Allowed);
}

// Needs a non-null bitmap_; a set of 0 allows any format. For an ie8p bitmap with ie8g and ieRGB48
// allowed, the table row skips ie24RGB and ieCMYK and tries ieRGB48; ie8g is reached only in the
// last loop, if that conversion fails.
bool TVaradIvProc::EnsurePixelFormat(TIEPixelFormatSet Allowed) {
  TIEPixelFormat current = bitmap_->GetPixelFormat();
  if (Allowed == 0 || allows(Allowed, current)) return true;
  if (!AutoConvertFormat) return false;
  for (TIEPixelFormat to : kPreferred[current]) {
    // Short table rows are filled up with zeros, so ieNoFormat must stay 0 to end the list.
    if (to == ieNoFormat) break;
    if (allows(Allowed, to) && ie::detail::convertPixelFormat(*bitmap_, to)) return true;
  }
  for (int f = IEPixelFormatCount - 1; f >= 0; --f)
    if (allows(Allowed, TIEPixelFormat(f)) && ie::detail::convertPixelFormat(*bitmap_, TIEPixelFormat(f)))
      return true;
  return false;
}

// X2 and Y2 lie one past the last pixel: a mask from 10 to 19 gives 10 and 20. Without a
// selection, or with an empty mask, the rectangle is the whole bitmap, or all zeros when there is
// none.
bool TVaradIvProc::GetSelection(int& X1, int& Y1, int& X2, int& Y2, const TPoint*& Points, int& PointCount,
                                TIEMask*& Mask) {
  reencapsulate();
  X1 = Y1 = 0;
  X2 = bitmap_ ? bitmap_->GetWidth() : 0;
  Y2 = bitmap_ ? bitmap_->GetHeight() : 0;
  Mask = nullptr;
  Points = nullptr;
  PointCount = 0;
  TIEView* view = varadivView();
  if (!view) return false;
  bool selected = false;
  Mask = ie::viewLink().selection(view, selected);
  if (!selected) return false;
  if (!Mask->IsEmpty()) {
    X1 = Mask->X1;
    Y1 = Mask->Y1;
    X2 = Mask->X2 + 1;
    Y2 = Mask->Y2 + 1;
  }
  Points = ie::viewLink().selectionPoints(view, PointCount);
  return true;
}

bool TVaradIvProc::BeginSelectionOp(TIEPixelFormatSet Allowed, int& X1, int& Y1, int& X2, int& Y2,
                                    const std::string& Caption, TIEBitmap*& Work, TIEMask*& Mask) {
  Work = nullptr;
  Mask = nullptr;
  // Saved before the format check, so the undo entry holds the image as it was before any
  // automatic conversion.
  if (AutoUndo) SaveUndoCaptioned(Caption, ieuImage);
  if (!CheckPixelFormat(Allowed)) return false;
  const TPoint* points = nullptr;
  int count = 0;
  GetSelection(X1, Y1, X2, Y2, points, count, Mask);
  if (!Mask || Mask->IsEmpty()) {
    Work = bitmap_;
    return true;
  }
  // Mask bounds are inclusive: 10 to 19 makes w 10, and the caller receives 0 to 10, in the
  // coordinates of Work instead of bitmap_.
  int w = Mask->X2 - Mask->X1 + 1, h = Mask->Y2 - Mask->Y1 + 1;
  Work = new TIEBitmap();
  Work->Location = ieMemory;
  if (!Work->Allocate(w, h, bitmap_->GetPixelFormat())) {
    delete Work;
    Work = nullptr;
    return false;
  }
  // ie8p pixels are palette indexes and mean nothing in Work without the same palette.
  if (bitmap_->GetPixelFormat() == ie8p) bitmap_->CopyPaletteTo(Work);
  bitmap_->CopyRectTo(Work, Mask->X1, Mask->Y1, 0, 0, w, h);
  X1 = Y1 = 0;
  X2 = w;
  Y2 = h;
  return true;
}

// Comparing Work with bitmap_ tells a crop from the whole image, so bitmap_ must not be replaced
// between the two calls. A crop is deleted here and must not be used afterwards.
void TVaradIvProc::EndSelectionOp(TIEBitmap* Work, TIEMask* Mask) {
  if (Work && Work != bitmap_) {
    if (Mask && bitmap_) {
      Mask->CopyBitmap(bitmap_, Work, false, true, false);
      if (Work->HasAlphaChannel() && !Work->GetAlphaChannel()->Full) {
        TIEBitmap* from = Work->GetAlphaChannel();
        TIEBitmap* to = bitmap_->GetAlphaChannel();
        int x0 = Mask->X1, y0 = Mask->Y1;
        // Work's alpha starts at the mask's corner: with X1 = 10, its column 0 lands in column 10.
        // Pixels outside the mask keep their alpha.
        for (int y = 0; y < from->GetHeight() && y0 + y < to->GetHeight(); ++y)
          for (int x = 0; x < from->GetWidth() && x0 + x < to->GetWidth(); ++x)
            if (Mask->GetPixel(x0 + x, y0 + y) != 0) to->SetPixel8(x0 + x, y0 + y, from->GetPixel8(x, y));
        to->Full = false;
      }
    }
    delete Work;
  }
  Update();
}

// When a view is attached, only the view is notified, even if its toolkit bitmap is wrapped;
// SetModified serves the case without a view.
void TVaradIvProc::Update() {
  refreshPicture();
  if (tbitmapRef_ && bitmap_) bitmap_->RemoveAlphaChannel(false, clWhite);
  if (view_) {
    const ie::ViewLink& link = ie::viewLink();
    link.update(view_);
    link.imageChanged(view_);
  } else if (tbitmapRef_) {
    tbitmapRef_->SetModified(true);
  }
}

void TVaradIvProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TVaradIvProc::progress(int per) {
  if (OnProgress) OnProgress(this, per);
}

// ---------------------------------------------------------------------------
// Static set-up

std::vector<TIEFilter3x3>* IEFilterPresets = nullptr;
std::vector<std::string>* IEFilterPresetNames = nullptr;

void IEProcStaticInit() {
  static const struct {
    const char* name;
    TIEFilter3x3 filter;
  } kPresets[] = {
      {"None", {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0}},
      {"Blur", {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9}},
      {"Edges", {{{1, 1, 1}, {1, -8, 1}, {1, 1, 1}}, 1}},
      {"Emboss", {{{-1, 0, 1}, {-1, 1, 1}, {-1, 0, 1}}, 1}},
      {"High Pass 1", {{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1}},
      {"High Pass 2", {{{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}}, 1}},
      {"High Pass 3", {{{1, -2, 1}, {-2, 5, -2}, {1, -2, 1}}, 1}},
      {"Low Pass 1", {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 10}},
      {"Low Pass 2", {{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}, 16}},
  };
  // Frees the lists of an earlier call, so repeated set-up does not leak them.
  IEProcStaticFinal();
  IEFilterPresets = new std::vector<TIEFilter3x3>;
  IEFilterPresetNames = new std::vector<std::string>;
  // Both lists are filled in step: a name and its filter share one index.
  for (const auto& p : kPresets) {
    IEFilterPresets->push_back(p.filter);
    IEFilterPresetNames->push_back(p.name);
  }
  IEInit1To24Table();
  // Clipboard formats are the toolkit's: without the view half there are none.
  const auto format = ie::viewLink().clipboardFormat;
  ie::rawClipboardFormat = format ? format("VARADIV RAW FORMAT") : 0;
}

// Can be called repeatedly, since the pointers are null afterwards. The clipboard format number is
// kept.
void IEProcStaticFinal() {
  FreeAndNil(IEFilterPresets);
  FreeAndNil(IEFilterPresetNames);
}
