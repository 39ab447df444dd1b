// TPicture and TImage.
#include <algorithm>

#include "platform/extctrls.h"

// A picture owns at most one graphic and passes that graphic's change events on through its own
// OnChange. The image control owns a picture, invalidates itself on each such event, and paints
// the graphic into a rectangle worked out from the stretch, centre and proportional flags.
TPicture::TPicture() = default;
TPicture::~TPicture() {
  if (graphic_) graphic_->OnChange = nullptr;
}

void TPicture::changed() {
  if (OnChange) OnChange(this);
}

void TPicture::adopt(std::unique_ptr<TGraphic> g) {
  // The outgoing graphic is unhooked first, so nothing it does while being destroyed can call back
  // into this picture.
  if (graphic_) graphic_->OnChange = nullptr;
  graphic_ = std::move(g);
  if (graphic_) graphic_->OnChange = [this](TObject*) { changed(); };
  changed();
}

void TPicture::SetGraphic(const TGraphic* Value) {
  auto* bitmap = dynamic_cast<const TBitmap*>(Value);
  if (!bitmap) {
    adopt(nullptr);
    return;
  }
  auto copy = std::make_unique<TBitmap>();
  // The copy is complete before adopt destroys the old graphic, so Value may be this picture's own
  // bitmap.
  copy->Assign(bitmap);
  adopt(std::move(copy));
}

void TPicture::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TPicture*>(Source)) {
    SetGraphic(p->Graphic());
    return;
  }
  if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
    SetGraphic(g);
    return;
  }
  if (!Source) {
    adopt(nullptr);
    return;
  }
  TPersistent::Assign(Source);
}

TBitmap* TPicture::Bitmap() {
  if (auto* b = dynamic_cast<TBitmap*>(graphic_.get())) return b;
  adopt(std::make_unique<TBitmap>());
  return static_cast<TBitmap*>(graphic_.get());
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>()) {
  SetBounds(Left(), Top(), 105, 105);
  picture_->OnChange = [this](TObject*) { Invalidate(); };
}

TImage::~TImage() { picture_->OnChange = nullptr; }

void TImage::SetStretch(bool v) {
  if (v == stretch_) return;
  stretch_ = v;
  Invalidate();
}

void TImage::SetCenter(bool v) {
  if (v == center_) return;
  center_ = v;
  Invalidate();
}

void TImage::SetProportional(bool v) {
  if (v == proportional_) return;
  proportional_ = v;
  Invalidate();
}

TRect TImage::DestRect() const {
  int w = picture_->Width(), h = picture_->Height();
  const int cw = Width(), ch = Height();
  // Proportional without stretch only shrinks a picture that is too big; with stretch it also
  // enlarges.
  if (stretch_ || (proportional_ && (w > cw || h > ch))) {
    if (proportional_ && w > 0 && h > 0) {
      // The largest size of the picture's shape that fits.
      if (int64_t(cw) * h > int64_t(ch) * w) {
        w = int(int64_t(ch) * w / h);
        h = ch;
      } else {
        // A 200x100 picture in a 105x105 control gets width 105 and height 105 * 100 / 200 = 52.
        h = int(int64_t(cw) * h / w);
        w = cw;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  TRect r(0, 0, w, h);
  if (center_) OffsetRect(r, (cw - w) / 2, (ch - h) / 2);
  return r;
}

void TImage::Paint() {
  const TGraphic* g = picture_->Graphic();
  if (!g || g->Empty()) return;
  Canvas()->StretchDraw(DestRect(), g);
}
