// TVaradIvIO itself: creation and destruction, what it works on (its own
// bitmap, a view's, an image control's picture or a caller's), the bitmap
// check, the refresh after a load, progress and finish events (posted to the
// view's window from a worker), resolution handling and acquisition.
#include <memory>

#include "imaging/core/iedpi.h"
#include "imaging/core/ieviewlink.h"
#include "imaging/io/ieds.h"
#include "imaging/io/ietwain.h"
#include "imaging/io/iewia.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"
#include "platform/extctrls.h"

namespace ie::detail {
namespace {
// The component the calling thread works for, when it is a worker.
thread_local const TVaradIvIO* tWorkerOf = nullptr;
}  // namespace

IOWorkerScope::IOWorkerScope(const TVaradIvIO* Owner) : previous_(tWorkerOf) { tWorkerOf = Owner; }
IOWorkerScope::~IOWorkerScope() { tWorkerOf = previous_; }
bool isWorkerOf(const TVaradIvIO* Owner) { return Owner && tWorkerOf == Owner; }
}  // namespace ie::detail

// ---------------------------------------------------------------------------
// Life

TVaradIvIO::TVaradIvIO(TComponent* AOwner) : TComponent(AOwner) {
  IEBitmap = new TIEBitmap();
  OwnsBitmap = true;
  Params = new TIOParamsVals(this);
  TWainParams = new TIETWainParams(this);
  ProgressHook = [this](TObject* Sender, int Percent) { DoProgress(Sender, Percent); };
}

TVaradIvIO* TVaradIvIO::CreateFromBitmap(TIEBitmap* Bitmap) {
  auto* io = new TVaradIvIO(nullptr);
  io->AttachIEBitmap(Bitmap);
  return io;
}

TVaradIvIO::~TVaradIvIO() {
  // Workers use everything below; none waits for this thread, so this ends.
  WaitThreads(false);
  CloseAVIFile();
  ClosePSFile();
  ClosePDFFile();
  BeginDestroy();
  detachView();
  detachImage();
  delete Params;
  Params = nullptr;
  delete TWainParams;
  TWainParams = nullptr;
  freeOwnBitmap();
  delete WIA;
  WIA = nullptr;
  delete DirectShow;
  DirectShow = nullptr;
}

void TVaradIvIO::SetPreviewFont(const TFont* Font) {
  if (Font) previewFont_.Assign(Font);
}

// ---------------------------------------------------------------------------
// Attachment

void TVaradIvIO::freeOwnBitmap() {
  if (OwnsBitmap) delete IEBitmap;
  IEBitmap = nullptr;
  OwnsBitmap = false;
}

void TVaradIvIO::useOwnBitmap() {
  freeOwnBitmap();
  IEBitmap = new TIEBitmap();
  OwnsBitmap = true;
}

void TVaradIvIO::detachView() {
  if (!attachedView_) return;
  const ie::ViewLink& link = ie::viewLink();
  if (bitmapChangeHandle_) link.unwatch(attachedView_, bitmapChangeHandle_);
  bitmapChangeHandle_ = nullptr;
  RemoveFreeNotification(link.component(attachedView_));
  attachedView_ = nullptr;
}

void TVaradIvIO::detachImage() {
  if (!attachedImage_) return;
  RemoveFreeNotification(attachedImage_);
  attachedImage_ = nullptr;
}

void TVaradIvIO::SetAttachedVaradIv(TIEView* View) {
  detachView();
  if (!View) {
    useOwnBitmap();
    AttachedGraphic = nullptr;
    return;
  }
  const ie::ViewLink& link = ie::viewLink();
  freeOwnBitmap();
  AttachedGraphic = link.bitmap(View);
  IEBitmap = link.ieBitmap(View);
  if (IEBitmap) {
    AttachedGraphic = nullptr;
  } else {
    IEBitmap = new TIEBitmap();
    OwnsBitmap = true;
    IEBitmap->EncapsulateTBitmap(AttachedGraphic, true);
  }
  attachedView_ = View;
  FreeNotification(link.component(View));
  detachImage();
  bitmapChangeHandle_ = link.watch(View, &TVaradIvIO::ViewBitmapChanged, this);
}

void TVaradIvIO::SetAttachedTImage(TImage* Image) {
  detachView();
  detachImage();
  if (!Image) {
    if (IEBitmap) IEBitmap->FreeImage(true);
    AttachedGraphic = nullptr;
    return;
  }
  // A bitmap left over from a view belongs to that view: the picture gets a bitmap of our own.
  if (!OwnsBitmap) useOwnBitmap();
  // The picture makes a bitmap when it holds none.
  AttachedGraphic = ie::viewLink().pictureBitmap(Image);
  IEBitmap->EncapsulateTBitmap(AttachedGraphic, true);
  attachedImage_ = Image;
  FreeNotification(Image);
}

void TVaradIvIO::AttachIEBitmap(TIEBitmap* Bitmap) {
  // With a view or a picture attached, nil changes nothing: the component keeps
  // following the view's bitmap, so it never holds one the view has freed.
  if (!Bitmap && (attachedView_ || attachedImage_)) return;
  AttachedGraphic = nullptr;
  if (IEBitmap != Bitmap) freeOwnBitmap();
  OwnsBitmap = false;
  IEBitmap = Bitmap;
  if (Bitmap) {
    detachView();
    detachImage();
  }
}

// The view's bitmaps are gone or going: nothing of them may be touched again.
void TVaradIvIO::viewGone() {
  bitmapChangeHandle_ = nullptr;
  if (attachedView_) RemoveFreeNotification(ie::viewLink().component(attachedView_));
  attachedView_ = nullptr;
  if (OwnsBitmap && AttachedGraphic) {
    useOwnBitmap();  // it wrapped the view's toolkit bitmap
  } else if (!OwnsBitmap) {
    IEBitmap = nullptr;  // it was the view's own; later loads fail their bitmap check
  }
  AttachedGraphic = nullptr;
}

void TVaradIvIO::ViewBitmapChanged(TObject* Owner, TIEView* View, bool Destroying) {
  auto* self = static_cast<TVaradIvIO*>(Owner);
  if (!View || View != self->attachedView_) return;
  if (Destroying) {
    self->viewGone();  // the view frees the registration itself
    return;
  }
  const ie::ViewLink& link = ie::viewLink();
  // What the view holds now decides: its current bitmap, else its toolkit bitmap under an own one.
  // Re-reading by what the component held would leave it on nil (and its own bitmap lost) when the
  // view has changed from one kind to the other.
  if (TIEBitmap* current = link.ieBitmap(View)) {
    if (self->OwnsBitmap && self->IEBitmap != current) self->freeOwnBitmap();
    self->OwnsBitmap = false;
    self->IEBitmap = current;
    self->AttachedGraphic = nullptr;
  } else {
    self->AttachedGraphic = link.bitmap(View);
    if (!self->OwnsBitmap) self->useOwnBitmap();
    self->IEBitmap->EncapsulateTBitmap(self->AttachedGraphic, false);
  }
  if (self->Params) {
    int32_t dpiX = 0, dpiY = 0;
    link.dpi(View, dpiX, dpiY);
    self->Params->SetDpiX(dpiX);
    self->Params->SetDpiY(dpiY);
  }
}

void TVaradIvIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  if (attachedView_ && AComponent == ie::viewLink().component(attachedView_)) {
    // Removed from its owner (it may live on): take the registration back. A
    // view already being destroyed has told us through it and dropped it.
    if (bitmapChangeHandle_ && !AComponent->Destroying()) ie::viewLink().unwatch(attachedView_, bitmapChangeHandle_);
    viewGone();
  } else if (attachedImage_ && AComponent == attachedImage_) {
    // The picture's bitmap went with its control.
    attachedImage_ = nullptr;
    if (AttachedGraphic && OwnsBitmap) useOwnBitmap();
    AttachedGraphic = nullptr;
  }
}

TBitmap* TVaradIvIO::GetTBitmap() {
  if (IEBitmap && IEBitmap->Location == ieTBitmap) return IEBitmap->GetTBitmap();
  return AttachedGraphic;
}

TColor TVaradIvIO::GetBackground() const {
  return attachedView_ ? ie::viewLink().background(attachedView_) : StoredBackground;
}

void TVaradIvIO::SetBackground(TColor Value) {
  if (!attachedView_) StoredBackground = Value;
}

void TVaradIvIO::SetBWConversion(uint8_t Value) {
  BWConversion = Value;
  if (IEBitmap) IEBitmap->BWConversion = Value;
}

// ---------------------------------------------------------------------------
// Helpers of every load and save

bool TVaradIvIO::CheckBitmap(TIEPixelFormatSet AllowedFormats) {
  if (!IEBitmap) return false;
  // The picture may have been given another bitmap since: the one it holds now counts.
  if (attachedImage_) AttachedGraphic = ie::viewLink().pictureBitmap(attachedImage_);
  if (AttachedGraphic) IEBitmap->EncapsulateTBitmap(AttachedGraphic, false);
  if (AllowedFormats == 0) return true;
  const int pf = int(IEBitmap->GetPixelFormat());
  return pf <= 15 && ((AllowedFormats >> pf) & 1u) != 0;
}

bool TVaradIvIO::InIOThread() const { return ie::detail::isWorkerOf(this); }

// Posting needs no window handle here: a posted message is queued for the
// control object and performed on the main thread, so a worker never has to
// wait for the main thread to make the view's window first.
bool TVaradIvIO::postsToView() const {
  return attachedView_ && ie::viewLink().hasParent(attachedView_) && InIOThread();
}

void TVaradIvIO::Update() {
  if (AttachedGraphic && IEBitmap) IEBitmap->RemoveAlphaChannel(false, clWhite);
  if (attachedView_) {
    const ie::ViewLink& link = ie::viewLink();
    if (!InIOThread())
      link.update(attachedView_);
    else if (link.hasParent(attachedView_))
      link.post(attachedView_, IEM_UPDATE, 0, 0);
    link.imageChanged(attachedView_);
  } else if (AttachedGraphic) {
    AttachedGraphic->SetModified(true);
  }
}

void TVaradIvIO::DoProgress(TObject* Sender, int Percent) {
  if (!OnProgress) return;
  if (postsToView())
    ie::viewLink().post(attachedView_, IEM_PROGRESS, WPARAM(Percent), 0);
  else
    OnProgress(Sender, Percent);
}

void TVaradIvIO::noteOutcome(bool Failed) { failure_ = Failed ? ie::detail::failureSlot().text() : std::string(); }

void TVaradIvIO::refuse(const std::string& Reason) {
  ie::detail::failureSlot().keep(Reason);
  Aborting = true;
  noteOutcome(true);
}

void TVaradIvIO::DoFinishWork() {
  noteOutcome(Aborting);
  if (ProgressHook) ProgressHook(this, 100);
  if (!OnFinishWork) return;
  if (postsToView())
    ie::viewLink().post(attachedView_, IEM_FINISHWORK, 0, 0);
  else
    OnFinishWork(this);
}

void TVaradIvIO::ApplyDefaultDPI() {
  if (!Params) return;
  if (Params->DpiX < 2) Params->SetDpiX(IEDefaultDpiX);
  if (Params->DpiY < 2) Params->SetDpiY(IEDefaultDpiY);
}

void TVaradIvIO::SyncViewDPI() {
  if (!attachedView_ || !Params) return;
  ie::viewLink().pushDpi(attachedView_, Params->DpiX, Params->DpiY);
}

void TVaradIvIO::AdjustDPI() {
  if (!CheckBitmap(0) || !Params) return;
  int32_t dpiX = Params->DpiX, dpiY = Params->DpiY;
  if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0) return;
  if (IEBitmap->GetWidth() <= 0 || IEBitmap->GetHeight() <= 0) return;
  int32_t w = Params->Width, h = Params->Height;
  // Divided before multiplying, in extended precision, as the stored sizes always were.
  if (h < w) {
    h = int32_t(static_cast<long double>(h) / dpiY * dpiX);
    dpiY = dpiX;
  } else {
    w = int32_t(static_cast<long double>(w) / dpiX * dpiY);
    dpiX = dpiY;
  }
  Params->Width = w;
  Params->Height = h;
  Params->DpiX = dpiX;
  Params->DpiY = dpiY;
  if (w <= 0 || h <= 0) return;

  std::unique_ptr<TIEBitmap> alpha;
  if (IEBitmap->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(IEBitmap->GetAlphaChannel());
  }
  TIEBitmap scaled;
  scaled.Location = ieMemory;
  if (FilteredAdjustDPI) {
    if (IEBitmap->GetPixelFormat() != ie24RGB) ie::detail::convertPixelFormat(*IEBitmap, ie24RGB);
    if (!scaled.Allocate(w, h, ie24RGB)) return;
    IEResampleByFilter(IEBitmap, &scaled, rfFastLinear, nullptr, nullptr, nullptr);
  } else {
    if (!scaled.Allocate(w, h, IEBitmap->GetPixelFormat())) return;
    IEBitmap->CopyPaletteTo(&scaled);
    IEResampleNearest(IEBitmap, &scaled);
  }
  scaled.RemoveAlphaChannel(false, clWhite);
  IEBitmap->Assign(&scaled);
  if (alpha) {
    IEResampleNearest(alpha.get(), IEBitmap->GetAlphaChannel());
    IEBitmap->GetAlphaChannel()->Full = false;
  }
}

// ---------------------------------------------------------------------------
// Acquisition

void TVaradIvIO::DoAcquireBitmapEvent(TIEBitmap* ABitmap, bool& Handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, Handled);
}

void TVaradIvIO::DoAcquireBitmap(TIEBitmap* ABitmap, TIOParamsVals*& AParams) {
  if (!CheckBitmap(0)) return;
  bool handled = false;
  DoAcquireBitmapEvent(ABitmap, handled);
  if (handled) return;
  AParams = Params;
  IEBitmap->Assign(ABitmap);
  if (AutoAdjustDPI) AdjustDPI();
  Update();
}

// ---------------------------------------------------------------------------
// The parameters dialog: a window of the view half, none without it

bool TVaradIvIO::DoPreviews(TIODialogPages Pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  const auto show = ie::viewLink().showPreviews;
  return show && show(*this, Pages);
}
