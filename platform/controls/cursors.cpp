// Cursors drawn by the program: two monochrome planes become the toolkit's
// bitmap cursor, kept in a table by cursor number.
#include "platform/cursors.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/controls/internal.h"

// The planes are kept as given; the toolkit's cursor is made when a window
// first shows it, so drawing cursors needs no running toolkit.
struct TCursorImage {
  int width = 0, height = 0, hotX = 0, hotY = 0;
  std::vector<uint8_t> andPlane, xorPlane;
  std::unique_ptr<QCursor> cursor;
};

namespace {
std::vector<std::pair<int, std::unique_ptr<TCursorImage>>>& table() {
  static std::vector<std::pair<int, std::unique_ptr<TCursorImage>>> cursors;
  return cursors;
}

bool planeBit(const std::vector<uint8_t>& plane, int rowBytes, int x, int y) {
  return (plane[size_t(y) * size_t(rowBytes) + size_t(x / 8)] >> (7 - x % 8)) & 1;
}

const QCursor& toolkitCursor(TCursorImage& image) {
  if (image.cursor) return *image.cursor;
  const int rowBytes = (image.width + 15) / 16 * 2;
  // The toolkit's bitmap cursor: colour 1 of the picture is black, and the
  // mask is opaque where set; black under a clear mask inverts the screen.
  QImage picture(image.width, image.height, QImage::Format_Mono), mask(image.width, image.height, QImage::Format_Mono);
  // Index 1 is black: the set bits of the toolkit's bitmaps.
  const QList<QRgb> colours{qRgb(255, 255, 255), qRgb(0, 0, 0)};
  picture.setColorTable(colours);
  mask.setColorTable(colours);
  picture.fill(0);
  mask.fill(0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const bool a = planeBit(image.andPlane, rowBytes, x, y), b = planeBit(image.xorPlane, rowBytes, x, y);
      picture.setPixel(x, y, a == b ? 1 : 0);
      mask.setPixel(x, y, a ? 0 : 1);
    }
  image.cursor = std::make_unique<QCursor>(QBitmap::fromImage(picture), QBitmap::fromImage(mask), image.hotX,
                                           image.hotY);
  return *image.cursor;
}
}  // namespace

HCURSOR CreateCursor(int XHotSpot, int YHotSpot, int Width, int Height, const void* ANDPlane, const void* XORPlane) {
  if (Width < 1 || Height < 1 || Width > 256 || Height > 256 || !ANDPlane || !XORPlane) return nullptr;
  if (XHotSpot < 0 || YHotSpot < 0 || XHotSpot >= Width || YHotSpot >= Height) return nullptr;
  const size_t size = size_t((Width + 15) / 16 * 2) * size_t(Height);
  auto* image = new TCursorImage;
  image->width = Width;
  image->height = Height;
  image->hotX = XHotSpot;
  image->hotY = YHotSpot;
  image->andPlane.assign(static_cast<const uint8_t*>(ANDPlane), static_cast<const uint8_t*>(ANDPlane) + size);
  image->xorPlane.assign(static_cast<const uint8_t*>(XORPlane), static_cast<const uint8_t*>(XORPlane) + size);
  return image;
}

bool DestroyCursor(HCURSOR Cursor) {
  if (!Cursor) return false;
  for (const auto& [index, image] : table())
    if (image.get() == Cursor) return false;  // the screen's table still shows it
  delete Cursor;
  return true;
}

bool GetCursorHotSpot(HCURSOR Cursor, int& X, int& Y) {
  if (!Cursor) return false;
  X = Cursor->hotX;
  Y = Cursor->hotY;
  return true;
}

void SetScreenCursorImage(int Index, HCURSOR Cursor) {
  if (Index <= 0) return;
  auto& cursors = table();
  auto it = std::find_if(cursors.begin(), cursors.end(), [&](const auto& e) { return e.first == Index; });
  if (it != cursors.end()) {
    if (it->second.get() == Cursor) return;
    cursors.erase(it);
  }
  if (Cursor) cursors.emplace_back(Index, std::unique_ptr<TCursorImage>(Cursor));
}

HCURSOR ScreenCursorImage(int Index) {
  for (const auto& [index, image] : table())
    if (index == Index) return image.get();
  return nullptr;
}

namespace vep::detail {
bool drawnCursor(int Index, QCursor& Out) {
  if (Index <= 0 || !QCoreApplication::instance()) return false;
  HCURSOR image = ScreenCursorImage(Index);
  if (!image) return false;
  Out = toolkitCursor(*image);
  return true;
}
}  // namespace vep::detail

namespace vep::testing {
bool shownDrawnCursor(TControl* Control, int& HotX, int& HotY) {
  TControl* c = Control;
  while (c && !dynamic_cast<TWinControl*>(c)) c = c->Parent();
  QWidget* widget = c ? static_cast<TWinControl*>(c)->Impl().widget : nullptr;
  if (!widget || widget->cursor().shape() != Qt::BitmapCursor) return false;
  HotX = widget->cursor().hotSpot().x();
  HotY = widget->cursor().hotSpot().y();
  return true;
}
}  // namespace vep::testing
