// Image lists: equal-sized images with a transparency mask each.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/stdctrls.h"

// Keeps equal-sized images as separate cells, each a 32-bit bitmap plus a per-pixel opacity flag.
// Strips are cut into cells on the way in, with transparency taken from a mask or a key colour;
// drawing and copying out then consult only the flags. Changes to the stored images are announced
// to the registered links, which the list does not own.
struct TCustomImageList::Cell {
  TBitmap image{0, 0, pf32bit};
  std::vector<uint8_t> opaque;  // one flag per pixel, row by row
};

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::changed() {
  // Walks a copy, so a handler may register or unregister links without invalidating this loop.
  for (TChangeLink* l : std::vector<TChangeLink*>(links_))
    if (l->OnChange) l->OnChange(this);
}

void TCustomImageList::SetSize(int w, int h) {
  if (w == width_ && h == height_) return;
  // A side of at least 1 keeps the division in Add valid. The stored cells must go, since their
  // pixels are indexed by the current width and height.
  width_ = std::max(1, w);
  height_ = std::max(1, h);
  images_.clear();
  changed();
}

int TCustomImageList::Add(const TBitmap* Image, const TBitmap* Mask) {
  if (!Image || Image->Empty()) return -1;
  const int first = Count();
  // A strip 50 wide with 16-pixel images gives 3 cells and its last 2 columns are dropped; one
  // only 10 wide still gives a single cell, padded with transparent pixels.
  const int cells = std::max(1, Image->Width() / width_);
  for (int i = 0; i < cells; ++i) {
    auto cell = std::make_unique<Cell>();
    cell->image.SetSize(width_, height_);
    cell->opaque.assign(size_t(width_) * size_t(height_), 1);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const int sx = i * width_ + x;
        const bool inside = sx < Image->Width() && y < Image->Height();
        cell->image.SetPixelColor(x, y, inside ? Image->GetPixelColor(sx, y) : 0);
        // Mask pixels that are black are opaque (white ones show the background).
        bool opaque = inside;
        // Where the mask is missing or smaller than the image, the pixels stay opaque.
        if (inside && Mask && sx < Mask->Width() && y < Mask->Height()) opaque = Mask->GetPixelColor(sx, y) == 0;
        cell->opaque[size_t(y) * size_t(width_) + size_t(x)] = opaque ? 1 : 0;
      }
    images_.push_back(std::move(cell));
  }
  changed();
  return first;
}

int TCustomImageList::AddMasked(const TBitmap* Image, TColor MaskColor) {
  if (!Image || Image->Empty()) return -1;
  TBitmap mask(Image->Width(), Image->Height(), pf32bit);
  // clDefault means the image's own transparent colour. Pixels equal to the key turn white in the
  // mask, which Add reads as transparent.
  const COLORREF key = ColorToRGB(MaskColor == clDefault ? Image->TransparentColor() : MaskColor);
  for (int y = 0; y < Image->Height(); ++y)
    for (int x = 0; x < Image->Width(); ++x)
      mask.SetPixelColor(x, y, Image->GetPixelColor(x, y) == key ? 0xFFFFFF : 0);
  return Add(Image, &mask);
}

void TCustomImageList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  // Images after this one move down by one index.
  images_.erase(images_.begin() + Index);
  changed();
}

void TCustomImageList::Clear() {
  images_.clear();
  changed();
}

void TCustomImageList::Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled) const {
  if (!Canvas || Index < 0 || Index >= Count()) return;
  const Cell& c = *images_[size_t(Index)];
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      if (!c.opaque[size_t(y) * size_t(width_) + size_t(x)]) continue;
      COLORREF v = c.image.GetPixelColor(x, y);
      if (!Enabled) {
        // Disabled images are drawn as a light grey rendering of their brightness.
        const int grey = (GetRValue(v) * 30 + GetGValue(v) * 59 + GetBValue(v) * 11) / 100;
        // Halving the grey and adding 128 keeps the result within 128 to 255: pure red gives grey
        // 76 and is drawn as 166.
        const int light = 128 + grey / 2;
        v = COLORREF(RGB(light, light, light));
      }
      Canvas->SetPixels(X + x, Y + y, TColor(v));
    }
}

// The transparent pixels of the copy are clFuchsia, which is also its transparent colour.
bool TCustomImageList::GetBitmap(int Index, TBitmap* Image) const {
  if (!Image || Index < 0 || Index >= Count()) return false;
  const Cell& c = *images_[size_t(Index)];
  Image->SetPixelFormat(pf32bit);
  Image->SetSize(width_, height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      Image->SetPixelColor(x, y, c.opaque[size_t(y) * size_t(width_) + size_t(x)] ? c.image.GetPixelColor(x, y)
                                                                                 : COLORREF(clFuchsia));
  Image->SetTransparentMode(tmFixed);
  Image->SetTransparentColor(clFuchsia);
  Image->SetTransparent(true);
  return true;
}

void TCustomImageList::RegisterChanges(TChangeLink* Link) {
  // A link is held once however often it registers, so it hears each change once.
  if (Link && std::find(links_.begin(), links_.end(), Link) == links_.end()) links_.push_back(Link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* Link) { std::erase(links_, Link); }
